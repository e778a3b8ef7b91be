/*
 * Tests the modulator base class in two groups. The first covers a single modulator: its name,
 * icon, colour, change messages, registered states, links and display history. The second fills
 * parallel lists of modulators and states, links the modulators to parameters and calls
 * accumulateModValues, which adds scalar times value to each target. Results are read back from
 * the parameter's blockAccumulator, which takes the last value of the block, and from its
 * per-sample buffer.
 */
#include <gtest/gtest.h>

#include "modulation/AutoMod.h"
#include "parameters/ParameterValueObject.h"

#include <limits>
#include <thread>

namespace
{
// Sets the kind directly in the constructor, without going through setType. It computes no values
// of its own, so the tests decide them by filling the state.
class FixedMod : public AutoMod
{
public:
    explicit FixedMod (MOD_TYPE kind = LFO) { type = kind; }
};

// An empty list gives a state whose values array is empty, which some tests need as a case of its
// own.
AutoMod::ModStatePtr stateWithValues (std::initializer_list<float> values)
{
    AutoMod::ModStatePtr s (new AutoMod::ModState());
    for (float v : values)
        s->values.add (v);
    return s;
}

// The modulator at position i is paired with the state at position i, and add keeps the two lists
// in step. A test that wants a modulator without a state adds to mods alone and may put states in
// extra.
struct Lists
{
    AutoMod::ModList mods;
    AutoMod::StateList states;
    AutoMod::StateList extra;

    AutoMod& add (AutoMod* mod, AutoMod::ModStatePtr s)
    {
        mods.add (mod);
        states.add (s);
        return *mod;
    }
};
} // namespace

TEST (AutoModBase, NameAndIconFollowTheKind)
{
    AutoMod empty;
    EXPECT_EQ (empty.getName(), "MOD");
    EXPECT_EQ (empty.getType(), AutoMod::NONE);
    empty.userName = "Wobble";
    EXPECT_EQ (empty.getName(), "Wobble");

    EXPECT_EQ (FixedMod (AutoMod::SEQ).getName(), "SEQ");
    EXPECT_EQ (FixedMod (AutoMod::AUDIO).getName(), "AUDIO");
    // A kind outside the named ones falls back to the general name, and below to an empty icon.
    EXPECT_EQ (FixedMod ((AutoMod::MOD_TYPE) 12).getName(), "MOD");

    EXPECT_EQ (FixedMod (AutoMod::ENV).getIcon().toString(), FixedMod (AutoMod::CURVE).getIcon().toString());
    EXPECT_NE (FixedMod (AutoMod::LFO).getIcon().toString(), FixedMod (AutoMod::SEQ).getIcon().toString());
    EXPECT_TRUE (FixedMod ((AutoMod::MOD_TYPE) 12).getIcon().isEmpty());
}

TEST (AutoModBase, CommonParametersStartAtTheirValues)
{
    AutoMod mod;
    EXPECT_EQ (mod.syncParam.getParamValue(), 0.0f);
    EXPECT_EQ (mod.rangeParam.getParamValue(), 1.0f);
    EXPECT_EQ (mod.loopModeParam.getParamValue(), 1.0f);
    EXPECT_TRUE (mod.rangeParam.getParam()->integerRounding);
    EXPECT_TRUE (mod.enabled.load());
    EXPECT_FALSE (mod.isBuiltIn);
    EXPECT_EQ (mod.ownerParam.get(), nullptr);
}

TEST (AutoModBase, EachNewModulatorTurnsTheHueByATenth)
{
    AutoMod first, second;
    const float step = second.colour.getHue() - first.colour.getHue();
    // The hue wraps at 1, so the plain difference can be negative: from 0.95 to 0.05 the step is
    // -0.9, and adding 1 before the remainder gives 0.1 again.
    EXPECT_NEAR (std::fmod (step + 1.0f, 1.0f), 0.1f, 0.01f);
    EXPECT_NEAR (first.colour.getSaturation(), 0.9f, 0.01f);
}

TEST (AutoModBase, SetTypeSendsAChangeOnlyWhenTheKindChanges)
{
    struct Counter : juce::ChangeListener
    {
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
        int count = 0;
    } counter;

    FixedMod mod (AutoMod::LFO);
    mod.addChangeListener (&counter);
    mod.setType (AutoMod::LFO);
    // Delivers a waiting change message at once, so the count can be checked without a running
    // message loop.
    mod.dispatchPendingMessages();
    EXPECT_EQ (counter.count, 0);

    mod.setType (AutoMod::NONE);
    mod.dispatchPendingMessages();
    EXPECT_EQ (counter.count, 1);
    EXPECT_EQ (mod.getType(), AutoMod::NONE);
    mod.removeChangeListener (&counter);
}

