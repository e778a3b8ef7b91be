/*
 * Compares a convolver's output with a direct double-precision sum over the taps, then uses 512-,
 * 300- or 256-sample renders as references for slicing, reset and separate output buffers. Seeded
 * generators supply the responses and inputs, so a failure repeats on the next run. The convolver
 * carries its input history from one process call to the next, which is why a comparison starts
 * from a new or reset instance.
 */
#include <gtest/gtest.h>

#include "effects/dsp/PartitionedConvolver.h"

#include <juce_core/juce_core.h>

#include <cmath>
#include <functional>
#include <vector>

namespace
{
using Channels = std::vector<std::vector<float>>;

/** Decaying noise of that many taps. */
std::vector<float> denseResponse (int length, juce::int64 seed)
{
    juce::Random random (seed);
    std::vector<float> h ((size_t) length);
    // The envelope falls from 1 to about 0.05 at the last tap whatever the length, so late taps
    // still weigh enough for an error in them to show.
    for (int i = 0; i < length; ++i)
        h[(size_t) i] = (random.nextFloat() - 0.5f) * std::exp (-3.0f * (float) i / (float) length);
    return h;
}

Channels noise (int channels, int length, juce::int64 seed)
{
    juce::Random random (seed);
    Channels x ((size_t) channels, std::vector<float> ((size_t) length));
    // One generator fills the channels in turn, so they hold different samples and a swap between
    // channels would show.
    for (auto& channel : x)
        for (auto& v : channel)
            v = 2.0f * random.nextFloat() - 1.0f;
    return x;
}

/** Renders the input through a convolver in blocks whose lengths `nextBlock` gives, in place. */
Channels render (PartitionedConvolver& convolver, Channels x, const std::function<int()>& nextBlock)
{
    const auto length = (int) x[0].size();
    for (int done = 0; done < length;)
    {
        // The last block is cut to what is left: 4001 samples in blocks of 512 give seven full
        // blocks and one of 417. A length of zero from `nextBlock` would keep the loop from
        // ending.
        const auto n = std::min (nextBlock(), length - done);
        // Room for two channels at most; with a single channel the second pointer stays null and
        // the channel count leaves it out.
        float* channels[2] = {};
        for (size_t ch = 0; ch < x.size(); ++ch)
            channels[ch] = x[ch].data() + done;
        convolver.process (channels, channels, (int) x.size(), n);
        done += n;
    }
    return x;
}

Channels renderInBlocksOf (PartitionedConvolver& convolver, const Channels& x, int block)
{
    return render (convolver, x, [block] { return block; });
}

/** Checks every output sample against the direct sum over the taps (sparse responses skip their zeros), in
    double. The bound is float rounding: a few ulps of the largest possible sum. */
void expectDirectConvolution (const std::vector<float>& h, const Channels& x, const Channels& y)
{
    std::vector<int> taps;
    double absoluteSum = 0.0;
    for (int m = 0; m < (int) h.size(); ++m)
        if (h[(size_t) m] != 0.0f)
        {
            taps.push_back (m);
            absoluteSum += std::abs (h[(size_t) m]);
        }
    // Inputs stay within ±1, so the absolute sum of the taps bounds the output. The added constant
    // keeps the tolerance above zero for very small taps.
    const auto tolerance = 2.0e-6 * absoluteSum + 1.0e-7;

    for (size_t ch = 0; ch < x.size(); ++ch)
        for (int n = 0; n < (int) x[ch].size(); ++n)
        {
            double expected = 0.0;
            // Input before the first sample counts as silence.
            for (const auto m : taps)
                if (m <= n)
                    expected += (double) h[(size_t) m] * x[ch][(size_t) (n - m)];
            ASSERT_NEAR (y[ch][(size_t) n], expected, tolerance) << "channel " << ch << ", sample " << n;
        }
}
} // namespace

TEST (PartitionedConvolver, EqualsTheDirectConvolutionFromTheFirstSample)
{
    // From a single tap to responses that reach the spread levels, on both channels and on one.
    struct Case
    {
        int length, channels;
    };
    // 32 and 33 lie on either side of the smallest partition, 32 samples.
    for (const auto c : {Case{1, 2}, Case{5, 2}, Case{32, 2}, Case{33, 2}, Case{300, 1}, Case{3000, 2}, Case{12000, 2},
                         Case{12000, 1}})
    {
        const auto h = denseResponse (c.length, c.length);
        PartitionedConvolver convolver (h.data(), c.length);
        EXPECT_EQ (convolver.getResponseLength(), c.length);
        const auto x = noise (c.channels, c.length + 4000, c.length + 1);
        SCOPED_TRACE (c.length);
        // A failed assertion leaves only the helper, so the remaining lengths still run; the trace
        // above tells which one failed.
        expectDirectConvolution (h, x, renderInBlocksOf (convolver, x, 512));
    }
}

