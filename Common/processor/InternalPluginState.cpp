// The state of a processor as one tree: the host chunk, the state node of one processor, and the first half
// of a load (choosing the node to restore from a chunk, a preset or an older form). The restore itself,
// which ends before the load call returns, is in InternalPluginLoadSave.cpp.
//
// A chunk is outside input: its bytes are checked as a whole before a tree is built from them, and every
// count in it is clamped where it is used. A save issued from another thread while a restore runs stores
// the node being restored, so a host gets back exactly what it gave.

#include "processor/InternalPlugin.h"

#include "core/TreeFile.h"
#include "processor/InternalPluginKeys.h"
#include "processor/InternalPluginStateValues.h"

namespace keys = cantrel::keys;

namespace
{

juce::Identifier plugIdentifier (const InternalPlugin& p)
{
    const auto id = p.getPlugID();
    return id.isNotEmpty() ? juce::Identifier (id) : juce::Identifier ("invalid");
}

/** A node stored as hexadecimal text of its tree stream (older chunks and presets); invalid when the text
    does not decode to one well-formed tree. */
juce::ValueTree decodeHexTree (const juce::String& text)
{
    juce::MemoryBlock bytes;
    bytes.loadFromHexString (text);
    return InternalPlugin::readChunk (bytes.getData(), bytes.getSize());
}
} // namespace

//==============================================================================
juce::ValueTree InternalPlugin::readChunk (const void* data, size_t numBytes)
{
    // The framework's reader trusts every count it meets (it reserves room for a stored child count before
    // reading a child, and recurses once per level), so the tree is built by a reader that checks the bytes
    // against their size, and builds no more of it than a restore should ever have to work through.
    if (data == nullptr || numBytes == 0)
        return {};

    bool trimmed = false;
    return TreeFile::readBounded (data, numBytes, {maxStoredChildren, maxStoredProperties, maxStoredItems}, trimmed);
}

void InternalPlugin::getStateInformation (juce::MemoryBlock& destData)
{
    juce::ValueTree root (keys::state);
    root.copyPropertiesFrom (meta, nullptr);
    saveToTree (root);

    juce::MemoryOutputStream out (destData, false);
    root.writeToStream (out);
}

void InternalPlugin::setStateInformation (const void* data, int sizeInBytes)
{
    // A host may restore on a thread of its own (an LV2 host's main thread) while the plug-in's message thread
    // delivers the parameters' change messages, which read the ranges and values this rewrites: that thread
    // waits between two of its messages until the restore is done. Taken before any lock of the restore.
    MessageThreadHold restoringOffTheMessageThread;
    restoringOffTheMessageThread.hold();

    auto tree = readChunk (data, sizeInBytes > 0 ? (size_t) sizeInBytes : 0);
    setMetadata (tree);
    LoadStateNode (tree, false);
}

void InternalPlugin::saveToTree (juce::ValueTree& parent)
{
    const auto node = SaveStateNode (false);
    auto child = parent.getOrCreateChildWithName (node.getType(), nullptr);
    child.copyPropertiesAndChildrenFrom (node, nullptr);

    const auto asset = meta.getChildWithName (keys::asset);
    if (asset.isValid())
        parent.addChild (asset.createCopy(), 0, nullptr);
}

juce::ValueTree InternalPlugin::SaveStateNode (bool session)
{
    juce::ValueTree node (plugIdentifier (*this));

    {
        const juce::ScopedLock sl (stateLock);
        if (pendingState.isValid())
        {
            // The objects are not (or not yet all) what the host gave; the node they are becoming is.
            node.copyPropertiesAndChildrenFrom (pendingState, nullptr);
            referenceState = state.createCopy();
            return node;
        }
    }

    if (session)
        saveSession (node.getOrCreateChildWithName (keys::session, nullptr));

    enabledParam.saveScene (node);

    for (auto* p : params)
        if (p != nullptr && (p->saveClass == 0 || (p->saveClass == 1 && session)))
            p->saveScene (node);

    inNode.saveScene (node.getOrCreateChildWithName ("inNode", nullptr));
    outNode.saveScene (node.getOrCreateChildWithName ("outNode", nullptr));

    saveModList (node, mods, keys::numOfMods, "mod");
    saveModList (node, metaMods, keys::numOfMetaMods, "metaMod");
    saveModList (node, midiMods, keys::numOfMidiMods, "midiMod");

    saveScene (node);

    if (meta.hasProperty (keys::name))
        node.setProperty (keys::loadedPreset, meta[keys::name], nullptr);

    const juce::ScopedLock sl (stateLock);
    referenceState = state.createCopy();
    return node;
}