TEST (AutoModBase, StatesRegisterOnceAndLoadSceneDropsLinks)
{
    AutoMod mod;
    auto s = stateWithValues ({});
    mod.addState (s);
    mod.addState (s);
    EXPECT_EQ (mod.getNumActiveStates(), 1);
    EXPECT_EQ (mod.getActiveState (0), s);
    // An index past the last registered state gives null, so callers must check the result.
    EXPECT_EQ (mod.getActiveState (1), nullptr);
    mod.removeState (s);
    EXPECT_EQ (mod.getNumActiveStates(), 0);

    MidiParam p ("Target", juce::NormalisableRange<float> (0.0f, 1.0f));
    mod.addLink (&p, 1.0f);
    // The same parameter may be linked twice. Links are addressed by position, so the next call
    // changes only the second one.
    mod.addLink (&p, 0.5f);
    mod.setLinkScalar (1, 0.25f);
    EXPECT_EQ (mod.getLinks()[1].scalar, 0.25f);
    mod.loadScene (juce::ValueTree ("mod0"));
    EXPECT_EQ (mod.getNumLinks(), 0);
}

TEST (AutoModBase, ANewStateHasRoomForTheLongestBlock)
{
    AutoMod::ModState s;
    EXPECT_TRUE (s.feedsDisplay);
    EXPECT_EQ (s.values.size(), 0);
    // The address is taken while the array is still empty. If it is the same after growing to full
    // capacity, the storage was reserved up front and resizing up to that limit does not
    // reallocate.
    const auto* before = s.values.getRawDataPointer();
    s.values.resize (AutoMod::ModState::capacity);
    EXPECT_EQ (s.values.getRawDataPointer(), before);
}

