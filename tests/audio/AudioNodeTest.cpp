/*
 * Checks AudioNode by feeding it buffers of known samples and comparing what comes back; with an
 * input of ones, the output is the gain itself. The fixture sets the shared internal sample rate
 * before each test, and each test then builds its own node and processes blocks in place. The gain
 * expectations rest on one rule: the gain moves linearly by 1 / (0.02 * rate) per sample, which is
 * 1/960 at 48 kHz, and carries on from one block to the next. Levels and scope queues are
 * requested before the block whose samples they are expected to show. Later tests first hold a
 * node at unity for four short blocks and then check that a change still takes effect in the next
 * one.
 */
#include <gtest/gtest.h>

#include "audio/AudioNode.h"
#include "shared/MySharedData.h"
#include "ui/StyleSheet.h"

#include <cmath>
#include <functional>
#include <thread>
#include <vector>

namespace
{
class AudioNodeTest : public ::testing::Test
{
protected:
    // Restores 48 kHz before each test, because some tests move the shared rate to 44.1 kHz.
    void SetUp() override { setRate (48000.0f); }

    void setRate (float rate) { sharedData->setInternalSampleRate (rate); }

    static juce::AudioBuffer<float> constant (int channels, int samples, float value = 1.0f)
    {
        // The sized constructor leaves the samples undefined, so every channel has to be filled
        // before use.
        juce::AudioBuffer<float> buffer (channels, samples);
        for (int c = 0; c < channels; ++c)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (c), value, samples);
        return buffer;
    }

    // Runs ones through the node until the slew has settled and returns the gains of both channels.
    static std::pair<float, float> settledGains (AudioNode& node)
    {
        // At 48 kHz a full swing from 1 to 0 takes 960 samples, so the last of 4096 samples is
        // well past the ramp for any pan, mute or cut.
        auto buffer = constant (2, 4096);
        node.processAudio (buffer);
        return {buffer.getSample (0, 4095), buffer.getSample (1, 4095)};
    }

    // JUCE keeps one instance alive for as long as any pointer to it exists, so a rate set through
    // this member is the one other holders of the same type see.
    juce::SharedResourcePointer<MySharedData> sharedData;
};
} // namespace

TEST_F (AudioNodeTest, ParametersAreBuiltAsTheStageDeclaresThem)
{
    AudioNode node ("in");
    EXPECT_EQ (node.name, "in");

    EXPECT_EQ (node.volume.getParamValue(), 0.0f);
    EXPECT_EQ (node.volume.getMaxRange().start, -80.0f);
    EXPECT_EQ (node.volume.getMaxRange().end, 6.0f);
    // The range is skewed: its midpoint is -12 dB, whereas a linear range from -80 to 6 would give
    // -37 dB. The audio-rate tests depend on this, as they work out their offsets in the 0 to 1
    // domain.
    EXPECT_NEAR (node.volume.getMaxRange().convertFrom0to1 (0.5f), -12.0f, 1e-3f);
    EXPECT_EQ (node.volume.getUnits(), "dB");
    EXPECT_TRUE (node.volume.getParam()->acceptsAudioRateModulation);

    EXPECT_EQ (node.pan.getParamValue(), 0.0f);
    // getValue is the normalised position, so a centred pan of 0 % reads as 0.5.
    EXPECT_FLOAT_EQ (node.pan.getValue(), 0.5f);
    EXPECT_EQ (node.pan.getUnits(), "%");

    for (auto* toggle : {&node.mute, &node.solo})
    {
        EXPECT_EQ (toggle->getParamValue(), 0.0f);
        EXPECT_TRUE (toggle->getParam()->integerRounding);
        EXPECT_EQ (toggle->midiMode, MidiParam::toggleMode);
    }

    EXPECT_EQ (node.solo.getDisplayName(), "S");
    EXPECT_EQ (node.solo.getName (100), "Solo");
    EXPECT_FALSE (node.isSoloEngaged());
}

