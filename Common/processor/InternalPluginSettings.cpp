// The processor's product settings (the Live switch, arm-to-record, favourite presets and each parameter's
// settings) and its listener callbacks: host gestures with automation recording and the Live mode of the
// Enabled switch, change messages and tree changes.
//
// The settings live in the product's tree that MySharedData keeps; only the master loads them (once, on the
// message thread, which owns that tree) and writes them back when it goes, always through MySharedData's file
// writer, which replaces the file only once the new content is whole.

#include "processor/InternalPlugin.h"

#include "modulation/SeqMod.h"
#include "parameters/ParamStateLock.h"
#include "parameters/ParameterValueObject.h"
#include "processor/InternalPluginKeys.h"
#include "processor/PresetThreads.h"
#include "shared/MySharedData.h"

#include <utility>

namespace keys = cantrel::keys;

namespace
{
juce::Identifier favoriteKey (int slot) { return juce::Identifier ("favorite" + juce::String (slot)); }
} // namespace

//==============================================================================
void InternalPlugin::loadSettingsIfNeeded()
{
    if (!isMaster || settings.getNumProperties() > 0)
        return;

    auto askAgainLater = [this]
    {
        juce::MessageManager::callAsync (
            [weakThis = juce::WeakReference<InternalPlugin> (this)]
            {
                if (auto* p = weakThis.get())
                    p->loadSettingsIfNeeded();
            });
    };

    // The settings are applied on the message thread, from anywhere else (a restore on a host's thread)
    // through it: everything they touch is the message thread's. The product's tree is the one the editors
    // read and write, and the parameters' learned maps, ranges and the Live switch are what the panels show.
    if (!juce::MessageManager::existsAndIsCurrentThread())
    {
        askAgainLater();
        return;
    }

    settings.setProperty (keys::loaded, true, nullptr);

    settingsProduct = getName();
    productSettings = sharedData->getSettingsFor (settingsProduct);

    {
        // A restore on a host's thread holds this lock while it changes the parameters; the settings follow it.
        const juce::ScopedLock sl (loadSaveLock);
        loading.store (true);

        // The settings-class parameters first take what the node last restored holds.
        const auto restored = loadSaveThread->tree.createCopy();
        for (auto* p : params)
            if (p != nullptr && p->saveClass == 2)
                p->loadSettings (restored);

        loadSettings();
        loading.store (false);
    }

    sendChangeMessage();
}

void InternalPlugin::loadSettings()
{
    if (juce::Thread::currentThreadShouldExit())
        return;

    auto product = productSettings.isValid() ? productSettings : sharedData->getSettingsFor (getName());
    if (!product.isValid())
        return;

    settings = product;
    settings.setProperty (keys::pluginName, getName(), nullptr);

    liveParam.loadScene (settings);
    onLiveChanged();

    armToRec = (bool) settings.getProperty (keys::armToRec, armToRec);

    {
        // Set by slot: a second load must not shift the slots the first one filled.
        const juce::ScopedLock sl (favoritesLock);
        favorites.ensureStorageAllocated (numFavorites);
        while (favorites.size() < numFavorites)
            favorites.add ({});
        for (int i = 0; i < numFavorites; ++i)
            favorites.set (i, settings.getProperty (favoriteKey (i), getProgramName (i)).toString());
    }

    for (auto* p : params)
        if (p != nullptr)
            p->loadSettings (settings);

    settingsLoaded (settings);
    sharedData->settingsLoaded.exchange (true);
}

void InternalPlugin::saveSettings()
{
    {
        const juce::ScopedLock sl (favoritesLock);
        for (int i = 0; i < numFavorites; ++i)
            settings.setProperty (favoriteKey (i), favorites[i], nullptr);
    }

    liveParam.saveScene (settings);
    settings.setProperty (keys::armToRec, armToRec, nullptr);

    for (auto* p : params)
        if (p != nullptr)
            p->saveSettings (settings);

    // Only a tree that really is this product's settings is written, and only to this product's file,
    // whatever name the tree carries.
    if (settings.hasProperty (keys::pluginName) && settingsProduct.isNotEmpty())
        sharedData->saveSettingsForProduct (settingsProduct, settings);
}

void InternalPlugin::saveSettingsAtTeardown()
{
    // A reply of the web client may be loading a preset into this processor on the adaptor's thread, down to
    // the most-derived class's scene, and the preset threads ask the processor its name: they all end while the
    // most-derived class and its members still exist.
    api.stopWorker();
    if (presetSearcher != nullptr)
        presetSearcher->stopThread (3000);
    if (presetScanner != nullptr)
        presetScanner->stop();
    stopLoadThreads();

    // Those threads may have needed the message thread to end; from here on nothing this teardown does waits
    // for it, and no message, timer or change callback of the parameters and stages runs while they go.
    MessageThreadHold::hold();

    if (isMaster && !std::exchange (settingsSavedAtTeardown, true))
        saveSettings();
}

