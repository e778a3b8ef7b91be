#include "PresetTestEffect.h"

#include "browser/PresetSavePanel.h"
#include "library/LibraryManager.h"
#include "online/DownloadPaths.h"
#include "online/WebApiSettings.h"
#include "support/WebStandIn.h"
#include "widgets/WidgetTestHelpers.h"

#include <string>
#include <thread>

using namespace presets_test;

namespace
{
/** The text of a ".fx" file as the product writes it: the writer's state under these attributes. */
juce::String presetText (InternalPlugin& writer, const juce::StringPairArray& attributes)
{
    // The text makes a round trip through the disk because writePresetFile writes a file. A
    // temporary one keeps it out of the preset folders, where a load could find it in place of the
    // store's.
    const auto file = juce::File::createTempFile (".fx");
    writePresetFile (writer, file, attributes);
    const auto text = file.loadFileAsString();
    file.deleteFile();
    return text;
}

juce::String seedPreset (int id, const juce::String& name, const juce::String& content)
{
    return "{\"kind\":\"preset\",\"id\":" + juce::String (id) + ",\"name\":" + juce::JSON::toString (name)
           + ",\"product\":\"Cantrel\",\"price\":0,\"content\":" + juce::JSON::toString (content) + "}";
}

/** Stores the replies without running the handler, then runs it once over all of them. */
void storeThenHandle (PresetTestEffect& effect, const std::vector<std::pair<juce::URL, juce::String>>& replies)
{
    // With the handler in place, saving the first reply could start the handling before the others
    // are stored. It is put back before the single call at the end, so the effect is left as it
    // was found.
    auto handler = effect.api.onResponse;
    effect.api.onResponse = nullptr;
    for (const auto& [url, text] : replies)
        effect.api.saveResponse (url, text, 200);
    effect.api.onResponse = handler;
    effect.APIAdaptorFinished();
}
} // namespace

/** The presets folders as in PresetFolders, with the web client pointed at a running stand-in. */
class PresetStore : public PresetFolders
{
protected:
    void SetUp() override
    {
        // The base sets up first, since the lines below need the shared object and a test needs
        // its folders.
        PresetFolders::SetUp();
        ASSERT_TRUE (standIn.isRunning());
        // The roots are static settings, so they have to be set before a test creates an effect
        // that sends requests.
        WebApiSettings::setRoots (standIn.apiRoot(), standIn.siteRoot());
        API_Adaptor::setUserData (shared->getUserData());
    }

    // Returns on timeout as well, with whatever has arrived, and may return more than asked for.
    // Callers that depend on the number must therefore check the size themselves.
    juce::Array<juce::var> waitForRequestsTo (const juce::String& path, int count, int timeoutMs = 10000)
    {
        juce::Array<juce::var> found;
        cantrel::test::pumpUntil (
            [&]
            {
                found = standIn.requestsTo (path);
                return found.size() >= count;
            },
            timeoutMs);
        return found;
    }

    cantrel::test::WebStandIn standIn;
};

TEST_F (PresetStore, AMissingPresetIsDownloadedFiledInItsPackAndLoadedAlsoWhileAnotherDownloadRuns)
{
    PresetTestEffect writer;
    writer.depth().setParamValue (0.8f);
    standIn.seed ("{\"items\":["
                  + seedPreset (1, "Deep Bass", presetText (writer, presetAttributes ("Deep Bass", "Bass Pack")))
                  + "],\"files\":[{\"path\":\"/API/Media/1/slow.wav\",\"content\":\"abc\"}]}");
    // Holds the media reply back for 3 s, so that this download is still under way when the preset
    // is asked for.
    standIn.fault (R"({"path":"Media/1/slow.wav","kind":"delay","delay_ms":3000,"count":1})");

    PresetTestEffect effect;
    effect.api.download (juce::URL (standIn.siteRoot() + "API/Media/1/slow.wav"));
    // Without seeing the first download run, the test could pass with the two downloads one after
    // the other.
    ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return effect.api.isDownloading(); }, 5000));

    effect.loadPreset ("Deep Bass", false);
    EXPECT_TRUE (cantrel::test::pumpUntil (
        [&] { return effect.getCurrentPresetName() == "Deep Bass" && effect.scenesLoaded.load() > 0; }, 10000));

    EXPECT_EQ (standIn.requestsTo ("presets/download_preset/").size(), 1);
    // The seeded entry has no pack field, so the folder name must have come from the attributes
    // inside the downloaded text.
    EXPECT_TRUE (presetDir().getChildFile ("Cantrel/Bass Pack/Deep Bass.fx").existsAsFile());
    EXPECT_FALSE (presetDir().getChildFile ("Cantrel/User/Deep Bass.fx").exists());
    EXPECT_NEAR (effect.depthValue(), 0.8f, 1.0e-6f);
}

TEST_F (PresetStore, ADownloadedPresetWithoutAUsablePackIsFiledInUser)
{
    PresetTestEffect writer;
    // "Plain" names no pack, and the pack of "Sneaky" climbs out of the preset folder. Both have
    // to end up in "User".
    standIn.seed ("{\"items\":[" + seedPreset (1, "Plain", presetText (writer, presetAttributes ("Plain"))) + ","
                  + seedPreset (2, "Sneaky", presetText (writer, presetAttributes ("Sneaky", "../../../../tmp")))
                  + "]}");

    PresetTestEffect effect;
    for (const auto* name : {"Plain", "Sneaky"})
    {
        // The count keeps growing within one effect, so the second pass needs its own baseline:
        // after "Plain" a check for more than 0 would hold at once.
        const int scenes = effect.scenesLoaded.load();
        effect.loadPreset (name, false);
        EXPECT_TRUE (cantrel::test::pumpUntil (
            [&] { return effect.getCurrentPresetName() == name && effect.scenesLoaded.load() > scenes; }, 10000))
            << name;
        EXPECT_TRUE (
            presetDir().getChildFile ("Cantrel/User").getChildFile (juce::String (name) + ".fx").existsAsFile());
        EXPECT_FALSE (presetDir().getChildFile ("Cantrel").getChildFile (juce::String (name) + ".fx").exists());
    }
}

