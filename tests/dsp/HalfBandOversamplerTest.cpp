/*
 * Runs HalfBandOversampler beside JUCE's own oversampler and demands equal samples, both at the
 * high rate and back at the host rate. The shared path is roundTrip, which ups a block, records
 * and distorts the high-rate samples, and downs it again. Both oversamplers keep filter state
 * between blocks, so they must see the same inputs, block sizes and resets in the same order. One
 * further test needs no reference and checks the reported latency against a delayed sine.
 */
#include <gtest/gtest.h>

#include "audio/dsp/HalfBandOversampler.h"

#include <cmath>
#include <vector>

namespace
{
// What the oversampler must reproduce: JUCE's polyphase IIR oversampler at maximum quality.
using Reference = juce::dsp::Oversampling<float>;

// The samples lie in [-1, 1) and are drawn channel after channel from the caller's generator, so
// the order of calls decides the data.
juce::AudioBuffer<float> noiseBlock (juce::Random& random, int channels, int samples)
{
    juce::AudioBuffer<float> block (channels, samples);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            block.setSample (c, i, random.nextFloat() * 2.0f - 1.0f);
    return block;
}

// Ups a block, does something non-trivial at the high rate (so the way down sees other samples than the way up
// made), and downs it again; returns the host-rate result and checks the upsampled samples on the way.
template <typename Oversampler>
juce::AudioBuffer<float> roundTrip (Oversampler& os, const juce::AudioBuffer<float>& input,
                                    std::vector<float>& upsampledOut)
{
    // The block is a copy, so the caller can send the same input through the other oversampler
    // afterwards.
    juce::AudioBuffer<float> block (input);
    juce::dsp::AudioBlock<float> hostBlock (block);
    // The returned block is a view of the oversampler's own memory. The tanh written through it
    // below is therefore what processSamplesDown filters, and hostBlock receives the result in
    // place.
    auto up = os.processSamplesUp (hostBlock);
    for (size_t c = 0; c < up.getNumChannels(); ++c)
        for (size_t i = 0; i < up.getNumSamples(); ++i)
        {
            auto* s = up.getChannelPointer (c) + i;
            // Recorded before the distortion, and channel after channel, so an index into the list
            // runs through all of channel 0 first.
            upsampledOut.push_back (*s);
            *s = std::tanh (3.0f * *s);
        }
    os.processSamplesDown (hostBlock);
    return block;
}

struct Case
{
    int channels;
    int stages;
};
} // namespace

class HalfBandOversamplerMatchesJuce : public ::testing::TestWithParam<Case>
{
};

TEST_P (HalfBandOversamplerMatchesJuce, BitForBitOverBlocksOfEverySizeAndAcrossAReset)
{
    const auto [channels, stages] = GetParam();
    constexpr int maxBlock = 300;

    // The second argument counts doublings, so 3 stages mean a factor of 8. The last two flags
    // choose maximum quality and leave the latency fractional instead of rounding it up to whole
    // samples.
    Reference reference ((size_t) channels, (size_t) stages, Reference::filterHalfBandPolyphaseIIR, true, false);
    reference.initProcessing (maxBlock);
    HalfBandOversampler ours ((size_t) channels, (size_t) stages);
    ours.initProcessing (maxBlock);

    EXPECT_EQ (ours.getOversamplingFactor(), reference.getOversamplingFactor());
    EXPECT_EQ (ours.getLatencyInSamples(), reference.getLatencyInSamples());

    juce::Random random (1234 + channels * 10 + stages);
    for (int block = 0; block < 40; ++block)
    {
        // By now 25 blocks of noise have filled the filter states, so a state that one reset
        // clears and the other keeps would show in the blocks that follow.
        if (block == 25)
        {
            reference.reset();
            ours.reset();
        }

        // The first block is a single sample. After that nextInt gives 0 to 299, so the sizes run
        // from 1 to maxBlock, the most that initProcessing was told to expect.
        const auto size = block == 0 ? 1 : 1 + random.nextInt (maxBlock);
        const auto input = noiseBlock (random, channels, size);

        std::vector<float> upReference, upOurs;
        const auto outReference = roundTrip (reference, input, upReference);
        const auto outOurs = roundTrip (ours, input, upOurs);

        // Equal sizes come first, since the loop below indexes both lists. The way up is compared
        // before the way down, so a failure shows which half went wrong first.
        ASSERT_EQ (upOurs.size(), upReference.size());
        for (size_t i = 0; i < upOurs.size(); ++i)
            ASSERT_EQ (upOurs[i], upReference[i]) << "upsampled sample " << i << " of block " << block;

        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < size; ++i)
                ASSERT_EQ (outOurs.getSample (c, i), outReference.getSample (c, i))
                    << "channel " << c << ", sample " << i << " of block " << block;
    }
}

