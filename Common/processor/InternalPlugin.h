#pragma once

// InternalPlugin: the base of every effect processor. One header, several sources split by concern:
//   InternalPlugin.cpp        construction, common parameters, master role, host-facing overrides, teardown
//   InternalPluginRoad.cpp    prepareToPlay, processBlock (the audio road), mixToBuffer, oversampling
//   InternalPluginMods.cpp    the three modulator lists and the per-block modulator driving
//   InternalPluginMidi.cpp    held notes, activity levels, program-change stepping, MIDI monitor, learn, MIDI out
//   InternalPluginState.cpp   the state node, the host chunk and choosing the node a load restores
//   InternalPluginLoadSave.cpp  restoring a node on the caller's thread, the (idle) "Plug Load-Save" thread
//   InternalPluginSettings.cpp  product settings, gestures (Live mode, recording), listener callbacks
//   presets/InternalPluginPresets.cpp   the preset side
// A concrete effect supplies prepareToPlay_internal, processBlock_internal and createNativeUI, and may
// override the other virtual hooks.

#include "audio/AudioNode.h"
#include "audio/SimpleLimiter.h"
#include "audio/dsp/HalfBandOversampler.h"
#include "core/PluginTypes.h"
#include "modulation/AutoMod.h"
#include "modulation/ModSource.h"
#include "online/API_Adaptor.h"
#include "parameters/MidiParam.h"
#include "parameters/ObjectWithParamArray.h"
#include "processor/MessageThreadHold.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <memory>

class MySharedData;
template <typename Owner, typename Outcome>
class PurchaseRuns;

