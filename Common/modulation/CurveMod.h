#pragma once

#include "generators/Curve.h"
#include "modulation/AutoMod.h"
#include "modulation/dsp/ModMath.h"

#include <atomic>

/** The breakpoint-curve modulator: plays a drawn `Curve` over "Length" measures, either looping (locked to
    the host position with "Sync", or free-running) or once per trigger ("Loop Mode" off: a run starts when
    the state's level rises above `triggerLevel`, holds its end value, and re-arms when the level falls to
    the trigger level or below). The curve is read with a try-lock, so an edit never stalls the audio. */
class CurveMod : public AutoMod, public juce::ChangeListener
{
public:
    enum OneShotStage
    {
        armed = 0,
        running = 1,
        finished = 2
    };

    CurveMod();
    ~CurveMod() override;

    void processAutomation (ModStatePtr state) override;
    float getCurrentPercentage (ModStatePtr state);
    float getCurrentPercentage();

    void trigger (bool retrigger) override;
    void trigger (ModStatePtr state, bool retrigger) override;

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    juce::Component* getEditor() override;
    void loadScene (juce::ValueTree tree) override;
    void saveScene (juce::ValueTree tree) override;

    /** Length of one run in ms at the transport's tempo and signature. */
    float getOneShotLengthMs() const;

    std::atomic<float> triggerLevel{0.5f};
    MidiParam length{"Length", juce::NormalisableRange<float> (0.0f, 1.0f)};
    Curve curve;

protected:
    void fillReading (const ModState&, DisplayReading&) override;

private:
    struct Timing
    {
        cantrel::mod::TransportInfo transport;
        double measures = 1.0;
        float sampleRate = 0.0f;
        float oneShotMs = 0.0f;
        float msPerSample = 0.0f;
    };

    /** The timing now, or at the first sample of the block `state` is evaluated over. */
    Timing readTiming (const ModState* state = nullptr) const;
    float percentageAt (const ModState& state, const Timing& timing) const;
    float mapped (float position);
    bool isLooping() const { return loopModeParam.getValue() > 0.5f; }

    ModStatePtr privateState;

    JUCE_DECLARE_WEAK_REFERENCEABLE (CurveMod)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CurveMod)
};
