#include "LibraryFixture.h"

#include "library/PackDownloader.h"
#include "online/API_Adaptor.h"
#include "online/DownloadPaths.h"
#include "online/WebApiSettings.h"
#include "shared/MySharedData.h"
#include "support/LoopbackServer.h"
#include "support/WebStandIn.h"

#include <functional>
#include <map>
#include <memory>

using namespace library_test;

namespace
{
using Entries = std::map<juce::String, juce::String>;

// Builds an archive in memory. The entries go in sorted by name, not in the order a test lists
// them, because the map sorts its keys; the link, if one is given, comes last. A map also cannot
// hold a name twice, so an archive with a repeated entry has to be built without this helper.
juce::MemoryBlock zipOf (const Entries& entries, const juce::File& link = {}, const juce::String& linkName = {})
{
    juce::ZipFile::Builder builder;
    // The builder owns each stream and reads it only in writeToStream.
    for (const auto& [name, text] : entries)
        builder.addEntry (new juce::MemoryInputStream (text.toRawUTF8(), text.getNumBytesAsUTF8(), true), 9, name,
                          juce::Time::getCurrentTime());
    // A default-constructed File stands for no link.
    if (link != juce::File())
        builder.addFile (link, 0, linkName);

    juce::MemoryOutputStream out;
    builder.writeToStream (out, nullptr);
    return out.getMemoryBlock();
}

/** Waits without running the message loop: what then happens, happens on another thread. */
bool waitWithoutPumping (const std::function<bool()>& condition, int timeoutMs)
{
    for (const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
         juce::Time::getMillisecondCounter() < end; juce::Thread::sleep (5))
        if (condition())
            return true;
    // One last look after the deadline, so that a condition which came true during the final sleep
    // still counts.
    return condition();
}

// All three have to be quiet: a request that has left the queue may still be running on the
// thread, and a running timer means a tick is still to come that can start work again.
bool clientIsIdle (API_Adaptor& client)
{
    return client.getNumQueuedRequests() == 0 && !client.isThreadRunning() && !client.isTimerRunning();
}
} // namespace

class LibraryWebTest : public LibraryTest
{
protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        // A fatal failure here keeps the test body from running, so no test waits out its timeouts
        // against a server that never started.
        ASSERT_TRUE (standIn.isRunning());
        API_Adaptor::setMessageRecorder (
            [this] (const juce::String& text)
            {
                // The lock lets the recorder be called from a thread other than the one that reads
                // the toasts.
                const juce::ScopedLock sl (toastLock);
                toasts.add (text);
            });
    }

    // The recorder captures this fixture, so it has to be gone before the fixture is destroyed.
    void TearDown() override { API_Adaptor::setMessageRecorder (nullptr); }

    // Returns a copy made under the lock, so a caller can go through it while more toasts arrive.
    juce::StringArray getToasts()
    {
        const juce::ScopedLock sl (toastLock);
        return toasts;
    }

    cantrel::test::WebStandIn standIn;
    juce::CriticalSection toastLock;
    juce::StringArray toasts;
};

// The first getAsset of an unknown id returns an invalid node and sends the question; the record
// is there for a later call, once the reply has been merged.
TEST_F (LibraryWebTest, AnUnknownClipIsAskedForOnceAndItsRecordMergedWithoutAPath)
{
    standIn.seed (R"({"items":[{"kind":"clip","id":55,"name":"Kick","price":2,"title":"Kick",)"
                  R"("path":"/etc/passwd","preview_link":"/API/Media/clips/55/kick_p.mp3"}]})");
    auto library = makeLibrary();

    EXPECT_FALSE (library->getAsset (-1).isValid());
    EXPECT_FALSE (library->getAsset (55).isValid());
    EXPECT_FALSE (library->isClipOwned (55));

    // Each pass calls getAsset again while the request is still out, which is what could send it a
    // second time.
    ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return library->getAsset (55).isValid(); }, 10000));
    EXPECT_TRUE (cantrel::test::pumpUntil ([&] { return clientIsIdle (library->getWebClient()); }, 10000));
    // The single request covers all the calls above: the repeated ones for 55 were not sent again,
    // and the one for -1 was not sent at all.
    EXPECT_EQ (standIn.requestsTo ("clip/get_audio_info/").size(), 1);

    const auto asset = library->getAsset (55);
    EXPECT_EQ (asset.getType().toString(), "sample");
    EXPECT_EQ (asset.getProperty ("title").toString(), "Kick");
    // The seeded record does carry a path. It must not reach the node, as a server's reply has no
    // say in which local file a clip stands for.
    EXPECT_FALSE (asset.hasProperty ("path"));

    // Knowing a clip's record is not owning it; only the purchase below changes the answer.
    EXPECT_FALSE (library->isClipOwned (55));

    // A purchase reply marks it owned, and the clip's older record, still stored, does not take that back
    // however often the replies are looked at again.
    auto& client = library->getWebClient();
    // Stores the reply as if the server had sent it. The library looks at it only after the change
    // message in the loop.
    client.saveResponse (API_Adaptor::endpoint ("clip/purchase/"), R"({"clip_id":55,"balance":3})", 200);
    for (int round = 0; round < 2; ++round)
    {
        // A new counter each round makes the wait below depend on a change of this round; without
        // it the second round could check before the replies were looked at again.
        ChangeCounter changes (*library);
        client.sendChangeMessage();
        ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return changes.count > 0; }));
        EXPECT_EQ ((int) library->getAsset (55).getProperty ("owned"), 1);
        EXPECT_TRUE (library->isClipOwned (55));
    }
}

