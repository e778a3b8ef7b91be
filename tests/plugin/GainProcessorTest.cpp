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

TEST_F (GainFixture, FirstBlockRampsUpFromSilenceToTheSetGain)
{
    param->setParamValue (-6.0f);
    const int n = 100;
    const auto out = processOnes (n);
    const auto target = dbToGain (-6.0);
    for (const int i : {0, 1, 50, 99})
        EXPECT_NEAR (out.getSample (0, i), target * i / n, 1.0e-5) << "sample " << i;
    EXPECT_FLOAT_EQ (out.getSample (1, 37), out.getSample (0, 37));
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
