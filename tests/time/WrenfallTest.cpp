/*
 * Tests WrenfallProcessor, a convolution reverb with compressor, equaliser and output level: its
 * controls, the factory responses, the sound of its wet and dry paths, and how it finds and loads
 * a response. Loading happens in the background, so the tests pump messages until the expected
 * file or response size is in place before they judge anything. Most sound tests start from
 * WrenfallWorld, which swaps the default hall for a short response with two known taps. The tests
 * on odd blocks and on slicing drive the processor by hand, because they need block lengths that
 * vary.
 */
#include <gtest/gtest.h>

#include "ImpulseTestTools.h"
#include "core/SharedConstants.h"
#include "effects/WrenfallProcessor.h"
#include "effects/dsp/ImpulseResponseSynth.h"
#include "support/AllocationCounter.h"
#include "support/WebStandIn.h"

#include <functional>

using cantrel::test::firstAbove;
using cantrel::test::TimeWorld;
using cantrel::test::waitForResponse;
using cantrel::test::writeMonoWav;
using WP = WrenfallProcessor;

namespace
{
/** White noise in [-0.5, 0.5) as a function of the sample index: the index is hashed (a 64-bit mix), so
    neighbouring samples are unrelated and any block carries about the same energy. A generator seeded with the
    index would not do: the first values of consecutive seeds climb in equal small steps, a ramp that takes
    thousands of samples to wrap, so a block's energy would depend on where the ramp stands. */
float noiseAt (juce::int64 i, int ch)
{
    // Index and channel merge into one number, so left and right never share an input. The cast to
    // unsigned comes before the multiplication, where overflow then wraps as intended.
    auto z = (juce::uint64) (i * 2 + ch) * 0x9e3779b97f4a7c15ull + 0x632be59bd9b4e019ull;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    z ^= z >> 31;
    // The top 24 bits fit a float exactly, so the quotient stays below 1 and the result below 0.5,
    // without rounding up.
    return (float) (z >> 40) / (float) (1 << 24) - 0.5f;
}

/** Wrenfall convolving with [1, 0 ..., 0.5 at 1000], its default response already in place. */
struct WrenfallWorld : TimeWorld<WrenfallProcessor>
{
    // Expectations here are the non-fatal kind, since fatal ones cannot be used in a constructor;
    // a failed step is recorded and the test goes on. The waits play an unknown number of blocks,
    // so tests must count from world.played, not from zero.
    WrenfallWorld()
    {
        // The default preset loads on the load-save thread; let it finish before choosing our own response.
        const auto hall = ConvolutionProcessor::impulseFolder().getChildFile ("Hall.wav");
        // If the hall arrived later, it would replace the response picked below.
        EXPECT_TRUE (cantrel::test::pumpUntil (
            [&] { return effect.convolution.getCurrentFile() == hall && !effect.isLoading(); }, 20000));
        const auto file = cantrel::test::testHome().getChildFile ("picked/two-tap.wav");
        writeMonoWav (file, cantrel::test::twoTapResponse());
        EXPECT_TRUE (effect.loadImpulseFromFile (file));
        // Asks for exactly 1001 samples, the length of the two-tap file, so the hall cannot be
        // taken for it.
        EXPECT_TRUE (waitForResponse (*this, effect.convolution, 1001));
        EXPECT_EQ (effect.convolution.getCurrentImpulseSize(), 1001);
    }
};
} // namespace

