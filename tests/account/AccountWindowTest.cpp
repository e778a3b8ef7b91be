#include "AccountTestWorld.h"
#include "account/AccountUI.h"
#include "account/AccountWindowLauncher.h"
#include "account/LoginLayout.h"
#include "account/NewsList.h"
#include "account/UpdatePanel.h"
#include "account/UserLayoutStrip.h"
#include "account/UserProfileLayout.h"
#include "editor/AP_Layout.h"
#include "editor/Screen.h"
#include "frame/FrameTestEffects.h"
#include "support/TestPhotos.h"
#include "support/WindowServer.h"
#include "ui/SettingsWindow.h"
#include "widgets/WidgetTestHelpers.h"

using namespace account_test;

namespace
{
// Makes a 120 x 120 picture as the text a seeded file entry carries. The two colours run from
// corner to corner, so each news picture can be told apart in a screenshot.
juce::String pngBase64 (juce::Colour top, juce::Colour bottom)
{
    juce::Image image (juce::Image::RGB, 120, 120, true);
    {
        // The graphics context lives in a block of its own so that drawing is finished before the
        // image is encoded.
        juce::Graphics g (image);
        g.setGradientFill (juce::ColourGradient (top, 0.0f, 0.0f, bottom, 120.0f, 120.0f, false));
        g.fillAll();
    }
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream (image, out);
    return juce::Base64::toBase64 (out.getData(), out.getDataSize());
}

// Searches the desktop's top-level components and returns the first screen, or null. With two
// screens open it could return the wrong one, so each test has to close its own.
Screen* findScreen()
{
    for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
        if (auto* s = dynamic_cast<Screen*> (juce::Desktop::getInstance().getComponent (i)))
            return s;
    return nullptr;
}

/** The account window as the editor's account command opens it, over its dimmed screen, and the profile
    section within it; the profile is null where any of them is missing. */
struct AccountFromEditor
{
    // An ASSERT macro returns from its function with a value and cannot be used in a constructor.
    // Failures are therefore recorded and the constructor returns early, leaving profile null for
    // the test to assert on.
    AccountFromEditor()
    {
        layout.launchAccountUI();
        auto* screen = findScreen();
        if (screen == nullptr)
        {
            ADD_FAILURE() << "no screen was opened";
            return;
        }
        window = dynamic_cast<SettingsWindow*> (screen->getContent());
        auto* account = window != nullptr ? dynamic_cast<AccountUI*> (window->getContent()) : nullptr;
        if (account == nullptr)
        {
            ADD_FAILURE() << "the screen holds no account window";
            return;
        }
        profile = dynamic_cast<UserProfileLayout*> (account->getSection (0));
        EXPECT_NE (profile, nullptr) << "the account window has no profile section";
    }

    // The effect is declared before the layout that is given its address, so it is destroyed after
    // it.
    cantrel::test::FrameTestEffect effect;
    AP_Layout layout{new juce::Component(), &effect};
    // Becomes null when the window is deleted, so a test can ask whether it still exists after
    // closing or signing in.
    juce::Component::SafePointer<SettingsWindow> window;
    // A plain pointer into the window's content: it is not cleared when the window goes, so use it
    // only while the window is open.
    UserProfileLayout* profile = nullptr;
};

// Asks the window to close and pumps until its screen has left the desktop. With no screen open it
// returns at once; after 3 seconds it gives up without reporting a failure.
void closeAccountWindows()
{
    if (auto* screen = findScreen())
        if (auto* window = dynamic_cast<SettingsWindow*> (screen->getContent()))
            window->closeSoon();
    cantrel::test::pumpUntil ([] { return findScreen() == nullptr; }, 3000);
}

// True when the screenshot file exists afterwards; what the picture shows is not compared with
// anything.
bool shotSaved (juce::Component& c, const char* name) { return cantrel::test::saveScreenshot (c, name).existsAsFile(); }

// Searches depth first, the component itself before its children, and returns the first one of the
// kind that is showing. Hidden ones are passed over, but their children are still visited. Returns
// null when nothing matches.
template <typename Kind>
Kind* firstShowingIn (juce::Component& c)
{
    if (auto* found = dynamic_cast<Kind*> (&c); found != nullptr && found->isShowing())
        return found;
    for (auto* child : c.getChildren())
        if (auto* found = firstShowingIn<Kind> (*child))
            return found;
    return nullptr;
}

/** Types a file path key by key, as a person does. */
void typePath (cantrel::test::WindowServer& server, const juce::String& path)
{
    // Punctuation goes by key name and the rest as single characters: "/a-b.jpg" becomes slash, a,
    // minus, b, period, j, p, g. No shift key is held, so callers must keep capitals and
    // underscores out of the path.
    for (auto c : path)
    {
        if (c == '/')
            server.press ("slash");
        else if (c == '.')
            server.press ("period");
        else if (c == '-')
            server.press ("minus");
        else
            server.type (juce::String::charToString (c));
    }
}
} // namespace

