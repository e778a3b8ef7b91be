/*
 * Drives a pitch-shifting phase vocoder at three levels and checks it against numbers worked out
 * here. The upper tests feed a signal to the whole effect block by block, gather channel 0 and
 * compare it with the delayed input, with another slicing or with its spectrum. The middle ones
 * call the spectrum alteration directly on a channel state, and the phase helpers on single
 * values. The last one runs that alteration beside a plain bin-by-bin model over many frames,
 * comparing bits rather than values. State carries over between blocks and frames, so each case
 * starts with a fresh or cleared object, and prepare or resize comes before any processing.
 */
#include <gtest/gtest.h>

#include "audio/dsp/RealFFT.h"
#include "effects/Vocoder.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
/** A few sines well inside the band: nothing near the Nyquist bin, which the resynthesis leaves out. */
float chord (int i, double rate)
{
    const double t = i / rate;
    const double twoPi = juce::MathConstants<double>::twoPi;
    return (float) (0.3 * std::sin (twoPi * 440.0 * t) + 0.2 * std::sin (twoPi * 1234.5 * t + 1.0)
                    + 0.1 * std::sin (twoPi * 3100.0 * t + 2.0));
}

/** Runs the effect's own processing over `total` samples of a signal in blocks, returning channel 0. */
template <typename Signal>
std::vector<float> run (Vocoder& vocoder, int channels, int block, int total, Signal signal)
{
    std::vector<float> out;
    juce::AudioBuffer<float> buffer (channels, block);
    juce::MidiBuffer midi;
    // The signal goes through in whole blocks, so the result is `total` rounded up to a multiple
    // of `block`: 2000 samples in blocks of 3 give 2001.
    for (int start = 0; start < total; start += block)
    {
        // Processing is in place, so each channel is written afresh for every block; otherwise the
        // last output would become the next input.
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < block; ++i)
                buffer.setSample (ch, i, signal (start + i));
        vocoder.processBlock_internal (buffer, midi);
        for (int i = 0; i < block; ++i)
            out.push_back (buffer.getSample (0, i));
    }
    return out;
}

// Returns the energy of the difference from the delayed chord over the energy of the chord itself,
// in decibels. The factor is 10 because both sums are of squares: -60 dB is an error a thousandth
// of the signal's amplitude. `from` must be at least `delay`, or the comparison would use chord
// samples at negative times that were not fed in. An exact match gives minus infinity, which
// passes an upper limit.
double nullDepthDb (const std::vector<float>& out, int delay, int from, int to, double rate)
{
    double error = 0.0, signal = 0.0;
    for (int i = from; i < to; ++i)
    {
        const auto expected = chord (i - delay, rate);
        error += (out[(size_t) i] - expected) * (out[(size_t) i] - expected);
        signal += expected * expected;
    }
    return 10.0 * std::log10 (error / signal);
}
} // namespace

TEST (Vocoder, WithoutAShiftTheOutputIsTheInputDelayedByOneFrameWhateverTheBlocks)
{
    // Three quarters of a frame wait in the overlap-add, and one hop of silence leads the output, so that every
    // block finds its samples made: the lag is one frame for blocks of any length.
    constexpr double rate = 48000.0;
    // One length equals the frame, one is not a multiple of the 128-sample hop, and one is far
    // shorter than a hop. The prepared size stays at 512, so the frame and the expected lag do not
    // change.
    for (const auto block : {512, 500, 7})
    {
        Vocoder vocoder;
        vocoder.prepareToPlay (rate, 512);
        // The delay of 512 used below rests on this, so a different frame size stops the test
        // here.
        ASSERT_EQ (vocoder.getFrameSize(), 512);

        const auto out = run (vocoder, 2, block, 48 * 512, [rate] (int i) { return chord (i, rate); });
        // Starting at output sample 1024 compares from chord sample 512 on, leaving out the start
        // from silence.
        EXPECT_LT (nullDepthDb (out, 512, 1024, (int) out.size(), rate), -60.0) << "block " << block;
    }
}

