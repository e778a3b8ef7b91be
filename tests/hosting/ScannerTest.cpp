/*
 * Drives CustomPluginScanner with two worker programs: a fake one that behaves according to the
 * file name it is sent, and the scanner program itself with fixture plug-ins that abort or hang. A
 * request goes out as bytes, and the reply comes back as plug-in descriptions added to the
 * caller's array. The fixture keeps one scanner and one result array for a whole test, so a test
 * can see what a failed request leaves behind for the next. The last test goes through a
 * KnownPluginList and follows a failure into its blacklist.
 */
#include "core/SharedConstants.h"
#include "hosting/CustomPluginScanner.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

namespace
{
juce::File fakeWorker() { return juce::File (CANTREL_FAKE_WORKER_PATH); }
juce::File scannerProgram() { return juce::File (CANTREL_SCANNER_PATH); }
juce::File fixtureDir() { return juce::File (CANTREL_FIXTURE_DIR); }

/** A format whose name the fake worker receives; it never scans anything itself. */
struct NamedFormat : juce::VST3PluginFormat
{
};

juce::StringArray namesOf (const juce::OwnedArray<juce::PluginDescription>& found)
{
    juce::StringArray names;
    for (auto* description : found)
        names.add (description->name);
    return names;
}

/** The live processes started by this one whose command line marks them as scanner workers. */
juce::StringArray workerChildren()
{
    juce::StringArray pids;

    for (const auto& entry :
         juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
    {
        const auto pid = entry.getFile().getFileName();

        // Processes are the folders of /proc whose names are all digits; others, such as "self",
        // are passed over.
        if (!pid.containsOnly ("0123456789"))
            continue;

        const auto stat = entry.getFile().getChildFile ("stat").loadFileAsString();
        const auto fields = juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false), " ", "");

        if (fields.size() < 2 || fields[0] == "Z" || fields[1].getIntValue() != (int) ::getpid())
            continue;

        if (entry.getFile().getChildFile ("cmdline").loadFileAsString().contains (juce::String ("--") + processUID))
            pids.add (pid);
    }

    return pids;
}

// Results pile up in found from one request to the next, so a test that compares its exact
// contents after a second request clears it first.
class FakeWorkerScan : public ::testing::Test
{
public:
    FakeWorkerScan() { scanner.setWorkerExecutable (fakeWorker()); }

    // The returned flag and the array are separate answers: true with nothing added is a valid
    // outcome, as a cancelled scan shows, while false means that the file failed.
    bool request (const juce::String& file) { return scanner.findPluginTypesFor (format, found, file); }

    NamedFormat format;
    CustomPluginScanner scanner;
    juce::OwnedArray<juce::PluginDescription> found;
};
} // namespace

TEST (ScanRequest, IsTheFormatNameAndThePathEachEndedByAZeroByte)
{
    // The accents make characters and bytes differ: the path has 19 characters but 21 bytes, since
    // each é takes two in UTF-8. A length counted in characters would cut the path short.
    const juce::String path = juce::CharPointer_UTF8 ("/home/\xc3\xa9t\xc3\xa9/Echo.vst3");
    const auto block = CustomPluginScanner::makeRequest ("VST3", path);

    juce::MemoryBlock expected ("VST3", 4);
    expected.append ("\0", 1);
    expected.append (path.toRawUTF8(), path.getNumBytesAsUTF8());
    expected.append ("\0", 1);
    EXPECT_EQ (block, expected);
    EXPECT_EQ (block.getSize(), 4u + 1u + 21u + 1u);

    juce::String formatName, file;
    ASSERT_TRUE (CustomPluginScanner::readRequest (block, formatName, file));
    EXPECT_EQ (formatName, "VST3");
    EXPECT_EQ (file, path);

    // Without both terminators a message is not a request.
    for (const auto& broken : {juce::MemoryBlock ("VST3", 4), juce::MemoryBlock ("VST3\0/x", 7), juce::MemoryBlock()})
        EXPECT_FALSE (CustomPluginScanner::readRequest (broken, formatName, file));
}

