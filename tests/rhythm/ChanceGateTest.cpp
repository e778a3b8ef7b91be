/*
 * Checks a sixteen-step row of firing chances on its own, then inside the gate effect that it
 * opens and closes. The first tests call the sequencer directly with fixed seeds, so the draws
 * repeat from run to run. The gate tests play blocks through the whole effect at 120 BPM and judge
 * it by the envelope value handed to its gate node and by the sound that comes out. The last two
 * cover the mix parameter and the saved state.
 */
#include <gtest/gtest.h>

#include "RhythmTestTools.h"
#include "effects/GaterProcessor.h"
#include "effects/ProbabilitySequencer.h"

#include <cmath>
#include <vector>

using cantrel::test::RhythmWorld;

TEST (ProbabilitySequencer, AFreshPatternNeverFiresAndACertainStepAlwaysDoes)
{
    ProbabilitySequencer sequencer (5);
    for (int s = 0; s < 64; ++s)
        EXPECT_FALSE (sequencer.drawStep (s));
    EXPECT_EQ (sequencer.currentStep.load(), -1);

    sequencer.setStep (3, 1.0f);
    for (int round = 0; round < 20; ++round)
    {
        // Step numbers wrap at sixteen: 3, 19, 35 and so on all read slot 3, and currentStep
        // reports the wrapped slot.
        EXPECT_TRUE (sequencer.drawStep (3 + 16 * round));
        EXPECT_EQ (sequencer.currentStep.load(), 3);
    }

    // A negative step number is outside the row, whatever the pattern holds.
    sequencer.setAllSteps (1.0f);
    EXPECT_FALSE (sequencer.drawStep (-3));
    // The refused draw leaves currentStep at the last step that fired.
    EXPECT_EQ (sequencer.currentStep.load(), 3);
}

TEST (ProbabilitySequencer, EveryDrawConsumesOneNumberSoEqualSeedsDrawAlike)
{
    ProbabilitySequencer a (77), b (77);
    a.setAllSteps (0.5f);
    b.setAllSteps (0.5f);

    int fired = 0;
    for (int s = 0; s < 2000; ++s)
    {
        // Drawn once and kept, because a second call on a would consume another number and put it
        // out of step with b.
        const auto fa = a.drawStep (s);
        EXPECT_EQ (fa, b.drawStep (s));
        fired += fa ? 1 : 0;
    }
    // With 2000 draws at one half the standard deviation is about 0.011, so the tolerance is over
    // four of them wide.
    EXPECT_NEAR (fired / 2000.0, 0.5, 0.05);

    // One draw per step, fired or not: a pattern of zeros still moves the random source on.
    ProbabilitySequencer c (77);
    c.drawStep (0);
    juce::Random reference (77);
    reference.nextFloat();
    // Both generators started from 77 and should have given out one number each. Had the zero step
    // skipped its draw, c would still be at the first number and the two would differ.
    EXPECT_EQ (c.random.nextFloat(), reference.nextFloat());
}

TEST (ProbabilitySequencer, ScenesHoldSixteenPropertiesAndMissingOnesReadAsZero)
{
    ProbabilitySequencer sequencer (1);
    for (int i = 0; i < 16; ++i)
        sequencer.setStep (i, (float) i / 16.0f);

    juce::ValueTree scene ("scene");
    sequencer.saveScene (scene);
    EXPECT_EQ (scene.getNumProperties(), 16);
    EXPECT_TRUE (scene.hasProperty ("prob0"));
    EXPECT_TRUE (scene.hasProperty ("prob15"));

    ProbabilitySequencer restored (2);
    restored.loadScene (scene);
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ (restored.getStep (i), (float) i / 16.0f);

    juce::ValueTree sparse ("scene");
    sparse.setProperty ("prob3", 0.5, nullptr);
    sparse.setProperty ("prob16", 1.0, nullptr);
    sparse.setProperty ("prob7", "not a number", nullptr);
    // The row still holds the ramp from the first load, so this also shows that a load clears what
    // the scene lacks: step 4 goes from 0.25 to 0. Text that is no number reads as zero too, and
    // prob16 lies past the row.
    restored.loadScene (sparse);
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ (restored.getStep (i), i == 3 ? 0.5f : 0.0f) << i;
    EXPECT_EQ (restored.getStep (16), 0.0f);
}