TEST (PartitionedConvolver, ALongSparseResponseLandsEveryTapOnItsSample)
{
    // Three seconds at 48 kHz, with taps on both sides of every partition boundary and at the very end.
    std::vector<float> h (144000, 0.0f);
    juce::Random random (11);
    for (const int m : {0,    1,     31,    32,    33,    255,   256,   257,   2047,  2048,   4095,  4096,
                        4097, 16383, 16384, 32767, 32768, 32769, 49151, 49152, 65536, 100000, 143999})
        h[(size_t) m] = random.nextFloat() - 0.5f;
    // A random position may hit a tap that is already set and replace it. The reference reads the
    // finished response, so this changes nothing in the check.
    for (int i = 0; i < 40; ++i)
        h[(size_t) random.nextInt (144000)] = random.nextFloat() - 0.5f;

    PartitionedConvolver convolver (h.data(), (int) h.size());
    EXPECT_EQ (convolver.getPartitionSizes(), (std::vector<int>{32, 256, 2048, 16384}));
    const auto x = noise (2, 150000, 12);
    expectDirectConvolution (h, x, renderInBlocksOf (convolver, x, 512));
}

TEST (PartitionedConvolver, AnySlicingOfTheInputGivesTheSameBits)
{
    const auto h = denseResponse (60000, 21);
    const auto x = noise (2, 100000, 22);

    PartitionedConvolver reference (h.data(), (int) h.size());
    const auto expected = renderInBlocksOf (reference, x, 512);

    struct Slicing
    {
        const char* name;
        std::function<int()> nextBlock;
    };
    // Declared outside the table because the last lambda holds a reference to it and draws lengths
    // from 1 to 8192.
    juce::Random random (23);
    const Slicing slicings[] = {
        {"1", [] { return 1; }},
        {"7", [] { return 7; }},
        {"64", [] { return 64; }},
        {"4096", [] { return 4096; }},
        {"random", [&random] { return 1 + random.nextInt (8192); }},
    };
    for (const auto& slicing : slicings)
    {
        PartitionedConvolver convolver (h.data(), (int) h.size());
        const auto y = render (convolver, x, slicing.nextBlock);
        // Exact equality demands that block boundaries leave the order of the float operations
        // unchanged.
        for (size_t ch = 0; ch < 2; ++ch)
            for (size_t n = 0; n < x[ch].size(); ++n)
                ASSERT_EQ (y[ch][n], expected[ch][n]) << slicing.name << ", channel " << ch << ", sample " << n;
    }
}

TEST (PartitionedConvolver, ResetForgetsTheInputAndStartsAnew)
{
    const auto h = denseResponse (20000, 31);
    const auto x = noise (2, 30000, 32);

    PartitionedConvolver fresh (h.data(), (int) h.size());
    const auto expected = renderInBlocksOf (fresh, x, 300);

    PartitionedConvolver used (h.data(), (int) h.size());
    // 12345 samples end 25 into a 32-sample partition, so the reset has to clear partly gathered
    // input as well.
    renderInBlocksOf (used, noise (2, 12345, 33), 100);
    used.reset();
    EXPECT_EQ (renderInBlocksOf (used, x, 300), expected);
}

TEST (PartitionedConvolver, OutputMayGoToOtherBuffersThanTheInput)
{
    const auto h = denseResponse (5000, 41);
    const auto x = noise (2, 9000, 42);

    PartitionedConvolver inPlace (h.data(), (int) h.size());
    const auto expected = renderInBlocksOf (inPlace, x, 256);

    PartitionedConvolver apart (h.data(), (int) h.size());
    Channels y (2, std::vector<float> (x[0].size()));
    const float* in[2] = {x[0].data(), x[1].data()};
    float* out[2] = {y[0].data(), y[1].data()};
    // A single call of 9000 samples is held against blocks of 256, so the equality also rests on
    // the slicing making no difference.
    apart.process (in, out, 2, (int) x[0].size());
    EXPECT_EQ (y, expected);
}