// Adds nothing to the fixture; the class exists because TEST_F takes the suite's name from it.
class AccountWindow : public AccountWorld
{
};

TEST_F (AccountWindow, TheSelectorSwitchesSectionsAndAClickBelowTheRowsPicksNothing)
{
    AccountUI window (nullptr);
    // The bounds below follow from this size: the selector ends 20 above the bottom edge (50 + 352
    // = 402 of 422), and the view ends 10 short of the right and bottom edges (250 + 380 = 630, 40
    // + 372 = 412).
    ASSERT_EQ (window.getWidth(), 640);
    ASSERT_EQ (window.getHeight(), 422);
    window.resized();
    EXPECT_EQ (window.sectionSelector.getBounds(), juce::Rectangle<int> (20, 50, 200, 352));
    EXPECT_EQ (window.viewport.getBounds(), juce::Rectangle<int> (250, 40, 380, 372));
    EXPECT_EQ (window.getSection (0)->getBounds(), juce::Rectangle<int> (0, 0, 380, 372)) << "sized to the view";
    EXPECT_TRUE (window.getSection (0)->isVisible());

    // Rows start at 0, 117 and 234; the click at 351 lies below the third full row.
    const struct
    {
        // The order matters, since each click starts from the selection the last one left. 116 and
        // 117 lie on either side of the first row boundary, and 351 is tried after row 2 and again
        // after row 0 to show that it keeps whichever was selected.
        int y, selected;
    } clicks[] = {{117, 1}, {116, 0}, {234, 2}, {351, 2}, {0, 0}, {351, 0}};
    for (const auto& c : clicks)
    {
        widgets_test::click (window.sectionSelector, {30.0f, (float) c.y});
        EXPECT_EQ (window.sectionSelector.selectedSection, c.selected) << c.y;
    }

    // With rows 117 high, 130 falls in the second row. The selection changes during the click, but
    // the visible section is checked only after the message loop has run.
    widgets_test::click (window.sectionSelector, {30.0f, 130.0f});
    cantrel::test::pumpFor (50);
    EXPECT_TRUE (window.getSection (1)->isVisible());
    EXPECT_FALSE (window.getSection (0)->isVisible());
    EXPECT_EQ (window.viewport.getViewedComponent(), window.getSection (1));

    // The update panel (500 x 550) is taller than the view and sits at (0, 0); wider, it takes the view's
    // width beside the scroll bar, so its buttons stay within reach.
    widgets_test::click (window.sectionSelector, {30.0f, 240.0f});
    cantrel::test::pumpFor (50);
    EXPECT_EQ (window.getSection (2)->getPosition(), juce::Point<int> (0, 0));
    EXPECT_EQ (window.getSection (2)->getWidth(), 380 - window.viewport.getScrollBarThickness());
    EXPECT_EQ (window.getSection (2)->getHeight(), 550);
}

