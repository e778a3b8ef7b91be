// The Standalone application: the framework's stand-alone window around the product, with two more entries in
// its options menu ("Manage Plugins" and "About"). Started with a scanner worker's command line, the same
// executable serves as the worker that scans external plug-ins, and opens no window.

#include "editor/AboutBox.h"
#include "hosting/CustomPluginScanner.h"
#include "hosting/HostingWindows.h"
#include "shared/MySharedData.h"

#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

namespace
{
// Its own options button covers the framework's, and its menu answers two entries here and passes
// the others to the base class's handleMenuResult. takeOverOptionsButton() must be called once the
// window is built; until then the framework's button stays in use.
class CantrelStandaloneWindow : public juce::StandaloneFilterWindow
{
public:
    using juce::StandaloneFilterWindow::StandaloneFilterWindow;

    /** The framework's options button, hidden under ours, which adds to its menu. */
    void takeOverOptionsButton()
    {
        // The framework's button is found by its label among the direct children. Ours carries the
        // same label, so it is excluded by address, or a second call would hide it too.
        for (auto* child : getChildren())
            if (auto* button = dynamic_cast<juce::TextButton*> (child); button != nullptr && button != &options)
                if (button->getButtonText() == "Options")
                    button->setVisible (false);

        options.setTriggeredOnMouseDown (true);
        options.onClick = [this] { showOptionsMenu(); };
        juce::Component::addAndMakeVisible (options);
        // The button joins after the window was first laid out, so it has no bounds until this
        // call.
        resized();
    }

    void resized() override
    {
        // The base class lays out first. With a title bar 26 pixels high, our button is then 18
        // high.
        juce::StandaloneFilterWindow::resized();
        options.setBounds (8, 6, 60, getTitleBarHeight() - 8);
    }

    enum MenuItems
    {
        // The first four values, 1 to 4, are the numbers the base class's handleMenuResult acts
        // on, so their order must stay. Zero is left out because a dismissed menu returns it.
        audioSettings = 1,
        saveState,
        loadState,
        resetState,
        managePlugins,
        about
    };

private:
    void showOptionsMenu()
    {
        juce::PopupMenu menu;
        menu.addItem (audioSettings, "Audio/MIDI Settings...");
        menu.addSeparator();
        menu.addItem (saveState, "Save current state...");
        menu.addItem (loadState, "Load a saved state...");
        menu.addSeparator();
        menu.addItem (resetState, "Reset to default state");
        menu.addSeparator();
        menu.addItem (managePlugins, "Manage Plugins");
        menu.addItem (about, "About");

        menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&options),
                            [safe = juce::Component::SafePointer<CantrelStandaloneWindow> (this)] (int result)
                            {
                                // The menu answers later, when the window may already be deleted;
                                // the safe pointer is null then and the choice is dropped.
                                if (safe != nullptr)
                                    safe->handleOptionsResult (result);
                            });
    }

    void handleOptionsResult (int result)
    {
        if (result == managePlugins)
            openPluginListWindow();
        else if (result == about)
            new AboutBox();
        else if (result != 0)
            handleMenuResult (result);
    }

    juce::TextButton options{"Options"};
    // Holding this reference keeps the shared data alive for as long as the window exists.
    juce::SharedResourcePointer<MySharedData> sharedData;
};

class CantrelStandaloneApp : public juce::JUCEApplication
{
public:
    CantrelStandaloneApp()
    {
        juce::PropertiesFile::Options options;
        options.applicationName = getApplicationName();
        options.filenameSuffix = ".settings";
        options.folderName = "~/.config";
        // The storage parameters must be set before initialise() asks for the user settings.
        appProperties.setStorageParameters (options);
    }

    const juce::String getApplicationName() override { return JucePlugin_Name; }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    // A scanner worker is a second process of this executable, so it must be able to start while
    // the application runs.
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String& commandLine) override
    {
        // A scanner worker serves its coordinator and shows nothing.
        if (checkPluginScannerWorker (commandLine))
            return;

        // The last argument, false, leaves the settings file owned by appProperties, so the window
        // must not outlive it.
        window = std::make_unique<CantrelStandaloneWindow> (
            getApplicationName(),
            juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
            appProperties.getUserSettings(), false);
        window->takeOverOptionsButton();
        window->setVisible (true);
    }

    void shutdown() override
    {
        // The window goes first because it uses the settings, which are saved last. In a worker it
        // is null already.
        window = nullptr;
        releasePluginScannerWorker();
        appProperties.saveIfNeeded();
    }

    void systemRequestedQuit() override
    {
        if (window != nullptr)
            window->pluginHolder->savePluginState();

        // Cancelled modal components need the message loop to close, so the quit is tried again
        // 100 ms later, and repeated until none is left.
        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
        {
            juce::Timer::callAfterDelay (100,
                                         []
                                         {
                                             if (auto* app = juce::JUCEApplicationBase::getInstance())
                                                 app->systemRequestedQuit();
                                         });
        }
        else
        {
            quit();
        }
    }

private:
    juce::ApplicationProperties appProperties;
    std::unique_ptr<CantrelStandaloneWindow> window;
};
} // namespace

juce::JUCEApplicationBase* juce_CreateApplication() { return new CantrelStandaloneApp(); }
