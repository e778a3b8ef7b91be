#pragma once

#include "effects/FFTProcessor.h"
#include "effects/dsp/FourBandCrossover.h"
#include "processor/InternalPlugin.h"

/** "MultiBand EQ": four bands split by a tree of fourth-order Linkwitz-Riley crossovers, each band scaled by
    its own gain and summed again. The output feeds an analyser for the panel's spectrum.

    It is also the band splitter other effects hold as a member: they reach its parameters by the indices
    below and either run its whole road (`processBlock`) or take the bands apart with `splitIntoBands`.

    Parameters, by index: 0 the common "Mix", 1-4 the band gains "Low", "Mid", "Mid Hi", "Hi" (-80..6 dB,
    0 dB at the middle), 5 "Freq Lo" and 6 "Freq Hi" (Hz). Gains glide linearly and the crossovers
    multiplicatively over 20 ms; the crossover coefficients follow the glides sample by sample.

    Threads: prepare under the callback lock, processing on the audio thread; parameters are read lock-free.
    `responseCurve` is written by the audio thread. */
class MultiBandEQProcessor : public InternalPlugin
{
public:
    enum ParamIndex
    {
        mixIndex = 0,
        lowIndex,
        midIndex,
        midHiIndex,
        hiIndex,
        freqLoIndex,
        freqHiIndex
    };

    static constexpr int numBands = FourBandCrossover::numBands;
    static constexpr int responsePoints = 256;

    MultiBandEQProcessor();
    ~MultiBandEQProcessor() override;

    const juce::String getName() const override { return "MultiBand EQ"; }
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;
    void prepareToPlay_internal (double sampleRate, int blockSize) override;
    void processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    juce::Component* createNativeUI() override;

    /** Audio thread: splits channels 0 and 1 of `input` into the four bands, each scaled by its gain, written
        into channels 0 and 1 of `bands[0..3]` (each at least as long as the input). The gains and crossovers
        glide as in the effect's own processing, which it replaces for that block; the input is not changed
        and the analyser is not fed. Inputs with fewer than two channels write nothing. */
    void splitIntoBands (const juce::AudioBuffer<float>& input, juce::AudioBuffer<float>* const (&bands)[numBands]);

    /** Recomputes the crossover coefficients from the present glide values. */
    void rebuildFilters();

    /** Recomputes the 256-point display curve from the glide targets. */
    void refreshReponseCurve();

    FFTProcessor analyser;
    /** Display magnitudes at `responsePoints` mel-spaced frequencies ((i + 1) / 256 along the mel axis). */
    juce::Array<float> responseCurve;

private:
    using LinearRamp = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;
    using FrequencyRamp = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Multiplicative>;

    /** Gives the ramps the block's parameter values; true when something is gliding. */
    bool updateTargets();

    /** Whether no gain and no crossover glides in the block ahead; if so, the band gains it runs at. Then the
        crossover takes the block whole, with the same bits as sample by sample. */
    bool settledGains (float (&g)[numBands]) const noexcept;

    template <typename Sink>
    void run (const juce::AudioBuffer<float>& input, int numSamples, Sink&& sink);

    FourBandCrossover crossover;
    LinearRamp gains[numBands];
    FrequencyRamp freqLo, freqHi;
    juce::MidiBuffer analyserMidi;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MultiBandEQProcessor)
};
