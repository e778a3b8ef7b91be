#pragma once

#include "ui/ColorShiftingComponent.h"

#include <utility>
#include <vector>

class GrainProcessor;
class MidiParam;
class StutterProcessor;

/** One measure of the audio a grain effect records, mirrored about the centre line, with the write head, the
    grain being repeated, its read head and the grids of window and grain lengths. A press places the grain
    under the pointer (higher presses give longer grains) and triggers the effect; a drag moves it. The waveform
    is drawn column by column into an image as the recording advances, so each 50 ms tick only measures the
    columns the recording passed. A recording shorter than the image is wide draws nothing. Message thread; it
    reads what the audio thread writes without waiting for it, so a frame may show values one block old.

    The stutter's and the grain effect's viewers differ only in the processor they read and in what a release
    does; `Processor` is one of the two. */
template <typename Processor>
class BasicMeasureViewer : public ColorShiftingComponent, public juce::Timer, public juce::ChangeListener
{
public:
    /** The processor outlives the viewer. */
    explicit BasicMeasureViewer (Processor* processor);
    ~BasicMeasureViewer() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    /** Draws the stretch of the waveform the recording passed since the last tick. */
    void timerCallback() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override { repaint(); }

    /** The grain's box in a viewer of width w and height h (empty while nothing is recorded). */
    juce::Rectangle<float> grainArea (float w, float h) const;
    /** The left edges and width of the grid blocks of one length (samples) over width w; none when a block
        would be 4 pixels wide or less. */
    std::pair<std::vector<float>, float> gridBlocks (float lengthSamples, float w) const;

    const juce::Image& getImage() const noexcept { return image; }

    Processor* processor;
    int lastDrawn = 0;
    juce::Point<float> lastPoint;

protected:
    /** The release: the stutter keeps running without Live, the grain effect always stops. */
    virtual void released();

    juce::Image image;
    MidiParam* positionParam = nullptr;
    MidiParam* lengthParam = nullptr;
    MidiParam* triggerParam = nullptr;
    /** Whether the image is rescaled at every size (the grain viewer) or only from 100 × 20 (the stutter's). */
    bool rescaleAlways = false;

private:
    int recordingLength() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BasicMeasureViewer)
};

/** The grain effect's measure viewer: a release always switches the trigger off, and under Live the effect. */
class MeasureViewer : public BasicMeasureViewer<GrainProcessor>
{
public:
    explicit MeasureViewer (GrainProcessor* processor);

protected:
    void released() override;
};

extern template class BasicMeasureViewer<StutterProcessor>;
extern template class BasicMeasureViewer<GrainProcessor>;
