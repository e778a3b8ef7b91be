#include "WebClientFixture.h"

#include "core/SharedConstants.h"
#include "online/DownloadPaths.h"
#include "support/LoopbackServer.h"

using Downloads = WebClientFixture;
using cantrel::test::WebStandIn;

namespace
{
// Adds no name conversion of its own: a link to My_Preset.fx has to be looked up here as "My
// Preset.fx".
juce::File mediaFile (const juce::String& relative)
{
    return downloadDirectory().getChildFile ("API/Media/" + relative);
}

/** Pumps until the adaptor has stored a file reply, or the time-out; returns it. */
API_Adaptor::Response waitForFileReply (API_Adaptor& adaptor, int timeoutMs = 10000)
{
    // Comes back in its default state after a time-out, so callers check isFileReply() or compare
    // the text. If several file replies are stored, the last one is returned.
    API_Adaptor::Response found;
    cantrel::test::pumpUntil (
        [&]
        {
            for (const auto& r : adaptor.getResponses())
                if (r.isFileReply())
                    found = r;
            return found.isFileReply();
        },
        timeoutMs);
    return found;
}

// The extra 100 ms lets work still waiting on the message thread run, so a late file or reply
// would show before a test checks that there is none.
void waitForDownloadsToEnd (API_Adaptor& adaptor)
{
    cantrel::test::pumpUntil ([&] { return adaptor.getNumQueuedRequests() == 0 && !adaptor.isDownloading(); }, 10000);
    cantrel::test::pumpFor (100);
}
} // namespace

// The spaces appear only in the local name. The request still goes to the address with the
// underscore, and no .tmp sibling may stay behind once the file is in place.
TEST_F (Downloads, UnderscoresBecomeSpacesAndTheFileArrivesThroughATemporaryFile)
{
    standIn.seed (R"({"files":[{"path":"/API/Media/presets/My_Preset.fx","content":"<preset new='1'/>"}]})");
    API_Adaptor adaptor;
    adaptor.download (juce::URL (standIn.apiRoot() + "Media/presets/My_Preset.fx"));

    const auto reply = waitForFileReply (adaptor);
    const auto target = mediaFile ("presets/My Preset.fx");
    ASSERT_TRUE (reply.isFileReply());
    EXPECT_EQ (reply.text, target.getFullPathName());
    EXPECT_EQ (reply.code, 200);
    EXPECT_EQ (target.loadFileAsString(), "<preset new='1'/>");
    EXPECT_FALSE (target.getSiblingFile ("My Preset.fx.tmp").exists());

    const auto sent = standIn.requestsTo ("Media/presets/My_Preset.fx");
    ASSERT_EQ (sent.size(), 1);
    EXPECT_EQ (sent[0]["method"].toString(), "GET");
}

TEST_F (Downloads, AFailedTransferLeavesTheOldFileWhole)
{
    const auto target = mediaFile ("presets/Keep.fx");
    target.getParentDirectory().createDirectory();

    // An error status with a body that must not be saved as the preset, a body that stops
    // part-way, a reply without content and a connection dropped without a reply.
    const char* faults[] = {R"({"path":"Media/presets/Keep.fx","kind":"status","status":404,"body":"not found"})",
                            R"({"path":"Media/presets/Keep.fx","kind":"cut","body":"<partial"})",
                            R"({"path":"Media/presets/Keep.fx","kind":"empty"})",
                            R"({"path":"Media/presets/Keep.fx","kind":"drop"})"};

    for (const auto* fault : faults)
    {
        SCOPED_TRACE (fault);
        // Written anew in each round, so every fault meets the same old content.
        target.replaceWithText ("<preset old='1'/>");
        standIn.fault (fault);
        // A new adaptor for each round keeps the replies of earlier rounds out of getResponses()
        // below.
        API_Adaptor adaptor;
        adaptor.download (juce::URL (standIn.apiRoot() + "Media/presets/Keep.fx"));
        // Shows that the transfer was really tried; otherwise an unchanged file could just mean
        // that nothing had run.
        ASSERT_EQ (waitForRequestsTo ("Media/presets/Keep.fx").size(), 1);
        waitForDownloadsToEnd (adaptor);

        EXPECT_EQ (target.loadFileAsString(), "<preset old='1'/>");
        EXPECT_FALSE (target.getSiblingFile ("Keep.fx.tmp").exists());
        for (const auto& r : adaptor.getResponses())
        {
            EXPECT_FALSE (r.isFileReply());
        }
        // Without both resets the next round would still meet this fault, and its request count
        // would start from 1 instead of 0.
        standIn.control ("clear_faults");
        standIn.clearRequests();
    }

    // A picture that is missing on the server leaves nothing that would count as present.
    API_Adaptor adaptor;
    adaptor.getImage (juce::URL (standIn.apiRoot() + "Media/art/missing.png"));
    ASSERT_EQ (waitForRequestsTo ("Media/art/missing.png").size(), 1);
    waitForDownloadsToEnd (adaptor);
    EXPECT_FALSE (mediaFile ("art/missing.png").exists());
    EXPECT_FALSE (API_Adaptor::check_image_downloaded (juce::URL (standIn.apiRoot() + "Media/art/missing.png")));
}