TEST_F (AudioNodeTest, AVolumeStepRampsAtOneUnitPerTwentyMilliseconds)
{
    AudioNode node ("out");
    node.prepare (48000.0, 1024);
    // 20 * log10 (0.5) is about -6.02 dB, chosen so that the target gain is exactly half and the
    // ramp covers 0.5 * 960 = 480 samples.
    node.volume.setParamValue (20.0f * std::log10 (0.5f));

    auto buffer = constant (2, 1024);
    node.processAudio (buffer);

    for (int i = 0; i < 1024; ++i)
    {
        // The first sample has already moved by one step, hence i + 1; the max holds the curve at
        // the target once it is reached.
        const auto expected = std::max (0.5f, 1.0f - (float) (i + 1) / 960.0f);
        ASSERT_NEAR (buffer.getSample (0, i), expected, 1e-4f) << i;
        ASSERT_NEAR (buffer.getSample (1, i), expected, 1e-4f) << i;
    }

    // Index 478 is the 479th step, with a gain of 1 - 479/960 = 0.50104, still above the target.
    // Index 479 is the 480th step and lands on 0.5, which pins the ramp length to the sample.
    EXPECT_GT (buffer.getSample (0, 478), 0.5f + 1e-4f);
    EXPECT_NEAR (buffer.getSample (0, 479), 0.5f, 1e-5f);
}

TEST_F (AudioNodeTest, MuteFadesOutAndBackAtTheSlewRate)
{
    setRate (44100.0f);
    AudioNode node ("in");
    node.prepare (44100.0, 2048);
    // One step is 1/882 at 44.1 kHz, so a full fade takes 882 samples.
    const auto step = 1.0f / (44100.0f * 0.02f);

    node.mute.setParamValue (1.0f);
    auto down = constant (2, 2048);
    node.processAudio (down);
    for (int i = 0; i < 2048; ++i)
        ASSERT_NEAR (down.getSample (1, i), std::max (0.0f, 1.0f - step * (float) (i + 1)), 1e-4f) << i;
    // The fade has used its 882 steps by index 881; one sample later the gain must be exactly
    // zero, not merely close to it.
    EXPECT_EQ (down.getSample (0, 882), 0.0f);

    node.mute.setParamValue (0.0f);
    // A fresh block of ones is needed because the first was overwritten with its faded output. The
    // rise starts from the zero gain that block left behind.
    auto up = constant (2, 2048);
    node.processAudio (up);
    for (int i = 0; i < 2048; ++i)
        ASSERT_NEAR (up.getSample (0, i), std::min (1.0f, step * (float) (i + 1)), 1e-4f) << i;
}

// The near side stays at unity and only the far side is turned down, linearly: at -50 % the right
// gain is 1 - 50/100 = 0.5 and the left stays 1. At the centre both sides are 1, so there is no
// centre dip.
TEST_F (AudioNodeTest, BalanceLawAtTheExtremesAndCentre)
{
    struct Case
    {
        float panPercent, left, right;
    };

    for (const auto c : {Case{-100.0f, 1.0f, 0.0f}, Case{100.0f, 0.0f, 1.0f}, Case{0.0f, 1.0f, 1.0f},
                         Case{-50.0f, 1.0f, 0.5f}, Case{50.0f, 0.5f, 1.0f}})
    {
        AudioNode node ("out");
        node.prepare (48000.0, 4096);
        node.pan.setParamValue (c.panPercent);

        const auto [left, right] = settledGains (node);
        EXPECT_NEAR (left, c.left, 1e-5f) << c.panPercent;
        EXPECT_NEAR (right, c.right, 1e-5f) << c.panPercent;
    }
}

TEST_F (AudioNodeTest, VolumeEndsOfTheRange)
{
    struct Case
    {
        float dB, gain;
    };

    for (const auto c : {Case{-80.0f, 1.0e-4f}, Case{6.0f, 1.99526f}, Case{-6.0f, 0.501187f}})
    {
        AudioNode node ("out");
        node.prepare (48000.0, 4096);
        node.volume.setParamValue (c.dB);
        auto buffer = constant (2, 4096);
        node.processAudio (buffer);
        // The first pass lets the ramp settle. The buffer is then refilled with ones, so sample
        // 100 shows the settled gain and not the gain applied twice.
        node.processAudio (buffer = constant (2, 4096));
        // The tolerance scales with the gain; at -80 dB the expected value is only 1e-4, and a
        // fixed tolerance of that size would accept silence.
        EXPECT_NEAR (buffer.getSample (0, 100), c.gain, c.gain * 1e-4f) << c.dB;
    }
}