TEST (Vocoder, TheOutputLeadsWithOneHopOfSilenceAndIsTheSameForAnySlicing)
{
    const auto ones = [] (int) { return 1.0f; };
    std::vector<float> reference;
    for (const auto block : {500, 128, 1, 333})
    {
        Vocoder vocoder;
        vocoder.prepareToPlay (48000.0, 500);
        // The total is 499500, a multiple of 500, 333 and 1. Blocks of 128 do not divide it and
        // run on to 499584.
        const auto out = run (vocoder, 1, block, 3 * 500 * 333, ones);

        for (int i = 0; i < vocoder.getFrameSize() / 4; ++i)
            ASSERT_EQ (out[(size_t) i], 0.0f) << i;
        // With a lag of 512 this sample belongs to input sample 987, well past the onset. A
        // constant input must come back at its own level, so a wrong gain or ripple in the
        // overlapping frames shows here.
        EXPECT_NEAR (out[1499], 1.0f, 1e-4f);

        if (reference.empty())
            reference = out;
        // The first slicing, 500, sets the reference and has the shortest output, so indexing by
        // the reference's size stays inside the later ones. Equality is exact because slicing must
        // not change the arithmetic.
        for (size_t i = 0; i < reference.size(); ++i)
            ASSERT_EQ (out[i], reference[i]) << "blocks of " << block << ", sample " << i;
    }
}

TEST (Vocoder, TheHostIsToldTheLagItMeasuresAtEveryPreparedBlockSize)
{
    // The frame, and with it the delay, follows the prepared block size: the next power of two at or above it,
    // at least 64. Through the road, in host blocks of the prepared size, an impulse on both channels comes out
    // at the reported latency and (but for the frames' small share of the dropped Nyquist bin) nowhere before:
    // the first meets the road's fade-in from its dry copy, the second the settled sound.
    constexpr int later = 3 * 8192;
    for (const auto prepared : {1, 500, 2048, 8192})
    {
        Vocoder vocoder;
        vocoder.loadDefaultPresetOnPrepare = false;
        vocoder.prepareToPlay (48000.0, prepared);
        const auto latency = vocoder.getLatencySamples();
        // Prepared sizes 1, 500, 2048 and 8192 give 64, 512, 2048 and 8192.
        EXPECT_EQ (latency, juce::jmax (64, juce::nextPowerOfTwo (prepared))) << prepared;

        // Each impulse has 24576 samples to itself, three times the largest frame, so the first
        // response is over before the second impulse arrives.
        juce::AudioBuffer<float> buffer (2, 2 * later);
        buffer.clear();
        for (const auto at : {0, later})
            for (int ch = 0; ch < 2; ++ch)
                buffer.setSample (ch, at, 1.0f);

        juce::MidiBuffer midi;
        for (int start = 0; start < buffer.getNumSamples(); start += prepared)
        {
            // Blocks of 500 leave a last one of 152 samples; the other sizes divide the length
            // exactly.
            const auto n = juce::jmin (prepared, buffer.getNumSamples() - start);
            // This buffer refers to the long buffer's own memory, so the output replaces the input
            // in place and can be searched afterwards.
            juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, start, n);
            midi.clear();
            vocoder.processBlock (block, midi);
        }

        for (const auto at : {0, later})
        {
            float early = 0.0f, peak = 0.0f;
            int where = -1;
            for (int i = at; i < at + later; ++i)
            {
                const auto x = std::abs (buffer.getSample (0, i));
                // Anything before the reported latency counts as early sound. For the second
                // impulse this also catches a tail left over from the first.
                if (i < at + latency)
                    early = std::max (early, x);
                // The strict comparison keeps the first of equal peaks.
                if (x > peak)
                    peak = x, where = i;
            }
            // A unit impulse is spread evenly over a frame's bins, so dropping one of 64 changes
            // the result by roughly 1/64, or 0.016. The limits of 0.05 here and 0.9 for the peak
            // leave room for that.
            EXPECT_LT (early, 0.05f) << "prepared for " << prepared << ", impulse at " << at;
            EXPECT_EQ (where, at + latency) << "prepared for " << prepared << ", impulse at " << at;
            EXPECT_GT (peak, 0.9f) << "prepared for " << prepared << ", impulse at " << at;
        }
    }
}