TEST_F (PresetStore, ADownloadedPresetThatHidesItsNestingIsFiledButNeverParsed)
{
    // 30,010 closers in text that an element count could take for closing tags, then 30,000 real levels.
    const int n = 30000;
    // A counter that goes up at an opener and down at each "/>" would stand at 1 - 30010 = -30009
    // before the nested part, and its 30,000 openers would bring it just to -9. The real depth
    // there is 30,001.
    const auto text = "<Preset name=\"D\" pack=\"Bass Pack\">" + juce::String::repeatedString ("/>", n + 10)
                      + juce::String::repeatedString ("<a>", n) + juce::String::repeatedString ("</a>", n)
                      + "</Preset>";
    standIn.seed ("{\"items\":[" + seedPreset (1, "D", text) + "]}");

    PresetTestEffect effect;
    effect.loadPreset ("D", false);

    // Not readable, so filed in "User" (its pack cannot be read either), kept, and never loaded.
    const auto filed = presetDir().getChildFile ("Cantrel/User/D.fx");
    ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return filed.existsAsFile(); }, 10000));
    // The file exists before a load of it could begin, so this leaves time for a wrongly started
    // one to show up in the scene count.
    cantrel::test::pumpFor (200);
    EXPECT_EQ (filed.loadFileAsString(), text);
    EXPECT_EQ (effect.scenesLoaded.load(), 0);
    EXPECT_NE (effect.getCurrentPresetName(), "D");
}

TEST_F (PresetStore, AUserRefreshMergesOnlyTheSignedInUsersOwnFieldsAndNoSecret)
{
    const auto users = standIn.seed (R"({"users":[{"email":"ann@example.test","password":"pw-ann","name":"Ann"},)"
                                     R"({"email":"bob@example.test","password":"pw-bob","name":"Bob"}]})");
    const int annId = users["users"][0]["id"], bobId = users["users"][1]["id"];
    auto userData = shared->getUserData();
    userData.setProperty ("id", annId, nullptr);
    userData.setProperty ("email", "ann@example.test", nullptr);
    userData.setProperty ("name", "Ann", nullptr);
    // A known balance, against which the 999 in the foreign replies would stand out.
    userData.setProperty ("balance", 20, nullptr);

    // Secrets under every kind of name, at the top, in children and in a product record.
    const auto withSecrets = [] (int id, const juce::String& name, int n)
    {
        // Numbers the secrets from n upwards: the first reply uses 0 to 8, the second 10 to 18.
        // The closing "x" keeps a search for leak1 from matching leak10.
        const auto s = [n] (int i) { return juce::JSON::toString ("leak" + juce::String (n + i) + "x"); };
        // The address is spelled with other capitals than the stored one, so this reply is
        // accepted only if the comparison ignores case.
        return "{\"id\":" + juce::String (id) + ",\"email\":\"Ann@Example.test\",\"name\":\"" + name
               + "\",\"token\":" + s (0) + ",\"sso_token\":" + s (1) + ",\"access_token\":" + s (2)
               + ",\"api_secret\":" + s (3) + ",\"Password\":" + s (4) + ",\"old_password\":" + s (5)
               + ",\"profile\":{\"token\":" + s (6) + ",\"inner\":{\"client_secret\":" + s (7)
               + "}},\"Cantrel\":{\"version\":\"1.5\",\"license_token\":" + s (8) + "}}";
    };
    const auto someoneElse =
        "{\"id\":" + juce::String (bobId) + R"(,"email":"bob@example.test","name":"Bob","balance":999})";
    // Has her address but not her id: with positive ids, the sum plus one can equal neither of the
    // two users' ids.
    const auto impostor = "{\"id\":" + juce::String (annId + bobId + 1)
                          + R"(,"email":"ann@example.test","name":"Impostor","balance":999})";
    const auto replyWith = [this] (const juce::String& body)
    {
        // A "status" fault with status 200 is used to replace the body of one reply. The body is
        // JSON itself, so it is encoded a second time to travel as a string.
        standIn.fault (R"({"path":"registration/get_user_info/","kind":"status","status":200,"count":1,"body":)"
                       + juce::JSON::toString (body) + "}");
    };

    PresetTestEffect effect;
    // An empty queue and a stopped thread do not show that posted work has run, hence the further
    // 300 ms of pumping. The comma expression turns that pump, which gives no result, into true.
    const auto idle = [&]
    {
        return cantrel::test::pumpUntil (
                   [&] { return effect.api.getNumQueuedRequests() == 0 && !effect.api.isThreadRunning(); })
               && (cantrel::test::pumpFor (300), true);
    };

    // The reply arriving on the web client's thread, and the one waited for.
    replyWith (withSecrets (annId, "Ann B", 0));
    effect.refreshUserMeta (false);
    ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return shared->getUserName() == "Ann B"; }, 10000));
    replyWith (withSecrets (annId, "Ann C", 10));
    effect.refreshUserMeta (true);
    EXPECT_EQ (shared->getUserName(), "Ann C");
    EXPECT_EQ (shared->getUserData().getChildWithName ("Cantrel").getProperty ("version").toString(), "1.5");

    // Replies about another user, or about another id under her address, change nothing.
    for (const auto& body : {someoneElse, impostor})
    {
        // Each body is sent twice, for the background request and for the one waited for, because
        // one fault covers one reply.
        replyWith (body);
        effect.refreshUserMeta (false);
        ASSERT_TRUE (idle()) << body;
        replyWith (body);
        effect.refreshUserMeta (true);
        EXPECT_EQ (shared->getUserName(), "Ann C") << body;
        EXPECT_EQ ((int) shared->getUserData().getProperty ("balance"), 20) << body;
        EXPECT_EQ ((int) shared->getUserData().getProperty ("id"), annId) << body;
    }

    shared->settingsLoaded = true;
    shared->saveUserData();
    shared->settingsLoaded = false;
    juce::MemoryBlock bytes;
    ASSERT_TRUE (settingsDir().getChildFile (userDataFileName).loadFileAsData (bytes));
    // Built with an explicit length, so a zero byte in the file would not cut the search short.
    const std::string written (static_cast<const char*> (bytes.getData()), bytes.getSize());
    // Shows that the saved file can be searched as plain text. Without this, not finding the
    // secrets would prove nothing.
    ASSERT_NE (written.find ("Ann C"), std::string::npos);
    for (int i = 0; i < 19; ++i)
        EXPECT_EQ (written.find ("leak" + std::to_string (i) + "x"), std::string::npos) << "secret " << i;
    shared->logout();
}

