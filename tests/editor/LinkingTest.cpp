/*
 * Exercises how modulators are linked to parameters and checks the bookkeeping that goes with it.
 * Two records must agree: the link entries a modulator holds, and the modLinkCount kept in the
 * parameter's value object. The tests edit links through linkModTo, through direct addLink and
 * removeLink calls, by changing or removing modulators and by loading a saved state, then compare
 * the two records. Two further tests cover which parameter a flanger stage knob stands for and
 * which parameters an audio follower may drive.
 */
#include "EditorTestWorld.h"
#include "effects/CantrelProcessor.h"
#include "state/StateTestEffects.h"
#include "strip/ModLinking.h"

#include <cmath>
#include <limits>

using namespace editor_test;
using cantrel::test::StateTestEffect;

TEST (Linking, TheRuleByStartingLinkAndModifier)
{
    struct Case
    {
        const char* name;
        float startScalar; // NAN: no link
        bool modifier;
        int links;
        float scalar;
    };
    // NaN marks a row without a starting link because 0 is itself a tested scalar. It compares
    // unequal even to itself, so the loop has to use std::isnan.
    const float none = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {{"new link", none, false, 1, 0.5f},       {"new link, shift", none, true, 1, 0.5f},
                          {"reset to half", 0.8f, false, 1, 0.5f},  {"shift removes", 0.8f, true, 0, 0.0f},
                          {"zero gets half", 0.0f, false, 1, 0.5f}, {"zero, shift, half", 0.0f, true, 1, 0.5f}};

    for (const auto& c : cases)
    {
        LinkEffect effect;
        auto mod = effect.addMod (AutoMod::LFO);
        auto& p = effect.param (0);
        if (!std::isnan (c.startScalar))
            mod->addLink (&p, c.startScalar);

        linkModTo (&p, mod, c.modifier);

        // Stops the test on a wrong count, because the next check reads entry 0 of the list.
        ASSERT_EQ (mod->getNumLinks(), c.links) << c.name;
        if (c.links > 0)
        {
            EXPECT_FLOAT_EQ (mod->getLinks()[0].scalar, c.scalar) << c.name;
        }
        EXPECT_EQ (p.getParam()->modLinkCount.load(), c.links) << c.name;
        EXPECT_EQ (p.getParam()->hasAnyModLinks(), c.links > 0) << c.name;
    }
}

TEST (Linking, ShiftTogglesALinkOffAndOnAgainWithoutASecondEntry)
{
    LinkEffect effect;
    auto mod = effect.addMod (AutoMod::LFO);
    auto& p = effect.param (1);

    linkModTo (&p, mod, false);
    // The second plain link finds the first and sets it again, so the list stays at one entry.
    linkModTo (&p, mod, false);
    EXPECT_EQ (mod->getNumLinks(), 1);

    linkModTo (&p, mod, true);
    EXPECT_EQ (mod->getNumLinks(), 0);
    EXPECT_FALSE (p.getParam()->hasAnyModLinks());

    linkModTo (&p, mod, true);
    ASSERT_EQ (mod->getNumLinks(), 1);
    EXPECT_FLOAT_EQ (mod->getLinks()[0].scalar, 0.5f);
    EXPECT_EQ (p.getParam()->modLinkCount.load(), 1);
}

TEST (Linking, AFlangerStageKnobLinksTheMastersParameter)
{
    CantrelProcessor master;
    master.setAsMasterProcessor (true);
    master.setNumMods (0);
    auto mod = master.addMod (AutoMod::LFO);
    auto* stageParam = master.flanger.params[FlangerProcessor::freqIndex];
    auto* masterParam = master.params[CantrelProcessor::flangerFreqIndex];
    // If both knobs were one object, the check that the link lands on the master's parameter would
    // prove nothing.
    ASSERT_NE (stageParam, masterParam);

    linkModTo (stageParam, mod, false);

    ASSERT_EQ (mod->getNumLinks(), 1);
    EXPECT_EQ (mod->getLinks()[0].param.get(), masterParam);

    // Either knob is the same target: no second link, and the modifier removes the one there is.
    linkModTo (masterParam, mod, false);
    EXPECT_EQ (mod->getNumLinks(), 1);
    linkModTo (stageParam, mod, true);
    EXPECT_EQ (mod->getNumLinks(), 0);
    EXPECT_EQ (masterParam->getParam()->modLinkCount.load(), 0);
}

