// The preset side of every processor: its "meta" and "state" trees, the current preset's name, finding and
// parsing preset files, loading a preset by name and stepping through the preset list.

#include "core/InternalPlugin.h"

#include "core/InternalPluginKeys.h"
#include "core/MasterPluginScope.h"
#include "core/MySharedData.h"
#include "core/SharedConstants.h"
#include "library/LibraryManager.h"

namespace keys = cantrel::keys;

void InternalPlugin::clearMetaAndState()
{
    meta = juce::ValueTree ("meta");
    state = juce::ValueTree (keys::state);
}

void InternalPlugin::setMetadata (juce::ValueTree tree)
{
    if (!loadSaveLock.tryEnter())
        return;

    meta.removeAllProperties (nullptr);
    if (tree.isValid())
    {
        meta.copyPropertiesFrom (tree, nullptr);
        auto asset = tree.getChildWithName (keys::asset);
        if (asset.isValid())
            meta.addChild (asset.createCopy(), 0, nullptr);
    }

    auto stateChild = meta.getChildWithName (keys::state);
    if (stateChild.isValid())
        meta.removeChild (stateChild, nullptr);

    loadSaveLock.exit();
}

juce::String InternalPlugin::getCurrentPresetName() const
{
    const auto name = meta.getProperty (keys::name).toString();
    return name.isNotEmpty() ? name : state.getProperty (keys::loadedPreset).toString();
}

juce::File InternalPlugin::getPresetFile (const juce::String& name) const
{
    const auto fileName = juce::File::createLegalFileName (name) + ".fx";
    const auto product = juce::File::createLegalFileName (getName());

    for (const auto& root : {presetDir(), factoryPresetDir()})
    {
        const auto folder = root.getChildFile (product);
        if (product.isEmpty() || !folder.isDirectory())
            continue;

        juce::File newest;
        for (const auto& entry : juce::RangedDirectoryIterator (folder, true, fileName, juce::File::findFiles))
        {
            const auto file = entry.getFile();
            // Links that lead out of the preset folder are not presets of ours.
            if (!file.getLinkedTarget().isAChildOf (folder))
                continue;
            if (newest == juce::File() || file.getLastModificationTime() > newest.getLastModificationTime())
                newest = file;
        }

        if (newest != juce::File())
            return newest;
    }

    return {};
}

juce::ValueTree InternalPlugin::loadPresetXml (juce::File file)
{
    auto xml = juce::parseXML (file);
    if (xml == nullptr)
        return {};

    if (xml->getNumAttributes() == 0)
    {
        // An empty root is a broken save; only a file inside our own preset folder is ever deleted.
        if (file.isAChildOf (presetDir()))
            file.deleteFile();
        return {};
    }

    return juce::ValueTree::fromXml (*xml);
}

void InternalPlugin::loadPreset (juce::String name, bool)
{
    stopLoadThreads();
    presetLoadRequested = true;
    const MasterPluginScope scope (this);

    const auto file = getPresetFile (name);
    if (!file.existsAsFile())
        return;

    auto tree = loadPresetXml (file);
    if (!tree.isValid())
        return;

    clearMetaAndState();
    setMetadata (tree);
    state.setProperty (keys::loadedPreset, name, nullptr);
    referenceState = state;

    const auto index = presetList.indexOf (name);
    if (index >= 0)
        currentPresetIndex = index;

    // The preset's node restores as a host chunk's does: on the load-save thread, faded to dry meanwhile.
    if (auto node = tree.getChildWithName (getPlugID()); node.isValid())
        node.setProperty (keys::loadedPreset, name, nullptr);
    LoadStateNode (tree, false);
}

void InternalPlugin::nextPreset()
{
    if (presetList.isEmpty())
        return;
    currentPresetIndex = (currentPresetIndex + 1) % presetList.size();
    loadPreset (presetList[currentPresetIndex], true);
}

void InternalPlugin::prevPreset()
{
    if (presetList.isEmpty())
        return;
    currentPresetIndex = currentPresetIndex <= 0 ? presetList.size() - 1 : currentPresetIndex - 1;
    loadPreset (presetList[currentPresetIndex], true);
}

void InternalPlugin::setPresetProperty (const juce::String& key, const juce::var& value)
{
    state.setProperty (key, value, nullptr);
}

juce::var InternalPlugin::getPresetProperty (const juce::String& key, const juce::var& fallback) const
{
    return state.getProperty (key, fallback);
}

bool InternalPlugin::isPresetOwned() { return (bool) meta.getProperty ("owned", false); }

void InternalPlugin::setPresetOwned (bool owned)
{
    if (isPresetOwned() != owned)
        meta.setProperty ("owned", owned, nullptr);
}

bool InternalPlugin::isAssetOwned() { return (bool) meta.getChildWithName (keys::asset).getProperty ("owned", false); }

void InternalPlugin::setAssetOwned (bool owned)
{
    auto asset = meta.getChildWithName (keys::asset);
    if (asset.isValid())
        asset.setProperty ("owned", owned, nullptr);
}

juce::String InternalPlugin::getCurrentPresetDebug() { return getCurrentPresetName(); }

void InternalPlugin::refreshPreset() {}

void InternalPlugin::APIAdaptorFinished()
{
    if (api.getResponses().size() > 9)
        api.removeOldResponses();

    const auto userInfoAddress = API_Adaptor::endpoint ("registration/get_user_info/").toString (false);
    const auto replies = api.getResponses();

    // Newest first: an older reply of the same kind says nothing the newer one does not.
    for (int i = replies.size(); --i >= 0;)
    {
        const auto& response = replies.getReference (i);
        const auto& reply = response.tree;

        if (response.url.toString (false) == userInfoAddress)
        {
            if (!reply.hasProperty ("error_message") && reply.hasProperty ("email"))
                sharedData->update_HM_UserData (reply);
            api.removeResponse (response);
        }
        else if (!response.isFileReply() && reply.hasProperty ("balance"))
        {
            sharedData->setUserBalance ((int) reply.getProperty ("balance"));
            api.removeResponse (response);
        }
    }
}

juce::String InternalPlugin::getPlugID() const
{
    return getName().retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_");
}

juce::StringArray InternalPlugin::getPresetPacks() const
{
    auto* library = sharedData->getLibrary();
    return library != nullptr ? library->listPresetPacks (juce::File::createLegalFileName (getName()))
                              : juce::StringArray();
}

juce::StringArray InternalPlugin::getPresetsInPack (const juce::String& pack) const
{
    auto* library = sharedData->getLibrary();
    return library != nullptr ? library->listPresetsInPack (juce::File::createLegalFileName (getName()), pack)
                              : juce::StringArray();
}

void InternalPlugin::setPreset (int index)
{
    currentPresetIndex = index;
    loadPreset (presetList[index], true);
}
