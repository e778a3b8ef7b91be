// The three modulator lists of a processor and their per-block driving.
//
// Strategy: the message (or loading) thread changes a list only under its lock and the lock of its state
// array, keeping state i with modulator i, then sets the list's dirty bit. The audio thread never waits on
// those locks: it copies a changed list into its snapshot when a try-lock succeeds and otherwise keeps the
// previous snapshot. Every audio-thread read of a modulator goes through a snapshot.
//
// Objects taken out of a list are parked in `retiredMods` / `retiredStates` and released on the message
// thread once nothing else holds them, so the audio thread never drops the last reference to one.
//
// A parameter that a modulator moved in the previous block but that no modulator moves any more gets its
// own value back from the audio thread (renderMods), whatever removed the modulation: removal, clearing,
// a new kind, disabling or an unlinked parameter.
//
// Adding a kind: give it a case in createModulator (and its header below).

#include "processor/InternalPlugin.h"

#include "parameters/ParameterValueObject.h"
#include "shared/MySharedData.h"

#include "modulation/ADSRMod.h"
#include "modulation/AudioMod.h"
#include "modulation/CurveMod.h"
#include "modulation/EnvFollMod.h"
#include "modulation/MetaMod.h"
#include "modulation/MidiMod.h"
#include "modulation/SeqMod.h"
#include "modulation/WaveGenMod.h"

using ModPtr = juce::ReferenceCountedObjectPtr<AutoMod>;

namespace
{
constexpr int mainBit = 1, metaBit = 2, midiBit = 4;

// Grows the snapshot's room ahead of the list, rarely. Called under the list's lock: the spares are the audio
// thread's old storage once it has swapped them in, so they are emptied and grown only here.
void reserveSnapshot (InternalPlugin::ModSystemSnapshot& snapshot, int size)
{
    if (size <= snapshot.reserved)
        return;

    snapshot.reserved = size * 2;
    snapshot.spareMods.clear();
    snapshot.spareStates.clear();
    snapshot.spareMods.ensureStorageAllocated (snapshot.reserved);
    snapshot.spareStates.ensureStorageAllocated (snapshot.reserved);
    snapshot.spareWaiting = true;
}
} // namespace

ModPtr InternalPlugin::createModulator (int kind)
{
    switch (kind)
    {
        case AutoMod::NONE:
            return new AutoMod();
        case AutoMod::LFO:
            return new WaveGenMod();
        case AutoMod::ENV:
            return new EnvFollMod();
        case AutoMod::ADSR:
            return new ADSRMod();
        case AutoMod::SEQ:
            return new SeqMod();
        case AutoMod::META:
            return new MetaMod();
        case AutoMod::CURVE:
            return new CurveMod();
        case AutoMod::MIDI:
            return new MidiMod();
        case AutoMod::AUDIO:
            return new AudioMod();
        default:
            return nullptr;
    }
}

namespace
{
void giveSources (AutoMod& mod, const juce::Array<ModSource>& sources)
{
    if (auto* audio = dynamic_cast<AudioMod*> (&mod))
    {
        audio->sources = sources;
        audio->sourceIndex = sources.size() < 2 ? 0 : juce::jmin (audio->sourceIndex.load(), sources.size() - 1);
    }
}
} // namespace

//==============================================================================
void InternalPlugin::modListChanged (int bits)
{
    {
        const juce::ScopedLock a (mods.getLock());
        const juce::ScopedLock b (metaMods.getLock());
        const juce::ScopedLock c (midiMods.getLock());
        reserveSnapshot (modSnapshot, mods.size());
        reserveSnapshot (metaModSnapshot, metaMods.size());
        reserveSnapshot (midiModSnapshot, midiMods.size());
    }

    markModsDirty (bits);
    purgeRetired();
    modsBroadcaster.sendChangeMessage();
}

