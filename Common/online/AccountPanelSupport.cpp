/*
 * Helpers shared by the account panels: when a panel may refresh, how a picture is picked, and how
 * user data is taken over or cleared. The readiness flag and the picture chooser are process-wide
 * and can be replaced, which lets panels run without a window or a dialog. Replies pass through
 * mergeUserReply, which copies known fields only, before they reach the shared data.
 */
#include "online/AccountPanelSupport.h"

#include "online/AccountLinks.h"
#include "online/WebApiSettings.h"
#include "ui/RefreshGuard.h"

#include <atomic>
#include <memory>

namespace
{
std::atomic<bool> readyWithoutWindowFlag{false};

struct Chooser
{
    AccountPanels::PictureChooser choose;
    std::unique_ptr<juce::FileChooser> dialog;
};

Chooser& chooser()
{
    static Chooser instance;
    return instance;
}
} // namespace

namespace AccountPanels
{
bool isReady (const juce::Component& component, const MySharedData& shared)
{
    // With the override on, a non-empty size is enough and the shared data is not consulted.
    if (readyWithoutWindowFlag.load())
        return component.getWidth() > 0 && component.getHeight() > 0;
    return isReadyForRefresh (component, shared);
}

void setReadinessOverride (bool readyWithoutWindow) { readyWithoutWindowFlag = readyWithoutWindow; }

void choosePicture (const juce::String& title, std::function<void (const juce::File&)> done)
{
    auto& c = chooser();
    if (c.choose != nullptr)
    {
        c.choose (std::move (done));
        return;
    }

    // A new click replaces the dialog of the last one.
    c.dialog = std::make_unique<juce::FileChooser> (title, juce::File(), "*.jpg;*.jpeg;*.png", true);
    c.dialog->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                           [done = std::move (done)] (const juce::FileChooser& fc) { done (fc.getResult()); });
}

void setPictureChooser (PictureChooser newChooser) { chooser().choose = std::move (newChooser); }

const juce::StringArray& userFields()
{
    static const juce::StringArray fields{"id",       "userId", "email",        "orvo_id", "name",   "user_name",
                                          "headline", "url",    "userHeadline", "userURL", "balance"};
    return fields;
}

bool mergeUserReply (MySharedData& shared, const juce::ValueTree& reply)
{
    if (!reply.isValid())
        return false;

    juce::ValueTree record ("userData");
    for (const auto& field : userFields())
        if (reply.hasProperty (field))
            record.setProperty (field, reply.getProperty (field), nullptr);

    for (const auto& child : reply)
    {
        const auto type = child.getType().toString();
        // A type survives only if filtering leaves it unchanged: "Synth_2" passes, while "Synth-2"
        // would become "Synth2" and is skipped.
        if (type == AccountLinks::productIdentifier (type) && child.hasProperty ("version"))
        {
            juce::ValueTree product (child.getType());
            product.setProperty ("version", child.getProperty ("version"), nullptr);
            record.appendChild (product, nullptr);
        }
    }

    // A reply with nothing usable leaves the shared data untouched.
    if (record.getNumProperties() == 0 && record.getNumChildren() == 0)
        return false;
    shared.update_HM_UserData (record);
    return true;
}

void signOut (MySharedData& shared)
{
    WebIdentity::clearToken();
    shared.logout();
}

juce::String typedText (const juce::String& text, const juce::StringArray& placeholders)
{
    // Only a field that equals a placeholder exactly counts as empty.
    return placeholders.contains (text) ? juce::String() : text;
}
} // namespace AccountPanels