TEST_F (FakeWorkerScan, TheWorkerReceivesTheRequestBytesUnchanged)
{
    ASSERT_TRUE (request ("echo"));
    ASSERT_EQ (found.size(), 1);

    const auto sent = CustomPluginScanner::makeRequest ("VST3", "echo");
    // The fake worker answers with the bytes it received, written in hex as the plug-in's name. A
    // group size of 0 puts no spaces between them.
    EXPECT_EQ (found[0]->name, juce::String::toHexString (sent.getData(), (int) sent.getSize(), 0));
    // The literal checks the layout without relying on makeRequest: four bytes and a 00 for the
    // format, then four bytes and a 00 for the file, ten bytes in all.
    EXPECT_EQ (found[0]->name, "5653543300"
                               "6563686f00");
}

TEST_F (FakeWorkerScan, AListOfTwoAddsBothInOrderAfterWhatIsThere)
{
    found.add (new juce::PluginDescription());
    found[0]->name = "Earlier";

    ASSERT_TRUE (request ("two"));
    EXPECT_EQ (namesOf (found), juce::StringArray ({"Earlier", "First", "Second"}));
    EXPECT_EQ (found[1]->fileOrIdentifier, "/fake/First.vst3");
}

TEST_F (FakeWorkerScan, RepliesThatAreNoDocumentFailAndForeignElementsAreSkipped)
{
    struct Case
    {
        const char* file;
        bool result;
        juce::StringArray names;
    };

    // An unreadable reply fails, so the list marks the file rather than scanning it again every time; the next
    // request is answered all the same.
    scanner.setFileDeadline (std::chrono::milliseconds (10000));
    for (const auto& c : {Case{"garbage", false, {}}, Case{"huge", false, {}}, Case{"mixed", true, {"Kept"}}})
    {
        found.clear();
        EXPECT_EQ (request (c.file), c.result) << c.file;
        EXPECT_EQ (namesOf (found), c.names) << c.file;
    }
}

TEST_F (FakeWorkerScan, AWorkerThatDiesFailsTheRequestAndTheNextRequestStartsANewOne)
{
    // Here the worker's name for the plug-in is its own process id, so two different names mean
    // two different processes.
    ASSERT_TRUE (request ("pid"));
    ASSERT_EQ (found.size(), 1);
    const auto firstPid = found[0]->name;

    found.clear();
    EXPECT_FALSE (request ("die"));
    EXPECT_TRUE (found.isEmpty());

    ASSERT_TRUE (request ("pid"));
    ASSERT_EQ (found.size(), 1);
    EXPECT_NE (found[0]->name, firstPid);
    // getIntValue gives 0 for text that does not start with a number, so this rules out a name
    // that differs merely because it is no process id.
    EXPECT_NE (found[0]->name.getIntValue(), 0);
}

TEST_F (FakeWorkerScan, AWorkerThatNeverAnswersIsKilledAtTheDeadline)
{
    scanner.setFileDeadline (std::chrono::milliseconds (1500));

    EXPECT_FALSE (request ("silent"));
    EXPECT_TRUE (found.isEmpty());

    // The silent worker went with its connection; the next request gets a new one that answers.
    EXPECT_TRUE (cantrel::test::pumpUntil ([] { return workerChildren().isEmpty(); }, 10000));
    ASSERT_TRUE (request ("two"));
    EXPECT_EQ (found.size(), 2);
}

TEST_F (FakeWorkerScan, CancellingTheScanReturnsSuccessWithNothingAddedWithoutAReply)
{
    // The list cancels a scan by asking its scanning job to exit.
    struct ScanJob : juce::ThreadPoolJob
    {
        // The scan has to run as a pool job, because the job's exit flag is the one cancel signal
        // this test sends.
        explicit ScanJob (FakeWorkerScan& t)
            : juce::ThreadPoolJob ("scan")
            , test (t)
        {
        }

        JobStatus runJob() override
        {
            result = test.request ("silent");
            // Set after the result, so a thread that sees finished can already read the answer.
            finished = true;
            return jobHasFinished;
        }

        FakeWorkerScan& test;
        std::atomic<bool> result{false}, finished{false};
    };

    juce::ThreadPool pool (1);
    ScanJob job (*this);
    // The job lives on the stack; false tells the pool not to delete it.
    pool.addJob (&job, false);

    // Well after the request went out, but long before the deadline.
    juce::Thread::sleep (500);
    // A request that had already returned would make the cancel below meaningless.
    EXPECT_FALSE (job.finished);
    job.signalJobShouldExit();

    // The pool thread may write to found until the job ends, so the array is read after this wait.
    ASSERT_TRUE (pool.waitForJobToFinish (&job, 5000));
    // Success matters here: a false would make the list blacklist a file that nobody found to be
    // faulty.
    EXPECT_TRUE (job.result);
    EXPECT_TRUE (found.isEmpty());
}