void InternalPlugin::retire (ModPtr mod, AutoMod::ModStatePtr modState)
{
    if (mod != nullptr)
        retiredMods.add (mod);
    if (modState != nullptr)
        retiredStates.add (modState);
}

void InternalPlugin::purgeRetired()
{
    // Only the parking lot holds an object whose count is 1: no list, snapshot or audio-thread local does.
    for (int i = retiredMods.size(); --i >= 0;)
        if (retiredMods.getObjectPointerUnchecked (i)->getReferenceCount() == 1)
            retiredMods.remove (i);

    for (int i = retiredStates.size(); --i >= 0;)
        if (retiredStates.getReference (i)->getReferenceCount() == 1)
            retiredStates.remove (i);
}

//==============================================================================
void InternalPlugin::setNumMods (int n)
{
    n = juce::jmax (0, n);
    {
        const juce::ScopedLock a (mods.getLock());
        const juce::ScopedLock b (modStates.getLock());

        while (mods.size() > n)
        {
            auto last = mods.getLast();
            if (mods.size() <= modStates.size())
            {
                auto lastState = modStates.getLast();
                last->removeState (lastState);
                modStates.removeLast();
                retire (nullptr, lastState);
            }
            last->clearLinks();
            mods.removeLast();
            retire (last, nullptr);
        }

        while (mods.size() < n)
            mods.add (new AutoMod());

        AutoMod::syncStatesArray (modStates, mods);
    }
    modListChanged (mainBit);
}

ModPtr InternalPlugin::addMod (AutoMod::MOD_TYPE kind)
{
    if (kind < AutoMod::NONE || kind > AutoMod::AUDIO || kind == AutoMod::META || kind == AutoMod::MIDI)
        return nullptr;

    auto mod = createModulator (kind);
    if (mod == nullptr)
        return nullptr;

    if (kind == AutoMod::AUDIO)
        giveSources (*mod, getModSources());

    {
        const juce::ScopedLock a (mods.getLock());
        const juce::ScopedLock b (modStates.getLock());

        int index = mods.size();
        if (auto* last = mods.getLast().get(); last != nullptr && last->getType() == AutoMod::MIDI)
            index = mods.size() - 1;

        mods.insert (index, mod);

        AutoMod::ModStatePtr newState (new AutoMod::ModState());
        mod->addState (newState);
        modStates.insert (index, newState);
    }
    modListChanged (mainBit);
    return mod;
}

namespace
{
/** Appends to a list that keeps one state per modulator, under both locks. */
void appendWithState (AutoMod::ModList& list, AutoMod::StateList& states, const ModPtr& mod)
{
    const juce::ScopedLock a (list.getLock());
    const juce::ScopedLock b (states.getLock());
    list.add (mod);
    AutoMod::syncStatesArray (states, list);
}
} // namespace

ModPtr InternalPlugin::addMetaMod()
{
    auto mod = createModulator (AutoMod::META);
    if (mod != nullptr)
    {
        appendWithState (metaMods, metaModStates, mod);
        modListChanged (metaBit);
    }
    return mod;
}

ModPtr InternalPlugin::addMidiMod (int source)
{
    const auto type =
        juce::isPositiveAndBelow (source, MidiMod::numMidiTypes) ? (MidiMod::MidiType) source : MidiMod::velocity;
    ModPtr mod (new MidiMod (type, &midiMods));
    appendWithState (midiMods, midiModStates, mod);
    modListChanged (midiBit);
    return mod;
}