// A reply that comes in while the message thread is blocked must be merged from the one request.
// If the client's tick dropped it before the library had read it, the library would have to ask
// again, and the request count would show that.
TEST_F (LibraryWebTest, ARecordThatArrivesWhileTheInterfaceIsBusyIsStillMerged)
{
    standIn.seed (
        R"({"items":[{"kind":"clip","id":55,"name":"Kick","title":"Kick","price":2},)"
        R"({"kind":"pack","id":7,"name":"Deep House","product":"Cantrel"},)"
        R"({"kind":"preset","id":71,"name":"Pad One","product":"Cantrel","pack":"Deep House","pack_id":7}]})");

    // The reply comes in after the client's restart tick was due; with the interface's own timers running (an
    // editor repaints on one), the timers' message is queued before the change message that lets the library
    // read the reply, so the client's tick is handled first once the message thread is free again.
    struct InterfaceTimer : juce::Timer
    {
        // Does nothing, because only the timer's running matters: it keeps timer messages coming
        // into the queue.
        void timerCallback() override {}
    } interfaceTimer;
    // One row for each kind of record: the path whose requests are counted, the call that asks for
    // it, and the check that it was merged. The clip's check goes through getAsset, so a lost
    // reply would show up as a second request.
    const struct
    {
        const char* path;
        std::function<void (LibraryManager&)> ask;
        std::function<bool (LibraryManager&)> arrived;
    } cases[] = {
        {"clip/get_audio_info/", [] (LibraryManager& l) { l.getAsset (55); },
         [] (LibraryManager& l) { return l.getAsset (55).getProperty ("title").toString() == "Kick"; }},
        {"presets/get_pack/", [] (LibraryManager& l) { l.getPackMeta ("Cantrel", 7); },
         [] (LibraryManager& l)
         {
             // Reads the tree itself, under the library's lock, instead of calling getPackMeta, so
             // that the check cannot send a request of its own.
             const juce::ScopedLock sl (l.libraryLock);
             const auto pack = l.packs.getChildWithName ("Cantrel").getChildWithProperty ("id", 7);
             return pack.getChildWithName ("presets").getNumChildren() == 1;
         }},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        auto library = makeLibrary();
        // Whatever the new library asks for by itself has to be over before the log is cleared, or
        // it could be counted with this case's requests or use up the one delay.
        ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return clientIsIdle (library->getWebClient()); }, 10000));
        standIn.clearRequests();
        // The 300 ms delay puts the reply well inside the 10 second sleep below: late enough that
        // the message thread is already blocked, early enough that the reply is waiting when it
        // wakes.
        standIn.fault (juce::String (R"({"path":")") + c.path + R"(","kind":"delay","delay_ms":300,"count":1})");

        interfaceTimer.startTimer (20);
        // Three periods of the 20 ms timer.
        cantrel::test::pumpFor (60); // the interface has been running for a moment
        c.ask (*library);
        juce::Thread::sleep (10000); // the message thread busy with something else
        interfaceTimer.stopTimer();

        EXPECT_TRUE (cantrel::test::pumpUntil ([&] { return c.arrived (*library); }, 10000));
        EXPECT_EQ (standIn.requestsTo (c.path).size(), 1) << "asked once, and the one reply was enough";
    }
}

// The second record for id 9 takes the place of the first as a whole, so "old" is gone rather than
// merged in. The record without an id is dropped, which leaves one node after three calls.
TEST_F (LibraryWebTest, AnAssetRecordReplacesTheWholeNodeOfItsId)
{
    auto library = makeLibrary();
    library->addOrUpdateAsset (juce::ValueTree ("r", {{"id", 9}, {"old", 1}, {"title", "A"}}));
    library->addOrUpdateAsset (juce::ValueTree ("r", {{"id", 9}, {"title", "B"}}));
    library->addOrUpdateAsset (juce::ValueTree ("r", {{"title", "no id"}}));

    ASSERT_EQ (library->samples.getNumChildren(), 1);
    EXPECT_EQ (library->samples.getChild (0).getProperty ("title").toString(), "B");
    EXPECT_FALSE (library->samples.getChild (0).hasProperty ("old"));
}

TEST_F (LibraryWebTest, APackListWithoutAProductIsSkippedAndTheOtherRepliesAreStillHandled)
{
    auto library = makeLibrary();
    auto& client = library->getWebClient();

    // Both replies are stored before the one change message, so a single pass of the library meets
    // the list it has to skip as well as the record it has to keep.
    client.saveResponse (API_Adaptor::endpoint ("presets/list_packs/"), R"({"packs":[{"id":8,"name":"Lost"}]})", 200);
    client.saveResponse (API_Adaptor::endpoint ("presets/get_pack/").withParameter ("id", "7"),
                         R"({"id":7,"name":"Deep House","plugin":"Cantrel","presets":["Pad One"]})", 200);

    ChangeCounter changes (*library);
    client.sendChangeMessage();
    ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return changes.count > 0; }));

    const auto list = library->packs.getChildWithName ("Cantrel");
    // Pack 8 names no product and must not turn up under this one; the only child is pack 7.
    ASSERT_EQ (list.getNumChildren(), 1);
    EXPECT_EQ ((int) list.getChild (0).getProperty ("id"), 7);
    EXPECT_EQ (list.getChild (0).getChildWithName ("presets").getNumChildren(), 1);
}