TEST (Linking, EveryCountEqualsItsLinkEntriesThroughRandomEdits)
{
    LinkEffect effect;
    effect.setNumMods (3);
    effect.setMod (0, AutoMod::LFO);
    effect.setMod (1, AutoMod::ADSR);
    effect.addMetaMod();
    // A fixed seed repeats the same 400 edits on every run, so the step number in a failure
    // message can be reproduced.
    juce::Random random (24);

    auto anyMod = [&]() -> ModPtr
    {
        // About one pick in four is the meta modulator. Otherwise the index comes from the list,
        // with jmax keeping nextInt's bound above zero. Callers still test the result for null.
        if (random.nextInt (4) == 0)
            return effect.metaMods[0];
        return effect.getMod (random.nextInt (juce::jmax (1, effect.mods.size())));
    };

    for (int step = 0; step < 400; ++step)
    {
        auto& p = effect.param (random.nextInt (4));
        // Linking owns two of the eight values and so comes up twice as often as the other edits.
        // The default branch is reached by 7 alone.
        switch (random.nextInt (8))
        {
            case 0:
            case 1:
                if (auto mod = anyMod())
                    linkModTo (&p, mod, random.nextBool());
                break;
            case 2:
                if (auto mod = anyMod(); mod != nullptr && mod->getNumLinks() > 0)
                    mod->removeLink (random.nextInt (mod->getNumLinks()));
                break;
            case 3:
                if (auto mod = anyMod())
                    mod->addLink (&p, random.nextFloat()); // a state load or a recording appends like this
                break;
            case 4:
                effect.setMod (random.nextInt (juce::jmax (1, effect.mods.size())),
                               (AutoMod::MOD_TYPE) (1 + random.nextInt (4)));
                break;
            case 5:
                // Removes only while two or more modulators remain; with fewer, a sequencer is
                // added instead, so this branch never empties the list.
                if (effect.mods.size() > 1)
                    effect.removeMod (random.nextInt (effect.mods.size()));
                else
                    effect.addMod (AutoMod::SEQ);
                break;
            case 6:
                effect.removeModLinksForParamRange (random.nextInt (4), 1);
                break;
            default:
                effect.getOrCreateModFor (AutoMod::SEQ, &p);
                break;
        }

        // All four parameters are checked after each edit, since removing or retyping a modulator
        // can drop links to parameters other than p.
        for (int i = 0; i < 4; ++i)
        {
            auto* value = effect.param (i).getParam();
            ASSERT_EQ (value->modLinkCount.load(), countLinkEntries (effect, value))
                << "step " << step << " param " << i;
        }
    }
}

TEST (Linking, AStateLoadLeavesEachCountEqualToItsLinkEntries)
{
    juce::MemoryBlock chunk;
    {
        StateTestEffect source;
        source.initParams();
        source.setAsMasterProcessor (true);
        source.setNumMods (2);
        source.setMod (0, AutoMod::LFO);
        source.setMod (1, AutoMod::ADSR);
        source.getMod (0)->addLink (&source.rate(), 0.5f);
        // A link with a scalar of 0 is still an entry. Together with the -0.75 link below it makes
        // the count of 2 expected for depth.
        source.getMod (0)->addLink (&source.depth(), 0.0f);
        source.getMod (1)->addLink (&source.depth(), -0.75f);
        chunk = cantrel::test::chunkOf (source);
    }

    StateTestEffect restored;
    restored.initParams();
    restored.setAsMasterProcessor (true);
    restored.setNumMods (3);
    restored.setMod (2, AutoMod::SEQ);
    // These two links are not in the saved state. If the load kept them, rate would count 2
    // instead of 1 and depth 3 instead of 2.
    restored.getMod (2)->addLink (&restored.rate(), 1.0f);
    restored.getMod (0)->addLink (&restored.depth(), 1.0f);

    // Twice: a second load of the same state must not add up.
    for (int load = 0; load < 2; ++load)
    {
        // Taken before the load starts, so that the wait can tell this load from earlier ones.
        const int before = restored.scenesLoaded.load();
        restored.setStateInformation (chunk.getData(), (int) chunk.getSize());
        ASSERT_TRUE (restored.waitForRestore (before));

        EXPECT_EQ (restored.depth().getParam()->modLinkCount.load(), 2) << load;
        EXPECT_EQ (restored.rate().getParam()->modLinkCount.load(), 1) << load;
        EXPECT_EQ (countLinkEntries (restored, restored.depth().getParam()), 2);
    }
}

TEST (Linking, AnAudioFollowerLinksOnlyToValuesThatTakeAudioRateModulation)
{
    LinkEffect effect;
    auto audio = effect.addMod (AutoMod::AUDIO);
    auto lfo = effect.addMod (AutoMod::LFO);
    EXPECT_FALSE (canLinkModTo (*audio, &effect.param (0)));
    EXPECT_TRUE (canLinkModTo (*audio, &effect.param (2)));
    // The same parameter that refuses the audio follower takes an LFO, so the refusal depends on
    // the pairing and not on the parameter alone.
    EXPECT_TRUE (canLinkModTo (*lfo, &effect.param (0)));
}