TEST (Wrenfall, ANewOneHasItsControlsAndLoadsTheHallFromTheFactoryPackOffline)
{
    // The plain TimeWorld, not WrenfallWorld, because the default response itself is under test.
    TimeWorld<WrenfallProcessor> world;
    auto& w = world.effect;
    EXPECT_EQ (w.getName(), "Wrenfall");
    ASSERT_EQ (w.params.size(), (int) WP::numParams);
    const juce::StringArray shown{"Mix", "Push", "PreDelay", "Hi", "Mid Hi", "Mid", "Lo", "Out"};
    for (int i = 0; i < shown.size(); ++i)
        EXPECT_EQ (w.params[i]->getDisplayName(), shown[i]);
    // Push is the compressor's pre-gain and Out the output node's volume: the same parameters, not
    // copies that need syncing.
    EXPECT_EQ (w.params[WP::pushIndex]->getParam(),
               w.compressor.getParam (CompressorProcessor::preGainIndex).getParam());
    EXPECT_EQ (w.params[WP::outIndex]->getParam(), w.outNode.volume.getParam());
    EXPECT_NEAR (w.params[WP::mixIndex]->getDefaultValue(), 0.85f, 1e-6f);
    EXPECT_FLOAT_EQ (w.compressor.getParam (CompressorProcessor::thresholdIndex).getParamValue(), -16.0f);
    EXPECT_FLOAT_EQ (w.compressor.getParam (CompressorProcessor::autoReleaseIndex).getParamValue(), 1.0f);

    for (const auto* name : {"Room", "Plate", "Hall"})
    {
        EXPECT_TRUE (ConvolutionProcessor::impulseFolder().getChildFile (juce::String (name) + ".wav").existsAsFile());
        EXPECT_TRUE (
            presetDir().getChildFile ("Wrenfall/Wrenfall").getChildFile (juce::String (name) + ".fx").existsAsFile());
    }

    const auto hall = ConvolutionProcessor::impulseFolder().getChildFile ("Hall.wav");
    // The file becomes current only after background work, so it is awaited before the preset name
    // is read.
    ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return w.convolution.getCurrentFile() == hall; }, 20000));
    EXPECT_EQ (w.getCurrentPresetName(), "Hall");
    // A negative count means "more than": the engine must end up with over 48000 samples, one
    // second at this rate.
    EXPECT_TRUE (waitForResponse (world, w.convolution, -48000));
}

TEST (Wrenfall, TheFactoryResponsesAreDecayingNoiseOfTheirOwnLengths)
{
    for (const auto& shape : ImpulseResponseSynth::factoryShapes())
    {
        const auto ir = ImpulseResponseSynth::render (shape, 48000.0);
        // The length follows from the shape alone: 1.5 seconds would give 72000 samples.
        EXPECT_EQ (ir.getNumSamples(), (int) std::lround (shape.seconds * 48000.0)) << shape.name;
        EXPECT_NEAR (ir.getMagnitude (0, 0, ir.getNumSamples()), 0.9f, 1e-6f) << shape.name;
        // The energy falls as the decay time says: 20 dB over a third of it, within a few dB.
        const int third = (int) (shape.decaySeconds * 48000.0 / 3.0);
        // Both windows are a quarter of third long and start third apart. A decay of 1.5 s would
        // give third = 24000, with windows from 6000 and from 30000. Averaging over a window evens
        // out the noise.
        const auto early = ir.getRMSLevel (0, third / 4, third / 4),
                   later = ir.getRMSLevel (0, third / 4 + third, third / 4);
        EXPECT_NEAR (20.0 * std::log10 (later / early), -20.0, 4.0) << shape.name;

        // Fixed seeds: the same samples every time.
        const auto again = ImpulseResponseSynth::render (shape, 48000.0);
        // A stride of 97 samples the whole response without comparing each value.
        for (int i = 0; i < ir.getNumSamples(); i += 97)
            ASSERT_EQ (ir.getSample (0, i), again.getSample (0, i));
    }
}

