/*
 * Saves presets through the save panel and reads the outcome from the file written, the messages,
 * the toasts on the desktop and the requests that reached a local web server. The fixture points
 * the web API at that server before a panel exists, and the tests sign in by writing to the shared
 * user data, from which the panel decides whether saving is allowed. Where a SettingsWindow holds
 * the panel, a save hides the panel and the window then goes with it, so the tests wait for their
 * pointers to turn null. Clicks, saves and uploads finish on later turns of the message loop,
 * which is why checks follow a pump and not the call itself.
 */
#include "BrowserTestWorld.h"

#include "browser/PresetSavePanel.h"
#include "support/WebStandIn.h"
#include "ui/DisplayWindow.h"
#include "ui/SettingsWindow.h"
#include "ui/StyleSheet.h"

#include <cstdlib>

using namespace browser_test;

// A skip in SetUp leaves out the test body but still runs TearDown, so TearDown touches nothing
// but what the base class has already set up.
class SavePanel : public BrowserWorld
{
protected:
    void SetUp() override
    {
        BrowserWorld::SetUp();
        if (!DisplayWindow::canShowWindows())
            GTEST_SKIP() << "no display";
        // A fatal failure here also keeps the test body from running, so no test goes on without a
        // server to answer it.
        ASSERT_TRUE (standIn.isRunning());
        // Has to come before a test makes its effect and panel, so that whatever they request goes
        // to the local server.
        WebApiSettings::setRoots (standIn.apiRoot(), standIn.siteRoot());
        API_Adaptor::setUserData (shared->getUserData());
    }

    void TearDown() override
    {
        // These two ids are what signIn adds to make a user signed in. They go before the base
        // class tears down, so that a test expecting a signed-out panel finds none left over.
        shared->getUserData().removeProperty ("id", nullptr);
        shared->getUserData().removeProperty ("userId", nullptr);
        BrowserWorld::TearDown();
    }

    // Makes the user signed in by data alone: no login request is sent. A panel that is already
    // open takes the change up at its next resized(), as the signed-out test shows.
    void signIn()
    {
        shared->getUserData().setProperty ("email", "saver@example.test", nullptr);
        shared->getUserData().setProperty ("id", 41, nullptr);
        shared->getUserData().setProperty ("userId", 41, nullptr);
    }

    // gtest builds a new fixture for each test, so every test has its own server object, and it
    // outlives the effects and panels that are local to the test body.
    cantrel::test::WebStandIn standIn;
};

namespace
{
/** A press and release on the middle of the component through its window's peer, as the window system
    delivers them. */
bool press (juce::Component& target)
{
    // Event times are made up: they start 900000 ms, a quarter of an hour, ahead of the clock and
    // move on by 1000 ms for each press. Two quick calls are thus further apart than JUCE's
    // default double-click time and count as two single clicks.
    static juce::int64 time = juce::Time::currentTimeMillis() + 900000;
    auto* peer = target.getPeer();
    if (peer == nullptr)
        return false;
    time += 1000;
    // The peer takes positions relative to its own component, so the target's centre is carried
    // over through whatever offsets and scaling lie between the two.
    const auto at = peer->getComponent().getLocalPoint (&target, target.getLocalBounds().getCentre()).toFloat();
    const auto type = juce::MouseInputSource::InputSourceType::mouse;
    const auto pressure = juce::MouseInputSource::defaultPressure;
    // First a move with no button held, which puts the pointer on the target, then the left button
    // down, then no button again, which is the release. The times run on by 1 ms to keep that
    // order.
    peer->handleMouseEvent (type, at, {}, pressure, 0.0f, time);
    peer->handleMouseEvent (type, at, juce::ModifierKeys::leftButtonModifier, pressure, 0.0f, time + 1);
    peer->handleMouseEvent (type, at, {}, pressure, 0.0f, time + 2);
    cantrel::test::pumpFor (50);
    return true;
}

/** Types the text key by key into what has the focus, through the window's peer. */
void type (juce::Component& window, const juce::String& text)
{
    // The character serves as both key code and text, with shift added for capitals: "W" goes as
    // 87 with shift, a space as 32 without. The window passes the keys to the focused component,
    // so the field must have the focus before this is called.
    for (const auto c : text)
        window.getPeer()->handleKeyPress (juce::KeyPress (
            (int) c, juce::CharacterFunctions::isUpperCase (c) ? juce::ModifierKeys::shiftModifier : 0, c));
    cantrel::test::pumpFor (50);
}
} // namespace