// The hold comes first so that it outlasts every other base and member: from the start of a teardown on a
// host's thread until the last parameter has gone, the message thread delivers nothing to this processor.
class InternalPlugin : private MessageThreadHold,
                       public juce::AudioPluginInstance,
                       public juce::Value::Listener,
                       public juce::ChangeBroadcaster,
                       public ObjectWithParamArray,
                       public juce::ChangeListener,
                       public juce::AsyncUpdater,
                       public juce::ValueTree::Listener,
                       public juce::AudioProcessorParameter::Listener
{
public:
    class PresetSearcher;
    class Preset_Scanner;
    class PlugLoadSave;

    /** The audio thread's copy of one modulator list, refreshed only when its lock is free. The copy takes no
        lock of its own: only the audio thread touches `mods` and `states`. Their storage grows by a hand-over:
        under the list's lock the message thread makes larger spare arrays, and the audio thread, under the
        same lock, swaps them in when it next refreshes (no allocation there), leaving its old storage for the
        message thread to free at the next growth. */
    struct ModSystemSnapshot
    {
        ModSystemSnapshot();
        ~ModSystemSnapshot();

        AutoMod::SnapshotModList mods;
        AutoMod::SnapshotStateList states;
        /** Entries `mods` and `states` hold without allocating. Audio thread (and construction). */
        int capacity = 0;

        // Guarded by the lock of the list this snapshot copies.
        AutoMod::SnapshotModList spareMods;
        AutoMod::SnapshotStateList spareStates;
        /** Room reserved for the list: the capacity of the spares while they wait, else of the copy. */
        int reserved = 0;
        bool spareWaiting = false;
        /** How many entries of `mods` are audio followers (by class), counted when the copy is made. Audio
            thread. */
        int audioFollowers = 0;
    };

    /** The longest block the road hands to an effect and its modulators (internal samples). Longer host
        blocks are processed in slices, so that per-sample modulation buffers never overflow. */
    static constexpr int maxInternalBlock = 8192;

    ~InternalPlugin() override;

    //==============================================================================
    // Construction and role (message thread).

    /** The effect factory: builds the effect of the type number with its parameters registered, or null for a
        number without an effect. The caller owns the result, which is not a master. */
    static InternalPlugin* CreatePluginInstance (INTERNAL_PLUGIN_TYPE type);
    /** Builds nothing: effects are found by number only. */
    static InternalPlugin* CreatePluginInstance (const juce::String& name);

    void initParams();
    void setAsMasterProcessor (bool shouldBeMaster);
    bool isMasterProcessor() const noexcept { return isMaster; }
    void focus();
    bool isFocused() const;
    void launchPresetScanner (int mode);
    void PingUsageStats();
    float getPlugVersion() const;
    void refreshUserMeta (bool waitForReply);
    void setDirty (bool);
    bool isLoadingOrSaving() { return isLoading() || isSaving(); }
    void showAutomation (MidiParam*, int) {}
    juce::String getCurrentProgramName() const { return {}; }
    juce::StringArray getProgramsList() const { return {}; }

    //==============================================================================
    // Virtual hooks, in the order effects meet them.
    virtual void globalFocusChanged() {}
    // Inline: a composite asks each of its stages every block.
    virtual bool isLoading() { return loading.load() || restoring.load() > 0; }
    virtual bool isSaving() { return saving.load(); }
    virtual void updateParams() {}
    virtual juce::Array<ModSource> getModSources();
    virtual void prepareToPlay_internal (double sampleRate, int blockSize) = 0;
    virtual void processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) = 0;
    /** Called in place of processBlock_internal while a load keeps the effect from running and the road plays
        its dry copy: an effect that delays its output and keeps that copy in time with it (DryAlignment) takes
        the block's input here, so that the copy stays in time through the load. Audio thread. */
    virtual void keepDryInTimeWhileLoading (const juce::AudioBuffer<float>& input) { juce::ignoreUnused (input); }
    virtual bool isPresetOwned();
    virtual void setPresetOwned (bool owned);
    virtual bool isAssetOwned();
    virtual void setAssetOwned (bool owned);
    virtual juce::String getCurrentPresetDebug();
    /** Fetches the current preset again from the store (a store preset; others reload their file). */
    virtual void refreshPreset();
    virtual void uploadAssets (bool) {}
    void valueChanged (juce::Value&) override {}
    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int parameterIndex, bool gestureIsStarting) override;
    virtual juce::Component* createNativeUI() = 0;
    virtual juce::Component* getDebugView() { return nullptr; }
    virtual void loadAudio (juce::File) {}
    virtual void settingsLoaded (juce::ValueTree) {}
    virtual void API_InfoFinished (API_Adaptor::Response) {}
    virtual void API_DownloadFinished (API_Adaptor::Response) {}
    virtual void loadSettings();
    virtual void saveSettings();
    virtual void loadScene (juce::ValueTree) {}
    virtual void saveScene (juce::ValueTree) {}
    virtual void loadSession (juce::ValueTree) {}
    virtual void saveSession (juce::ValueTree) {}
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void handleAsyncUpdate() override {}
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override;
    void valueTreeParentChanged (juce::ValueTree&) override;
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
    void valueTreeRedirected (juce::ValueTree&) override;
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override {}
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override {}

    //==============================================================================
    // Host-facing overrides.
    const juce::String getName() const override { return "Plugin"; }
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    using juce::AudioPluginInstance::processBlock;
    using juce::AudioPluginInstance::processBlockBypassed;
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;
    double getTailLengthSeconds() const override { return 1.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    bool hasEditor() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override;
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    const juce::String getInputChannelName (int channelIndex) const override { return juce::String (channelIndex + 1); }
    const juce::String getOutputChannelName (int channelIndex) const override
    {
        return juce::String (channelIndex + 1);
    }
    void fillInPluginDescription (juce::PluginDescription& description) const override;

    //==============================================================================
    // Audio road (InternalPluginRoad.cpp).
    /** Makes one oversampler for each channel count from 1 to maxChannels. Message thread (prepare). */
    void prepareOversamplers (int maxChannels, int blockSize);
    /** Points `oversampler` at the one made for numChannels (or the widest made), started empty when it
        changes. Audio thread: it only picks, so a host that switches a bus between mono and stereo between
        blocks costs no allocation. */
    void selectOversampler (int numChannels) noexcept;
    /** The dry/wet stage: crossfades `buffer` with the dry copy by Mix, or to dry while Enabled is off. */
    void mixToBuffer (juce::AudioBuffer<float>& buffer);
    /** For an owner that runs this processor inside its own block, a stereo block without MIDI: processes it
        exactly as processBlock would, when the road's last block took the short way with nothing to do around
        an effect that called its block settled, and nothing either of them reads has moved since. Returns
        false for any other block, having done nothing that the owner's call of processBlock then does not do
        again to the same effect. processBlock itself starts with the same test. Audio thread. */
    bool processSettledBlock (juce::AudioBuffer<float>& buffer);
    int getOversamplingFactor() const noexcept { return oversamplingFactor; }
    /** Tells the host that the effect's own processing delays its output by `samples` samples of the rate its
        prepareToPlay_internal was given. A master that oversamples adds its oversampler's delay and counts in
        the host's samples, so every effect reports through here whatever its role. Message thread, or inside
        prepareToPlay_internal. */
    void setEffectLatency (int samples);

    //==============================================================================
    // Modulator lists (InternalPluginMods.cpp); never called on the audio thread.
    void setNumMods (int n);
    void markModsDirty (int bits) { modsDirty.fetch_or (bits); }
    juce::ReferenceCountedObjectPtr<AutoMod> addMod (AutoMod::MOD_TYPE kind);
    juce::ReferenceCountedObjectPtr<AutoMod> addMetaMod();
    /** Appends a MIDI modulator reading the source (a `MidiMod::MidiType`; velocity for a number outside them). */
    juce::ReferenceCountedObjectPtr<AutoMod> addMidiMod (int source = 0);
    void removeMod (int index);
    void setMod (int index, AutoMod::MOD_TYPE kind);
    juce::ReferenceCountedObjectPtr<AutoMod> getMod (int index);
    juce::ReferenceCountedObjectPtr<AutoMod> getOrCreateModFor (AutoMod::MOD_TYPE kind, MidiParam* param);
    void clearMods();
    void removeModLinksForParamRange (int start, int count);
    void setRecordMods (bool armed);
    /** A new modulator of the kind, or null for a kind this list cannot hold. */
    static juce::ReferenceCountedObjectPtr<AutoMod> createModulator (int kind);

    // Driving (audio thread, in this order within a block; the road itself evaluates at steps of its clock).
    void refreshModSnapshots();
    void buildMods (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);
    void processAudioMods (const juce::AudioBuffer<float>& buffer);
    void renderMods();

    //==============================================================================
    // MIDI (InternalPluginMidi.cpp), audio thread.
    void processMidi (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);
    void processMidiOut (juce::MidiBuffer& midi, juce::MidiBuffer& processed, int numSamples);
    /** Level an activity light shows for a block: jumps up at once, decays smoothly. */
    static float updateActivityLevel (float level, const juce::MidiBuffer& midi);

    //==============================================================================
    // Preset files and the presets list (presets/InternalPluginPresets.cpp). A preset is one ".fx" file in a
    // pack folder below presetDir() (user) or factoryPresetDir() (factory) / getName(). Any thread but the
    // audio thread; presetLock guards presetList, the "presets" tree and the metadata.

    /** The preset's ".fx" file by proper name, user folder first, the newest of several; none when missing. */
    juce::File getPresetFile (const juce::String& name) const;
    /** The preset tree of a ".fx" file; invalid when unreadable, not XML or without attributes (the file is
        never deleted for that). Store marks ("owned") are not taken from a file. */
    juce::ValueTree loadPresetXml (juce::File file);
    /** Writes the current preset to the user folder ("User", or its pack for an administrator) through a
        temporary file: a failed write leaves every older copy in place. */
    void saveCurrentPreset();
    /** Registers a ".fx" file in the presets tree and list: its record takes the file's properties, its pack
        and its "path" (a record of the name in another letter case whose file is gone becomes this one); one
        lying loose in the product folder is filed in its pack. */
    void addPreset (juce::File file);
    /** Forgets a preset's node and deletes its file (inside the product folders only); the name stays listed. */
    void removePreset (const juce::String& name);
    void renamePreset (const juce::String& oldName, const juce::String& newFilePath);
    void refreshPresetFromFile (const juce::String& name);
    /** Asks the master's searcher for a quick refresh of the preset folders. */
    void refreshPresetsTree();
    /** Installs the tree as the presets tree until the next quick refresh (which installs the library's list
        again). */
    void setPresetsTree (juce::ValueTree tree);
    /** The records of this product's presets: the content library's list of the product from the first use on
        (a record made at any time is the library's at once), or the tree setPresetsTree installed; the
        processor's own tree only where there is no library. presetLock, then the library's lock. */
    juce::ValueTree getPresetRecords();
    /** A copy of the presets list, whose indices setPreset takes. */
    juce::StringArray getPresetsList() const;
    /** The pack folder names of this product in the user and factory preset folders. */
    juce::StringArray getPresetPacks() const;
    /** The preset names of one pack of this product; "" gives the presets outside any pack. */
    juce::StringArray getPresetsInPack (const juce::String& pack) const;
    /** Loads the preset at that index of the presets list (the empty name when out of range). */
    void setPreset (int index);
    /** Load the next or previous listed preset that has a file. */
    void nextPreset();
    void prevPreset();
    void setCurrentAsFavorite (int slot);
    void setCurrentProgramByName (const juce::String&, bool) {}
    void newProgram();
    /** The user's own folder of this product's presets. */
    juce::File getUserProductFolder() const;

    //==============================================================================
    // Loading and metadata (presets/InternalPluginPresetLoad.cpp).

    /** Loads a preset by name: without force nothing happens when it is already current; a preset without a
        file is downloaded and loaded when it arrives. The restore is done when the call returns. */
    void loadPreset (juce::String name, bool force);
    /** The "meta" name of the loaded preset, else the state's "loaded_preset". */
    juce::String getCurrentPresetName() const;
    /** The "meta" tree of the loaded preset (a shared handle). */
    juce::ValueTree getCurrentMetadata() const { return meta; }
    void clearMetaAndState();
    /** Replaces the metadata by the tree's properties and asset, when presetLock is free at once. */
    void setMetadata (juce::ValueTree tree);
    /** The node of the "presets" tree for that preset name, created when missing. */
    juce::ValueTree getMetaForPreset (const juce::String& name);
    /** Removes the records of the name (any letter case) that have a file path but no store id and whose file is
        gone; true when there was one (the preset was the user's own, and nothing can bring it back). */
    bool forgetPresetWhoseFileIsGone (const juce::String& name);
    /** Sets the record's "path" (and its pack when it has none) to the file the preset was loaded from. */
    void notePresetFile (const juce::String& name, const juce::File& file);
    void checkPresetVersion (juce::ValueTree tree);
    /** Folds a preset record (file, web reply, save panel) into the preset's node, when presetLock is free. */
    void updateLibraryMeta (juce::ValueTree record, bool force);
    void copyPresetMeta (juce::ValueTree source, juce::ValueTree destination);
    void setPresetProperty (const juce::String& key, const juce::var& value);
    juce::var getPresetProperty (const juce::String& key, const juce::var& fallback) const;
    void setLiveMode (bool live);
    void checkOnlineForPresets();
    void searchForPresets (juce::ValueTree fields);
    /** The processor's name reduced to letters, digits and underscores: the key of its state node. */
    juce::String getPlugID() const;

    /** The name of the preset whose download was asked last (one per process). Any thread. */
    static juce::String getLastDownloadAttempt();
    static void setLastDownloadAttempt (const juce::String& name);

    //==============================================================================
    // Ownership, assets and store replies (presets/InternalPluginPresetStore.cpp).

    /** The loaded preset's asset id: the asset record's "id", else "asset_id", else "asset_clip"; -1 when none. */
    int getAssetId();
    /** Buys the loaded preset on a thread of its own (asking the store for its record first when only its name
        is known); done hears whether it is owned now, on the message thread, and only while this processor
        exists. False, with done never called, while an earlier purchase of it is at the store. Message thread. */
    bool purchaseCurrentPreset (std::function<void (bool owned)> done = {});
    void refreshPresetMeta (bool sync);
    void refreshAssetMeta (bool sync);
    void addAssetMetaData (juce::ValueTree record, bool force);
    juce::URL getAssetURL();
    juce::File getAssetFile();
    juce::ValueTree getAssetMetaData (juce::ValueTree);
    juce::ValueTree getAssetForPreset (const juce::String& name);
    /** Makes sure every listed preset's pack is known to the library (asked for once) and returns the "packs"
        tree the store's pack replies fill. */
    juce::ValueTree getPackTree (bool = false);
    /** Asks the store for the preset's file; a second call in a row for the same name asks nothing. */
    void downloadPreset (const juce::String& name);
    /** The pack folder a download of the preset lands in: its record's pack, "User" when none is usable (the
        reply files it by the pack its file names). */
    juce::String getPresetDownloadPack (const juce::String& name);
    /** The reply handler of the processor's web client, on the thread that stored the reply. */
    void APIAdaptorFinished();
    /** A finished download: a preset file is filed in its pack and loaded when it was asked for. */
    void handleDownloadedFile (const API_Adaptor::Response& response);
    /** Runs a text search over the presets into the target tree (on the searcher's thread). */
    void getPresetsMatching (SearchParameters params, juce::ValueTree target);

    //==============================================================================
    // State (InternalPluginState.cpp).

    /** A new state node built from the processor's current objects, or, while a restore is pending or
        running, from the node being restored. Any thread but the audio thread. */
    juce::ValueTree SaveStateNode (bool session);
    /** Stores the state node as the child of `parent` named by the plug-in identifier. */
    void saveToTree (juce::ValueTree& parent);
    /** Loads this processor's node out of `parent` (composite effects, for the effects they are built from). */
    void loadFromTree (juce::ValueTree& parent);
    /** Selects the state node of a chunk or preset tree and posts its restore. */
    void LoadStateNode (juce::ValueTree tree, bool);
    /** The tree a host chunk holds, or an invalid tree when the bytes are not one well-formed tree stream. */
    static juce::ValueTree readChunk (const void* data, size_t numBytes);

    /** Stored counts beyond these are clamped when a state loads: a chunk cannot make the processor build
        more modulators, or give one more links, than these. */
    static constexpr int maxStoredMods = 128;
    static constexpr int maxStoredLinksPerMod = 1024;

    /** A chunk builds at most this many children and properties in any one node, and this many nodes and
        properties in all; what lies beyond is skipped and the rest loads. Far above any state a processor
        stores, these keep the work of a restore bounded whatever a chunk holds. */
    static constexpr int maxStoredChildren = 4096;
    static constexpr int maxStoredProperties = 1024;
    static constexpr int maxStoredItems = 1 << 17;

    //==============================================================================
    // Settings (InternalPluginSettings.cpp).
    void loadSettingsIfNeeded();
    void setSetting (juce::String key, const juce::var& value);

    /** The favourite-preset slots: the ten the settings keep, and any appended after them. A slot is empty
        (unassigned) when it holds no name, lies past the list, or holds a name that could lead a preset load
        out of the preset folders (a path separator, ".."). Message thread. */
    static constexpr int numFavorites = 10;
    juce::String getFavorite (int slot) const;
    /** Stores the slot at once, and for a master whose settings are loaded writes the product settings file,
        so that a favourite survives another editor closing later or the host going down. A slot at or past
        the end of the list is appended to it (and not stored in the settings, which keep slots 0-9); a
        negative slot is ignored; an unusable name empties the slot. Message thread. */
    void setFavorite (int slot, const juce::String& name);
    static bool isUsableFavoriteName (const juce::String& name);

    /** Stops the load threads, parks the message thread until the processor is gone (when a host destroys it
        on a thread of its own) and saves a master's settings, once: the most-derived class calls it first
        in its destructor, while its members and its own name still exist; the base destructor calls it
        for a class that does not. Message thread, or a host's thread tearing the processor down. */
    void saveSettingsAtTeardown();

    //==============================================================================
    // Load-save thread (InternalPluginLoadSave.cpp).
    void stopLoadThreads();
    juce::CriticalSection& getLoadSaveLock() noexcept { return loadSaveLock; }

    //==============================================================================
    // The public fields, by the thread that owns them:
    // - Construction only, then read anywhere: pluginType, sharedData, needsChannelPair, alwaysMix,
    //   alwaysProcessMods, oversampleBelowRate, the parameters' objects (enabledParam, mixParam, liveParam,
    //   recordLengthParam, recordSyncParam; their values are atomics any thread may read and set).
    // - Message thread (the load threads while they restore): the trees packs, presets, meta, state, settings
    //   and referenceState (their handles also under stateLock), presetFiles, presetList and favorites (under
    //   presetLock), presetScanner, presetSearcher, loadSaveThread, api, modsBroadcaster, masterPlugin,
    //   gesturesInProgress, armToRec, recordMods, usageStatsSent, loadDefaultPresetOnPrepare,
    //   defaultPresetName, presetSearchText, presetCategory, currentPresetIndex, presetLoadRequested,
    //   oversamplingFactor; the modulator lists mods, metaMods, midiMods and their states (each under its list's
    //   lock; the audio thread reads its snapshots instead).
    // - Audio thread, sized and reset by prepare while no block runs: inNode, outNode, the three mod snapshots,
    //   fade, fadeGains, upsampledChannels, lastProgramChange, oversampler, oversamplerChannels, workBuffer,
    //   pairBuffer, upsampledBlock, dryBuffer, mixSmoother; midiInLevel and midiOutLevel, which meters read
    //   through atomic references. hostSampleRate is written by prepare and read by any thread after it.
    // - Any thread: the atomics modsDirty, fadeLevelDb, keyboardNotesWaiting, heldNotes and
    //   followHostTransport; keyboardState, under its own lock; limiter, whose settings are atomics the audio
    //   thread reads while it processes.
    std::unique_ptr<Preset_Scanner> presetScanner;
    bool usageStatsSent = false;
    AudioNode inNode{"in"};
    AudioNode outNode{"out"};
    std::atomic<bool> followHostTransport{true};
    float hostSampleRate = 44100.0f;

    AutoMod::ModList mods, metaMods, midiMods;
    AutoMod::StateList modStates, metaModStates, midiModStates;
    ModSystemSnapshot modSnapshot, metaModSnapshot, midiModSnapshot;
    std::atomic<int> modsDirty{7};
    bool recordMods = false;
    /** When set, a processor that is not the master drives its modulators as the master does. */
    bool alwaysProcessMods = false;

    MidiParam recordLengthParam;
    MidiParam recordSyncParam;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> fade;
    /** The fade's floor (dB): at or below it the road plays the dry signal only. */
    static constexpr float fadeFloorDb = -100.0f;
    /** A driver evaluates its modulators once per step of this length, counted on its own sample clock from
        prepare (64 samples at 48 kHz; rounded to whole samples of the host's rate). */
    static constexpr double modulationStepSeconds = 64.0 / 48000.0;
    /** The fade's level as the audio thread last left it (dB); the floor until the first processed block. */
    std::atomic<float> fadeLevelDb{fadeFloorDb};
    /** The fade's gain per sample of the block being faded; sized at prepare. */
    juce::AudioBuffer<float> fadeGains;
    float midiInLevel = 0.0f, midiOutLevel = 0.0f;
    float* upsampledChannels[64] = {};
    juce::MidiKeyboardState keyboardState;
    /** Raised when a note is played on the on-screen keyboard (off the audio thread): the audio thread takes
        the keyboard state's lock to merge its notes only when there are some, or host MIDI to show on it. */
    std::atomic<bool> keyboardNotesWaiting{false};
    std::atomic<int> heldNotes{0};
    std::unique_ptr<PresetSearcher> presetSearcher;
    juce::WeakReference<InternalPlugin> masterPlugin;
    juce::Array<int> gesturesInProgress;
    bool armToRec = false;
    int lastProgramChange = -1;
    int oversamplingFactor = 1;
    int oversampleBelowRate = 96000;
    /** The master's oversampler for the current channel count; null when it does not oversample. */
    HalfBandOversampler* oversampler = nullptr;
    /** Index c holds the oversampler for c + 1 channels. */
    std::vector<std::unique_ptr<HalfBandOversampler>> oversamplers;
    int oversamplerChannels = 0;
    juce::AudioBuffer<float> workBuffer;
    /** The two channels an oversampling master with needsChannelPair works in for a mono layout. */
    juce::AudioBuffer<float> pairBuffer;
    juce::dsp::AudioBlock<float> upsampledBlock;
    std::unique_ptr<PlugLoadSave> loadSaveThread;
    juce::CriticalSection loadSaveLock;
    juce::ValueTree packs{"packs"}, presets{"presets"}, meta{"meta"}, state{"state"}, settings{"settings"},
        referenceState{"state"};
    juce::StringArray presetFiles, presetList, favorites;
    /** Set by setPresetsTree until the next quick refresh: the presets tree is not the library's list then. */
    bool presetsTreeInstalled = false;
    /** The name last asked of loadPreset, and the last preset whose file gave no state; under presetLock. */
    juce::String requestedPresetName, unappliedPresetName;
    /** Raised while a preset load waits for the fade: the road fades the wet signal out meanwhile. */
    std::atomic<bool> presetFadePending{false};
    /** Guards `favorites`: the settings load, the teardown save and the editors take it (all on the message
        thread today; the lock keeps a caller on another thread safe). */
    juce::CriticalSection favoritesLock;
    /** Guards the presets list and the preset metadata; re-entrant. */
    juce::CriticalSection presetLock;
    bool loadDefaultPresetOnPrepare = true;
    juce::String defaultPresetName{"Default"};
    juce::String presetSearchText, presetCategory;
    int currentPresetIndex = -1;
    bool presetLoadRequested = false;
    int pluginType = -1;
    API_Adaptor api;
    juce::SharedResourcePointer<MySharedData> sharedData;
    juce::ChangeBroadcaster modsBroadcaster;
    std::unique_ptr<SimpleLimiter> limiter;
    bool alwaysMix = false;
    /** Set by an effect that reads channels 0 and 1 as a pair (in its constructor): a one-channel block then
        reaches processBlock_internal as two channels holding the same input, and only channel 0 of the result
        is written back. */
    bool needsChannelPair = false;
    /** Cleared (in its constructor) by an owner that runs this processor's road inside its own block and
        never blends it with its input through mixToBuffer (a generator whose output the owner uses as a
        signal): the road then copies its input only when its own fade or mix reads the copy. */
    bool ownerMixesDry = true;
    MidiParam enabledParam;
    MidiParam mixParam;
    juce::AudioBuffer<float> dryBuffer;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> mixSmoother;
    MidiParam liveParam;

protected:
    explicit InternalPlugin (const juce::AudioProcessor::BusesProperties& buses);

    bool isMaster = false;
    std::atomic<bool> loading{false}, saving{false};
    /** Restores running on a caller's thread; the processor reports a load while there is one. */
    std::atomic<int> restoring{0};
    /** The thread inside `processBlock`, or null between blocks. */
    std::atomic<juce::Thread::ThreadID> blockThread{nullptr};

    /** An effect's settled block (see processSettledBlock): processes it as processBlock_internal would and
        returns true, or returns false having done nothing that processBlock_internal, called next for the same
        block, does not do again to the same effect. It is asked only after a block of the road's short way in
        which the effect raised `effectSettled`, with no parameter written since and a block of the same
        length; it makes the test of whatever else may have moved. Audio thread. */
    virtual bool processSettledBlock_internal (juce::AudioBuffer<float>&) { return false; }
    /** Lowered by the road before each block of its short way; raised by an effect whose block left it so
        that the next one, with no parameter written in between, needs only its settled processing. */
    bool effectSettled = false;
    /** Whether the road ever takes a settled block: not the master's, nor one that drives modulators, nor one
        whose owner blends it with its input unless it blends its own Mix. An effect whose test of its own
        block costs something asks this first. */
    bool mayCallBlocksSettled() const noexcept { return !isMaster && !drivesMods() && (!ownerMixesDry || alwaysMix); }

    /** Guards the handles of `state`, `referenceState` and `pendingState` against hosts that set and get
        state on different threads. Never taken on the audio thread. */
    juce::CriticalSection stateLock;
    /** The node a running restore brings in; invalid when none is under way. A save from another thread in
        the meantime stores this node, so that the host gets the state it gave, whole. */
    juce::ValueTree pendingState;
    /** The product settings tree, fetched on the message thread for the settings load. */
    juce::ValueTree productSettings;
    /** The product whose file the settings are written to: the most-derived class's name when they were
        fetched (the base destructor only knows its own). */
    juce::String settingsProduct;
    bool settingsSavedAtTeardown = false;

private:
    friend class PlugLoadSave;

    /** Raises keyboardNotesWaiting for notes that do not come from the road's own merge. */
    struct KeyboardWatcher : juce::MidiKeyboardState::Listener
    {
        explicit KeyboardWatcher (InternalPlugin& o)
            : owner (o)
        {
        }
        void handleNoteOn (juce::MidiKeyboardState*, int, int, float) override;
        void handleNoteOff (juce::MidiKeyboardState*, int, int, float) override;
        InternalPlugin& owner;
    };

    KeyboardWatcher keyboardWatcher{*this};
    /** Restores `node` into the processor on the calling thread, once no block is in flight; returns when
        every parameter, modulator and scene holds its restored value. */
    void restoreNow (const juce::ValueTree& node);
    void restoreNode (juce::ValueTree node);
    void restoreMods (const juce::ValueTree& node);
    /** Restores the meta or the MIDI list from its "metaMod" or "midiMod" children; a node that does not
        count the list (an older state) leaves it as it is. */
    void restoreSideMods (const juce::ValueTree& node, bool midi);
    /** Makes the meta or the MIDI list exactly n long: new MIDI modulators read the source of their position. */
    void setNumSideMods (bool midi, int n);
    void restoreLinks (AutoMod& mod, const juce::ValueTree& modLinks);
    void restoreOlderLinks (const juce::ValueTree& node);
    /** Returns once the block that the audio thread may have started before a restore raised its flag is done. */
    void waitForBlockInFlight();
    /** After a restore into a prepared processor: prepares the effect again at the same rate and size, so that
        every glide and every value an effect derives at prepare starts from the restored settings, as it does
        when a host restores before it prepares. No block runs the effect meanwhile. */
    void settleAfterRestore();
    /** Closes the settings windows that show this processor's panels; defined with the windows, in
        ui/SettingsWindow.cpp. Any thread. */
    void closeSettingsWindows();

    void setPendingState (const juce::ValueTree& node);
    void clearPendingState (const juce::ValueTree& onlyIf);
    juce::ValueTree selectStateNode (juce::ValueTree& tree);
    void saveModList (juce::ValueTree& node, AutoMod::ModList& list, const juce::Identifier& countKey,
                      const char* childPrefix);

    void configureCommonParameters();
    void onLiveChanged();
    void countHeldNotes (const juce::MidiBuffer& midi);
    void processSlice (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);
    static void copyToChannelPair (juce::AudioBuffer<float>& pair, const float* source, int numSamples,
                                   bool sourceIsClear);
    void writeToMidiMonitor (const juce::MidiMessage& message);
    float inputLevelFor (const juce::AudioBuffer<float>& buffer, int numSamples);
    /** Evaluates the modulators over `numSamples` samples heard at `level`, the first of them lying
        `transportOffsetSeconds` after the position the shared transport holds, and sums their values per
        parameter (buildMods past its gate). */
    void evaluateMods (int numSamples, float level, double transportOffsetSeconds);
    /** A driver's effect and modulators over its work buffer of a slice (InternalPluginModSteps.cpp): the
        modulators are evaluated at the end of every step of the modulation clock and take effect from the
        next sample on, so that where they move a parameter follows the sample clock, never the host's
        blocks. `hostSamples` is the slice's length at the host's rate, which its MIDI counts in. */
    void driveModulatedEffect (juce::AudioBuffer<float>& work, const juce::MidiBuffer& midi, int hostSamples);
    /** Moves the modulation clock on by samples that no step hears (a block at rest, or one while loading). */
    void passModulationClock (int numSamples) noexcept;
    /** The end of a step of the modulation clock: evaluates the modulators over it and applies their values. */
    void endModulationStep();
    /** False when there is nothing to drive: no meta or MIDI modulators, and at most one main one, of no kind
        (the master's usual list). The road asks every block: inline, and without taking a reference. */
    bool hasModulationToDrive() const noexcept
    {
        if (!metaModSnapshot.mods.isEmpty() || !midiModSnapshot.mods.isEmpty())
            return true;

        const int size = modSnapshot.mods.size();
        if (size != 1)
            return size > 1;

        const auto* first = modSnapshot.mods.getObjectPointerUnchecked (0);
        return first != nullptr && first->getType() != AutoMod::NONE;
    }
    bool drivesMods() const noexcept { return isMaster || alwaysProcessMods; }
    /** Reports the effect's latency with, for a master, its oversampler's: the one place that sets it. */
    void reportLatency();
    void clearModulatorParams (AutoMod& mod);
    void retire (juce::ReferenceCountedObjectPtr<AutoMod> mod, AutoMod::ModStatePtr modState);
    void purgeRetired();
    void modListChanged (int bits);
    bool refreshSnapshot (AutoMod::ModList& list, AutoMod::StateList& states, ModSystemSnapshot& snapshot);
    void resetAudioModDisplays (int numSamples);
    void commitMetaVisualModulation (AutoMod& mod, int numSamples);

    /** Hands program-change preset steps from the audio thread to the message thread without allocating. */
    struct PresetStepper : public juce::AsyncUpdater
    {
        explicit PresetStepper (InternalPlugin& o)
            : owner (o)
        {
        }
        ~PresetStepper() override { cancelPendingUpdate(); }
        void handleAsyncUpdate() override;

        InternalPlugin& owner;
        std::atomic<int> pendingSteps{0};
    };

    /** What a block needs of the road's own state to take the short way (see processBlock). Only the full
        road changes any of it, and a road changes role only between prepares. */
    bool roadStateAtRest() const noexcept;
    /** What else a master's block needs to take the short way: its Mix full, its channels those the
        oversampler is set for, no modulation written for display since the last pass. */
    bool masterBlockAtRest (const juce::AudioBuffer<float>& buffer) const noexcept;
    /** Every step of the road, for a block that cannot take the short way; slices a block longer than
        prepared. Out of line, so that a block at rest does not pay for its frame. */
    [[gnu::noinline]] void processBlockFully (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);
    /** Whether the settled block may run (see processSettledBlock): the record holds for this block, and
        nothing that moves without a parameter write has moved. */
    bool settledBlockHolds (const juce::AudioBuffer<float>& buffer) noexcept;
    /** The master's short way for a block with nothing to do around its effect. */
    void processMasterAtRest (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);
    /** The master moves the shared transport: from the host's play head, or by itself when it runs alone. */
    void moveTransport (int hostSamples);

    // Audio-thread working storage, sized at construction or prepare.
    /** roadStateAtRest as the last block found it; cleared by every block that takes the full road, by
        prepare, and by a change of role. */
    bool roadAtRest = false;
    /** What processSettledBlock needs of the last block: that it took the inner road's short way with both
        nodes idle, the effect settled, no input kept for the owner and no MIDI out; the block length; and
        ParameterValueObject::valueWrites as it began. Cleared by the full road and by prepare. */
    struct SettledRoad
    {
        bool valid = false;
        int numSamples = 0;
        juce::uint32 valueWrites = 0;
    } settledRoad;
    /** The view through which a road works on its block where it lies (an inner road's short way, and any
        road at the host's rate): kept from block to block while it refers to the same channels, so that a
        block does not build one afresh. */
    juce::AudioBuffer<float> roadView;
    int maxHostSlice = 0;
    int internalSampleRate = 0;
    /** The rate and block size the effect was last prepared with; 0 until it was. */
    double preparedInternalRate = 0.0;
    /** The delay the effect last reported through setEffectLatency, in samples of its internal rate. */
    int effectLatency = 0;
    /** Set once prepareToPlay has decided whether the master oversamples; until then its latency is foreseen. */
    bool oversamplingDecided = false;
    int preparedInternalBlock = 0;
    /** The modulation clock of a road that drives modulators: samples of the internal rate since prepare,
        the length of one step of it (a whole number of host samples, about 1.3 ms: see prepareToPlay), how
        far into its step it stands, and the sum of squares of the first input channel heard in that step. */
    juce::int64 modulationClock = 0;
    int modulationStep = 1;
    int stepFill = 0;
    double stepSquares = 0.0;
    /** The modulation clock where the host block now processed began, and where the shared transport's
        position stands: a modulator evaluated over a step reads the transport moved on by the difference. */
    juce::int64 hostBlockClock = 0, transportClock = 0;
    /** The MIDI of one piece of a modulated block, and the MIDI the effect left in the pieces so far. */
    juce::MidiBuffer pieceMidi, piecesMidiOut;
    /** Raised by a restore: the next full block starts the Mix glide where the Mix now stands. */
    std::atomic<bool> mixSettlePending{false};
    juce::MidiBuffer sliceMidi, localMidi, midiLearnIn, midiLearnOut, midiOutCollected;
    juce::Array<juce::WeakReference<MidiParam>> touchedParams, previouslyTouchedParams;
    bool linksBusyThisBlock = false;
    /** ParameterValueObject::modulationWrites as the master's last commit pass over its parameters saw it. */
    juce::uint32 committedModulationWrites = 0;
    /** False until the first commit pass, which runs whatever the count says. */
    bool modulationCommitted = false;
    PresetStepper presetStepper{*this};

    // Objects taken out of a list stay here until the audio thread can no longer hold them, so that the
    // last reference to a modulator or a state is never released on the audio thread.
    juce::ReferenceCountedArray<AutoMod> retiredMods;
    juce::Array<AutoMod::ModStatePtr> retiredStates;

    /** A purchase of the loaded preset: whether it is owned now, and the store's record when it was asked for. */
    struct PresetPurchase
    {
        bool owned = false;
        juce::ValueTree record;
    };
    /** Made by the first purchase; its type is complete only where purchases are made and where this ends. */
    std::unique_ptr<PurchaseRuns<InternalPlugin, PresetPurchase>> purchases;

    JUCE_DECLARE_WEAK_REFERENCEABLE (InternalPlugin)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InternalPlugin)
};

//==============================================================================
/** The processor's "Plug Load-Save" thread. Nothing starts it today: restores run on the caller's thread and
    the settings are applied on the message thread (loadSettingsIfNeeded, under loadSaveLock). A start would
    raise the processor's loading (settings) or saving flag, and the thread only lowers it again and stops.
    `tree` holds the node last restored, which the settings load reads. */
class InternalPlugin::PlugLoadSave : public juce::Thread
{
public:
    enum Mode
    {
        settingsMode = 0,
        saveMode = 1,
        restoreMode = 2,
        presetSaveMode = 3
    };

    explicit PlugLoadSave (InternalPlugin& owner);
    ~PlugLoadSave() override;

    /** Stops a running job (waiting up to `stopTimeoutMs`; a settings load is let finish), then runs `newMode`
        on `node` (the node last restored). Never called on this thread. */
    void start (int newMode, juce::ValueTree node, int stopTimeoutMs);
    void run() override;

    InternalPlugin* owner;
    /** The node last restored; the settings load reads its settings parameters from a copy of it. */
    juce::ValueTree tree;
    std::atomic<int> mode{settingsMode};
};