// Of the seven entries two belong in pack folders and are written. The other five are refused one
// by one, without stopping the install of the good ones.
TEST_F (LibraryWebTest, ADownloadedArchiveIsInstalledIntoThePackFoldersOnly)
{
    const auto outside = cantrel::test::testHome().getChildFile ("outside");
    outside.deleteRecursively();
    ASSERT_TRUE (outside.createDirectory());
    const auto link = cantrel::test::testHome().getChildFile ("link-to-outside");
    link.deleteFile();
    ASSERT_TRUE (outside.createSymbolicLink (link, true));

    // Sorted by name, the refused entries are ../x.txt, /tmp/cantrel-absolute.txt, Library/Samples
    // and Settings/user, with the link added after them. The toast therefore names the first three
    // and counts the last two.
    const auto archive = zipOf ({{"Presets/Cantrel/Bright/One.fx", "one"},
                                 {"Samples/Kits/snare.wav", "snare"},
                                 {"../x.txt", "stolen"},
                                 {"/tmp/cantrel-absolute.txt", "stolen"},
                                 {"Settings/user", "stolen"},
                                 {"Library/Samples", "stolen"}},
                                link, "Presets/Cantrel/Bright/link");

    standIn.seed (R"({"files":[{"path":"/API/Media/packs/Bright.zip","content_b64":")"
                  + juce::Base64::toBase64 (archive.getData(), archive.getSize()) + "\"}]}");

    auto library = makeLibrary();
    library->downloadFile (juce::URL (standIn.apiRoot() + "Media/packs/Bright.zip"));

    // The toast is the sign that the install is over; the files are looked at only after it.
    ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return getToasts().size() > 0; }, 10000));
    // Five entries break the rules: the first three are named, in the archive's order.
    EXPECT_EQ (getToasts(), juce::StringArray ("New Presets Installed; 5 entries refused: ../x.txt, "
                                               "/tmp/cantrel-absolute.txt, Library/Samples and 2 more"));

    const auto root = appDir();
    EXPECT_EQ (root.getChildFile ("Presets/Cantrel/Bright/One.fx").loadFileAsString(), "one");
    EXPECT_EQ (root.getChildFile ("Samples/Kits/snare.wav").loadFileAsString(), "snare");
    // The folder above the root is where "../x.txt" would have landed.
    EXPECT_FALSE (root.getParentDirectory().getChildFile ("x.txt").exists());
    EXPECT_FALSE (juce::File ("/tmp/cantrel-absolute.txt").exists());
    // Compared by content, so the test holds whether or not a settings file exists for other
    // reasons.
    EXPECT_NE (root.getChildFile ("Settings/user").loadFileAsString(), "stolen");
    EXPECT_FALSE (libraryDir().getChildFile ("Samples").exists());
    EXPECT_FALSE (root.getChildFile ("Presets/Cantrel/Bright/link").exists());

    // A finished install cleans up after itself: the downloaded archive is deleted, and the client
    // no longer holds a reply that points to it.
    EXPECT_FALSE (downloadDirectory().getChildFile ("API/Media/packs/Bright.zip").exists());
    for (const auto& reply : library->getWebClient().getResponses())
        EXPECT_FALSE (reply.isFileReply()) << reply.text;
}

// Three cases in one archive: a file that differs from the user's goes beside it under a new name,
// one with the same content is left alone, and one that is not there yet is written.
TEST_F (LibraryWebTest, AnArchiveNeverReplacesAFileOfTheUsersAndSaysWhereItsOwnCopyWent)
{
    const auto root = appDir();
    const auto mine = root.getChildFile ("Presets/Cantrel/User/Mine.fx");
    const auto same = root.getChildFile ("Presets/Cantrel/Bright/Same.fx");
    for (const auto& [file, text] : {std::pair (mine, "my own work"), std::pair (same, "same")})
    {
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        ASSERT_TRUE (file.replaceWithText (text));
    }

    const auto archive = zipOf ({{"Presets/Cantrel/User/Mine.fx", "the pack's version"},
                                 {"Presets/Cantrel/Bright/Same.fx", "same"},
                                 {"Presets/Cantrel/Bright/New.fx", "new"}});
    standIn.seed (R"({"files":[{"path":"/API/Media/packs/Bright.zip","content_b64":")"
                  + juce::Base64::toBase64 (archive.getData(), archive.getSize()) + "\"}]}");

    auto library = makeLibrary();
    library->downloadFile (juce::URL (standIn.apiRoot() + "Media/packs/Bright.zip"));
    ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return getToasts().size() > 0; }, 10000));
    // Only Mine.fx counts as renamed. Same.fx matches what is already there, so it needs no second
    // copy and no mention.
    EXPECT_EQ (getToasts(), juce::StringArray ("New Presets Installed; 1 file renamed to keep yours"));

    EXPECT_EQ (mine.loadFileAsString(), "my own work");
    EXPECT_EQ (mine.getSiblingFile ("Mine (2).fx").loadFileAsString(), "the pack's version");
    EXPECT_EQ (same.loadFileAsString(), "same");
    EXPECT_FALSE (same.getSiblingFile ("Same (2).fx").exists());
    EXPECT_EQ (same.getSiblingFile ("New.fx").loadFileAsString(), "new");
    // Exactly Mine.fx and Mine (2).fx, so nothing the install used along the way is left in the
    // user's folder.
    EXPECT_EQ (mine.getParentDirectory().getNumberOfChildFiles (juce::File::findFiles), 2);
}

