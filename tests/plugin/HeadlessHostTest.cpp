/*
 * Runs the host program as a child process and judges it from outside, by exit code, printed text
 * and the WAV files it writes. runHost() serves the runs that go one after another;
 * startHostWithDisplay() starts processes that run side by side with a DISPLAY of their own. Two
 * tests pass a state from run to run through files under testHome(): one run saves it and later
 * runs load it, in one case after makeHostile() has rewritten its parameter nodes. The saving run
 * is therefore asserted to exit with 0 before its file is used.
 */
#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_data_structures/juce_data_structures.h>

#include "ProductNames.h"
#include "processor/InternalPlugin.h"
#include "support/TestHelpers.h"
#include "support/WavFiles.h"

#include <atomic>
#include <memory>
#include <utility>
#include <vector>

namespace
{
struct Run
{
    // Starts as a failure value, so a run whose code was never filled in does not pass for a
    // success.
    int exitCode = -1;
    juce::String output;
};

Run runHost (const juce::StringArray& args,
             int streams = juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr)
{
    Run run;
    run.output = cantrel::test::runHost (args, run.exitCode, streams);
    return run;
}

using cantrel::test::readWav;
} // namespace

using cantrel::test::allFinite;

TEST (HeadlessHost, RendersTenSecondsOfStereoInRandomBlocksAtCommonRates)
{
    for (const auto rate : {44100, 96000})
    {
        const auto out = cantrel::test::testHome().getChildFile ("render-" + juce::String (rate) + ".wav");
        const auto run =
            runHost ({"--signal", "noise", "--seconds", "10", "--channels", "2", "--rate", juce::String (rate),
                      "--block", "random", "--seed", "7", "--out", out.getFullPathName()});
        ASSERT_EQ (run.exitCode, 0) << run.output;
        EXPECT_TRUE (run.output.contains ("real-time factor")) << run.output;

        double fileRate = 0.0;
        const auto rendered = readWav (out, fileRate);
        EXPECT_EQ (fileRate, (double) rate);
        EXPECT_EQ (rendered.getNumChannels(), 2);
        // The length must be exact although the block sizes are random: 441000 samples at 44100
        // Hz, 960000 at 96000 Hz.
        EXPECT_EQ (rendered.getNumSamples(), 10 * rate);
        EXPECT_TRUE (allFinite (rendered));
    }
}

TEST (HeadlessHost, RefusesUnusableArguments)
{
    // Each list holds a single unusable argument, so a refusal can be put down to that one. Type 7
    // is a number for which the factory builds no effect.
    for (const auto& args : {juce::StringArray{"--block", "0"}, juce::StringArray{"--sig", "3/5"},
                             juce::StringArray{"--set", "NoSuchParameter=1"}, juce::StringArray{"--type", "7"},
                             juce::StringArray{"--bogus"}})
    {
        const auto run = runHost (args);
        EXPECT_NE (run.exitCode, 0) << args.joinIntoString (" ");
    }
}

TEST (HeadlessHost, ListsTheProductsTwentyParametersInHostOrder)
{
    // Only standard output is captured: text on the error stream would otherwise mix with the
    // lines parsed below.
    const auto run = runHost ({"--list"}, juce::ChildProcess::wantStdOut);
    ASSERT_EQ (run.exitCode, 0) << run.output;

    juce::StringArray lines;
    lines.addLines (run.output.trim());
    juce::StringArray names;
    // The name is the second tab-separated field. A line without a tab gives an empty string here,
    // since StringArray returns one for an index out of range, and the comparison below then fails
    // instead of the test crashing.
    for (const auto& line : lines)
        names.add (juce::StringArray::fromTokens (line, "\t", "")[1]);

    EXPECT_EQ (names.joinIntoString ("; "), cantrel::test::productParameterNames.joinIntoString ("; "));
}

