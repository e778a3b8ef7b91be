#include "BrowserTestWorld.h"

#include "account/AccountPanelSupport.h"
#include "browser/PresetBrowserLayout.h"
#include "browser/SearchCols.h"
#include "editor/Screen.h"
#include "online/StorePurchases.h"
#include "support/LoopbackServer.h"
#include "support/WebStandIn.h"
#include "support/WindowServer.h"
#include "ui/DisplayWindow.h"
#include "ui/SettingsWindow.h"

using namespace browser_test;

namespace
{
using Action = SearchCols::PresetColumn::PresetItem::StoreAction;

/** A press on a row as the framework delivers it: to the row, then to the columns, which listen to it. */
void pressOn (SearchCols::PresetColumn::PresetItem& row, SearchCols& cols, juce::Point<int> at)
{
    const auto now = juce::Time::getCurrentTime();
    const auto pos = at.toFloat();
    const juce::MouseEvent down (juce::Desktop::getInstance().getMainMouseSource(), pos,
                                 juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 1.0f, 0.0f, 0.0f, 0.0f,
                                 0.0f, &row, &row, now, pos, now, 1, false);
    row.mouseDown (down);
    cols.mouseDown (down);
}

SearchCols::PresetColumn::PresetItem* rowNamed (SearchCols& cols, const juce::String& name)
{
    for (auto* row : cols.presetColumn.items)
        if (row->item.getProperty ("name").toString() == name)
            return row;
    return nullptr;
}

/** An effect whose presets are Ann's local "Row 01".."Row 40" in the pack "Local", enough to fill the
    browser's rows. */
struct RowsEffect
{
    RowsEffect()
    {
        juce::ValueTree tree ("presets");
        for (int i = 1; i <= 40; ++i)
            tree.appendChild (record ("Row " + juce::String (i).paddedLeft ('0', 2), "Local"), nullptr);
        effect.setPresetsTree (tree);
    }

    StyleScope style;
    BrowserTestEffect effect;
};

/** The browser as the editor opens it, over rows enough to fill it, under a person's hands: the pointer the
    window server holds, left parked off the windows once done. */
struct BrowserOverRows : RowsEffect, EditorBrowser
{
    BrowserOverRows()
        : EditorBrowser (effect)
    {
    }

    ~BrowserOverRows()
    {
        if (hands.isOpen())
            hands.park();
    }

    cantrel::test::WindowServer hands;
};
} // namespace

/** A browser with a store stand-in, Ann signed in with her token (balance 20) and a preset "Priced Pad" (id 77,
    2.5) for sale; the client's messages are recorded. */
class Buying : public BrowserWorld
{
protected:
    void SetUp() override
    {
        BrowserWorld::SetUp();
        if (!DisplayWindow::canShowWindows())
            GTEST_SKIP() << "no display";
        ASSERT_TRUE (standIn.isRunning());
        shared->uiPainted.store (true);
        WebApiSettings::setRoots (standIn.apiRoot(), standIn.siteRoot());
        API_Adaptor::setUserData (shared->getUserData());
        API_Adaptor::setMessageRecorder (
            [this] (const juce::String& text)
            {
                const juce::ScopedLock sl (lock);
                messages.add (text);
            });

        standIn.seed (R"({"users":[{"email":"ann@example.test","password":"pw-ann","name":"Ann","balance":20}],)"
                      R"("items":[{"kind":"preset","id":77,"name":"Priced Pad","product":"Cantrel","price":2.5}]})");
        API_Adaptor adaptor;
        const auto reply = adaptor.customer_Login ("ann@example.test", "pw-ann");
        ASSERT_TRUE (WebIdentity::getToken().isNotEmpty());
        shared->getUserData().setProperty ("id", reply.getProperty ("id"), nullptr);
        shared->getUserData().setProperty ("email", "ann@example.test", nullptr);
        standIn.clearRequests();
    }

    void TearDown() override
    {
        API_Adaptor::setMessageRecorder (nullptr);
        WebIdentity::clearToken();
        for (const auto* key : {"id", "email", "balance"})
            shared->getUserData().removeProperty (key, nullptr);
        BrowserWorld::TearDown();
    }

