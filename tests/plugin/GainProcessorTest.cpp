#include <gtest/gtest.h>

#include "processor/GainProcessor.h"

#include <cmath>
#include <memory>

namespace
{
struct GainFixture : ::testing::Test
{
    void SetUp() override
    {
        gain = std::unique_ptr<InternalPlugin> (InternalPlugin::CreatePluginInstance (GAIN));
        ASSERT_NE (gain, nullptr);
        param = gain->getMidiParam (0);
    }

    /** One block of constant ones through the effect's own stage; returns what came out. */
    juce::AudioBuffer<float> processOnes (int numSamples)
    {
        juce::AudioBuffer<float> buffer (2, numSamples);
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 1.0f, numSamples);
        juce::MidiBuffer midi;
        gain->processBlock_internal (buffer, midi);
        return buffer;
    }

    std::unique_ptr<InternalPlugin> gain;
    MidiParam* param = nullptr;
};

double dbToGain (double db) { return std::pow (10.0, db / 20.0); }
} // namespace

TEST_F (GainFixture, StartsAtZeroDecibelsAndAHostResetReturnsThere)
{
    EXPECT_NEAR (param->getParamValue(), 0.0f, 1.0e-3f);
    EXPECT_EQ (param->getUnits(), "dB");

    // The default position is the middle of the control, where the skew puts 0 dB.
    auto* hostParam = gain->getParameters()[0];
    EXPECT_NEAR (hostParam->getDefaultValue(), 0.5f, 1.0e-4f);

    param->setParamValue (-30.0f);
    hostParam->setValueNotifyingHost (hostParam->getDefaultValue());
    EXPECT_NEAR (param->getParamValue(), 0.0f, 1.0e-3f);
}

TEST_F (GainFixture, TheFirstBlockAfterPrepareOrARestorePlaysAtTheSetGainWhateverItsLength)
{
    // A ramp from silence across the first block would last as long as the host's block: the first samples
    // would sound different for every way a host cuts its blocks.
    const auto target = dbToGain (-6.0);
    for (const int n : {1, 7, 100})
    {
        param->setParamValue (-6.0f);
        gain->prepareToPlay_internal (48000.0, 512);
        const auto out = processOnes (n);
        for (int i = 0; i < n; ++i)
            ASSERT_NEAR (out.getSample (0, i), target, 1.0e-6) << "blocks of " << n << ", sample " << i;
        EXPECT_FLOAT_EQ (out.getSample (1, n - 1), out.getSample (0, n - 1));
    }

    // A restore takes the gain it brings from the next block on, without a ramp from the gain before.
    param->setParamValue (0.0f);
    processOnes (16);
    param->setParamValue (-6.0f);
    gain->loadScene (juce::ValueTree ("Gain"));
    const auto out = processOnes (16);
    EXPECT_NEAR (out.getSample (0, 0), target, 1.0e-6);
}

TEST_F (GainFixture, AChangeRampsLinearlyWithinOneBlockWithoutAStep)
{
    param->setParamValue (0.0f);
    processOnes (64); // settles on 0 dB
    const auto steady = processOnes (64);
    EXPECT_NEAR (steady.getSample (0, 0), 1.0f, 1.0e-4f);

    param->setParamValue (-6.0f);
    const int n = 200;
    const auto out = processOnes (n);
    const auto target = dbToGain (-6.0);
    for (int i = 0; i < n; ++i)
        ASSERT_NEAR (out.getSample (0, i), 1.0 + (target - 1.0) * i / n, 1.0e-5) << "sample " << i;

    // The next block continues where the ramp ended.
    const auto next = processOnes (16);
    EXPECT_NEAR (next.getSample (0, 0), target, 1.0e-5);
}

TEST_F (GainFixture, LowestPositionGivesExactSilenceAfterOneRamp)
{
    param->setParamValue (-100.0f);
    processOnes (32);
    const auto out = processOnes (32);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 32; ++i)
            ASSERT_EQ (out.getSample (ch, i), 0.0f);
}

TEST_F (GainFixture, AClearedBufferIsLeftAloneButTheGainStillMoves)
{
    param->setParamValue (-6.0f);
    juce::AudioBuffer<float> silent (2, 32);
    silent.clear();
    juce::MidiBuffer midi;
    gain->processBlock_internal (silent, midi);
    EXPECT_TRUE (silent.hasBeenCleared());

    // The gain reached -6 dB during the cleared block, so the next block starts there.
    const auto out = processOnes (32);
    EXPECT_NEAR (out.getSample (0, 0), dbToGain (-6.0), 1.0e-5);
}