TEST (HeadlessHost, AStateSavedByOneRunRestoresTheSameSoundInAnother)
{
    // Every stage on and the carrier moved away from its defaults: each run is a process of its own, so the
    // output must not depend on anything but the input and the settings.
    const auto home = cantrel::test::testHome();
    const auto state = home.getChildFile ("state.bin");
    const auto first = home.getChildFile ("first.wav"), second = home.getChildFile ("second.wav");
    // All three runs share these arguments, and with them the noise seed, so their outputs can
    // differ only through the parameter settings.
    const juce::StringArray render{"--signal", "noise", "--seed", "3", "--seconds", "1", "--rate", "48000"};

    auto saving = render;
    saving.addArray ({"--set-norm",   "Flanger Enable=1",
                      "--set-norm",   "Chorus Enable=1",
                      "--set-norm",   "Stereo Enable=1",
                      "--set-norm",   "Stereo Width=0.9",
                      "--set-norm",   "Phase=0.7",
                      "--set-norm",   "Warp=0.8",
                      "--set-norm",   "Tone=0.2",
                      "--set-norm",   "Chorus Depth=0.9",
                      "--set-norm",   "Flanger Feedback=0.8",
                      "--out",        first.getFullPathName(),
                      "--save-state", state.getFullPathName()});
    const auto saved = runHost (saving);
    ASSERT_EQ (saved.exitCode, 0) << saved.output;

    // No --set-norm is repeated here: whatever differs from the defaults in this run has to come
    // from the loaded state.
    auto restoring = render;
    restoring.addArray ({"--load-state", state.getFullPathName(), "--out", second.getFullPathName()});
    const auto restored = runHost (restoring);
    ASSERT_EQ (restored.exitCode, 0) << restored.output;

    double rate = 0.0;
    const auto a = readWav (first, rate), b = readWav (second, rate);
    ASSERT_EQ (a.getNumSamples(), 48000);
    // The comparison loop indexes both buffers with the length of the first, so the lengths must
    // agree before it starts.
    ASSERT_EQ (b.getNumSamples(), a.getNumSamples());

    // The defaults would sound different: without the restore the comparison proves nothing.
    const auto plain = home.getChildFile ("plain.wav");
    auto defaults = render;
    defaults.addArray ({"--out", plain.getFullPathName()});
    ASSERT_EQ (runHost (defaults).exitCode, 0);
    const auto c = readWav (plain, rate);

    float restoredDifference = 0.0f, defaultDifference = 0.0f;
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
        {
            restoredDifference = std::max (restoredDifference, std::abs (a.getSample (ch, i) - b.getSample (ch, i)));
            defaultDifference = std::max (defaultDifference, std::abs (a.getSample (ch, i) - c.getSample (ch, i)));
        }
    // Exact equality is intended. Both processes compute from the same input and settings, so even
    // a rounding difference would mean that something else, such as a parameter not restored to
    // its full precision, reached the output.
    EXPECT_EQ (restoredDifference, 0.0f);
    EXPECT_GT (defaultDifference, 0.05f);
}

