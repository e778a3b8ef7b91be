/*
 * Checks how audio captured along the host's bar is cut into 128 frames and analysed in order.
 * Most tests use CaptureWorld, which plays tone blocks under a simulated transport and runs the
 * history by hand on the test's thread, so frame counts can be predicted exactly. The last two use
 * the complete effect, where the history has its own thread and the tests must wait for results.
 * Lengths follow from tempo, meter and sample rate: a bar of 4/4 at 120 bpm and 44.1 kHz is 88200
 * samples.
 */
#include <gtest/gtest.h>

#include "effects/AudioVisualAP.h"
#include "effects/FFT_History.h"
#include "processor/TransportFeed.h"
#include "shared/MySharedData.h"
#include "support/AllocationCounter.h"
#include "support/TestHelpers.h"

#include <atomic>
#include <cmath>
#include <thread>

namespace
{
/** An analyser with capture on and its history, driven block by block from the test's thread. */
struct CaptureWorld
{
    // The order matters: capture is switched on and the play head set before prepareToPlay, so the
    // ring can be sized from the transport's tempo, and the frames are refreshed last, once size
    // and ring are known.
    CaptureWorld (TransportFeed::Settings settings, double rate, int block)
        : transport (settings, rate)
        , blockSize (block)
    {
        transport.takeOverSharedTransport();
        analyser.captureSTFT = true;
        analyser.setPlayHead (&transport);
        analyser.prepareToPlay (rate, block);
        history.refreshFrames();
    }

    /** One block of a tone through the analyser, then one pass of the history. */
    void play (int blocks)
    {
        juce::MidiBuffer midi;
        juce::AudioBuffer<float> buffer (2, blockSize);
        for (int b = 0; b < blocks; ++b)
        {
            // The phase runs on from the samples played so far, so the tone stays continuous
            // across blocks and across calls.
            for (int i = 0; i < blockSize; ++i)
                for (int ch = 0; ch < 2; ++ch)
                    buffer.setSample (ch, i, 0.5f * std::sin (0.05f * (float) (played + i)));

            transport.beforeBlock();
            analyser.processBlock_internal (buffer, midi);
            transport.afterBlock (blockSize);
            played += blockSize;

            // The capture ring is refreshed before the history's pass, so the pass reads the ring
            // that belongs to the current bar length. Both run here in turn with the audio, so a
            // pass can't overlap a block.
            analyser.refreshCaptureRing();
            history.process_frames();
        }
    }

    TransportFeed transport;
    int blockSize;
    FFTProcessor analyser;
    // Holds a pointer to the analyser and is therefore declared after it, which also destroys it
    // first.
    FFT_History history{&analyser};
    int played = 0;
};
} // namespace

TEST (FrameHistory, MeasurePhaseFollowsTheBarWithItsBeatRules)
{
    struct Case
    {
        double ppq;
        int numerator;
        double bpm;
        double phase;
    };
    // The phase is the position within the bar over the bar's length: 4.5 in 3/4 leaves 1.5 of 3,
    // which is 0.5. One beat counts as a bar of two, and 32 beats are not taken literally, as 10 /
    // 32 would be 0.3125. No tempo or a position before zero gives 0, and so does a whole number
    // of bars.
    for (const auto& c :
         {Case{2.0, 4, 120.0, 0.5}, Case{4.5, 3, 120.0, 0.5}, Case{1.0, 2, 120.0, 0.5}, Case{1.0, 1, 120.0, 0.5},
          Case{10.0, 32, 120.0, 0.5}, Case{3.0, 4, 0.0, 0.0}, Case{-1.0, 4, 120.0, 0.0}, Case{8.0, 4, 120.0, 0.0}})
    {
        juce::AudioPlayHead::PositionInfo position;
        position.setPpqPosition (c.ppq);
        position.setTimeSignature (juce::AudioPlayHead::TimeSignature{c.numerator, 4});
        position.setBpm (c.bpm);
        EXPECT_DOUBLE_EQ (FFT_History::measurePhase (position), c.phase) << c.ppq << " in " << c.numerator << "/4";
    }
}