TEST_F (PresetStore, TeardownWaitsForADownloadedPresetThatIsStillLoading)
{
    PresetTestEffect writer;
    standIn.seed ("{\"items\":[" + seedPreset (1, "Slow", presetText (writer, presetAttributes ("Slow", "P"))) + "]}");

    // The reply's load reaches the most-derived class's scene; its teardown must not start while that runs.
    struct Effect : PresetTestEffect
    {
        // Runs before the base destructors and before this class's members are destroyed. The save
        // is expected to wait for a running load, and the flag is read straight after it, while
        // loadRunning still exists.
        ~Effect() override
        {
            saveSettingsAtTeardown();
            loadRunningAtTeardown = loadRunning.load();
        }

        std::atomic<bool> loadRunning{false};
        // Refers to a variable outside the object, so the result can still be read after the
        // effect is gone.
        bool& loadRunningAtTeardown;
        explicit Effect (bool& flag)
            : loadRunningAtTeardown (flag)
        {
        }
    };

    // Starts as true, so a destructor that failed to record anything would fail the test.
    bool loadRunningAtTeardown = true;
    auto effect = std::make_unique<Effect> (loadRunningAtTeardown);
    std::atomic<bool> entered{false};
    // Holds the load open for 300 ms. It refers to a member of the effect, which is why an effect
    // destroyed during this sleep would be a real error and not just a wrong flag.
    effect->onLoadScene = [&entered, &running = effect->loadRunning]
    {
        running = true;
        entered = true;
        std::this_thread::sleep_for (std::chrono::milliseconds (300));
        running = false;
    };

    effect->loadPreset ("Slow", false);
    // Waits until the load is inside the callback, so that the reset falls into its sleep.
    ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return entered.load(); }, 10000));
    effect.reset();
    EXPECT_FALSE (loadRunningAtTeardown);
}

TEST_F (PresetStore, ThreeDownloadRequestsForOneNameAskTheStoreTwice)
{
    PresetTestEffect writer;
    standIn.seed ("{\"items\":[" + seedPreset (1, "Twice", presetText (writer, presetAttributes ("Twice", "P")))
                  + "]}");

    PresetTestEffect effect;
    effect.downloadPreset ("Twice");
    ASSERT_EQ (waitForRequestsTo ("presets/download_preset/", 1).size(), 1);
    // The first reply has to be handled before the next request, so that the later calls count as
    // new ones and not as repeats of a running download.
    cantrel::test::pumpUntil ([&] { return effect.downloadReplies.load() == 1; }, 10000);

    // Two calls with no pumping between them: together they may add one request, so three calls
    // make two requests in all.
    effect.downloadPreset ("Twice");
    effect.downloadPreset ("Twice");
    EXPECT_EQ (waitForRequestsTo ("presets/download_preset/", 2).size(), 2);
    cantrel::test::pumpFor (300);
    EXPECT_EQ (standIn.requestsTo ("presets/download_preset/").size(), 2);
}

TEST_F (PresetStore, APurchaseReplyWithBalanceAndTheAssetsClipIdMarksBothOwned)
{
    PresetTestEffect effect;
    auto meta = effect.getCurrentMetadata();
    meta.setProperty ("name", "Bought", nullptr);
    meta.setProperty ("dirty", true, nullptr);
    // The asset's id is 5. The purchase of clip 6 below updates the balance and must leave this
    // asset alone; the later reply names clip 5 and marks it.
    meta.getOrCreateChildWithName ("asset", nullptr).setProperty ("id", 5, nullptr);
    ASSERT_FALSE (effect.isPresetOwned());
    ASSERT_FALSE (effect.isAssetOwned());

    storeThenHandle (effect, {{API_Adaptor::endpoint ("clip/purchase/").withParameter ("clip_id", "6"),
                               R"({"balance": 14, "clip_id": 6})"}});
    // Gives work that the handler posted to the message thread a chance to run before the checks.
    cantrel::test::pumpFor (50);
    EXPECT_EQ ((int) shared->getUserData().getProperty ("balance"), 14);
    EXPECT_FALSE (effect.isAssetOwned());

    storeThenHandle (effect, {{API_Adaptor::endpoint ("presets/purchase/").withParameter ("preset_id", "3"),
                               R"({"balance": 12, "clip_id": 5})"}});
    cantrel::test::pumpFor (50);
    EXPECT_EQ ((int) shared->getUserData().getProperty ("balance"), 12);
    EXPECT_TRUE (effect.isPresetOwned());
    EXPECT_TRUE ((bool) meta.getChildWithName ("asset").getProperty ("owned"));
    EXPECT_TRUE (effect.isAssetOwned());
    EXPECT_EQ (effect.infoReplies.load(), 2);
    EXPECT_TRUE (effect.api.getResponses().isEmpty());
}