namespace
{
struct GateRun
{
    std::vector<float> envelope; // the envelope value each block hands to the gate node
    std::vector<float> output;   // the output's last sample each block, for a constant input of 1
};

GateRun runGate (float probability, int numBlocks, float attackMs)
{
    RhythmWorld<GaterProcessor> world ({120.0, 4, 4, true, 0.0}, 44100.0, 512);
    world.effect.sequencer.setAllSteps (probability);
    world.effect.params[GaterProcessor::attackIndex]->setParamValue (attackMs);

    GateRun run;
    world.play (
        numBlocks, 2,
        [] (juce::AudioBuffer<float>& b, juce::int64)
        {
            for (int ch = 0; ch < b.getNumChannels(); ++ch)
                juce::FloatVectorOperations::fill (b.getWritePointer (ch), 1.0f, b.getNumSamples());
        },
        [&] (const juce::AudioBuffer<float>& b, juce::int64)
        {
            // Read after the block has been processed, so this is the last value the envelope set
            // within it.
            run.envelope.push_back (world.effect.gateNode.volume.getValue());
            run.output.push_back (b.getSample (0, b.getNumSamples() - 1));
        });
    return run;
}
} // namespace

TEST (ChanceGate, AtCertainStepsTheAttackRestartsAtEverySixteenthAndTheGateHoldsTheSustainLevel)
{
    // A 50 ms attack spans several blocks, so each restart shows in the block values.
    const auto run = runGate (1.0f, 300, 50.0f);
    // At 120 BPM a sixteenth lasts 0.125 s, which is 5512.5 samples or nearly eleven blocks. Odd
    // sixteenths therefore begin between two samples, hence the rounding up below: the third, at
    // 16537.5, starts on sample 16538.
    const double sixteenth = 44100.0 * 0.125;
    constexpr int block = 512;

    int restarts = 0;
    // Starting at the second sixteenth leaves settled blocks before the first restart checked, so
    // e[-1] exists. The upper bound keeps e[5] inside the recording.
    for (int k = 2; (k + 1) * sixteenth < (double) block * ((double) run.envelope.size() - 6); ++k)
    {
        // The gate is steered every tickLength samples from prepare: the attack restarts at the first tick at
        // or after the sixteenth's first sample, whatever the blocks.
        const auto first = (int) std::ceil (k * sixteenth);
        // Integer division after adding tickLength - 1 rounds up to a multiple of tickLength, and
        // a sample already on a tick stays there.
        const auto tick =
            (first + GaterProcessor::tickLength - 1) / GaterProcessor::tickLength * GaterProcessor::tickLength;
        const auto b = tick / block;

        ++restarts;
        const auto* e = &run.envelope[(size_t) b];
        EXPECT_NEAR (e[-1], 0.5f, 1.0e-5f) << "block " << b - 1;
        // The attack takes 2205 samples. Block b + 3 ends at most 2048 samples after the tick, so
        // all four values lie on the rise, while block b + 5 ends more than 2560 after it, when
        // the level has settled.
        EXPECT_LT (e[0], e[1]) << "block " << b;
        EXPECT_LT (e[1], e[2]) << "block " << b;
        EXPECT_LT (e[2], e[3]) << "block " << b;
        EXPECT_NEAR (e[5], 0.5f, 1.0e-5f) << "block " << b + 5;

        // The sustain level of 50 % is the node's -12 dB, reached before the next restart.
        EXPECT_NEAR (20.0f * std::log10 (run.output[(size_t) b - 1]), -12.0f, 0.1f) << "block " << b - 1;
    }
    // Guards against a loop that checks nothing; 300 blocks give 25 restarts.
    EXPECT_GE (restarts, 20);
}

