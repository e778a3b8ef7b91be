/*
 * Checks the object that holders of a SharedResourcePointer<MySharedData> have in common: the
 * first holder creates it, and the last release destroys it after the settings are written. The
 * tests therefore steer its life through scopes, and a pointer taken when no other holder is left
 * starts from a fresh object. Two small helpers supply a transport and plugin pointers, so neither
 * a host nor a real plugin is needed. Two checks need a second process: the crash test dies in a
 * child, and the validation tool test runs a renamed copy of this executable, where the otherwise
 * skipped test does its work.
 */
#include "shared/MySharedData.h"
#include "core/SharedConstants.h"
#include "core/TreeFile.h"
#include "library/LibraryManager.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <csignal>
#include <thread>

namespace
{
using PositionInfo = juce::AudioPlayHead::PositionInfo;

// Play head that answers with whatever was last stored in position. Until something is stored the
// Optional is empty, which is how a play head reports that it has no position.
struct FakeHost : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override { return position; }

    juce::Optional<PositionInfo> position;
};

// Puts the shared transport at a known signature and tempo, the way a host would.
void setTransport (MySharedData& shared, juce::Optional<juce::AudioPlayHead::TimeSignature> signature,
                   juce::Optional<double> bpm)
{
    // The host lives on this stack frame, so its address may be used during updateFromDAW but must
    // not be kept afterwards.
    FakeHost host;
    PositionInfo info;
    // Both values are passed on as Optionals, so a caller can also leave out the signature or the
    // tempo.
    info.setTimeSignature (signature);
    info.setBpm (bpm);
    host.position = info;
    shared.playHead.updateFromDAW (&host);
}

// Turns the address of an int into a plugin pointer. The result serves only as an identity: the
// same int gives the same pointer, two ints give two pointers. It must never be dereferenced, so
// use it only with code that stores and compares pointers.
InternalPlugin* fakePlugin (int& stand) { return reinterpret_cast<InternalPlugin*> (&stand); }
} // namespace

TEST (MySharedData, TwoHoldersShareOneObjectAndTheLastReleaseWritesEverything)
{
    const auto userFile = settingsDir().getChildFile ("user");
    const auto productFile = settingsDir().getChildFile ("Cantrel.settings");
    const auto otherFile = settingsDir().getChildFile ("Widenor.settings");

    {
        // Held through a unique_ptr so that this holder can let go in the middle of the scope, at
        // first.reset(), instead of at its end.
        auto first = std::make_unique<juce::SharedResourcePointer<MySharedData>>();

        {
            juce::SharedResourcePointer<MySharedData> second;
            EXPECT_EQ (&*second, &**first);
            EXPECT_EQ (second.getReferenceCount(), 2);

            // The user file is written only when this flag is set. Without it the checks on
            // userFile below would find an empty file.
            second->settingsLoaded = true;
            second->getSettingsFor ("Cantrel").setProperty ("width", 900, nullptr);
            second->getSettingsFor ("Widenor").setProperty ("loaded", "Wide", nullptr);
        }

        // The first holder keeps the object alive and nothing is written yet.
        EXPECT_EQ ((*first)->getSettingsFor ("Cantrel").getProperty ("width"), juce::var (900));
        EXPECT_FALSE (productFile.exists());

        // The third holder arrives before the first leaves, so the count goes from 1 to 2 and back
        // to 1 without touching zero. The object is destroyed, and its files written, when third
        // leaves the scope.
        juce::SharedResourcePointer<MySharedData> third;
        EXPECT_EQ (&*third, &**first);
        first.reset();
    }

    const auto product = TreeFile::read (productFile);
    ASSERT_TRUE (product.isValid());
    EXPECT_EQ (product.getType().toString(), "Cantrel");
    EXPECT_EQ (product.getProperty ("width"), juce::var (900));
    EXPECT_EQ (TreeFile::read (otherFile).getProperty ("loaded"), juce::var ("Wide"));

    const auto user = TreeFile::read (userFile);
    ASSERT_TRUE (user.isValid());
    EXPECT_EQ (user.getType().toString(), "userData");
    EXPECT_TRUE (user.hasProperty ("directory"));

    // A new object reads what the last one left.
    juce::SharedResourcePointer<MySharedData> again;
    // No holder was left after the scope above, so this is a new object and the 900 can only have
    // come from the file.
    EXPECT_EQ (again->getSettingsFor ("Cantrel").getProperty ("width"), juce::var (900));
}

