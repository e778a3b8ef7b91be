#pragma once

// The one object per process that every processor and every editor shares: the signed-in user's data, the
// per-product settings trees, the registry of live processors and the focus, the shared transport, the
// content library, the MIDI monitor ring, process-wide flags, two application commands and the crash log.
//
// It is reached only through juce::SharedResourcePointer<MySharedData>: the first holder creates it, every
// further holder shares it, and the last holder to go writes the user data and every product's settings.
//
// Sources, by concern: MySharedData.cpp (lifetime, commands, crash log, measure length),
// MySharedDataFiles.cpp (user data and settings files), MySharedDataFocus.cpp (registry and focus),
// MySharedDataPlugins.cpp (known plug-ins, audio device, pack archives and the updates folder).

#include "core/SeqLock.h"
#include "core/UserIdentity.h"
#include "transport/CustomPlayHead.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <memory>

class InternalPlugin;
class AutoMod;
class MidiParam;
class LibraryManager;
class StorePurchases;

class HM_PluginFormatManager;

class MySharedData : public juce::ChangeListener,
                     public juce::ApplicationCommandTarget,
                     public juce::ValueTree::Listener,
                     public juce::ChangeBroadcaster,
                     public juce::AsyncUpdater
{
public:
    MySharedData();
    ~MySharedData() override;

    /** The e-mail address that stands for "nobody is signed in"; the processors compare against it. */
    static inline const juce::String unregisteredEmail{"nobody@unregistered.haldenmoor.invalid"};

    //==============================================================================
    // Registry and focus (message thread, except where noted).

    /** Adds the processor unless it is there already; nothing inside the plug-in validation tool. Any thread. */
    void registerInstance (InternalPlugin* plugin);

    /** Removes every entry of the processor. Any thread. */
    void deregisterInstance (InternalPlugin* plugin);

    /** Focuses the processor (null clears) and tells every registered processor. */
    void setFocused (InternalPlugin* plugin);

    /** The focused processor, null when none or gone. */
    InternalPlugin* getFocusedPlugin() const;

    /** Focuses the modulator (null clears); sends a change message when the focus changes. */
    void setFocusedMod (AutoMod* mod);

    /** The focused modulator, null when none or gone. */
    AutoMod* getFocusedMod() const;

    /** The focused processor's name, empty when none. */
    juce::String getCurrentProductName() const;

    //==============================================================================
    // Accessors.

    /** The master's internal rate (host rate × oversampling), or the audio setup's rate before a master ran. Hz. */
    float getInternalSampleRate() const;

    /** Written by the master's prepare step. Hz. */
    void setInternalSampleRate (float newRate) { internalSampleRate.store (newRate); }

    /** The master's block size × oversampling factor, written by its prepare step; 512 before. Samples. */
    int getInternalBlockSize() const { return internalBlockSize.load(); }
    void setInternalBlockSize (int newSize) { internalBlockSize.store (newSize); }

    /** The length of one bar of the shared transport, in samples at the internal rate. */
    int getMeasureLengthSamples() const;

    LibraryManager* getLibrary() const { return library.get(); }

    /** The user's purchases at the store, which outlive the views that start them. Message thread. */
    StorePurchases& getPurchases();

    /** The system has no preview player. */
    void* getPreviewPlayer() const { return nullptr; }

    /** Makes sure the framework's default look-and-feel is the style sheet (not inside the validation tool).
        Defined with the UI, in ui/MySharedDataUi.cpp. */
    void refreshStyleSheet();

    /** True only when the signed-in e-mail equals, ignoring case, one of the maintainer identities listed in
        the "identities" property of the "Maintainers" settings (none by default). Any thread: the answer is
        worked out on the message thread whenever either tree changes, so that the workers that ask (the
        administrators' rescanner, a save it makes) never read trees the message thread is changing. */
    bool isUserAdmin() const noexcept { return userIsAdmin.load(); }

    /** The host executable is the platform's plug-in validation tool. */
    static bool isRunningInValidationTool();

    juce::ApplicationCommandManager& getCommandManager() { return commandManager; }

    //==============================================================================
    // MIDI monitor ring: the last few incoming messages, written cyclically.

    static constexpr int midiMonitorSize = 20;

    /** Stores a message in the next ring entry. Audio thread: never allocates or waits; a message that meets
        another writer on its entry is dropped. Sysex is kept as its first bytes only. */
    void pushMidiMonitorMessage (const juce::MidiMessage& message);

    /** The ring entry at index (0..midiMonitorSize - 1), as written last. Any thread. */
    juce::MidiMessage getMidiMonitorMessage (int index) const;

    /** The index of the next entry to be written; the newest is the one before it. */
    int getMidiMonitorIndex() const { return midiMonitorIndex.load (std::memory_order_acquire); }

    //==============================================================================
    // User data (message thread).

    void loadUserData();
    void saveUserData();

    /** A tree referring to the user data itself. */
    juce::ValueTree getUserData() { return userData; }

    // The identity's readers may run on any thread: off the message thread they read a copy that the message
    // thread takes whenever the id, the e-mail or the partner's id changes (the preset rescanner asks whether
    // the user owns a preset, a web reply whether it is about the user).

    /** The signed-in user's id, -1 when none. Any thread. */
    int getUserId() const;

    /** Signed in with our id or the store partner's. Any thread. */
    bool is_Logged_In() const;

    /** The signed-in e-mail, or unregisteredEmail when nobody is signed in. Any thread. */
    juce::String getEmail() const;

    juce::String getUserName() const;
    float getUserBalance() const;
    void setUserBalance (int balance);

    /** Merges a user record from the web service: its properties are set one by one, and its children replace
        the children of the same types. Called off the message thread, the merge is posted to it. */
    void update_HM_UserData (juce::ValueTree record);

    void logout();

    juce::Rectangle<int> getSavedBounds (juce::String windowName);
    void setSavedBounds (juce::String windowName, juce::Rectangle<int> bounds);

    //==============================================================================
    // Product settings (message thread).

    /** The product's settings tree, read from its file the first time; the same tree for every caller.
        Invalid for an empty name; a name that cannot name a file gets a tree that never touches the disk. */
    juce::ValueTree getSettingsFor (juce::String product);

    /** Writes the tree to the product's settings file; nothing for a name that cannot name a file. Returns
        whether the file was written. */
    bool saveSettingsForProduct (const juce::String& product, const juce::ValueTree& tree);

    /** A product name usable as a file name in the settings folder: not empty, no path separator, no "..". */
    static bool isValidProductName (const juce::String& product);

    /** The settings file of the product, or juce::File() when the name is refused. */
    static juce::File getSettingsFileFor (const juce::String& product);

    //==============================================================================
    // Known plug-ins, the audio device and start-up housekeeping (message thread).

    /** Reads "plugins_nonNative.xml" in the per-user folder into the known-plug-in list, creating the file
        empty when missing; an empty or malformed file leaves the list empty. */
    void loadPluginList();

    /** Empties the known-plug-in list; its change message then rewrites the file. */
    void clearPluginList();

    /** The known plug-ins that are not instruments, and those that are, in list order. */
    juce::Array<juce::PluginDescription> getEffectsList() const;
    juce::Array<juce::PluginDescription> getInstrumentsList() const;

    /** The audio device manager, created on first use without opening a device. */
    juce::AudioDeviceManager& getDeviceManager();

    /** Opens the audio device with the product's saved state, else the default device (negative counts take
        the open device's or the defaults). True when a device was open without falling back to the default. */
    bool initAudioDevice (int numInputs, int numOutputs);

    /** Installs the pack archives waiting in the per-user folder, each once and only into the pack folders,
        and empties the "Updates" folder. */
    void checkForNewInstallers();

    /** The folders of the per-user folder that a pack archive may write into. */
    static const juce::StringArray& packFolderNames();

    //==============================================================================
    // Callbacks.

    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void handleAsyncUpdate() override;
    void getAllCommands (juce::Array<juce::CommandID>& commands) override;
    void getCommandInfo (juce::CommandID commandID, juce::ApplicationCommandInfo& result) override;
    bool perform (const InvocationInfo& info) override;
    juce::ApplicationCommandTarget* getNextCommandTarget() override { return nullptr; }
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int index) override;

    enum CommandIDs
    {
        managePluginsCommand = 204,
        downloadPluginsCommand = 208
    };

    //==============================================================================
    // Public data, as the processors, editors and panels use it.

    juce::ValueTree userData{"userData"};
    juce::ValueTree allSettings{"ALLSettings"};

    bool showDebug = false;
    bool online = true;
    bool modLinkMode = false;
    juce::Colour modLinkColour = juce::Colours::blue;
    std::atomic<bool> uiPainted{false};
    /** Set by the first paint of any editor window; panels wait for it before expensive refreshes. */
    std::atomic<bool> editorPainted{false};
    bool noGraphPainting = false;
    std::atomic<bool> noAudioProcessing{false};

    /** The processor that last focused itself, and the modulator last focused in a modulation panel. */
    juce::WeakReference<InternalPlugin> focusedPlugin;
    juce::WeakReference<AutoMod> focusedMod;

    /** The parameter of the last press on a knob, slider or parameter button; every press writes both.
        Message thread. */
    juce::WeakReference<MidiParam> lastTouchedParam, lastClickedParam;

    /** Live processors (not owned). Walk it only under instanceLock. */
    juce::Array<InternalPlugin*> instances;
    juce::CriticalSection instanceLock;

    /** The plug-in formats this process hosts (VST3, LV2), made on first use. Message thread. */
    juce::AudioPluginFormatManager& getFormatManager();
    juce::KnownPluginList knownPluginList;

    CustomPlayHead playHead;

    juce::AudioDeviceManager::AudioDeviceSetup deviceSetup;

    /** The user's chosen library folder; the desktop until one is chosen. */
    juce::File userDirectory = juce::File::getSpecialLocation (juce::File::userDesktopDirectory);
    juce::Image fadeImage;

    /** Set once a processor has loaded its product settings or the audio device was opened; until then
        neither the user data nor device settings are written. */
    std::atomic<bool> settingsLoaded{false};

    std::unique_ptr<juce::AudioDeviceManager> deviceManager;

