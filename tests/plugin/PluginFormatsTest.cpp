/*
 * Loads the built VST3 and LV2 bundles through JUCE's hosting classes, as a host would, and
 * compares what comes out with the expected parameter names and with other renders. A test first
 * has a format object find the types behind a path or URI, then creates an instance from the
 * description, prepares it and feeds it blocks. The helpers at the top carry the shared steps:
 * running an external program, finding parameters by name, rendering repeatable noise and
 * measuring how far two renders lie apart. Bundle locations and helper programs arrive as macros,
 * and some LV2 tests are compiled only where their macro is defined.
 */
#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include "ProductNames.h"
#include "hosting/CustomPluginScanner.h"
#include "support/TestHelpers.h"

#include <functional>

namespace
{
/** The parameters a user sees. A VST3 build also carries the controller parameters through which VST3
    delivers MIDI controllers (MIDI learn needs them) and the host's bypass; neither belongs to the effect. */
juce::StringArray parameterNames (juce::AudioProcessor& processor)
{
    juce::StringArray names;
    for (auto* parameter : processor.getParameters())
    {
        const auto name = parameter->getName (1024);
        // The controllers are dropped by prefix, the bypass by its whole name: "MIDI CC 7" goes,
        // while a parameter called "Bypass Mix" would stay in the list.
        if (!name.startsWith ("MIDI CC ") && name != "Bypass")
            names.add (name);
    }
    return names;
}

// Returns what the program printed. If it cannot be started, exitCode keeps the value the caller
// gave it, so a caller that starts it at -1 fails its check on the code and finds the reason in
// the returned text.
juce::String runAndRead (const juce::StringArray& command, int& exitCode)
{
    juce::ChildProcess process;
    if (!process.start (command))
        return "could not start " + command[0];
    // Reading comes before waiting: a program that fills the pipe stops until somebody reads it,
    // so waiting first could use up the two minutes. The exit code means something only once the
    // process has ended.
    auto output = process.readAllProcessOutput();
    process.waitForProcessToFinish (120000);
    exitCode = (int) process.getExitCode();
    return output;
}
// Looks a parameter up by its exact name, because its index differs between formats: VST3 adds
// parameters of its own and LV2 has no fixed order. Returns null when no name matches, which the
// caller has to check.
juce::AudioProcessorParameter* parameterNamed (juce::AudioProcessor& processor, const juce::String& name)
{
    for (auto* parameter : processor.getParameters())
        if (parameter->getName (1024) == name)
            return parameter;
    return nullptr;
}

// Runs the same noise through the processor in blocks of up to 512 samples and returns the result.
// The processor must already be prepared for two channels and 512 samples.
juce::AudioBuffer<float> renderNoise (juce::AudioProcessor& processor, int numSamples)
{
    // The fixed seed gives equal input to calls of equal length, so two renders differ only
    // through their processors. Channel 1 continues the sequence where channel 0 stopped, so the
    // two channels carry different noise within -0.5 to 0.5.
    juce::Random random (17);
    juce::AudioBuffer<float> all (2, numSamples);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < numSamples; ++i)
            all.setSample (ch, i, 0.5f * (2.0f * random.nextFloat() - 1.0f));

    juce::MidiBuffer midi;
    for (int start = 0; start < numSamples; start += 512)
    {
        // The block refers to the memory of the whole buffer, so processing in place leaves the
        // output there without a copy. The last block may be shorter: 48000 samples make 93 full
        // blocks and one of 384.
        juce::AudioBuffer<float> block (all.getArrayOfWritePointers(), 2, start, juce::jmin (512, numSamples - start));
        // A processor may leave events of its own in the buffer, and they must not come back as
        // input to the next block.
        midi.clear();
        processor.processBlock (block, midi);
    }
    return all;
}

// Largest sample difference over two channels. The length is taken from the first buffer, so the
// second must be at least as long.
float maxDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    float worst = 0.0f;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            worst = std::max (worst, std::abs (a.getSample (ch, i) - b.getSample (ch, i)));
    return worst;
}

/** Saves a state with moved parameters and every stage on in one hosted instance, then restores it into
    fresh instances that render at once, after waiting, or not restored at all. */