    /** Adds the priced preset under the pack "Store" and waits for its row. */
    SearchCols::PresetColumn::PresetItem* offerPricedPad (SearchLayout& panel)
    {
        auto priced = record ("Priced Pad", "Store");
        priced.setProperty ("id", 77, nullptr);
        priced.setProperty ("price", 2.5, nullptr);
        panel.addPresetResultToPack ("Store", priced, false);
        panel.cols.refreshUI();
        cantrel::test::pumpUntil ([&] { return rowNamed (panel.cols, "Priced Pad") != nullptr; }, 3000);
        return rowNamed (panel.cols, "Priced Pad");
    }

    /** Shows the panel in a window of its own with local presets only, and offers the priced preset: its row, or
        null where the panel did not show. */
    SearchCols::PresetColumn::PresetItem* showWithPricedPad (SearchLayout& panel)
    {
        panel.setSize (600, 400);
        panel.onlineButton.setToggleState (false, juce::sendNotificationSync);
        if (!showInWindow (panel))
        {
            ADD_FAILURE() << "the panel did not show";
            return nullptr;
        }
        if (!waitForSearch (panel))
        {
            ADD_FAILURE() << "the local search did not end";
            return nullptr;
        }
        return offerPricedPad (panel);
    }

    /** Waits for the browser on its screen and offers the priced preset: its row, once the window manager has
        placed what was mapped, or null where the browser did not show. */
    SearchCols::PresetColumn::PresetItem* showPricedPad (EditorBrowser& open)
    {
        if (!cantrel::test::pumpUntil ([&] { return open.browser->isShowing(); }, 3000))
        {
            ADD_FAILURE() << "the browser did not show";
            return nullptr;
        }
        if (!waitForSearch (open.panel()))
        {
            ADD_FAILURE() << "the local search did not end";
            return nullptr;
        }
        auto* row = offerPricedPad (open.panel());
        cantrel::test::pumpFor (300); // the window manager has placed what was mapped
        return row;
    }

    juce::StringArray getMessages()
    {
        const juce::ScopedLock sl (lock);
        return messages;
    }

    double annsBalanceAtTheStore() const { return standIn.user ("ann@example.test")["balance"]; }

    cantrel::test::WebStandIn standIn;

private:
    juce::CriticalSection lock;
    juce::StringArray messages;
};

TEST_F (Buying, TheConfirmationOpensInFrontOfTheBrowserWindowWhereverThatWindowIs)
{
    StyleScope style;
    cantrel::test::WindowServer stacking;
    ASSERT_TRUE (stacking.isOpen());

    struct Case
    {
        const char* name;
        bool windowOnItsOwn; // dragged out of the dimmed screen onto the desktop
    };
    for (const auto& c : {Case{"over the dimmed screen", false}, Case{"in a window of its own", true}})
    {
        SCOPED_TRACE (c.name);
        BrowserTestEffect effect;

        EditorBrowser open (effect);
        auto& browser = open.browser;
        auto& window = open.window;
        auto& screen = open.screen;
        ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return browser->isShowing(); }, 3000));
        if (c.windowOnItsOwn)
        {
            cantrel::test::pumpFor (300);
            const auto before = stacking.whereIs (*window);
            window->placeOnDesktop();
            ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return screen == nullptr && browser->isShowing(); }, 3000));
            EXPECT_EQ (stacking.whereIs (*window), before) << "the window stays where it was seen";
        }
        ASSERT_TRUE (waitForSearch (browser->searchLayout));

        auto* row = offerPricedPad (browser->searchLayout);
        ASSERT_NE (row, nullptr);
        ASSERT_EQ (row->getStoreAction(), Action::buy);
        pressOn (*row, browser->searchLayout.cols, row->getStoreControlArea().getCentre());
        ASSERT_TRUE (cantrel::test::pumpUntil ([] { return openModal() != nullptr; }, 3000));
        auto* dialog = openModal();
        ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return dialog->isShowing(); }, 3000));
        cantrel::test::pumpFor (300); // the window manager stacks what was mapped

        // The server's stacking: the window that holds the confirmation is not below the browser's.
        const auto dialogPlace = stacking.placeOf (dialog->getPeer());
        const auto browserPlace = stacking.placeOf (browser->getPeer());
        ASSERT_GE (dialogPlace, 0);
        ASSERT_GE (browserPlace, 0);
        EXPECT_GE (dialogPlace, browserPlace);

        // Within its window, the confirmation is what a press at its centre reaches.
        auto* top = dialog->getTopLevelComponent();
        auto* hit = top->getComponentAt (top->getLocalPoint (dialog, dialog->getLocalBounds().getCentre()));
        EXPECT_TRUE (hit == dialog || dialog->isParentOf (hit));
        EXPECT_TRUE (dialog->getScreenBounds().intersects (browser->getScreenBounds()));

        if (!c.windowOnItsOwn)
            cantrel::test::saveScreenshot (*window, "browser-buy-confirmation");

        // "Cancel" buys nothing.
        auto* cancel = buttonOf (*dialog, "Cancel");
        ASSERT_NE (cancel, nullptr);
        cancel->triggerClick();
        ASSERT_TRUE (cantrel::test::pumpUntil ([] { return openModal() == nullptr; }, 3000));
        cantrel::test::pumpFor (100);
        EXPECT_TRUE (standIn.requestsTo ("presets/purchase/").isEmpty());
        EXPECT_FALSE (browser->searchLayout.cols.isBuying());
    }
}

