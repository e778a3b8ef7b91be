#include "account/AccountPanelSupport.h"

#include "online/StorePurchases.h"
#include "online/WebApiSettings.h"
#include "shared/UserReplies.h"
#include "ui/RefreshGuard.h"
#include "ui/WindowDialogs.h"

#include <algorithm>
#include <atomic>

namespace
{
std::atomic<bool> readyWithoutWindowFlag{false};

AccountPanels::PictureChooser& testChooser()
{
    static AccountPanels::PictureChooser instance;
    return instance;
}

/** Where a user's photos are: the pictures folder, or home where there is none. An empty start would open
    the host's working folder, which is nothing the user chose. */
juce::File startFolder()
{
    const auto pictures = juce::File::getSpecialLocation (juce::File::userPicturesDirectory);
    return pictures.isDirectory() ? pictures : juce::File::getSpecialLocation (juce::File::userHomeDirectory);
}

/** The browser and its filter, made before the dialog box that shows them. */
struct PictureBrowser
{
    juce::WildcardFileFilter filter{"*.jpg;*.jpeg;*.png", "*", "Pictures"};
    juce::FileBrowserComponent browser{juce::FileBrowserComponent::openMode
                                           | juce::FileBrowserComponent::canSelectFiles,
                                       startFolder(), &filter, nullptr};
};

class PictureDialog final : private PictureBrowser, public juce::FileChooserDialogBox
{
public:
    /** Inside the host when there is one, else on the desktop of its own. */
    PictureDialog (const juce::String& title, juce::Component* host)
        : FileChooserDialogBox (title, {}, browser, false, browser.findColour (juce::AlertWindow::backgroundColourId),
                                host)
    {
        setName ("Picture Chooser");
    }

    juce::File chosenFile() const { return browser.getSelectedFile (0); }
};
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

std::unique_ptr<juce::Component> choosePicture (juce::Component& view, const juce::String& title,
                                                std::function<void (const juce::File&)> done)
{
    if (testChooser() != nullptr)
    {
        testChooser() (std::move (done));
        return {};
    }

    // A view on no screen has no window to hold the dialog: that one goes onto the desktop.
    auto* host = view.getPeer() != nullptr ? &WindowDialogs::hostOf (view) : nullptr;
    auto dialog = std::make_unique<PictureDialog> (title, host);
    dialog->setSize (600, 500);
    if (host != nullptr)
        WindowDialogs::showOver (view, *dialog);
    else
        dialog->centreWithDefaultSize (nullptr);

    auto answered =
        [safe = juce::Component::SafePointer<PictureDialog> (dialog.get()), done = std::move (done)] (int result)
    {
        juce::File chosen;
        if (safe != nullptr)
        {
            if (result != 0)
                chosen = safe->chosenFile();
            safe->setVisible (false);
        }
        done (chosen);
    };
    dialog->enterModalState (true, juce::ModalCallbackFunction::create (std::move (answered)), false);
    return dialog;
}

void setPictureChooser (PictureChooser newChooser) { testChooser() = std::move (newChooser); }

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