TEST (MySharedData, FirstStartInAnEmptyHomeCreatesTheFoldersAndAnEmptyUserFile)
{
    // The test says something about a first start only if nothing has made the application folder
    // in this home yet.
    ASSERT_FALSE (appDir().exists());

    juce::SharedResourcePointer<MySharedData> shared;

    for (const auto& folder :
         {appDir(), downloadDirectory(), mediaDirectory(), settingsDir(), updateDir(), libraryDir(), presetDir()})
        EXPECT_TRUE (folder.isDirectory()) << folder.getFullPathName();

    const auto userFile = settingsDir().getChildFile ("user");
    EXPECT_TRUE (userFile.existsAsFile());
    // The file is created but holds no bytes. Other tests rely on this and take a size of 0 as
    // proof that no user data was saved.
    EXPECT_EQ (userFile.getSize(), 0);

    EXPECT_EQ (shared->userData.getType().toString(), "userData");
    EXPECT_EQ (shared->userData.getNumProperties(), 0);
    // An id of -1 means that nobody is signed in.
    EXPECT_EQ (shared->getUserId(), -1);
    EXPECT_FALSE (shared->is_Logged_In());
    EXPECT_EQ (shared->getEmail(), MySharedData::unregisteredEmail);
    EXPECT_EQ (shared->getUserBalance(), 0.0f);
    // With no directory stored in the user data, the desktop is the fallback.
    EXPECT_EQ (shared->userDirectory, juce::File::getSpecialLocation (juce::File::userDesktopDirectory));
    EXPECT_NE (shared->getLibrary(), nullptr);
    EXPECT_EQ (shared->getPreviewPlayer(), nullptr);
}

TEST (MySharedData, InitialValues)
{
    juce::SharedResourcePointer<MySharedData> shared;

    EXPECT_FALSE (shared->showDebug);
    EXPECT_TRUE (shared->online);
    EXPECT_FALSE (shared->modLinkMode);
    EXPECT_EQ (shared->modLinkColour, juce::Colours::blue);
    EXPECT_FALSE (shared->uiPainted.load());
    EXPECT_FALSE (shared->noAudioProcessing.load());
    EXPECT_FALSE (shared->settingsLoaded.load());
    EXPECT_EQ (shared->deviceSetup.sampleRate, 44100.0);
    EXPECT_EQ (shared->deviceSetup.bufferSize, 512);
    EXPECT_EQ (shared->getInternalSampleRate(), 44100.0f);
    EXPECT_EQ (shared->getFocusedPlugin(), nullptr);
    EXPECT_EQ (shared->getCurrentProductName(), juce::String());
}

TEST (MySharedData, FadeImageIsOpaqueInTheMiddleAndFadesToTheEdges)
{
    juce::SharedResourcePointer<MySharedData> shared;
    const auto& image = shared->fadeImage;

    ASSERT_EQ (image.getWidth(), 128);
    ASSERT_EQ (image.getHeight(), 128);

    // Ten layers of opacity ((i + 1) / 10)² over each other in the middle: 1 - Π(1 - a_i) is above 0.99.
    EXPECT_GT (image.getPixelAt (64, 64).getAlpha(), 250);
    // One pair of points lies on the diagonal and one on the horizontal centre line. In both, the
    // point nearer the edge must be strictly more transparent.
    EXPECT_LT (image.getPixelAt (0, 0).getAlpha(), image.getPixelAt (10, 10).getAlpha());
    EXPECT_LT (image.getPixelAt (2, 64).getAlpha(), image.getPixelAt (20, 64).getAlpha());
}