TEST_F (Buying, TheMessageThreadRunsOnWhileABuyWaitsAndTheRowIsOwnedOnceTheReplyArrives)
{
    StyleScope style;
    BrowserTestEffect effect;
    SearchLayout panel (&effect);
    auto* row = showWithPricedPad (panel);
    ASSERT_NE (row, nullptr);

    // Through its own confirmation: "Buy".
    pressOn (*row, panel.cols, row->getStoreControlArea().getCentre());
    ASSERT_TRUE (cantrel::test::pumpUntil ([] { return openModal() != nullptr; }, 3000));
    auto* buy = buttonOf (*openModal(), "Buy");
    ASSERT_NE (buy, nullptr);

    // The store keeps the purchase until the test lets it answer.
    standIn.hold ("presets/purchase/");
    buy->triggerClick();
    ASSERT_TRUE (
        cantrel::test::pumpUntil ([&] { return standIn.requestsTo ("presets/purchase/").size() == 1; }, 10000));

    // While the purchase is at the store, a call posted to the message thread runs, and sees the store has not
    // debited Ann yet: the message thread is not waiting for the reply.
    bool ran = false;
    double balanceWhenItRan = -1.0;
    bool completeWhenItRan = true;
    juce::MessageManager::callAsync (
        [&]
        {
            balanceWhenItRan = annsBalanceAtTheStore();
            completeWhenItRan = getMessages().contains ("Purchase Complete!");
            ran = true;
        });
    ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return ran; }, 10000));
    EXPECT_DOUBLE_EQ (balanceWhenItRan, 20.0);
    EXPECT_FALSE (completeWhenItRan);
    EXPECT_TRUE (panel.cols.isBuying (77));
    standIn.release();

    // The reply reaches the panel afterwards: the row is owned, the balance is Ann's new one.
    ASSERT_TRUE (cantrel::test::pumpUntil (
        [&]
        {
            auto* shown = rowNamed (panel.cols, "Priced Pad");
            return shown != nullptr && shown->getStoreAction() != Action::buy;
        },
        15000));
    EXPECT_FALSE (panel.cols.isBuying());
    EXPECT_TRUE (getMessages().contains ("Purchase Complete!"));
    EXPECT_DOUBLE_EQ (annsBalanceAtTheStore(), 17.5);
    EXPECT_TRUE (cantrel::test::pumpUntil (
        [&] { return (double) shared->getUserData().getProperty ("balance", 0.0) == 17.5; }, 3000));
    const auto sent = standIn.requestsTo ("presets/purchase/");
    ASSERT_EQ (sent.size(), 1);
    EXPECT_EQ (cantrel::test::WebStandIn::field (sent[0], "preset_id"), "77");
}

