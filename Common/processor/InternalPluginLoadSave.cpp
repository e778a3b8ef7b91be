// Restoring a state node into the running processor, and the processor's "Plug Load-Save" thread, which no
// job uses any more: the settings are applied on the message thread (InternalPluginSettings.cpp).
//
// A restore runs to its end on the caller's thread before the call returns: hosts render straight after
// restoring (offline exports at once), so the next block must already sound restored. It works on its own
// copy of the node. While it runs the processor reports a load, and it starts only once no block is in
// flight, so the audio thread runs neither the modulators nor the effect while links are appended and
// parameters change. Every count the node holds is clamped to what the processor supports before anything
// is built from it.

#include "processor/InternalPlugin.h"

#include "core/ThreadNames.h"
#include "parameters/ParameterValueObject.h"
#include "processor/InternalPluginKeys.h"
#include "processor/InternalPluginStateValues.h"

#include <thread>

namespace keys = cantrel::keys;

namespace
{

constexpr int defaultNumMods = 4;
// A block runs for a few milliseconds at most; the limit only guards against a host that stalls mid-block.
constexpr juce::uint32 blockInFlightLimitMs = 2000;

/** A stored scalar as a finite float; false when it is not one. */
bool readScalar (const juce::var& v, float& result)
{
    double d = 0.0;
    if (!cantrel::stored::toFiniteDouble (v, d) || std::abs (d) > (double) std::numeric_limits<float>::max())
        return false;

    result = (float) d;
    return true;
}

/** The older per-parameter link list: an array of numbers, or numbers in text separated by blanks. */
juce::Array<float> readOlderScalars (const juce::var& stored, int maxValues)
{
    juce::Array<float> values;

    auto add = [&] (const juce::var& v)
    {
        float f = 0.0f;
        values.add (readScalar (v, f) ? f : 0.0f);
    };

    if (auto* array = stored.getArray())
    {
        for (int i = 0; i < juce::jmin (array->size(), maxValues); ++i)
            add (array->getReference (i));
    }
    else if (stored.isString())
    {
        const auto tokens = juce::StringArray::fromTokens (stored.toString(), " ", "");
        for (int i = 0; i < juce::jmin (tokens.size(), maxValues); ++i)
            add (tokens[i]);
    }

    return values;
}

bool linksTo (const AutoMod& mod, const ParameterValueObject* value)
{
    for (const auto& link : mod.getLinks())
        if (auto* linked = link.param.get(); linked != nullptr && linked->getParam() == value)
            return true;

    return false;
}
} // namespace

//==============================================================================
InternalPlugin::PlugLoadSave::PlugLoadSave (InternalPlugin& o)
    : juce::Thread (ThreadNames::plugLoadSave)
    , owner (&o)
{
}

InternalPlugin::PlugLoadSave::~PlugLoadSave() { stopThread (10000); }

void InternalPlugin::PlugLoadSave::start (int newMode, juce::ValueTree node, int stopTimeoutMs)
{
    jassert (juce::Thread::getCurrentThread() != this);

    if (isThreadRunning())
    {
        // The settings load runs once per processor and has no exit check after its start: cutting it short
        // would leave the product settings unapplied for the whole session.
        if (mode.load() == settingsMode)
            waitForThreadToExit (stopTimeoutMs);

        stopThread (stopTimeoutMs);
    }

    mode.store (newMode);
    tree = node;

    (newMode == settingsMode ? owner->loading : owner->saving).store (true);
    startThread();
}

void InternalPlugin::PlugLoadSave::run()
{
    // Nothing starts a job here any more: every save builds its node on the caller's thread, restores run on
    // the caller's thread too, and the settings are applied on the message thread, which owns what they touch.
    const int current = mode.load();
    (current == settingsMode ? owner->loading : owner->saving).store (false);
}

void InternalPlugin::stopLoadThreads()
{
    if (loadSaveThread != nullptr && loadSaveThread->isThreadRunning())
    {
        loadSaveThread->stopThread (6000);
        loading.store (false);
        saving.store (false);
    }
}