TEST (MySharedData, MeasureLengthInSamples)
{
    struct Case
    {
        float rate;
        juce::Optional<juce::AudioPlayHead::TimeSignature> signature;
        juce::Optional<double> bpm;
        int expected;
    };

    using Sig = juce::AudioPlayHead::TimeSignature;

    // The expected length is beats × 60 / bpm × rate, cut to a whole number, with beats being the
    // numerator held between 2 and 20. The denominator plays no part: 7/8 at 140 counts seven
    // beats of 60 / 140 s, and 25/8 at 120 counts 20 beats of 0.5 s, which is 10 s or 480000
    // samples at 48000 Hz.
    const Case cases[] = {
        {44100.0f, Sig{4, 4}, 120.0, 88200},                                          // two seconds
        {48000.0f, Sig{4, 4}, 120.0, 96000},   {48000.0f, Sig{7, 8}, 140.0, 144000},  // 7 × 60 / 140 = 3 s
        {48000.0f, Sig{3, 4}, 90.0, 96000},                                           // 3 × 2/3 s
        {96000.0f, Sig{6, 8}, 100.0, 345600},                                         // 6 × 0.6 s
        {48000.0f, Sig{1, 4}, 120.0, 48000},                                          // fewer than 3 beats count as 2
        {48000.0f, Sig{2, 4}, 120.0, 48000},   {48000.0f, Sig{32, 4}, 120.0, 480000}, // at most 20 beats
        {48000.0f, Sig{25, 8}, 120.0, 480000}, {44100.0f, Sig{5, 4}, 133.0, 99473}, // 5 × 60 / 133 × 44100 = 99473.68
    };

    for (const auto& c : cases)
    {
        // Taken anew in each pass. As the only holder it starts from a fresh object, so the rate
        // and transport of the previous case cannot leak into this one.
        juce::SharedResourcePointer<MySharedData> shared;
        shared->setInternalSampleRate (c.rate);
        setTransport (*shared, c.signature, c.bpm);
        EXPECT_EQ (shared->getMeasureLengthSamples(), c.expected) << c.rate << " " << c.signature->numerator;
    }
}

TEST (MySharedData, MeasureLengthFallsBackWithoutRateOrSignature)
{
    juce::SharedResourcePointer<MySharedData> shared;

    // Before any master ran, the rate is the audio setup's 44100 Hz and the transport is 4/4 at 120.
    EXPECT_EQ (shared->getMeasureLengthSamples(), 88200);

    // With a device rate of zero and no internal rate set, 44100 samples is the expected answer,
    // although the transport still describes a measure of two seconds.
    shared->deviceSetup.sampleRate = 0.0;
    EXPECT_EQ (shared->getMeasureLengthSamples(), 44100);

    // Once set, the internal rate takes precedence over the device rate, which is still zero here:
    // 2 s × 48000 Hz = 96000.
    shared->setInternalSampleRate (48000.0f);
    EXPECT_EQ (shared->getMeasureLengthSamples(), 96000);
}

TEST (MySharedData, RegistryKeepsOneEntryPerProcessor)
{
    juce::SharedResourcePointer<MySharedData> shared;
    // Only the addresses of these two matter; their values are not used.
    int a = 0, b = 0;

    shared->registerInstance (fakePlugin (a));
    // Registering the same pointer again changes nothing, so a, a, b leaves two entries.
    shared->registerInstance (fakePlugin (a));
    shared->registerInstance (fakePlugin (b));
    EXPECT_EQ (shared->instances.size(), 2);

    // Adding to the array directly goes round the duplicate check and gives a, b, a. Deregistering
    // has to remove both entries of a, or a pointer to a plugin that has gone would stay in the
    // list.
    shared->instances.add (fakePlugin (a));
    shared->deregisterInstance (fakePlugin (a));
    EXPECT_EQ (shared->instances, juce::Array<InternalPlugin*> ({fakePlugin (b)}));

    // A null pointer is ignored, so b remains the single entry.
    shared->registerInstance (nullptr);
    EXPECT_EQ (shared->instances.size(), 1);
    shared->deregisterInstance (fakePlugin (b));
    EXPECT_TRUE (shared->instances.isEmpty());
}

