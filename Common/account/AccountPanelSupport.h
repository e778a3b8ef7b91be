#pragma once

// What the account window's panels share: the readiness test before a refresh (with a switch for tests
// that have no painted editor), the picture chooser (replaceable, so a test can hand in a file), the
// merge of sign-in and profile replies into the user data, and the placeholder rule of editable fields.

#include "online/API_Adaptor.h"
#include "shared/MySharedData.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace AccountPanels
{
/** The readiness test of the account panels (a native window, 500 ms of uptime, a top-level component,
    a painted interface, a size), or only a size while the override is on. */
bool isReady (const juce::Component& component, const MySharedData& shared);

/** Tests with no editor on screen switch the window and painting parts of the readiness test off. */
void setReadinessOverride (bool readyWithoutWindow);

/** Asks for a picture file and calls back with the choice (an empty file when cancelled). The default
    opens a file browser, modal, inside the window the view sits in (see WindowDialogs), where the user can reach
    it, and returns it: the caller owns it, and deleting it closes it unanswered. A test installs a function that
    answers at once; nothing is returned then. */
using PictureChooser = std::function<void (std::function<void (const juce::File&)>)>;
std::unique_ptr<juce::Component> choosePicture (juce::Component& view, const juce::String& title,
                                                std::function<void (const juce::File&)> done);
void setPictureChooser (PictureChooser chooser);

/** The user-data fields a web reply may set. */
const juce::StringArray& userFields();

/** Merges a sign-in or profile reply into the user data through the shared filter (UserReplies::merge): only
    the user fields above and the product records; secrets and other fields stay out. Returns whether anything
    was merged. */
bool mergeUserReply (MySharedData& shared, const juce::ValueTree& reply);

/** Signs the user out: the session is ended at the server (without waiting for its answer), the token
    forgotten, and the user data cleared and saved; then done is called. A purchase still at the store is
    waited for first (its outcome is told before the sign-out), so the sign-out may come later, on the message
    thread; a second request while one waits adds nothing. Message thread. */
void signOut (MySharedData& shared, std::function<void()> done = {});

/** One editable profile text: its field, the text it last showed from the data, the user-data key an edit
    is saved under and the key it is sent as. */
struct ProfileField
{
    juce::TextEditor* editor;
    juce::String* shown;
    const char* userKey;
    const char* sentKey;
};

/** For the field whose editor lost the focus: when its text is a real edit (not what it showed, not empty, not
    the missing-value mark) saves it in the user data and queues it alone on the view's client, whose worker
    sends it (the message thread never waits for it). Whether it was queued. */
bool sendProfileEdit (MySharedData& shared, API_Adaptor& api, juce::TextEditor& editor,
                      std::initializer_list<ProfileField> fields, const juce::String& missingMark = {});

/** The adaptor's stored replies, newest first, after dropping the old ones when more than nine are stored. */
juce::Array<API_Adaptor::Response> newestReplies (API_Adaptor& api);

/** The text of a field that the user may have left on its placeholder: empty when it is one of them. */
juce::String typedText (const juce::String& text, const juce::StringArray& placeholders);
} // namespace AccountPanels