// The slew has to carry over slice edges unchanged. With room for 100 envelope samples, 17000
// samples take 170 slices, and the result must equal that of the node prepared for 20000 bit for
// bit, not just within a tolerance.
TEST_F (AudioNodeTest, BlocksLongerThanPreparedAreProcessedInSlices)
{
    AudioNode sliced ("in"), whole ("in");
    sliced.prepare (48000.0, 100);
    whole.prepare (48000.0, 20000);
    EXPECT_EQ (sliced.getEnvelopeCapacity(), 100);

    for (auto* node : {&sliced, &whole})
        node->volume.setParamValue (-20.0f);

    auto a = constant (2, 17000);
    auto b = constant (2, 17000);
    sliced.processAudio (a);
    whole.processAudio (b);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 17000; ++i)
            ASSERT_EQ (a.getSample (c, i), b.getSample (c, i)) << c << " " << i;
    EXPECT_NEAR (a.getSample (0, 16999), 0.1f, 1e-5f);
}

TEST_F (AudioNodeTest, ABlockAboveTheOldFixedEnvelopeIsSafeWithoutPrepare)
{
    AudioNode node ("out");
    EXPECT_EQ (node.getEnvelopeCapacity(), 8192);
    node.volume.setParamValue (-6.0f);

    // Two full envelopes of 8192 and a remainder of 5, so the last sample checked lies in the
    // short final slice.
    auto buffer = constant (2, 2 * 8192 + 5);
    node.processAudio (buffer);
    EXPECT_NEAR (buffer.getSample (1, 2 * 8192 + 4), 0.501187f, 1e-4f);
}

TEST_F (AudioNodeTest, MeterWindowFollowsTheInternalRate)
{
    for (const float rate : {44100.0f, 48000.0f})
    {
        setRate (rate);
        AudioNode node ("out");
        node.prepare (rate, 512);
        // Reading a level returns 0 here and also turns metering on for the blocks that follow.
        // This one call on channel 0 is enough for the peak of channel 1 to be measured below.
        EXPECT_EQ (node.getOutputLevel (0), 0.0f);

        // Half a window of ones gives an RMS of sqrt (1/2) over a window of rate / 10.
        const auto half = (int) (rate / 20.0f);
        auto buffer = constant (2, half);
        node.processAudio (buffer);

        EXPECT_NEAR (node.getOutputLevel (0), std::sqrt (0.5f), 1e-4f) << rate;
        EXPECT_NEAR (node.getOutputLevel (-1), std::sqrt (0.5f), 1e-4f) << rate;
        EXPECT_EQ (node.getPeakLevel (1), 1.0f);
    }
}

TEST_F (AudioNodeTest, LevelsStayZeroUntilAsked)
{
    AudioNode node ("out");
    node.prepare (48000.0, 512);
    auto buffer = constant (2, 512);
    node.processAudio (buffer);

    // The block above went by before anyone had asked, so both readings are still 0; asking now
    // makes the next block count.
    EXPECT_EQ (node.getOutputLevel (0), 0.0f);
    EXPECT_EQ (node.getPeakLevel (0), 0.0f);

    node.processAudio (buffer = constant (2, 512));
    EXPECT_GT (node.getOutputLevel (0), 0.0f);
    EXPECT_EQ (node.getPeakLevel (0), 1.0f);

    // Channel numbers outside the stereo pair read as 0. The one exception is -1, which is left
    // out here because it stands for the average of both channels.
    for (const int channel : {-2, 2, 7})
    {
        EXPECT_EQ (node.getOutputLevel (channel), 0.0f) << channel;
        EXPECT_EQ (node.getPeakLevel (channel), 0.0f) << channel;
    }
}

TEST_F (AudioNodeTest, AMonoBufferOnlyFeedsTheLeftMeter)
{
    AudioNode node ("out");
    node.prepare (48000.0, 4800);
    node.getOutputLevel (0);

    // 4800 samples fill the whole 100 ms window at 48 kHz, so the left RMS reaches 1. The right
    // meter gets nothing, and channel -1 averages the two to (1 + 0) / 2 = 0.5.
    auto mono = constant (1, 4800);
    node.processAudio (mono);

    EXPECT_NEAR (node.getOutputLevel (0), 1.0f, 1e-4f);
    EXPECT_EQ (node.getOutputLevel (1), 0.0f);
    EXPECT_NEAR (node.getOutputLevel (-1), 0.5f, 1e-4f);
}

