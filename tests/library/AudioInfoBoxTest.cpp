#include "LibraryViewsWorld.h"

#include "libraryview/LibraryRow.h"
#include "support/WebStandIn.h"

using namespace library_test;

namespace
{
class AudioInfoBoxWorld : public LibraryViewsWorld
{
protected:
    void SetUp() override
    {
        LibraryViewsWorld::SetUp();
        cantrel::test::useClosedWebRoots();
        shared->logout();
        auto userData = shared->getUserData();
        userData.removeProperty ("balance", nullptr);
        // If there is no such child, the lookup gives an invalid tree and removing it does
        // nothing.
        userData.removeChild (userData.getChildWithName ("Tamberlane"), nullptr);
    }

    void TearDown() override
    {
        auto userData = shared->getUserData();
        userData.removeProperty ("balance", nullptr);
        userData.removeChild (userData.getChildWithName ("Tamberlane"), nullptr);
        LibraryViewsWorld::TearDown();
    }

    void show (const juce::ValueTree& item)
    {
        // Emptied first, so the new record is the only child. Tree listeners are called during the
        // change itself, so a test can check the card straight afterwards.
        holder.removeAllChildren (nullptr);
        holder.appendChild (item, nullptr);
    }

    juce::ValueTree holder{"holder"};
};
} // namespace

TEST_F (AudioInfoBoxWorld, FactsReadAsPricesAndDurations)
{
    const struct
    {
        const char* key;
        const char* value;
        const char* shown;
    } cases[] = {
        {"price", "0", "Free"},    {"price", "$0.00", "Free"},    {"price", "4.5", "$4.50"}, {"price", "5", "$5.00"},
        {"length", "75", "01:15"}, {"length", "3725", "1:02:05"}, {"length", "5", "00:05"},  {"bpm", "120", "120"},
    };
    // For example, 3725 is 1 x 3600 + 2 x 60 + 5 and reads 1:02:05. Under an hour the hours are
    // left out, so 75 reads 01:15. The tempo passes through unchanged.
    for (const auto& c : cases)
        EXPECT_EQ (AudioInfoBox::formatFact (c.key, c.value), c.shown) << c.key << " " << c.value;
}

TEST_F (AudioInfoBoxWorld, TheCardLaysItselfOutWhenItsRecordArrives)
{
    AudioInfoBox card (holder);
    card.setSize (300, 600);
    EXPECT_FALSE (card.getClipButton().isVisible());
    EXPECT_FALSE (card.getPackButton().isVisible());

    show (
        makeNode ("item", {{"pack_name", "Drums"}, {"id", 3}, {"artwork_link", "https://store.example.test/art.png"}}));
    // The artwork is centred: (300 - 200) / 2 = 50. withY drops the vertical position from the
    // comparison.
    EXPECT_EQ (card.getArtworkBox().getBounds().withY (0), juce::Rectangle<int> (50, 0, 200, 200));
    EXPECT_TRUE (card.getPackButton().isVisible());
    EXPECT_TRUE (card.getViewButton().isVisible());
    EXPECT_EQ (card.getViewButton().getY(), card.getPackButton().getBottom());

    show (makeNode ("item", {{"audio_file", "loop.wav"}, {"id", 8}, {"price", "0"}}));
    EXPECT_TRUE (card.getClipButton().isVisible());
    EXPECT_TRUE (card.getClipButton().isEnabled());
    EXPECT_EQ (card.getClipButton().getButtonText(), "Get Clip");
    EXPECT_FALSE (card.getPackButton().isVisible());

    show (makeNode ("item", {{"audio_file", "loop.wav"}, {"id", 9}, {"price", 4.5}}));
    EXPECT_EQ (card.getClipButton().getButtonText(), "Buy Clip");

    // Same price as before, but a download link outweighs it: the clip is already owned and cannot
    // be bought again.
    show (makeNode ("item", {{"audio_file", "loop.wav"}, {"id", 10}, {"price", 4.5}, {"download_link", "x"}}));
    EXPECT_EQ (card.getClipButton().getButtonText(), "Owned");
    EXPECT_FALSE (card.getClipButton().isEnabled());
}