TEST_F (Downloads, APresetDownloadLandsInItsPackFolderAndIsTrackedWhileRunning)
{
    standIn.seed (R"({"items":[{"kind":"preset","id":1,"name":"My Preset","product":"Cantrel","price":0,)"
                  R"("content":"<preset/>"}]})");
    // The 600 ms delay keeps the download running long enough for isDownloading() to be seen as
    // true. It applies to one request only.
    standIn.fault (R"({"path":"presets/download_preset/","kind":"delay","delay_ms":600,"count":1})");

    API_Adaptor adaptor;
    // The adaptor tidies the names before it uses them: "my_preset" becomes "My Preset" and "HM
    // Cantrel" becomes "Cantrel", both in the local path and in the fields sent.
    adaptor.downloadPreset ("my_preset", "HM Cantrel", "User");
    const auto target = presetDir().getChildFile ("Cantrel/User/My Preset.fx");

    ASSERT_EQ (waitForRequestsTo ("presets/download_preset/").size(), 1);
    cantrel::test::pumpUntil ([&] { return adaptor.isDownloading (target); }, 2000);
    EXPECT_TRUE (adaptor.isDownloading (target));
    EXPECT_TRUE (adaptor.isDownloading());

    const auto reply = waitForFileReply (adaptor);
    EXPECT_EQ (reply.text, target.getFullPathName());
    EXPECT_EQ (target.loadFileAsString(), "<preset/>");
    EXPECT_FALSE (adaptor.isDownloading());

    const auto sent = standIn.requestsTo ("presets/download_preset/");
    EXPECT_EQ (WebStandIn::field (sent[0], "preset_name"), "My Preset");
    EXPECT_EQ (WebStandIn::field (sent[0], "product_name"), "Cantrel");

    // A parent step, a name with a separator and an empty name are no pack folders, so these calls
    // must leave nothing in the queue.
    for (const auto* pack : {"..", "a/b", ""})
        adaptor.downloadPreset ("x", "Cantrel", pack);
    EXPECT_EQ (adaptor.getNumQueuedRequests(), 0);
}

// The price of 5 is what matters here: the request does reach the server, but this test signs
// nobody in, so no file may appear.
TEST_F (Downloads, ThePaidFilesOfTheStandInNeedTheBuyersToken)
{
    standIn.seed (
        R"({"items":[{"kind":"preset","id":1,"name":"Paid","product":"Cantrel","price":5,"content":"<p/>"}]})");
    API_Adaptor adaptor;
    adaptor.downloadPreset ("Paid", "Cantrel", "User");
    ASSERT_EQ (waitForRequestsTo ("presets/download_preset/").size(), 1);
    waitForDownloadsToEnd (adaptor);
    EXPECT_FALSE (presetDir().getChildFile ("Cantrel/User/Paid.fx").exists());
}

