/*
 * Checks the spectrum analyser from its arithmetic up to its handover between threads. The first
 * tests call the transforms directly, then blocks go through processBlock_internal and are read
 * back from the input pipe or as a mel spectrum, and static helpers are tested on made-up spectra
 * and positions. Expected values are worked out in the test from sizes, rates and frequencies.
 * Where a test compares mel bands after processing audio, it first sets the internal sample rate
 * in the shared MySharedData to the rate of its tones. The last two tests cover a size change that
 * has to reach the audio side.
 */
#include <gtest/gtest.h>

#include "core/SharedConstants.h"
#include "effects/FFTProcessor.h"
#include "effects/dsp/CircularBuffer.h"
#include "shared/MySharedData.h"
#include "support/AllocationCounter.h"
#include "support/TestHelpers.h"

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

TEST (FFTProcessor, TheSizeIsRoundedUpToAPowerOfTwo)
{
    FFTProcessor fft;
    EXPECT_EQ (fft.getFFTSize(), 2048);

    // 4000 and 5 lie between powers of two and go up to 4096 and 8, while 4096 and 1024 are powers
    // already and must stay. The window table has to follow the size, as it is multiplied sample
    // by sample.
    for (const auto& [asked, expected] : {std::pair{4000, 4096}, {4096, 4096}, {5, 8}, {1024, 1024}})
    {
        fft.setResolution (asked, true);
        EXPECT_EQ (fft.getFFTSize(), expected) << asked;
        EXPECT_EQ (fft.getWindow().size(), expected) << asked;
    }
}

TEST (FFTProcessor, TheWindowIsAPeriodicHann)
{
    FFTProcessor fft;
    fft.setResolution (64, true);
    const auto& w = fft.getWindow();

    EXPECT_EQ (w[0], 0.0f);
    // A periodic Hann is 0.5 * (1 - cos (2 pi i / 64)): its peak sits at i = 32, and at i = 16 the
    // cosine is 0, which leaves 0.5.
    EXPECT_FLOAT_EQ (w[32], 1.0f);
    EXPECT_FLOAT_EQ (w[16], 0.5f);
    EXPECT_NEAR (w[1], w[63], 1e-6f); // periodic: no second zero at the end
    EXPECT_GT (w[63], 0.0f);
}

TEST (FFTProcessor, ACosineLandsInItsBin)
{
    FFTProcessor fft;
    fft.setResolution (256, true);
    constexpr int n = 256, bin = 10;

    std::vector<float> input (n);
    // Ten whole periods fit into 256 samples, so without a window nothing leaks: bin 10 gets n / 2
    // = 128 and the other bins up to Nyquist get 0.
    for (int i = 0; i < n; ++i)
        input[(size_t) i] = std::cos (juce::MathConstants<float>::twoPi * (float) bin * (float) i / (float) n);

    juce::Array<std::complex<float>> spectrum;
    spectrum.resize (n);
    fft.calculateFFT (input.data(), spectrum, false);

    for (int k = 0; k <= n / 2; ++k)
        EXPECT_NEAR (std::abs (spectrum[k]), k == bin ? n / 2.0f : 0.0f, 1e-2f) << k;

    // With the last argument true the Hann window is applied first. Its mean of 0.5 halves the
    // peak to 64, and its cosine term puts half of that, 32, into the neighbouring bin.
    fft.calculateFFT (input.data(), spectrum, true);
    EXPECT_NEAR (std::abs (spectrum[bin]), n / 4.0f, 1e-2f);
    EXPECT_NEAR (std::abs (spectrum[bin + 1]), n / 8.0f, 1e-2f);
}