void InternalPlugin::setNumSideMods (bool midi, int n)
{
    auto& list = midi ? midiMods : metaMods;
    auto& states = midi ? midiModStates : metaModStates;
    n = juce::jmax (0, n);
    {
        const juce::ScopedLock a (list.getLock());
        const juce::ScopedLock b (states.getLock());

        while (list.size() > n)
        {
            auto last = list.getLast();
            if (list.size() <= states.size())
            {
                auto lastState = states.getLast();
                last->removeState (lastState);
                states.removeLast();
                retire (nullptr, lastState);
            }
            last->clearLinks();
            list.removeLast();
            retire (last, nullptr);
        }

        // The MIDI panel reads position i as source i: a list grown here keeps that order.
        while (list.size() < n)
            list.add (midi ? ModPtr (new MidiMod ((MidiMod::MidiType) (list.size() % MidiMod::numMidiTypes), &midiMods))
                           : createModulator (AutoMod::META));

        AutoMod::syncStatesArray (states, list);
    }
    modListChanged (midi ? midiBit : metaBit);
}

void InternalPlugin::removeMod (int index)
{
    {
        const juce::ScopedLock a (mods.getLock());
        const juce::ScopedLock b (modStates.getLock());

        if (mods.size() == 1)
        {
            auto only = mods.getFirst();
            only->setType (AutoMod::NONE);
            only->clearLinks();
        }
        else
        {
            if (!juce::isPositiveAndBelow (index, mods.size()))
                return;

            auto mod = mods[index];
            // A removed modulator may wait in the parking lot for a while: its links go now, with their counts.
            mod->clearLinks();

            if (index < modStates.size())
            {
                auto modState = modStates[index];
                mod->removeState (modState);
                modStates.remove (index);
                retire (nullptr, modState);
            }

            mods.remove (index);
            retire (mod, nullptr);
        }
    }
    modListChanged (mainBit);
}

void InternalPlugin::setMod (int index, AutoMod::MOD_TYPE kind)
{
    {
        const juce::ScopedLock a (mods.getLock());
        const juce::ScopedLock b (modStates.getLock());

        if (!juce::isPositiveAndBelow (index, mods.size()))
            return;

        auto old = mods[index];
        if (old->isBuiltIn || old->getType() == kind)
            return;

        old->clearLinks();

        const bool buildsKind = kind == AutoMod::LFO || kind == AutoMod::ENV || kind == AutoMod::ADSR
                                || kind == AutoMod::SEQ || kind == AutoMod::CURVE || kind == AutoMod::AUDIO;
        auto fresh = buildsKind ? createModulator (kind) : nullptr;
        if (fresh == nullptr)
            fresh = new AutoMod();

        if (kind == AutoMod::AUDIO)
            giveSources (*fresh, getModSources());

        if (index < modStates.size())
        {
            auto modState = modStates[index];
            old->removeState (modState);
            fresh->addState (modState);
        }

        mods.set (index, fresh);
        retire (old, nullptr);

        // MIDI-kind entries stay last; their states move with them so that state i stays with modulator i.
        const int last = mods.size() - 1;
        auto moveToEnd = [&] (int from)
        {
            mods.move (from, last);
            if (from < modStates.size() && last < modStates.size())
                modStates.move (from, last);
        };

        if (kind == AutoMod::MIDI && index != last)
        {
            moveToEnd (index);
        }
        else if (mods.size() > 1)
        {
            for (int i = 0; i < last; ++i)
            {
                if (mods.getObjectPointerUnchecked (i)->getType() == AutoMod::MIDI)
                {
                    moveToEnd (i);
                    break;
                }
            }
        }
    }
    modListChanged (mainBit);
}

ModPtr InternalPlugin::getMod (int index)
{
    const juce::ScopedLock a (mods.getLock());
    return juce::isPositiveAndBelow (index, mods.size()) ? mods[index] : nullptr;
}

