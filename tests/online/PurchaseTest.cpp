#include "WebClientFixture.h"

#include "online/StorePurchases.h"
#include "support/LoopbackServer.h"

using Purchases = WebClientFixture;
using cantrel::test::WebStandIn;

TEST_F (Purchases, RepliesGiveTheirMessagesAndResults)
{
    struct Row
    {
        const char* name;
        const char* reply; // nullptr: nobody signed in
        bool presetResult, packResult, audioPackResult;
        const char* message; // shown for the preset purchase
        const char* packMessage;
    };

    const Row rows[] = {
        {"no user", nullptr, false, false, false, "Not Logged In!", "Not Logged In!"},
        {"balance", R"({"balance":12.5})", true, true, true, "Purchase Complete!", "Purchase Complete!"},
        {"already owned", R"({"error_message":"Already Owned"})", true, true, true, "", ""},
        {"other error", R"({"error_message":"Not Enough Cash"})", false, false, false, "Not Enough Cash",
         "Not Enough Cash"},
        {"empty", "", false, false, false, "Purchase Failed!", "Purchase Failed!"},
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        userData.removeAllProperties (nullptr);
        if (row.reply != nullptr)
            userData.setProperty ("id", 7, nullptr);

        for (const auto* path : {"presets/purchase/", "presets/purchase_pack/", "clip/purchase_pack/"})
        {
            const auto body = juce::String (row.reply != nullptr ? row.reply : "");
            standIn.fault (body.isEmpty()
                               ? R"({"path":")" + juce::String (path) + R"(","kind":"empty"})"
                               : R"({"path":")" + juce::String (path) + R"(","kind":"reply","body":)" + body + "}");
        }

        API_Adaptor adaptor;
        {
            const juce::ScopedLock sl (toastLock);
            toasts.clear();
        }
        EXPECT_EQ (adaptor.purchase_preset (3), row.presetResult);
        EXPECT_EQ (getToasts().joinIntoString ("|"), juce::String (row.message));

        {
            const juce::ScopedLock sl (toastLock);
            toasts.clear();
        }
        EXPECT_EQ (adaptor.purchasePresetPack (4), row.packResult);
        EXPECT_EQ (getToasts().joinIntoString ("|"), juce::String (row.packMessage));
        EXPECT_EQ (adaptor.purchaseAudioPack (5), row.audioPackResult);

        if (row.reply == nullptr)
        {
            EXPECT_TRUE (standIn.requests().isEmpty());
        }
        if (juce::String (row.name) == "balance")
        {
            EXPECT_FLOAT_EQ ((float) userData.getProperty ("balance"), 12.5f);
        }

        standIn.control ("clear_faults");
        standIn.clearRequests();
    }
}

TEST_F (Purchases, TheStandInDebitsTheTokensUserWhateverUserIdSays)
{
    standIn.seed (R"({"items":[{"kind":"preset","id":1,"name":"Deep Bass","product":"Cantrel","price":5}]})");
    API_Adaptor adaptor;
    signInAnn (adaptor);
    const auto bob = standIn.user ("bob@example.test");

    // The client sends ann's id; a forged id pointing at bob still debits ann, the token's user.
    userData.setProperty ("id", bob["id"], nullptr);
    EXPECT_TRUE (adaptor.purchase_preset (1));
    EXPECT_DOUBLE_EQ ((double) standIn.user ("ann@example.test")["balance"], 15.0);
    EXPECT_DOUBLE_EQ ((double) standIn.user ("bob@example.test")["balance"], 20.0);
    EXPECT_FLOAT_EQ ((float) userData.getProperty ("balance"), 15.0f);

    const auto sent = standIn.requestsTo ("presets/purchase/");
    ASSERT_EQ (sent.size(), 1);
    EXPECT_EQ (WebStandIn::field (sent[0], "user_id"), bob["id"].toString());

    // Without a token the purchase is refused and nobody pays.
    WebIdentity::clearToken();
    EXPECT_FALSE (adaptor.purchase_preset (1));
    EXPECT_EQ (adaptor.getMostRecentResponseOfType (API_Adaptor::endpoint ("presets/purchase/")).code, 401);
    EXPECT_DOUBLE_EQ ((double) standIn.user ("ann@example.test")["balance"], 15.0);
}