TEST (FFTProcessor, InverseUndoesForward)
{
    FFTProcessor fft;
    fft.setResolution (512, true);
    std::vector<float> input (512), output (512, 0.0f);
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = std::sin (0.1f * (float) i) + 0.3f * std::cos (1.7f * (float) i);

    juce::Array<std::complex<float>> spectrum;
    spectrum.resize (512);
    fft.calculateFFT (input.data(), spectrum, false);
    // The forward transform ran without the window, so the inverse must return the input at its
    // own level, with the factor 1 / 512 already taken into account.
    fft.inverseFFT (output.data(), spectrum);

    for (size_t i = 0; i < input.size(); ++i)
        ASSERT_NEAR (output[i], input[i], 1e-4f) << i;
}

namespace
{
// The second channel falls three times as fast as the first rises, so the mono mix has the slope
// (0.001 - 0.003) / 2 = -0.001. It differs from both channels, and a pipe fed from one channel
// alone would fail the comparison.
juce::AudioBuffer<float> rampBlock (int channels, int n, float offset)
{
    juce::AudioBuffer<float> block (channels, n);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < n; ++i)
            block.setSample (ch, i, offset + 0.001f * (float) i * (ch == 0 ? 1.0f : -3.0f));
    return block;
}

// The expected mix: the mean of the first two channels, or the single channel at full level rather
// than halved.
float monoOf (const juce::AudioBuffer<float>& block, int i)
{
    return block.getNumChannels() >= 2 ? 0.5f * (block.getSample (0, i) + block.getSample (1, i))
                                       : block.getSample (0, i);
}
} // namespace

TEST (FFTProcessor, EachBlockFeedsItsMonoMixToTheInputPipeUnchanged)
{
    for (const auto channels : {1, 2})
    {
        FFTProcessor fft;
        fft.prepareToPlay (48000.0, 512);
        // The block of 300 must be shorter than the window here, otherwise the pipe would receive
        // just its newest samples and the count below would not be 300.
        EXPECT_EQ (fft.getFFTSize(), 8192);

        auto block = rampBlock (channels, 300, 0.25f);
        // Built a second time from the same arguments, as a reference the processor has no access
        // to. The exact comparison with it shows that the block passes through unaltered.
        const auto before = rampBlock (channels, 300, 0.25f);
        juce::MidiBuffer midi;
        fft.processBlock_internal (block, midi);

        ASSERT_EQ (fft.getNumReadyInQueue(), 300) << channels;
        std::vector<float> drained (300);
        fft.getInputPipe().drain (drained.data(), 300);
        for (int i = 0; i < 300; ++i)
        {
            ASSERT_FLOAT_EQ (drained[(size_t) i], monoOf (before, i)) << channels << " channels, sample " << i;
            for (int ch = 0; ch < channels; ++ch)
                ASSERT_EQ (block.getSample (ch, i), before.getSample (ch, i));
        }
        EXPECT_TRUE (fft.signalPresent.load());
    }
}

TEST (FFTProcessor, ABlockAsLongAsTheWindowFeedsItsNewestSamplesButOne)
{
    FFTProcessor fft;
    fft.prepareToPlay (48000.0, 512);
    fft.setResolution (64, true);

    const auto block = rampBlock (2, 200, 0.0f);
    auto processed = block;
    juce::MidiBuffer midi;
    fft.processBlock_internal (processed, midi);

    // For a window of N = 64 the pipe takes at most N - 1 = 63 samples of a block. From 200
    // samples these are numbers 137 to 199, in their original order.
    ASSERT_EQ (fft.getNumReadyInQueue(), 63);
    std::vector<float> drained (63);
    fft.getInputPipe().drain (drained.data(), 63);
    for (int i = 0; i < 63; ++i)
        ASSERT_FLOAT_EQ (drained[(size_t) i], monoOf (block, 200 - 63 + i)) << i;
}

