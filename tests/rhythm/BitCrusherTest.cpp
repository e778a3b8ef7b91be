#include <gtest/gtest.h>

#include "RhythmTestTools.h"
#include "effects/BitCrusherProcessor.h"
#include "modulation/WaveGenMod.h"
#include "support/AllocationCounter.h"

#include <functional>
#include <utility>
#include <vector>

using cantrel::test::RhythmWorld;
using BC = BitCrusherProcessor;

namespace
{
struct CrusherWorld : RhythmWorld<BitCrusherProcessor>
{
    CrusherWorld()
        : RhythmWorld ({120.0, 4, 4, true, 0.0}, 44100.0, 512)
    {
        set (BC::mixIndex, 100.0f);
        set (BC::noiseIndex, -100.0f);
        set (BC::spreadIndex, 100.0f);
        set (BC::bitsIndex, 32.0f);
    }

    void set (int index, float value) { effect.params[index]->setParamValue (value); }

    /** Plays a second of the constant pair (past the frame's load fade) and returns the last block. */
    juce::AudioBuffer<float> playConstant (float left, float right, int blocks = 100)
    {
        juce::AudioBuffer<float> last;
        play (
            blocks, 2,
            [&] (juce::AudioBuffer<float>& b, juce::int64)
            {
                juce::FloatVectorOperations::fill (b.getWritePointer (0), left, b.getNumSamples());
                juce::FloatVectorOperations::fill (b.getWritePointer (1), right, b.getNumSamples());
            },
            [&] (const juce::AudioBuffer<float>& b, juce::int64) { last.makeCopyOf (b); });
        return last;
    }
};
} // namespace

TEST (BitCrusher, ANewCrusherHasItsParametersAndTheLockedFilterLfo)
{
    BitCrusherProcessor crusher;
    ASSERT_EQ (crusher.params.size(), (int) BC::numParams);
    EXPECT_EQ (crusher.getName(), "BitCrusher");
    EXPECT_FLOAT_EQ (crusher.params[BC::bitsIndex]->getParamValue(), 16.0f);
    EXPECT_FLOAT_EQ (crusher.params[BC::noiseIndex]->getParamValue(), -60.0f);
    EXPECT_FLOAT_EQ (crusher.params[BC::rateReductionIndex]->getParamValue(), 1.0f);
    EXPECT_FLOAT_EQ (crusher.params[BC::spreadIndex]->getParamValue(), 150.0f);
    EXPECT_EQ (crusher.params[BC::rateReductionIndex]->getDisplayName(), "Rate Redux");

    // The filter's knobs carry the filter stage's own names, not the ones its topology shows ("Cutoff",
    // "Spread"): stored states and presets find them by these identifiers.
    struct Named
    {
        int index;
        const char* name;
        const char* identifier;
    };
    for (const auto& n : {Named{BC::filterFreqIndex, "Filter Freq", "FilterFreq"},
                          Named{BC::filterFreqIndex + 1, "Filter Res", "FilterRes"},
                          Named{BC::filterFreqIndex + 2, "Filter Drive", "FilterDrive"},
                          Named{BC::filterFreqIndex + 3, "Filter Slope", "FilterSlope"}})
    {
        EXPECT_EQ (crusher.params[n.index]->getName (64), n.name);
        EXPECT_EQ (crusher.params[n.index]->getDisplayName(), n.name);
        EXPECT_EQ (crusher.params[n.index]->getId().toString(), n.identifier);
    }
    EXPECT_EQ (crusher.params[BC::bitsIndex]->getMaxRange().end, 24.0f);

    auto lfo = crusher.getFilterLfo();
    ASSERT_NE (lfo, nullptr);
    EXPECT_EQ (lfo->getType(), AutoMod::LFO);
    EXPECT_TRUE (lfo->isBuiltIn);

    // The LFO controls of the filter block are this LFO's own.
    auto* wave = dynamic_cast<WaveGenMod*> (lfo.get());
    ASSERT_NE (wave, nullptr);
    EXPECT_EQ (crusher.params[BC::lfoFreqIndex]->getParam(), wave->freq.getParam());
    EXPECT_EQ (crusher.params[BC::lfoAmpIndex]->getParam(), wave->amp.getParam());
    EXPECT_EQ (crusher.params[BC::lfoSkewIndex]->getParam(), wave->skew.getParam());
    EXPECT_EQ (crusher.params[BC::lfoPhaseIndex]->getParam(), wave->phase.getParam());

    // Linked to the filter frequency twice: fully, and by half.
    juce::Array<float> scalars;
    for (const auto& link : lfo->getLinks())
        if (link.param != nullptr && link.param->getParam() == crusher.params[BC::filterFreqIndex]->getParam())
            scalars.add (link.scalar);
    EXPECT_EQ (scalars, juce::Array<float> ({1.0f, 0.5f}));
}

