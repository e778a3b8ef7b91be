// The local stand-in of the web API keeps the store's rules, as the real service does: the other web tests
// lean on it, so a lax stand-in would let a client that leans on the laxness pass.

#include "WebClientFixture.h"
#include "account/BrowserSide.h"

using StoreRules = WebClientFixture;
using cantrel::test::WebStandIn;

namespace
{
/** The stored record of a preset, read as any client reads it. */
juce::var presetRecord (int id)
{
    const auto reply = API_Adaptor::staticAPICall (
        API_Adaptor::endpoint ("presets/get_preset/").withParameter ("preset_id", juce::String (id)));
    return juce::JSON::parse (reply.text)[0];
}

/** The (kind, id) pairs the signed-in user has bought, as "clip:3". */
juce::StringArray purchases()
{
    const auto reply = API_Adaptor::staticAPICall (API_Adaptor::endpoint ("customer/get_purchases/"));
    const auto parsed = juce::JSON::parse (reply.text);
    juce::StringArray found;
    if (auto* list = parsed["purchases"].getArray())
        for (const auto& entry : *list)
            found.add (entry["kind"].toString() + ":" + entry["item_id"].toString());
    return found;
}

/** Signs the user in through the client and keeps the reply as the user data. */
void signIn (API_Adaptor& adaptor, juce::ValueTree& userData, const juce::String& email, const juce::String& password)
{
    userData.removeAllProperties (nullptr);
    const auto reply = adaptor.customer_Login (email, password);
    for (int i = 0; i < reply.getNumProperties(); ++i)
        userData.setProperty (reply.getPropertyName (i), reply.getProperty (reply.getPropertyName (i)), nullptr);
}
} // namespace

TEST_F (StoreRules, AProducerChangesItsPresetOnlyWithinItsOwnPriceAndPacks)
{
    API_Adaptor adaptor;
    signInAnn (adaptor);
    const auto ann = standIn.user ("ann@example.test")["id"].toString();
    const auto bob = standIn.user ("bob@example.test")["id"].toString();
    standIn.seed (R"({"items":[{"kind":"pack","id":6,"name":"Ann One","product":"Cantrel","producer_id":)" + ann
                  + R"(},{"kind":"pack","id":7,"name":"Ann Two","product":"Cantrel","producer_id":)" + ann
                  + R"(},{"kind":"pack","id":4,"name":"Bob's","product":"Cantrel","producer_id":)" + bob + "}]}");

    struct Case
    {
        const char* field;
        juce::String value;
        int status;
    };
    const Case cases[] = {
        {"price", "-1000", 400},   {"price", "nan", 400},     {"price", "inf", 400},     {"price", "3.5", 200},
        {"pack_id", "4", 403},     {"pack_id", "99", 403},    {"pack_id", "7", 200},     {"pack_id", "-1", 200},
        {"producer_id", bob, 403}, {"producer_id", "x", 400}, {"producer_id", ann, 200},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.field) + " = " + c.value);
        standIn.seed (R"({"items":[{"kind":"preset","id":1,"name":"Lead","product":"Cantrel","price":5,"pack_id":6,)"
                      R"("producer_id":)"
                      + ann + "}]}");
        const auto before = presetRecord (1);
        ASSERT_EQ ((double) before["price"], 5.0);

        juce::ValueTree change ("preset");
        change.setProperty (c.field, c.value, nullptr);
        EXPECT_EQ (adaptor.updatePreset (1, change, true).code, c.status);

        const auto after = presetRecord (1);
        for (const auto* field : {"price", "pack_id", "producer_id"})
        {
            const auto expected =
                c.status == 200 && juce::String (field) == c.field ? c.value : before[field].toString();
            EXPECT_EQ ((double) after[field], expected.getDoubleValue()) << field;
        }
    }
}

TEST_F (StoreRules, NoPurchaseTurnsIntoMoney)
{
    API_Adaptor adaptor;
    signInAnn (adaptor);
    const auto ann = standIn.user ("ann@example.test")["id"].toString();
    const auto bob = standIn.user ("bob@example.test")["id"].toString();
    // Ann's own preset, and a record whose price went wrong before the store's checks.
    standIn.seed (R"({"items":[{"kind":"preset","id":1,"name":"Mine","product":"Cantrel","price":5,"producer_id":)"
                  + ann + R"(},{"kind":"preset","id":2,"name":"Odd","product":"Cantrel","price":-1000,"producer_id":)"
                  + bob + "}]}");

    // A producer has its own preset already: nothing is charged, nothing credited.
    EXPECT_TRUE (adaptor.purchase_preset (1));
    EXPECT_DOUBLE_EQ ((double) standIn.user ("ann@example.test")["balance"], 20.0);

    EXPECT_FALSE (adaptor.purchase_preset (2));
    EXPECT_TRUE (getToasts().contains ("Not For Sale"));
    EXPECT_DOUBLE_EQ ((double) standIn.user ("ann@example.test")["balance"], 20.0);
    EXPECT_FALSE (purchases().contains ("preset:2"));
}