TEST_F (AccountWindow, TheLoginFormAndChooserLayOutByWidth)
{
    const struct
    {
        // Both cases are centred: 30 + 240 + 30 = 300 and 90 + 320 + 90 = 500. The wider panel
        // does not widen the fields in proportion, which at four fifths would be 400.
        int width, x, w;
    } cases[] = {{300, 30, 240}, {500, 90, 320}};
    for (const auto& c : cases)
    {
        LoginLayout panel;
        panel.setSize (c.width, 200);
        // The form is sized directly, so its layout can be checked while the chooser is still the
        // part on view.
        panel.loginForm.setSize (c.width, 200);
        EXPECT_EQ (panel.loginForm.submitButton.getBounds(), juce::Rectangle<int> (c.x, 150, c.w, 25)) << c.width;
        EXPECT_EQ (panel.loginForm.userField.getBounds(), juce::Rectangle<int> (c.x, 70, c.w, 25)) << c.width;
        EXPECT_EQ (panel.loginForm.passwordField.getBounds(), juce::Rectangle<int> (c.x, 105, c.w, 25)) << c.width;
        EXPECT_EQ (panel.loginForm.signUpModeButton.getBounds(), juce::Rectangle<int> (c.x, 35, c.w / 2, 25));
    }

    LoginLayout panel;
    // Across 400 pixels the two buttons leave margins of 20 and a gap of 10: 20 + 175 + 10 + 175 +
    // 20.
    panel.setSize (400, 200);
    EXPECT_EQ (panel.partnerContainer.accountButton.getBounds(), juce::Rectangle<int> (20, 42, 175, 40));
    EXPECT_EQ (panel.partnerContainer.googleButton.getBounds(), juce::Rectangle<int> (205, 42, 175, 40));
    EXPECT_TRUE (panel.partnerContainer.isVisible());
    EXPECT_FALSE (panel.loginForm.isVisible());

    // triggerClick only posts the click, so the loop must run before the state changes. The parts
    // then slide, which is why their positions are waited for and not read at once.
    panel.partnerContainer.accountButton.triggerClick();
    cantrel::test::pumpFor (20);
    EXPECT_EQ (panel.viewState, 1);
    // The chooser ends at minus the panel's width, just out of sight on the left, when the form
    // has reached 0.
    EXPECT_TRUE (cantrel::test::pumpUntil (
        [&] { return panel.loginForm.getX() == 0 && panel.partnerContainer.getX() == -400; }, 3000));
    panel.loginForm.backButton.triggerClick();
    EXPECT_TRUE (cantrel::test::pumpUntil ([&] { return panel.partnerContainer.getX() == 0; }, 3000));
    EXPECT_EQ (panel.viewState, 0);
}

TEST_F (AccountWindow, TheProfileOfASignedInUserAtSixHundredPixels)
{
    // The sign-in comes first, so the profile is built with a user already in the shared data.
    signInAnn();
    UserProfileLayout profile ("Cantrel");
    profile.setSize (600, 150);
    EXPECT_EQ (profile.getHeight(), 200) << "never lower than 200";
    profile.refreshUI();
    EXPECT_EQ (profile.image.getBounds(), juce::Rectangle<int> (10, 20, 150, 150));
    // The button ends 10 pixels short of the right edge: 400 + 190 = 590 of 600.
    EXPECT_EQ (profile.loginButton.getBounds(), juce::Rectangle<int> (400, 150, 190, 20));
    EXPECT_FALSE (profile.loginLayout->isVisible());
    EXPECT_EQ (profile.nameField.getText(), "Ann");

    // The name field's bounds are read only after a paint. Painting into an image does this
    // without a window, so the test also runs where there is no display.
    juce::Image canvas (juce::Image::ARGB, 600, 200, true);
    juce::Graphics g (canvas);
    profile.paintEntireComponent (g, false);
    EXPECT_EQ (profile.nameField.getBounds(), juce::Rectangle<int> (270, 20, 310, 20));

    // Signing out changes the shared data, and refreshUI() is called to bring the same profile up
    // to date. The login part then takes 400 of the 600 pixels, with 100 left on either side.
    shared->logout();
    profile.refreshUI();
    EXPECT_TRUE (profile.loginLayout->isVisible());
    EXPECT_EQ (profile.loginLayout->getBounds(), juce::Rectangle<int> (100, 0, 400, 200));
    EXPECT_FALSE (profile.nameField.isEnabled());
    EXPECT_EQ (profile.loginButton.getButtonText(), "Login");
}