// Shows the division of labour in an install: the message thread only hands the archive over,
// another thread tries it and deletes it, and the toast comes once the message loop runs again.
TEST_F (LibraryWebTest, AnArchiveThatRepeatsAnEntryIsRefusedOffTheMessageThreadWritingNothing)
{
    juce::ZipFile::Builder builder;
    for (int i = 0; i < 2000; ++i)
    {
        const juce::String text ("copy " + juce::String (i));
        // The stream keeps its own copy of the bytes (the true), since text is gone at the end of
        // each pass while the builder reads the streams only in writeToStream.
        builder.addEntry (new juce::MemoryInputStream (text.toRawUTF8(), text.getNumBytesAsUTF8(), true), 0,
                          "Presets/Cantrel/Dup/a.fx", juce::Time::getCurrentTime());
    }
    juce::MemoryOutputStream zip;
    builder.writeToStream (zip, nullptr);
    standIn.seed (R"({"files":[{"path":"/API/Media/packs/Dup.zip","content_b64":")"
                  + juce::Base64::toBase64 (zip.getData(), zip.getDataSize()) + "\"}]}");

    auto library = makeLibrary();
    auto& client = library->getWebClient();
    const juce::URL address (standIn.apiRoot() + "Media/packs/Dup.zip");
    // Worked out beforehand, so the test can recognise the client's reply and watch the file come
    // and go.
    const auto archive = getLocalFileForDownload (address);
    library->downloadFile (address);

    // The download runs on the client's own threads; the message loop stays still from here on, so what the
    // message thread does is only what this test calls on it.
    const auto downloaded = [&]
    {
        for (const auto& reply : client.getResponses())
            if (reply.isFileReply() && juce::File (reply.text) == archive)
                return true;
        return false;
    };
    // Pumping here would deliver the client's change message and let the library start the install
    // before the test does.
    ASSERT_TRUE (waitWithoutPumping (downloaded, 10000));
    ASSERT_TRUE (archive.existsAsFile());

    // Called by hand in place of the change message that the still message loop cannot deliver.
    library->changeListenerCallback (&client);
    EXPECT_TRUE (getToasts().isEmpty()) << "the message thread hands the archive over and goes on";

    // The archive disappears when the attempt is over. With the message loop still, this can only
    // have happened on another thread.
    EXPECT_TRUE (waitWithoutPumping ([&] { return !archive.exists(); }, 10000)) << "tried while the message loop stood";
    EXPECT_FALSE (presetDir().getChildFile ("Cantrel").getChildFile ("Dup").exists());
    EXPECT_TRUE (getToasts().isEmpty());

    ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return getToasts().size() > 0; }, 10000));
    EXPECT_EQ (getToasts(), juce::StringArray ("Install Failed: an entry is named twice"));
    // Not even the product folder was created, so the archive was refused before anything was
    // written.
    EXPECT_FALSE (presetDir().getChildFile ("Cantrel").exists());
    for (const auto& reply : client.getResponses())
        EXPECT_FALSE (reply.isFileReply()) << reply.text;
}

// Each way of installing nothing has its own wording, and each leaves no pack folder behind.
TEST_F (LibraryWebTest, AnArchiveThatInstallsNothingSaysWhy)
{
    // The name serves three times: in the archive's address, as the folder that must not appear,
    // and in the trace of a failure.
    struct Case
    {
        const char* name;
        juce::MemoryBlock archive;
        juce::String told;
    };
    const auto notAZip = juce::String ("these bytes are no archive");
    const Case cases[] = {
        {"Refused", zipOf ({{"../outside.fx", "x"}, {"Settings/user", "y"}}),
         "Install Failed: 2 entries refused: ../outside.fx, Settings/user"},
        {"Unreadable", juce::MemoryBlock (notAZip.toRawUTF8(), notAZip.getNumBytesAsUTF8()),
         "Install Failed: the archive cannot be read"},
        {"Huge", zipOf ({{"Presets/Cantrel/Huge/big.fx", juce::String::repeatedString ("a", 9 * 1024 * 1024)}}),
         "Install Failed: a file is larger than its kind allows"},
    };

    auto library = makeLibrary();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        {
            // Emptied for each case, as the wait below ends at the first toast and would otherwise
            // take the previous case's for this one's.
            const juce::ScopedLock sl (toastLock);
            toasts.clear();
        }
        const auto path = juce::String ("/API/Media/packs/") + c.name + ".zip";
        standIn.seed (R"({"files":[{"path":")" + path + R"(","content_b64":")"
                      + juce::Base64::toBase64 (c.archive.getData(), c.archive.getSize()) + "\"}]}");
        library->downloadFile (juce::URL (standIn.apiRoot() + "Media/packs/" + c.name + ".zip"));

        ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return getToasts().size() > 0; }, 10000));
        EXPECT_EQ (getToasts(), juce::StringArray (c.told));
        EXPECT_FALSE (presetDir().getChildFile ("Cantrel").getChildFile (c.name).exists());
    }
}