TEST (Vocoder, AnOctaveUpMovesABinCentredToneToTwiceItsFrequency)
{
    // At 32 kHz a frame of 512 has bins 62.5 Hz apart: 1 kHz is bin 16.
    constexpr double rate = 32000.0;
    Vocoder vocoder;
    vocoder.prepareToPlay (rate, 512);
    // The parameter is found by position, so the name is checked before use: a reordered list
    // fails here instead of shifting nothing.
    auto* pitch = dynamic_cast<juce::RangedAudioParameter*> (vocoder.getParameters()[1]);
    ASSERT_NE (pitch, nullptr);
    ASSERT_EQ (pitch->getName (64), "Pitch Shift");
    // The host-facing setter takes a value from 0 to 1, so the 12 semitones are converted first.
    pitch->setValueNotifyingHost (pitch->convertTo0to1 (12.0f));

    const auto out = run (vocoder, 2, 512, 40 * 512,
                          [rate] (int i)
                          { return 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * 1000.0 * i / rate); });

    // The last 8192 of 20480 samples are analysed, long after the onset. Bins are then 3.90625 Hz
    // apart, which puts 2 kHz exactly on bin 512 and 1 kHz on bin 256.
    constexpr int n = 8192;
    RealFFT fft;
    fft.prepare (n);
    std::vector<float> frame (n);
    std::vector<std::complex<float>> bins ((size_t) fft.getNumBins());
    // A Hann window keeps the tone's energy within a few bins, so leakage from the cut edges does
    // not count as stray sound.
    for (int i = 0; i < n; ++i)
        frame[(size_t) i] = out[out.size() - n + (size_t) i] * 0.5f
                            * (1.0f - std::cos (juce::MathConstants<float>::twoPi * (float) i / n));
    fft.forward (frame.data(), bins.data());

    const int target = (int) std::lround (2000.0 * n / rate), source = (int) std::lround (1000.0 * n / rate);
    double near = 0.0, rest = 0.0, atSource = 0.0;
    for (int k = 0; k < fft.getNumBins(); ++k)
    {
        // The norm is the squared magnitude, hence the factor of 10 in the decibels below. Bins
        // 504 to 520 count as the wanted tone. Those around the source count in `rest` too, and
        // have the stricter limit of their own.
        const double e = std::norm (bins[(size_t) k]);
        (std::abs (k - target) <= 8 ? near : rest) += e;
        if (std::abs (k - source) <= 2)
            atSource += e;
    }
    EXPECT_LT (10.0 * std::log10 (rest / near), -30.0);
    EXPECT_LT (10.0 * std::log10 (atSource / near), -40.0);
}

TEST (Vocoder, BinsMoveByTheRatioAndNeighboursMeetingInOneBinAddTheirPowers)
{
    VocoderChannelState state;
    state.resize (64);

    // Bins 9 and 10 meet in bin 5: magnitudes 2 and 3 give the root of 4 + 9, and the louder one's frequency
    // and phase (the output bin starts to sound here, so it starts at that phase).
    state.spectrum.set (9, {2.0f, 0.0f});
    state.spectrum.set (10, {0.0f, 3.0f});
    // Targets round half up: 9 * 0.5 = 4.5 goes to 5, and 10 * 0.5 is 5 already.
    alterVocoderSpectrum (state, 64, 16, 0.5f);
    EXPECT_FLOAT_EQ (state.synthesisMagnitude[5], std::sqrt (13.0f));
    EXPECT_FLOAT_EQ (state.synthesisFrequency[5], 0.5f * state.analysisFrequency[10]);
    EXPECT_NEAR (std::arg (state.synthesisSpectrum[5]), juce::MathConstants<float>::halfPi, 1.0e-6f);

    // Phases and the record of which bins sound carry from call to call, so the next case needs a
    // cleared state to count as an onset.
    state.clear();
    // Filling the lower half is enough: the alteration reads the bins below the middle and makes
    // the mirrored ones itself.
    state.spectrum.set (7, {1.0f, 0.0f});
    state.spectrum.set (20, {1.0f, 0.0f});
    alterVocoderSpectrum (state, 64, 16, 2.0f);
    EXPECT_FLOAT_EQ (state.synthesisMagnitude[14], 1.0f);
    EXPECT_FLOAT_EQ (state.synthesisFrequency[14], 2.0f * state.analysisFrequency[7]);
    EXPECT_FLOAT_EQ (state.synthesisMagnitude[40], 1.0f) << "gathered beyond the Nyquist bin";
    EXPECT_EQ (state.synthesisSpectrum[40], std::complex<float>()) << "but never turned into output";
    EXPECT_NE (state.synthesisSpectrum[14], std::complex<float>());
    // Bin 50 is 64 - 14. The upper half must mirror the lower as conjugates for the inverse
    // transform to give a real signal.
    EXPECT_EQ (state.synthesisSpectrum[50], std::conj (state.synthesisSpectrum[14]));

    // 0.01 semitones is within 0.001 of no shift: the spectrum passes as it was, without the Nyquist bin.
    state.clear();
    for (int k = 0; k < 64; ++k)
        state.spectrum.set (k, {1.0f, (float) k * 0.01f});
    // A magnitude of 1e-6 lies under the silence threshold of 1e-5, so this bin must come out as
    // zero even without a shift.
    state.spectrum.set (3, {1e-6f, 0.0f});
    // The ratio is about 1.00058.
    alterVocoderSpectrum (state, 64, 16, (float) std::pow (2.0, 0.01 / 12.0));
    for (int k = 0; k < 32; ++k)
    {
        const auto expected = k == 3 ? std::complex<float>() : state.spectrum[k];
        // The bins pass through magnitude and phase and back, so they agree within rounding rather
        // than exactly.
        EXPECT_NEAR (state.synthesisSpectrum[k].real(), expected.real(), 1e-6f) << k;
        EXPECT_NEAR (state.synthesisSpectrum[k].imag(), expected.imag(), 1e-6f) << k;
    }
    EXPECT_EQ (state.synthesisSpectrum[32], std::complex<float>());
}