TEST_F (AccountWindow, TheUserStripFollowsTheSignInAndOpensTheAccountWindowOfItsFrame)
{
    // This strip has no parent, so the launcher finds no editor above it and must return false.
    UserLayoutStrip loose;
    loose.resized();
    EXPECT_EQ (loose.stripButton.getButtonText(), "Sign Up");
    EXPECT_EQ (loose.stripButton.getBounds(), juce::Rectangle<int> (100, 90, 100, 20));
    EXPECT_FALSE (loose.userImage.isVisible());
    EXPECT_FALSE (AccountWindowLauncher::openFrom (loose)) << "a strip in no editor opens nothing";

    // Only this part opens windows; the strip's layout and its sign-out below are checked with or
    // without a display.
    if (haveDisplay())
    {
        cantrel::test::FrameTestEffect effect;
        AP_Layout layout (new juce::Component(), &effect);
        UserLayoutStrip strip;
        // Inside the layout the strip has an editor above it, which is the difference from the
        // loose strip that opened nothing.
        layout.addAndMakeVisible (strip);
        strip.stripButton.triggerClick();
        cantrel::test::pumpFor (100);
        auto* screen = findScreen();
        ASSERT_NE (screen, nullptr);
        auto* window = dynamic_cast<SettingsWindow*> (screen->getContent());
        ASSERT_NE (window, nullptr);
        EXPECT_NE (dynamic_cast<AccountUI*> (window->getContent()), nullptr);
        closeAccountWindows();
        layout.removeChildComponent (&strip);
    }

    // Made before the sign-in, so the wait below shows that an existing strip follows the change
    // by itself.
    UserLayoutStrip strip;
    signInAnn();
    ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return strip.stripButton.getButtonText() == "X"; }, 3000));
    // The picture fills 4 to 196 and the two buttons share the column from 200, one pixel apart:
    // the first ends at 4 + 96 = 100 and the second starts at 101.
    EXPECT_EQ (strip.userImage.getBounds(), juce::Rectangle<int> (4, 4, 192, 192));
    EXPECT_EQ (strip.stripButton.getBounds(), juce::Rectangle<int> (200, 4, 96, 96));
    EXPECT_EQ (strip.addCashButton.getBounds(), juce::Rectangle<int> (200, 101, 96, 96));

    strip.addCashButton.triggerClick();
    cantrel::test::pumpFor (50);
    // The fixture records addresses in place of starting a browser. Comparing the whole list also
    // shows that nothing else was opened.
    EXPECT_EQ (getOpened(), juce::StringArray (standIn.apiRoot() + "customer/view"));

    // While a user is signed in the same button signs out, so both the shared data and the web
    // token must be cleared.
    strip.stripButton.triggerClick();
    cantrel::test::pumpFor (50);
    EXPECT_FALSE (shared->is_Logged_In());
    EXPECT_TRUE (WebIdentity::getToken().isEmpty());
}