namespace
{
/** Changes every parameter scene in a saved state: its ranges and its value, as a damaged or hostile state
    could hold them. */
struct HostileScene
{
    const char* name;
    double rangeStart, rangeEnd, value; // a NaN range end leaves the stored end as it is
    bool widenBySpan;                   // range ends given as multiples of the stored span beyond each end
};

// Walks the whole tree and rewrites each node that has both range properties and a value. A
// ValueTree is a handle to shared data, so although the node is passed by value, the changes land
// in the caller's tree; pass a copy if the original is still needed.
void makeHostile (juce::ValueTree node, const HostileScene& scene)
{
    static const juce::Identifier maxMin ("UnQ_Prop_MaxRange_min"), maxMax ("UnQ_Prop_MaxRange_max"),
        currentMin ("UnQ_Prop_CurrentRange_min"), currentMax ("UnQ_Prop_CurrentRange_max"), value ("value");

    if (node.hasProperty (maxMin) && node.hasProperty (maxMax) && node.hasProperty (value))
    {
        // The stored ends are read before anything is written, because the widened ends and the
        // value are all derived from them.
        const auto start = (double) node[maxMin], end = (double) node[maxMax], span = end - start;
        auto newStart = scene.rangeStart, newEnd = scene.rangeEnd, newValue = scene.value;

        if (scene.widenBySpan)
        {
            // With a stored range of 0 to 1 the span is 1. Factors 100, 100 and 50 give the range
            // -100 to 101 and the value 51, inside the new range but far outside the old one. With
            // -150 as the value factor the value becomes -149, below even the new start.
            newStart = start - scene.rangeStart * span;
            newEnd = end + scene.rangeEnd * span;
            newValue = end + scene.value * span;
        }

        // The stored ranges stay only when both ends are NaN. If just one is NaN, both are written
        // as they are, so the last scene really stores NaN as the start next to 1e300 as the end.
        // The current range gets the same ends as the maximum range, which keeps the two
        // consistent with each other.
        if (!std::isnan (newStart) || !std::isnan (newEnd))
            for (const auto& [key, v] : {std::pair{maxMin, newStart}, std::pair{currentMin, newStart},
                                         std::pair{maxMax, newEnd}, std::pair{currentMax, newEnd}})
                node.setProperty (key, v, nullptr);

        node.setProperty (value, newValue, nullptr);
    }

    // Children are visited whether or not this node matched, so parameters nested at any depth are
    // reached.
    for (auto child : node)
        makeHostile (child, scene);
}
} // namespace

TEST (HeadlessHost, HostileStatesRenderFiniteAndBelowPlus24DecibelsWithEveryStageOn)
{
    const auto home = cantrel::test::testHome();
    const auto base = home.getChildFile ("base-state.bin");
    const juce::StringArray render{"--signal", "noise",  "--seed", "5",       "--seconds",
                                   "2",        "--rate", "48000",  "--block", "random"};

    auto saving = render;
    saving.addArray ({"--set-norm", "Flanger Enable=1", "--set-norm", "Chorus Enable=1", "--set-norm",
                      "Stereo Enable=1", "--save-state", base.getFullPathName()});
    const auto saved = runHost (saving);
    ASSERT_EQ (saved.exitCode, 0) << saved.output;

    juce::MemoryBlock data;
    ASSERT_TRUE (base.loadFileAsData (data));
    // The saved file is read as a binary ValueTree. An invalid tree would have no nodes to change,
    // and the scenes would then test nothing.
    const auto original = juce::ValueTree::readFromData (data.getData(), data.getSize());
    ASSERT_TRUE (original.isValid());

    const auto nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    const HostileScene scenes[] = {
        {"ranges widened a hundred spans, value far up", 100.0, 100.0, 50.0, true},
        {"ranges widened a hundred spans, value far down", 100.0, 100.0, -150.0, true},
        {"range and value at 1e30", -1.0e30, 1.0e30, 1.0e30, false},
        {"range at 1e30, value at -1e30", -1.0e30, 1.0e30, -1.0e30, false},
        {"value NaN", nan, nan, nan, false},
        {"value infinite", nan, nan, inf, false},
        {"value minus infinite", nan, nan, -inf, false},
        {"range infinite, value 1e30", -inf, inf, 1.0e30, false},
        {"range NaN, value 1e300", nan, 1.0e300, 1.0e300, false},
    };

    for (const auto& scene : scenes)
    {
        // Each scene needs its own deep copy. Changing the original would let one scene build on
        // the last: the second would widen ranges that are already a hundred spans too wide.
        auto hostile = original.createCopy();
        makeHostile (hostile, scene);

        const auto stateFile = home.getChildFile ("hostile.bin");
        juce::MemoryOutputStream out;
        hostile.writeToStream (out);
        ASSERT_TRUE (stateFile.replaceWithData (out.getData(), out.getDataSize()));

        const auto wav = home.getChildFile ("hostile.wav");
        auto restoring = render;
        restoring.addArray ({"--load-state", stateFile.getFullPathName(), "--out", wav.getFullPathName()});
        const auto run = runHost (restoring);
        EXPECT_EQ (run.exitCode, 0) << scene.name << "\n" << run.output;

        double rate = 0.0;
        const auto rendered = readWav (wav, rate);
        // Two seconds at 48000 Hz make 96000 samples. A shorter or empty file must stop the test
        // here, because the finiteness and level checks say little about samples that are not
        // there.
        ASSERT_EQ (rendered.getNumSamples(), 96000) << scene.name;
        EXPECT_TRUE (allFinite (rendered)) << scene.name;
        // The limit of +24 dB is a gain of about 15.8, compared with the largest absolute sample
        // over all channels.
        EXPECT_LT (rendered.getMagnitude (0, rendered.getNumSamples()), juce::Decibels::decibelsToGain (24.0f))
            << scene.name;
    }
}