// An install cut short must leave nothing that gets in the way of the next attempt. The first
// session ends while files are being staged; the second asks for the same address and has to end
// with the complete pack.
TEST_F (LibraryWebTest, APackWhoseInstallWasEndedByAQuitInstallsWhenAskedForAfterTheRestart)
{
    // Enough entries that the install is still staging them when the quit comes.
    constexpr int numEntries = 4000;
    juce::ZipFile::Builder builder;
    for (int i = 0; i < numEntries; ++i)
    {
        const juce::String text ("preset " + juce::String (i));
        builder.addEntry (new juce::MemoryInputStream (text.toRawUTF8(), text.getNumBytesAsUTF8(), true), 9,
                          "Presets/Cantrel/Big/P" + juce::String (i) + ".fx", juce::Time::getCurrentTime());
    }
    juce::MemoryOutputStream zip;
    builder.writeToStream (zip, nullptr);
    standIn.seed (R"({"files":[{"path":"/API/Media/packs/Big.zip","content_b64":")"
                  + juce::Base64::toBase64 (zip.getData(), zip.getDataSize()) + "\"}]}");

    const juce::URL address (standIn.apiRoot() + "Media/packs/Big.zip");
    const auto archive = getLocalFileForDownload (address);
    const auto folder = presetDir().getChildFile ("Cantrel/Big");
    // Any file in the pack's own folder counts, whatever its name, because the install stages its
    // files there before they have their final names.
    const auto staging = [&] { return folder.getNumberOfChildFiles (juce::File::findFiles, "*") > 0; };

    {
        // Leaving this scope plays the quit: the shared data is destroyed along with its last
        // pointer, and the library and its install go with it.
        juce::SharedResourcePointer<MySharedData> session;
        WebApiSettings::setRoots (standIn.apiRoot(), standIn.siteRoot());
        ASSERT_TRUE (session->getLibrary()->waitForReader (10000));
        session->getLibrary()->downloadFile (address);

        // The user quits while the pack's files are being staged: everything goes, the install with it.
        ASSERT_TRUE (cantrel::test::pumpUntil (staging, 20000));
    }
    // A finished install deletes its archive, so one that is still there proves the quit came in
    // time. If this fails, the install was too quick for the test.
    ASSERT_TRUE (archive.existsAsFile()) << "the install was still running when the session ended";
    // The files staged so far were removed on the way out, so the user finds no half pack.
    EXPECT_FALSE (staging());
    EXPECT_TRUE (getToasts().isEmpty()) << getToasts().joinIntoString ("; ");
    standIn.clearRequests();

    // The next session: the user asks for the pack again, and it arrives.
    {
        juce::SharedResourcePointer<MySharedData> session;
        WebApiSettings::setRoots (standIn.apiRoot(), standIn.siteRoot());
        ASSERT_TRUE (session->getLibrary()->waitForReader (10000));
        session->getLibrary()->downloadFile (address);

        ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return getToasts().size() > 0; }, 30000));
        EXPECT_EQ (getToasts(), juce::StringArray ("New Presets Installed"));
        // The exact count shows that the archive left over from the first session neither blocked
        // the second install nor led to renamed duplicates.
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles, "*.fx"), numEntries);
        EXPECT_EQ (folder.getChildFile ("P17.fx").loadFileAsString(), "preset 17");
        EXPECT_FALSE (archive.exists());
    }
    // Removes the 4000 files, so they are not left lying in the preset folder.
    folder.deleteRecursively();
}

// One address has another host, the other another scheme too. Both are turned down before anything
// is queued, so the check needs no pumping.
TEST_F (LibraryWebTest, ArchivesComeOnlyFromTheWebApiHost)
{
    auto library = makeLibrary();
    library->downloadFile (juce::URL ("http://127.0.0.2:1/API/Media/packs/Other.zip"));
    library->downloadFile (juce::URL ("ftp://example.test/pack.zip"));
    EXPECT_EQ (library->getWebClient().getNumQueuedRequests(), 0);
    EXPECT_FALSE (library->getWebClient().isThreadRunning());
}

TEST_F (LibraryWebTest, AnArchiveAtUserInformationOrAnotherPortIsNeitherFetchedNorInstalled)
{
    const auto archive = zipOf ({{"Presets/Cantrel/Planted/One.fx", "planted"}});
    cantrel::test::LoopbackServer elsewhere ("127.0.0.2", archive, "application/zip");
    cantrel::test::LoopbackServer otherPort ("127.0.0.1", archive, "application/zip");
    ASSERT_TRUE (elsewhere.isListening() && otherPort.isListening());

    auto library = makeLibrary();
    library->downloadFile (juce::URL ("http://127.0.0.1:" + juce::String (standIn.getPort()) + "@127.0.0.2:"
                                      + juce::String (elsewhere.getPort()) + "/API/Media/packs/Planted.zip"));
    library->downloadFile (juce::URL (otherPort.root() + "API/Media/packs/Planted.zip"));

    // There is no event to wait for when nothing should happen, so a fixed time is given in which
    // a connection would have shown up.
    cantrel::test::pumpFor (1500);
    EXPECT_EQ (elsewhere.connections(), 0);
    EXPECT_EQ (otherPort.connections(), 0);
    EXPECT_FALSE (appDir().getChildFile ("Presets/Cantrel/Planted").exists());
    EXPECT_TRUE (getToasts().isEmpty()) << getToasts().joinIntoString ("; ");
}