TEST (MySharedData, CommandsManageAndDownloadPlugins)
{
    juce::SharedResourcePointer<MySharedData> shared;

    juce::Array<juce::CommandID> commands;
    shared->getAllCommands (commands);
    // Comparing arrays also compares order, so 204 has to be listed before 208.
    EXPECT_EQ (commands, juce::Array<juce::CommandID> ({204, 208}));

    juce::ApplicationCommandInfo manage (204);
    shared->getCommandInfo (204, manage);
    EXPECT_EQ (manage.shortName, "Manage Plugins");
    EXPECT_EQ (manage.description, "Manage the plugin list");
    EXPECT_EQ (manage.categoryName, "General");

    juce::ApplicationCommandInfo download (208);
    shared->getCommandInfo (208, download);
    EXPECT_EQ (download.shortName, "Download Plugins");
    EXPECT_TRUE (download.description.isEmpty());

    // For an id that the object does not offer, getCommandInfo leaves the passed info as it was
    // built, with an empty name.
    juce::ApplicationCommandInfo untouched (5);
    shared->getCommandInfo (5, untouched);
    EXPECT_TRUE (untouched.shortName.isEmpty());

    EXPECT_FALSE (shared->perform (juce::ApplicationCommandTarget::InvocationInfo (1)));
    EXPECT_EQ (shared->getNextCommandTarget(), nullptr);
    // The command manager can find the object for its own command, so the object has registered
    // itself there. Inside the validation tool the opposite is expected.
    EXPECT_EQ (shared->getCommandManager().getFirstCommandTarget (204), &*shared);
}

TEST (MySharedData, MidiMonitorRingKeepsTheLastTwentyMessages)
{
    juce::SharedResourcePointer<MySharedData> shared;

    // A fresh ring holds note-ons on channel 1, note 1, full velocity.
    for (int i = 0; i < MySharedData::midiMonitorSize; ++i)
    {
        const auto message = shared->getMidiMonitorMessage (i);
        EXPECT_TRUE (message.isNoteOn());
        EXPECT_EQ (message.getChannel(), 1);
        EXPECT_EQ (message.getNoteNumber(), 1);
        EXPECT_EQ (message.getVelocity(), 127);
    }

    // The controller value doubles as a sequence number. Values 0 to 19 fill the ring, then 20 to
    // 24 overwrite entries 0 to 4, which leaves 5 as the oldest value, in entry 5.
    for (int note = 0; note < 25; ++note)
        shared->pushMidiMonitorMessage (juce::MidiMessage::controllerEvent (2, 7, note));

    // 25 writes wrapped once: the next entry is 5, the newest (24) sits just before it.
    EXPECT_EQ (shared->getMidiMonitorIndex(), 5);
    EXPECT_EQ (shared->getMidiMonitorMessage (4).getControllerValue(), 24);
    EXPECT_EQ (shared->getMidiMonitorMessage (5).getControllerValue(), 5);
    EXPECT_EQ (shared->getMidiMonitorMessage (0).getChannel(), 2);

    // This message goes into entry 5 and replaces the oldest one. A program change is shorter than
    // a controller event, so the entry must also take on the new length.
    shared->pushMidiMonitorMessage (juce::MidiMessage::programChange (1, 9));
    EXPECT_TRUE (shared->getMidiMonitorMessage (5).isProgramChange());
    EXPECT_EQ (shared->getMidiMonitorMessage (5).getProgramChangeNumber(), 9);

    // An index outside the ring yields a default message instead of reading beyond the entries.
    EXPECT_EQ (shared->getMidiMonitorMessage (-1).getRawDataSize(), juce::MidiMessage().getRawDataSize());
}

TEST (MySharedData, MidiMonitorRingTakesWritersOnSeveralAudioThreads)
{
    juce::SharedResourcePointer<MySharedData> shared;
    std::atomic<bool> done{false};

    auto writer = [&] (int channel)
    {
        // The values are chosen to keep each message a valid note-on: notes stay within 0 to 127,
        // and the velocity is not zero because JUCE treats a note-on with velocity 0 as a
        // note-off.
        for (int i = 0; i < 20000; ++i)
            shared->pushMidiMonitorMessage (juce::MidiMessage::noteOn (channel, i % 128, (juce::uint8) 100));
    };

    std::thread first (writer, 3);
    std::thread second (writer, 4);
    std::thread reader (
        [&]
        {
            while (!done.load())
                for (int i = 0; i < MySharedData::midiMonitorSize; ++i)
                {
                    const auto message = shared->getMidiMonitorMessage (i);
                    // The initial entries are note-ons too, so this holds at any moment of the
                    // run. A message mixed from two writes could show up here as another type.
                    EXPECT_TRUE (message.isNoteOn());
                    EXPECT_TRUE (
                        juce::isPositiveAndBelow (shared->getMidiMonitorIndex(), MySharedData::midiMonitorSize));
                }
        });

    first.join();
    second.join();
    // Set only after both writers have ended, so the reader keeps reading for as long as they
    // write.
    done = true;
    reader.join();

    for (int i = 0; i < MySharedData::midiMonitorSize; ++i)
    {
        // The ring started with channel 1 throughout. After 40000 writes into 20 entries none of
        // those may be left, and each entry must carry the channel of one of the two writers.
        const auto channel = shared->getMidiMonitorMessage (i).getChannel();
        EXPECT_TRUE (channel == 3 || channel == 4) << channel;
    }
}