TEST_F (AudioNodeTest, AThirdChannelIsLeftAlone)
{
    AudioNode node ("out");
    node.prepare (48000.0, 512);
    node.volume.setParamValue (-80.0f);

    auto buffer = constant (3, 512, 0.25f);
    node.processAudio (buffer);

    for (int i = 0; i < 512; ++i)
        ASSERT_EQ (buffer.getSample (2, i), 0.25f);
    // After 512 steps of 1/960 the gain is about 0.467, so channel 0 has dropped to roughly 0.117
    // while the third channel kept its 0.25.
    EXPECT_LT (buffer.getSample (0, 511), 0.25f);
}

TEST_F (AudioNodeTest, ScopeSamplesRunOnOneCounterAcrossChannels)
{
    AudioNode node ("out");
    node.prepare (48000.0, 512);
    node.scopeInterval = 88;
    auto left = node.getLockFreeQueue (0);
    auto right = node.getLockFreeQueue (1);
    ASSERT_NE (left, nullptr);
    EXPECT_EQ (left->fifo->getTotalSize(), 256);
    EXPECT_EQ (node.getLockFreeQueue (0).get(), left.get());
    EXPECT_EQ (node.getLockFreeQueue (2), nullptr);

    juce::AudioBuffer<float> buffer (2, 512);
    // Each sample encodes its own index in thousandths, so the values drained from a queue tell
    // which samples were picked. The gain stays at unity, which keeps the encoding intact.
    for (int i = 0; i < 512; ++i)
    {
        buffer.setSample (0, i, (float) i / 1000.0f);
        buffer.setSample (1, i, -(float) i / 1000.0f);
    }
    node.processAudio (buffer);

    auto drain = [] (LockFreeQueue& queue)
    {
        std::vector<float> values ((size_t) queue.fifo->getNumReady());
        queue.readFrom (values.data(), (int) values.size());
        for (auto& v : values)
            v = std::round (std::abs (v) * 1000.0f);
        return values;
    };

    // Every 88th sample is taken, so the left channel gives indices 87 to 439 and leaves 512 - 440
    // = 72 on the counter. The right channel continues from there and needs 16 more, which makes
    // its first pick index 15.
    EXPECT_EQ (drain (*left), (std::vector<float>{87, 175, 263, 351, 439}));
    EXPECT_EQ (drain (*right), (std::vector<float>{15, 103, 191, 279, 367, 455}));

    // The counter ended at 56, so the next block's first scope sample is its sample 31.
    node.processAudio (buffer);
    EXPECT_EQ (drain (*left).front(), 31.0f);
}

TEST_F (AudioNodeTest, AFullScopeQueueDropsSamples)
{
    AudioNode node ("out");
    node.prepare (48000.0, 4096);
    node.scopeInterval = 1;
    auto queue = node.getLockFreeQueue (0);

    auto buffer = constant (2, 4096);
    node.processAudio (buffer);
    // JUCE's AbstractFifo keeps one slot free to tell full from empty, so a size of 256 holds 255
    // values. The remaining samples are dropped without blocking the audio path.
    EXPECT_EQ (queue->fifo->getNumReady(), 255);
}

TEST_F (AudioNodeTest, SceneRoundTrip)
{
    AudioNode node ("in");
    // All four values differ from the defaults of a new node, so a value that was not restored
    // would show.
    node.volume.setParamValue (-12.5f);
    node.pan.setParamValue (30.0f);
    node.mute.setParamValue (1.0f);
    node.solo.setParamValue (1.0f);

    juce::ValueTree tree ("inNode");
    node.saveScene (tree);

    AudioNode restored ("in");
    restored.loadScene (tree);
    EXPECT_NEAR (restored.volume.getParamValue(), -12.5f, 1e-3f);
    EXPECT_NEAR (restored.pan.getParamValue(), 30.0f, 1e-3f);
    EXPECT_EQ (restored.mute.getParamValue(), 1.0f);
    EXPECT_EQ (restored.solo.getParamValue(), 1.0f);
}

TEST_F (AudioNodeTest, MuteCarriesTheStyleIconAndColour)
{
    AudioNode node ("out");
    EXPECT_FALSE (node.mute.getParam()->iconPath.isEmpty());
    EXPECT_EQ (node.mute.getParam()->getColor(),
               juce::LookAndFeel::getDefaultLookAndFeel().findColour (StyleColourIds::yellow).withAlpha (1.0f));
    EXPECT_EQ (node.solo.getParam()->getColor(),
               juce::LookAndFeel::getDefaultLookAndFeel().findColour (StyleColourIds::lightblue).withAlpha (1.0f));
}

