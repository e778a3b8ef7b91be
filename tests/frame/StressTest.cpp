/*
 * Feeds one test effect 300 blocks of random length, noise, MIDI and settings, first as a master
 * processor and then as an ordinary one. Two constant modulators are linked to the same parameter,
 * and a callback uses that parameter while the blocks are processed. After each block the output
 * must be finite and of unchanged length; after each pass the parameter must still lie in its
 * range and the longest recorded inner block must stay within its limit.
 */
#include <gtest/gtest.h>

#include "FrameTestEffects.h"
#include "support/TestHelpers.h"

#include <thread>

using cantrel::test::allFinite;
using cantrel::test::ConstantMod;
using cantrel::test::FrameTestEffect;
using cantrel::test::insertMod;

// Meant to run under AddressSanitizer: blocks of every size up to 8192 host samples, longer than prepared
// ones included, with parameters, modulators and MIDI changing between blocks.
TEST (RoadStress, RandomBlockSizesAndParameterChanges)
{
    // The fixed seed repeats the same run, so the block index in a failure message is enough to
    // find it again. The generator sits outside the loop, so the second pass continues the
    // sequence instead of repeating the first.
    juce::Random random (20261214);

    for (bool master : {true, false})
    {
        FrameTestEffect effect;
        auto& depth = effect.addTestParam ("Depth", 0.0f, 10.0f, 3.0f);
        effect.initParams();
        if (master)
            effect.setAsMasterProcessor (true);
        effect.prepareToPlay (44100.0, 1024);

        auto* a = new ConstantMod (0.3f);
        auto* b = new ConstantMod (-0.2f);
        // Both pointers are used until the end of the pass, so the loop must not remove or replace
        // these modulators.
        insertMod (effect, a);
        insertMod (effect, b);
        a->addLink (&depth, 1.0f);
        b->addLink (&depth, 0.5f);

        // The gain lies between 1 and 2 for a depth of 0 to 10, for example 1.3 at depth 3. The
        // added event also makes the MIDI buffer grow during processing.
        effect.onBlock = [&] (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
        {
            buffer.applyGain (1.0f + depth.getParamValue() * 0.1f);
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 3, 10), 0);
        };

        juce::AudioBuffer<float> block (2, 8192);
        juce::MidiBuffer midi;

        for (int i = 0; i < 300; ++i)
        {
            const int n = 1 + random.nextInt (8192);
            // The last argument keeps the memory allocated for 8192 samples. The old content is
            // not kept in order, so the whole block is filled again below.
            block.setSize (2, n, false, false, true);
            for (int ch = 0; ch < 2; ++ch)
                for (int s = 0; s < n; ++s)
                    block.setSample (ch, s, random.nextFloat() * 2.0f - 1.0f);

            midi.clear();
            if (random.nextBool())
                midi.addEvent (juce::MidiMessage::noteOn (1, 40 + random.nextInt (40), 0.7f), random.nextInt (n));
            if (random.nextBool())
                midi.addEvent (juce::MidiMessage::noteOff (1, 40 + random.nextInt (40)), random.nextInt (n));

            // At most one setting moves per block; a draw of 5 moves none.
            switch (random.nextInt (6))
            {
                case 0:
                    effect.mixParam.setParamValue (random.nextFloat() * 100.0f);
                    break;
                case 1:
                    effect.enabledParam.setParamValue (random.nextBool() ? 1.0f : 0.0f);
                    break;
                case 2:
                    depth.setParamValue (random.nextFloat() * 10.0f);
                    break;
                case 3:
                    a->value = random.nextFloat() * 2.0f - 1.0f;
                    break;
                case 4:
                    b->enabled = random.nextBool();
                    break;
                default:
                    break;
            }

            effect.processBlock (block, midi);
            ASSERT_TRUE (allFinite (block)) << "block " << i << " of " << n;
            ASSERT_EQ (block.getNumSamples(), n);
        }

        EXPECT_GE (depth.getParamValue(), 0.0f);
        EXPECT_LE (depth.getParamValue(), 10.0f);
        // Blocks of up to 8192 samples go in after a preparation for 1024, so this bound holds
        // only if long blocks are split.
        EXPECT_LE (effect.longestBlock, master ? 2048 : 1024);
    }
}
