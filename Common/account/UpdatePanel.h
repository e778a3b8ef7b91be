#pragma once

// The "GET UPDATES" section of the account window: the maker's products with the installed and the
// available version and a button that tells the state ("Download", "Install", "Get Update", "Up To Date")
// and opens the product's page. It keeps the per-user "Updates" folder free of old installers.
//
// The versions come from the web API. While the service cannot be reached the panel says so and asks
// again only every 30 seconds.

#include "online/API_Adaptor.h"
#include "ui/ColorShiftingComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

class UpdatePanel : public ColorShiftingComponent,
                    public juce::Button::Listener,
                    public juce::ChangeListener,
                    public juce::Timer
{
public:
    explicit UpdatePanel (juce::ValueTree userData);
    ~UpdatePanel() override;

    /** The local installer file of an installer address: the last name of its path, when that is a legal
        file name, in the "Updates" folder; juce::File() otherwise. */
    static juce::File getUpdateFileForURL (const juce::URL& url);
    bool isInstalled (const juce::String& productName) const;
    float getInstalledVersion (const juce::String& productName) const;

    /** Deletes the installers (".pkg", ".exe") in the "Updates" folder created more than three days ago. */
    static void removeOldInstallers();

    void paint (juce::Graphics&) override;
    void resized() override;
    void buttonClicked (juce::Button*) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void timerCallback() override;

    /** True after a check that got no versions, until the next check starts. */
    bool hasCheckFailed() const noexcept { return checkFailed; }

    juce::ValueTree userData;
    juce::ValueTree versions;
    juce::OwnedArray<juce::HyperlinkButton> productLinks;
    juce::OwnedArray<juce::TextButton> rowButtons;
    API_Adaptor api;

    static constexpr int retryIntervalMs = 30000;

private:
    void requestVersions();
    void updateRows();
    float columnWidth() const { return (float) (getWidth() - 40) * 0.25f; }

    juce::uint32 lastRequestTime = 0;
    bool checkFailed = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UpdatePanel)
};