TEST_F (AudioNodeTest, DisplaysReadWhileTheAudioThreadProcesses)
{
    AudioNode node ("out");
    node.prepare (48000.0, 256);
    node.scopeInterval = 16;
    // The queue is fetched before the thread starts, so only the processing, the level reads and
    // the queue reads overlap.
    auto queue = node.getLockFreeQueue (0);
    std::atomic<bool> running{true};

    std::thread audio (
        [&]
        {
            auto buffer = constant (2, 256, 0.5f);
            for (int block = 0; block < 2000; ++block)
                node.processAudio (buffer);
            running = false;
        });

    float values[64];
    float lastLevel = 0.0f;
    while (running)
    {
        lastLevel = node.getOutputLevel (-1) + node.getPeakLevel (0);
        queue->readFrom (values, 64);
    }

    // The thread must be joined before the node and the buffers it refers to go out of scope. The
    // level check is loose because the value read depends on timing, and it stays 0 if the loop
    // never runs.
    audio.join();
    EXPECT_GE (lastLevel, 0.0f);
}

TEST_F (AudioNodeTest, AudioRateVolumeReplacesTheBlockValuePerSample)
{
    for (const bool arrivedThisBlock : {true, false})
    {
        AudioNode node ("in");
        node.prepare (48000.0, 2048);

        auto* values = node.volume.getParam();
        values->clearAudioModBuffer (2048);
        const auto& range = node.volume.getMaxRange();
        // The offset is a difference of normalised positions, because the range is skewed and a
        // difference in dB would not land on -12 dB.
        const auto offset = range.convertTo0to1 (-12.0f) - range.convertTo0to1 (0.0f);
        // The first half keeps the cleared zero offset and so stays at 0 dB; only the second half
        // is pulled down.
        std::fill (values->getAudioModBuffer() + 1024, values->getAudioModBuffer() + 2048, offset);
        values->rescaleAudioModArray (2048);
        // The buffer counts only when this flag says it was written for the current block. With
        // false, the same contents must be ignored and the gain stays at 1.
        values->audioModWritten = arrivedThisBlock;

        auto buffer = constant (2, 2048);
        node.processAudio (buffer);

        const auto low = std::pow (10.0f, -12.0f / 20.0f);
        for (int i = 0; i < 2048; ++i)
        {
            // The ramp starts at sample 1024 with 1 - 1/960 and reaches the -12 dB gain of about
            // 0.251 after some 719 samples, inside the block.
            const auto expected =
                arrivedThisBlock && i >= 1024 ? std::max (low, 1.0f - (float) (i - 1023) / 960.0f) : 1.0f;
            ASSERT_NEAR (buffer.getSample (0, i), expected, 1e-4f) << arrivedThisBlock << " at " << i;
        }
    }
}

TEST_F (AudioNodeTest, ANodeLeftAtUnityFollowsAMoveAtTheNextBlock)
{
    const auto minusSix = std::pow (10.0f, -6.0f / 20.0f);

    struct Case
    {
        const char* what;
        std::function<void (AudioNode&)> move;
        float left, right;
    };

    // Each row moves a different input of the gain, so one that goes unnoticed at unity fails
    // under its own name. The scale acts on the linear gain: 0.5 gives 0.5 on both sides.
    const Case cases[] = {{"pan", [] (AudioNode& n) { n.pan.setParamValue (-100.0f); }, 1.0f, 0.0f},
                          {"mute", [] (AudioNode& n) { n.mute.setParamValue (1.0f); }, 0.0f, 0.0f},
                          {"volume", [] (AudioNode& n) { n.volume.setParamValue (-6.0f); }, minusSix, minusSix},
                          {"scale", [] (AudioNode& n) { n.scaleVolumeTarget (0.5f); }, 0.5f, 0.5f}};

    for (const auto& c : cases)
    {
        AudioNode node ("in");
        node.prepare (48000.0, 4096);

        for (int i = 0; i < 4; ++i)
        {
            auto block = constant (2, 32, 0.5f);
            node.processAudio (block);
            ASSERT_EQ (block.getSample (0, 31), 0.5f) << c.what;
            ASSERT_EQ (block.getSample (1, 31), 0.5f) << c.what;
        }

        c.move (node);
        const auto [left, right] = settledGains (node);
        EXPECT_NEAR (left, c.left, 1e-5f) << c.what;
        EXPECT_NEAR (right, c.right, 1e-5f) << c.what;
    }
}

