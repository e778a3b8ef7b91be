#pragma once

#include "effects/CompressorProcessor.h"
#include "effects/GraphicEQProcessor.h"
#include "processor/InternalPlugin.h"

/**
    "Zestrel": a 31-band graphic equaliser, then two switchable stages: "Limit", a normalised tanh curve
    followed by a cubic soft clipper (small-signal gain about 1.97, 1.0 stays 1.0, large inputs fold back to
    about 0.84), and "Filter", a fixed second-order 8 kHz low-pass, on from the start.

    Its compressor is configured (automatic release and make-up, 0.25 ms attack), prepared, given the play
    head and stored with the scene for the panel's transfer curve, but the audio does not run through it.

    Parameters, by index: 0 Enabled (off from the start; the audio path does not read it), 1 Mix, 2 "Limit",
    3 the EQ's "Q", 4 "Filter", 5-35 the EQ's 31 band gains.
*/
class ZestrelProcessor : public InternalPlugin
{
public:
    enum ParamIndex
    {
        enabledIndex = 0,
        mixIndex,
        limitIndex,
        qIndex,
        filterIndex,
        firstBandIndex
    };

    static constexpr int numBands = 31;

    ZestrelProcessor();
    ~ZestrelProcessor() override;

    const juce::String getName() const override { return "Zestrel"; }
    juce::AudioProcessorEditor* createEditor() override;
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;
    void prepareToPlay_internal (double sampleRate, int blockSize) override;
    void processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    juce::Component* createNativeUI() override;
    void loadScene (juce::ValueTree node) override;
    void saveScene (juce::ValueTree node) override;

    /** The "Limit" curve for one sample. */
    static float limit (float x) noexcept
    {
        constexpr float tanhOfOne = 0.76159415595576488812f;
        const auto y = std::tanh (x) / tanhOfOne;
        return juce::jlimit (-1.0f, 1.0f, 1.5f * (y - y * y * y / 3.0f));
    }

    MidiParam& getParam (int index) const { return *params.getUnchecked (index); }

    GraphicEQProcessor graphicEQ{numBands};
    CompressorProcessor compressor;

private:
    /** The effect's working signal (the base's own work buffer is the road's). */
    juce::AudioBuffer<float> stageBuffer;
    juce::IIRFilter lowPassFilters[2];

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZestrelProcessor)
};