TEST_F (AccountWindow, EachSectionInARealWindow)
{
    if (!haveDisplay())
        GTEST_SKIP() << "no display";

    standIn.seed (
        R"({"files":[{"path":"/API/Media/news/one.png","content_b64":")"
        + pngBase64 (juce::Colours::orange, juce::Colours::purple)
        + R"("},{"path":"/API/Media/news/two.png","content_b64":")"
        + pngBase64 (juce::Colours::teal, juce::Colours::navy) + R"("}],"items":[)"
        + R"({"kind":"news","id":1,"headline":"Cantrel 2 is out","body":"Two carriers, a new stereo stage and forty new presets.","news_image":")"
        + standIn.apiRoot() + R"(Media/news/one.png","action":"Read More","action_url":")" + standIn.siteRoot()
        + R"(products/Cantrel"},)"
        + R"({"kind":"news","id":2,"headline":"Free pack: Metal Bells","body":"Sixty ring-modulated bells for every mix.","news_image":")"
        + standIn.apiRoot() + R"(Media/news/two.png"},)"
        + R"({"kind":"version","id":3,"name":"Cantrel","version":"2.1","download":"https://dl.example/Cantrel.pkg"},)"
        + R"({"kind":"version","id":4,"name":"Brookwell","version":"1.4"}]})");

    AccountUI window (nullptr);
    ASSERT_TRUE (showInWindow (window));
    window.resized();

    // Signed out: the chooser, then the e-mail form.
    cantrel::test::pumpFor (300);
    EXPECT_TRUE (shotSaved (window, "account-signed-out"));
    auto* profile = dynamic_cast<UserProfileLayout*> (window.getSection (0));
    ASSERT_NE (profile, nullptr);
    profile->loginLayout->partnerContainer.accountButton.triggerClick();
    cantrel::test::pumpFor (600);
    profile->loginLayout->loginForm.userField.setText ("ann@example.test");
    profile->loginLayout->loginForm.passwordField.setText ("pw-ann");
    window.repaint();
    cantrel::test::pumpFor (100);
    EXPECT_TRUE (shotSaved (window, "account-login-form"));

    // Signed in through the form.
    seedUsers();
    // The reply arrives through the message loop. The login button, hidden while the login part is
    // in use, is taken as the sign that the sign-in is done.
    profile->loginLayout->loginForm.submitButton.triggerClick();
    ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return profile->loginButton.isVisible(); }, 5000));
    cantrel::test::pumpFor (500);
    EXPECT_TRUE (shotSaved (window, "account-profile"));

    widgets_test::click (window.sectionSelector, {30.0f, 130.0f});
    auto* news = dynamic_cast<NewsList*> (window.getSection (1));
    // The items and their pictures arrive separately, so the wait asks for both; only the first
    // picture is waited for.
    ASSERT_TRUE (cantrel::test::pumpUntil (
        [&] { return news->items.size() == 2 && news->items[0]->imageBox.getImage().isValid(); }, 10000));
    cantrel::test::pumpFor (300);
    EXPECT_TRUE (shotSaved (window, "account-news"));

    widgets_test::click (window.sectionSelector, {30.0f, 240.0f});
    cantrel::test::pumpFor (100);
    auto* updates = dynamic_cast<UpdatePanel*> (window.getSection (2));
    ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return updates->rowButtons.size() == 2; }, 10000));
    // The button's right edge must lie within the visible width, or the scroll bar would cover
    // part of it.
    EXPECT_LE (updates->rowButtons[0]->getRight(), window.viewport.getViewWidth());
    cantrel::test::pumpFor (200);
    EXPECT_TRUE (shotSaved (window, "account-updates"));
    window.removeFromDesktop();
}

TEST_F (AccountWindow, TheEditorsAccountCommandOpensTheWindowOnAScreen)
{
    if (!haveDisplay())
        GTEST_SKIP() << "no display";

    cantrel::test::FrameTestEffect effect;
    AP_Layout layout (new juce::Component(), &effect);
    layout.launchAccountUI();

    auto* screen = findScreen();
    ASSERT_NE (screen, nullptr);
    auto* window = dynamic_cast<SettingsWindow*> (screen->getContent());
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getTitle(), "My Account");
    // The window is shown at 1.25 times its size, while the account component inside keeps its own
    // width of 640.
    EXPECT_FLOAT_EQ (window->getScale(), 1.25f);
    auto* account = dynamic_cast<AccountUI*> (window->getContent());
    ASSERT_NE (account, nullptr);
    EXPECT_EQ (account->getProcessor(), &effect);
    EXPECT_EQ (account->getWidth(), 640);

    // Closing happens later on the message loop. Waiting for the screen to go keeps it from being
    // found by the next test.
    window->closeSoon();
    EXPECT_TRUE (cantrel::test::pumpUntil ([&] { return findScreen() == nullptr; }, 3000));
}

