#pragma once

#include "panels/FilterGraph.h"
#include "ui/Goniometer.h"
#include "ui/HM_Slider.h"
#include "ui/WaveGenGraph.h"

class BitCrusherProcessor;

/** The bit crusher's panel: a stereo scope that is also the pad for bit depth (across) and rate reduction (up),
    with the two as strips along its edges; the noise and spread knobs; the noise filter's graph over its knobs
    and the LFO's waveform over its knobs at the right; the Mix strip at the right edge. Below its natural size
    the scope alone fills the panel. Message thread. */
class BitCrusherUI : public ColorShiftingComponent,
                     public juce::ChangeListener,
                     public juce::Button::Listener,
                     public juce::AsyncUpdater
{
public:
    /** The processor outlives the panel. */
    explicit BitCrusherUI (BitCrusherProcessor* processor);
    ~BitCrusherUI() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    /** The compact layout: the scope over the whole panel. */
    void resized_mini();
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void buttonClicked (juce::Button*) override;
    /** Names the filter knobs after the filter stage and its topology, and sets the noise switch from "Noise
        Mode"; only once the panel is on screen. */
    void handleAsyncUpdate() override;

    static constexpr int naturalWidth = 620, naturalHeight = 300;

    BitCrusherProcessor* processor;
    /** Knob i edits parameter i. */
    juce::OwnedArray<HM_Slider> knobs;
    std::unique_ptr<FilterGraph> filterGraph;
    std::unique_ptr<WaveGeneratorGraph> lfoGraph;
    Goniometer goniometer;
    juce::DrawableButton noiseButton{"noise", juce::DrawableButton::ImageFitted};

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BitCrusherUI)
};