TEST (MySharedData, CrashLogHoldsOnlyTheLatestBackTraceWithCrLfLines)
{
    const auto crashLog = appDir().getChildFile ("crashLog");

    EXPECT_TRUE (writeCrashLog ("first\nsecond\n"));
    // The second call replaces the first log entirely. Blanks and line ends around the whole text
    // are trimmed, and the line feed inside it becomes a carriage return and line feed.
    EXPECT_TRUE (writeCrashLog ("  0: frame one\n1: frame two\n  "));

    // Read as raw bytes, so that the comparison covers the exact line ends.
    juce::MemoryBlock bytes;
    ASSERT_TRUE (crashLog.loadFileAsData (bytes));
    EXPECT_EQ (bytes.toString(), "0: frame one\r\n1: frame two");

    // A back-trace that trims to nothing leaves the previous log.
    EXPECT_FALSE (writeCrashLog (" \n\t "));
    EXPECT_EQ (crashLog.loadFileAsString(), "0: frame one\r\n1: frame two");
}

TEST (MySharedDataDeathTest, CrashHandlerWritesTheCrashLog)
{
    // In the fast style the child is forked from the running test and goes straight to the
    // statement, so it uses the same home folder as the parent.
    GTEST_FLAG_SET (death_test_style, "fast");
    const auto crashLog = appDir().getChildFile ("crashLog");
    // Removes the log of an earlier test, so that a file found afterwards must come from the
    // child.
    crashLog.deleteFile();

    EXPECT_DEATH (
        {
            juce::SharedResourcePointer<MySharedData> shared;
            std::raise (SIGSEGV);
        },
        "");

    ASSERT_TRUE (crashLog.existsAsFile());
    EXPECT_GT (crashLog.getSize(), 0);
    EXPECT_FALSE (crashLog.loadFileAsString().startsWithChar ((juce::juce_wchar) 0xfeff));
}

TEST (MySharedDataInValidationTool, WorksWithoutRegisteringAnyProcessor)
{
    // In an ordinary run this test is skipped. InsideTheValidationToolNothingRegisters starts the
    // process in which it does its checks.
    if (!MySharedData::isRunningInValidationTool())
        GTEST_SKIP() << "runs inside a copy of this executable named like the validation tool";

    juce::SharedResourcePointer<MySharedData> shared;
    int plugin = 0;
    shared->registerInstance (fakePlugin (plugin));

    EXPECT_TRUE (shared->instances.isEmpty());
    EXPECT_EQ (shared->deviceSetup.sampleRate, 44100.0);
    EXPECT_EQ (shared->deviceSetup.bufferSize, 512);
    EXPECT_EQ (shared->getMeasureLengthSamples(), 88200);
    EXPECT_FALSE (shared->getCommandManager().getFirstCommandTarget (204) == &*shared);
}

TEST (MySharedData, InsideTheValidationToolNothingRegisters)
{
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    // The name of the executable is what makes isRunningInValidationTool answer true in the copy.
    const auto tool = cantrel::test::testHome().getChildFile ("auvaltool_core");
    ASSERT_TRUE (self.copyFileTo (tool));
    ASSERT_TRUE (tool.setExecutePermission (true));

    juce::ChildProcess child;
    ASSERT_TRUE (
        child.start (juce::StringArray{tool.getFullPathName(), "--gtest_filter=MySharedDataInValidationTool.*"}));
    // Reads until the child closes its output. This keeps the child from blocking on a full pipe,
    // and the exit code is asked for only afterwards.
    const auto output = child.readAllProcessOutput();

    EXPECT_EQ (child.getExitCode(), 0u) << output;
    // The exit code alone is not enough, because a run whose only test was skipped also ends with
    // 0. One passed test and no skipped one show that the checks really ran.
    EXPECT_TRUE (output.contains ("[  PASSED  ] 1 test")) << output;
    EXPECT_FALSE (output.contains ("SKIPPED")) << output;
}