TEST (Vocoder, WrapPhaseMapsIntoMinusPiToPi)
{
    const float pi = juce::MathConstants<float>::pi;
    // The range includes -pi and leaves out +pi: 3 pi lies on the boundary and goes down two turns
    // to -pi, while -pi stays where it is.
    for (const auto& [x, wrapped] :
         {std::pair{0.0f, 0.0f}, {3.0f * pi, -pi}, {-pi, -pi}, {2.5f, 2.5f}, {7.0f, 7.0f - 2.0f * pi}})
        EXPECT_NEAR (wrap_phase (x), wrapped, 1e-5f) << x;
}

TEST (Vocoder, TinyPreparedBlocksStillMakeProgress)
{
    for (const int block : {1, 2, 3})
    {
        Vocoder vocoder;
        vocoder.prepareToPlay (48000.0, block);
        EXPECT_EQ (vocoder.getFrameSize(), 64) << block;
        const auto out = run (vocoder, 2, block, 2000, [] (int i) { return chord (i, 48000.0); });
        // This is 2000 rounded up to whole blocks: 2000 for 1 and 2, and 1998 + 3 = 2001 for 3.
        EXPECT_EQ ((int) out.size(), 2000 - 2000 % block + (2000 % block ? block : 0));
    }
}

TEST (Vocoder, AMonoBlockUsesChannelZeroAndAClearedBlockIsSilence)
{
    Vocoder vocoder;
    vocoder.prepareToPlay (48000.0, 256);
    // All three channels get the same chord, so silence on the third must come from the effect.
    juce::AudioBuffer<float> block (3, 256);
    juce::MidiBuffer midi;
    for (int b = 0; b < 10; ++b)
    {
        for (int ch = 0; ch < 3; ++ch)
            for (int i = 0; i < 256; ++i)
                block.setSample (ch, i, chord (b * 256 + i, 48000.0));
        vocoder.processBlock_internal (block, midi);
    }
    EXPECT_GT (block.getMagnitude (0, 0, 256), 0.1f);
    EXPECT_EQ (block.getMagnitude (2, 0, 256), 0.0f) << "channels beyond two are silenced";

    for (int b = 0; b < 10; ++b)
    {
        // Without clearing each time, the chord's tail written by one call would be fed back in by
        // the next.
        block.clear();
        vocoder.processBlock_internal (block, midi);
    }
    // The lag is one 256-sample frame, so ten silent blocks flush the chord, and what remains must
    // be exactly zero.
    EXPECT_EQ (block.getMagnitude (0, 0, 256), 0.0f);
}