ModPtr InternalPlugin::getOrCreateModFor (AutoMod::MOD_TYPE kind, MidiParam* param)
{
    auto numMods = [this]
    {
        const juce::ScopedLock a (mods.getLock());
        return mods.size();
    };

    if (param == nullptr)
    {
        if (numMods() == 0)
            return addMod (kind);

        for (int i = 0; i < numMods(); ++i)
        {
            auto mod = getMod (i);
            if (mod == nullptr)
                continue;
            if (mod->getType() == AutoMod::NONE)
            {
                setMod (i, kind);
                return getMod (i);
            }
            if (mod->getType() == kind && mod->ownerParam.get() == nullptr)
                return mod;
        }
        return addMod (kind);
    }

    MidiParam* target = param->getMasterParameter() != nullptr ? param->getMasterParameter() : param;

    auto linkAndBind = [target] (ModPtr mod)
    {
        if (mod != nullptr)
        {
            mod->addLink (target, 1.0f);
            mod->ownerParam = target;
        }
        return mod;
    };

    if (numMods() == 0)
        return linkAndBind (addMod (kind));

    for (int i = 0; i < numMods(); ++i)
        if (auto mod = getMod (i); mod != nullptr && mod->getType() == kind && mod->ownerParam.get() == target)
            return mod;

    for (int i = 0; i < numMods(); ++i)
    {
        auto mod = getMod (i);
        if (mod == nullptr)
            continue;

        if (mod->getType() == AutoMod::NONE)
        {
            setMod (i, kind);
            auto made = getMod (i);
            if (made == nullptr || made->getType() != kind)
                return nullptr;
            return linkAndBind (made);
        }

        if (mod->getType() != kind || mod->ownerParam.get() != nullptr)
            continue;

        const auto links = mod->getLinks();
        bool anyActive = false;
        bool activeOnTarget = false;
        for (const auto& link : links)
        {
            if (link.scalar != 0.0f)
            {
                anyActive = true;
                if (auto* linked = link.param.get(); linked != nullptr && linked->getParam() == target->getParam())
                    activeOnTarget = true;
            }
        }

        if (anyActive)
        {
            if (activeOnTarget)
            {
                mod->ownerParam = target;
                return mod;
            }
            continue;
        }

        if (mod->isBuiltIn)
            continue;

        mod->ownerParam = target;
        for (int l = 0; l < links.size(); ++l)
        {
            if (auto* linked = links.getReference (l).param.get();
                linked != nullptr && linked->getParam() == target->getParam())
            {
                mod->setLinkScalar (l, 1.0f);
                return mod;
            }
        }
        mod->addLink (target, 1.0f);
        return mod;
    }

    return linkAndBind (addMod (kind));
}

void InternalPlugin::clearMods()
{
    {
        const juce::ScopedLock a (mods.getLock());
        const juce::ScopedLock b (metaMods.getLock());
        const juce::ScopedLock c (midiMods.getLock());
        const juce::ScopedLock d (modStates.getLock());
        const juce::ScopedLock e (metaModStates.getLock());
        const juce::ScopedLock f (midiModStates.getLock());

        auto clearList = [this] (AutoMod::ModList& list, AutoMod::StateList& states)
        {
            for (int i = 0; i < list.size(); ++i)
            {
                auto mod = list.getObjectPointerUnchecked (i);
                mod->clearLinks();
                if (i < states.size())
                {
                    mod->removeState (states.getReference (i));
                    retire (nullptr, states.getReference (i));
                }
                retire (mod, nullptr);
            }
            list.clear();
            states.clear();
        };

        clearList (mods, modStates);
        clearList (metaMods, metaModStates);
        clearList (midiMods, midiModStates);
    }
    modListChanged (mainBit | metaBit | midiBit);
}

void InternalPlugin::removeModLinksForParamRange (int start, int count)
{
    auto isInRange = [this, start, count] (const MidiParam* p)
    {
        for (int i = juce::jmax (0, start); i < juce::jmin (start + count, params.size()); ++i)
            if (params[i] == p)
                return true;
        return false;
    };

    for (auto* list : {&mods, &metaMods, &midiMods})
    {
        juce::Array<ModPtr> copy;
        {
            const juce::ScopedLock sl (list->getLock());
            for (auto* m : *list)
                copy.add (m);
        }

        for (auto& mod : copy)
        {
            const auto links = mod->getLinks();
            for (int l = links.size(); --l >= 0;)
                if (isInRange (links.getReference (l).param.get()))
                    mod->removeLink (l);
        }
    }
    modsBroadcaster.sendChangeMessage();
}