TEST (AutoModBase, SyncStatesArrayRegistersNewStatesInOrderAndShrinksFromTheEnd)
{
    AutoMod::ModList list;
    AutoMod::StateList states;
    for (int i = 0; i < 3; ++i)
        list.add (new AutoMod());

    // Creates the lacking states and also registers each with the modulator at its position.
    AutoMod::syncStatesArray (states, list);
    ASSERT_EQ (states.size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (list[i]->getActiveState (0), states[i]);

    // Holding the first state shows that shrinking keeps the same object and does not build a new
    // one in its place.
    const auto first = states[0];
    list.removeRange (1, 2);
    AutoMod::syncStatesArray (states, list);
    ASSERT_EQ (states.size(), 1);
    EXPECT_EQ (states[0], first);
}

TEST (AutoModBase, DisplayHistoryKeepsTheNewestValuesOldestFirst)
{
    FixedMod mod;
    auto s = stateWithValues ({});
    mod.addState (s);

    for (int i = 0; i < 2; ++i)
    {
        s->values.clearQuick();
        s->values.add ((float) i + 1.0f);
        mod.updateQueue (s);
    }
    // After two updates the history still ends in 0. The values 1 and 2 are held back but not
    // lost, since 1 turns up in the full history below.
    const auto unchanged = mod.getLatestData();
    EXPECT_EQ (unchanged.size(), 70);
    EXPECT_EQ (unchanged.getLast(), 0.0f);

    for (int i = 2; i < 60; ++i)
    {
        s->values.clearQuick();
        s->values.add ((float) i + 1.0f);
        mod.updateQueue (s);
    }
    const auto data = mod.getLatestData();
    ASSERT_EQ (data.size(), 70);
    EXPECT_EQ (data.getLast(), 60.0f);
    // Sixty values fill the end of a history of 70, so the oldest, 1, sits at index 10 and the
    // places before it keep their initial 0.
    EXPECT_EQ (data[70 - 60], 1.0f);
    EXPECT_EQ (data[0], 0.0f);
}

TEST (AutoModBase, AnEmptyValuesArrayFeedsZeroToTheDisplay)
{
    FixedMod mod;
    auto s = stateWithValues ({});
    mod.addState (s);
    for (int i = 0; i < 3; ++i)
        mod.updateQueue (s);
    const auto data = mod.getLatestData();
    EXPECT_EQ (data.getLast(), 0.0f);
    EXPECT_EQ (mod.currentState, s);
}

TEST (ModAccumulation, AddsScalarTimesTheLastValueOfEveryModulatingModulator)
{
    MidiParam p ("Target", juce::NormalisableRange<float> (0.0f, 1.0f));
    Lists lists;
    lists.add (new FixedMod(), stateWithValues ({0.9f, 0.4f})).addLink (&p, 0.5f);
    lists.add (new FixedMod (AutoMod::SEQ), stateWithValues ({0.3f})).addLink (&p, 1.0f);

    auto& disabled = lists.add (new FixedMod(), stateWithValues ({1.0f}));
    disabled.addLink (&p, 1.0f);
    disabled.enabled = false;
    lists.add (new FixedMod (AutoMod::NONE), stateWithValues ({1.0f})).addLink (&p, 1.0f);
    lists.add (new FixedMod (AutoMod::AUDIO), stateWithValues ({1.0f})).addLink (&p, 1.0f);

    juce::Array<juce::WeakReference<MidiParam>> touched;
    EXPECT_TRUE (
        AutoMod::accumulateModValues (lists.mods, lists.states, lists.extra, 1, false, false, nullptr, &touched));

    EXPECT_NEAR (p.getParam()->blockAccumulator, 0.5f * 0.4f + 0.3f, 1.0e-6f);
    ASSERT_EQ (touched.size(), 1);
    EXPECT_EQ (touched[0].get(), &p);
}

TEST (ModAccumulation, ScalarZeroAddsNothingAndLeavesTheColour)
{
    MidiParam p ("Target", juce::NormalisableRange<float> (0.0f, 1.0f));
    const auto colourBefore = p.modColour;
    Lists lists;
    lists.add (new FixedMod(), stateWithValues ({0.8f})).addLink (&p, 0.0f);

    AutoMod::accumulateModValues (lists.mods, lists.states, lists.extra, 1, true, true, nullptr);

    EXPECT_EQ (p.getParam()->blockAccumulator, 0.0f);
    EXPECT_EQ (p.modColour, colourBefore);
}

TEST (ModAccumulation, PositionsBeyondTheStatesUseTheExtraStatesOrAreSkipped)
{
    MidiParam p ("Target", juce::NormalisableRange<float> (0.0f, 1.0f));
    Lists lists;
    lists.add (new FixedMod(), stateWithValues ({0.1f})).addLink (&p, 1.0f);
    lists.mods.add (new FixedMod());
    lists.mods[1]->addLink (&p, 1.0f);
    lists.mods.add (new FixedMod());
    lists.mods[2]->addLink (&p, 1.0f);
    // Two modulators have no state in the main list and one of the extra entries is null, so only
    // one of them adds: 0.1 + 0.2 = 0.3.
    lists.extra.add (nullptr);
    lists.extra.add (stateWithValues ({0.2f}));

    AutoMod::accumulateModValues (lists.mods, lists.states, lists.extra, 1, false, false, nullptr);
    EXPECT_NEAR (p.getParam()->blockAccumulator, 0.3f, 1.0e-6f);
}

TEST (ModAccumulation, OnlyMasterParametersReceivePerSampleValues)
{
    MidiParam master ("Master", juce::NormalisableRange<float> (0.0f, 1.0f));
    MidiParam plain ("Plain", juce::NormalisableRange<float> (0.0f, 1.0f));
    master.inMasterProcessor = true;
    // Both buffers are cleared for the block length first, since accumulation adds to what is
    // there and the plain one is compared with exactly 0.
    master.getParam()->clearModBuffer (4);
    plain.getParam()->clearModBuffer (4);

    Lists lists;
    auto& mod = lists.add (new FixedMod(), stateWithValues ({0.1f, 0.2f, 0.3f, 0.4f}));
    mod.addLink (&master, 2.0f);
    mod.addLink (&plain, 2.0f);

    AutoMod::accumulateModValues (lists.mods, lists.states, lists.extra, 4, true, true, nullptr);

    // Sample 2 holds 0.3 and the scalar is 2, hence 0.6. The block value uses the last sample, 2 *
    // 0.4 = 0.8, and reaches the plain parameter too.
    EXPECT_NEAR (master.getParam()->getModBuffer()[2], 0.6f, 1.0e-6f);
    EXPECT_EQ (plain.getParam()->getModBuffer()[2], 0.0f);
    EXPECT_NEAR (plain.getParam()->blockAccumulator, 0.8f, 1.0e-6f);
}

TEST (ModAccumulation, ResizingGrowsValuesToTheBlockWithZeros)
{
    MidiParam p ("Target", juce::NormalisableRange<float> (0.0f, 1.0f));
    Lists lists;
    auto s = stateWithValues ({0.5f});
    lists.add (new FixedMod(), s).addLink (&p, 1.0f);

    // The block of 8 is longer than the single value 0.5, so zeros are appended. The last value is
    // then 0, and the 0.5 adds nothing to the block value.
    AutoMod::accumulateModValues (lists.mods, lists.states, lists.extra, 8, true, false, nullptr);
    EXPECT_EQ (s->values.size(), 8);
    EXPECT_EQ (p.getParam()->blockAccumulator, 0.0f);
}

TEST (ModAccumulation, LinksBeingEditedAreSkippedAndReported)
{
    MidiParam p ("Target", juce::NormalisableRange<float> (0.0f, 1.0f));
    Lists lists;
    auto& mod = lists.add (new FixedMod(), stateWithValues ({0.5f}));
    mod.addLink (&p, 1.0f);

    bool allRead = true;
    {
        // This thread holds the link lock until the other has finished. Accumulation must
        // therefore only try the lock: if it waited, join would never return.
        const juce::SpinLock::ScopedLockType editing (mod.linkLock);
        std::thread audio (
            [&] {
                allRead =
                    AutoMod::accumulateModValues (lists.mods, lists.states, lists.extra, 1, false, false, nullptr);
            });
        audio.join();
    }
    EXPECT_FALSE (allRead);
    EXPECT_EQ (p.getParam()->blockAccumulator, 0.0f);
}

// Bad numbers come in by four routes: addLink, setLinkScalar, a direct write to the link and the
// state's values. The first two store 0 in place of the scalar; the others must be caught while
// accumulating.
TEST (ModAccumulation, NonFiniteScalarsAndValuesNeverReachAParameter)
{
    const float nonFinite[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                               -std::numeric_limits<float>::infinity()};

    for (const float bad : nonFinite)
    {
        SCOPED_TRACE (bad);
        MidiParam master ("Master", juce::NormalisableRange<float> (0.0f, 1.0f));
        master.inMasterProcessor = true;
        master.getParam()->clearModBuffer (4);

        Lists lists;
        auto& added = lists.add (new FixedMod(), stateWithValues ({0.5f, 0.5f, 0.5f, 0.5f}));
        added.addLink (&master, bad);
        EXPECT_EQ (added.getLinks()[0].scalar, 0.0f);

        auto& edited = lists.add (new FixedMod(), stateWithValues ({0.5f, 0.5f, 0.5f, 0.5f}));
        edited.addLink (&master, 1.0f);
        edited.setLinkScalar (0, bad);
        EXPECT_EQ (edited.getLinks()[0].scalar, 0.0f);

        auto& written = lists.add (new FixedMod(), stateWithValues ({0.5f, 0.5f, 0.5f, 0.5f}));
        written.addLink (&master, 1.0f);
        // Writing the field directly goes round the check in setLinkScalar, so the bad scalar is
        // still there when accumulation reads it.
        written.links.getReference (0).scalar = bad;

        lists.add (new FixedMod(), stateWithValues ({0.1f, bad, 0.1f, bad})).addLink (&master, 1.0f);
        lists.add (new FixedMod(), stateWithValues ({0.2f, 0.2f, 0.2f, 0.2f})).addLink (&master, 1.0f);

        AutoMod::accumulateModValues (lists.mods, lists.states, lists.extra, 4, true, true, nullptr);

        const auto* buffer = master.getParam()->getModBuffer();
        // Only the last two modulators add anything. Samples 0 and 2 get 0.1 + 0.2, while samples
        // 1 and 3 lose the bad value and keep 0.2. The block's last value is one of the bad ones,
        // so the block sum is 0.2 as well.
        const float expectedBuffer[] = {0.3f, 0.2f, 0.3f, 0.2f};
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR (buffer[i], expectedBuffer[i], 1.0e-6f) << "sample " << i;
        EXPECT_NEAR (master.getParam()->blockAccumulator, 0.2f, 1.0e-6f);
    }
}