// The term is matched without regard to case and anywhere in a field: "KICK" finds the title
// "Kick" and the album "kicks", but not "Other".
TEST_F (LibraryWebTest, ALocalSearchReturnsTheMatchesOfThisSearchOnly)
{
    auto library = makeLibrary();
    library->samples.appendChild (juce::ValueTree ("Sample", {{"title", "Kick"}, {"artist", "Drums"}}), nullptr);
    library->tracks.appendChild (juce::ValueTree ("Track", {{"title", "Song"}, {"album", "kicks"}}), nullptr);
    library->tracks.appendChild (juce::ValueTree ("Track", {{"title", "Other"}}), nullptr);

    SearchParameters search;
    search.search = "KICK";
    EXPECT_EQ (library->searchAudio (search).getNumChildren(), 2);
    // Searching again still gives 2 and not 4, as the results start afresh each time.
    EXPECT_EQ (library->searchAudio (search).getNumChildren(), 2);
    EXPECT_EQ (library->searchResults.getNumChildren(), 2);

    // An empty term matches everything: one sample and two tracks.
    search.search = {};
    EXPECT_EQ (library->searchAudio (search).getNumChildren(), 3);

    // With local switched off there is no result tree at all, which differs from an empty one.
    search.local = false;
    EXPECT_FALSE (library->searchAudio (search).isValid());
}

//==============================================================================
class PackDownloadTest : public LibraryWebTest
{
protected:
    // A hanging request is held by the server for longer than the test waits for anything: what ends within
    // the wait cannot have waited the request out, however slowly the machine runs.
    static constexpr int serverHoldMs = 30000;
    // Ten seconds below serverHoldMs, so a wait that succeeds within it ended before the server
    // let go of the request.
    static constexpr int hangBoundMs = 20000;

    /** Pack 9, "Four", of numPresets presets "Pad 1", "Pad 2", ... whose files read "preset 1", ...; and one
        preset of another pack. */
    void seedPack (int numPresets)
    {
        // For numPresets 2 the items are the pack, presets 101 and 102, and preset 200 of the
        // other pack. numPresets has to stay below 100, or 100 + i would reach the id 200.
        juce::String items = R"({"items":[{"kind":"pack","id":9,"name":"Four","product":"Cantrel"})";
        for (int i = 1; i <= numPresets; ++i)
            items << R"(,{"kind":"preset","id":)" << (100 + i) << R"(,"name":"Pad )" << i
                  << R"(","product":"Cantrel","pack":"Four","pack_id":9,"content":"preset )" << i << "\"}";
        items << R"(,{"kind":"preset","id":200,"name":"Moved","product":"Cantrel","pack":"Else","pack_id":3}]})";
        standIn.seed (items);
    }

    // Returns a library that already knows the pack. getPackMeta hands out a node that fills in
    // place when the reply is merged, so the same node can be watched. The checks here are EXPECTs
    // because the fatal ones cannot be used in a function that returns a value.
    std::unique_ptr<LibraryManager> libraryWithPack (int numPresets)
    {
        seedPack (numPresets);

        auto library = makeLibrary();
        const auto node = library->getPackMeta ("Cantrel", 9);
        EXPECT_TRUE (
            cantrel::test::pumpUntil ([&] { return node.getChildWithName ("presets").getNumChildren() > 0; }, 10000));
        EXPECT_TRUE (cantrel::test::pumpUntil ([&] { return clientIsIdle (library->getWebClient()); }, 10000));
        // Lets change messages that are still queued arrive now, before a test starts counting
        // changes.
        cantrel::test::pumpFor (50);
        return library;
    }

    /** Starts the pack with each preset request held back by the server, and waits until the library's own
        replies are handled, so the changes counted afterwards are the downloader's. The progress is sampled
        all along. */
    void startHeldBack (LibraryManager& library, int delayMs)
    {
        standIn.fault (R"({"path":"presets/get_preset/","kind":"delay","delay_ms":)" + juce::String (delayMs)
                       + R"(,"count":4})");
        library.downloadPack ("Cantrel", 9);
        const auto idleSince = std::make_shared<juce::uint32> (0);
        EXPECT_TRUE (pumpSampling (library,
                                   [&]
                                   {
                                       // Idle has to last more than 20 ms without a break: any
                                       // activity sets the start back to 0, so a short gap between
                                       // two requests does not end the wait.
                                       if (!clientIsIdle (library.getWebClient()))
                                           *idleSince = 0;
                                       else if (*idleSince == 0)
                                           *idleSince = juce::Time::getMillisecondCounter();
                                       return *idleSince != 0 && juce::Time::getMillisecondCounter() - *idleSince > 20;
                                   }));
    }

    // Waits like pumpUntil but notes the progress on each pass, before the condition is looked at.
    // Gives false if the condition does not hold within 20 seconds.
    bool pumpSampling (LibraryManager& library, std::function<bool()> until)
    {
        return cantrel::test::pumpUntil (
            [&]
            {
                seen.addIfNotAlreadyThere (library.getPackDLProgress());
                return until();
            },
            20000);
    }

    // Each progress value once, in the order first seen.
    juce::Array<float> seen;
};

TEST_F (PackDownloadTest, AFourPresetPackReportsItsProgressAndEndsWithOneChange)
{
    auto library = libraryWithPack (4);
    // 400 ms for each preset is long enough for every step of the progress to be sampled.
    startHeldBack (*library, 400);
    ChangeCounter changes (*library);

    pumpSampling (*library, [&] { return !library->isDownloadingPack (9); });
    EXPECT_FALSE (library->isDownloadingPack (9));
    // Presets done over presets in all: 0/4, 1/4, 2/4 and 3/4. A value of 1 is not expected, since
    // the run is over once the fourth is done.
    EXPECT_EQ (seen, juce::Array<float> ({0.0f, 0.25f, 0.5f, 0.75f}));

    EXPECT_EQ (changes.countAfterFirst(), 1);

    const auto folder = presetDir().getChildFile ("Cantrel/Four");
    const auto preset = [&] (int i) { return folder.getChildFile ("Pad " + juce::String (i) + ".fx"); };
    // The files get a wait of their own, because the end of the run alone does not promise that
    // they are on disk.
    EXPECT_TRUE (cantrel::test::pumpUntil (
        [&]
        {
            return preset (1).existsAsFile() && preset (2).existsAsFile() && preset (3).existsAsFile()
                   && preset (4).existsAsFile();
        }));
    for (int i = 1; i <= 4; ++i)
        EXPECT_EQ (preset (i).loadFileAsString(), "preset " + juce::String (i));
    // One for each preset of the pack; "Moved", which belongs to another pack, was not fetched.
    EXPECT_EQ (standIn.requestsTo ("presets/download_preset/").size(), 4);
}