TEST (HeadlessHost, ReportsNaNAndInfiniteOutputAsSuch)
{
    // Whatever passes a NaN or an infinity from input to output (the gain effect at unity does), the host
    // must not call the render good or measure its peak over the finite samples alone.
    const auto home = cantrel::test::testHome();
    const auto in = home.getChildFile ("not-finite.wav");
    {
        // The left channel carries a sine with a peak of 0.25 and the right one silence, with one
        // bad sample in each. A peak taken over the finite samples alone would thus look perfectly
        // ordinary, and a check of only one channel would miss either the NaN or the infinity.
        juce::AudioBuffer<float> signal (2, 4800);
        signal.clear();
        for (int i = 0; i < signal.getNumSamples(); ++i)
            signal.setSample (0, i, 0.25f * std::sin ((float) i * 0.05f));
        signal.setSample (0, 1000, std::numeric_limits<float>::quiet_NaN());
        signal.setSample (1, 2000, std::numeric_limits<float>::infinity());

        juce::WavAudioFormat wav;
        // At 32 bits JUCE writes floating-point WAV data, which can hold NaN and infinity; an
        // integer format could not. The writer takes over the released stream and is destroyed at
        // the end of this block, which completes the file before the host opens it.
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (in.createOutputStream().release(), 48000.0, 2, 32, {}, 0));
        ASSERT_NE (writer, nullptr);
        writer->writeFromAudioSampleBuffer (signal, 0, signal.getNumSamples());
    }

    const auto run = runHost ({"--type", "43", "--in", in.getFullPathName()});
    EXPECT_NE (run.exitCode, 0) << run.output;
    EXPECT_TRUE (run.output.contains ("NaN or infinite")) << run.output;
}

namespace
{
/** An X display that goes away as soon as anything reaches it: it listens where the display name
    "127.0.0.1:N" points (TCP port 6000 + N), counts every connection and closes it at once. */
class VanishingDisplay : private juce::Thread
{
public:
    VanishingDisplay()
        : juce::Thread ("vanishing display")
    {
        // Tries ports 6020 to 6199 and stops at the first that can be bound, so a port already in
        // use on the machine does no harm. If none is free, displayNumber stays -1, no thread
        // starts and isListening() returns false.
        for (int number = 20; number < 200 && displayNumber < 0; ++number)
            if (listener.createListener (6000 + number, "127.0.0.1"))
                displayNumber = number;
        if (displayNumber >= 0)
            startThread();
    }

    ~VanishingDisplay() override
    {
        // The thread must end before the listener is closed, since run() uses it. run() looks at
        // the exit flag at least about every 100 ms while idle, well within the 5 seconds allowed.
        stopThread (5000);
        listener.close();
    }

