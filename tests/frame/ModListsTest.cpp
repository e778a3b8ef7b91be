/*
 * Checks the edits of a processor's modulator lists: adding, replacing, removing, clearing, and
 * finding a modulator for a parameter. The main, meta and MIDI lists each have a parallel list of
 * states, and an edit must keep a state at the same index as its modulator. An edit also marks its
 * list in modsDirty, where 1 stands for the main list, 2 for the meta list and 4 for the MIDI
 * list. Most tests start from the single empty modulator of a new effect, so the first one
 * inserted lands at index 1.
 */
#include <gtest/gtest.h>

#include "FrameTestEffects.h"
#include "support/TestHelpers.h"

using cantrel::test::ConstantMod;
using cantrel::test::FrameTestEffect;
using cantrel::test::insertMod;

namespace
{
// Every state of the list sits with the modulator at its index and is registered with it.
void expectStatesPaired (InternalPlugin& p)
{
    // Both lists stay locked, modulators first and then states, so that sizes and indices belong
    // to the same moment.
    const juce::ScopedLock a (p.mods.getLock());
    const juce::ScopedLock b (p.modStates.getLock());
    // A failure here leaves this helper but not the test that called it, which goes on with its
    // next line.
    ASSERT_EQ (p.mods.size(), p.modStates.size());
    for (int i = 0; i < p.mods.size(); ++i)
    {
        auto* mod = p.mods.getObjectPointerUnchecked (i);
        auto modState = p.modStates[i];
        bool registered = false;
        // A modulator may have several active states; it is enough that the one at its index is
        // among them.
        for (int s = 0; s < mod->getNumActiveStates(); ++s)
            registered = registered || mod->getActiveState (s) == modState;
        EXPECT_TRUE (registered) << "index " << i;
    }
}

// Change messages arrive through the message loop, so a test has to let that loop run before it
// reads the count.
struct ChangeCounter : juce::ChangeListener
{
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    int count = 0;
};
} // namespace

TEST (ModLists, StartWithOneEmptyModulatorThatHasItsState)
{
    FrameTestEffect effect;
    ASSERT_EQ (effect.mods.size(), 1);
    EXPECT_EQ (effect.mods[0]->getType(), AutoMod::NONE);
    EXPECT_TRUE (effect.metaMods.isEmpty());
    EXPECT_TRUE (effect.midiMods.isEmpty());
    // All three bits, 1 + 2 + 4, are set from the start, although two of the lists are empty.
    EXPECT_EQ (effect.modsDirty.load(), 7);
    expectStatesPaired (effect);
}

TEST (ModLists, AddModRefusesKindsThatLiveElsewhereOrDoNotExist)
{
    FrameTestEffect effect;
    // The kinds are listed as int so that 9 and -1, which are no kinds at all, can go through the
    // same cast as the real ones.
    for (int kind : {(int) AutoMod::META, (int) AutoMod::MIDI, 9, -1})
    {
        EXPECT_EQ (effect.addMod ((AutoMod::MOD_TYPE) kind), nullptr) << kind;
        EXPECT_EQ (effect.mods.size(), 1) << kind;
    }
}

TEST (ModLists, AddModAppendsWithAFreshStateAndMarksTheListDirty)
{
    FrameTestEffect effect;
    // Clears the bits set at construction, so that the 1 found below comes from addMod and shows
    // that the other two lists were not marked.
    effect.modsDirty = 0;
    auto added = effect.addMod (AutoMod::NONE);
    ASSERT_NE (added, nullptr);
    EXPECT_EQ (effect.mods.size(), 2);
    EXPECT_EQ (effect.mods[1], added);
    EXPECT_EQ (effect.modsDirty.load(), 1);
    expectStatesPaired (effect);
}

TEST (ModLists, SetModKeepsEachStateWithItsModulatorWhenMovingMidiKindLast)
{
    FrameTestEffect effect;
    effect.setNumMods (3);
    expectStatesPaired (effect);
    const auto firstState = effect.modStates[0];

    // Slot 0 goes to the end of the list, and its state has to travel with it. If just the
    // modulator moved, every index after the move would pair a modulator with another one's state.
    effect.setMod (0, AutoMod::MIDI);

    ASSERT_EQ (effect.mods.size(), 3);
    EXPECT_EQ (effect.modStates.getLast(), firstState);
    expectStatesPaired (effect);
}