TEST (ChanceGate, TheGateSoundsTheSameForAnyCutOfTheHostsBlocks)
{
    // A pattern of every chance, short times, and noise: each drawn step opens or closes the gate within a few
    // ticks, so a step seen at another sample, or an envelope moved on in other steps, shows at once.
    auto render = [] (int largest, bool random)
    {
        RhythmWorld<GaterProcessor> world ({120.0, 4, 4, true, 0.0}, 48000.0, 512);
        // Seven and eleven share no factor, so the first eleven steps take each chance from 0.0 to
        // 1.0 once, in mixed order: step 3 gives 21 % 11 = 10, a certain step.
        for (int i = 0; i < ProbabilitySequencer::numSteps; ++i)
            world.effect.sequencer.setStep (i, (float) ((i * 7) % 11) / 10.0f);
        world.effect.params[GaterProcessor::attackIndex]->setParamValue (3.0f);
        world.effect.params[GaterProcessor::releaseIndex]->setParamValue (20.0f);

        constexpr int length = 48000;
        // Sizes come from their own generator, so drawing them never shifts the noise. The noise
        // is drawn sample by sample, left then right, which makes the input identical for every
        // cut.
        juce::Random noise (7), sizes (11);
        juce::AudioBuffer<float> block (2, 512);
        juce::MidiBuffer midi;
        std::vector<float> out;
        for (int start = 0; start < length;)
        {
            const auto n = juce::jmin (length - start, random ? 1 + sizes.nextInt (largest) : largest);
            block.setSize (2, n, false, false, true);
            for (int i = 0; i < n; ++i)
                for (int ch = 0; ch < 2; ++ch)
                    block.setSample (ch, i, noise.nextFloat() - 0.5f);
            world.transport.beforeBlock();
            world.effect.processBlock (block, midi);
            world.transport.afterBlock (n);
            for (int i = 0; i < n; ++i)
                out.push_back (block.getSample (0, i));
            start += n;
        }
        return out;
    };

    const auto reference = render (512, false);
    struct Cut
    {
        int largest;
        bool random;
    };
    for (const auto cut : {Cut{1, false}, Cut{7, false}, Cut{100, false}, Cut{512, true}})
    {
        const auto out = render (cut.largest, cut.random);
        ASSERT_EQ (out.size(), reference.size());
        // Keeps only the largest difference and where it first occurs, so a mismatch is reported
        // once per cut and not for each sample.
        double largest = 0.0;
        size_t where = 0;
        for (size_t i = 0; i < out.size(); ++i)
            if (const auto d = std::abs ((double) out[i] - reference[i]); d > largest)
            {
                largest = d;
                where = i;
            }
        EXPECT_LE (largest, 1.0e-6) << (cut.random ? "random blocks up to " : "blocks of ") << cut.largest
                                    << ": at sample " << where;
    }
}

TEST (ChanceGate, WithAnEmptyPatternTheGateClosesTo80DecibelsDownAfterTheRelease)
{
    const auto run = runGate (0.0f, 200, 10.0f);
    // Release 500 ms, then the node's floor: at most 80 dB below the input.
    for (size_t b = 80; b < run.output.size(); ++b)
        EXPECT_LE (run.output[b], 1.0001e-4f) << "block " << b;
}

TEST (ChanceGate, MixIsBackAtFullAfterOneBlockWhateverWasWritten)
{
    RhythmWorld<GaterProcessor> world ({120.0, 4, 4, true, 0.0}, 44100.0, 512);
    auto silence = [] (juce::AudioBuffer<float>&, juce::int64) {};
    world.play (2, 2, silence);

    world.effect.mixParam.setValueNotifyingHost (0.0f);
    // Confirms that the write took effect, so the full value seen after the next block must come
    // from processing it.
    EXPECT_EQ (world.effect.mixParam.getValue(), 0.0f);
    world.play (1, 2, silence);
    EXPECT_EQ (world.effect.mixParam.getValue(), 1.0f);
    EXPECT_FLOAT_EQ (world.effect.mixParam.getParamValue(), 100.0f);
}

TEST (ChanceGate, TheStateCarriesThePatternAndTheEnvelopeTimes)
{
    GaterProcessor source;
    source.sequencer.setStep (5, 0.75f);
    source.sequencer.setStep (15, 1.0f);
    source.params[GaterProcessor::attackIndex]->updateValue (0.2f, true, 0.0);

    juce::MemoryBlock chunk;
    source.getStateInformation (chunk);

    GaterProcessor restored;
    restored.setStateInformation (chunk.getData(), (int) chunk.getSize());
    // Waits on step 15 because a new pattern holds zero there, so 1.0 can only have come from the
    // restored state.
    ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return restored.sequencer.getStep (15) == 1.0f; }));
    EXPECT_FLOAT_EQ (restored.sequencer.getStep (5), 0.75f);
    EXPECT_FLOAT_EQ (restored.sequencer.getStep (0), 0.0f);
    EXPECT_FLOAT_EQ (restored.params[GaterProcessor::attackIndex]->getValue(), 0.2f);
    EXPECT_EQ (restored.getParameters().size(), 2);
}