void InternalPlugin::setRecordMods (bool armed)
{
    recordMods = armed;
    if (armed)
        return;

    for (int i = 0;; ++i)
    {
        auto mod = getMod (i);
        if (mod == nullptr)
            break;
        if (auto* seq = dynamic_cast<SeqMod*> (mod.get()))
            seq->setRecording (nullptr);
    }
}

//==============================================================================
// Audio thread.

bool InternalPlugin::refreshSnapshot (AutoMod::ModList& list, AutoMod::StateList& states, ModSystemSnapshot& snapshot)
{
    if (!list.getLock().tryEnter())
        return false;

    if (!states.getLock().tryEnter())
    {
        list.getLock().exit();
        return false;
    }

    // The previous contents are still held by the lists or the parking lot, so clearing never frees here.
    snapshot.states.clearQuick();
    snapshot.mods.clearQuick();

    // Larger storage made by the message thread under this same lock: swapping moves pointers only.
    if (snapshot.spareWaiting)
    {
        snapshot.mods.swapWith (snapshot.spareMods);
        snapshot.states.swapWith (snapshot.spareStates);
        snapshot.capacity = snapshot.reserved;
        snapshot.spareWaiting = false;
    }

    // A list that grew after the last reservation is copied as far as the storage holds without allocating;
    // the rest follows once the message thread has reserved for it (its change marks the list again).
    // Read through the raw storage: the arrays' own accessors would enter their (already held) locks again for
    // every element, and juce::Array's size() enters it too.
    const auto* const listData = list.begin();
    const auto* const stateData = states.begin();
    const int size = juce::jmin ((int) (list.end() - listData), (int) (states.end() - stateData));
    const int copied = juce::jmin (size, snapshot.capacity);
    for (int i = 0; i < copied; ++i)
    {
        snapshot.mods.add (listData[i]);
        snapshot.states.add (stateData[i]);
    }

    states.getLock().exit();
    list.getLock().exit();

    // The road asks for this every block; the copy changes only here.
    snapshot.audioFollowers = 0;
    for (auto* mod : snapshot.mods)
        if (dynamic_cast<const AudioMod*> (mod) != nullptr)
            ++snapshot.audioFollowers;

    return copied == size;
}

void InternalPlugin::refreshModSnapshots()
{
    // Nothing changed since the last copies: the rule for every block but the few after an edit.
    if (modsDirty.load (std::memory_order_acquire) == 0)
        return;

    struct Entry
    {
        int bit;
        AutoMod::ModList& list;
        AutoMod::StateList& states;
        ModSystemSnapshot& snapshot;
    };

    for (auto& e :
         {Entry{mainBit, mods, modStates, modSnapshot}, Entry{metaBit, metaMods, metaModStates, metaModSnapshot},
          Entry{midiBit, midiMods, midiModStates, midiModSnapshot}})
    {
        if ((modsDirty.load() & e.bit) == 0)
            continue;

        // Cleared before copying: a change made after the copy sets the bit again and is picked up next block.
        if (e.list.getLock().tryEnter())
        {
            modsDirty.fetch_and (~e.bit);
            if (!refreshSnapshot (e.list, e.states, e.snapshot))
                modsDirty.fetch_or (e.bit);
            e.list.getLock().exit();
        }
    }
}

float InternalPlugin::inputLevelFor (const juce::AudioBuffer<float>& buffer, int numSamples)
{
    if (getTotalNumInputChannels() == 0 || wrapperType == wrapperType_Standalone)
        return heldNotes.load() > 0 ? 1.0f : 0.0f;

    if (numSamples == 0 || buffer.hasBeenCleared() || buffer.getNumChannels() == 0)
        return 0.0f;

    double sum = 0.0;
    const float* data = buffer.getReadPointer (0);
    for (int i = 0; i < numSamples; ++i)
        sum += (double) data[i] * (double) data[i];

    return (float) std::sqrt (sum / numSamples);
}

