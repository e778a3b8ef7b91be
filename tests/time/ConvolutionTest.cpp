#include <gtest/gtest.h>

#include "ImpulseTestTools.h"
#include "core/SharedConstants.h"
#include "support/WebStandIn.h"

using cantrel::test::TimeWorld;
using cantrel::test::waitForResponse;
using cantrel::test::writeMonoWav;
using CP = ConvolutionProcessor;

namespace
{
float noiseAt (juce::int64 i, int ch)
{
    juce::Random r (i * 2 + ch + 7);
    return r.nextFloat() - 0.5f;
}

juce::File responseFile (const juce::String& name) { return CP::impulseFolder().getChildFile (name); }

/** A response file that decodes, in the response folder. */
juce::File plantResponse (const juce::String& name)
{
    const auto file = responseFile (name);
    writeMonoWav (file, cantrel::test::twoTapResponse());
    return file;
}

juce::ValueTree sceneWith (const juce::String& file, const juce::String& presetName = {})
{
    juce::ValueTree scene ("scene");
    scene.setProperty ("file", file, nullptr);
    if (presetName.isNotEmpty())
        scene.setProperty ("preset_name", presetName, nullptr);
    return scene;
}
} // namespace

TEST (Convolution, ATwoTapResponseGivesTheScaledSumOfTheSignalAndItsEchoWithoutLatency)
{
    const auto file = cantrel::test::testHome().getChildFile ("picked/two-tap.wav");
    ASSERT_TRUE (writeMonoWav (file, cantrel::test::twoTapResponse()));

    TimeWorld<ConvolutionProcessor> world;
    EXPECT_EQ (world.effect.getName(), "Impulse Tester");
    EXPECT_EQ (world.effect.getLatencySamples(), 0);
    ASSERT_TRUE (world.effect.loadImpulseFromFile (file));
    EXPECT_EQ (world.effect.getCurrentFile(), file);
    ASSERT_TRUE (waitForResponse (world, world.effect, 1001));

    const auto start = world.played;
    const auto out = world.render (24000, noiseAt);
    const auto x = [&] (juce::int64 i, int ch)
    { return noiseAt (start + i, ch) + 0.5f * noiseAt (start + i - 1000, ch); };
    const auto a = out[0][1500] / x (1500, 0);
    EXPECT_GT (a, 0.0f);
    for (int ch = 0; ch < 2; ++ch)
        for (juce::int64 i = 1000; i < 24000; ++i)
            ASSERT_NEAR (out[(size_t) ch][(size_t) i], a * x (i, ch), 1.0e-4f) << ch << ", " << i;
}

namespace
{
/** Decaying noise between runs of silence, which the stage trims. */
std::vector<float> paddedResponse (int lead, int length, int tail)
{
    juce::Random random (5);
    std::vector<float> ir ((size_t) (lead + length + tail), 0.0f);
    for (int i = 0; i < length; ++i)
        ir[(size_t) (lead + i)] = (random.nextFloat() - 0.5f) * std::exp (-4.0f * (float) i / (float) length);
    ir[(size_t) lead] = 0.9f;
    ir[(size_t) (lead + length - 1)] = 0.01f;
    return ir;
}

/** Renders numSamples of noiseAt through a stage prepared for blocks of 512, in blocks that `nextBlock` gives;
    the response is taken at the first block. */
std::vector<std::vector<float>> renderSliced (const juce::File& response, int numSamples,
                                              const std::function<int()>& nextBlock)
{
    CP stage;
    stage.setNonRealtime (true);
    stage.prepareToPlay (48000.0, 512);
    EXPECT_TRUE (stage.loadImpulseFromFile (response));

    std::vector<std::vector<float>> out (2, std::vector<float> ((size_t) numSamples));
    juce::AudioBuffer<float> buffer (2, 8192);
    juce::MidiBuffer midi;
    for (int done = 0; done < numSamples;)
    {
        const auto n = juce::jmin (nextBlock(), numSamples - done, 8192);
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, n);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
                block.setSample (ch, i, noiseAt (done + i, ch));
        stage.processBlock (block, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
                out[(size_t) ch][(size_t) (done + i)] = block.getSample (ch, i);
        done += n;
    }
    return out;
}
} // namespace