TEST_F (Buying, ClosingTheBrowserWhileABuyWaitsLeavesThePurchaseToTheUserWhoIsToldItsOutcome)
{
    StyleScope style;
    BrowserTestEffect effect;
    auto panel = std::make_unique<SearchLayout> (&effect);
    auto* row = showWithPricedPad (*panel);
    ASSERT_NE (row, nullptr);

    std::function<void (bool)> answer;
    panel->cols.confirmPurchase = [&] (const juce::String&, const juce::String&, std::function<void (bool)> reply)
    { answer = std::move (reply); };
    pressOn (*row, panel->cols, row->getStoreControlArea().getCentre());
    ASSERT_TRUE (answer != nullptr);

    standIn.hold ("presets/purchase/");
    answer (true);
    ASSERT_TRUE (
        cantrel::test::pumpUntil ([&] { return standIn.requestsTo ("presets/purchase/").size() == 1; }, 10000));
    ASSERT_TRUE (panel->cols.isBuying (77));

    // The browser closes with the purchase at the store; the purchase is the user's and goes on.
    panel.reset();
    cantrel::test::pumpFor (200);
    EXPECT_TRUE (shared->getPurchases().isBuying (StorePurchases::Kind::preset, 77));

    // A browser opened meanwhile shows the row as being bought.
    {
        SearchLayout reopened (&effect);
        auto* again = showWithPricedPad (reopened);
        ASSERT_NE (again, nullptr);
        EXPECT_EQ (again->getStoreCaption(), "Buying...");
    }

    // The store answers: the user is told, wherever they are, and the balance is the store's.
    standIn.release();
    ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return getMessages().contains ("Purchase Complete!"); }, 15000))
        << getMessages().joinIntoString ("|");
    EXPECT_DOUBLE_EQ (annsBalanceAtTheStore(), 17.5);
    EXPECT_TRUE (cantrel::test::pumpUntil (
        [&] { return (double) shared->getUserData().getProperty ("balance", 0.0) == 17.5; }, 3000));
    EXPECT_TRUE (cantrel::test::pumpUntil (
        [&] { return !shared->getPurchases().isBuying (StorePurchases::Kind::preset, 77); }, 3000));
    EXPECT_EQ (standIn.requestsTo ("presets/purchase/").size(), 1);
}

TEST_F (Buying, AConfirmationStillOpenWhenTheBrowserGoesIsDismissedWithItAndBuysNothing)
{
    StyleScope style;
    BrowserTestEffect effect;
    auto* browser = new PresetBrowserLayout (&effect);
    browser->searchLayout.onlineButton.setToggleState (false, juce::sendNotificationSync);
    juce::Component::SafePointer<SettingsWindow> window (new SettingsWindow ("Cantrel Presets", browser, 1.25f));
    window->setVisible (true);
    window->addToDesktop (juce::ComponentPeer::windowIsTemporary);
    ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return browser->isShowing(); }, 3000));
    ASSERT_TRUE (waitForSearch (browser->searchLayout));
    auto* row = offerPricedPad (browser->searchLayout);
    ASSERT_NE (row, nullptr);

    pressOn (*row, browser->searchLayout.cols, row->getStoreControlArea().getCentre());
    ASSERT_TRUE (cantrel::test::pumpUntil ([] { return openModal() != nullptr; }, 3000));
    juce::Component::SafePointer<juce::Component> dialog (openModal());

    // The processor closes its windows (the plug-in goes) while the question is open.
    delete window.getComponent();
    EXPECT_TRUE (cantrel::test::pumpUntil ([&] { return openModal() == nullptr && dialog == nullptr; }, 3000))
        << "no modal dialog is left over nothing";
    cantrel::test::pumpFor (300);
    EXPECT_TRUE (standIn.requestsTo ("presets/purchase/").isEmpty());
}