TEST (FFTProcessor, SwitchedOffItFeedsNothingAndASizeChangeEmptiesThePipe)
{
    FFTProcessor fft;
    fft.prepareToPlay (48000.0, 512);
    juce::MidiBuffer midi;

    fft.enabledParam.setParamValue (0.0f);
    auto block = rampBlock (2, 128, 0.5f);
    fft.processBlock_internal (block, midi);
    EXPECT_EQ (fft.getNumReadyInQueue(), 0);
    // The block itself is not silent, its level starts at 0.5, so the flag stays false because of
    // the switch and not because of the input.
    EXPECT_FALSE (fft.signalPresent.load());

    fft.enabledParam.setParamValue (1.0f);
    fft.processBlock_internal (block, midi);
    EXPECT_EQ (fft.getNumReadyInQueue(), 128);

    // 8192 is the size prepareToPlay has already chosen at 48 kHz. Asking for it again must leave
    // the 128 queued samples alone, while a real change to 4096 drops them.
    fft.setResolution (8192, true);
    EXPECT_EQ (fft.getNumReadyInQueue(), 128);
    fft.setResolution (4000, true);
    EXPECT_EQ (fft.getFFTSize(), 4096);
    EXPECT_EQ (fft.getNumReadyInQueue(), 0);
}

namespace
{
// Counts the change messages that arrive. They are delivered by the message loop, so a test has to
// pump it before it reads the count.
struct ChangeCounter : juce::ChangeListener
{
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    int count = 0;
};

// A sine that is the same in all channels. The offset is the number of samples already played, so
// passing b * n for block b joins the blocks without a jump in phase, which would spread energy
// into other bands.
juce::AudioBuffer<float> toneBlock (int channels, int n, double hz, double rate, int offset, float level = 0.5f)
{
    juce::AudioBuffer<float> block (channels, n);
    for (int i = 0; i < n; ++i)
    {
        const auto v = level * (float) std::sin (juce::MathConstants<double>::twoPi * hz * (offset + i) / rate);
        for (int ch = 0; ch < channels; ++ch)
            block.setSample (ch, i, v);
    }
    return block;
}
} // namespace

TEST (FFTProcessor, ASizeChangeSendsOneChangeMessageAndARepeatSendsNone)
{
    FFTProcessor fft;
    // Lets messages left over from construction go out before the counter is attached, so they
    // can't be counted as a size change.
    cantrel::test::pumpFor (50);
    ChangeCounter counter;
    fft.addChangeListener (&counter);

    fft.setResolution (4000, true);
    EXPECT_EQ (fft.getFFTSize(), 4096);
    cantrel::test::pumpFor (50);
    EXPECT_EQ (counter.count, 1);

    fft.setResolution (4000, true);
    // 4096 is what 4000 was rounded to, so this request changes nothing either: the comparison has
    // to be made on the rounded size.
    fft.setResolution (4096, true);
    cantrel::test::pumpFor (50);
    EXPECT_EQ (counter.count, 1);
    // The counter is declared after the analyser and is destroyed before it, so it must leave the
    // listener list first.
    fft.removeChangeListener (&counter);
}

TEST (FFTProcessor, PrepareGivesAHundredMillisecondWindowRoundedUp)
{
    // A tenth of a second is 4410, 4800 and 9600 samples at these rates, and the next powers of
    // two are 8192, 8192 and 16384.
    for (const auto& [rate, expected] : {std::pair{44100.0, 8192}, {48000.0, 8192}, {96000.0, 16384}})
    {
        FFTProcessor fft;
        fft.prepareToPlay (rate, 512);
        EXPECT_EQ (fft.getFFTSize(), expected) << rate;
        EXPECT_EQ (fft.getWindow().size(), expected) << rate;
    }
}