TEST (Convolution, TheOutputIsTheConvolutionWithTheTrimmedResponseAtAnEnergyOfOneSixtyFourth)
{
    const auto file = cantrel::test::testHome().getChildFile ("picked/padded.wav");
    const auto padded = paddedResponse (300, 6000, 500);
    ASSERT_TRUE (writeMonoWav (file, padded));
    const std::vector<float> h (padded.begin() + 300, padded.begin() + 6300);
    double energy = 0.0, absoluteSum = 0.0;
    for (const auto v : h)
    {
        energy += (double) v * v;
        absoluteSum += std::abs (v);
    }
    const auto gain = 0.125 / std::sqrt (energy);

    TimeWorld<ConvolutionProcessor> world;
    ASSERT_TRUE (world.effect.loadImpulseFromFile (file));
    ASSERT_TRUE (waitForResponse (world, world.effect, 6000));

    std::vector<std::vector<float>> x (2, std::vector<float> (12000));
    for (int ch = 0; ch < 2; ++ch)
        for (int n = 0; n < 12000; ++n)
            x[(size_t) ch][(size_t) n] = noiseAt (n, ch);
    const auto start = world.played;
    // The world renders whole blocks: past the signal comes silence.
    const auto out = world.render (12000, [&] (juce::int64 i, int ch)
                                   { return i - start < 12000 ? x[(size_t) ch][(size_t) (i - start)] : 0.0f; });
    for (int ch = 0; ch < 2; ++ch)
        for (int n = 0; n < 12000; ++n)
        {
            double expected = 0.0;
            for (int m = 0; m <= juce::jmin (n, 5999); ++m)
                expected += (double) h[(size_t) m] * x[(size_t) ch][(size_t) (n - m)];
            ASSERT_NEAR (out[(size_t) ch][(size_t) n], gain * expected, 2.0e-6 * gain * absoluteSum) << ch << ", " << n;
        }
}

TEST (Convolution, AnySlicingOfTheHostBlockGivesTheSameOutputFromTheFirstSample)
{
    // Long enough for every partition size, loaded while playing, so the crossfade to it is sliced too.
    const auto file = cantrel::test::testHome().getChildFile ("picked/long.wav");
    ASSERT_TRUE (writeMonoWav (file, paddedResponse (0, 100000, 0)));
    constexpr int length = 120000;
    const auto expected = renderSliced (file, length, [] { return 512; });

    juce::Random random (9);
    const std::pair<const char*, std::function<int()>> slicings[] = {
        {"1", [] { return 1; }},
        {"7", [] { return 7; }},
        {"64", [] { return 64; }},
        {"4096", [] { return 4096; }},
        {"random", [&random] { return 1 + random.nextInt (8192); }},
    };
    for (const auto& [name, nextBlock] : slicings)
    {
        const auto out = renderSliced (file, length, nextBlock);
        for (int ch = 0; ch < 2; ++ch)
            for (int n = 0; n < length; ++n)
                ASSERT_NEAR (out[(size_t) ch][(size_t) n], expected[(size_t) ch][(size_t) n], 1.0e-6f)
                    << name << ", " << ch << ", " << n;
    }
}

TEST (Convolution, AResponseLongerThanThreeSecondsIsCut)
{
    const auto file = cantrel::test::testHome().getChildFile ("picked/five-seconds.wav");
    std::vector<float> ir (5 * 48000);
    juce::Random random (3);
    for (size_t i = 0; i < ir.size(); ++i)
        ir[i] = (random.nextFloat() - 0.5f) * std::exp (-(float) i / 200000.0f);
    ir[0] = 1.0f;
    ASSERT_TRUE (writeMonoWav (file, ir));

    TimeWorld<ConvolutionProcessor> world;
    ASSERT_TRUE (world.effect.loadImpulseFromFile (file));
    ASSERT_TRUE (waitForResponse (world, world.effect, 3 * 48000));
    EXPECT_EQ (world.effect.getCurrentImpulseSize(), 3 * 48000);
}