TEST (ModLists, SetModOnABuiltInModulatorOrItsOwnKindChangesNothing)
{
    FrameTestEffect effect;
    ChangeCounter counter;
    effect.modsBroadcaster.addChangeListener (&counter);

    auto* builtIn = new ConstantMod (0.5f);
    builtIn->isBuiltIn = true;
    insertMod (effect, builtIn);
    // Starts from clean bits after the insertion, so that a bit found later would come from
    // setMod.
    effect.modsDirty = 0;

    // Refused because the modulator at index 1 is built in; the next call does nothing because
    // slot 0 is already of kind NONE.
    effect.setMod (1, AutoMod::ENV);
    effect.setMod (0, AutoMod::NONE);

    EXPECT_EQ (effect.mods[1].get(), builtIn);
    EXPECT_EQ (effect.modsDirty.load(), 0);
    // Gives a change message time to arrive; without the wait a count of 0 would prove nothing.
    cantrel::test::pumpFor (50);
    EXPECT_EQ (counter.count, 0);
    // The counter is destroyed before the effect, so it must leave the broadcaster while both
    // still exist.
    effect.modsBroadcaster.removeChangeListener (&counter);
}

TEST (ModLists, SetModToMetaOrMidiInstallsAnEmptySlot)
{
    FrameTestEffect effect;
    insertMod (effect, new ConstantMod (0.2f));
    insertMod (effect, new ConstantMod (0.3f));

    // The main list holds no META modulators, so the slot gets a new empty one and stays where it
    // is. Had it moved to the end, the second ConstantMod would now be at index 1 and the cast
    // below would find it.
    effect.setMod (1, AutoMod::META);
    EXPECT_EQ (effect.mods[1]->getType(), AutoMod::NONE);
    EXPECT_EQ (dynamic_cast<ConstantMod*> (effect.mods[1].get()), nullptr);
    expectStatesPaired (effect);
}

TEST (ModLists, RemoveModOnTheOnlyModulatorEmptiesItWhateverTheIndex)
{
    FrameTestEffect effect;
    auto& p = effect.addTestParam ("Cutoff", 0.0f, 100.0f, 10.0f);
    // Drops the initial empty modulator, so that the inserted one is alone at index 0.
    effect.setNumMods (0);
    insertMod (effect, new ConstantMod (0.5f));
    effect.mods[0]->addLink (&p, 1.0f);
    p.getParam()->modLinkCount = 1;

    // With a single modulator the index is ignored: the slot is replaced by an empty one, its
    // links go and the parameter's link count falls back to 0. The list does not become empty this
    // way.
    effect.removeMod (7);

    ASSERT_EQ (effect.mods.size(), 1);
    EXPECT_EQ (effect.mods[0]->getType(), AutoMod::NONE);
    EXPECT_EQ (effect.mods[0]->getNumLinks(), 0);
    EXPECT_EQ (p.getParam()->modLinkCount, 0);
}

TEST (ModLists, RemoveModDropsTheModulatorAndItsState)
{
    FrameTestEffect effect;
    insertMod (effect, new ConstantMod (0.1f));
    insertMod (effect, new ConstantMod (0.2f));
    // Both are fetched before the removal, because it shifts the indices: the modulator at 2 moves
    // to 1.
    auto* last = effect.mods[2].get();
    const auto stateOfMiddle = effect.modStates[1];

    effect.removeMod (1);

    ASSERT_EQ (effect.mods.size(), 2);
    EXPECT_EQ (effect.mods[1].get(), last);
    EXPECT_FALSE (effect.modStates.contains (stateOfMiddle));
    expectStatesPaired (effect);

    // With more than one modulator, an index past the end removes nothing.
    effect.removeMod (5);
    EXPECT_EQ (effect.mods.size(), 2);
}

TEST (ModLists, SetNumModsShrinksAndGrowsWithEmptySlots)
{
    FrameTestEffect effect;
    // Unlike removeMod, this may leave the list with no modulator at all.
    effect.setNumMods (0);
    EXPECT_TRUE (effect.mods.isEmpty());
    EXPECT_TRUE (effect.modStates.isEmpty());

    effect.setNumMods (2);
    ASSERT_EQ (effect.mods.size(), 2);
    EXPECT_EQ (effect.mods[0]->getType(), AutoMod::NONE);
    EXPECT_EQ (effect.mods[1]->getType(), AutoMod::NONE);
    expectStatesPaired (effect);
}

TEST (ModLists, ClearModsEmptiesAllThreeLists)
{
    FrameTestEffect effect;
    insertMod (effect, new ConstantMod (0.1f));
    // The last argument is the list's bit in modsDirty: 2 for meta here, 4 for MIDI below.
    insertMod (effect, new ConstantMod (0.2f, AutoMod::META), effect.metaMods, effect.metaModStates, 2);
    insertMod (effect, new ConstantMod (0.3f, AutoMod::MIDI), effect.midiMods, effect.midiModStates, 4);
    effect.modsDirty = 0;

    effect.clearMods();

    EXPECT_TRUE (effect.mods.isEmpty() && effect.modStates.isEmpty());
    EXPECT_TRUE (effect.metaMods.isEmpty() && effect.metaModStates.isEmpty());
    EXPECT_TRUE (effect.midiMods.isEmpty() && effect.midiModStates.isEmpty());
    // 1 + 2 + 4: clearing marks all three lists, not just the main one.
    EXPECT_EQ (effect.modsDirty.load(), 7);
}