// Stored tags that merely equal the prompt must come up as an empty field and be saved as empty,
// while real comments pass through unchanged.
TEST_F (SavePanel, EmptyFieldsShowTheirPromptsAndOnlyWhatIsTypedIsStored)
{
    StyleScope style;
    signIn();
    BrowserTestEffect effect;
    // A preset saved before kept the prompt "tags" as its tags; its comments are its own.
    effect.getCurrentMetadata().setProperty ("tags", "tags", nullptr);
    effect.getCurrentMetadata().setProperty ("comments", "Made at night", nullptr);

    // Safe pointers, because a successful save ends with the window deleting itself and the panel:
    // both then read as null instead of dangling.
    juce::Component::SafePointer<PresetSavePanel> panel (new PresetSavePanel (&effect));
    juce::Component::SafePointer<SettingsWindow> window (new SettingsWindow ("Save Preset", panel, 1.25f));
    // Covers an assertion that leaves the test early with the window still open. After a normal
    // save the pointer is null and the delete does nothing. Being declared after the effect, it
    // runs before the effect is destroyed, so the panel never outlives the effect it points to.
    struct CloseIfLeftOpen
    {
        ~CloseIfLeftOpen() { delete window.getComponent(); }
        juce::Component::SafePointer<SettingsWindow>& window;
    } closeIfLeftOpen{window};
    juce::StringArray messages;
    // Collects the panel's messages in place of showing them, so a refused save can be reported by
    // the wait further down.
    panel->showMessage = [&] (const juce::String& text) { messages.add (text); };
    window->placeOnDesktop();
    ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return window->isShowing(); }, 3000));
    panel->resized();

    const std::pair<juce::TextEditor*, const char*> fields[] = {
        {&panel->nameEditor, "name"}, {&panel->tagsEditor, "tags"}, {&panel->commentsEditor, "comments"}};
    for (const auto& [field, prompt] : fields)
        EXPECT_EQ (field->getTextToShowWhenEmpty(), prompt);
    // The stored tags "tags" are taken for the prompt and not shown as text; the stored comments
    // are.
    EXPECT_EQ (panel->nameEditor.getText(), "");
    EXPECT_EQ (panel->tagsEditor.getText(), "");
    EXPECT_EQ (panel->commentsEditor.getText(), "Made at night");

    ASSERT_TRUE (press (panel->nameEditor));
    // The typed keys follow the focus, so without it they would miss the name field.
    ASSERT_TRUE (panel->nameEditor.hasKeyboardFocus (false));
    type (*window, "Warm Ring");
    EXPECT_EQ (panel->nameEditor.getText(), "Warm Ring");
    cantrel::test::saveScreenshot (*window, "preset-save-panel-typed");

    ASSERT_TRUE (press (panel->saveButton));
    ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return window == nullptr; }, 3000)) << messages.joinIntoString ("; ");
    const auto file = effect.getUserProductFolder().getChildFile ("User/Warm Ring.fx");
    ASSERT_TRUE (file.existsAsFile());
    const auto xml = juce::XmlDocument::parse (file);
    ASSERT_NE (xml, nullptr);
    // getStringAttribute also gives an empty string for an attribute that is not there, so the
    // tags check accepts both an empty and an absent attribute.
    EXPECT_EQ (xml->getStringAttribute ("name"), "Warm Ring");
    EXPECT_EQ (xml->getStringAttribute ("tags"), "");
    EXPECT_EQ (xml->getStringAttribute ("comments"), "Made at night");
}