TEST (Vocoder, ThePhaseOfABinIsTheLibrarysArctangentToTheBit)
{
    // Comparing bits tells 0 from -0, which compare equal as floats; copying the bytes is the
    // defined way to read them.
    const auto bitsOf = [] (float f)
    {
        std::uint32_t u;
        std::memcpy (&u, &f, sizeof u);
        return u;
    };
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    // Signed zeros, infinities, NaN, denormals and values near the float limit meet each other in
    // all 256 pairs. Pairing with 1 makes the ratio y/x equal to each listed value.
    const float specials[] = {0.0f, -0.0f, 1.0f,    -1.0f,   1.0e-45f, -1.0e-38f, 3.0e38f, inf,
                              -inf, nan,   0.4375f, 0.6875f, 1.1875f,  2.4375f,   3.0e-9f, 4.0e7f};
    for (const auto y : specials)
        for (const auto x : specials)
        {
            // The arctangent takes y first, the complex number x first. NaN results are checked
            // for being NaN and not by bits, since a NaN has many bit patterns.
            const auto expected = std::atan2 (y, x), phase = phaseOf ({x, y});
            if (std::isnan (expected))
                EXPECT_TRUE (std::isnan (phase)) << y << ", " << x;
            else
                EXPECT_EQ (bitsOf (phase), bitsOf (expected)) << y << ", " << x;
        }

    // Every order of magnitude a spectrum can hold, in every quadrant, raw bit patterns, and now and then one of
    // the specials among them, one bin at a time and four at a time.
    juce::Random random (17);
    std::vector<std::complex<float>> bins (4096);
    std::vector<float> phases (bins.size());
    for (int round = 0; round < 500; ++round)
    {
        for (size_t i = 0; i < bins.size(); ++i)
        {
            float x, y;
            if (random.nextInt (100) == 0)
            {
                // The index range has to match the table's 16 entries: too large reads past its
                // end, too small leaves entries out.
                x = specials[random.nextInt (16)];
                y = specials[random.nextInt (16)];
            }
            else if (i % 2 == 0)
            {
                // The two parts draw their exponents separately, from -60 to 59, so one is often
                // vastly larger than the other and the angle lies very close to an axis.
                x = std::ldexp (2.0f * random.nextFloat() - 1.0f, random.nextInt (120) - 60);
                y = std::ldexp (2.0f * random.nextFloat() - 1.0f, random.nextInt (120) - 60);
            }
            else
            {
                const auto a = (std::uint32_t) random.nextInt(), b = (std::uint32_t) random.nextInt();
                std::memcpy (&x, &a, sizeof x);
                std::memcpy (&y, &b, sizeof y);
            }
            bins[i] = {x, y};
        }
        phasesOf (bins.data(), phases.data(), (int) bins.size());
        for (size_t i = 0; i < bins.size(); ++i)
        {
            const auto expected = std::atan2 (bins[i].imag(), bins[i].real());
            // NaN bins are passed over here because their bits are not fixed.
            if (std::isnan (expected))
                continue;
            ASSERT_EQ (bitsOf (phaseOf (bins[i])), bitsOf (expected)) << bins[i];
            ASSERT_EQ (bitsOf (phases[i]), bitsOf (expected)) << bins[i];
        }
    }
}

namespace
{
/** The alteration written plainly, bin by bin, with the library's arctangent, hypotenuse and polar form. */
struct PlainVocoder
{
    // Arrays have the full frame length, since shifted bins can be gathered above the middle. All
    // start at zero with nothing sounding, so each bin's first sound is an onset.
    explicit PlainVocoder (int n)
        : lastPhase ((size_t) n)
        , synthesisPhase ((size_t) n)
        , magnitude ((size_t) n)
        , frequency ((size_t) n)
        , loudest ((size_t) n)
        , start ((size_t) n)
        , sounding ((size_t) n)
        , out ((size_t) n)
    {
    }

    // Brings a phase into -pi up to, but not including, +pi by taking away the nearest whole
    // number of turns: 7 / 6.283 + 0.5 = 1.61 means one turn, leaving 0.717. The division is in
    // float and the rest in double; changing that mix changes the last bits.
    static float wrap (float x)
    {
        const double twoPi = juce::MathConstants<double>::twoPi;
        return (float) ((double) x - twoPi * std::floor ((double) (x / (float) twoPi) + 0.5));
    }

