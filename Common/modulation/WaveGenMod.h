#pragma once

#include "modulation/AutoMod.h"
#include "modulation/dsp/ModMath.h"

#include <memory>

class WaveGenerator;

/** The LFO modulator: reads every wave shape of a `WaveGenerator`, at a rate in Hz or, under beat
    quantisation of "Freq", as a cycle length in measures of the host tempo. With "Sync" on its phase
    follows the host's song position, so it stays aligned with the music after every jump of the transport.
    The running phase lives in each evaluation state. */
class WaveGenMod : public AutoMod
{
public:
    WaveGenMod();
    ~WaveGenMod() override;

    void processAutomation (ModStatePtr state) override;
    void loadScene (juce::ValueTree tree) override;
    void saveScene (juce::ValueTree tree) override;
    juce::Component* getEditor() override;

    /** Hands the current rate to the generator as a phase increment per sample. */
    void calculateAngleDelta();

    /** The rate in Hz: "Freq" itself, or from a cycle length in measures at the transport's tempo. */
    float getFrequency (const cantrel::mod::TransportInfo& transport) const;

    std::shared_ptr<WaveGenerator> generator;

    MidiParam freq{"Freq", juce::NormalisableRange<float> (0.0f, 1.0f)};
    MidiParam amp{"Amp", juce::NormalisableRange<float> (0.0f, 1.0f)};
    MidiParam offset{"Offset", juce::NormalisableRange<float> (0.0f, 1.0f)};
    MidiParam phase{"Phase", juce::NormalisableRange<float> (0.0f, 1.0f)};
    MidiParam skew{"Skew", juce::NormalisableRange<float> (0.0f, 1.0f)};

private:
    ModStatePtr privateState;
    int refreshedWaveType = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveGenMod)
};