namespace
{
/** One kind of item the client buys, with the purchase it makes. */
struct StoreItem
{
    const char* name;
    const char* endpoint;
    double price;
    std::function<bool (API_Adaptor&)> buy;
};

const StoreItem storeItems[] = {
    {"preset", "presets/purchase/", 2.0, [] (API_Adaptor& a) { return a.purchase_preset (3); }},
    {"preset pack", "presets/purchase_pack/", 5.0, [] (API_Adaptor& a) { return a.purchasePresetPack (4); }},
    {"audio pack", "clip/purchase_pack/", 3.0, [] (API_Adaptor& a) { return a.purchaseAudioPack (5); }},
};

const juce::String notKnownYet{"No Answer From The Store Yet: Checking Your Purchases"};
} // namespace

/** Ann signed in with 20 to spend, a preset 3 (2), a preset pack 4 (5) and an audio pack 5 (3) for sale, and every
    exchange given a deadline far below the one a store's late answer misses in use. */
class LatePurchases : public WebClientFixture
{
protected:
    void SetUp() override
    {
        WebClientFixture::SetUp();
        signInAnn (adaptor);
        standIn.seed (R"({"items":[{"kind":"preset","id":3,"name":"Deep Bass","product":"Cantrel","price":2},)"
                      R"({"kind":"pack","id":4,"name":"Bright","product":"Cantrel","price":5},)"
                      R"({"kind":"audiopack","id":5,"name":"Drums","price":3}]})");
    }

    void TearDown() override
    {
        standIn.release();
        WebClientFixture::TearDown();
    }

    double annsBalanceAtTheStore() const { return standIn.user ("ann@example.test")["balance"]; }

    void clearToasts()
    {
        const juce::ScopedLock sl (toastLock);
        toasts.clear();
    }

    API_Adaptor adaptor;
    cantrel::test::ScopedExchangeDeadline deadline{1500};
};

TEST_F (LatePurchases, AnAnswerThatMissesTheDeadlineIsNotKnownYetAndThePurchasesListedSayItIsBought)
{
    for (const auto& item : storeItems)
    {
        SCOPED_TRACE (item.name);
        clearToasts();
        standIn.clearRequests();
        const auto before = annsBalanceAtTheStore();

        // The store takes the purchase at once; its answer waits for the test, long past the deadline.
        standIn.fault (R"({"path":")" + juce::String (item.endpoint)
                       + R"(","kind":"hold","served_first":true,"count":1,"max_ms":60000})");
        EXPECT_TRUE (item.buy (adaptor));

        EXPECT_EQ (getToasts(), juce::StringArray (notKnownYet, "Purchase Complete!"));
        EXPECT_DOUBLE_EQ (annsBalanceAtTheStore(), before - item.price);
        EXPECT_EQ (standIn.requestsTo (item.endpoint).size(), 1);
        EXPECT_EQ (standIn.requestsTo ("customer/get_purchases/").size(), 1);
        standIn.release();
    }
}