TEST (FFTProcessor, AfterAFifthOfASecondOfAToneTheMelSpectrumPeaksInTheBandNearestIt)
{
    juce::SharedResourcePointer<MySharedData> shared;
    shared->setInternalSampleRate (48000.0f);

    constexpr int bands = 64;
    for (const auto hz : {1000.0, 250.0, 5000.0})
    {
        FFTProcessor fft;
        fft.prepareToPlay (48000.0, 480);
        juce::MidiBuffer midi;
        // 20 blocks of 480 make 9600 samples, 0.2 s, which is more than the 8192 of the window, so
        // the window holds nothing but the tone.
        for (int b = 0; b < 20; ++b)
        {
            auto block = toneBlock (2, 480, hz, 48000.0, b * 480);
            fft.processBlock_internal (block, midi);
        }

        const auto* mel = fft.getMelSpectrum (bands, true);
        int peak = 0;
        for (int i = 1; i < bands; ++i)
            if (mel[i] > mel[peak])
                peak = i;

        // Band i is centred on the mel range's value at i / bands. The search takes the centre
        // closest in Hz, independently of the analyser's own band edges.
        int nearest = 0;
        for (int i = 1; i < bands; ++i)
            if (std::abs (AudioSpectrumMel.convertFrom0to1 ((float) i / bands) - hz)
                < std::abs (AudioSpectrumMel.convertFrom0to1 ((float) nearest / bands) - hz))
                nearest = i;

        EXPECT_EQ (peak, nearest) << hz << " Hz";
    }
}

TEST (FFTProcessor, WithTooLittleNewInputTheMelSpectrumStaysAsItWas)
{
    juce::SharedResourcePointer<MySharedData> shared;
    shared->setInternalSampleRate (48000.0f);
    FFTProcessor fft;
    fft.prepareToPlay (48000.0, 1024);
    juce::MidiBuffer midi;

    auto block = toneBlock (2, 1024, 440.0, 48000.0, 0);
    fft.processBlock_internal (block, midi);
    fft.processBlock_internal (block, midi);
    // The two calls form one iterator range, which is valid because both return a pointer to the
    // same buffer. The values are copied because the later call may write to that buffer again.
    const std::vector<float> first (fft.getMelSpectrum (32, true), fft.getMelSpectrum (32, true) + 32);

    // 1024 new samples, an eighth of the window. The tone moves from 440 to 3000 Hz so that a
    // spectrum computed afresh would show up as a difference.
    auto small = toneBlock (2, 8192 / 8, 3000.0, 48000.0, 0);
    fft.processBlock_internal (small, midi);
    const auto* again = fft.getMelSpectrum (32, true);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ (again[i], first[(size_t) i]) << i;
}

TEST (FFTProcessor, EqualSignalsInBothPipesGiveAZeroDecibelDifference)
{
    juce::SharedResourcePointer<MySharedData> shared;
    shared->setInternalSampleRate (48000.0f);
    FFTProcessor fft;
    fft.prepareToPlay (48000.0, 2048);

    // 6 * 2048 = 12288 samples fill the window of 8192 in both pipes, so no leading silence is
    // left in the comparison.
    for (int b = 0; b < 6; ++b)
    {
        auto a = toneBlock (2, 2048, 700.0, 48000.0, b * 2048);
        auto c = toneBlock (2, 2048, 700.0, 48000.0, b * 2048);
        fft.process_difference (a, c);
    }

    const auto* diff = fft.getMelDiffSpec (48);
    for (int i = 0; i < 48; ++i)
        EXPECT_FLOAT_EQ (diff[i], 0.0f) << i;
}

TEST (FFTProcessor, TheDifferenceIsTheInputLevelOverTheOutputLevel)
{
    juce::SharedResourcePointer<MySharedData> shared;
    shared->setInternalSampleRate (48000.0f);
    FFTProcessor fft;
    fft.prepareToPlay (48000.0, 2048);

    for (int b = 0; b < 6; ++b)
    {
        // The output goes in first and the input second. Input over output is 0.5 / 0.05 = 10,
        // which is +20 dB; swapped arguments would give -20.
        auto output = toneBlock (2, 2048, 700.0, 48000.0, b * 2048, 0.05f);
        auto input = toneBlock (2, 2048, 700.0, 48000.0, b * 2048, 0.5f);
        fft.process_difference (output, input);
    }

    const auto* diff = fft.getMelDiffSpec (48);
    // Reads the band closest to the tone, where both spectra are far above rounding noise.
    const auto band = juce::roundToInt (AudioSpectrumMel.convertTo0to1 (700.0f) * 48.0f);
    EXPECT_NEAR (diff[band], 20.0f, 0.01f);
}

