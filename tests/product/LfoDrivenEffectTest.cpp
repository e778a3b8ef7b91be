/*
 * Runs one set of checks over four LFO effects: stereo channel counts, a play head that reaches
 * the LFO, an LFO buffer that follows the block length, and a history that can be emptied. The
 * typed suite instantiates each body once per effect, so an effect added to the type list gets
 * them all.
 */
#include <gtest/gtest.h>

#include "effects/ChorusProcessor.h"
#include "effects/FlangerProcessor.h"
#include "effects/TremoloProcessor.h"
#include "effects/VibratoProcessor.h"
#include "support/LfoEffectFixture.h"

using namespace cantrel::test;

template <typename Effect>
class LfoDrivenEffects : public ::testing::Test
{
};

using EffectsWithAnLfo = ::testing::Types<FlangerProcessor, ChorusProcessor, TremoloProcessor, VibratoProcessor>;
TYPED_TEST_SUITE (LfoDrivenEffects, EffectsWithAnLfo);

TYPED_TEST (LfoDrivenEffects, AreStereoInAndOut)
{
    TypeParam effect;
    EXPECT_EQ (effect.getTotalNumInputChannels(), 2);
    EXPECT_EQ (effect.getTotalNumOutputChannels(), 2);
}

TYPED_TEST (LfoDrivenEffects, ThePlayHeadReachesTheLfo) { expectPlayHeadReachesTheLfo<TypeParam>(); }

TYPED_TEST (LfoDrivenEffects, TheLfoRendersExactlyEachBlocksLength)
{
    auto effect = makeLfoEffect<TypeParam>();
    juce::MidiBuffer midi;

    // The sizes shrink from 512 to 1 and then grow to 333, so a wave buffer that only ever grew
    // would fail at 100.
    for (const auto n : {512, 100, 1, 333})
    {
        auto buffer = makeNoise (2, n, 3);
        effect->processBlock (buffer, midi);
        EXPECT_EQ (effect->lfo.waveBuffer.getNumSamples(), n);
    }
}

TYPED_TEST (LfoDrivenEffects, ClearingTheHistoryThroughTheBaseLeavesNoTail)
{
    auto effect = makeLfoEffect<TypeParam>();
    auto loud = makeNoise (2, 24000, 9);
    processInBlocks (*effect, loud, {512});

    // Through the base reference the lookup starts in LfoDrivenEffect, as it does for an owner
    // that does not know the concrete effect.
    static_cast<LfoDrivenEffect&> (*effect).clearHistory();

    juce::MidiBuffer midi;
    for (int b = 0; b < 4; ++b)
    {
        auto silence = makeConstant (2, 512, 0.0f);
        effect->processBlock_internal (silence, midi);
        ASSERT_EQ (silence.getMagnitude (0, 512), 0.0f) << "block " << b;
    }
}