TEST_F (AccountWindow, ThePictureChooserOpensInsideTheAccountWindowAndTakesWhatTheUserTypes)
{
    if (!haveDisplay())
        GTEST_SKIP() << "no display";
    cantrel::test::WindowServer server;
    ASSERT_TRUE (server.isOpen());

    signInAnn();
    const auto photo = cantrel::test::testHome().getChildFile ("pictures").getChildFile ("me.jpg");
    // The photo is written under the test home because its full path is typed below and its whole
    // folder is deleted at the end.
    ASSERT_TRUE (cantrel::test::writeJpegPhoto (photo, 1200, 800, {8}));
    ASSERT_FALSE (photo.getFullPathName().containsAnyOf ("_ABCDEFGHIJKLMNOPQRSTUVWXYZ")) << "typed without shift";

    // As the editor opens it: the account window over a dimmed screen, both above every other window.
    AccountFromEditor opened;
    auto& window = opened.window;
    auto* profile = opened.profile;
    ASSERT_NE (profile, nullptr);
    window->stopTimer(); // it stays on the screen, as it does while the plug-in has the focus
    profile->refreshUI();
    auto& picture = profile->image;
    ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return picture.isShowing() && picture.showsOwnPicture(); }, 5000));
    cantrel::test::pumpFor (300); // the window manager stacks what was mapped

    // A real click on the picture opens the chooser.
    server.moveOnto (picture, picture.getLocalBounds());
    server.click();
    ASSERT_TRUE (cantrel::test::pumpUntil (
        [&] { return picture.getFileChooser() != nullptr && picture.getFileChooser()->isShowing(); }, 5000));
    // The safe pointer lets the test see that the chooser has been deleted without touching it
    // afterwards.
    juce::Component::SafePointer<juce::Component> chooser (picture.getFileChooser());
    cantrel::test::pumpFor (300);

    // The server's stacking: the window that holds the chooser is not below the account window's.
    const auto chooserPlace = server.placeOf (chooser->getPeer()), accountPlace = server.placeOf (window->getPeer());
    // A negative place is ruled out first, since it would make the comparison below meaningless.
    // Equal places pass, because a chooser inside the account window shares its native window.
    ASSERT_GE (chooserPlace, 0);
    ASSERT_GE (accountPlace, 0);
    EXPECT_GE (chooserPlace, accountPlace);
    EXPECT_TRUE (chooser->getScreenBounds().intersects (window->getScreenBounds()));
    EXPECT_TRUE (shotSaved (*window, "account-picture-chooser"));

    // It offers pictures by their extension in any case, as cameras name them, and nothing else.
    auto* browser = firstShowingIn<juce::FileBrowserComponent> (*chooser);
    ASSERT_NE (browser, nullptr);
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    EXPECT_TRUE (browser->getRoot() == home || browser->getRoot().isAChildOf (home))
        << "it opens in " << browser->getRoot().getFullPathName() << ", not among the user's own files";
    // These files need not exist; only their names are put to the filter. The last refused name,
    // "jpg", has no extension at all, so matching the end of the name alone would wrongly accept
    // it.
    for (const auto* name : {"IMG_0001.JPG", "me.jpg", "scan.Jpeg", "drawing.PNG"})
        EXPECT_TRUE (browser->isFileSuitable (photo.getSiblingFile (name))) << name;
    for (const auto* name : {"notes.txt", "clip.gif", "jpg"})
        EXPECT_FALSE (browser->isFileSuitable (photo.getSiblingFile (name))) << name;

    // The user clicks into its file name and types the photo's path: the keys reach it, and the photo becomes the
    // picture.
    auto* nameBox = firstShowingIn<juce::TextEditor> (*chooser);
    ASSERT_NE (nameBox, nullptr);
    // A real click gives the field the keyboard focus; without it the typed keys would go
    // elsewhere.
    server.moveOnto (*nameBox, nameBox->getLocalBounds());
    server.click();
    typePath (server, photo.getFullPathName());
    server.press ("Return"); // the typed path: its folder and file are chosen
    server.press ("Return"); // and opened
    EXPECT_TRUE (cantrel::test::pumpUntil ([&] { return picture.getProfileImageFile().existsAsFile(); }, 5000))
        << "the chooser shows \"" << nameBox->getText() << "\"";
    EXPECT_TRUE (cantrel::test::pumpUntil ([&] { return chooser == nullptr; }, 3000)) << "the answered chooser goes";
    // The upload outlasts the chooser, so the requests are counted only once it has finished.
    // signInAnn() cleared the earlier ones, and exactly one upload must remain.
    ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return !picture.isUploadingPicture(); }, 15000));
    EXPECT_EQ (standIn.requestsTo ("registration/upload_profile_image/").size(), 1);

    // Opened again and left open, it goes with the account window, leaving nothing modal behind.
    server.moveOnto (picture, picture.getLocalBounds());
    server.click();
    ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return picture.getFileChooser() != nullptr; }, 5000));
    // The pointer is set to the new chooser, as the first one is gone and the old pointer is null.
    chooser = picture.getFileChooser();
    window->closeSoon();
    EXPECT_TRUE (cantrel::test::pumpUntil ([&] { return findScreen() == nullptr; }, 3000));
    EXPECT_TRUE (cantrel::test::pumpUntil (
        [&] { return chooser == nullptr && juce::Component::getNumCurrentlyModalComponents() == 0; }, 3000));
    server.park();
    // The photo's folder and the saved profile picture are removed so that a later test does not
    // start with them.
    photo.getParentDirectory().deleteRecursively();
    settingsDir().getChildFile ("Profile Image.jpeg").deleteFile();
}