TEST_F (PackDownloadTest, TheFirstDownloadOfAPackNotSeenBeforeWaitsForItsRecord)
{
    seedPack (2);
    auto library = makeLibrary();

    // The pack's record comes late, as from a busy server: the run must not start on a pack it knows nothing of.
    standIn.fault (R"({"path":"presets/get_pack/","kind":"delay","delay_ms":500,"count":3})");
    // Nothing has called getPackMeta before, so the download itself has to bring in the pack's
    // record, and with it the list of presets.
    library->downloadPack ("Cantrel", 9);

    const auto folder = presetDir().getChildFile ("Cantrel/Four");
    ASSERT_TRUE (cantrel::test::pumpUntil (
        [&]
        { return folder.getChildFile ("Pad 1.fx").existsAsFile() && folder.getChildFile ("Pad 2.fx").existsAsFile(); },
        20000));
    EXPECT_EQ (folder.getChildFile ("Pad 1.fx").loadFileAsString(), "preset 1");
    EXPECT_EQ (folder.getChildFile ("Pad 2.fx").loadFileAsString(), "preset 2");
    EXPECT_TRUE (cantrel::test::pumpUntil ([&] { return !library->isDownloadingPack (9); }, 20000));
    EXPECT_EQ (standIn.requestsTo ("presets/download_preset/").size(), 2);

    // The library keeps the record as well.
    EXPECT_TRUE (cantrel::test::pumpUntil (
        [&]
        {
            // Read from the tree, as getPackMeta could ask for the record itself and hide that the
            // download had not kept it.
            const juce::ScopedLock sl (library->libraryLock);
            const auto node = library->packs.getChildWithName ("Cantrel").getChildWithProperty ("id", 9);
            return node.getChildWithName ("presets").getNumChildren() == 2;
        },
        10000));
}

TEST_F (PackDownloadTest, ACancelStopsTheRunPromptlyAndQuietly)
{
    // Each preset request is held long enough that only the one under way when the cancel comes was sent.
    auto library = libraryWithPack (4);
    startHeldBack (*library, 5000);
    ChangeCounter changes (*library);
    EXPECT_TRUE (library->isDownloadingPack (9));
    EXPECT_FALSE (library->isDownloadingPack (8));

    library->cancelPackDownload();
    // The pack counts as stopped as soon as the cancel returns, even if the thread takes a little
    // longer to end; that is waited for separately.
    EXPECT_FALSE (library->isDownloadingPack (9));
    EXPECT_TRUE (cantrel::test::pumpUntil ([&] { return !library->getPackDownloader().isThreadRunning(); }, 20000));
    // At most one rather than exactly one, since the cancel may come before the first request has
    // reached the server.
    EXPECT_LE (standIn.requestsTo ("presets/get_preset/").size(), 1) << "the run went on after the cancel";
    EXPECT_EQ (library->getPackDownloader().getClient().getNumQueuedRequests(), 0);

    // Time for a late change message to arrive; a cancelled run must not announce itself as a
    // finished one.
    cantrel::test::pumpFor (300);
    EXPECT_EQ (changes.count, 0);
}

TEST_F (PackDownloadTest, ACancelDuringAHangingRequestReturnsAtOnceAndTheRunEnds)
{
    auto library = libraryWithPack (4);
    startHeldBack (*library, serverHoldMs);
    ChangeCounter changes (*library);
    ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return standIn.requestsTo ("presets/get_preset/").size() == 1; }));
    ASSERT_TRUE (library->isDownloadingPack (9));

    // The cancel returns, and the run ends, while the server still holds the request: it was closed, not
    // waited out.
    const auto started = juce::Time::getMillisecondCounterHiRes();
    library->cancelPackDownload();
    const auto cancelMs = juce::Time::getMillisecondCounterHiRes() - started;
    EXPECT_LT (cancelMs, serverHoldMs) << "the cancel waited for the server's reply";
    EXPECT_FALSE (library->isDownloadingPack (9));

    auto& downloader = library->getPackDownloader();
    EXPECT_TRUE (cantrel::test::pumpUntil ([&] { return !downloader.isThreadRunning(); }, hangBoundMs));
    const auto endedMs = juce::Time::getMillisecondCounterHiRes() - started;
    EXPECT_LT (endedMs, serverHoldMs) << "the run waited for the server's reply";
    EXPECT_EQ (downloader.getClient().getNumQueuedRequests(), 0);

    cantrel::test::pumpFor (500);
    EXPECT_EQ (changes.count, 0);
    EXPECT_EQ (standIn.requestsTo ("presets/get_preset/").size(), 1);
    EXPECT_EQ (standIn.requestsTo ("presets/download_preset/").size(), 0);
    EXPECT_FALSE (presetDir().getChildFile ("Cantrel/Four").exists());
    // Kept in the test report for information; no limit is checked against these figures.
    RecordProperty ("cancelMs", juce::String (cancelMs, 2).toStdString());
    RecordProperty ("runEndedMs", juce::String (endedMs, 0).toStdString());
}