TEST (Wrenfall, PreDelayMovesTheWetSignalByWholeSamples)
{
    WrenfallWorld world;
    // Any dry signal left would cross the threshold at the impulse itself and hide the pre-delay.
    world.effect.params[WP::mixIndex]->setParamValue (100.0f);
    const auto onset = [&] (float ms)
    {
        world.effect.params[WP::preDelayIndex]->setParamValue (ms);
        // A second of silence lets the new pre-delay settle and the tail of the previous call die
        // away, so neither can be taken for the onset.
        world.render (48000, [] (juce::int64, int) { return 0.0f; });
        // The index is absolute, since the world keeps counting across renders; the 100 samples of
        // lead come off again in the result.
        const auto at = world.played + 100;
        const auto out = world.render (24000, [=] (juce::int64 i, int) { return i == at ? 0.5f : 0.0f; });
        // When nothing passes the threshold, firstAbove gives -1 and this gives -101, which fails
        // the checks below instead of passing for an early onset.
        return firstAbove (out[0], 1.0e-4f) - 100;
    };
    const auto undelayed = onset (0.0f);
    EXPECT_GE (undelayed, 0);
    EXPECT_LT (undelayed, 64);
    // 200 ms at 48 kHz are 9600 samples. Taking the difference cancels whatever latency the chain
    // has of its own.
    EXPECT_EQ (onset (200.0f) - undelayed, 9600);
}

TEST (Wrenfall, MixZeroGivesTheDrySignalScaledOnceByOut)
{
    WrenfallWorld world;
    world.effect.params[WP::mixIndex]->setParamValue (0.0f);
    world.effect.params[WP::outIndex]->setParamValue (-6.0f);
    // This output is thrown away: it gives the changes of mix and level time to settle.
    world.render (24000, noiseAt);
    const auto start = world.played;
    const auto out = world.render (24000, noiseAt);
    // About 0.501. If the level were applied twice, the output would come at about 0.251 and miss
    // the tolerance.
    const auto g = std::pow (10.0f, -6.0f / 20.0f);
    for (int ch = 0; ch < 2; ++ch)
        for (juce::int64 i = 0; i < 24000; ++i)
            ASSERT_NEAR (out[(size_t) ch][(size_t) i], g * noiseAt (start + i, ch), 1.0e-5f) << ch << ", " << i;
}

TEST (Wrenfall, ABlockThatIsNotANumberOnAnyChannelIsSilencedAndTheNextOneIsClean)
{
    WrenfallWorld world;
    world.effect.params[WP::mixIndex]->setParamValue (50.0f);
    // Lands in the first block of the render below, since rendering resumes at world.played.
    const auto poisoned = world.played + 5;
    const auto out =
        world.render (4 * world.blockSize, [=] (juce::int64 i, int ch)
                      { return ch == 1 && i == poisoned ? std::numeric_limits<float>::quiet_NaN() : noiseAt (i, ch); });
    for (int ch = 0; ch < 2; ++ch)
    {
        // One bad sample on the right silences the whole block on both channels, not just the
        // sample or its channel.
        for (int i = 0; i < world.blockSize; ++i)
            ASSERT_EQ (out[(size_t) ch][(size_t) i], 0.0f) << ch << ", " << i;
        // Filters and convolution carry state from block to block, so a value that got into them
        // would show up here.
        for (size_t i = (size_t) world.blockSize; i < out[(size_t) ch].size(); ++i)
            ASSERT_TRUE (std::isfinite (out[(size_t) ch][i])) << ch << ", " << i;
    }
    // At half mix the dry half alone brings a quarter of the input's energy (512 samples of variance 1/12):
    // about 10.7, the wet part adding little. Half of that is a safe floor.
    EXPECT_GT (cantrel::test::energy (out[0], (size_t) world.blockSize, (size_t) world.blockSize), 5.0);
}