TEST (ModLists, RemoveModLinksForParamRangeDropsOnlyThatRange)
{
    FrameTestEffect effect;
    for (int i = 0; i < 6; ++i)
        effect.addTestParam ("P" + juce::String (i), 0.0f, 1.0f, 0.0f);

    auto* main = new ConstantMod (0.1f);
    auto* meta = new ConstantMod (0.1f, AutoMod::META);
    insertMod (effect, main);
    insertMod (effect, meta, effect.metaMods, effect.metaModStates, 2);
    for (auto* mod : {(AutoMod*) main, (AutoMod*) meta})
        for (int i : {3, 4, 5})
            mod->addLink (effect.params[i], 1.0f);

    // The arguments are a first index and a count, so 3 and 2 cover parameters 3 and 4; the link
    // to 5 stays, in the main list and in the meta list alike.
    effect.removeModLinksForParamRange (3, 2);

    for (auto* mod : {(AutoMod*) main, (AutoMod*) meta})
    {
        const auto links = mod->getLinks();
        ASSERT_EQ (links.size(), 1);
        EXPECT_EQ (links[0].param.get(), effect.params[5]);
    }
}

TEST (ModLists, GetOrCreateModForFindsTheModulatorBoundToTheParameter)
{
    FrameTestEffect effect;
    auto& p = effect.addTestParam ("Rate", 0.0f, 1.0f, 0.5f);

    auto* bound = new ConstantMod (0.1f, AutoMod::SEQ);
    insertMod (effect, bound);
    // The binding alone makes the modulator the parameter's own. No link is made here, and both
    // calls still find it instead of adding another, so the size stays at 2.
    bound->ownerParam = &p;

    EXPECT_EQ (effect.getOrCreateModFor (AutoMod::SEQ, &p).get(), bound);
    EXPECT_EQ (effect.getOrCreateModFor (AutoMod::SEQ, &p).get(), bound);
    EXPECT_EQ (effect.mods.size(), 2);
}

TEST (ModLists, GetOrCreateModForTakesAFreeModulatorOfTheKindAndLinksIt)
{
    FrameTestEffect effect;
    auto& p = effect.addTestParam ("Rate", 0.0f, 1.0f, 0.5f);
    // Without the empty slot, the unbound SEQ modulator is the only one there is to take.
    effect.setNumMods (0);

    auto* free = new ConstantMod (0.1f, AutoMod::SEQ);
    insertMod (effect, free);

    auto got = effect.getOrCreateModFor (AutoMod::SEQ, &p);
    ASSERT_EQ (got.get(), free);
    // Taking a free modulator binds it to the parameter and links it at full scale. The second
    // call then finds it by that binding, which is why the link count stays at 1.
    EXPECT_EQ (free->ownerParam.get(), &p);
    ASSERT_EQ (free->getNumLinks(), 1);
    EXPECT_EQ (free->getLinks()[0].param.get(), &p);
    EXPECT_EQ (free->getLinks()[0].scalar, 1.0f);

    EXPECT_EQ (effect.getOrCreateModFor (AutoMod::SEQ, &p).get(), free);
    EXPECT_EQ (free->getNumLinks(), 1);
}

TEST (ModLists, GetOrCreateModForReusesTheFirstEmptySlotAndIsIdempotent)
{
    FrameTestEffect effect;
    auto& p = effect.addTestParam ("Rate", 0.0f, 1.0f, 0.5f);
    // createModulator gives null for a kind that is not available, and the rest of the test needs
    // a real LFO.
    if (InternalPlugin::createModulator (AutoMod::LFO) == nullptr)
        GTEST_SKIP() << "no LFO kind in this build";

    auto first = effect.getOrCreateModFor (AutoMod::LFO, &p);
    ASSERT_NE (first, nullptr);
    // The initial empty slot was turned into the LFO, so the list did not grow; its state must
    // still match, which the last line checks.
    EXPECT_EQ (effect.mods.size(), 1);
    EXPECT_EQ (first->getType(), AutoMod::LFO);
    EXPECT_EQ (effect.getOrCreateModFor (AutoMod::LFO, &p), first);
    EXPECT_EQ (effect.mods.size(), 1);
    EXPECT_EQ (first->getNumLinks(), 1);
    expectStatesPaired (effect);
}