    // A NaN in either part becomes zero on its own, leaving the other part as it is.
    static std::complex<float> polar (float m, float phase)
    {
        const auto z = std::polar (m, phase);
        return {std::isnan (z.real()) ? 0.0f : z.real(), std::isnan (z.imag()) ? 0.0f : z.imag()};
    }

    // Works in two passes. The first measures each input bin's frequency from its phase change and
    // gathers it at its target; the second advances the phase of each output bin that has power
    // and writes it with its mirror. Without a shift the first pass writes the output itself.
    // `hop` must not be zero, as it is divided by.
    void alter (const std::vector<std::complex<float>>& x, int hop, float ratio)
    {
        const int size = (int) x.size(), half = size / 2;
        const double twoPi = juce::MathConstants<double>::twoPi;
        // `advance` is the phase bin 1 turns through in one hop, and `perRadian` turns extra phase
        // into bins. With a hop of a quarter frame they are pi/2 and about 0.637.
        const float advance = (float) (twoPi * hop / size), perRadian = (float) size / (float) hop / (float) twoPi;
        const bool unshifted = std::abs (ratio - 1.0f) < 0.001f;
        std::fill (magnitude.begin(), magnitude.end(), 0.0f);
        std::fill (frequency.begin(), frequency.end(), 0.0f);
        std::fill (loudest.begin(), loudest.end(), 0.0f);
        std::fill (out.begin(), out.end(), std::complex<float>());
        for (int k = 0; k < half; ++k)
        {
            const float m = std::hypot (x[(size_t) k].real(), x[(size_t) k].imag());
            if (m < 0.00001f)
            {
                // The remembered phase is reset, so when the bin returns its frequency is measured
                // against zero and not an outdated phase.
                lastPhase[(size_t) k] = 0.0f;
                // `sounding` belongs to output bins. Without a shift, input and output bins are
                // the same, so it is settled here; with one, the second pass decides it, and
                // clearing it here would restart a bin fed by other inputs.
                if (unshifted)
                    sounding[(size_t) k] = false;
                continue;
            }
            const float phase = std::atan2 (x[(size_t) k].imag(), x[(size_t) k].real());
            // The phase change beyond what bin k itself would make gives the offset from k. For k
            // = 8 and a quarter hop the expected turn is 4 pi, so a change of 0.3 radians means
            // 0.3 * 0.637, a frequency of 8.19 bins.
            const float f = wrap (phase - lastPhase[(size_t) k] - (float) k * advance) * perRadian + (float) k;
            lastPhase[(size_t) k] = phase;
            if (unshifted)
            {
                // Keeping the phase and the sounding mark up to date lets a shift that starts
                // later continue from here.
                synthesisPhase[(size_t) k] = phase;
                sounding[(size_t) k] = true;
                out[(size_t) k] = polar (m, phase);
                // Bin 0 has no mirror: its index would be `size`, one past the end.
                if (k > 0)
                    out[(size_t) (size - k)] = std::conj (out[(size_t) k]);
                continue;
            }
            const int target = (int) std::floor ((double) ((float) k * ratio) + 0.5);
            // Targets from the middle up are still gathered but not resynthesised; those beyond
            // the frame are dropped, as there is no slot for them.
            if (target < size)
            {
                // Powers add; the loudest bin gives the frequency and the phase to start from.
                magnitude[(size_t) target] = (float) ((double) magnitude[(size_t) target] + (double) m * (double) m);
                // Of equally loud bins the lowest wins, as they come in rising order.
                if (m > loudest[(size_t) target])
                {
                    loudest[(size_t) target] = m;
                    start[(size_t) target] = phase;
                    frequency[(size_t) target] = f * ratio;
                }
            }
        }
        if (unshifted)
            return;
        for (auto& power : magnitude)
            power = (float) std::sqrt ((double) power);
        if (magnitude[0] != 0.0f)
        {
            // A bin already sounding moves on by its frequency over one hop, so successive frames
            // join smoothly; one that was silent takes the phase of its loudest source.
            synthesisPhase[0] = sounding[0] ? wrap (synthesisPhase[0] + frequency[0] * advance) : start[0];
            out[0] = polar (magnitude[0], synthesisPhase[0]);
        }
        sounding[0] = magnitude[0] != 0.0f;
        // Stopping below the middle leaves the Nyquist bin at the zero it was filled with.
        for (int k = 1; k < half; ++k)
        {
            if (magnitude[(size_t) k] == 0.0f)
            {
                // The next sound in this bin then counts as an onset and not as a continuation of
                // the old phase.
                sounding[(size_t) k] = false;
                continue;
            }
            // The advance is split into the offset from k and k itself. In exact arithmetic that
            // equals the frequency times the advance, but it rounds differently, and the bits must
            // match.
            synthesisPhase[(size_t) k] =
                sounding[(size_t) k] ? wrap (synthesisPhase[(size_t) k] + (frequency[(size_t) k] - (float) k) * advance
                                             + (float) k * advance)
                                     : start[(size_t) k];
            sounding[(size_t) k] = true;
            out[(size_t) k] = polar (magnitude[(size_t) k], synthesisPhase[(size_t) k]);
            out[(size_t) (size - k)] = std::conj (out[(size_t) k]);
        }
    }

