#pragma once

// The wave-shape chooser of an oscillator: six items whose icons are drawn from the bound generator itself
// (sine, descending saw, ascending saw, triangle and square as it renders them now, then the noise icon).
// Item index k is wave type k; item ids are wave type + 1.
//
// Icons follow the generator's shape settings. For an audible generator a change is rendered on a
// worker thread that every box shares; the worker never touches the box: it posts its paths to the message thread
// through a weak reference, and the box takes them there if it still exists. Mute generators, wavetable
// messages and the burst after binding are rendered directly on the message thread.

#include "generators/WaveGenerator.h"
#include "ui/HM_ComboBox.h"

#include <array>
#include <atomic>
#include <memory>

/** Renders one cycle of wave types 0..4 of the generator as icon paths `width` wide, positive values up,
    each starting and ending on the zero line; a nearly flat wave gets a vertical segment so its bounds
    keep a tenth of their width as height. Appends to the paths. Any thread. */
void renderWaveformPaths (WaveGenerator* generator, int width, int height, juce::Path& sine, juce::Path& sawDown,
                          juce::Path& sawUp, juce::Path& triangle, juce::Path& square);

class WaveformComboBox : public HM_IconComboBox,
                         public juce::Timer,
                         public juce::ChangeListener,
                         public juce::AsyncUpdater
{
public:
    explicit WaveformComboBox (juce::String name);
    ~WaveformComboBox() override;

    /** Binds the generator, queues its tables and redraws the icons now and on the next five ticks. */
    void setWaveGenerator (std::shared_ptr<WaveGenerator> generator);
    WaveGenerator* getWaveGenerator() const noexcept { return generator.get(); }

    /** Renders the icons on this thread at that width (the box's when <= 0) and swaps them in. */
    void redrawIcons (int width);

    /** Rebuilds the six items from the staged paths, keeping the selection. */
    void swapIcons();

    void setSkew (float skew);
    void setPhase (float phase);
    void setStereo (bool stereo);
    void setHardSync (bool hardSync);
    void setToneOffset (float semitones);

    void timerCallback() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void handleAsyncUpdate() override;
    void paint (juce::Graphics&) override;
    void resized() override;

    /** Icon renders started on worker threads and not yet finished, process-wide (tests wait for 0). */
    static int getNumRendersRunning() noexcept { return rendersRunning.load(); }

    /** Renders of the icon paths made so far by this box, directly or on a worker (for checks). */
    int getNumRenders() const noexcept { return numRenders; }

    std::shared_ptr<WaveGenerator> generator;
    std::shared_ptr<WavetableManager> wavetableManager;
    // The one icon-rendering thread, made with the first box and ended with the last.
    std::shared_ptr<juce::ThreadPool> renderPool;
    float shownBlepOvertoneDepth = 50.0f;
    float shownSkew = 0.0f;
    float shownToneOffset = 0.0f;
    std::array<juce::Path, 5> stagedPaths;
    bool renderInFlight = false;
    int redrawCountdown = 0;

private:
    void queueAlgorithmicWaves();
    void startBackgroundRender();

    int numRenders = 0;
    static std::atomic<int> rendersRunning;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveformComboBox)
};