TEST_F (Downloads, APaidClipsFileGoesOnlyToATokenThatOwnsIt)
{
    // The file's item_id matches the clip's id, which ties the file to the item that has to be
    // bought.
    standIn.seed (R"({"items":[{"kind":"clip","id":3,"name":"Kick","price":2}],)"
                  R"("files":[{"path":"/API/Media/clips/3/Kick.wav","kind":"clip","item_id":3,"content":"RIFF"}]})");
    const auto link = juce::URL (standIn.apiRoot() + "Media/clips/3/Kick.wav");
    const auto target = mediaFile ("clips/3/Kick.wav");
    // A copy left by an earlier run would make the checks for a missing file fail.
    target.deleteFile();

    API_Adaptor adaptor;
    adaptor.download (link);
    ASSERT_EQ (waitForRequestsTo ("Media/clips/3/Kick.wav").size(), 1);
    waitForDownloadsToEnd (adaptor);
    EXPECT_FALSE (target.exists());

    // Signed in but not its buyer: still nothing; bought: the file arrives.
    signInAnn (adaptor);
    adaptor.download (link);
    ASSERT_EQ (waitForRequestsTo ("Media/clips/3/Kick.wav").size(), 1);
    waitForDownloadsToEnd (adaptor);
    EXPECT_FALSE (target.exists());

    // The purchase has to be finished before the link is asked for again, because the server
    // decides by what the token owns at that moment.
    adaptor.purchaseAudioClip (3);
    ASSERT_TRUE (waitUntilIdle (adaptor));
    adaptor.download (link);
    EXPECT_EQ (waitForFileReply (adaptor).text, target.getFullPathName());
    EXPECT_EQ (target.loadFileAsString(), "RIFF");
    target.deleteFile();
}

TEST_F (Downloads, TheCrashLogGoesAsMultipartAndStaysUntilTheServerTakesIt)
{
    const auto crashLog = appDir().getChildFile (crashLogFileName);
    crashLog.getParentDirectory().createDirectory();
    crashLog.replaceWithText ("stack trace");
    // This address must not travel with the report: the user_email field is checked further down
    // and has to be empty.
    userData.setProperty ("email", "ann@example.test", nullptr);

    // Only the first report gets the 500; the second one is taken.
    standIn.fault (R"({"path":"crashlogs/report_crash/","kind":"status","status":500,"count":1})");
    API_Adaptor::allowReportsAgain();
    {
        // Making the client is enough to send the report, as no other call on it follows.
        API_Adaptor adaptor;
        ASSERT_EQ (waitForRequestsTo ("crashlogs/report_crash/").size(), 1);
        // Gives the client time to handle the 500 before it is destroyed, so the check after this
        // block sees what it did with the log.
        cantrel::test::pumpFor (200);
    }
    EXPECT_TRUE (crashLog.existsAsFile());

    API_Adaptor::allowReportsAgain();
    {
        API_Adaptor adaptor;
        // The request log is not cleared in between, so 2 counts the refused report and the new
        // one.
        ASSERT_EQ (waitForRequestsTo ("crashlogs/report_crash/", 2).size(), 2);
        cantrel::test::pumpUntil ([&] { return !crashLog.existsAsFile(); }, 3000);
    }
    EXPECT_FALSE (crashLog.existsAsFile());

    const auto sent = standIn.requestsTo ("crashlogs/report_crash/");
    // StringArray compares element by element, so the order of the fields counts as well as their
    // names. Index 1 is the report the server took.
    EXPECT_EQ (WebStandIn::fieldNames (sent[1]), juce::StringArray ({"product_name", "version", "OS", "user_email"}));
    EXPECT_EQ (WebStandIn::field (sent[1], "product_name"), "API");
    EXPECT_EQ (WebStandIn::field (sent[1], "version"), "1");
    EXPECT_EQ (WebStandIn::field (sent[1], "user_email"), "");
    const auto* files = sent[1]["files"].getArray();
    // Has to stop the test here, since the lines below dereference the pointer and read the first
    // entry.
    ASSERT_TRUE (files != nullptr && files->size() == 1);
    EXPECT_EQ ((*files)[0]["name"].toString(), "crash_file");
    EXPECT_EQ ((*files)[0]["mime"].toString(), "text/plain");
}