TEST (FrameHistory, PlayingAt120In44kEveryFrameOfAMeasureIsAnalysedInOrder689SamplesApart)
{
    CaptureWorld world ({120.0, 4, 4, true, 0.0}, 44100.0, 441);
    ASSERT_EQ (world.analyser.getCaptureLength(), 88200);
    ASSERT_EQ (world.history.getNumFrames(), 128);
    const int size = world.analyser.getFFTSize();

    // Frame k is complete once the write position has left [k × 689, k × 689 + N); the last frame's window
    // ends N samples into the next measure.
    int blocks = 0;
    // The limit of 400 blocks, two measures, ends the loop if frames fail to complete; the checks
    // below then report it.
    while (world.history.getFramesAnalysed() < 128 && blocks < 400)
    {
        world.play (1);
        ++blocks;
    }
    EXPECT_EQ (world.history.getFramesAnalysed(), 128);
    // A measure is 200 blocks. With N = 8192 the last window needs (8192 + 441) / 441 = 19 more,
    // plus one for rounding: 220 at most.
    EXPECT_LE (blocks, 200 + (size + 441) / 441 + 1);
    // After frame 127 the index wraps to the start of the ring.
    EXPECT_EQ (world.history.getCurrentFrame(), 0);

    for (int k = 0; k < 128; ++k)
    {
        const auto* frame = world.history.getFrame (k);
        EXPECT_FALSE (frame->cleared) << k;
        EXPECT_FLOAT_EQ (frame->position, (float) (k * 689) / 88200.0f) << k;
        EXPECT_FLOAT_EQ (frame->length, (float) size / 88200.0f) << k;
        EXPECT_GT (frame->spectrumStats.energy, 0.0f) << k;
    }

    // 200 * 441 = 88200 samples, exactly one measure, so the 128 frames complete a second time.
    world.play (200);
    EXPECT_EQ (world.history.getFramesAnalysed(), 256) << "one measure later, the whole ring once more";
}

TEST (FrameHistory, StoppedNothingIsAnalysedAndTheCaptureIsCleared)
{
    CaptureWorld world ({120.0, 4, 4, false, 2.0}, 44100.0, 441);
    // 300 blocks are one and a half measures, enough to complete frames if the transport were
    // running.
    world.play (300);
    EXPECT_EQ (world.history.getFramesAnalysed(), 0);
    EXPECT_EQ (world.history.getCurrentFrame(), 0);
    EXPECT_EQ (world.analyser.getCaptureWritePosition(), 0);
}

TEST (FrameHistory, StartingMidBarWorksThroughTheFramesBeforeIt)
{
    CaptureWorld world ({120.0, 4, 4, true, 2.0}, 44100.0, 441);
    world.play (1);

    // Bar position 0.5: frames 0 .. 63 are due, and each is read once the write position (44100 + 441) has left
    // its window; the first that still holds it stops the pass.
    const int size = world.analyser.getFFTSize();
    int expected = 0;
    // With N = 8192 and the write position at 44541, frame 52 starts at 35831 and ends at 44023,
    // so it is read. Frame 53 would end at 44712 and still contains the write position, which
    // makes 53 frames.
    while (expected < 64 && (int) ((float) expected * 88200.0f / 128.0f) + size <= 44100 + 441)
        ++expected;
    EXPECT_EQ (world.history.getFramesAnalysed(), expected);
    EXPECT_EQ (world.history.getCurrentFrame(), expected);
}

TEST (FrameHistory, TheCaptureLandsAtTheHostPositionModuloTheMeasureNegativeOnesIncluded)
{
    for (const double startPpq : {3.0, -3.0})
    {
        CaptureWorld world ({120.0, 4, 4, true, startPpq}, 48000.0, 480);
        ASSERT_EQ (world.analyser.getCaptureLength(), 96000);
        world.play (1);
        // 3 quarter notes at 120 bpm are 72000 samples; -3 lands 3 quarter notes before the bar line.
        const int expected = startPpq > 0.0 ? 72000 + 480 : 24000 + 480;
        EXPECT_EQ (world.analyser.getCaptureWritePosition(), expected) << startPpq;
    }
}

TEST (FrameHistory, ATempoNearZeroCapsTheMeasureAtThirtySeconds)
{
    // At 1 bpm a bar of four beats would last 240 s, or 11520000 samples; the cap keeps the ring
    // at 1440000.
    CaptureWorld world ({1.0, 4, 4, true, 0.0}, 48000.0, 512);
    EXPECT_EQ (world.analyser.getCaptureMeasureLength(), 30 * 48000);
    EXPECT_EQ (world.analyser.getCaptureLength(), 30 * 48000);
}

TEST (FrameHistory, ASizeChangeResizesEveryFrameOnTheNextPass)
{
    CaptureWorld world ({120.0, 4, 4, true, 0.0}, 44100.0, 441);
    world.analyser.setResolution (4096, true);
    // Called directly in place of the analyser's change message, so the test needs no message
    // loop. The frames take their new size in the refreshFrames call that follows.
    world.history.changeListenerCallback (nullptr);
    world.history.refreshFrames();
    for (int k = 0; k < 128; ++k)
        ASSERT_EQ (world.history.getFrame (k)->getSize(), 4096) << k;

    world.analyser.setResolution (8192, true);
    world.history.changeListenerCallback (nullptr);
    world.history.refreshFrames();
    for (int k = 0; k < 128; ++k)
        ASSERT_EQ (world.history.getFrame (k)->spectrum.size(), 8192) << k;
}