TEST_F (Buying, ARowWhosePurchaseIsAtTheStoreReadsBuyingAndASecondPressAsksNothing)
{
    StyleScope style;
    BrowserTestEffect effect;
    SearchLayout panel (&effect);
    auto* row = showWithPricedPad (panel);
    ASSERT_NE (row, nullptr);

    int asked = 0;
    panel.cols.confirmPurchase = [&] (const juce::String&, const juce::String&, std::function<void (bool)> reply)
    {
        ++asked;
        reply (true);
    };
    const auto control = row->getStoreControlArea();
    const auto offered = row->createComponentSnapshot (control);
    EXPECT_EQ (row->getStoreCaption(), "Buy 2.5");
    EXPECT_FALSE (row->isBeingBought());

    standIn.hold ("presets/purchase/");
    pressOn (*row, panel.cols, control.getCentre());
    ASSERT_EQ (asked, 1);
    ASSERT_TRUE (
        cantrel::test::pumpUntil ([&] { return standIn.requestsTo ("presets/purchase/").size() == 1; }, 10000));

    // While the store holds the purchase the row says so and looks it.
    EXPECT_TRUE (row->isBeingBought());
    EXPECT_EQ (row->getStoreCaption(), "Buying...");
    cantrel::test::pumpFor (100);
    const auto busy = row->createComponentSnapshot (control);
    int changed = 0;
    for (int y = 0; y < control.getHeight(); ++y)
        for (int x = 0; x < control.getWidth(); ++x)
            if (offered.getPixelAt (x, y) != busy.getPixelAt (x, y))
                ++changed;
    EXPECT_GT (changed, control.getWidth() * control.getHeight() / 2) << "the control looks as it did";
    cantrel::test::saveScreenshot (panel, "browser-row-buying");

    // A second press on its control neither asks again nor sends anything.
    pressOn (*row, panel.cols, control.getCentre());
    cantrel::test::pumpFor (300);
    EXPECT_EQ (asked, 1);
    EXPECT_EQ (standIn.requestsTo ("presets/purchase/").size(), 1);
    EXPECT_EQ (openModal(), nullptr);

    // Once the store has answered the row is owned and offers no purchase.
    standIn.release();
    ASSERT_TRUE (cantrel::test::pumpUntil (
        [&]
        {
            auto* shown = rowNamed (panel.cols, "Priced Pad");
            return shown != nullptr && !shown->isBeingBought() && shown->getStoreAction() != Action::buy;
        },
        15000));
    auto* shown = rowNamed (panel.cols, "Priced Pad");
    EXPECT_NE (shown->getStoreCaption(), "Buying...");
    EXPECT_EQ (standIn.requestsTo ("presets/purchase/").size(), 1);
}