// The reason for the disabled button is given twice, in a note on the panel and in the button's
// tooltip, and both must go by the sign-in state.
TEST_F (SavePanel, SignedOutItSaysWhySaveIsDisabled)
{
    StyleScope style;
    BrowserTestEffect effect;
    juce::Component::SafePointer<PresetSavePanel> panel (new PresetSavePanel (&effect));
    juce::Component::SafePointer<SettingsWindow> window (new SettingsWindow ("Save Preset", panel, 1.25f));
    struct CloseIfLeftOpen
    {
        ~CloseIfLeftOpen() { delete window.getComponent(); }
        juce::Component::SafePointer<SettingsWindow>& window;
    } closeIfLeftOpen{window};
    window->placeOnDesktop();
    ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return window->isShowing(); }, 3000));
    panel->resized();

    EXPECT_FALSE (panel->saveButton.isEnabled());
    EXPECT_TRUE (panel->signInNote.isShowing());
    EXPECT_EQ (panel->signInNote.getText(), "Sign in to save presets");
    EXPECT_EQ (panel->saveButton.getTooltip(), "Sign in to save presets");
    // The note has to fit inside the panel and keep clear of its neighbours; their bounds are
    // compared directly, in the coordinates of the parent.
    const auto note = panel->signInNote.getBounds();
    EXPECT_TRUE (panel->getLocalBounds().contains (note));
    // The casts give the list one element type, as a button, a box and a text editor are three
    // different classes.
    for (auto* other : {(juce::Component*) &panel->saveButton, (juce::Component*) panel->userBox.get(),
                        (juce::Component*) &panel->commentsEditor})
        EXPECT_FALSE (note.intersects (other->getBounds())) << other->getName();
    cantrel::test::saveScreenshot (*window, "preset-save-panel-signed-out");

    signIn();
    // The panel is laid out again by hand after the sign-in; the button and the note are then
    // checked against the new state.
    panel->resized();
    EXPECT_TRUE (panel->saveButton.isEnabled());
    EXPECT_FALSE (panel->signInNote.isVisible());
}

// One save from start to end: the name and tags are tidied, ids of the earlier preset are left out
// of the file, the file uploaded is the one just written, and Return in the name field does
// nothing.
TEST_F (SavePanel, WritesTheProperNameWithCleanTagsUploadsThatFileAndReturnDoesNotSave)
{
    StyleScope style;
    signIn();
    BrowserTestEffect effect;
    effect.getCurrentMetadata().setProperty ("name", "Old Name", nullptr);
    // The current metadata carries four ids with the value 99; the file written below must hold
    // none of them.
    for (auto* key : {"id", "AssetId", "userId", "pack_id"})
        effect.getCurrentMetadata().setProperty (key, 99, nullptr);

    // A preset whose name matches the new one as a pattern must not be the one uploaded.
    const auto decoy = effect.getUserProductFolder().getChildFile ("User/My New Presets Extra.fx");
    // "My New Presets Extra" begins with the name about to be saved, "My New Preset", so a look-up
    // with a trailing wildcard would find both files. The word "Decoy" inside tells them apart in
    // the upload.
    decoy.getParentDirectory().createDirectory();
    decoy.replaceWithText ("<Preset name=\"Decoy\"/>");

    // Shown as the editor's toolbar shows it: in a settings window that owns it and goes when it hides.
    juce::Component::SafePointer<PresetSavePanel> panel (new PresetSavePanel (&effect));
    juce::Component::SafePointer<SettingsWindow> window (new SettingsWindow ("Save Preset", panel, 1.25f));
    struct CloseIfLeftOpen
    {
        ~CloseIfLeftOpen() { delete window.getComponent(); }
        juce::Component::SafePointer<SettingsWindow>& window;
    } closeIfLeftOpen{window};
    EXPECT_EQ (panel->getWidth(), 300);
    EXPECT_EQ (panel->getHeight(), 420);
    juce::StringArray messages;
    panel->showMessage = [&] (const juce::String& text) { messages.add (text); };
    window->placeOnDesktop();
    ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return window->isShowing(); }, 3000));
    panel->resized();
    EXPECT_TRUE (panel->saveButton.isEnabled());
    // The pack cannot be chosen here and stays on "User", which is also the folder the saved file
    // is looked for in.
    EXPECT_FALSE (panel->packBox.isEnabled());
    EXPECT_EQ (panel->packBox.getText(), "User");

    // The name is expected to become "My New Preset": underscores turn into spaces and words get a
    // capital. The tags lose their outer spaces and the one-letter entries "a" and "x", which
    // leaves "bass,lo-fi".
    panel->nameEditor.setText ("my_new_preset", true);
    panel->tagsEditor.setText (" a, bass , lo-fi,  x ", true);
    const auto file = effect.getUserProductFolder().getChildFile ("User/My New Preset.fx");

    panel->nameEditor.grabKeyboardFocus();
    panel->nameEditor.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    // Gives a save that was only queued by the key time to show up before its absence is checked.
    cantrel::test::pumpFor (100);
    EXPECT_FALSE (file.existsAsFile()) << "Return does not save";
    EXPECT_TRUE (panel->isVisible());
    cantrel::test::saveScreenshot (*window, "preset-save-panel");

    // triggerClick only posts the click; the save happens while the next line pumps the message
    // loop.
    panel->saveButton.triggerClick();
    ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return window == nullptr; }, 3000))
        << "a saved panel hides and its window closes";
    EXPECT_EQ (panel, nullptr);
    ASSERT_TRUE (file.existsAsFile());
    const auto xml = juce::XmlDocument::parse (file);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("name"), "My New Preset");
    EXPECT_EQ (xml->getStringAttribute ("tags"), "bass,lo-fi");
    for (auto* key : {"id", "AssetId", "userId", "pack_id"})
        EXPECT_FALSE (xml->hasAttribute (key)) << key;

    juce::Array<juce::var> uploads;
    // The upload may arrive after the window has gone, so the server's list is read again on each
    // turn for up to ten seconds.
    cantrel::test::pumpUntil (
        [&]
        {
            uploads = standIn.requestsTo ("presets/upload_preset/");
            return !uploads.isEmpty();
        },
        10000);
    ASSERT_EQ (uploads.size(), 1);
    const auto files = uploads[0]["files"];
    ASSERT_TRUE (files.isArray() && files.size() > 0) << juce::JSON::toString (uploads[0]);
    // The record is searched as text, so the name counts whether it stands in the file's name or
    // in its content. The same search for "Decoy" shows that the other preset was not sent.
    const auto sent = juce::JSON::toString (files);
    EXPECT_TRUE (sent.contains ("preset_file")) << sent;
    EXPECT_TRUE (sent.contains ("My New Preset")) << sent;
    EXPECT_FALSE (sent.contains ("Decoy")) << sent;
    EXPECT_TRUE (messages.isEmpty());
}