TEST (FrameHistory, TheAnalyserEffectStartsItsHistoryAtPrepareAndAnalysesOnlyOnceWoken)
{
    TransportFeed transport ({120.0, 4, 4, true, 0.0}, 44100.0);
    transport.takeOverSharedTransport();
    AudioVisualAP effect;
    EXPECT_EQ (effect.analyser.getFFTSize(), 4096);
    EXPECT_FALSE (effect.frameHistory.isThreadRunning());

    effect.setPlayHead (&transport);
    effect.prepareToPlay (44100.0, 441);
    EXPECT_TRUE (effect.frameHistory.isThreadRunning());
    // Gives the running thread time to do something wrong: before the first block there is nothing
    // to analyse, so the count must stay at 0.
    juce::Thread::sleep (50);
    EXPECT_EQ (effect.frameHistory.getFramesAnalysed(), 0);

    juce::AudioBuffer<float> block (2, 441);
    juce::MidiBuffer midi;
    // 300 blocks are 3 s of audio, one and a half bars. The short sleep after each one gives the
    // history's thread a chance to run.
    for (int b = 0; b < 300; ++b)
    {
        for (int i = 0; i < 441; ++i)
            block.setSample (0, i, std::sin (0.01f * (float) (b * 441 + i))),
                block.setSample (1, i, block.getSample (0, i));
        transport.beforeBlock();
        effect.processBlock (block, midi);
        transport.afterBlock (441);
        juce::Thread::sleep (1);
    }

    EXPECT_TRUE (cantrel::test::pumpUntil ([&] { return effect.frameHistory.getFramesAnalysed() >= 20; }, 10000));
}

TEST (FrameHistory, TempoChangesWhilePlayingHandTheRingOverWithoutAllocatingOnTheAudioThread)
{
    TransportFeed transport ({120.0, 4, 4, true, 0.0}, 48000.0);
    transport.takeOverSharedTransport();
    AudioVisualAP effect;
    effect.setPlayHead (&transport);
    effect.prepareToPlay (48000.0, 256);
    cantrel::test::pumpFor (100);

    std::atomic<int> allocations{0};
    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> block (2, 256);
            juce::MidiBuffer midi;
            // Reserved before counting starts, so the buffer itself needs no memory later.
            midi.ensureSize (1024);
            const double tempi[] = {120.0, 97.0, 180.0, 60.0, 133.0};
            for (int b = 0; b < 3000; ++b)
            {
                // The tempo changes at blocks 0, 400 and so on up to 2800. The last change takes
                // index 7 % 5 = 2, which is 180 bpm.
                if (b % 400 == 0)
                    transport.setTempo (tempi[(b / 400) % 5]);
                for (int i = 0; i < 256; ++i)
                    for (int ch = 0; ch < 2; ++ch)
                        block.setSample (ch, i, 0.3f * std::sin (0.02f * (float) (b * 256 + i)));

                // Starts after the tempo change and the filling of the block, so it covers just
                // the transport steps and the effect.
                cantrel::test::ScopedAllocationCount count;
                transport.beforeBlock();
                effect.processBlock (block, midi);
                transport.afterBlock (256);
                allocations += count.count();

                if (b % 8 == 0)
                    std::this_thread::sleep_for (std::chrono::milliseconds (1));
            }
        });
    audio.join();

    EXPECT_EQ (allocations.load(), 0);

    // The last tempo's ring arrives at a block start.
    juce::AudioBuffer<float> block (2, 256);
    block.clear();
    juce::MidiBuffer midi;
    // Blocks have to keep running while the message loop is pumped, since the audio side takes
    // over a waiting ring at a block start. The two lengths agree once the ring in use is the one
    // the tempo asks for.
    EXPECT_TRUE (cantrel::test::pumpUntil (
        [&]
        {
            transport.beforeBlock();
            effect.processBlock (block, midi);
            transport.afterBlock (256);
            return effect.analyser.getCaptureLength() == effect.analyser.getCaptureMeasureLength();
        },
        5000));
    // Four beats at 180 bpm take 4 * 60 / 180 s, and at 48 kHz that is 64000 samples.
    EXPECT_EQ (effect.analyser.getCaptureLength(), 64000) << "the last tempo, 180 bpm, makes a bar 4/3 s long";

    // On a loaded machine the history may not have had its turn while the blocks flew by: keep playing, at about
    // real time, until it has analysed a frame of the new ring.
    const auto before = effect.frameHistory.getFramesAnalysed();
    EXPECT_TRUE (cantrel::test::pumpUntil (
        [&]
        {
            transport.beforeBlock();
            effect.processBlock (block, midi);
            transport.afterBlock (256);
            juce::Thread::sleep (5);
            return effect.frameHistory.getFramesAnalysed() > before;
        },
        20000));
}