void InternalPlugin::buildMods (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    touchedParams.clearQuick();
    linksBusyThisBlock = false;

    if (!drivesMods())
        return;

    refreshModSnapshots();
    if (!hasModulationToDrive())
        return;

    // The level is worked out only where a main modulator may read it.
    const int n = buffer.getNumSamples();
    evaluateMods (n, modSnapshot.states.isEmpty() ? 0.0f : inputLevelFor (buffer, n), 0.0);
}

void InternalPlugin::evaluateMods (int n, float level, double transportOffsetSeconds)
{
    for (int i = 0; i < metaModSnapshot.states.size(); ++i)
    {
        auto mod = metaModSnapshot.mods[i];
        auto modState = metaModSnapshot.states[i];
        if (mod == nullptr || modState == nullptr)
            continue;
        modState->numSamples = n;
        modState->transportOffsetSeconds = transportOffsetSeconds;
        mod->processAutomation (modState);
    }

    for (int i = 0; i < modSnapshot.states.size(); ++i)
    {
        auto mod = modSnapshot.mods[i];
        auto modState = modSnapshot.states[i];
        if (mod == nullptr || modState == nullptr)
            continue;

        modState->numSamples = n;
        modState->level = level;
        modState->transportOffsetSeconds = transportOffsetSeconds;
        mod->processAutomation (modState);
    }

    const AutoMod::SnapshotStateList noExtraStates;
    bool allRead = AutoMod::accumulateModValues (modSnapshot.mods, modSnapshot.states, noExtraStates, n, true, true,
                                                 nullptr, &touchedParams);
    allRead &= AutoMod::accumulateModValues (metaModSnapshot.mods, metaModSnapshot.states, noExtraStates, n, true, true,
                                             nullptr, &touchedParams);
    if (!midiModSnapshot.mods.isEmpty())
        allRead &= AutoMod::accumulateModValues (midiModSnapshot.mods, midiModSnapshot.states, noExtraStates, n, true,
                                                 true, nullptr, &touchedParams);

    linksBusyThisBlock = !allRead;
}

void InternalPlugin::renderMods()
{
    // No parameter moved now or in the last block: nothing to write back (most roads, most blocks).
    if (touchedParams.isEmpty() && previouslyTouchedParams.isEmpty())
        return;

    for (auto& ref : touchedParams)
    {
        auto* param = ref.get();
        if (param == nullptr)
            continue;
        auto* vo = param->getParam();
        if (vo == nullptr)
            continue;

        const float value = vo->blockAccumulator;
        vo->blockAccumulator = 0.0f;

        if (param->inMasterProcessor)
            param->setModValue (value);

        const float modulated = juce::jlimit (0.0f, 1.0f, param->getValue() + value);
        vo->setValue (param->convertFrom0to1 (modulated), false);
    }

    // Parameters moved last block and by nobody now go back to their own value, unless the links that would
    // have moved them could not be read this block (then they wait for the next one).
    for (auto& ref : previouslyTouchedParams)
    {
        if (touchedParams.contains (ref))
            continue;

        if (linksBusyThisBlock)
        {
            touchedParams.add (ref);
            continue;
        }

        auto* param = ref.get();
        if (param == nullptr)
            continue;
        auto* vo = param->getParam();
        if (vo == nullptr)
            continue;

        vo->blockAccumulator = 0.0f;
        if (param->inMasterProcessor)
            param->setModValue (0.0f);
        vo->setValue (param->convertFrom0to1 (param->getValue()), false);
    }

    previouslyTouchedParams.swapWith (touchedParams);
    touchedParams.clearQuick();
}
