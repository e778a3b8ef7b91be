#include "WebClientFixture.h"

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
        {"already owned", R"({"error_message":"Already Owned"})", true, false, true, "", "Already Owned"},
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
