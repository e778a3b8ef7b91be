// The local stand-in of the web API keeps the store's rules, as the real service does: the other web tests
// lean on it, so a lax stand-in would let a client that leans on the laxness pass.

#include "WebClientFixture.h"
#include "account/BrowserSide.h"
#include "core/SharedConstants.h"
#include "online/GoogleCodeExchange.h"
#include "online/PartnerLoginManager.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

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

/** Sends one raw request (the request line, header lines each ending in CR LF, and the body as given) and
    returns the whole answer. */
juce::String sendRaw (int port, const juce::String& requestLine, const juce::String& headers,
                      const juce::String& body = {})
{
    return account_test::exchange (port, requestLine + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers + "\r\n" + body);
}

int statusOf (const juce::String& answer) { return answer.fromFirstOccurrenceOf (" ", false, false).getIntValue(); }

/** Whether the file's bytes hold the text anywhere. */
bool fileHolds (const juce::File& file, const juce::String& text)
{
    juce::MemoryBlock content;
    file.loadFileAsData (content);
    const auto* begin = static_cast<const char*> (content.getData());
    const std::string wanted = text.toStdString();
    return std::search (begin, begin + content.getSize(), wanted.begin(), wanted.end()) != begin + content.getSize();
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
    options.tokenLifetimeSeconds = 600;
    WebStandIn shortLived (options);
    ASSERT_TRUE (shortLived.isRunning());
    shortLived.seed (R"({"users":[{"email":"ann@example.test","password":"pw-ann","name":"Ann"}]})");
    const auto purchasesEndpoint = API_Adaptor::endpoint ("customer/get_purchases/");

    API_Adaptor adaptor;
    signIn (adaptor, userData, "ann@example.test", "pw-ann");
    EXPECT_EQ (API_Adaptor::staticAPICall (purchasesEndpoint).code, 200);
    ASSERT_TRUE (shortLived.advanceClock (300));
    EXPECT_EQ (API_Adaptor::staticAPICall (purchasesEndpoint).code, 200) << "half its lifetime on";
    ASSERT_TRUE (shortLived.advanceClock (301));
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

TEST_F (StoreRules, TheConsentPageHandsOutACodeOnlyForTheAccountsPassword)
{
    standIn.seed (R"({"users":[{"email":"alice@example.com","password":"pw-alice","name":"Alice"},)"
                  R"({"email":"seeded@example.com","name":"No Password"}]})");
    const auto verifier = PartnerLogin::randomToken (48);
    const juce::String redirect ("http://127.0.0.1:9");
    const auto target = "/o/oauth2/v2/auth?response_type=code&state=s&code_challenge_method=S256&redirect_uri="
                        + juce::URL::addEscapeChars (redirect, true)
                        + "&code_challenge=" + PartnerLogin::challengeFor (verifier);
    const auto codeIn = [] (const juce::String& answer)
    {
        return account_test::headerOf (answer, "Location")
            .fromFirstOccurrenceOf ("code=", false, false)
            .upToFirstOccurrenceOf ("&", false, false);
    };

    // The page asks for the password; an address (or a password) in the page's address consents to nothing.
    for (const auto* query : {"&login_hint=alice%40example.com", "&login_hint=alice%40example.com&password=pw-alice"})
    {
        const auto page = account_test::get (standIn.getPort(), target + query);
        EXPECT_EQ (statusOf (page), 200) << page;
        EXPECT_TRUE (page.contains ("type=\"password\"")) << page;
        EXPECT_EQ (codeIn (page), "") << page;
    }

    struct Case
    {
        const char* form;
        bool consents;
    };
    const Case cases[] = {
        {"login_hint=alice%40example.com", false},
        {"login_hint=alice%40example.com&password=", false},
        {"login_hint=alice%40example.com&password=pw-alicf", false},
        {"login_hint=seeded%40example.com&password=", false},
        {"login_hint=nobody%40example.com&password=pw-alice", false},
        {"login_hint=alice%40example.com&password=pw-alice", true},
    };
    API_Adaptor adaptor;
    for (const auto& [form, consents] : cases)
    {
        SCOPED_TRACE (form);
        const auto answer = account_test::postForm (standIn.getPort(), target, form);
        ASSERT_EQ (statusOf (answer), 302) << answer;
        const auto code = juce::URL::removeEscapeChars (codeIn (answer));
        if (!consents)
        {
            EXPECT_EQ (code, "");
            EXPECT_TRUE (account_test::headerOf (answer, "Location").contains ("error=access_denied"));
            continue;
        }
        EXPECT_EQ (GoogleCodeExchange::exchange (adaptor, code, redirect, verifier)["email"].toString(),
                   "alice@example.com");
    }
}

TEST_F (StoreRules, TheConsentPageSendsACodeOnlyToThisMachinesLoopbackAddress)
{
    standIn.seed (R"({"users":[{"email":"alice@example.com","password":"pw-alice","name":"Alice"}]})");
    const auto verifier = PartnerLogin::randomToken (48);
    const struct
    {
        const char* redirect;
        bool allowed;
    } cases[] = {{"http://127.0.0.1:9", true},
                 {"http://127.0.0.1:5555@evil.example", false},
                 {"http://127.0.0.1:5555:pw@evil.example", false},
                 {"http://ann@127.0.0.1:5555", false},
                 {"http://127.0.0.1:5555/elsewhere", false},
                 {"http://127.0.0.1:5555?next=http://evil.example", false},
                 {"https://127.0.0.1:5555", false},
                 {"http://127.0.0.1:99999", false},
                 {"http://127.0.0.2:5555", false}};

    for (const auto& [redirect, allowed] : cases)
    {
        SCOPED_TRACE (redirect);
        const auto target = "/o/oauth2/v2/auth?response_type=code&state=s&code_challenge_method=S256&redirect_uri="
                            + juce::URL::addEscapeChars (redirect, true)
                            + "&code_challenge=" + PartnerLogin::challengeFor (verifier);

        const auto page = account_test::get (standIn.getPort(), target + "&login_hint=alice%40example.com");
        EXPECT_EQ (statusOf (page), allowed ? 200 : 400) << page;

        const auto answer =
            account_test::postForm (standIn.getPort(), target, "login_hint=alice%40example.com&password=pw-alice");
        const auto location = account_test::headerOf (answer, "Location");
        EXPECT_EQ (statusOf (answer), allowed ? 302 : 400) << answer;
        if (allowed)
            EXPECT_TRUE (location.startsWith (juce::String (redirect) + "/?code=")) << answer;
        else
            EXPECT_EQ (location, "") << answer;
    }
}

TEST_F (StoreRules, AnAddressNamesOnlyTheCallersOwnAccount)
{
    API_Adaptor adaptor;
    signInAnn (adaptor);
    const auto annId = (int) standIn.user ("ann@example.test")["id"];
    const auto annToken = WebIdentity::getToken();
    ASSERT_TRUE (annToken.isNotEmpty());

    struct Case
    {
        bool signedIn;
        const char* email;
        bool answered;
    };
    const Case cases[] = {
        {false, "ann@example.test", false},   {false, "bob@example.test", false}, {true, "bob@example.test", false},
        {true, "nobody@example.test", false}, {true, "ann@example.test", true},   {true, "Ann@Example.TEST", true},
    };
    for (const auto& [signedIn, email, answered] : cases)
    {
        SCOPED_TRACE (juce::String (email) + (signedIn ? " (Ann's token)" : " (no token)"));
        if (signedIn)
            WebIdentity::setToken (annToken);
        else
            WebIdentity::clearToken();
        const auto record = adaptor.getUserInfo (juce::String (email), true);
        if (answered)
        {
            EXPECT_EQ ((int) record.getProperty ("id"), annId);
            EXPECT_EQ (record.getProperty ("email").toString(), "ann@example.test");
            continue;
        }
        for (const auto* field : {"id", "name", "email"})
            EXPECT_FALSE (record.hasProperty (field)) << field;
    }
}

TEST_F (StoreRules, TheDatabaseIsItsOwnersAloneAndKeepsNoToken)
{
    const auto folder = cantrel::test::testHome().getChildFile ("store-db");
    folder.deleteRecursively();
    ASSERT_TRUE (folder.createDirectory());
    WebStandIn::Options options;
    options.database = folder.getChildFile ("standin.db");
    {
        // A common mask, so that only the server itself keeps others out.
        const auto mask = ::umask (022);
        WebStandIn server (options);
        ::umask (mask);
        ASSERT_TRUE (server.isRunning());
        const auto seeded =
            server.seed (R"({"users":[{"email":"ann@example.test","password":"pw-ann","token":true}]})");
        const auto seededToken = seeded["users"][0]["token"].toString();
        API_Adaptor adaptor;
        signIn (adaptor, userData, "ann@example.test", "pw-ann");
        const auto token = WebIdentity::getToken();
        ASSERT_TRUE (token.isNotEmpty());
        ASSERT_TRUE (seededToken.isNotEmpty());
        EXPECT_EQ (API_Adaptor::staticAPICall (API_Adaptor::endpoint ("customer/get_purchases/")).code, 200);

        const auto files = folder.findChildFiles (juce::File::findFiles, false);
        EXPECT_TRUE (files.contains (options.database));
        for (const auto& file : files)
        {
            SCOPED_TRACE (file.getFileName());
            struct stat info
            {
            };
            ASSERT_EQ (::stat (file.getFullPathName().toRawUTF8(), &info), 0);
            EXPECT_EQ (info.st_mode & 0777, 0600u);
            EXPECT_FALSE (fileHolds (file, token));
            EXPECT_FALSE (fileHolds (file, seededToken));
        }
    }
    folder.deleteRecursively();
}

TEST_F (StoreRules, TheBearerSchemeIsReadInAnyLetterCase)
{
    const auto seeded = standIn.seed (R"({"users":[{"email":"ann@example.test","password":"pw-ann","token":true}]})");
    const auto token = seeded["users"][0]["token"].toString();
    ASSERT_TRUE (token.isNotEmpty());

    struct Case
    {
        juce::String header;
        int status;
    };
    const Case cases[] = {
        {"Authorization: Bearer " + token, 200}, {"Authorization: bearer " + token, 200},
        {"Authorization: BEARER " + token, 200}, {"Authorization: bEaReR " + token, 200},
        {"Authorization: Basic " + token, 401},  {"Authorization: Bearerx " + token, 401},
        {"Authorization: bearer", 401},
    };
    for (const auto& [header, status] : cases)
    {
        SCOPED_TRACE (header.upToFirstOccurrenceOf (token, false, false));
        const auto answer =
            sendRaw (standIn.getPort(), "POST /API/customer/get_purchases/", header + "\r\nContent-Length: 0\r\n");
        EXPECT_EQ (statusOf (answer), status) << answer;
    }
}

TEST_F (StoreRules, ABodyIsReadOnlyUpToWhatItsRouteTakes)
{
    const auto seeded = standIn.seed (R"({"users":[{"email":"ann@example.test","password":"pw-ann","token":true}]})");
    const auto bearer = "Authorization: Bearer " + seeded["users"][0]["token"].toString() + "\r\n";
    const juce::String chunked ("Transfer-Encoding: chunked\r\n");
    const auto formChunks = juce::String ("Content-Type: application/x-www-form-urlencoded\r\n") + chunked;
    const juce::String fullChunk = "100000\r\n" + juce::String::repeatedString ("a", 0x100000) + "\r\n";

    // Each body is announced but never sent (or sent only up to the bound): an answer at all shows that the
    // server refused it without waiting for the rest.
    struct Case
    {
        const char* name;
        juce::String requestLine, headers, body;
        int status;
    };
    const Case cases[] = {
        {"an anonymous 200 MB form", "POST /API/customer/login/", "Content-Length: 200000000\r\n", {}, 413},
        {"an anonymous upload", "POST /API/clip/upload_audio/", "Content-Length: 150000000\r\n", {}, 401},
        {"an upload beyond the client's largest",
         "POST /API/clip/upload_audio/",
         bearer + "Content-Length: 250000000\r\n",
         {},
         413},
        {"a staff upload by a user",
         "POST /API/presets/upload_preset/",
         bearer + "Content-Length: 5000000\r\n",
         {},
         403},
        {"a chunk beyond the bound", "POST /API/customer/login/", chunked, "FFFFFFFF\r\n", 413},
        {"chunks that pass the bound", "POST /API/customer/login/", chunked, fullChunk + "1\r\n", 413},
        {"two lengths", "POST /API/customer/login/", chunked + "Content-Length: 5\r\n", "0\r\n\r\n", 400},
        {"a chunked form", "POST /API/customer/login/", formChunks,
         "9\r\nemail=ann\r\n1f\r\n%40example.test&password=pw-ann\r\n0\r\n\r\n", 200},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto answer = sendRaw (standIn.getPort(), c.requestLine, c.headers, c.body);
        EXPECT_EQ (statusOf (answer), c.status) << answer.substring (0, 200);
        if (c.status == 200)
        {
            EXPECT_TRUE (juce::JSON::parse (account_test::bodyOf (answer))["token"].toString().isNotEmpty());
        }
    }
    EXPECT_EQ (API_Adaptor::staticAPICall (API_Adaptor::endpoint ("marketing/get_plugin_ad/")).code, 200);
}

TEST_F (StoreRules, BuyingAPackUnlocksWhatItHolds)
{
    API_Adaptor adaptor;
    signInAnn (adaptor);
    standIn.seed (R"({"items":[{"kind":"pack","id":5,"name":"Pro","product":"Cantrel","price":8},)"
                  R"({"kind":"preset","id":9,"name":"Pro Two","product":"Cantrel","pack_id":5,"price":3,)"
                  R"("content":"<preset pro='2'/>"},)"
                  R"({"kind":"audiopack","id":6,"name":"Drums","price":4},)"
                  R"({"kind":"clip","id":3,"name":"Kick","pack_id":6,"price":2}],)"
                  R"("files":[{"path":"/API/Media/clips/3/Kick.wav","kind":"clip","item_id":3,"content":"RIFF"}]})");
    const auto preset = presetDir().getChildFile ("Cantrel/Pro/Pro Two.fx");
    const auto clip = downloadDirectory().getChildFile ("API/Media/clips/3/Kick.wav");
    const auto fetchBoth = [&]
    {
        preset.deleteFile();
        clip.deleteFile();
        standIn.clearRequests();
        adaptor.downloadPreset ("Pro Two", "Cantrel", "Pro");
        adaptor.download (juce::URL (standIn.apiRoot() + "Media/clips/3/Kick.wav"));
        EXPECT_EQ (waitForRequestsTo ("presets/download_preset/").size(), 1);
        EXPECT_EQ (waitForRequestsTo ("Media/clips/3/Kick.wav").size(), 1);
        EXPECT_TRUE (cantrel::test::pumpUntil (
            [&] { return adaptor.getNumQueuedRequests() == 0 && !adaptor.isDownloading(); }, 10000));
    };

    fetchBoth();
    EXPECT_FALSE (preset.exists());
    EXPECT_FALSE (clip.exists());

    ASSERT_TRUE (adaptor.purchasePresetPack (5));
    ASSERT_TRUE (adaptor.purchaseAudioPack (6));
    fetchBoth();
    EXPECT_EQ (preset.loadFileAsString(), "<preset pro='2'/>");
    EXPECT_EQ (clip.loadFileAsString(), "RIFF");

    // What came with a pack is not sold again.
    EXPECT_TRUE (adaptor.purchase_preset (9));
    EXPECT_DOUBLE_EQ ((double) standIn.user ("ann@example.test")["balance"], 8.0);
    EXPECT_FALSE (purchases().contains ("preset:9"));
    preset.deleteFile();
    clip.deleteFile();
}

TEST_F (StoreRules, TheControlSecretIsOnNoCommandLine)
{
    const auto secret = standIn.getControlSecret();
    ASSERT_TRUE (secret.isNotEmpty());
    // The server took the secret from its environment: its control paths answer.
    EXPECT_EQ ((int) standIn.control ("clear_requests")["ok"], 1);

    bool serverSeen = false;
    for (const auto& process : juce::File ("/proc").findChildFiles (juce::File::findDirectories, false))
    {
        if (!process.getFileName().containsOnly ("0123456789"))
            continue;
        std::ifstream in ((process.getFullPathName() + "/cmdline").toStdString(), std::ios::binary);
        std::string arguments ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
        std::replace (arguments.begin(), arguments.end(), '\0', ' ');
        const auto line = juce::String (arguments);
        serverSeen =
            serverSeen
            || (line.contains ("standin.py") && line.contains ("--parent-pid " + juce::String ((int) ::getpid())));
        EXPECT_FALSE (line.contains (secret)) << line;
    }
    EXPECT_TRUE (serverSeen);
}