TEST (Wrenfall, ASceneWithoutAnAssetLoadsItsResponseOnlyFromTheResponseFolder)
{
    WrenfallWorld world;
    auto& w = world.effect;
    // Takes away any asset entry, so that the scene's convFile property decides which response is
    // loaded.
    w.getCurrentMetadata().removeAllChildren (nullptr);

    const auto plate = ConvolutionProcessor::impulseFolder().getChildFile ("Plate.wav");
    const auto outside = cantrel::test::testHome().getChildFile ("elsewhere/Plate2.wav");
    writeMonoWav (outside, cantrel::test::twoTapResponse());

    juce::ValueTree scene ("scene");
    // The folder in this path is not used: only the file name counts, and it is looked up in the
    // response folder.
    scene.setProperty ("convFile", "/somewhere/else/Plate.wav", nullptr);
    w.loadScene (scene);
    EXPECT_EQ (w.convolution.getCurrentFile(), plate);

    scene.setProperty ("convFile", outside.getFullPathName(), nullptr);
    w.loadScene (scene);
    // The file does exist at the path given, yet it is refused, and the response loaded just
    // before does not stay current either.
    EXPECT_EQ (w.convolution.getCurrentFile(), juce::File());

    juce::ValueTree saved ("scene");
    w.saveScene (saved);
    // With no current file there is nothing to name, so the property is left out instead of being
    // written empty.
    EXPECT_FALSE (saved.hasProperty ("convFile"));
    EXPECT_TRUE (saved.getChildWithName (w.equaliser.getPlugID()).isValid());
}

TEST (Wrenfall, AMissingAssetIsFetchedFromTheStoreIntoTheResponseFolderAndLoaded)
{
    // The shared data reads the web addresses from the settings when it is made: the stand-in comes after.
    WrenfallWorld world;
    cantrel::test::WebStandIn standIn;
    ASSERT_TRUE (standIn.isRunning());
    auto& w = world.effect;
    const auto hall = ConvolutionProcessor::impulseFolder().getChildFile ("Hall.wav");
    juce::MemoryBlock bytes;
    ASSERT_TRUE (hall.loadFileAsData (bytes));
    const auto link = standIn.siteRoot() + "API/Media/1/Wrenfall/Hall.wav";
    // The item's download link and the served file's path must name the same place, or the fetch
    // finds nothing.
    standIn.seed (juce::String (R"({"items": [{"kind": "clip", "id": 72, "name": "Hall", "pack": "Wrenfall",
                   "price": 0, "download_link": ")")
                  + link + R"("}], "files": [{"path": "/API/Media/1/Wrenfall/Hall.wav", "kind": "clip",
                   "item_id": 72, "content_b64": ")"
                  + juce::Base64::toBase64 (bytes.getData(), bytes.getSize()) + "\"}]}");
    // With the local copy gone, the response can only come back through the download.
    ASSERT_TRUE (hall.deleteFile());

    w.getCurrentMetadata().getOrCreateChildWithName ("asset", nullptr).setProperty ("download_link", link, nullptr);
    EXPECT_EQ (w.getImpulseAssetFile(), hall);
    // The scene is empty, so the asset link in the metadata is the only hint of which response to
    // load.
    w.loadScene (juce::ValueTree ("scene"));
    // The two-tap file is current until now, so seeing the hall here means that a new load has
    // finished.
    ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return w.convolution.getCurrentFile() == hall; }, 20000));
    EXPECT_TRUE (hall.existsAsFile());
    EXPECT_TRUE (waitForResponse (world, w.convolution, -48000));
}