// Asking for another pack while one is running replaces the run: the old request is dropped and
// the new pack starts without waiting for it.
TEST_F (PackDownloadTest, ARestartDuringAHangingRequestReturnsAtOnceAndFetchesTheNewPack)
{
    auto library = libraryWithPack (4);
    standIn.seed (R"({"items":[{"kind":"pack","id":10,"name":"Two","product":"Cantrel"},)"
                  R"({"kind":"preset","id":301,"name":"Lead 1","product":"Cantrel","pack":"Two","pack_id":10,)"
                  R"("content":"lead 1"},)"
                  R"({"kind":"preset","id":302,"name":"Lead 2","product":"Cantrel","pack":"Two","pack_id":10,)"
                  R"("content":"lead 2"}]})");
    // The second pack's record is fetched beforehand, so the time measured after the restart
    // covers only its presets.
    const auto two = library->getPackMeta ("Cantrel", 10);
    ASSERT_TRUE (
        cantrel::test::pumpUntil ([&] { return two.getChildWithName ("presets").getNumChildren() == 2; }, 10000));

    // Only the first preset request of the first pack hangs.
    standIn.fault (R"({"path":"presets/get_preset/","kind":"delay","delay_ms":)" + juce::String (serverHoldMs)
                   + R"(,"count":1})");
    library->downloadPack ("Cantrel", 9);
    ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return standIn.requestsTo ("presets/get_preset/").size() == 1; }));

    const auto started = juce::Time::getMillisecondCounterHiRes();
    library->downloadPack ("Cantrel", 10);
    const auto restartMs = juce::Time::getMillisecondCounterHiRes() - started;
    EXPECT_LT (restartMs, serverHoldMs) << "the restart waited for the server's reply";
    // The switch is visible as soon as the call returns, before any preset of the new pack has
    // arrived.
    EXPECT_TRUE (library->isDownloadingPack (10));
    EXPECT_FALSE (library->isDownloadingPack (9));

    const auto folder = presetDir().getChildFile ("Cantrel/Two");
    EXPECT_TRUE (cantrel::test::pumpUntil (
        [&]
        {
            return !library->isDownloadingPack (10) && folder.getChildFile ("Lead 1.fx").existsAsFile()
                   && folder.getChildFile ("Lead 2.fx").existsAsFile();
        },
        hangBoundMs));
    const auto doneMs = juce::Time::getMillisecondCounterHiRes() - started;
    EXPECT_LT (doneMs, serverHoldMs) << "the new pack waited for the server's reply to the old one";
    EXPECT_EQ (folder.getChildFile ("Lead 2.fx").loadFileAsString(), "lead 2");

    // Nothing more of the first pack was asked for or fetched.
    const auto asked = standIn.requestsTo ("presets/get_preset/");
    // The held request for "Pad 1" plus one for each of the two presets of the new pack.
    ASSERT_EQ (asked.size(), 3);
    EXPECT_EQ (cantrel::test::WebStandIn::field (asked[0], "preset_name"), "Pad 1");
    EXPECT_FALSE (presetDir().getChildFile ("Cantrel/Four").exists());
    RecordProperty ("restartMs", juce::String (restartMs, 2).toStdString());
    RecordProperty ("newPackDoneMs", juce::String (doneMs, 0).toStdString());
}

// A sample that has been downloaded makes the downloader fetch the preset of the same name:
// "Strings_sample.flac" leads to "Strings" of the product SFZ.
TEST_F (PackDownloadTest, AFinishedInstrumentSampleBringsInItsPresetOnce)
{
    standIn.seed (R"({"items":[{"kind":"preset","id":31,"name":"Strings","product":"SFZ","content":"strings"}]})");
    auto library = makeLibrary();
    auto& client = library->getPackDownloader().getClient();

    const auto sample = downloadDirectory().getChildFile ("Strings_sample.flac");
    // Stored as a finished file download, whose text is the path of the file. The sample itself is
    // never written, as its name is enough here.
    client.saveResponse (juce::URL (sample), sample.getFullPathName(), 200);
    client.sendChangeMessage();

    // The preset's own download ends with another change message of the client, sent after its file is in
    // place; whatever that message (or any later one) would ask for is queued or running by the time the
    // pumping below is over, so an idle client then means nothing more was asked.
    const auto preset = API_Adaptor::presetDownloadFile ("Strings", "SFZ", "User");
    ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return preset.existsAsFile(); }, 60000));
    cantrel::test::pumpFor (300);
    EXPECT_TRUE (cantrel::test::pumpUntil (
        [&] { return client.getNumQueuedRequests() == 0 && client.getNumRunningDownloads() == 0; }, 60000));

    const auto asked = standIn.requestsTo ("presets/download_preset/");
    // Exactly one, although the sample's reply may be looked at again with each later change
    // message.
    ASSERT_EQ (asked.size(), 1);
    EXPECT_EQ (cantrel::test::WebStandIn::field (asked[0], "preset_name"), "Strings");
    EXPECT_EQ (cantrel::test::WebStandIn::field (asked[0], "product_name"), "SFZ");
    EXPECT_EQ (preset.loadFileAsString(), "strings");

    // Without a product no run is started.
    library->downloadPack ({}, 9);
    EXPECT_FALSE (library->getPackDownloader().isThreadRunning());
}
