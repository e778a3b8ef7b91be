#pragma once

#include "effects/BrookwellProcessor.h"
#include "effects/WidenorProcessor.h"
#include "effects/dsp/BitCrush.h"
#include "effects/dsp/LockFreeQueue.h"
#include "processor/DryAlignment.h"
#include "processor/InternalPlugin.h"

#include <limits>

/** The bit crusher: quantises the input to a number of bits, holds every Rate Reduction-th sample (its groups
    counted on the sample clock from prepare, across blocks), adds Gaussian noise shaped by a whole nested filter
    effect (a `BrookwellProcessor`, its parameters re-exposed here) and narrows the stereo image by mid/side or
    widens it through a nested `WidenorProcessor`.

    The widener's transform frame is fixed at prepare by the sample rate alone, and the widener runs at every
    Spread (giving back only its dry share, in time, at 100 % and below), so the output lags the input by one
    frame less a sample whatever the settings and however the host prepares and slices its blocks. That lag
    is the reported latency, and the dry share of this effect's own Mix is delayed to match.

    Parameters, by index: 0 Enabled, 1 Mix, 2 "Noise" (dB), 3 "Bits", 4 "Rate Reduction", 5 "Noise Mode"
    (noise follows the crushed left channel), 6 "Spread" (%), 7..17 "Filter " + each filter parameter's
    name, of which 13..16 drive this effect's own locked LFO on the filter frequency (index 9).

    Threads: construction, prepare and the scene on the message or load-save thread; the audio thread runs the
    nested stages inline and is the only writer of the two scope queues. */
class BitCrusherProcessor : public InternalPlugin
{
public:
    enum ParamIndex
    {
        enabledIndex = 0,
        mixIndex,
        noiseIndex,
        bitsIndex,
        rateReductionIndex,
        noiseModeIndex,
        spreadIndex,
        filterFirstIndex,
        filterFreqIndex = filterFirstIndex + BrookwellProcessor::freqIndex,
        lfoFreqIndex = 13,
        lfoAmpIndex,
        lfoSkewIndex,
        lfoPhaseIndex,
        numParams = filterFirstIndex + BrookwellProcessor::lfoPhaseIndex + 1
    };

    /** The most bits "Bits" offers. */
    static constexpr float maxBits = 24.0f;
    static constexpr int scopeCapacity = 1000;
    static constexpr int scopeDecimation = 10;
    /** The scalar of the LFO's second link to the filter frequency. */
    static constexpr float secondLinkScalar = 0.5f;

    /** The widener's transform length at a sample rate: 512 samples at 48 kHz, about 10.7 ms at any rate (the
        power of two at or above it, and never below 512). */
    static int widenerFrameFor (double sampleRate);

    BitCrusherProcessor();
    ~BitCrusherProcessor() override;

    const juce::String getName() const override { return "BitCrusher"; }
    void releaseResources() override {}
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    void processBlockBypassed (juce::AudioBuffer<double>&, juce::MidiBuffer&) override {}
    juce::AudioProcessorEditor* createEditor() override;
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;
    bool isLoading() override;
    void prepareToPlay_internal (double sampleRate, int blockSize) override;
    void processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void keepDryInTimeWhileLoading (const juce::AudioBuffer<float>& input) override
    {
        dryAlignment.process (input, dryBuffer, latency);
    }
    juce::Component* createNativeUI() override;
    void loadScene (juce::ValueTree tree) override;
    void saveScene (juce::ValueTree tree) override;

    /** The locked LFO on the filter frequency (null only if the modulator list could not make one). */
    juce::ReferenceCountedObjectPtr<AutoMod> getFilterLfo();

    juce::AudioBuffer<float> noiseBuffer;
    BrookwellProcessor filterStage;
    WidenorProcessor widenerStage;
    LockFreeQueue::Ptr scopeQueueLeft, scopeQueueRight;
    int scopePhase = 0;
    juce::AudioBuffer<float> crushBuffer;

private:
    void ensureSecondLink();
    // Each works on the first numSamples of the pair in `signal`.
    void addNoise (juce::AudioBuffer<float>& signal, juce::MidiBuffer& midi, int numSamples);
    void spread (juce::AudioBuffer<float>& signal, juce::MidiBuffer& midi, int numSamples);
    void pushScope (const juce::AudioBuffer<float>& signal, int numSamples);

    std::vector<float> noiseSamples;
    /** One noise source per channel, on fixed seeds started again at every prepare: the output is a function of
        the input and the settings, the same in every instance and for any slicing of the blocks. */
    static constexpr juce::int64 noiseSeeds[2]{0x5eed17, 0x5eed18};
    BitCrush::GaussianNoise noise[2]{BitCrush::GaussianNoise (noiseSeeds[0]), BitCrush::GaussianNoise (noiseSeeds[1])};
    BitCrush::QuantiseAndHold quantisers[2];
    /** "Noise" in decibels as the gain it gives, kept while the level stays the same. */
    float noiseLevel = std::numeric_limits<float>::quiet_NaN(), noiseGain = 0.0f;
    /** The share last given to the widener stage as its Mix and Width; none after a prepare. */
    float widenerShare = std::numeric_limits<float>::quiet_NaN();
    /** The lag of the output behind the input, in samples: the widener's. */
    int latency = 0;
    DryAlignment dryAlignment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BitCrusherProcessor)
};