TEST (BitCrusher, TwoBitsTakeAConstantPairToTheStepTowardsZero)
{
    CrusherWorld world;
    world.set (BC::bitsIndex, 2.0f);
    const auto out = world.playConstant (0.3f, -0.3f);
    for (int i = 0; i < out.getNumSamples(); ++i)
    {
        ASSERT_FLOAT_EQ (out.getSample (0, i), 0.25f) << i;
        ASSERT_FLOAT_EQ (out.getSample (1, i), -0.25f) << i;
    }
}

TEST (BitCrusher, SpreadZeroMakesBothChannelsTheMid)
{
    CrusherWorld world;
    world.set (BC::spreadIndex, 0.0f);
    const auto out = world.playConstant (0.6f, -0.2f);
    for (int i = 0; i < out.getNumSamples(); ++i)
    {
        ASSERT_NEAR (out.getSample (0, i), 0.2f, 1.0e-6f) << i;
        ASSERT_NEAR (out.getSample (1, i), 0.2f, 1.0e-6f) << i;
    }
}

TEST (BitCrusher, RateReductionHoldsGroupsCountedOnTheSampleClock)
{
    // Groups of five from the first sample, across the blocks of 512 (which five does not divide).
    CrusherWorld world;
    world.set (BC::rateReductionIndex, 5.0f);
    const auto lag = (juce::int64) world.effect.getLatencySamples();

    int checked = 0;
    world.play (
        60, 2,
        [] (juce::AudioBuffer<float>& b, juce::int64 start)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < b.getNumSamples(); ++i)
                    b.setSample (ch, i, 0.9f * (float) std::sin (0.01 * (double) (start + i)));
        },
        [&] (const juce::AudioBuffer<float>& b, juce::int64 start)
        {
            if (start < 4410)
                return;
            for (int i = 0; i < b.getNumSamples(); ++i)
            {
                // The output is the held input as it was the reported latency earlier.
                const auto t = start + i - lag;
                const auto first = t - t % 5;
                ASSERT_NEAR (b.getSample (0, i), 0.9f * (float) std::sin (0.01 * (double) first), 1.0e-6f)
                    << "block at " << start << ", sample " << i;
            }
            ++checked;
        });
    EXPECT_GT (checked, 0);
}

TEST (BitCrusher, BlocksOfAnySizeSoundLikeBlocksOf512)
{
    // Prepared for 512, fed noise in blocks of 512, of 1, of 7 and of random sizes: the crushed, held output is
    // the same from the first sample. The noise is off (its source is not seeded the same in two instances).
    constexpr int length = 12000;
    juce::Random random (23);
    juce::AudioBuffer<float> input (2, length);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < length; ++i)
            input.setSample (c, i, random.nextFloat() * 1.6f - 0.8f);

    const auto render = [&] (const std::function<int()>& nextLength)
    {
        CrusherWorld world;
        world.set (BC::bitsIndex, 6.0f);
        world.set (BC::rateReductionIndex, 7.0f);
        return world.playSliced (input, nextLength);
    };

    const auto reference = render ([] { return 512; });
    juce::Random sizes (4);
    for (const auto& [name, next] : {std::pair<const char*, std::function<int()>>{"1", [] { return 1; }},
                                     {"7", [] { return 7; }},
                                     {"random", [&sizes] { return 1 + sizes.nextInt (512); }}})
    {
        const auto sliced = render (next);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < length; ++i)
                ASSERT_NEAR (sliced.getSample (c, i), reference.getSample (c, i), 1.0e-6f)
                    << name << " channel " << c << " at " << i;
    }
}