TEST_F (Downloads, ACrashLogGoesWhileTheStartAndTheMessageThreadRunOnAndStaysWhenItsClientGoesFirst)
{
    const auto crashLog = appDir().getChildFile (crashLogFileName);
    crashLog.getParentDirectory().createDirectory();
    crashLog.replaceWithText ("stack trace");

    // Only the test's release answers the report: no deadline ends it first.
    cantrel::test::ScopedExchangeDeadline farDeadline (10 * 60 * 1000);

    // The client that finds the log goes before the server answers: the log stays for a later run.
    API_Adaptor::allowReportsAgain();
    // Must come before the client is made, because the report starts with the client and would
    // otherwise be answered at once.
    standIn.hold ("crashlogs/report_crash/");
    {
        API_Adaptor adaptor;
        ASSERT_EQ (waitForRequestsTo ("crashlogs/report_crash/").size(), 1);
    }
    // By now the client has been destroyed, so the server's answer can no longer lead it to delete
    // the log.
    standIn.release();
    EXPECT_TRUE (crashLog.existsAsFile());

    // A client made while the server holds the report is made at once, and the message thread runs meanwhile.
    API_Adaptor::allowReportsAgain();
    standIn.hold ("crashlogs/report_crash/");
    {
        API_Adaptor adaptor;
        ASSERT_EQ (waitForRequestsTo ("crashlogs/report_crash/", 2).size(), 2);
        bool ran = false;
        // Runs only when the message thread handles its queue. It therefore stays false if the
        // held report blocks that thread.
        juce::MessageManager::callAsync ([&] { ran = true; });
        ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return ran; }, 10000));
        EXPECT_TRUE (crashLog.existsAsFile()) << "the server has not answered yet";

        // Released while the client still exists, so that it receives the answer and removes the
        // log.
        standIn.release();
        EXPECT_TRUE (cantrel::test::pumpUntil ([&] { return !crashLog.existsAsFile(); }, 10000));
    }
    crashLog.deleteFile();
}

TEST_F (Downloads, HostileLinksFetchAndWriteNothing)
{
    const auto outside = downloadDirectory().getParentDirectory().getChildFile ("escaped.wav");
    outside.deleteFile();

    // The first three climb out of the media folder or start with a slash, plainly or
    // percent-encoded (%2e is a dot, %2f a slash). The fourth has no host, and the last two name
    // other hosts.
    const juce::String links[] = {standIn.siteRoot() + "API/Media/../../escaped.wav",
                                  standIn.siteRoot() + "API/Media/%2e%2e%2f%2e%2e%2fescaped.wav",
                                  standIn.siteRoot() + "%2Fescaped.wav",
                                  "/API/Media/escaped.wav",
                                  "http://example.test/API/Media/escaped.wav",
                                  "https://elsewhere.test/API/Media/escaped.wav"};

    for (const auto& link : links)
    {
        SCOPED_TRACE (link);
        standIn.control ("clear_faults");
        // The link reaches the client the normal way, inside the server's answer to the request
        // for the clip's details.
        standIn.fault (R"({"path":"clip/get_audio_info/","kind":"reply","body":{"download_link":")" + link + R"("}})");
        API_Adaptor adaptor;
        adaptor.downloadAudio (5, {}, false);
        waitForDownloadsToEnd (adaptor);

        // The one request is the one for the clip's details; a second would mean that the link had
        // been followed on this server.
        EXPECT_EQ (standIn.requests().size(), 1);
        EXPECT_FALSE (outside.exists());
        standIn.clearRequests();
    }
}