TEST (FFTProcessor, AMelBandWithoutABinRepeatsTheBandBelowAndTheFirstGetsZero)
{
    // At 8 points and 48 kHz the bins lie 6 kHz apart: most low bands hold no bin at all.
    FFTProcessor fft;
    fft.setResolution (8, true);
    juce::Array<std::complex<float>> spectrum;
    for (int k = 0; k < 8; ++k)
        spectrum.add ({1.0f + (float) k, 0.0f});

    // Filled with -1, a value no magnitude can have, so a band that is left unwritten can't pass
    // for a zero.
    std::vector<float> out (16, -1.0f);
    FFTProcessor::buildMelSpec (spectrum, out.data(), 16, 48000.0f, 0, 0, nullptr, false);

    const auto hzOf = [] (int i) { return AudioSpectrumMel.convertFrom0to1 ((float) i / 16.0f); };
    EXPECT_EQ (out[0], 0.0f) << "the first band starts below the first bin above DC";
    for (int i = 1; i < 16; ++i)
    {
        // A band reaches from the centre below it to the centre above it. The last band has no
        // upper neighbour, so its upper edge mirrors the distance to the lower one.
        const auto lower = hzOf (i - 1), upper = i < 15 ? hzOf (i + 1) : 2.0f * hzOf (i) - hzOf (i - 1);
        const auto firstBin = (int) std::ceil (lower / 24000.0f * 4.0f),
                   lastBin = (int) std::floor (upper / 24000.0f * 4.0f);
        // Bins are counted in steps of 6 kHz. A band from 1 to 2 kHz would give firstBin = ceil
        // (0.17) = 1 and lastBin = floor (0.33) = 0: an empty range, so the value below is
        // repeated.
        if (lastBin < firstBin)
        {
            EXPECT_EQ (out[(size_t) i], out[(size_t) i - 1]) << i;
        }
    }
}

TEST (FFTProcessor, ATriangleWeighsEachBinByItsDistanceFromTheBandCentre)
{
    FFTProcessor fft;
    fft.setResolution (4096, true);
    juce::Array<std::complex<float>> spectrum;
    spectrum.resize (4096);
    const float binHz = 48000.0f / 4096.0f;
    const int bin = 200;
    // One bin at 200 * 11.71875 = 2343.75 Hz with magnitude 3 and phase pi / 2; the rest stay
    // zero. What a band shows is therefore its weight for this bin times 3.
    spectrum.set (bin, {0.0f, 3.0f});

    constexpr int bands = 40;
    std::vector<float> out ((size_t) bands), phases ((size_t) bands);
    juce::Array<float> phaseArray;
    phaseArray.resize (bands);
    FFTProcessor::buildMelSpec (spectrum, out.data(), bands, 48000.0f, 0, 0, &phaseArray, false);

    const float f = (float) bin * binHz;
    // Skips the first and the last band, which lack a neighbour on one side and so have no
    // triangle between three centres.
    for (int i = 1; i < bands - 1; ++i)
    {
        const auto c = AudioSpectrumMel.convertFrom0to1 ((float) i / bands);
        const auto l = AudioSpectrumMel.convertFrom0to1 ((float) (i - 1) / bands);
        const auto u = AudioSpectrumMel.convertFrom0to1 ((float) (i + 1) / bands);
        // The weight is 1 at the centre and falls to 0 at both neighbouring centres: a bin halfway
        // up the slope counts 0.5 and gives 1.5. Outside the triangle the formula turns negative,
        // hence the clamp to 0 below.
        const auto w = f <= c ? 1.0f - (c - f) / (c - l) : 1.0f - (f - c) / (u - c);
        EXPECT_NEAR (out[(size_t) i], juce::jmax (0.0f, w) * 3.0f, 1e-4f) << i;
        // A band with no weight for the bin has no defined phase, so the phase is compared just
        // where the bin contributes.
        if (w > 0.0f)
        {
            EXPECT_NEAR (phaseArray[i], juce::MathConstants<float>::halfPi, 1e-6f) << i;
        }
    }
}