    bool isListening() const { return displayNumber >= 0; }
    juce::String name() const { return "127.0.0.1:" + juce::String (displayNumber); }
    int connections() const { return accepted.load(); }

private:
    void run() override
    {
        // The wait is limited to 100 ms so that a stop request is noticed even if nobody connects.
        // The accepted socket belongs to a unique_ptr that lives only for the if statement, so the
        // connection closes as soon as it has been counted.
        while (!threadShouldExit())
            if (listener.waitUntilReady (true, 100) > 0)
                if (std::unique_ptr<juce::StreamingSocket> client (listener.waitForNextConnection()); client != nullptr)
                    ++accepted;
    }

    juce::StreamingSocket listener;
    int displayNumber = -1;
    // Written by the listening thread and read by the test, hence atomic.
    std::atomic<int> accepted{0};
};

/** The host started with DISPLAY set for it alone (the test process keeps its own display). */
std::unique_ptr<juce::ChildProcess> startHostWithDisplay (const juce::String& display, const juce::StringArray& args)
{
    auto process = std::make_unique<juce::ChildProcess>();
    // The env command sets the variable in the child's environment and then runs the host with the
    // remaining arguments.
    juce::StringArray command{"env", "DISPLAY=" + display, CANTREL_HOST_PATH};
    command.addArray (args);
    return process->start (command) ? std::move (process) : nullptr;
}
} // namespace

TEST (HeadlessHost, RendersEveryTypeWithoutEverConnectingToADisplay)
{
    // Any display the environment names may go away during a render; the host needs none, so it must reach none.
    VanishingDisplay display;
    // Without a listening socket the final count would be zero whatever the host did.
    ASSERT_TRUE (display.isListening());

    juce::StringArray types{"product"};
    // The numbers are probed rather than listed, so an effect added below 128 is covered without a
    // change here. Each effect built for the probe is destroyed at once.
    for (int type = 0; type < 128; ++type)
        if (std::unique_ptr<InternalPlugin> effect (InternalPlugin::CreatePluginInstance ((INTERNAL_PLUGIN_TYPE) type));
            effect != nullptr)
            types.add (juce::String (type));

    // A few renders at a time, each into a file of its own.
    constexpr int together = 4;
    for (int first = 0; first < types.size(); first += together)
    {
        std::vector<std::pair<juce::String, std::unique_ptr<juce::ChildProcess>>> running;
        // The upper bound shortens the last group: ten entries would run as four, four and two.
        for (int i = first; i < juce::jmin (first + together, types.size()); ++i)
        {
            const auto out = cantrel::test::testHome().getChildFile ("no-display-" + types[i] + ".wav");
            juce::StringArray args{"--signal", "noise",   "--seconds", "1",     "--rate",
                                   "48000",    "--block", "random",    "--out", out.getFullPathName()};
            // The product entry is rendered by leaving out --type.
            if (types[i] != "product")
                args.addArray ({"--type", types[i]});
            running.emplace_back (types[i], startHostWithDisplay (display.name(), args));
        }

        for (auto& [type, process] : running)
        {
            ASSERT_NE (process, nullptr) << "type " << type;
            // Output is read to its end before the wait. A child that filled its output pipe with
            // nobody reading would block, and waiting first could then run into the timeout.
            const auto output = process->readAllProcessOutput();
            EXPECT_TRUE (process->waitForProcessToFinish (120000)) << "type " << type;
            EXPECT_EQ ((int) process->getExitCode(), 0) << "type " << type << "\n" << output;

            const auto rendered = readWav (cantrel::test::testHome().getChildFile ("no-display-" + type + ".wav"));
            EXPECT_EQ (rendered.getNumSamples(), 48000) << "type " << type;
            EXPECT_TRUE (allFinite (rendered)) << "type " << type;
        }
    }

    // Checked after every render has been collected. A host that reached the display and coped
    // with losing it would still exit with 0, so only this count reveals the attempt.
    EXPECT_EQ (display.connections(), 0);
}