TEST_F (LatePurchases, AStoreThatChargesAfterTheDeadlineAndTheFirstLookIsFoundByALaterLookAndToldOnce)
{
    // The purchases are looked at again 3 s and 6 s after the purchase (a minute and five in use).
    struct ScopedLookTimes
    {
        ScopedLookTimes() { StorePurchases::setLookTimes ({3000, 6000}); }
        ~ScopedLookTimes() { StorePurchases::setLookTimes ({}); }
    } looks;

    struct Heard : StorePurchases::Listener
    {
        void purchaseChanged (StorePurchases::Kind kind, int itemId, bool bought) override
        {
            if (bought)
                boughtItems.add ((int) kind * 1000 + itemId);
        }
        juce::Array<int> boughtItems;
    };

    const StorePurchases::Kind kinds[] = {StorePurchases::Kind::preset, StorePurchases::Kind::presetPack,
                                          StorePurchases::Kind::audioPack};
    const int ids[] = {3, 4, 5};

    for (int i = 0; i < 3; ++i)
    {
        const auto& item = storeItems[i];
        SCOPED_TRACE (item.name);
        clearToasts();
        standIn.clearRequests();
        const auto before = annsBalanceAtTheStore();

        StorePurchases purchases;
        Heard heard;
        purchases.addListener (&heard);

        // The store holds the purchase past the deadline and past the first look at the user's purchases.
        standIn.hold (item.endpoint, 60000);
        ASSERT_TRUE (purchases.start (kinds[i], ids[i]));
        ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return getToasts().size() >= 2; }, 10000));
        EXPECT_EQ (getToasts(), juce::StringArray (notKnownYet, "Not Among Your Purchases Yet"));
        EXPECT_EQ (standIn.requestsTo ("customer/get_purchases/").size(), 1);

        // Not known is not refused: the item is still being bought, and a second purchase sends nothing.
        EXPECT_TRUE (purchases.isBuying (kinds[i], ids[i]));
        EXPECT_FALSE (purchases.start (kinds[i], ids[i]));

        // Then the store carries the purchase out; a later look finds it, and the user is told.
        standIn.release();
        ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return annsBalanceAtTheStore() == before - item.price; }, 10000));
        ASSERT_TRUE (cantrel::test::pumpUntil (
            [&] { return heard.boughtItems.contains ((int) kinds[i] * 1000 + ids[i]); }, 15000))
            << getToasts().joinIntoString ("|");
        EXPECT_EQ (getToasts(), juce::StringArray (notKnownYet, "Not Among Your Purchases Yet", "Purchase Complete!"));
        EXPECT_FALSE (purchases.isBuying (kinds[i], ids[i]));
        EXPECT_GE (standIn.requestsTo ("customer/get_purchases/").size(), 2);

        // Paid once, and the balance the user sees is the store's.
        EXPECT_DOUBLE_EQ (annsBalanceAtTheStore(), before - item.price);
        EXPECT_EQ (standIn.requestsTo (item.endpoint).size(), 1);
        EXPECT_TRUE (cantrel::test::pumpUntil (
            [&] { return (double) (float) userData.getProperty ("balance", -1.0) == before - item.price; }, 5000))
            << userData.getProperty ("balance", -1.0).toString();
        purchases.removeListener (&heard);
    }
}

TEST_F (LatePurchases, AStoreThatNeverTakesThePurchaseIsToldAsNotBoughtAfterTheLastLookAndTheItemIsOfferedAgain)
{
    struct ScopedLookTimes
    {
        ScopedLookTimes() { StorePurchases::setLookTimes ({1000, 2000}); }
        ~ScopedLookTimes() { StorePurchases::setLookTimes ({}); }
    } looks;

    StorePurchases purchases;
    const auto before = annsBalanceAtTheStore();
    // The store never answers within the deadline and carries nothing out until the test has ended.
    standIn.hold ("presets/purchase/", 60000);
    ASSERT_TRUE (purchases.start (StorePurchases::Kind::preset, 3));
    ASSERT_TRUE (
        cantrel::test::pumpUntil ([&] { return !purchases.isBuying (StorePurchases::Kind::preset, 3); }, 20000));
    EXPECT_EQ (getToasts(), juce::StringArray (notKnownYet, "Not Among Your Purchases Yet", StorePurchases::notBought));
    EXPECT_EQ (standIn.requestsTo ("customer/get_purchases/").size(), 3);
    EXPECT_DOUBLE_EQ (annsBalanceAtTheStore(), before);
}
