#include "account/AccountPanelSupport.h"

#include "online/StorePurchases.h"
#include "online/WebApiSettings.h"
#include "shared/UserReplies.h"
#include "ui/RefreshGuard.h"

#include <algorithm>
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

const juce::StringArray& userFields() { return UserReplies::userFields(); }

bool mergeUserReply (MySharedData& shared, const juce::ValueTree& reply) { return UserReplies::merge (shared, reply); }

void signOut (MySharedData& shared, std::function<void()> done)
{
    auto& purchases = shared.getPurchases();
    if (purchases.isSignOutWaiting())
        return;

    purchases.settleBeforeSignOut (
        [weakShared = juce::WeakReference<MySharedData> (&shared), done = std::move (done)]
        {
            auto* data = weakShared.get();
            if (data == nullptr)
                return;

            // The server forgets the session too, so the token cannot be used again by whoever holds it.
            API_Adaptor::endSession (WebIdentity::getToken());
            WebIdentity::clearToken();
            data->logout();
            if (done)
                done();
        });
}

bool sendProfileEdit (MySharedData& shared, API_Adaptor& api, juce::TextEditor& editor,
                      std::initializer_list<ProfileField> fields, const juce::String& missingMark)
{
    for (const auto& field : fields)
    {
        if (field.editor != &editor)
            continue;

        // A field left as it was, emptied, or still on the missing-value mark would overwrite the server's
        // profile with what it already has, or with nothing.
        const auto text = editor.getText();
        if (text == *field.shown || text.isEmpty() || (missingMark.isNotEmpty() && text == missingMark))
            return false;

        *field.shown = text;
        shared.getUserData().setProperty (field.userKey, text, nullptr);
        shared.saveUserData();
        juce::ValueTree info ("userInfo");
        info.setProperty (field.sentKey, text, nullptr);
        api.setUserInfo (info);
        return true;
    }
    return false;
}

juce::Array<API_Adaptor::Response> newestReplies (API_Adaptor& api)
{
    if (api.getResponses().size() > 9)
        api.removeOldResponses();
    auto replies = api.getResponses();
    std::reverse (replies.begin(), replies.end());
    return replies;
}

juce::String typedText (const juce::String& text, const juce::StringArray& placeholders)
{
    return placeholders.contains (text) ? juce::String() : text;
}
} // namespace AccountPanels