    // `lastPhase`, `synthesisPhase` and `sounding` carry from frame to frame; the others are
    // refilled in each call. `lastPhase` is indexed by input bin, the rest by output bin.
    std::vector<float> lastPhase, synthesisPhase, magnitude, frequency, loudest, start;
    std::vector<bool> sounding;
    std::vector<std::complex<float>> out;
};
} // namespace

TEST (Vocoder, TheAlterationIsThePlainBinByBinFormulaToTheBit)
{
    // Frames of random bins of every size, silent runs and single silent bins among them, through shifts up and
    // down and none; the state carries from frame to frame, so phases run on as they do in use.
    const auto bitsOf = [] (float f)
    {
        std::uint32_t u;
        std::memcpy (&u, &f, sizeof u);
        return u;
    };
    for (const int n : {64, 512, 2048})
        for (const float ratio : {1.0f, 1.4983071f, 0.5f, 0.8908987f, 2.0f})
        {
            SCOPED_TRACE (juce::String (n) + " bins at " + juce::String (ratio));
            VocoderChannelState state;
            state.resize (n);
            PlainVocoder plain (n);
            juce::Random random (n + (int) (ratio * 1000.0f));
            std::vector<std::complex<float>> x ((size_t) n);
            for (int frame = 0; frame < 12; ++frame)
            {
                for (int k = 0; k < n; ++k)
                {
                    // Scales run from 1 down to 2^-23, so some bins not meant to be silent also
                    // fall under the 1e-5 threshold.
                    const auto scale = std::ldexp (1.0f, -random.nextInt (24));
                    // About one bin in six is silent by chance. Besides that, every fifth group of
                    // 16 is silent and the pattern moves with the frame, so bins keep stopping and
                    // starting and take both phase branches.
                    const bool silent = random.nextInt (6) == 0 || (k / 16) % 5 == frame % 5;
                    x[(size_t) k] = silent ? std::complex<float> (1.0e-6f * random.nextFloat(), 0.0f)
                                           : std::complex<float> (scale * (2.0f * random.nextFloat() - 1.0f),
                                                                  scale * (2.0f * random.nextFloat() - 1.0f));
                    state.spectrum.set (k, x[(size_t) k]);
                }
                alterVocoderSpectrum (state, n, n / 4, ratio);
                plain.alter (x, n / 4, ratio);
                // The whole frame is compared, so the mirrored half and the empty Nyquist bin are
                // covered, down to the sign of zeros.
                for (int k = 0; k < n; ++k)
                {
                    ASSERT_EQ (bitsOf (state.synthesisSpectrum[k].real()), bitsOf (plain.out[(size_t) k].real()))
                        << frame << ", " << k;
                    ASSERT_EQ (bitsOf (state.synthesisSpectrum[k].imag()), bitsOf (plain.out[(size_t) k].imag()))
                        << frame << ", " << k;
                }
                // Phases are compared below the middle, since the plain model updates none above
                // it. A carried phase that drifted would spoil later frames, so it is checked
                // after each one.
                for (int k = 0; k < n / 2; ++k)
                {
                    ASSERT_EQ (bitsOf (state.lastPhase[k]), bitsOf (plain.lastPhase[(size_t) k])) << frame << ", " << k;
                    ASSERT_EQ (bitsOf (state.synthesisPhase[k]), bitsOf (plain.synthesisPhase[(size_t) k]))
                        << frame << ", " << k;
                }
            }
        }
}
