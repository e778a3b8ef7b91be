#pragma once

// What the browser tests share: an effect named "Cantrel" whose presets list the test fills, the per-user
// folders emptied around each test, and helpers that wait for the search panel's workers.

#include "browser/PresetBrowserLayout.h"
#include "browser/SearchLayout.h"
#include "core/SharedConstants.h"
#include "editor/Screen.h"
#include "library/LibraryManager.h"
#include "online/WebApiSettings.h"
#include "processor/InternalPlugin.h"
#include "processor/PresetThreads.h"
#include "shared/MySharedData.h"
#include "support/TestHelpers.h"
#include "ui/SettingsWindow.h"
#include "ui/StyleSheet.h"
#include "widgets/WidgetTestHelpers.h"

#include <gtest/gtest.h>

namespace browser_test
{
class BrowserTestEffect : public InternalPlugin
{
public:
    explicit BrowserTestEffect (juce::String effectName = "Cantrel")
        : InternalPlugin (BusesProperties()
                              .withInput ("In", juce::AudioChannelSet::stereo(), true)
                              .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
        , name (std::move (effectName))
    {
        loadDefaultPresetOnPrepare = false;
    }

    ~BrowserTestEffect() override
    {
        if (presetSearcher != nullptr)
            presetSearcher->stopThread (3000);
        if (presetScanner != nullptr)
            presetScanner->stopThread (10000);
        stopLoadThreads();
    }

    const juce::String getName() const override { return name; }
    void prepareToPlay_internal (double, int) override {}
    void processBlock_internal (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    juce::Component* createNativeUI() override { return nullptr; }
    void loadAudio (juce::File file) override { loadedAudio.add (file); }
    void API_DownloadFinished (API_Adaptor::Response) override { ++downloadReplies; }

    /** Makes the presets list exactly these records (each a copy). */
    void setRecords (std::initializer_list<juce::ValueTree> records)
    {
        juce::ValueTree tree ("presets");
        for (const auto& r : records)
            tree.appendChild (r.createCopy(), nullptr);
        setPresetsTree (tree);
    }

    juce::String name;
    juce::Array<juce::File> loadedAudio;
    int downloadReplies = 0;
};

inline juce::ValueTree record (const juce::String& name, const juce::String& pack = {}, const juce::String& path = {})
{
    juce::ValueTree r ("preset");
    r.setProperty ("name", name, nullptr);
    if (pack.isNotEmpty())
        r.setProperty ("pack", pack, nullptr);
    if (path.isNotEmpty())
        r.setProperty ("path", path, nullptr);
    return r;
}

/** The names of the pack nodes of a result tree, in order. */
inline juce::StringArray packNames (const juce::ValueTree& results)
{
    const juce::ScopedLock sl (SearchLayout::searchLock);
    juce::StringArray names;
    for (const auto& pack : results.getChildWithName ("packs"))
        names.add (pack.getProperty ("name").toString());
    return names;
}

/** The "name"s listed under one pack node. */
inline juce::StringArray itemNames (const juce::ValueTree& results, const juce::String& pack)
{
    const juce::ScopedLock sl (SearchLayout::searchLock);
    juce::StringArray names;
    for (const auto& item :
         results.getChildWithName ("packs").getChildWithProperty ("name", pack).getChildWithName ("presets"))
        names.add (item.getProperty ("name").toString());
    return names;
}

/** Puts the component in a window of its own and waits until it shows. */
inline bool showInWindow (juce::Component& c)
{
    c.setVisible (true);
    c.addToDesktop (juce::ComponentPeer::windowHasDropShadow);
    return cantrel::test::pumpUntil ([&] { return c.getPeer() != nullptr && c.isShowing(); }, 3000);
}

/** The dialog the framework holds modal on top, if any. */
inline juce::Component* openModal()
{
    auto& modal = *juce::ModalComponentManager::getInstance();
    return modal.getNumModalComponents() > 0 ? modal.getModalComponent (0) : nullptr;
}

/** The dialog's text button that reads `text`. */
inline juce::TextButton* buttonOf (juce::Component& dialog, const juce::String& text)
{
    for (auto* child : dialog.getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child);
            button != nullptr && button->getButtonText() == text)
            return button;
    return nullptr;
}

/** The browser as the editor opens it, with local presets only: a settings window on a desktop-wide dimmed
    screen, both on top. Going, it cancels a question left open and takes the window away with its screen (the
    window alone once it stands on the desktop). */
struct EditorBrowser
{
    explicit EditorBrowser (InternalPlugin& effect)
    {
        browser = new PresetBrowserLayout (&effect);
        browser->searchLayout.onlineButton.setToggleState (false, juce::sendNotificationSync);
        window = new SettingsWindow ("Cantrel Presets", browser, 1.25f);
        screen = new Screen (window);
        window->stopTimer(); // it stays on the screen as it does while the plug-in has the focus
    }

    ~EditorBrowser()
    {
        if (auto* modal = openModal())
            if (auto* cancel = buttonOf (*modal, "Cancel"))
                cancel->triggerClick();
        cantrel::test::pumpFor (50);
        if (screen != nullptr)
            delete screen.getComponent();
        else if (window != nullptr)
            delete window.getComponent();
        cantrel::test::pumpFor (50);
    }

    SearchLayout& panel() { return browser->searchLayout; }
    SearchCols& cols() { return browser->searchLayout.cols; }

    juce::Component::SafePointer<PresetBrowserLayout> browser;
    juce::Component::SafePointer<SettingsWindow> window;
    juce::Component::SafePointer<Screen> screen;
};

using widgets_test::StyleScope;

/** Per-user folders emptied around each test; the web client points at a closed local port unless a test
    starts the stand-in. */
class BrowserWorld : public ::testing::Test
{
protected:
    void SetUp() override
    {
        clear();
        cantrel::test::useClosedWebRoots();
        if (auto* library = shared->getLibrary())
            library->waitForReader (10000);
    }

    void TearDown() override
    {
        clear();
        cantrel::test::useClosedWebRoots();
    }

    /** Waits until the panel's local search has ended and the posted work has run. */
    static bool waitForSearch (SearchLayout& panel, int timeoutMs = 10000)
    {
        const bool idle = cantrel::test::pumpUntil ([&] { return !panel.isLocalSearchRunning(); }, timeoutMs);
        cantrel::test::pumpFor (50);
        return idle;
    }

    juce::SharedResourcePointer<MySharedData> shared;

private:
    static void clear()
    {
        presetDir().deleteRecursively();
        downloadDirectory().getChildFile ("API").deleteRecursively();
    }
};
} // namespace browser_test