// Names that leave nothing to save under are refused with one message each, and a failed write
// must not lead to an upload.
TEST_F (SavePanel, RefusesAnUnnamedPresetAndIsDisabledWhileSignedOut)
{
    StyleScope style;
    BrowserTestEffect effect;
    {
        // This panel lives in its own scope, so it is gone before signIn changes the user data.
        PresetSavePanel panel (&effect);
        panel.resized();
        EXPECT_FALSE (panel.saveButton.isEnabled()) << "signed out";
    }

    signIn();
    // No window owns this panel, so it can live on the stack and stay in use through several
    // refused saves.
    PresetSavePanel panel (&effect);
    juce::StringArray messages;
    panel.showMessage = [&] (const juce::String& text) { messages.add (text); };
    panel.resized();
    // Three ways to have no name: the prompt "name" itself, an empty field, and "__", whose
    // underscores become spaces and leave nothing.
    for (const auto* typed : {"name", "", "__"})
    {
        panel.nameEditor.setText (typed, true);
        panel.saveButton.triggerClick();
        cantrel::test::pumpUntil ([&] { return !messages.isEmpty(); }, 3000);
        EXPECT_EQ (messages.size(), 1) << typed;
        EXPECT_EQ (messages[0], "You must name the preset");
        EXPECT_TRUE (panel.isVisible());
        // Emptied so that the next round waits for its own message and again counts exactly one.
        messages.clear();
    }
    // A name the file system cannot hold writes nothing, and no other preset whose name it matches as a
    // pattern is uploaded in its place.
    const auto other = effect.getUserProductFolder().getChildFile ("User/My Other.fx");
    other.getParentDirectory().createDirectory();
    other.replaceWithText ("<Preset name=\"My Other\"/>");
    // Read as a pattern, "My*" matches "My Other.fx", the file just put beside it.
    panel.nameEditor.setText ("My*", true);
    panel.saveButton.triggerClick();
    cantrel::test::pumpUntil ([&] { return !messages.isEmpty(); }, 3000);
    EXPECT_EQ (messages, juce::StringArray ("The preset could not be saved"));
    EXPECT_TRUE (panel.isVisible());
    // Half a second for a wrong upload to reach the server, since its absence proves nothing
    // straight after the message.
    cantrel::test::pumpFor (500);
    EXPECT_TRUE (standIn.requestsTo ("presets/upload_preset/").isEmpty());

    EXPECT_EQ (PresetSavePanel::cleanTags (" a, bass , lo-fi,  x "), "bass,lo-fi");
    // A quoted tag is kept as it is: the comma and the space inside "x, y" neither split nor trim
    // it.
    EXPECT_EQ (PresetSavePanel::cleanTags ("\"x, y\",zz"), "\"x, y\",zz");
}