void checkARestoreSoundsRestoredAtOnce (const std::function<std::unique_ptr<juce::AudioPluginInstance>()>& create)
{
    // Declared outside the inner scope, so that the saving instance is gone before the renders
    // begin and the state is the one thing they take from it.
    juce::MemoryBlock chunk;
    {
        auto source = create();
        ASSERT_NE (source, nullptr);
        source->prepareToPlay (48000.0, 512);
        // Values are normalised to 0..1, whatever range the parameter shows; 1.0 switches a stage
        // on.
        for (const auto& [name, value] :
             {std::pair{"Mix", 0.7f}, std::pair{"Phase", 0.8f}, std::pair{"Warp", 0.65f},
              std::pair{"Flanger Enable", 1.0f}, std::pair{"Chorus Enable", 1.0f}, std::pair{"Stereo Enable", 1.0f},
              std::pair{"Chorus Depth", 0.9f}, std::pair{"Stereo Width", 0.8f}})
        {
            auto* parameter = parameterNamed (*source, name);
            ASSERT_NE (parameter, nullptr) << name;
            parameter->setValueNotifyingHost (value);
        }
        // Formats that pass values with the audio (LV2) hand them over in the next block.
        renderNoise (*source, 1024);
        cantrel::test::pumpFor (100);
        source->getStateInformation (chunk);
        source->releaseResources();
    }

    // Each call makes its own instance, so no delay line or filter carries sound from one render
    // into another. The state arrives after prepareToPlay, as it does when a host restores into a
    // running effect.
    auto render = [&] (bool restore, bool wait)
    {
        auto instance = create();
        instance->prepareToPlay (48000.0, 512);
        if (restore)
            instance->setStateInformation (chunk.getData(), (int) chunk.getSize());
        if (wait)
            cantrel::test::pumpFor (1000);
        auto output = renderNoise (*instance, 48000);
        instance->releaseResources();
        return output;
    };

    // The render that waited a second is the reference for a finished restore. The render without
    // a wait must match it from the first sample.
    const auto waited = render (true, true);
    const auto atOnce = render (true, false);
    const auto defaults = render (false, true);

    // The second check gives the first its meaning: if the state were ignored, restored and
    // default renders would be the same and the first comparison would pass for nothing.
    EXPECT_LT (maxDifference (atOnce, waited), 1.0e-6f);
    EXPECT_GT (maxDifference (waited, defaults), 0.05f) << "the state should change the sound";
}
} // namespace

TEST (PluginFormats, Vst3LoadsThroughJuceHostingWithTheProductsParameters)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, CANTREL_VST3_PATH);
    ASSERT_EQ (types.size(), 1);
    EXPECT_EQ (types[0]->name, "Cantrel");
    EXPECT_EQ (types[0]->manufacturerName, "Haldenmoor Software");
    EXPECT_EQ (types[0]->version, "9.42.0");
    EXPECT_EQ (types[0]->category, "Fx");

    juce::String error;
    auto hosted = format.createInstanceFromDescription (*types[0], 48000.0, 512, error);
    ASSERT_NE (hosted, nullptr) << error;

    std::unique_ptr<juce::AudioProcessor> inProcess (createPluginFilter());
    // Joined in order, so a changed order fails as well as a changed name, and a failure prints
    // both lists in full.
    EXPECT_EQ (parameterNames (*hosted).joinIntoString ("; "), parameterNames (*inProcess).joinIntoString ("; "));
    EXPECT_EQ (parameterNames (*hosted).joinIntoString ("; "),
               cantrel::test::productParameterNames.joinIntoString ("; "));

    hosted->prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    for (int block = 0; block < 20; ++block)
    {
        // The sine's phase runs on across blocks: block 1 starts at sample 512, that is at 0.05 *
        // 512 = 25.6 radians, so block borders add no jumps.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                buffer.setSample (ch, i, 0.25f * std::sin (0.05f * (float) (block * 512 + i)));
        hosted->processBlock (buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i)));
    }
    hosted->releaseResources();
}