void InternalPlugin::saveModList (juce::ValueTree& node, AutoMod::ModList& list, const juce::Identifier& countKey,
                                  const char* childPrefix)
{
    juce::ReferenceCountedArray<AutoMod> items;
    {
        const juce::ScopedLock sl (list.getLock());
        items.addArray (list);
    }

    node.setProperty (countKey, items.size(), nullptr);

    for (auto* mod : items)
    {
        int index = -1;
        {
            const juce::ScopedLock sl (list.getLock());
            index = list.indexOf (mod);
        }

        auto child = node.getOrCreateChildWithName (juce::String (childPrefix) + juce::String (index), nullptr);
        child.setProperty (keys::modType, (int) mod->getType(), nullptr);
        mod->saveScene (child);

        const auto links = mod->getLinks();
        if (links.isEmpty())
            continue;

        auto modLinks = child.getOrCreateChildWithName (keys::modLinks, nullptr);

        for (const auto& link : links)
        {
            juce::ValueTree linkTree (keys::link);
            modLinks.appendChild (linkTree, nullptr);

            // A link to a parameter this processor does not hold (or no longer holds) stays an empty child,
            // so that the links keep their order.
            auto* linked = link.param.get();
            auto* value = linked != nullptr ? linked->getParam() : nullptr;
            if (value == nullptr)
                continue;

            // The linked parameter itself when the processor holds it: several parameters may share one value
            // (a composite's per-band views of one setting), and a link restores onto the one it was made on.
            auto linkedIndex = params.indexOf (linked);
            for (int i = 0; linkedIndex < 0 && i < params.size(); ++i)
                if (params[i] != nullptr && params[i]->getParam() == value)
                    linkedIndex = i;

            if (linkedIndex >= 0)
            {
                linkTree.setProperty (keys::paramIndex, linkedIndex, nullptr);
                linkTree.setProperty (keys::scalar, (double) link.scalar, nullptr);
            }
        }
    }
}

//==============================================================================
void InternalPlugin::loadFromTree (juce::ValueTree& parent)
{
    clearMetaAndState();
    setMetadata (parent);
    LoadStateNode (parent, false);
}

juce::ValueTree InternalPlugin::selectStateNode (juce::ValueTree& tree)
{
    const auto id = plugIdentifier (*this);
    juce::ValueTree node = tree.getChildWithName (id);

    if (!node.isValid() && id == juce::Identifier ("Brookwell"))
        node = tree.getChildWithName ("Vennacrest");

    if (node.isValid())
        tree.removeProperty (keys::state, nullptr);

    if (tree.hasProperty (keys::state))
        node = decodeHexTree (tree[keys::state].toString());

    return node;
}

void InternalPlugin::LoadStateNode (juce::ValueTree tree, bool)
{
    if (!tree.isValid())
        return;

    const auto node = selectStateNode (tree);

    // Nothing of ours in the tree: the processor stays exactly as it is, rather than going back to the last
    // node it restored and losing what changed since.
    if (!node.isValid())
        return;

    juce::ValueTree selected;
    {
        const juce::ScopedLock sl (stateLock);
        state = node;
        referenceState = state;
        selected = state;
    }

    if (selected.hasProperty (keys::loadedPreset))
    {
        const auto file = getPresetFile (selected[keys::loadedPreset].toString());
        const auto preset = file.existsAsFile() ? loadPresetXml (file) : juce::ValueTree();

        if (preset.isValid())
        {
            juce::ValueTree stored;
            if (preset.hasProperty (keys::state))
                stored = decodeHexTree (preset[keys::state].toString());
            else if (auto child = preset.getChildWithName (plugIdentifier (*this)); child.isValid())
                stored = child.createCopy();

            if (stored.isValid())
            {
                const juce::ScopedLock sl (stateLock);
                referenceState = stored;
            }

            // The metadata follows only when the preset side is not busy with it (a save may hold its lock for
            // long); a host's restore never waits for that.
            const juce::ScopedTryLock presetSl (presetLock);
            if (presetSl.isLocked())
            {
                const juce::ScopedLock stateSl (stateLock);
                meta.copyPropertiesFrom (preset, nullptr);
                meta.removeProperty (keys::state, nullptr);

                auto presetCopy = preset.createCopy();
                meta.addChild (presetCopy.getOrCreateChildWithName (keys::asset, nullptr).createCopy(), 0, nullptr);
            }
        }
    }

    setPendingState (selected);
    restoreNow (selected);
    // A node without content restores nothing; nothing is pending then either.
    clearPendingState (selected);
}

void InternalPlugin::setPendingState (const juce::ValueTree& node)
{
    const juce::ScopedLock sl (stateLock);
    if (node.isValid() && node.getNumChildren() > 0)
        pendingState = node;
}

void InternalPlugin::clearPendingState (const juce::ValueTree& onlyIf)
{
    const juce::ScopedLock sl (stateLock);
    if (!onlyIf.isValid() || pendingState == onlyIf)
        pendingState = {};
}
