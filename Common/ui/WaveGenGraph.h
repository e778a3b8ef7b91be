#pragma once

// The small waveform display of a wave generator, shown in the panels of effects with an oscillator or an
// LFO. It draws either the live output of an oscillator processor, read from that processor's display
// queue into a ring with one value per pixel column, or, without a queue, a window of the generator's wave
// around its current phase, 100 samples per column. A wave chooser sits in the top right corner, hidden
// until the mouse enters the graph, and the graph keeps the chooser and the generator's wave type in step.
//
// Everything here runs on the message thread; the queue is filled by the audio thread, and the
// generator's phase, rate and wave type are atomics the audio thread writes.

#include "effects/dsp/LockFreeQueue.h"
#include "generators/WaveGenerator.h"
#include "ui/WaveformComboBox.h"
#include "ui/XYGraph.h"

#include <memory>

class WaveGeneratorGraph : public XY_Graph, public juce::ChangeListener
{
public:
    explicit WaveGeneratorGraph (std::shared_ptr<WaveGenerator> generator);
    ~WaveGeneratorGraph() override;

    /** Draws this generator from now on (null leaves the graph empty). */
    void setWaveGenerator (std::shared_ptr<WaveGenerator> generator);

    /** Brings the chooser up to the generator's wave type while the graph is on screen. */
    void refreshUI();

    /** Draws the next frame into the base's free back buffer, only while the graph is on screen. */
    void refreshGraph() override;

    /** New samples in the display queue or, without one, a generator that moved on or changed its wave. */
    bool graphHasNewContent() override;

    /** Whether the graph may draw now: on a native window past the process's first half second, with a
        top-level component and a size, once an interface has been painted. */
    bool isShowingOnDisplay() const;

    /** Takes the values waiting in the display queue into the ring or, without a queue, evaluates the
        generator once per column around its phase. */
    void updateSamples();

    /** The curve through the ring, read from `writeIndex` on, one point per column: y rises with the
        value and shrinks with the linked y parameter. Two empty sub-paths at (0, 1) and (0, -1) follow. */
    juce::Path createCurvePath() const;

    /** Clears the image and draws the curve's fill, glow and line into it. Public so a picture can be made
        without a window (galleries, checks). */
    void renderInto (juce::Image& target);

    /** The chooser selection that stands for a wave type, and back (items are in wave-type order). */
    int getChooserWaveType() const noexcept { return waveCombo.currentIndex; }

    void resized() override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    std::shared_ptr<WaveGenerator> waveGenerator;
    WaveformComboBox waveCombo{"wave"};
    juce::ComponentAnimator comboAnimator;
    juce::Array<float> displaySamples;
    int writeIndex = 0;
    int ringSize = 512;
    bool isUpdating = false;
    LockFreeQueue::Ptr displayQueue;

    static constexpr int comboFadeInMs = 250;
    static constexpr int comboFadeOutMs = 1000;

private:
    void bringChooserTo (int waveType);

    std::array<float, 6> lastGeneratorState{};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveGeneratorGraph)
};