TEST_F (Downloads, APresetNameGivesOneFileInItsFolderOrNoneByOneRuleForAddressesAndRecords)
{
    const auto addressOf = [] (const juce::String& name)
    {
        return API_Adaptor::endpoint ("presets/download_preset/")
            .withParameter ("preset_name", name)
            .withParameter ("product_name", "Cantrel");
    };

    struct Case
    {
        juce::String name;
        bool kept;
    };
    // Refused are separators of both kinds, dot names, an empty name, a colon, a control character
    // and excess length. The last name has 253 characters, and ".fx" makes it 256, one more than
    // the 255 that common file systems allow.
    const Case cases[] = {{"Warm Pad", true},
                          {"a/b", false},
                          {"..", false},
                          {".", false},
                          {"", false},
                          {"a\\b", false},
                          {"../../escaped", false},
                          {"/tmp/escaped", false},
                          {"Pad: Two", false},
                          {"Bell\x01Ring", false},
                          {juce::String::repeatedString ("A", 253), false}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto fromAddress = getLocalFileForDownload (addressOf (c.name));
        // An address names no pack: its preset lands where a record without one would, in "User".
        const auto fromRecord = API_Adaptor::presetDownloadFile (c.name, "Cantrel", "User");
        if (c.kept)
        {
            EXPECT_EQ (fromAddress,
                       presetDir().getChildFile ("Cantrel").getChildFile ("User").getChildFile (c.name + ".fx"));
            EXPECT_EQ (fromRecord, fromAddress);
        }
        else
        {
            // A refusal is an empty File, not a corrected name, so a caller can tell it from a
            // usable target.
            EXPECT_EQ (fromAddress, juce::File()) << fromAddress.getFullPathName();
            EXPECT_EQ (fromRecord, juce::File()) << fromRecord.getFullPathName();
        }
    }
}

TEST_F (Downloads, AnAddressAndARecordOfOnePresetMapToItsOneFile)
{
    const auto addressOf = [] (const juce::String& name)
    {
        return API_Adaptor::endpoint ("presets/download_preset/")
            .withParameter ("preset_name", name)
            .withParameter ("product_name", "Cantrel");
    };
    const auto product = presetDir().getChildFile ("Cantrel");
    const auto blueSteel = product.getChildFile ("Metal/Blue Steel.fx");
    const auto aB = product.getChildFile ("User/A B.fx");

    // An empty onDisk means that no file is put in place first; an empty expected means that the
    // name is refused.
    struct Case
    {
        juce::String name, pack;
        juce::File onDisk, expected;
    };
    const Case cases[] = {
        // A pack preset already here is fetched again into its own file, by address and by record alike.
        {"Blue Steel", "Metal", blueSteel, blueSteel},
        {"blue_steel", "Metal", blueSteel, blueSteel},
        // Names that differ only in case are one preset: one file, the one already here.
        {"a b", "User", aB, aB},
        {"A B", "User", aB, aB},
        {"a b", "User", {}, aB},
        // A name with nothing in it names no preset.
        {" ", "User", {}, {}},
        {"_", "User", {}, {}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("\"" + c.name + "\" on disk: " + c.onDisk.getFullPathName());
        // Files already present affect the result, so what the previous case left must go first.
        product.deleteRecursively();
        if (c.onDisk != juce::File())
        {
            c.onDisk.getParentDirectory().createDirectory();
            c.onDisk.replaceWithText ("<Preset name=\"x\"/>");
        }

        // The address carries no pack, so "blue_steel" can reach Metal/Blue Steel.fx only through
        // the file found on disk. With nothing there, "a b" goes to User/A B.fx, its words
        // capitalised.
        const auto fromAddress = getLocalFileForDownload (addressOf (c.name));
        const auto fromRecord = API_Adaptor::presetDownloadFile (c.name, "Cantrel", c.pack);
        // Compared as paths, so that a refused name shows up as an empty string on both sides.
        EXPECT_EQ (fromAddress.getFullPathName(), c.expected.getFullPathName());
        EXPECT_EQ (fromRecord.getFullPathName(), c.expected.getFullPathName());
    }
    product.deleteRecursively();
}