TEST_F (AudioInfoBoxWorld, PurchasesNeedTheBalanceTheUserDataHolds)
{
    AudioInfoBox card (holder);
    card.setSize (300, 400);
    show (makeNode ("item", {{"audio_file", "loop.wav"}, {"id", 8}, {"price", 5}}));

    // Called directly, so the balance check runs at once. With no balance stored, a price of 5 is
    // refused.
    card.buttonClicked (&card.getClipButton());
    EXPECT_EQ (getMessages(), juce::StringArray ({"Not Enough Cash in your Account"}));

    // A purchase reply sets the user data's own balance; the old store child is only the fallback.
    shared->getUserData().getOrCreateChildWithName ("Tamberlane", nullptr).setProperty ("balance", 100, nullptr);
    // One cent short. The refusal also shows which balance counts, since the 100 in the fallback
    // would have been enough.
    shared->getUserData().setProperty ("balance", 4.99, nullptr);
    card.buttonClicked (&card.getClipButton());
    EXPECT_EQ (getMessages().size(), 2);
    EXPECT_EQ (getMessages()[1], "Not Enough Cash in your Account");

    // An equal balance buys: nobody is signed in here, so the web client says so.
    shared->getUserData().setProperty ("balance", 5, nullptr);
    card.buttonClicked (&card.getClipButton());
    EXPECT_TRUE (cantrel::test::pumpUntil ([&] { return getMessages().contains ("Not Logged In!"); }, 2000));
    // Two refusals and the web client's message, so the equal balance caused no third refusal.
    EXPECT_EQ (getMessages().size(), 3);
}

TEST_F (AudioInfoBoxWorld, AClipAsksForItsOwnPackOnce)
{
    cantrel::test::WebStandIn standIn;
    ASSERT_TRUE (standIn.isRunning());
    // A clip and a pack share id 5, so a request made with the clip's own id would bring back the
    // pack "Wrong" instead of pack 3.
    standIn.seed (R"({"items":[{"kind":"clip","id":5,"name":"Loop","pack":"Drums","pack_id":3,"price":1.5,)"
                  R"("bpm":120,"length":75},)"
                  R"({"kind":"audiopack","id":3,"name":"Drums","price":10,"artwork_link":""},)"
                  R"({"kind":"audiopack","id":5,"name":"Wrong","price":20}]})");

    AudioInfoBox card (holder);
    card.setSize (300, 600);
    // The record has no price; the 1.5 checked below comes from the server.
    show (makeNode ("item", {{"audio_file", "Loop"}, {"id", 5}, {"title", "Loop"}, {"pack_id", 3}}));

    ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return card.getPackRecord().isValid(); }, 10000));
    EXPECT_EQ (card.getPackRecord()["pack_name"].toString(), "Drums");
    // Leaves time for a repeated request to arrive, which the counts below would show.
    cantrel::test::pumpFor (500);

    const auto packRequests = standIn.requestsTo ("clip/get_pack_info/");
    ASSERT_EQ (packRequests.size(), 1);
    EXPECT_EQ (cantrel::test::WebStandIn::field (packRequests[0], "id"), "3");
    EXPECT_EQ (standIn.requestsTo ("clip/get_audio_info/").size(), 1);
    EXPECT_EQ (card.getClipRecord()["price"].toString(), "1.5");
    EXPECT_TRUE (card.getPackButton().isVisible());
    EXPECT_EQ (card.getPackButton().getButtonText(), "Buy Pack");

    if (haveDisplay())
    {
        ASSERT_TRUE (showInWindow (card));
        cantrel::test::pumpFor (200);
        EXPECT_TRUE (cantrel::test::saveScreenshot (card, "AudioInfoBox").existsAsFile());
        // The card is a local variable, so it leaves the desktop before it is destroyed.
        card.removeFromDesktop();
    }
}