void InternalPlugin::setSetting (juce::String key, const juce::var& value)
{
    if (key.isNotEmpty())
        settings.setProperty (key, value, nullptr);
}

//==============================================================================
bool InternalPlugin::isUsableFavoriteName (const juce::String& name)
{
    return name.trim().isNotEmpty() && !name.containsAnyOf ("/\\") && !name.contains ("..");
}

juce::String InternalPlugin::getFavorite (int slot) const
{
    const juce::ScopedLock sl (favoritesLock);
    const auto name = favorites[slot];
    return isUsableFavoriteName (name) ? name : juce::String();
}

void InternalPlugin::setFavorite (int slot, const juce::String& name)
{
    if (slot < 0)
        return;

    const auto stored = isUsableFavoriteName (name) ? name : juce::String();
    {
        const juce::ScopedLock sl (favoritesLock);
        while (favorites.size() < numFavorites)
            favorites.add ({});
        favorites.set (slot, stored);
    }

    // The settings tree belongs to the load-save thread while it loads; the teardown save writes the slot then.
    // Only the ten stored slots have a key there; one appended after them lives as long as the processor.
    if (slot < numFavorites && isMaster && !isLoading() && settings.hasProperty (keys::pluginName)
        && settingsProduct.isNotEmpty())
    {
        settings.setProperty (favoriteKey (slot), stored, nullptr);
        sharedData->saveSettingsForProduct (settingsProduct, settings);
    }
}

//==============================================================================
void InternalPlugin::parameterValueChanged (int, float) {}

void InternalPlugin::parameterGestureChanged (int parameterIndex, bool gestureIsStarting)
{
    if (gestureIsStarting)
    {
        gesturesInProgress.addIfNotAlreadyThere (parameterIndex);

        auto* param = juce::isPositiveAndBelow (parameterIndex, params.size()) ? params[parameterIndex] : nullptr;

        if (recordMods && param != nullptr && param->getParam() != nullptr && !param->isMetaParameter())
        {
            auto mod = getOrCreateModFor (AutoMod::SEQ, param);

            if (auto* seq = dynamic_cast<SeqMod*> (mod.get()))
            {
                seq->length.setParamValue (recordLengthParam.getParamValue());
                seq->syncParam.setParamValue (recordSyncParam.getParamValue());
                seq->setRecording (param);

                const auto links = seq->getLinks();
                int existing = -1;
                for (int l = 0; l < links.size() && existing < 0; ++l)
                    if (auto* linked = links.getReference (l).param.get();
                        linked != nullptr && linked->getParam() == param->getParam())
                        existing = l;

                if (existing >= 0)
                    seq->setLinkScalar (existing, 1.0f);
                else
                    seq->addLink (param, 1.0f);
            }
        }
    }
    else
    {
        gesturesInProgress.removeFirstMatchingValue (parameterIndex);
    }

    // In Live mode the effect is on exactly while one of its parameters is being touched.
    if (liveParam.getParamValue() == 1.0f)
    {
        const int open = gesturesInProgress.size();
        const bool on = enabledParam.getParamValue() != 0.0f;

        if ((open > 0) != on)
        {
            enabledParam.startGesture();
            enabledParam.setParamValue (open > 0 ? 1.0f : 0.0f);
            enabledParam.endGesture();
        }
    }
}

void InternalPlugin::changeListenerCallback (juce::ChangeBroadcaster*) { triggerAsyncUpdate(); }

//==============================================================================
void InternalPlugin::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier&)
{
    {
        const juce::ScopedLock sl (stateLock);
        if (!state.isEquivalentTo (referenceState))
            return;
    }

    if (isLoading() || isSaving())
        return;

    const juce::ScopedLock paramStateGuard (getParamStateLock());

    for (auto* p : params)
    {
        if (p != nullptr && p->paramState == tree)
        {
            if (!p->isMetaParameter() && meta.isValid())
                sendChangeMessage();
            return;
        }
    }
}

void InternalPlugin::valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) { sendChangeMessage(); }

void InternalPlugin::valueTreeParentChanged (juce::ValueTree&) { sendChangeMessage(); }

void InternalPlugin::valueTreeRedirected (juce::ValueTree&) { sendChangeMessage(); }