//==============================================================================
void InternalPlugin::waitForBlockInFlight()
{
    const auto self = juce::Thread::getCurrentThreadId();
    const auto limit = juce::Time::getMillisecondCounter() + blockInFlightLimitMs;

    // A host that restores from inside its own block (the audio thread itself) has no block to wait for.
    for (auto running = blockThread.load(); running != nullptr && running != self; running = blockThread.load())
    {
        if (juce::Time::getMillisecondCounter() > limit)
            break;

        std::this_thread::yield();
    }
}

void InternalPlugin::restoreNow (const juce::ValueTree& selected)
{
    // An empty node restores nothing and tells nobody.
    if (!selected.isValid() || selected.getNumChildren() == 0)
        return;

    {
        // A settings load holds this lock for its short run; the restore follows it.
        const juce::ScopedLock sl (loadSaveLock);

        // Up before the wait, so that every block that starts from here on skips the effect and the modulators.
        restoring.fetch_add (1);
        waitForBlockInFlight();

        restoreNode (selected.createCopy());
        settleAfterRestore();
        loadSaveThread->tree = selected;

        restoring.fetch_sub (1);
    }

    sendChangeMessage();
    if (meta.isValid())
        sendChangeMessage();

    updateHostDisplay();
}

void InternalPlugin::settleAfterRestore()
{
    if (preparedInternalRate <= 0.0 || preparedInternalBlock <= 0)
        return;

    // Hosts render straight after a restore, and may have prepared before it or not: both ways must sound the
    // same. The effect's glides and the values it works out at prepare would otherwise start from the settings
    // before the restore; the road's own fade is left as it stands, and its Mix, which the audio thread owns,
    // is set where it now stands by the next block.
    const juce::ScopedLock sl (getCallbackLock());
    prepareToPlay_internal (preparedInternalRate, preparedInternalBlock);
    mixSettlePending.store (true, std::memory_order_release);
}

void InternalPlugin::restoreNode (juce::ValueTree node)
{
    if (!isMaster)
        enabledParam.loadScene (node);

    const auto session = node.getChildWithName (keys::session);

    for (auto* p : params)
        if (p != nullptr && (p->saveClass == 0 || (p->saveClass == 1 && session.isValid())))
            p->loadScene (node);

    restoreMods (node);
    restoreSideMods (node, false);
    restoreSideMods (node, true);
    restoreOlderLinks (node);

    inNode.loadScene (node.getOrCreateChildWithName ("inNode", nullptr));
    outNode.loadScene (node.getOrCreateChildWithName ("outNode", nullptr));

    if (session.isValid())
        loadSession (session);

    loadScene (node);

    if (getCurrentPresetName() == defaultPresetName)
        setPresetOwned (true);

    // The master's settings load is posted when it becomes the master; started from here it would mute the
    // blocks a host renders straight after restoring while it runs.
}

void InternalPlugin::restoreMods (const juce::ValueTree& node)
{
    auto& o = *this;

    const int n = juce::jlimit (0, maxStoredMods, cantrel::stored::intProperty (node, keys::numOfMods, defaultNumMods));
    o.setNumMods (n);

    for (int i = 0; i < n; ++i)
    {
        const auto child = node.getChildWithName ("mod" + juce::String (i));
        auto current = o.getMod (i);
        if (current == nullptr)
            continue;

        if (child.hasProperty (keys::modType))
        {
            const int kind = cantrel::stored::toInt (child[keys::modType], -1);

            // An unknown kind is skipped: the slot keeps its modulator.
            if (kind < AutoMod::NONE || kind > AutoMod::AUDIO)
                continue;

            if (current->isBuiltIn && current->getType() != kind)
                continue;

            o.setMod (i, (AutoMod::MOD_TYPE) kind);

            // A MIDI-kind slot moves to the end of the list; its scene goes with it.
            auto mod = kind == AutoMod::MIDI ? o.getMod (juce::jmax (0, n - 1)) : o.getMod (i);
            if (mod == nullptr)
                continue;

            mod->loadScene (child);

            const auto modLinks = child.getChildWithName (keys::modLinks);
            if (modLinks.isValid())
                restoreLinks (*mod, modLinks);
        }
        else if (child.getNumChildren() == 0)
        {
            if (!current->isBuiltIn)
                o.setMod (i, AutoMod::NONE);
        }
        else
        {
            // Older modulators were told apart by the keys of their scenes.
            int kind = -1;
            if (child.getChildWithName ("Phase").isValid())
                kind = AutoMod::LFO;
            else if (child.getChildWithName ("Attack").isValid())
                kind = AutoMod::ADSR;
            else if (child.getChildWithName ("Steps").isValid())
                kind = AutoMod::SEQ;

            // An older MIDI modulator (a "midiType" key) belongs to the MIDI list, which a restore does not
            // rebuild; its slot keeps its modulator.
            if (kind < 0)
                continue;

            o.setMod (i, (AutoMod::MOD_TYPE) kind);
            if (auto mod = o.getMod (i))
                mod->loadScene (child);
        }
    }
}