// Odd and even channel counts are both covered, with factors from 2 (one stage) to 16 (four
// stages).
INSTANTIATE_TEST_SUITE_P (ChannelsAndStages, HalfBandOversamplerMatchesJuce,
                          ::testing::Values (Case{1, 1}, Case{2, 1}, Case{3, 1}, Case{2, 2}, Case{5, 2}, Case{2, 3},
                                             Case{1, 4}));

TEST (HalfBandOversampler, ALowSineComesBackDelayedByTheLatency)
{
    constexpr double rate = 48000.0, frequency = 440.0;
    constexpr int length = 4800;
    HalfBandOversampler os (1, 1);
    os.initProcessing (length);

    juce::AudioBuffer<float> block (1, length);
    for (int i = 0; i < length; ++i)
        block.setSample (0, i, (float) std::sin (juce::MathConstants<double>::twoPi * frequency * i / rate));

    juce::dsp::AudioBlock<float> hostBlock (block);
    os.processSamplesUp (hostBlock);
    os.processSamplesDown (hostBlock);

    // Past the start-up, the output is the input delayed by the reported (fractional) latency.
    const auto latency = (double) os.getLatencyInSamples();
    EXPECT_GT (latency, 1.0);
    for (int i = 2000; i < length; i += 7)
    {
        // At 440 Hz one sample of delay is 2 pi x 440 / 48000 = 0.058 radians. The tolerance of
        // 0.002 therefore allows a latency error of only about 0.035 samples, which is why the
        // fraction must be kept.
        const auto expected = std::sin (juce::MathConstants<double>::twoPi * frequency * (i - latency) / rate);
        EXPECT_NEAR (block.getSample (0, i), expected, 2.0e-3) << i;
    }
}

TEST (HalfBandOversampler, AnImpulseDecaysToSilenceAsJucesDoes)
{
    // After an impulse the filter states decay through the +-1e-8 band where each block's end flushes them to
    // zero, on both signs; every sample on the way and the silence after must match JUCE's.
    for (const auto& [channels, stages] : {Case{1, 1}, Case{2, 1}, Case{2, 2}})
    {
        constexpr int blockSize = 32;
        Reference reference ((size_t) channels, (size_t) stages, Reference::filterHalfBandPolyphaseIIR, true, false);
        reference.initProcessing (blockSize);
        HalfBandOversampler ours ((size_t) channels, (size_t) stages);
        ours.initProcessing (blockSize);

        // Only the first block carries an impulse; roundTrip's tanh maps 0 to 0, so it adds
        // nothing to the silence. The 400 blocks give the states 12800 host samples to decay.
        for (int block = 0; block < 400; ++block)
        {
            juce::AudioBuffer<float> input (channels, blockSize);
            // A new AudioBuffer holds undefined samples, so the silence has to be written.
            input.clear();
            if (block == 0)
                for (int c = 0; c < channels; ++c)
                    input.setSample (c, 3 + c, c == 0 ? 1.0f : -0.5f);

            std::vector<float> upReference, upOurs;
            const auto outReference = roundTrip (reference, input, upReference);
            const auto outOurs = roundTrip (ours, input, upOurs);

            ASSERT_EQ (upOurs, upReference) << channels << "/" << stages << " block " << block;
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < blockSize; ++i)
                    ASSERT_EQ (outOurs.getSample (c, i), outReference.getSample (c, i))
                        << channels << "/" << stages << " channel " << c << ", sample " << i << " of block " << block;
        }
    }
}