TEST_F (PresetStore, AMalformedPresetReplyIsDroppedAndOlderRepliesAreStillHandled)
{
    PresetTestEffect effect;
    // The preset record has no name and cannot be filed. The pack reply stored before it has to be
    // handled all the same, and both must leave the response store.
    storeThenHandle (effect, {{API_Adaptor::endpoint ("presets/get_pack/").withParameter ("id", "4"),
                               R"({"id": 4, "name": "Bass Pack", "price": 2})"},
                              {API_Adaptor::endpoint ("presets/get_preset/").withParameter ("preset_id", "9"),
                               R"([{"price": 1}])"}});

    EXPECT_TRUE (effect.api.getResponses().isEmpty());
    EXPECT_EQ ((int) effect.packs.getChildWithName ("Bass Pack").getProperty ("price"), 2);

    // The same request with a complete record is merged, so the dropped reply has not left the
    // handler stuck.
    storeThenHandle (effect, {{API_Adaptor::endpoint ("presets/get_preset/").withParameter ("preset_id", "9"),
                               R"([{"name": "Deep Bass", "id": 9, "product_name": "Cantrel", "price": 0}])"}});
    EXPECT_EQ ((int) effect.getMetaForPreset ("Deep Bass").getProperty ("id"), 9);
}

TEST_F (PresetStore, ASavedPresetIsUploadedWithTheUsersTokenAndOnlyTheStoresAcceptanceIsRecorded)
{
    // The store takes presets from its staff only. Through the save panel, the processor's own web client
    // sends the upload under the signed-in user's token; the processor says "Preset Saved" only when the store
    // took the preset, records no store id for a refused one, and keeps the saved file either way.
    standIn.seed (R"({"users":[{"email":"ann@example.test","password":"pw","name":"Ann"},
                               {"email":"staff@example.test","password":"pw","name":"Staff","role":"admin"}]})");
    struct Case
    {
        const char* email;
        const char* preset;
        bool accepted;
    };
    const Case cases[] = {{"ann@example.test", "Ann Lead", false}, {"staff@example.test", "Staff Lead", true}};
    for (const auto& c : cases)
    {
        // Used for logging in and for querying the store. The upload goes through the effect's own
        // client, which has to find the token by way of WebIdentity.
        API_Adaptor login;
        const auto user = login.customer_Login (c.email, "pw");
        ASSERT_TRUE (user.hasProperty ("id")) << c.email;
        const auto token = WebIdentity::getToken();
        ASSERT_TRUE (token.isNotEmpty()) << c.email;
        shared->getUserData().setProperty ("email", c.email, nullptr);
        shared->getUserData().setProperty ("id", user.getProperty ("id"), nullptr);
        shared->getUserData().setProperty ("userId", user.getProperty ("id"), nullptr);

        juce::StringArray messages;
        API_Adaptor::setMessageRecorder ([&] (const juce::String& text) { messages.add (text); });
        PresetTestEffect effect;
        // The request log spans both passes, so the uploads of this pass are counted from here.
        const auto before = standIn.requestsTo ("presets/upload_preset/").size();
        {
            widgets_test::StyleScope style;
            PresetSavePanel panel (&effect);
            // The panel and the web client report by different routes; both feed one list, so it
            // does not matter which of them speaks.
            panel.showMessage = [&] (const juce::String& text) { messages.add (text); };
            panel.nameEditor.setText (c.preset, false);
            // Stands for a click on the save button. The panel is destroyed at the end of this
            // block, before the upload is awaited, so the rest of the upload must not depend on
            // it.
            panel.buttonClicked (&panel.saveButton);
        }

        const auto uploads = waitForRequestsTo ("presets/upload_preset/", before + 1);
        ASSERT_EQ (uploads.size(), before + 1) << c.email;
        EXPECT_EQ (uploads.getLast()["token"].toString(), token) << c.email;
        if (c.accepted)
            EXPECT_TRUE (cantrel::test::pumpUntil ([&] { return messages.contains ("Preset Saved"); }, 10000));
        else
            cantrel::test::pumpUntil ([&] { return effect.api.getNumQueuedRequests() == 0; }, 10000);
        // A refusal gives no "Preset Saved" to wait for, so this time is what would let a wrong
        // message appear.
        cantrel::test::pumpFor (300);
        // The recorder holds a reference to this pass's message list, so it is taken off before
        // the list goes out of scope.
        API_Adaptor::setMessageRecorder (nullptr);

        EXPECT_EQ (messages.contains ("Preset Saved"), c.accepted) << c.email << ": " << messages.joinIntoString ("; ");
        // Asks the store itself what it kept, independently of what the effect has recorded.
        const auto found =
            login.makeAPICall (API_Adaptor::endpoint ("presets/get_presets/").withParameter ("search", c.preset), true);
        EXPECT_EQ (found.tree.getChildWithName ("presets").getNumChildren(), c.accepted ? 1 : 0) << c.email;
        if (!c.accepted)
        {
            EXPECT_FALSE (effect.getMetaForPreset (c.preset).hasProperty ("id")) << c.email;
        }
        EXPECT_TRUE (productFolder().getChildFile (juce::String ("User/") + c.preset + ".fx").existsAsFile())
            << c.email;

        // Undoes the login, so that the next user does not start with this one's token or ids.
        WebIdentity::clearToken();
        shared->getUserData().removeProperty ("id", nullptr);
        shared->getUserData().removeProperty ("userId", nullptr);
    }
}