private:
    // Made by getFormatManager only: the LV2 format reads every installed bundle and unpacks its own
    // description files into a temporary folder as soon as it exists. It creates plug-ins at the internal
    // rate and block size.
    std::unique_ptr<HM_PluginFormatManager> formatManager;

    /** Routes the parameters' and the web client's notices to the message display; defined with the UI, in
        ui/MySharedDataUi.cpp. */
    void installNotices();

    struct MidiMonitorEntry
    {
        juce::uint8 bytes[3] = {0x90, 1, 127};
        juce::uint8 size = 3;
        double timeStamp = 0.0;
    };

    void installCommands();
    void startPluginList();
    void savePluginList();
    void recordDeviceChange();
    void drawFadeImage();
    void createUserFolders();
    void mergeUserData (const juce::ValueTree& record);
    juce::String getProductNameForSettings() const;
    /** Works isUserAdmin out again from the user data and the "Maintainers" settings. Message thread. */
    void refreshUserIsAdmin();

    std::array<SeqLockValue<MidiMonitorEntry>, midiMonitorSize> midiMonitorRing;
    std::atomic<int> midiMonitorIndex{0};

    std::atomic<float> internalSampleRate{0.0f};
    std::atomic<int> internalBlockSize{512};

    juce::ApplicationCommandManager commandManager;
    std::unique_ptr<LibraryManager> library;
    std::unique_ptr<StorePurchases> purchases;

    bool suppressUserDataSave = false;
    std::atomic<bool> userIsAdmin{false};
    UserIdentity identity;
    static inline const juce::Identifier maintainersSettings{"Maintainers"};

    JUCE_DECLARE_WEAK_REFERENCEABLE (MySharedData)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MySharedData)
};

/** Writes the back-trace as the crash log in the per-user folder, replacing the previous one: plain 8-bit
    text, CR LF line ends. Nothing is written when the trimmed back-trace is empty. */
bool writeCrashLog (const juce::String& backTrace);