void InternalPlugin::restoreSideMods (const juce::ValueTree& node, bool midi)
{
    const auto& countKey = midi ? keys::numOfMidiMods : keys::numOfMetaMods;
    if (!node.hasProperty (countKey))
        return;

    const int n = juce::jlimit (0, maxStoredMods, cantrel::stored::intProperty (node, countKey, 0));
    setNumSideMods (midi, n);

    auto& list = midi ? midiMods : metaMods;
    const juce::String prefix (midi ? "midiMod" : "metaMod");

    for (int i = 0; i < n; ++i)
    {
        juce::ReferenceCountedObjectPtr<AutoMod> mod;
        {
            const juce::ScopedLock sl (list.getLock());
            mod = list[i];
        }
        if (mod == nullptr)
            continue;

        // The list decides the kind: a stored "modType" is not read here. A missing child leaves the
        // modulator without links.
        const auto child = node.getChildWithName (prefix + juce::String (i));
        if (!child.isValid())
        {
            mod->clearLinks();
            continue;
        }

        mod->loadScene (child);

        const auto modLinks = child.getChildWithName (keys::modLinks);
        if (modLinks.isValid())
            restoreLinks (*mod, modLinks);
    }
}

void InternalPlugin::restoreLinks (AutoMod& mod, const juce::ValueTree& modLinks)
{
    auto& o = *this;
    const int numParams = o.params.size();
    int added = 0;

    for (const auto& link : modLinks)
    {
        if (added >= maxStoredLinksPerMod)
            break;

        const int index = cantrel::stored::intProperty (link, keys::paramIndex, -1);
        if (!juce::isPositiveAndBelow (index, numParams) || o.params[index] == nullptr)
            continue;

        float scalar = 0.0f;
        if (link.hasProperty (keys::scalar) && !readScalar (link[keys::scalar], scalar))
            continue;

        mod.addLink (o.params[index], scalar);
        ++added;
    }
}

void InternalPlugin::restoreOlderLinks (const juce::ValueTree& node)
{
    auto& o = *this;

    for (auto* p : o.params)
    {
        if (p == nullptr || p->getParam() == nullptr)
            continue;

        const auto id =
            p->getId().isValid() && p->getId().toString().isNotEmpty() ? p->getId() : juce::Identifier ("invalid");
        const auto child = node.getChildWithName (id);
        if (!child.isValid() || !child.hasProperty (keys::modScalars))
            continue;

        const auto values = readOlderScalars (child[keys::modScalars], maxStoredMods);

        int numMods = 0;
        {
            const juce::ScopedLock sl (o.mods.getLock());
            numMods = o.mods.size();
        }

        for (int i = 0; i < juce::jmin (values.size(), numMods); ++i)
        {
            if (values[i] == 0.0f)
                continue;

            if (auto mod = o.getMod (i); mod != nullptr && !linksTo (*mod, p->getParam()))
                mod->addLink (p, values[i]);
        }
    }
}