TEST_F (PresetStore, RefreshFetchesTheCurrentPresetAgainAndKeepsTheFileWhenTheStoreHasNone)
{
    PresetTestEffect writer;
    writer.depth().setParamValue (0.9f);
    standIn.seed ("{\"items\":["
                  + seedPreset (1, "Store Lead", presetText (writer, presetAttributes ("Store Lead", "Leads"))) + "]}");

    // The store's text was made with depth at 0.9, and the local copy now gets 0.3. The depth
    // after a load therefore tells which of the two was read.
    writer.depth().setParamValue (0.3f);
    writePresetFile (writer, productFolder().getChildFile ("Leads/Store Lead.fx"),
                     presetAttributes ("Store Lead", "Leads"));
    const auto mine =
        writePresetFile (writer, productFolder().getChildFile ("User/Mine.fx"), presetAttributes ("Mine"));

    PresetTestEffect effect;
    effect.loadPreset ("Store Lead", false);
    ASSERT_NEAR (effect.depthValue(), 0.3f, 1.0e-6f);

    const int scenes = effect.scenesLoaded.load();
    effect.refreshPreset();
    EXPECT_TRUE (cantrel::test::pumpUntil (
        [&] { return effect.getCurrentPresetName() == "Store Lead" && effect.scenesLoaded.load() > scenes; }, 10000));
    EXPECT_NEAR (effect.depthValue(), 0.9f, 1.0e-6f);

    effect.loadPreset ("Mine", false);
    ASSERT_EQ (effect.getCurrentPresetName(), "Mine");
    effect.refreshPreset();
    // The first download request was for "Store Lead", so the second one is for "Mine", which the
    // store does not have.
    waitForRequestsTo ("presets/download_preset/", 2);
    cantrel::test::pumpUntil ([&] { return !effect.api.isDownloading(); }, 10000);
    cantrel::test::pumpFor (200);
    EXPECT_TRUE (mine.existsAsFile());
    // Existence alone is not enough: a file opened for the download and left empty would pass the
    // check above.
    EXPECT_GT (mine.getSize(), 0);
}

TEST_F (PresetStore, AnUploadReplyRecordsTheStoreIdAndSaysPresetSaved)
{
    juce::StringArray messages;
    API_Adaptor::setMessageRecorder ([&] (const juce::String& text) { messages.add (text); });

    PresetTestEffect effect;
    storeThenHandle (effect, {{API_Adaptor::endpoint ("presets/upload_preset/"),
                               R"([{"id": 31, "name": "Mine", "product_name": "Cantrel"}])"}});
    API_Adaptor::setMessageRecorder (nullptr);

    EXPECT_EQ ((int) effect.getMetaForPreset ("Mine").getProperty ("id"), 31);
    // Comparing the whole list also rules out a second message or a different one beside it.
    EXPECT_EQ (messages, juce::StringArray ({"Preset Saved"}));
}

using PresetOwnership = PresetFolders;

TEST_F (PresetOwnership, TheAssetIdIsTheRecordsThenAssetIdThenAssetClipAndNoAssetIsOwned)
{
    PresetTestEffect effect;
    auto meta = effect.getCurrentMetadata();
    // -1 stands for "no asset". Such a preset counts as owning its asset, since there is nothing
    // to buy.
    EXPECT_EQ (effect.getAssetId(), -1);
    EXPECT_TRUE (effect.isAssetOwned());

    // The sources are added from the weakest to the strongest, so each new one must override the
    // last: 5 from asset_clip, then 17 from asset_id, then 3 from the asset record.
    meta.setProperty ("asset_clip", 5, nullptr);
    EXPECT_EQ (effect.getAssetId(), 5);
    meta.setProperty ("asset_id", 17, nullptr);
    EXPECT_EQ (effect.getAssetId(), 17);
    auto asset = meta.getOrCreateChildWithName ("asset", nullptr);
    asset.setProperty ("id", 3, nullptr);
    EXPECT_EQ (effect.getAssetId(), 3);

    asset.setProperty ("download_link", "http://127.0.0.1:9/API/Media/5462/a.wav", nullptr);
    asset.setProperty ("audio_link", "http://127.0.0.1:9/API/Media/2/b.wav", nullptr);
    // The download link is chosen over the audio link, and the folder after "Media" is changed
    // from 5462 to 1.
    EXPECT_EQ (effect.getAssetURL().toString (false), "http://127.0.0.1:9/API/Media/1/a.wav");
}

//==============================================================================
namespace
{
/** Records the messages shown to the user while it lives. */
struct MessageLog
{
    // The recorder captures this object, which is why the destructor takes it off again.
    MessageLog()
    {
        API_Adaptor::setMessageRecorder (
            [this] (const juce::String& text)
            {
                // Messages can come from a web client's thread while the test polls get(), so both
                // go through the lock.
                const juce::ScopedLock sl (lock);
                texts.add (text);
            });
    }
    ~MessageLog() { API_Adaptor::setMessageRecorder (nullptr); }

    // Hands out a copy made under the lock, so the caller can inspect it while more messages
    // arrive.
    juce::StringArray get()
    {
        const juce::ScopedLock sl (lock);
        return texts;
    }