#ifdef CANTREL_LV2_URI
TEST (PluginFormats, Lv2ShowsAHostTheProductsParameters)
{
    juce::LV2PluginFormat format;
    // LV2 plug-ins are found by URI among bundles already searched, so this must come before
    // findAllTypesForFile. The search takes the folder that holds the bundle, not the bundle
    // itself.
    const auto found = format.searchPathsForPlugins (
        juce::FileSearchPath (juce::File (CANTREL_LV2_PATH).getParentDirectory().getFullPathName()), true, false);
    ASSERT_TRUE (found.contains (CANTREL_LV2_URI)) << found.joinIntoString (", ");

    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, CANTREL_LV2_URI);
    ASSERT_EQ (types.size(), 1);
    EXPECT_EQ (types[0]->name, "Cantrel");

    juce::String error;
    auto hosted = format.createInstanceFromDescription (*types[0], 48000.0, 512, error);
    ASSERT_NE (hosted, nullptr) << error;

    // LV2 parameters are plug-in properties without an order of their own; a host lists them as it likes
    // (JUCE's by name), so the set of names is what must match.
    auto hostedNames = parameterNames (*hosted);
    // A copy, since the shared list is constant and keeps the host order that the VST3 test relies
    // on.
    auto expected = cantrel::test::productParameterNames;
    hostedNames.sortNatural();
    expected.sortNatural();
    EXPECT_EQ (hostedNames.joinIntoString ("; "), expected.joinIntoString ("; "));
}
#endif

TEST (PluginFormats, Vst3RestoresAStateBeforeItsNextBlock)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, CANTREL_VST3_PATH);
    ASSERT_EQ (types.size(), 1);

    // The function is called four times, once for the saving instance and once for each of three
    // renders; format and types outlive those calls.
    checkARestoreSoundsRestoredAtOnce (
        [&]
        {
            juce::String error;
            return format.createInstanceFromDescription (*types[0], 48000.0, 512, error);
        });
}

#ifdef CANTREL_LV2_URI
TEST (PluginFormats, Lv2RestoresAStateBeforeItsNextBlock)
{
    juce::LV2PluginFormat format;
    // The result is not used here, but without the search the URI below would lead to no plug-in.
    format.searchPathsForPlugins (
        juce::FileSearchPath (juce::File (CANTREL_LV2_PATH).getParentDirectory().getFullPathName()), true, false);
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, CANTREL_LV2_URI);
    ASSERT_EQ (types.size(), 1);

    checkARestoreSoundsRestoredAtOnce (
        [&]
        {
            juce::String error;
            return format.createInstanceFromDescription (*types[0], 48000.0, 512, error);
        });
}

TEST (PluginFormats, Lv2DescriptionPassesTheLv2Validator)
{
    const juce::File validator ("/usr/bin/lv2_validate");
    if (!validator.existsAsFile())
        GTEST_SKIP() << "lv2_validate is not installed (scripts/setup.sh installs it)";

    juce::StringArray command{validator.getFullPathName()};
    for (const auto& file : juce::File (CANTREL_LV2_PATH).findChildFiles (juce::File::findFiles, false, "*.ttl"))
        command.add (file.getFullPathName());
    // The first entry is the validator itself, so more than one entry means that at least one
    // description file was found to check.
    ASSERT_GT (command.size(), 1);

    int exitCode = -1;
    const auto log = runAndRead (command, exitCode);
    EXPECT_TRUE (log.contains ("Found 0 errors")) << log.fromLastOccurrenceOf ("Loading", false, false);
    EXPECT_EQ (exitCode, 0) << log.fromLastOccurrenceOf ("Loading", false, false);

    // A parameter that only rounds to whole units is described as the continuous range it is.
    juce::StringArray ttl;
    juce::File (CANTREL_LV2_PATH).getChildFile ("dsp.ttl").readLines (ttl);
    EXPECT_FALSE (ttl.joinIntoString ("\n").contains ("rdfs:label \"0.01\""));
}
#endif