TEST (Wrenfall, HostileBlocksAndLayoutsGiveFiniteOutputWithoutAllocating)
{
    for (const int channels : {1, 2})
    {
        TransportFeed transport ({120.0, 4, 4, true, 0.0}, 44100.0);
        transport.takeOverSharedTransport();
        WrenfallProcessor w;
        // Waits for the default response first, so that its loading does not overlap the blocks
        // whose allocations are counted.
        EXPECT_TRUE (cantrel::test::pumpUntil ([&] { return !w.isLoading(); }, 20000));
        juce::AudioProcessor::BusesLayout layout;
        const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        layout.inputBuses.add (set);
        layout.outputBuses.add (set);
        w.setBusesLayout (layout);
        w.setPlayHead (&transport);
        w.prepareToPlay (44100.0, 8192);
        // At 44.1 kHz this is 8820 samples, more than the largest block holds.
        w.params[WP::preDelayIndex]->setParamValue (200.0f);

        juce::Random random (channels);
        juce::MidiBuffer midi;
        juce::AudioBuffer<float> buffer (channels, 8192);
        int allocations = 0;
        bool finite = true;
        // Two full blocks at the end follow the uneven ones, so the convolution also has to carry
        // on from an odd position.
        for (const int n : {1, 8192, 7, 512, 3000, 8192, 8192})
        {
            juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), channels, n);
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < n; ++i)
                    block.setSample (c, i, random.nextFloat() - 0.5f);
            transport.beforeBlock();
            {
                // Opened after the block is filled, so that only processBlock is counted.
                cantrel::test::ScopedAllocationCount count;
                w.processBlock (block, midi);
                allocations += count.count();
            }
            transport.afterBlock (n);
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < n; ++i)
                    finite = finite && std::isfinite (block.getSample (c, i));
        }
        EXPECT_TRUE (finite) << channels;
        EXPECT_EQ (allocations, 0) << channels;
        w.setPlayHead (nullptr);
    }
}

TEST (Wrenfall, AnySlicingOfTheHostBlockGivesTheSameOutputFromTheFirstSample)
{
    // The factory's Hall, the whole chain after the convolution, and long enough for the largest partitions of
    // the response to sound: every slicing at one prepared size matches blocks of 512.
    constexpr int length = 30000;
    // Builds a new processor for each slicing, so all of them start from the same state and can be
    // compared from sample 0 with no settling time.
    auto renderSliced = [] (const std::function<int()>& nextBlock)
    {
        TransportFeed transport ({120.0, 4, 4, true, 0.0}, 48000.0);
        transport.takeOverSharedTransport();
        WrenfallProcessor w;
        const auto hall = ConvolutionProcessor::impulseFolder().getChildFile ("Hall.wav");
        // The hall must be in place before prepareToPlay; a response that arrived during the
        // render would come in at a different sample each time.
        EXPECT_TRUE (
            cantrel::test::pumpUntil ([&] { return w.convolution.getCurrentFile() == hall && !w.isLoading(); }, 20000));
        w.setPlayHead (&transport);
        // The prepared size is the same for all slicings and is the largest block they may use.
        w.prepareToPlay (48000.0, 4096);

        std::vector<std::vector<float>> out (2, std::vector<float> ((size_t) length));
        juce::AudioBuffer<float> buffer (2, 4096);
        juce::MidiBuffer midi;
        for (int done = 0; done < length;)
        {
            // The last block is cut to what is left: blocks of 4096 end with one of 1328.
            const auto n = juce::jmin (nextBlock(), length - done);
            juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, n);
            // The noise is taken at the absolute position, so the input is the same however it is
            // cut.
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < n; ++i)
                    block.setSample (ch, i, noiseAt (done + i, ch));
            transport.beforeBlock();
            w.processBlock (block, midi);
            transport.afterBlock (n);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < n; ++i)
                    out[(size_t) ch][(size_t) (done + i)] = block.getSample (ch, i);
            done += n;
        }
        w.setPlayHead (nullptr);
        return out;
    };

    const auto expected = renderSliced ([] { return 512; });
    juce::Random random (3);
    const std::pair<const char*, std::function<int()>> slicings[] = {
        {"1", [] { return 1; }},
        {"7", [] { return 7; }},
        {"64", [] { return 64; }},
        {"4096", [] { return 4096; }},
        {"random", [&random] { return 1 + random.nextInt (4096); }},
    };
    for (const auto& [name, nextBlock] : slicings)
    {
        const auto out = renderSliced (nextBlock);
        for (int ch = 0; ch < 2; ++ch)
            for (int n = 0; n < length; ++n)
                ASSERT_NEAR (out[(size_t) ch][(size_t) n], expected[(size_t) ch][(size_t) n], 1.0e-6f)
                    << name << ", " << ch << ", " << n;
    }
}
