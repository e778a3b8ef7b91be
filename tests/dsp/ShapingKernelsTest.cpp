/*
 * Checks two effect kernels: a response that turns curves over the input level into gain targets
 * in dB, and a stereo delay that works in place on blocks. The response tests fill one table per
 * bank, then ask for the gain at a linear level and a morph position between bank 0 and bank 1.
 * The delay test sends a long buffer through in slices, so the delayed samples have to survive
 * from one call to the next.
 */
#include <gtest/gtest.h>

#include "effects/dsp/ContourResponse.h"
#include "effects/dsp/StereoBlockDelay.h"
#include "support/AllocationCounter.h"

#include <cmath>
#include <limits>

namespace
{
/** A bank filled from a curve y(x) sampled the way the shaper samples its curves. */
void fillBank (ContourResponse& response, int bank, float (*curve) (float))
{
    // Dividing by tableSize - 1 puts the first entry at x = 0 and the last at exactly x = 1.
    for (int i = 0; i < ContourResponse::tableSize; ++i)
        response.setCurveValue (bank, i, curve ((float) i / (float) (ContourResponse::tableSize - 1)));
}

// Output level equals input level, which means a gain of 0 dB.
float identity (float x) { return x; }
float flatHalf (float) { return 0.5f; }
float broken (float) { return std::numeric_limits<float>::quiet_NaN(); }
} // namespace

TEST (ContourResponse, GainTargetsFollowTheCurvesOverTheLevelScale)
{
    ContourResponse response;
    fillBank (response, 0, identity);
    fillBank (response, 1, flatHalf);

    struct Case
    {
        // The scale runs from -60 dB at 0 to 0 dB at 1, and the gain is output level minus input
        // level. At -50 dB the flat curve gives -30 + 50 = 20. At -20 dB and morph 0.5 the outputs
        // -20 and -30 blend to -25, a gain of -5.
        float levelDb, morph, expectedDb;
    };
    // Identity: no change on the scale; flat at y 0.5: everything to -30 dB; morph blends the output levels.
    // Levels off the scale count as its ends.
    for (const auto c :
         {Case{-40.0f, 0.0f, 0.0f}, Case{-6.0f, 0.0f, 0.0f}, Case{-80.0f, 0.0f, 0.0f}, Case{-10.0f, 1.0f, -20.0f},
          Case{-50.0f, 1.0f, 20.0f}, Case{-90.0f, 1.0f, 30.0f}, Case{6.0f, 1.0f, -30.0f}, Case{-20.0f, 0.5f, -5.0f}})
    {
        const auto level = std::pow (10.0f, c.levelDb / 20.0f);
        EXPECT_NEAR (response.getGainTargetFor (level, c.morph), c.expectedDb, 0.02f)
            << c.levelDb << " dB, morph " << c.morph;
    }
}

TEST (ContourResponse, NothingNonFiniteGetsInOrOut)
{
    ContourResponse response;
    fillBank (response, 0, broken);
    // A stride of 97 samples the table instead of reading each entry.
    for (int i = 0; i < ContourResponse::tableSize; i += 97)
        EXPECT_TRUE (std::isfinite (response.getEntry (0, i)));
    // A broken curve stands in as the identity: no gain change.
    EXPECT_NEAR (response.getGainTargetFor (0.1f, 0.0f), 0.0f, 0.02f);

    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto inf = std::numeric_limits<float>::infinity();
    // Zero and negative levels have no finite logarithm, so they are tried beside the non-finite
    // ones.
    for (const auto level : {nan, inf, -inf, 0.0f, -1.0f})
        for (const auto morph : {nan, inf, 0.3f})
            EXPECT_TRUE (std::isfinite (response.getGainTargetFor (level, morph))) << level << " " << morph;

    response.setGainResponse (0, 5, nan);
    // An index past the table must not store anything: it reads back as 0, not as 12.
    response.setGainResponse (0, ContourResponse::tableSize + 3, 12.0f);
    EXPECT_TRUE (std::isfinite (response.getEntry (0, 5)));
    EXPECT_EQ (response.getEntry (0, ContourResponse::tableSize + 3), 0.0f);
}

TEST (StereoBlockDelay, DelaysByTheGivenSamplesAcrossBlocksWithoutAllocating)
{
    StereoBlockDelay delay;
    // 480 is also the longest delay: the request for 900 below acts as 480.
    delay.prepare (480);

    for (const auto samples : {0, 1, 37, 480, 900})
    {
        // Clears what the previous delay left behind, which would otherwise sound at the start of
        // this run.
        delay.reset();
        juce::AudioBuffer<float> audio (2, 1500);
        // The ramp starts at 1, so the first sample differs from silence, and the second channel
        // is negated, so swapped channels would show.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < audio.getNumSamples(); ++i)
                audio.setSample (ch, i, (float) (i + 1) * (ch == 0 ? 1.0f : -1.0f));
        const auto input = audio;

        cantrel::test::ScopedAllocationCount allocations;
        // 1500 samples make eleven slices of 128 and a last one of 92.
        for (int start = 0; start < audio.getNumSamples(); start += 128)
        {
            // The slice points into `audio` and copies nothing, so process changes the buffer that
            // is compared below.
            juce::AudioBuffer<float> slice (audio.getArrayOfWritePointers(), 2, start,
                                            juce::jmin (128, audio.getNumSamples() - start));
            delay.process (slice, samples);
        }
        EXPECT_EQ (allocations.count(), 0);

        const auto expectedDelay = juce::jmin (samples, 480);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < audio.getNumSamples(); ++i)
                ASSERT_EQ (audio.getSample (ch, i), i >= expectedDelay ? input.getSample (ch, i - expectedDelay) : 0.0f)
                    << "delay " << samples << " channel " << ch << " sample " << i;
    }
}