    juce::CriticalSection lock;
    juce::StringArray texts;
};

const char* const kickClip =
    R"({"items":[{"kind":"clip","id":55,"name":"Kick","title":"Kick v2","price":2,"producer_id":3}]})";

// Uses the id of kickClip with an older title, so a title of "Kick v2" shows that the store's
// record was merged. The plugin_version is not in the store's clip and marks what came from the
// local record.
void giveAsset (InternalPlugin& effect)
{
    auto asset = effect.getCurrentMetadata().getOrCreateChildWithName ("asset", nullptr);
    asset.setProperty ("id", 55, nullptr);
    asset.setProperty ("title", "Kick", nullptr);
    asset.setProperty ("plugin_version", "2.1", nullptr);
}
} // namespace

TEST_F (PresetStore, RefreshingTheAssetKeepsItsRecordUntilTheStoresRecordOfThatIdArrives)
{
    standIn.seed (kickClip);
    PresetTestEffect effect;
    effect.setAsMasterProcessor (true);
    giveAsset (effect);
    // Looks the child up on each call, so the checks hold even if a refresh puts a new child in
    // place of the old one.
    const auto asset = [&] { return effect.getCurrentMetadata().getChildWithName ("asset"); };

    // A store that fails leaves the record as it was.
    standIn.fault (R"({"path":"clip/get_audio_info/","kind":"status","status":500,"count":1})");
    // The fault is good for one reply, so the second refresh below reaches the working store.
    effect.refreshAssetMeta (true);
    EXPECT_EQ ((int) asset().getProperty ("id"), 55);
    EXPECT_EQ (asset().getProperty ("title").toString(), "Kick");
    EXPECT_EQ (asset().getProperty ("plugin_version").toString(), "2.1");

    effect.refreshAssetMeta (true);
    EXPECT_EQ ((int) asset().getProperty ("id"), 55);
    EXPECT_EQ (asset().getProperty ("title").toString(), "Kick v2");
    EXPECT_EQ ((int) asset().getProperty ("producer_id"), 3);

    // Asked for in the background: the reply is matched by the id that stayed, and merged when it comes.
    asset().setProperty ("title", "stale", nullptr);
    effect.refreshAssetMeta (false);
    EXPECT_EQ ((int) asset().getProperty ("id"), 55);
    EXPECT_TRUE (
        cantrel::test::pumpUntil ([&] { return asset().getProperty ("title").toString() == "Kick v2"; }, 10000));
    effect.setAsMasterProcessor (false);
}

TEST_F (PresetStore, TheRescannerSavesAndUploadsEveryPresetWithItsAsset)
{
    standIn.seed (kickClip);
    signInAsMaintainer (true);

    PresetTestEffect effect;
    effect.setAsMasterProcessor (true);
    effect.getCurrentMetadata().setProperty ("name", "Lead", nullptr);
    effect.getCurrentMetadata().setProperty ("pack", "Leads", nullptr);
    giveAsset (effect);
    effect.saveCurrentPreset();
    const auto file = productFolder().getChildFile ("Leads/Lead.fx");
    ASSERT_TRUE (file.existsAsFile());

    // Empties the effect, so what the scanner saves and uploads has to come from the file and the
    // store and not from the state set above.
    effect.clearMetaAndState();
    {
        // The list is changed under presetLock, ahead of the scanner thread that works through it.
        const juce::ScopedLock sl (effect.presetLock);
        effect.presetList = {"Lead"};
    }

    effect.launchPresetScanner (InternalPlugin::Preset_Scanner::rescanPresets);
    ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return !effect.presetScanner->isThreadRunning(); }, 60000));

    const auto xml = juce::parseXML (file);
    ASSERT_NE (xml, nullptr);
    int assets = 0;
    for (auto* child : xml->getChildWithTagNameIterator ("asset"))
    {
        ++assets;
        EXPECT_EQ (child->getIntAttribute ("id"), 55);
        EXPECT_EQ (child->getStringAttribute ("title"), "Kick v2");
    }
    // The saved preset has two asset elements, and the loop has checked that both carry the
    // store's title and not the "Kick" it was first saved with.
    EXPECT_EQ (assets, 2);

    const auto uploads = standIn.requestsTo ("presets/upload_preset/");
    ASSERT_EQ (uploads.size(), 1);
    EXPECT_EQ (cantrel::test::WebStandIn::field (uploads[0], "asset_id"), "55");
    effect.setAsMasterProcessor (false);
}

TEST_F (PresetStore, AnUploadTheStoreRefusesOrFailsIsToldToTheUser)
{
    standIn.seed (R"({"users":[{"email":"ann@example.test","password":"pw","name":"Ann"}]})");
    API_Adaptor login;
    ASSERT_TRUE (login.customer_Login ("ann@example.test", "pw").hasProperty ("id"));

    const auto file = productFolder().getChildFile ("User/Mine.fx");
    file.getParentDirectory().createDirectory();
    file.replaceWithText ("<Preset name=\"Mine\"/>");
    juce::ValueTree record ("Preset", {{"name", "Mine"}});

    struct Case
    {
        const char* fault;
        const char* message;
    };
    // Without a fault the store refuses the upload by its own rule, as the user is not staff. A
    // status of 500 and an error reply both count as failures and get the other message.
    const Case cases[] = {
        {nullptr, "Upload Refused"},
        {R"({"path":"presets/upload_preset/","kind":"status","status":500,"count":1})", "Upload Failed"},
        {R"({"path":"presets/upload_preset/","kind":"error_message","count":1})", "Upload Failed"}};

    for (const auto& c : cases)
    {
        if (c.fault != nullptr)
            standIn.fault (c.fault);
        // Declared before the effect and so destroyed after it; messages sent while the effect is
        // being torn down still find the recorder.
        MessageLog messages;
        PresetTestEffect effect;
        effect.api.uploadPreset (record, file, false);
        EXPECT_TRUE (cantrel::test::pumpUntil ([&] { return !messages.get().isEmpty(); }, 10000)) << c.message;
        cantrel::test::pumpFor (100);
        // Compares the complete list, so one upload must lead to one message and not to a repeated
        // or additional one.
        EXPECT_EQ (messages.get(), juce::StringArray (c.message));
    }
    WebIdentity::clearToken();
}