TEST_F (Buying, ADoubleClickOnTheConfirmationsBuyBuysOnceAndTheSecondPressReachesNoRowBeneath)
{
    BrowserOverRows open;
    ASSERT_TRUE (open.hands.isOpen());
    auto* row = showPricedPad (open);
    ASSERT_NE (row, nullptr);

    // The priced row's "Buy" asks; the store will hold the purchase.
    open.hands.moveOnto (*row, row->getStoreControlArea());
    open.hands.click();
    ASSERT_TRUE (cantrel::test::pumpUntil ([] { return openModal() != nullptr; }, 3000));
    auto* dialog = openModal();
    auto* buy = buttonOf (*dialog, "Buy");
    ASSERT_NE (buy, nullptr);
    cantrel::test::pumpFor (300);

    // A point of "Buy" with a result row beneath it, as the view would find it with the dialog gone.
    auto& cols = open.cols();
    juce::Rectangle<int> target;
    for (int y = 2; y < buy->getHeight() - 2 && target.isEmpty(); y += 2)
        for (int x = 2; x < buy->getWidth() - 2 && target.isEmpty(); x += 2)
        {
            const auto at = cols.getLocalPoint (buy, juce::Point<int> (x, y));
            if (cols.getLocalBounds().contains (at)
                && dynamic_cast<SearchCols::PresetColumn::PresetItem*> (cols.getComponentAt (at)) != nullptr)
                target = {x, y, 1, 1};
        }
    ASSERT_FALSE (target.isEmpty()) << "no result row lies beneath the confirmation's Buy";
    cantrel::test::saveScreenshot (*open.window, "browser-buy-before-double-click");

    ASSERT_FALSE (open.effect.presetLoadRequested);
    standIn.hold ("presets/purchase/");
    open.hands.moveOnto (*buy, target);
    open.hands.doubleClick();
    cantrel::test::pumpFor (800);

    // One purchase, no preset loaded, the browser still open, no other row pressed, and its row reads
    // "Buying...".
    EXPECT_TRUE (open.browser != nullptr && open.browser->isVisible()) << "the browser closed";
    ASSERT_TRUE (open.browser != nullptr);
    EXPECT_EQ (cols.presetColumn.getSelectedItem().getProperty ("name").toString(), "Priced Pad");
    EXPECT_FALSE (open.effect.presetLoadRequested) << "a preset was loaded";
    EXPECT_TRUE (
        cantrel::test::pumpUntil ([&] { return standIn.requestsTo ("presets/purchase/").size() == 1; }, 10000));
    EXPECT_EQ (openModal(), nullptr);
    ASSERT_TRUE (open.browser != nullptr);
    auto* priced = rowNamed (cols, "Priced Pad");
    ASSERT_NE (priced, nullptr);
    EXPECT_EQ (priced->getStoreCaption(), "Buying...");
    cantrel::test::saveScreenshot (*open.window, "browser-buy-after-double-click");

    // The store answers: the user is told, and pays once.
    standIn.release();
    ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return getMessages().contains ("Purchase Complete!"); }, 15000));
    EXPECT_DOUBLE_EQ (annsBalanceAtTheStore(), 17.5);
    EXPECT_EQ (standIn.requestsTo ("presets/purchase/").size(), 1);
}

TEST_F (Buying, ADoubleClickOnARowThatIsBeingBoughtDoesNotLoadIt)
{
    BrowserOverRows open;
    ASSERT_TRUE (open.hands.isOpen());
    auto* row = showPricedPad (open);
    ASSERT_NE (row, nullptr);

    open.cols().confirmPurchase = [] (const juce::String&, const juce::String&, std::function<void (bool)> reply)
    { reply (true); };
    standIn.hold ("presets/purchase/");
    open.hands.moveOnto (*row, row->getStoreControlArea());
    open.hands.click();
    ASSERT_TRUE (
        cantrel::test::pumpUntil ([&] { return standIn.requestsTo ("presets/purchase/").size() == 1; }, 10000));
    row = rowNamed (open.cols(), "Priced Pad");
    ASSERT_NE (row, nullptr);
    ASSERT_EQ (row->getStoreCaption(), "Buying...");

    // A double click on its name.
    ASSERT_FALSE (open.effect.presetLoadRequested);
    open.hands.moveOnto (*row, row->getLocalBounds().withWidth (row->getWidth() / 3));
    open.hands.doubleClick();
    cantrel::test::pumpFor (500);
    EXPECT_TRUE (open.browser != nullptr && open.browser->isVisible()) << "the browser closed";
    EXPECT_FALSE (open.effect.presetLoadRequested) << "a preset was loaded";

    standIn.release();
    ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return getMessages().contains ("Purchase Complete!"); }, 15000));
    EXPECT_EQ (standIn.requestsTo ("presets/purchase/").size(), 1);
}