// A node that has sat at unity for a few blocks, which then no longer pass through the full stage.
static void settleAtUnity (AudioNode& node)
{
    for (int i = 0; i < 4; ++i)
    {
        // Built by hand because the fixture's constant() is protected and out of reach for a free
        // function.
        juce::AudioBuffer<float> block (2, 32);
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (block.getWritePointer (c), 0.5f, 32);
        node.processAudio (block);
        // A fatal assertion only returns from this helper; the calling test carries on.
        ASSERT_EQ (block.getSample (1, 31), 0.5f);
    }
}

TEST_F (AudioNodeTest, AScopeOrAPeakAskedForAtUnityIsFedFromTheNextBlock)
{
    AudioNode node ("out");
    node.prepare (48000.0, 512);
    node.scopeInterval = 1;
    settleAtUnity (node);

    // Channel 1's queue alone: every sample of the next block reaches it.
    auto queue = node.getLockFreeQueue (1);
    auto block = constant (2, 32, 0.25f);
    node.processAudio (block);
    ASSERT_EQ (queue->fifo->getNumReady(), 32);
    float values[32] = {};
    queue->readFrom (values, 32);
    EXPECT_EQ (values[0], 0.25f);
    EXPECT_EQ (values[31], 0.25f);

    // A second node, so that the peak request alone has to bring the measuring back, with no scope
    // queue already asked for.
    AudioNode peaked ("out");
    peaked.prepare (48000.0, 512);
    settleAtUnity (peaked);
    EXPECT_EQ (peaked.getPeakLevel (0), 0.0f);
    block = constant (2, 32, 0.75f);
    peaked.processAudio (block);
    EXPECT_EQ (peaked.getPeakLevel (0), 0.75f);
}

TEST_F (AudioNodeTest, AnEnvelopeBuiltAtUnityIsRampedBackFromByTheNextBlock)
{
    AudioNode node ("in");
    node.prepare (48000.0, 512);
    settleAtUnity (node);

    // 480 samples towards -6 dB at 1/960 per sample leave channel 0's gain at 0.5; the value goes back to 0 dB.
    node.volume.setParamValue (-6.0206f);
    node.buildGainEnvelope (0, 480, 48000.0f);
    EXPECT_NEAR (node.getGainEnvelope()[479], 0.5f, 1e-4f);
    node.volume.setParamValue (0.0f);

    auto block = constant (2, 32, 1.0f);
    // Both parameters are back at their unity settings, yet channel 0's gain is still 0.5. The
    // node has to go by the gain it has reached and not only by its targets, or the output would
    // jump.
    node.processAudio (block);
    EXPECT_NEAR (block.getSample (0, 0), 0.5f + 1.0f / 960.0f, 1e-4f);
    EXPECT_NEAR (block.getSample (0, 31), 0.5f + 32.0f / 960.0f, 1e-4f);
    EXPECT_EQ (block.getSample (1, 31), 1.0f);
}

TEST_F (AudioNodeTest, AudioRateVolumeArrivingAtUnityIsFollowed)
{
    AudioNode node ("in");
    node.prepare (48000.0, 512);
    settleAtUnity (node);

    auto* values = node.volume.getParam();
    values->clearAudioModBuffer (512);
    const auto& range = node.volume.getMaxRange();
    const auto offset = range.convertTo0to1 (-12.0f) - range.convertTo0to1 (0.0f);
    // The whole block is offset this time. 512 steps only bring the gain down to about 0.467,
    // still above the -12 dB target, so the expected line needs no lower limit.
    std::fill (values->getAudioModBuffer(), values->getAudioModBuffer() + 512, offset);
    values->rescaleAudioModArray (512);
    values->audioModWritten = true;

    auto block = constant (2, 512);
    node.processAudio (block);

    // From unity down at one unit per 960 samples, towards -12 dB.
    for (int i = 0; i < 512; ++i)
        ASSERT_NEAR (block.getSample (1, i), 1.0f - (float) (i + 1) / 960.0f, 1e-4f) << i;
}