#ifdef CANTREL_LV2CHECK_PATH
TEST (PluginFormats, Lv2RunsInAStockHostAndSoundsLikeTheProductInProcess)
{
    const auto home = cantrel::test::testHome();
    const auto lv2Out = home.getChildFile ("lv2.f32");
    const auto hostOut = home.getChildFile ("host.wav");

    int exitCode = -1;
    // The raw output file is read below as interleaved stereo floats at the rate and block size
    // that the second program is given too.
    const auto lv2Log = runAndRead (
        {CANTREL_LV2CHECK_PATH, CANTREL_LV2_PATH, CANTREL_LV2_URI, "48000", "256", "1", lv2Out.getFullPathName()},
        exitCode);
    ASSERT_EQ (exitCode, 0) << lv2Log;

    const auto hostLog =
        runAndRead ({CANTREL_HOST_PATH, "--signal", "sine", "--freq", "440", "--level", "0.5", "--seconds", "1",
                     "--rate", "48000", "--block", "256", "--out", hostOut.getFullPathName()},
                    exitCode);
    ASSERT_EQ (exitCode, 0) << hostLog;

    juce::MemoryBlock raw;
    ASSERT_TRUE (lv2Out.loadFileAsData (raw));
    const auto* lv2 = static_cast<const float*> (raw.getData());
    // Four bytes a sample and two samples a frame: 384000 bytes are 48000 frames.
    const auto lv2Frames = (int) (raw.getSize() / sizeof (float) / 2);

    juce::WavAudioFormat wav;
    // The reader takes over the released stream; the last argument has the stream deleted if no
    // reader can be made.
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (hostOut.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    juce::AudioBuffer<float> host (2, (int) reader->lengthInSamples);
    reader->read (&host, 0, host.getNumSamples(), 0, true, true);

    // The loop below indexes both renders by one count, so equal lengths come first.
    ASSERT_EQ (lv2Frames, host.getNumSamples());

    double energy = 0.0;
    for (int i = 0; i < lv2Frames; ++i)
        for (int ch = 0; ch < 2; ++ch)
        {
            // Samples are interleaved on one side: frame 3, channel 1 is at index 7.
            ASSERT_NEAR (lv2[i * 2 + ch], host.getSample (ch, i), 1.0e-4f) << "frame " << i << " channel " << ch;
            energy += host.getSample (ch, i) * host.getSample (ch, i);
        }
    // Two silent renders would also agree, so the sum of squares has to show real sound.
    EXPECT_GT (energy, 1.0) << "the effect should pass audio at its defaults";
}
#endif

TEST (PluginFormats, EachBundleShipsAWorkingScannerBesideItsLibrary)
{
    // Inside a host the product scans external plug-ins through the program beside its library.
    const juce::File vst3 (CANTREL_VST3_PATH), lv2 (CANTREL_LV2_PATH);
    const juce::File zamEq2 ("/usr/lib/vst3/ZamEQ2.vst3");

    // The library lies in a folder named after the processor in a VST3 bundle, and directly in an
    // LV2 bundle with "lib" before its name: "X.lv2" holds "libX.so".
    for (const auto& library : {vst3.getChildFile ("Contents")
                                    .getChildFile (juce::String (CANTREL_SYSTEM_PROCESSOR) + "-linux")
                                    .getChildFile (vst3.getFileNameWithoutExtension() + ".so"),
                                lv2.getChildFile ("lib" + lv2.getFileNameWithoutExtension() + ".so")})
    {
        ASSERT_TRUE (library.existsAsFile()) << library.getFullPathName();
        const auto scanner = library.getSiblingFile (CustomPluginScanner::scannerProgramName);
        ASSERT_TRUE (scanner.existsAsFile()) << scanner.getFullPathName();

        // Started any other way than as a worker it says what it is for and does nothing.
        int exitCode = -1;
        EXPECT_TRUE (runAndRead ({scanner.getFullPathName()}, exitCode).contains ("scans plug-ins"));
        EXPECT_EQ (exitCode, 1);

        // Without the external plug-in only the real scan is left out; the checks above have run
        // for this library and the loop goes on to the next.
        if (!zamEq2.exists())
            continue;

        // A coordinator for each bundle, pointed at that bundle's own scanner, so one working
        // program cannot stand in for the other.
        CustomPluginScanner coordinator;
        coordinator.setWorkerExecutable (scanner);
        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> found;
        EXPECT_TRUE (coordinator.findPluginTypesFor (format, found, zamEq2.getFullPathName()));
        ASSERT_FALSE (found.isEmpty()) << scanner.getFullPathName();
        EXPECT_TRUE (found[0]->name.contains ("ZamEQ2"));
        coordinator.scanFinished();
    }
}