TEST_F (Buying, ASignOutDuringAHeldPurchaseWaitsTellsItsOutcomeFirstAndEndsTheSession)
{
    StyleScope style;
    BrowserTestEffect effect;
    auto panel = std::make_unique<SearchLayout> (&effect);
    auto* row = showWithPricedPad (*panel);
    ASSERT_NE (row, nullptr);
    panel->cols.confirmPurchase = [] (const juce::String&, const juce::String&, std::function<void (bool)> reply)
    { reply (true); };

    const auto annsToken = WebIdentity::getToken();
    standIn.hold ("presets/purchase/");
    pressOn (*row, panel->cols, row->getStoreControlArea().getCentre());
    ASSERT_TRUE (
        cantrel::test::pumpUntil ([&] { return standIn.requestsTo ("presets/purchase/").size() == 1; }, 10000));
    panel.reset();

    // The sign-out waits for the store, and says so.
    bool signedOut = false;
    juce::StringArray toldBeforeSignOut;
    AccountPanels::signOut (*shared,
                            [&]
                            {
                                signedOut = true;
                                toldBeforeSignOut = getMessages();
                            });
    cantrel::test::pumpFor (300);
    EXPECT_FALSE (signedOut);
    EXPECT_TRUE (getMessages().contains (StorePurchases::signOutWaits));
    EXPECT_EQ ((int) shared->getUserData().getProperty ("id", -1), (int) standIn.user ("ann@example.test")["id"]);

    // The store answers: the outcome is told first, then Ann is signed out and her session ends at the server.
    standIn.release();
    ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return signedOut; }, 15000));
    EXPECT_TRUE (toldBeforeSignOut.contains ("Purchase Complete!")) << toldBeforeSignOut.joinIntoString ("|");
    EXPECT_FALSE (shared->getUserData().hasProperty ("id"));
    EXPECT_TRUE (WebIdentity::getToken().isEmpty());
    EXPECT_DOUBLE_EQ (annsBalanceAtTheStore(), 17.5);
    ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return standIn.requestsTo ("customer/logout/").size() == 1; }, 10000));
    const auto ended = standIn.requestsTo ("customer/logout/");
    EXPECT_EQ (ended[0]["token"].toString(), annsToken);
}

TEST_F (Buying, ASignOutAfterAMissedAnswerTellsWhatIsKnownAndNoLookGoesOutWithoutTheBuyersSession)
{
    cantrel::test::ScopedExchangeDeadline deadline{1500};
    struct ScopedLookTimes
    {
        ScopedLookTimes() { StorePurchases::setLookTimes ({3000, 5000}); }
        ~ScopedLookTimes() { StorePurchases::setLookTimes ({}); }
    } looks;
    auto& purchases = shared->getPurchases();
    const auto annsToken = WebIdentity::getToken();

    // The store holds the purchase past the deadline and the first look, and charges once the test lets it.
    standIn.hold ("presets/purchase/", 60000);
    ASSERT_TRUE (purchases.start (StorePurchases::Kind::preset, 77));
    ASSERT_TRUE (
        cantrel::test::pumpUntil ([&] { return standIn.requestsTo ("presets/purchase/").size() == 1; }, 10000));

    bool signedOut = false;
    juce::StringArray toldBeforeSignOut;
    AccountPanels::signOut (*shared,
                            [&]
                            {
                                signedOut = true;
                                toldBeforeSignOut = getMessages();
                            });
    ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return signedOut; }, 15000));
    EXPECT_EQ (toldBeforeSignOut,
               juce::StringArray (StorePurchases::signOutWaits, "No Answer From The Store Yet: Checking Your Purchases",
                                  "Not Among Your Purchases Yet"));

    // The store charges after the sign-out; the later looks are not made for a user who is gone.
    standIn.release();
    ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return annsBalanceAtTheStore() == 17.5; }, 10000));
    ASSERT_TRUE (
        cantrel::test::pumpUntil ([&] { return getMessages().contains (StorePurchases::notConfirmed); }, 15000))
        << getMessages().joinIntoString ("|");
    EXPECT_FALSE (purchases.isBuying (StorePurchases::Kind::preset, 77));
    const auto sent = standIn.requestsTo ("customer/get_purchases/");
    EXPECT_EQ (sent.size(), 1);
    for (const auto& look : sent)
    {
        EXPECT_EQ (look["token"].toString(), annsToken);
        EXPECT_EQ (cantrel::test::WebStandIn::field (look, "email"), "ann@example.test");
    }
    EXPECT_EQ (standIn.requestsTo ("presets/purchase/").size(), 1);
}