TEST_F (SavePanel, TheSaveMessageAndTheStoresRefusalShowOneAfterTheOtherWithoutOverlapping)
{
    // An ordinary account: the store takes presets from its staff only, so the upload is refused while the
    // save has just put the older copy in the trash. Both say so, and each must be readable.
    StyleScope style;
    standIn.seed (R"({"users":[{"email":"ann@example.test","password":"pw","name":"Ann"}]})");
    API_Adaptor login;
    // Unlike signIn, this is a real login at the local server, so the id written to the user data
    // below is the one the seeded account was given.
    const auto user = login.customer_Login ("ann@example.test", "pw");
    ASSERT_TRUE (user.hasProperty ("id"));
    // Points XDG_DATA_HOME, under which a freedesktop home trash lies, at a folder of the test for
    // as long as the test runs. The destructor also clears the login's token and runs when an
    // assertion leaves early. It is declared before the effect and the window, so it runs after
    // both are gone.
    struct LeftAtEnd
    {
        LeftAtEnd() { ::setenv ("XDG_DATA_HOME", dataHome().getFullPathName().toRawUTF8(), 1); }
        ~LeftAtEnd()
        {
            WebIdentity::clearToken();
            ::unsetenv ("XDG_DATA_HOME");
            dataHome().deleteRecursively();
        }
        static juce::File dataHome() { return cantrel::test::testHome().getChildFile ("data-home"); }
    } leftAtEnd;
    shared->getUserData().setProperty ("email", "ann@example.test", nullptr);
    shared->getUserData().setProperty ("id", user.getProperty ("id"), nullptr);
    shared->getUserData().setProperty ("userId", user.getProperty ("id"), nullptr);

    BrowserTestEffect effect;
    // Has the same name as the preset about to be saved, so the save finds an older copy to put in
    // the trash.
    const auto older = effect.getUserProductFolder().getChildFile ("User/Ring Lead.fx");
    ASSERT_TRUE (older.getParentDirectory().createDirectory()
                 && older.replaceWithText ("<Preset name=\"Ring Lead\" older=\"1\"/>"));

    juce::Component::SafePointer<PresetSavePanel> panel (new PresetSavePanel (&effect));
    juce::Component::SafePointer<SettingsWindow> window (new SettingsWindow ("Save Preset", panel, 1.25f));
    struct CloseIfLeftOpen
    {
        ~CloseIfLeftOpen() { delete window.getComponent(); }
        juce::Component::SafePointer<SettingsWindow>& window;
    } closeIfLeftOpen{window};
    // showMessage is left alone in this test, so the panel's message appears as a real toast.
    window->placeOnDesktop();
    ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return window->isShowing(); }, 3000));
    panel->resized();
    panel->nameEditor.setText ("Ring Lead", true);
    panel->saveButton.triggerClick();

    // Every toast on the screen is looked at between two turns of the message loop until both have been seen
    // and gone: their texts in the order they came, and any two shown at once.
    juce::StringArray seen, overlaps;
    // Called by pumpUntil over and over, so it gathers what it sees in the two lists outside and
    // returns true once the wait can end.
    const auto bothSeenAndGone = [&]
    {
        juce::Array<DisplayWindow*> showing;
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* toast = dynamic_cast<DisplayWindow*> (desktop.getComponent (i));
                toast != nullptr && toast->isShowing())
                showing.add (toast);

        // Toasts are told apart by their text, so one that stays up for many turns is recorded and
        // photographed once.
        for (auto* toast : showing)
            if (!seen.contains (toast->getText()))
            {
                seen.add (toast->getText());
                cantrel::test::saveScreenshot (*toast, "toast-after-save-" + juce::String (seen.size()));
            }

        // Starting j at i + 1 compares each pair once and no toast with itself.
        for (int i = 0; i < showing.size(); ++i)
            for (int j = i + 1; j < showing.size(); ++j)
                if (showing[i]->getScreenBounds().intersects (showing[j]->getScreenBounds()))
                    overlaps.addIfNotAlreadyThere (showing[i]->getText() + " | " + showing[j]->getText());

        // No toast is alive before the first appears or possibly between the two, so the count of
        // texts seen is needed as well.
        return seen.size() >= 2 && DisplayWindow::getNumAlive() == 0;
    };
    EXPECT_TRUE (cantrel::test::pumpUntil (bothSeenAndGone, 20000)) << seen.joinIntoString ("; ");

    EXPECT_EQ (seen, juce::StringArray ({"Saved; the older copy in \"User\" is in the trash", "Upload Refused"}))
        << seen.joinIntoString ("; ");
    EXPECT_TRUE (overlaps.isEmpty()) << overlaps.joinIntoString ("; ");
    // The refused upload does not keep the window open: the save to disk had succeeded.
    EXPECT_EQ (window, nullptr) << "the saved panel closed its window";
}