TEST (FFTProcessor, TheWriteWindowTestIsCircular)
{
    struct Case
    {
        int position, start, count;
        bool inside;
    };
    // With 100 positions, a window of 20 from 90 covers 90 to 99 and 0 to 9. So 9 is the last one
    // inside and 10 the first outside: the start is included, the end is not.
    for (const auto& c :
         {Case{15, 10, 20, true}, Case{35, 10, 20, false}, Case{95, 90, 20, true}, Case{5, 90, 20, true},
          Case{50, 90, 20, false}, Case{10, 90, 20, false}, Case{9, 90, 20, true}})
        EXPECT_EQ (isInsideCircularWindow (c.position, c.start, c.count, 100), c.inside)
            << c.position << " in " << c.start << "+" << c.count;
}

TEST (FFTProcessor, NotesAreNamedWithTheirOctave)
{
    FFTProcessor fft;
    EXPECT_EQ (fft.getNoteName(), "");
    // The octave is note / 12 and the name note % 12: 61 gives 5 and 1, "C# 5". Natural notes
    // carry an extra space to keep the width. 0 and 120 lie outside the named range and give an
    // empty string.
    for (const auto& [note, name] :
         {std::pair{61, "C# 5"}, {60, "C  5"}, {69, "A  5"}, {119, "B  9"}, {0, ""}, {120, ""}})
    {
        fft.currentNote = (juce::int16) note;
        EXPECT_EQ (fft.getNoteName(), juce::String (name)) << note;
    }
}

TEST (FFTProcessor, ResizingWhileAudioRunsAndAViewReadsHandsNewPipesOverWithoutAllocatingOnTheAudioThread)
{
    juce::SharedResourcePointer<MySharedData> shared;
    shared->setInternalSampleRate (48000.0f);
    FFTProcessor fft;
    fft.prepareToPlay (48000.0, 256);

    std::atomic<bool> done{false};
    std::atomic<int> allocations{0};
    std::atomic<int> blocks{0};

    std::thread audio (
        [&]
        {
            // The block is built before the loop, so its own allocation stays out of the count,
            // which spans just the processing call.
            auto block = toneBlock (2, 256, 1000.0, 48000.0, 0);
            juce::MidiBuffer midi;
            while (!done.load())
            {
                cantrel::test::ScopedAllocationCount count;
                fft.processBlock_internal (block, midi);
                allocations += count.count();
                ++blocks;
                std::this_thread::yield();
            }
        });

    std::thread view (
        [&]
        {
            while (!done.load())
            {
                fft.getMelSpectrum (64, true);
                fft.getCurrentFFT();
                std::this_thread::yield();
            }
        });

    // Alternates between two sizes so that each call is a real change. The last index, 199, is
    // odd, which leaves 4096 as the final size.
    for (int i = 0; i < 200; ++i)
    {
        fft.setResolution (i % 2 == 0 ? 1024 : 4096, true);
        std::this_thread::sleep_for (std::chrono::microseconds (200));
    }

    done = true;
    audio.join();
    view.join();

    // Without a processed block the allocation count would be zero for no good reason.
    EXPECT_GT (blocks.load(), 0);
    EXPECT_EQ (allocations.load(), 0);
    EXPECT_EQ (fft.getFFTSize(), 4096);
}

TEST (FFTProcessor, ANewSizeReachesTheAudioSideAtItsNextBlock)
{
    FFTProcessor fft;
    fft.prepareToPlay (48000.0, 512);
    juce::MidiBuffer midi;
    auto block = toneBlock (1, 400, 100.0, 48000.0, 0);

    // The size changes after prepareToPlay and before the block. With the old 8192 the whole block
    // of 400 would have been queued.
    fft.setResolution (128, true);
    fft.processBlock_internal (block, midi);
    EXPECT_EQ (fft.getNumReadyInQueue(), 127) << "the block met the new size: its newest N - 1 samples";
}
