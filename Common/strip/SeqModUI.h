#pragma once

// The step sequencer's editor: the step graph (the sequence as a curve with the playhead, painted with the
// mouse) over a row of eight controls and the clear button "X" (in the graph's corner where the row is too
// low). Any press inside the editor makes the modulator forget that its steps came from a recording.
// Message thread.

#include "modulation/SeqMod.h"
#include "strip/AutoModUI.h"
#include "ui/HM_Slider.h"
#include "ui/ParameterWatch.h"

class SeqModUI : public AutoModUI
{
public:
    explicit SeqModUI (SeqMod* mod);
    ~SeqModUI() override;

    class ModGraph : public SyncRepaintComponent, public juce::Timer
    {
    public:
        explicit ModGraph (SeqMod* mod);
        ~ModGraph() override;

        /** The playhead's colour: orange, orange-red while recording, red while also drawing. */
        static juce::Colour playheadColour (bool recording, bool gesturing);

        /** Writes the value under a point of the graph (top +1, bottom -1) as part of a stroke. */
        void writeAt (juce::Point<float> position);
        void updateAutoFromMouse();

        void paint (juce::Graphics&) override;
        void resized() override {}
        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        /** A frame when the playhead or the sequencer's state moved. */
        bool hasNewFrame() override;
        /** Repaints when the playhead or the sequencer's state moved (the blank does the same while the graph is
            seen; this keeps the picture current for a host whose display sends no blanks). */
        void timerCallback() override;

    private:
        SeqMod* seq;
        ReadingWatch readingWatch;
        std::array<float, 3> stateSeen{-1.0f, -1.0f, -1.0f};
        std::uint32_t editsSeen = 0;
        bool stateMoved();
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModGraph)
    };

    void paint (juce::Graphics&) override { refreshColors(); }
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;

    SeqMod* seq;
    HM_Slider divisions, slopeShape, slopeAmount, slopeAnchor, sequenceLength, shapeControl, sync, range;
    juce::TextButton clearButton{"X"};
    /** The side of the clear button where it sits in the graph's corner. */
    static constexpr int cornerSide = 16;
    ModGraph graph;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SeqModUI)
};