TEST (BitCrusher, AtItsDefaultsAnImpulseLeavesAtOneLagTheReportedLatency)
{
    // Spread 150 % runs the widener at Mix 50 %: its dry half must leave with its widened half, at the lag the
    // host is told, whatever block size the host prepared for. The first impulse meets the road's fade-in from
    // its dry copy, the second the settled sound. The left channel carries the widener's unturned phases.
    constexpr int later = 16384;
    int firstLatency = -1;
    for (const auto block : {512, 8192})
    {
        RhythmWorld<BitCrusherProcessor> world ({120.0, 4, 4, true, 0.0}, 48000.0, block);
        const auto latency = world.effect.getLatencySamples();
        EXPECT_GT (latency, 0) << block;
        if (firstLatency < 0)
            firstLatency = latency;
        EXPECT_EQ (latency, firstLatency) << block;

        std::vector<float> left;
        world.play (
            2 * later / block, 2,
            [] (juce::AudioBuffer<float>& b, juce::int64 start)
            {
                for (const juce::int64 at : {0, later})
                    if (at >= start && at < start + b.getNumSamples())
                        for (int ch = 0; ch < 2; ++ch)
                            b.setSample (ch, (int) (at - start), 1.0f);
            },
            [&left] (const juce::AudioBuffer<float>& b, juce::int64)
            {
                for (int i = 0; i < b.getNumSamples(); ++i)
                    left.push_back (b.getSample (0, i));
            });

        for (const auto at : {0, later})
        {
            float early = 0.0f, peak = 0.0f;
            int where = -1;
            for (int i = at; i < at + later; ++i)
            {
                const auto x = std::abs (left[(size_t) i]);
                if (i < at + latency)
                    early = std::max (early, x);
                if (x > peak)
                    peak = x, where = i;
            }
            EXPECT_LT (early, 0.02f) << "blocks of " << block << ", impulse at " << at;
            EXPECT_EQ (where, at + latency) << "blocks of " << block << ", impulse at " << at;
            EXPECT_GT (peak, 0.9f) << "blocks of " << block << ", impulse at " << at;
        }
    }
}

TEST (BitCrusher, ThePreparedBlockSizeLeavesTheWidenedSoundAlone)
{
    // At Spread 150 % (the widener running; the noise off, whose filter's LFO moves once a block), prepared for
    // 512 or for 8192 and fed in blocks of either size or of random sizes: the same output from the first sample.
    constexpr int length = 3 * 8192;
    juce::Random random (31);
    juce::AudioBuffer<float> input (2, length);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < length; ++i)
            input.setSample (c, i, random.nextFloat() - 0.5f);

    const auto render = [&] (int prepared, const std::function<int()>& nextLength)
    {
        RhythmWorld<BitCrusherProcessor> world ({120.0, 4, 4, true, 0.0}, 48000.0, prepared);
        world.effect.params[BC::noiseIndex]->setParamValue (-100.0f);
        return world.playSliced (input, nextLength);
    };

    const auto reference = render (512, [] { return 512; });
    EXPECT_GT (reference.getMagnitude (0, 0, length), 0.1f);
    juce::Random sizes (8);
    struct Case
    {
        const char* name;
        int prepared;
        std::function<int()> next;
    };
    for (const auto& c : {Case{"prepared for 8192, blocks of 8192", 8192, [] { return 8192; }},
                          Case{"prepared for 8192, random blocks", 8192, [&sizes] { return 1 + sizes.nextInt (8192); }},
                          Case{"prepared for 512, random blocks", 512, [&sizes] { return 1 + sizes.nextInt (512); }}})
    {
        const auto other = render (c.prepared, c.next);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < length; ++i)
                ASSERT_NEAR (other.getSample (ch, i), reference.getSample (ch, i), 1.0e-5f)
                    << c.name << ", channel " << ch << " at " << i;
    }
}

TEST (BitCrusher, NoiseFollowingASilentLeftChannelAddsNothing)
{
    CrusherWorld world;
    world.set (BC::noiseIndex, 0.0f);
    world.set (BC::noiseModeIndex, 1.0f);
    const auto out = world.playConstant (0.0f, 0.5f);
    for (int i = 0; i < out.getNumSamples(); ++i)
    {
        ASSERT_EQ (out.getSample (0, i), 0.0f);
        ASSERT_FLOAT_EQ (out.getSample (1, i), 0.5f);
    }

    // With the noise free-running, the same settings do add noise.
    world.set (BC::noiseModeIndex, 0.0f);
    const auto noisy = world.playConstant (0.0f, 0.5f, 10);
    EXPECT_GT (noisy.getMagnitude (0, 0, noisy.getNumSamples()), 0.01f);
}