TEST_F (AccountWindow, SigningInThroughTheFormLeavesTheWindowWhereItWas)
{
    if (!haveDisplay())
        GTEST_SKIP() << "no display";
    cantrel::test::WindowServer desk;
    ASSERT_TRUE (desk.isOpen()) << "the display or the server's test extension cannot be reached";
    seedUsers();

    // The application's own window, holding the keyboard as while a person works in it.
    juce::Component backdrop;
    // The backdrop is larger than the account window, and the click lands in its top left corner
    // to give it the keyboard focus.
    backdrop.setBounds (100, 100, 1400, 980);
    backdrop.setWantsKeyboardFocus (true);
    ASSERT_TRUE (showInWindow (backdrop));
    desk.moveOnto (backdrop, {10, 10, 20, 20});
    desk.click();
    ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return backdrop.hasKeyboardFocus (false); }, 2000));

    AccountFromEditor opened;
    auto& window = opened.window;
    auto* profile = opened.profile;
    ASSERT_NE (profile, nullptr);
    ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return window->isShowing(); }, 3000));
    cantrel::test::pumpFor (300);
    // The position comes from the window server and not from the component, so a move made outside
    // the component's own bookkeeping would show. An empty rectangle counts as not found.
    const auto before = desk.whereIs (*window);
    ASSERT_FALSE (before.isEmpty());

    auto& login = *profile->loginLayout;
    // Real pointer clicks are used here, not triggerClick, because the keyboard focus has to move
    // as it does for a person.
    const auto pressOn = [&] (juce::Component& c)
    {
        desk.moveOnto (c, c.getLocalBounds());
        desk.click();
    };
    pressOn (login.partnerContainer.accountButton);
    ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return login.loginForm.userField.isShowing(); }, 3000));
    cantrel::test::pumpFor (600); // the form slides in
    pressOn (login.loginForm.userField);
    desk.type ("ann@example.test");
    pressOn (login.loginForm.passwordField);
    desk.type ("pw-ann");
    // Confirms that the keys reached the field, so a lost focus fails here and not later as a
    // sign-in that never finishes.
    ASSERT_EQ (login.loginForm.userField.getText(), "ann@example.test");
    pressOn (login.loginForm.submitButton);
    ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return profile->loginButton.isVisible(); }, 5000))
        << "the sign-in did not finish";

    // The window's timer has looked at the keyboard several times by now.
    cantrel::test::pumpFor (600);
    // The safe pointer would be null had the window closed during the sign-in.
    ASSERT_NE (window, nullptr);
    const auto after = desk.whereIs (*window);
    EXPECT_EQ (after, before) << "before " << before.toString() << ", after " << after.toString();
    // Inside its screen the window is a child component; being on the desktop would mean it had
    // become a native window of its own.
    EXPECT_FALSE (window->isOnDesktop()) << "the user never left the application";
    // Writes both positions into the test report, so they can be read after a pass as well.
    RecordProperty ("signed_in", (before.toString() + " -> " + after.toString()).toStdString());

    desk.park();
    // The window is closed while the layout and effect that opened it still exist, as both are
    // destroyed when the test returns.
    closeAccountWindows();
    backdrop.removeFromDesktop();
}