TEST (Scanner, WithoutAWorkerProgramTheFileIsScannedInThisProcess)
{
    CustomPluginScanner scanner;
    scanner.setWorkerExecutable ({});
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;

    const auto notAPlugin = cantrel::test::testHome().getChildFile ("plain.txt");
    ASSERT_TRUE (notAPlugin.replaceWithText ("x"));
    // A file that holds no plug-in is not a failure: the call succeeds and adds nothing.
    EXPECT_TRUE (scanner.findPluginTypesFor (format, found, notAPlugin.getFullPathName()));
    EXPECT_TRUE (found.isEmpty());
    EXPECT_TRUE (workerChildren().isEmpty());
}

TEST (Scanner, PluginsThatAbortOrHangAreListedAsFailedAndNeverLoadedAgain)
{
    const auto log = cantrel::test::testHome().getChildFile ("fixture-loads.txt");
    // The fixture plug-ins leave a line here when they are loaded, so old lines would spoil the
    // counts below. The variable naming the file is set before the first scan, because a worker
    // gets its environment when it starts.
    log.deleteFile();
    ::setenv ("CANTREL_FIXTURE_LOG", log.getFullPathName().toRawUTF8(), 1);

    juce::KnownPluginList list;
    auto scanner = std::make_unique<CustomPluginScanner>();
    scanner->setWorkerExecutable (scannerProgram());
    scanner->setFileDeadline (std::chrono::milliseconds (3000));
    // The list owns the scanner from here and the local pointer is empty, so the worker and the
    // deadline are set beforehand.
    list.setCustomScanner (std::move (scanner));

    juce::VST3PluginFormat format;
    ASSERT_TRUE (settingsDir().createDirectory());
    const auto crashList = settingsDir().getChildFile ("RecentlyCrashedPluginsList");
    // In alphabetical order, to match the sorted blacklist further down.
    const juce::StringArray fixtures{fixtureDir().getChildFile ("Aborting.vst3").getFullPathName(),
                                     fixtureDir().getChildFile ("Hanging.vst3").getFullPathName()};

    const auto scanFolder = [&]
    {
        // Each call builds a new directory scanner over the same list. What the second scan knows
        // of the first therefore comes from the list's blacklist, as the crash list is empty again
        // by then.
        juce::PluginDirectoryScanner directory (list, format, juce::FileSearchPath (fixtureDir().getFullPathName()),
                                                true, crashList, true);
        juce::String name;
        // Each call scans one file and returns false when none are left, so the loop needs no
        // body.
        while (directory.scanNextFile (true, name))
        {
        }
        return directory.getFailedFiles();
    };

    // The directory scanner reports only files that gave no types without failing; these two failed, and the
    // list keeps them as failed plug-ins.
    EXPECT_TRUE (scanFolder().isEmpty());

    auto blacklisted = list.getBlacklistedFiles();
    blacklisted.sort (false);
    EXPECT_EQ (blacklisted, fixtures);
    EXPECT_EQ (list.getNumTypes(), 0);
    // Each file was noted there while it was scanned and taken out again when its worker went.
    EXPECT_TRUE (crashList.existsAsFile());
    EXPECT_TRUE (crashList.loadFileAsString().trim().isEmpty());

    juce::StringArray loads;
    log.readLines (loads);
    loads.removeEmptyStrings();
    // The order in which a folder's files are scanned is not part of the test.
    loads.sort (false);
    EXPECT_EQ (loads, juce::StringArray ({"aborting", "hanging"}));

    // A second scan loads neither of them again.
    scanFolder();
    juce::StringArray loadsAfter;
    log.readLines (loadsAfter);
    loadsAfter.removeEmptyStrings();
    // The log is not emptied between the scans, so two lines still means that the second one
    // loaded nothing.
    EXPECT_EQ (loadsAfter.size(), 2);

    // No worker is left behind, not even the one whose plug-in hung.
    EXPECT_TRUE (cantrel::test::pumpUntil ([] { return workerChildren().isEmpty(); }, 10000))
        << workerChildren().joinIntoString (" ");
    ::unsetenv ("CANTREL_FIXTURE_LOG");
}