TEST (BitCrusher, ScopeQueuesTakeEveryTenthSampleWithThePhaseCarriedOver)
{
    RhythmWorld<BitCrusherProcessor> world ({120.0, 4, 4, true, 0.0}, 44100.0, 512);
    auto& crusher = world.effect;
    crusher.params[BC::spreadIndex]->setParamValue (100.0f);
    crusher.params[BC::noiseIndex]->setParamValue (-100.0f);
    crusher.params[BC::bitsIndex]->setParamValue (32.0f);

    // The output is the input as it was the reported latency earlier.
    const auto lag = crusher.getLatencySamples();
    std::vector<float> input;
    juce::MidiBuffer midi;
    auto run = [&] (int n, float base)
    {
        juce::AudioBuffer<float> b (2, n);
        for (int i = 0; i < n; ++i)
        {
            b.setSample (0, i, base + 0.001f * (float) i), b.setSample (1, i, 0.0f);
            input.push_back (b.getSample (0, i));
        }
        crusher.processBlock_internal (b, midi);
    };
    auto delayedInput = [&] (size_t endsBefore, size_t back)
    {
        const auto t = (juce::int64) input.size() - (juce::int64) endsBefore + (juce::int64) back - lag;
        return t < 0 ? 0.0f : input[(size_t) t];
    };

    auto pushed = [&]
    {
        juce::Array<float> out;
        out.resize (BC::scopeCapacity);
        const auto count = crusher.scopeQueueLeft->readToArray (&out, 0);
        return std::pair{count, out};
    };

    // A ramp at least as long as the latency first, so that the scope below sees samples that differ.
    run (512, -0.5f);
    crusher.scopePhase = 0;

    pushed();
    run (9, 0.0f);
    EXPECT_EQ (pushed().first, 0);
    EXPECT_EQ (crusher.scopePhase, 9);

    run (19, 0.5f);
    const auto [count, values] = pushed();
    ASSERT_EQ (count, 1);
    EXPECT_NEAR (values[0], delayedInput (19, 9), 1.0e-6f);
    EXPECT_NE (values[0], 0.0f);
    EXPECT_EQ (crusher.scopePhase, 8);

    crusher.scopePhase = 0;
    run (512, 0.0f);
    EXPECT_EQ (pushed().first, 51);
    EXPECT_EQ (crusher.scopePhase, 2);
}

TEST (BitCrusher, ScopeQueuesTakeEveryTenthSampleOfALongBlockInOrder)
{
    RhythmWorld<BitCrusherProcessor> world ({120.0, 4, 4, true, 0.0}, 44100.0, 4096);
    auto& crusher = world.effect;
    crusher.params[BC::spreadIndex]->setParamValue (100.0f);
    crusher.params[BC::noiseIndex]->setParamValue (-100.0f);
    crusher.params[BC::bitsIndex]->setParamValue (32.0f);

    // A ramp on the left, its negation on the right: each queue holds samples 0, 10, 20 ... of its channel's
    // output, as many as whole tens fit in the block (as in blocks of 512 above). The output is the ramp as it
    // was the reported latency earlier, silence before it began.
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> b (2, 4096);
    for (int i = 0; i < b.getNumSamples(); ++i)
        b.setSample (0, i, 1.0e-4f * (float) i), b.setSample (1, i, -1.0e-4f * (float) i);
    crusher.scopePhase = 0;
    crusher.processBlock_internal (b, midi);
    const auto lag = crusher.getLatencySamples();

    for (auto* queue : {crusher.scopeQueueLeft.get(), crusher.scopeQueueRight.get()})
    {
        juce::Array<float> out;
        out.resize (BC::scopeCapacity);
        const auto count = queue->readToArray (&out, 0);
        ASSERT_EQ (count, 4096 / BC::scopeDecimation);
        const auto sign = queue == crusher.scopeQueueLeft.get() ? 1.0f : -1.0f;
        for (int m = 0; m < count; ++m)
        {
            const auto t = m * BC::scopeDecimation - lag;
            ASSERT_NEAR (out[m], t < 0 ? 0.0f : sign * 1.0e-4f * (float) t, 1.0e-6f) << m;
        }
    }
}

TEST (BitCrusher, SceneLoadsKeepOneHalfLinkAndNarrowTheBits)
{
    BitCrusherProcessor crusher;
    auto countHalfLinks = [&]
    {
        int n = 0;
        for (const auto& link : crusher.getFilterLfo()->getLinks())
            n += link.scalar == BC::secondLinkScalar ? 1 : 0;
        return n;
    };
    EXPECT_EQ (countHalfLinks(), 1);

    juce::ValueTree scene ("scene");
    crusher.saveScene (scene);
    EXPECT_TRUE (scene.getChildWithName ("filter").isValid());
    crusher.loadScene (scene);
    crusher.loadScene (scene);
    EXPECT_EQ (countHalfLinks(), 1);
    EXPECT_FLOAT_EQ (crusher.params[BC::bitsIndex]->getNormalisableRange().end, 24.0f);
    EXPECT_FLOAT_EQ (crusher.params[BC::rateReductionIndex]->getNormalisableRange().end, 200.0f);
}
