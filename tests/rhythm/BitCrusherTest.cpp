#include <gtest/gtest.h>

#include "RhythmTestTools.h"
#include "effects/BitCrusherProcessor.h"
#include "modulation/WaveGenMod.h"
#include "support/AllocationCounter.h"

#include <functional>
#include <utility>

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
                const auto first = start + i - (start + i) % 5;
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

        juce::AudioBuffer<float> output (2, length);
        juce::MidiBuffer midi;
        for (int start = 0; start < length;)
        {
            const auto n = std::min (nextLength(), length - start);
            juce::AudioBuffer<float> block (2, n);
            for (int c = 0; c < 2; ++c)
                block.copyFrom (c, 0, input, c, start, n);
            world.transport.beforeBlock();
            world.effect.processBlock (block, midi);
            world.transport.afterBlock (n);
            for (int c = 0; c < 2; ++c)
                output.copyFrom (c, start, block, c, 0, n);
            start += n;
        }
        return output;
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

    juce::MidiBuffer midi;
    auto run = [&] (int n, float base)
    {
        juce::AudioBuffer<float> b (2, n);
        for (int i = 0; i < n; ++i)
            b.setSample (0, i, base + 0.001f * (float) i), b.setSample (1, i, 0.0f);
        crusher.processBlock_internal (b, midi);
    };

    auto pushed = [&]
    {
        juce::Array<float> out;
        out.resize (BC::scopeCapacity);
        const auto count = crusher.scopeQueueLeft->readToArray (&out, 0);
        return std::pair{count, out};
    };

    pushed();
    run (9, 0.0f);
    EXPECT_EQ (pushed().first, 0);
    EXPECT_EQ (crusher.scopePhase, 9);

    run (19, 0.5f);
    const auto [count, values] = pushed();
    ASSERT_EQ (count, 1);
    EXPECT_NEAR (values[0], 0.5f + 0.009f, 1.0e-6f);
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

    // A ramp on the left, its negation on the right: each queue holds samples 0, 10, 20 ... of its channel, as many
    // as whole tens fit in the block (as in blocks of 512 above).
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> b (2, 4096);
    for (int i = 0; i < b.getNumSamples(); ++i)
        b.setSample (0, i, 1.0e-4f * (float) i), b.setSample (1, i, -1.0e-4f * (float) i);
    crusher.scopePhase = 0;
    crusher.processBlock_internal (b, midi);

    for (auto* queue : {crusher.scopeQueueLeft.get(), crusher.scopeQueueRight.get()})
    {
        juce::Array<float> out;
        out.resize (BC::scopeCapacity);
        const auto count = queue->readToArray (&out, 0);
        ASSERT_EQ (count, 4096 / BC::scopeDecimation);
        const auto sign = queue == crusher.scopeQueueLeft.get() ? 1.0f : -1.0f;
        for (int m = 0; m < count; ++m)
            ASSERT_NEAR (out[m], sign * 1.0e-4f * (float) (m * BC::scopeDecimation), 1.0e-6f) << m;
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