TEST_F (PresetOwnership, TheAssetLinkIsTheDownloadThenTheAudioThenThePreviewLinkOnTheCurrentMediaPath)
{
    const juce::String host = "http://127.0.0.1:9/API/Media/";
    struct Case
    {
        // A null link means that the property is left out of the record, not that it is set to an
        // empty text.
        const char *download, *audio, *preview, *expected;
    };
    // The first three rows drop the preferred link one at a time. In the fourth, 5462/Rain/d.wav
    // becomes 1/Rain/d.wav: the first folder is replaced and the rest of the path is kept.
    const Case cases[] = {
        {"1/d.wav", "1/a.wav", "1/p.wav", "1/d.wav"}, {nullptr, "1/a.wav", "1/p.wav", "1/a.wav"},
        {nullptr, nullptr, "1/p.wav", "1/p.wav"},     {"5462/Rain/d.wav", nullptr, "1/p.wav", "1/Rain/d.wav"},
        {nullptr, "5462/a.wav", nullptr, "1/a.wav"},
    };
    PresetTestEffect effect;
    auto asset = effect.getCurrentMetadata().getOrCreateChildWithName ("asset", nullptr);
    EXPECT_TRUE (effect.getAssetURL().isEmpty());
    for (const auto& c : cases)
    {
        // Clears the links of the row before, which would otherwise win over the lower-ranked ones
        // of this row.
        asset.removeAllProperties (nullptr);
        for (const auto& [key, link] : {std::pair{"download_link", c.download}, std::pair{"audio_link", c.audio},
                                        std::pair{"preview_link", c.preview}})
            if (link != nullptr)
                asset.setProperty (key, host + link, nullptr);
        EXPECT_EQ (effect.getAssetURL().toString (false), host + c.expected) << c.expected;
    }
}

namespace
{
/** Counts the change messages a broadcaster sends. */
struct ChangeCounter : juce::ChangeListener
{
    // Keeps a reference and removes itself in the destructor, so the broadcaster has to outlive
    // it. Declaring the counter after the effect ensures that.
    explicit ChangeCounter (juce::ChangeBroadcaster& b)
        : broadcaster (b)
    {
        broadcaster.addChangeListener (this);
    }
    ~ChangeCounter() override { broadcaster.removeChangeListener (this); }
    // JUCE delivers change messages later on the message thread and may merge several into one, so
    // the count tells whether a change was sent but not how many.
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }

    juce::ChangeBroadcaster& broadcaster;
    int count = 0;
};

// An id of -1 leaves the property out, in line with the default of -1 that the checks use when
// they read a missing id.
juce::ValueTree clipRecord (int id, const juce::String& title)
{
    juce::ValueTree record ("clip");
    if (id != -1)
        record.setProperty ("id", id, nullptr);
    record.setProperty ("title", title, nullptr);
    return record;
}
} // namespace

TEST_F (PresetOwnership, AnAssetRecordFillsTheAssetWhenItIsNewOrTheSameClipOrForced)
{
    struct Case
    {
        int assetId, recordId;
        bool force, taken;
    };
    // A record is taken by an asset without an id, by one with the same id, and by a different one
    // if forced. A record without an id is refused even with force.
    const Case cases[] = {{-1, 5, false, true}, {5, 5, false, true},    {5, 6, false, false},
                          {5, 6, true, true},   {-1, -1, false, false}, {-1, -1, true, false}};
    auto* library = shared->getLibrary();
    ASSERT_NE (library, nullptr);
    for (const auto& c : cases)
    {
        PresetTestEffect effect;
        auto asset = effect.getCurrentMetadata().getOrCreateChildWithName ("asset", nullptr);
        if (c.assetId != -1)
            asset.setProperty ("id", c.assetId, nullptr);
        ChangeCounter changes (effect);

        effect.addAssetMetaData (clipRecord (c.recordId, "Rain " + juce::String (c.recordId)), c.force);
        // The change message is delivered by the message loop, so the counter would still be at 0
        // without this.
        cantrel::test::pumpFor (50);

        const auto where =
            "asset " + juce::String (c.assetId) + ", record " + juce::String (c.recordId) + (c.force ? ", forced" : "");
        // The asset starts without a title, so an empty text shows that a refused record left
        // nothing behind.
        EXPECT_EQ (asset.getProperty ("title").toString(), c.taken ? "Rain " + juce::String (c.recordId) : "") << where;
        EXPECT_EQ ((int) asset.getProperty ("id", -1), c.taken ? c.recordId : c.assetId) << where;
        EXPECT_EQ (changes.count > 0, c.taken) << where;
        // Every record with an id goes into the library, taken by the preset or not.
        if (c.recordId != -1)
        {
            EXPECT_EQ (library->getAsset (c.recordId).getProperty ("title").toString(),
                       "Rain " + juce::String (c.recordId))
                << where;
        }
    }
}

