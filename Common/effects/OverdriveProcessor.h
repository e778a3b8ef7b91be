#pragma once

#include "effects/CompressorProcessor.h"
#include "effects/MultiBandEQProcessor.h"
#include "effects/dsp/ChebyshevWaveShaper.h"
#include "processor/InternalPlugin.h"

#include <array>

/**
    "Overdrive 5": Drive -> "Fatten" soft saturator -> the 2nd to 5th harmonics added in the amounts "Dist B" ..
    "Dist E" (one oversampled Chebyshev shaper each) -> 5 Hz DC blockers -> the four-band tone stage -> the
    compressor -> Post Gain.

    Drive and Post Gain are this effect's own gains, applied inside its block as the framework's input and
    output stages applied them (a slewed gain, followed sample by sample under an audio-rate modulator): a
    switched-off overdrive gives back its input exactly, as the other effects with gains of their own do,
    rather than the input driven by gains that would run whatever the switch says. Their identifiers are
    the ones they have always had, so stored states and presets find them.

    Parameters, by index: 0 Enabled (a new overdrive starts off), 1 Mix, 2 Drive ("PreGain", -100..24 dB),
    3 Fatten, 4-7 Dist B-E (%), 8-11 the tone stage's band gains, 12-15 the compressor's threshold, ratio,
    attack and release, 16 Post Gain ("Gain", 0..24 dB). The members' own states are saved as child trees.

    Threads: the audio thread reads the parameters lock-free; everything is sized at prepare.
*/
class OverdriveProcessor : public InternalPlugin
{
public:
    enum ParamIndex
    {
        enabledIndex = 0,
        mixIndex,
        driveIndex,
        fattenIndex,
        distBIndex,
        distCIndex,
        distDIndex,
        distEIndex,
        loIndex,
        midIndex,
        midHiIndex,
        hiIndex,
        thresholdIndex,
        ratioIndex,
        attackIndex,
        releaseIndex,
        postGainIndex,
        numParams
    };

    static constexpr int numShapers = 4;

    OverdriveProcessor();
    ~OverdriveProcessor() override;

    const juce::String getName() const override { return "Overdrive 5"; }
    juce::AudioProcessorEditor* createEditor() override;
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;
    void prepareToPlay_internal (double sampleRate, int blockSize) override;
    void processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    juce::Component* createNativeUI() override;
    void loadScene (juce::ValueTree node) override;
    void saveScene (juce::ValueTree node) override;

    /** The saturator's curve for an amount k = 12 x Fatten's normalised position: 0 and +-1 stay put. */
    static float fatten (float x, float k) noexcept
    {
        return x != 0.0f ? (k + 1.0f) * x / (std::abs (x) * k + 1.0f) : x;
    }

    MidiParam& getParam (ParamIndex index) const { return *params.getUnchecked (index); }

    std::array<ChebyshevWaveShaper, numShapers> shapers;
    CompressorProcessor compressor;
    MultiBandEQProcessor multiBandEQ;

private:
    using LinearRamp = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

    /** One of the two gains: its parameter's decibels (0 dB exactly unity, -100 dB and below silence) as a
        gain that moves by at most one unit per 20 ms, or the per-sample values of an audio-rate modulator in
        a block it drives. Audio thread, but for prepare. */
    class StageGain
    {
    public:
        /** Starts the gain where its parameter stands. */
        void prepare (double sampleRate, const MidiParam& decibels);
        /** Applies the gain to the first two channels of `signal` over n samples. */
        void process (juce::AudioBuffer<float>& signal, int n, const MidiParam& decibels) noexcept;

    private:
        float step = 0.0f;
        float gain = 1.0f;
    };

    void setDriveShape();

    std::array<LinearRamp, numShapers> shaperLevels;
    LinearRamp fattenAmount;
    juce::AudioBuffer<float> shaperBuffer, harmonicsBuffer, mainBuffer;
    juce::IIRFilter dcBlockers[2];
    StageGain drive, postGain;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OverdriveProcessor)
};