TEST_F (StoreRules, APaidClipIsMarkedOwnedOnlyAfterItsPurchase)
{
    API_Adaptor adaptor;
    signInAnn (adaptor);
    standIn.seed (R"({"items":[{"kind":"clip","id":3,"name":"Kick","price":2},)"
                  R"({"kind":"clip","id":4,"name":"Snare","price":0}]})");

    adaptor.setClipPurchased (3);
    adaptor.setPresetPurchased (3);
    ASSERT_TRUE (waitUntilIdle (adaptor));
    EXPECT_EQ (adaptor.getMostRecentResponseOfType (API_Adaptor::endpoint ("audioclip/set_audio_owned/")).code, 402);
    EXPECT_EQ (adaptor.getMostRecentResponseOfType (API_Adaptor::endpoint ("presets/TN_asset_purchased/")).code, 402);
    EXPECT_FALSE (purchases().contains ("clip:3"));

    // A free clip is simply recorded; a paid one after it was bought, and the marks then change nothing.
    adaptor.setClipPurchased (4);
    adaptor.purchaseAudioClip (3);
    ASSERT_TRUE (waitUntilIdle (adaptor));
    adaptor.setPresetPurchased (3);
    ASSERT_TRUE (waitUntilIdle (adaptor));
    EXPECT_EQ (adaptor.getMostRecentResponseOfType (API_Adaptor::endpoint ("presets/TN_asset_purchased/")).code, 200);
    EXPECT_TRUE (purchases().contains ("clip:4"));
    EXPECT_TRUE (purchases().contains ("clip:3"));
    EXPECT_DOUBLE_EQ ((double) standIn.user ("ann@example.test")["balance"], 18.0);
}

TEST_F (StoreRules, TokensExpireAndEndAtLogout)
{
    WebStandIn::Options options;
    options.tokenLifetimeSeconds = 3;
    WebStandIn shortLived (options);
    ASSERT_TRUE (shortLived.isRunning());
    shortLived.seed (R"({"users":[{"email":"ann@example.test","password":"pw-ann","name":"Ann"}]})");
    const auto purchasesEndpoint = API_Adaptor::endpoint ("customer/get_purchases/");

    API_Adaptor adaptor;
    signIn (adaptor, userData, "ann@example.test", "pw-ann");
    EXPECT_EQ (API_Adaptor::staticAPICall (purchasesEndpoint).code, 200);
    juce::Thread::sleep (3500);
    EXPECT_EQ (API_Adaptor::staticAPICall (purchasesEndpoint).code, 401);

    signIn (adaptor, userData, "ann@example.test", "pw-ann");
    EXPECT_EQ (API_Adaptor::staticAPICall (purchasesEndpoint).code, 200);
    EXPECT_EQ (API_Adaptor::staticAPICall (API_Adaptor::endpoint ("customer/logout/")).code, 200);
    EXPECT_EQ (API_Adaptor::staticAPICall (purchasesEndpoint).code, 401);
}

TEST_F (StoreRules, ControlPathsNeedTheSecretGivenAtStart)
{
    WebStandIn::Options options;
    options.withControlSecret = false;
    WebStandIn withoutSecret (options);
    ASSERT_TRUE (withoutSecret.isRunning());

    struct Attempt
    {
        const WebStandIn& server;
        const char* header;
    };
    const Attempt attempts[] = {{standIn, ""},
                                {standIn, "X-Control-Secret: "},
                                {standIn, "X-Control-Secret: guess"},
                                {withoutSecret, ""},
                                {withoutSecret, "X-Control-Secret: "}};
    for (const auto& [server, header] : attempts)
    {
        SCOPED_TRACE (juce::String (header) + (&server == &standIn ? " (secret given)" : " (none given)"));
        struct Path
        {
            const char* name;
            bool post;
        };
        for (const auto& [name, post] : {Path{"seed", true}, Path{"requests", false}, Path{"user", false}})
        {
            auto url = juce::URL (server.siteRoot() + "control/" + name);
            url = post ? url.withPOSTData (R"({"users":[{"email":"eve@example.test","role":"admin"}]})")
                       : url.withParameter ("email", "ann@example.test");
            juce::WebInputStream stream (url, post);
            stream.withConnectionTimeout (5000).withExtraHeaders (header);
            ASSERT_TRUE (stream.connect (nullptr));
            EXPECT_EQ (stream.getStatusCode(), 403) << name;
            EXPECT_FALSE (stream.readEntireStreamAsString().contains ("@example.test")) << name;
        }
    }
    EXPECT_FALSE (standIn.user ("eve@example.test").hasProperty ("role"));
}

TEST_F (StoreRules, AnUnreadableLengthIsRefusedAndTheServerGoesOn)
{
    for (const auto* length : {"abc", "-5", "1e3"})
    {
        SCOPED_TRACE (length);
        const auto answer =
            account_test::exchange (standIn.getPort(), "POST /API/customer/login/ HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                                       "Content-Length: "
                                                           + juce::String (length) + "\r\n\r\nemail=a");
        EXPECT_TRUE (answer.startsWith ("HTTP/1.0 400")) << answer;
    }
    EXPECT_EQ (API_Adaptor::staticAPICall (API_Adaptor::endpoint ("marketing/get_plugin_ad/")).code, 200);
}

TEST_F (StoreRules, AFileThatIsNoDatabaseIsNeverReplaced)
{
    const auto folder = cantrel::test::testHome().getChildFile ("store-rules");
    folder.deleteRecursively();
    ASSERT_TRUE (folder.createDirectory());
    const auto notes = folder.getChildFile ("notes.txt");
    ASSERT_TRUE (notes.replaceWithText ("the user's notes"));

    WebStandIn::Options options;
    options.database = notes;
    {
        WebStandIn refused (options);
        EXPECT_FALSE (refused.isRunning());
        EXPECT_GT (refused.exitCodeIfStopped(), 0);
    }
    EXPECT_EQ (notes.loadFileAsString(), "the user's notes");

    // An earlier run's database is made fresh.
    options.database = folder.getChildFile ("store.db");
    for (int run = 0; run < 2; ++run)
    {
        WebStandIn server (options);
        ASSERT_TRUE (server.isRunning()) << run;
        EXPECT_FALSE (server.user ("ann@example.test").hasProperty ("role")) << run;
        server.seed (R"({"users":[{"email":"ann@example.test","password":"pw"}]})");
    }
    folder.deleteRecursively();
}