TEST_F (PresetOwnership, AnAssetOnceOwnedStaysOwnedAndATakenRecordOwnsItForAnOwnedPreset)
{
    for (const auto ownedBefore : {false, true})
        for (const auto recordOwned : {false, true})
            for (const auto presetOwned : {false, true})
            {
                PresetTestEffect effect;
                auto meta = effect.getCurrentMetadata();
                meta.setProperty ("price", 2, nullptr);
                auto asset = meta.getOrCreateChildWithName ("asset", nullptr);
                // The record below has the same id, so it is taken without force and ownership is
                // the one thing that varies.
                asset.setProperty ("id", 8, nullptr);
                asset.setProperty ("owned", ownedBefore, nullptr);
                effect.setPresetOwned (presetOwned);

                auto record = clipRecord (8, "Rain");
                record.setProperty ("owned", recordOwned, nullptr);
                effect.addAssetMetaData (record, false);
                // Of the eight combinations, one leaves the asset unowned: not owned before, not
                // owned in the record, and a preset that is not owned.
                EXPECT_EQ ((bool) asset.getProperty ("owned", false), ownedBefore || recordOwned || presetOwned)
                    << "owned before " << ownedBefore << ", record " << recordOwned << ", preset " << presetOwned;
            }
}

TEST_F (PresetStore, ATakenAssetRecordFetchesItsFileOnlyWhenItIsMissing)
{
    standIn.seed (R"({"items": [{"kind": "clip", "id": 9, "name": "Rain", "price": 0}],
                      "files": [{"path": "/API/Media/1/Rain/Rain.wav", "kind": "clip", "item_id": 9,
                                 "content_b64": "UklGRg=="}]})");
    const auto link = standIn.siteRoot() + "API/Media/1/Rain/Rain.wav";
    const auto local = getLocalFileForDownload (juce::URL (link));
    // A default File would mean that the link has no local place, and the wait for the file below
    // would be pointless.
    ASSERT_NE (local, juce::File());

    PresetTestEffect effect;
    auto record = clipRecord (9, "Rain");
    record.setProperty ("download_link", link, nullptr);
    effect.addAssetMetaData (record, false);
    // Waits for the file and for the end of the download, so the second half starts with the
    // transfer finished.
    ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return local.existsAsFile() && !effect.api.isDownloading(); }));
    EXPECT_EQ (standIn.requestsTo ("Media/1/Rain/Rain.wav").size(), 1);

    // Present now: taking the record again fetches nothing.
    PresetTestEffect again;
    again.addAssetMetaData (record, false);
    cantrel::test::pumpFor (300);
    EXPECT_FALSE (again.api.isDownloading());
    EXPECT_EQ (standIn.requestsTo ("Media/1/Rain/Rain.wav").size(), 1);
}

TEST_F (PresetStore, AnAssetWithoutARecordIdIsAskedForByItsAssetIdOrItsSampleBank)
{
    standIn.seed (R"({"items": [{"kind": "clip", "id": 12, "name": "Cello", "price": 0},
                                {"kind": "clip", "id": 44, "name": "Strings_sample.flac", "price": 0}]})");
    struct Case
    {
        const char* key;
        juce::var value;
        const char* field;
        const char* asked;
        // -1 means that the row makes no check on the filled asset.
        int filledWith;
    };
    // An asset_id of 12 is asked for by id. An asset_id of 0 counts as none and sends nothing. The
    // bank name "Strings" is asked for as a file name with "_sample.flac" added, and a preset with
    // neither sends nothing.
    const Case cases[] = {
        {"asset_id", 12, "id", "12", 12},
        {"asset_id", 0, nullptr, nullptr, -1},
        {"SampleBankName", "Strings", "filename", "Strings_sample.flac", -1},
        {nullptr, {}, nullptr, nullptr, -1},
    };
    for (const auto& c : cases)
    {
        // Starts each row with an empty log, so the counts below belong to this row.
        standIn.clearRequests();
        PresetTestEffect effect;
        auto meta = effect.getCurrentMetadata();
        if (c.key != nullptr)
            meta.setProperty (c.key, c.value, nullptr);

        // Waits for the reply, so the request is already in the log and the asset is filled when
        // the checks run.
        effect.refreshAssetMeta (true);

        const auto where = juce::String (c.key != nullptr ? c.key : "nothing") + " " + c.value.toString();
        const auto asked = standIn.requestsTo ("clip/get_audio_info/");
        if (c.asked == nullptr)
        {
            EXPECT_TRUE (asked.isEmpty()) << where;
        }
        else
        {
            ASSERT_EQ (asked.size(), 1) << where;
            EXPECT_EQ (cantrel::test::WebStandIn::field (asked[0], c.field), c.asked) << where;
        }
        if (c.filledWith != -1)
        {
            const auto asset = meta.getChildWithName ("asset");
            EXPECT_EQ ((int) asset.getProperty ("id", -1), c.filledWith) << where;
            EXPECT_EQ (asset.getProperty ("name").toString(), "Cello") << where;
        }
    }
}

TEST_F (PresetStore, AnAssetLinkOfTheFormerMediaHostAsksTheStoreForTheClipAgain)
{
    PresetTestEffect effect;
    auto asset = effect.getCurrentMetadata().getOrCreateChildWithName ("asset", nullptr);
    asset.setProperty ("id", 21, nullptr);
    asset.setProperty ("download_link", "https://media.tamberlane.example/API/Media/1/Old.wav", nullptr);

    // The link comes back unchanged, but asking for it also sends a request for the clip's record.
    // That side effect is what the rest of the test looks for.
    EXPECT_EQ (effect.getAssetURL().toString (false), "https://media.tamberlane.example/API/Media/1/Old.wav");
    const auto asked = waitForRequestsTo ("clip/get_audio_info/", 1);
    ASSERT_EQ (asked.size(), 1);
    // The clip is asked for by the id in the asset record, which is why the record must have one
    // here.
    EXPECT_EQ (cantrel::test::WebStandIn::field (asked[0], "id"), "21");
}