TEST (Convolution, ScenesFindTheirFileOnlyInsideTheResponseFolder)
{
    // The shared data reads the web addresses from the settings when it is made: the stand-in comes after.
    juce::SharedResourcePointer<MySharedData> shared;
    cantrel::test::WebStandIn standIn;
    ASSERT_TRUE (standIn.isRunning());

    const auto plate = plantResponse ("Plate.wav");
    const auto bigPlate = plantResponse ("Big_Plate.wav");
    responseFile ("Folder.wav").createDirectory();
    responseFile ("junk.wav").replaceWithText ("not audio at all");
    const auto elsewhere = cantrel::test::testHome().getChildFile ("elsewhere/Outside.wav");
    writeMonoWav (elsewhere, cantrel::test::twoTapResponse());
    writeMonoWav (CP::impulseFolder().getParentDirectory().getChildFile ("x.wav"), cantrel::test::twoTapResponse());

    struct Case
    {
        juce::String file, presetName;
        juce::File expected;
    };
    const Case cases[] = {
        {"C:\\Impulses\\Plate.wav", {}, plate},
        {plate.getFullPathName(), {}, plate},
        {"Missing.wav", "Big Plate", bigPlate},
        {"../../x.wav", {}, {}},
        {"..\\x.wav", {}, {}},
        {"C:\\..\\x", {}, {}},
        {elsewhere.getFullPathName(), {}, {}},
        {CP::impulseFolder().getFullPathName() + "/../x.wav", {}, {}},
        {"Folder.wav", {}, {}},
        {"Plate.wavx", {}, {}},
        {"junk.wav", {}, {}},
        {"", "Big Plate", {}},
    };

    for (const auto& c : cases)
    {
        CP stage;
        stage.loadScene (sceneWith (c.file, c.presetName));
        EXPECT_EQ (stage.getCurrentFile(), c.expected) << c.file;
        EXPECT_FALSE (stage.isDownloadPending()) << c.file;
    }
    // None of them had a preset name to ask the store for, or they were found at home.
    EXPECT_TRUE (standIn.requestsTo ("clip/get_audio_info/").isEmpty());
    EXPECT_TRUE (elsewhere.existsAsFile());
}

TEST (Convolution, AMissingResponseIsFetchedIntoItsFolderLoadedAndItsReplyConsumed)
{
    // The shared data reads the web addresses from the settings when it is made: the stand-in comes after.
    TimeWorld<ConvolutionProcessor> world;
    cantrel::test::WebStandIn standIn;
    ASSERT_TRUE (standIn.isRunning());

    const auto source = cantrel::test::testHome().getChildFile ("store/Hall.wav");
    ASSERT_TRUE (writeMonoWav (source, cantrel::test::twoTapResponse()));
    juce::MemoryBlock bytes;
    ASSERT_TRUE (source.loadFileAsData (bytes));
    const auto link = standIn.siteRoot() + "API/Media/1/Wrenfall/Hall.wav";
    standIn.seed (juce::String (R"({"items": [{"kind": "clip", "id": 71, "name": "Hall", "pack": "Wrenfall",
                   "price": 0, "download_link": ")")
                  + link + R"("}], "files": [{"path": "/API/Media/1/Wrenfall/Hall.wav", "kind": "clip",
                   "item_id": 71, "content_b64": ")"
                  + juce::Base64::toBase64 (bytes.getData(), bytes.getSize()) + "\"}]}");

    const auto target = responseFile ("Hall.wav");
    target.deleteFile();

    world.effect.loadScene (sceneWith ("Hall.wav", "Hall"));
    EXPECT_TRUE (world.effect.isDownloadPending());
    ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return world.effect.getCurrentFile() == target; }, 20000));
    EXPECT_TRUE (target.existsAsFile());

    const auto requests = standIn.requestsTo ("clip/get_audio_info/");
    ASSERT_EQ (requests.size(), 1);
    EXPECT_EQ (cantrel::test::WebStandIn::field (requests[0], "pack"), "Wrenfall");

    bool fileReplyLeft = false;
    for (const auto& r : world.effect.api.getResponses())
        fileReplyLeft = fileReplyLeft || r.isFileReply();
    EXPECT_FALSE (fileReplyLeft);
    EXPECT_TRUE (waitForResponse (world, world.effect, 1001));
    // The factory pack's own Hall comes back where it is missing, for the tests that follow.
    target.deleteFile();
}

TEST (Convolution, ResetForgetsTheFileSoTheSceneNamesNone)
{
    const auto plate = plantResponse ("Plate.wav");
    CP stage;
    ASSERT_TRUE (stage.loadImpulseFromFile (plate));

    juce::ValueTree saved ("scene");
    stage.saveScene (saved);
    EXPECT_EQ (saved.getProperty ("file").toString(), plate.getFullPathName());

    stage.reset();
    juce::ValueTree after ("scene");
    stage.saveScene (after);
    EXPECT_FALSE (after.hasProperty ("file"));
}
