/*
 * Tests a stereo widener that works on overlapping windowed frames: the left channel must be the
 * delayed mono sum, and the right the same spectrum with the bins of a band turned in phase.
 * Simple properties come first, such as latency, equal channels without a shift, low correlation
 * with one, and independence of block sizes. A slow double-precision model then predicts both
 * channels sample by sample. The widener keeps its frame history and a slowly moving drift between
 * calls, so instances that are compared need the same seed, the same settings and the same number
 * of earlier frames.
 */
#include <gtest/gtest.h>

#include "dsp/VectorPaths.h"
#include "effects/dsp/PhaseWidener.h"

#include <array>
#include <cmath>
#include <complex>
#include <cstring>

namespace
{
constexpr double rate = 48000.0;
constexpr int fftSize = 1024;

juce::AudioBuffer<float> stereoSine (int numSamples, double hz, float level = 0.5f)
{
    juce::AudioBuffer<float> buffer (2, numSamples);
    for (int i = 0; i < numSamples; ++i)
    {
        // The phase comes from the index in double rather than from a running sum, so long signals
        // gather no phase error.
        const auto v = level * (float) std::sin (juce::MathConstants<double>::twoPi * hz * i / rate);
        buffer.setSample (0, i, v);
        buffer.setSample (1, i, v);
    }
    return buffer;
}

juce::AudioBuffer<float> noise (int numSamples, juce::int64 seed)
{
    juce::Random random (seed);
    juce::AudioBuffer<float> buffer (2, numSamples);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (ch, i, random.nextFloat() - 0.5f);
    return buffer;
}

// Runs the buffer through the widener in place, going round the list of sizes until the buffer is
// used up. The list must not be empty, and its sizes must be positive for the loop to advance.
void processInBlocks (PhaseWidener& widener, juce::AudioBuffer<float>& buffer, const std::vector<int>& sizes)
{
    int start = 0;
    for (size_t k = 0; start < buffer.getNumSamples(); ++k)
    {
        const auto n = juce::jmin (sizes[k % sizes.size()], buffer.getNumSamples() - start);
        // This buffer only refers to the caller's samples from `start` on, so the widener writes
        // straight into `buffer`.
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, start, n);
        widener.process (block, n);
        start += n;
    }
}
} // namespace

// Gives the widener a suite of its own; each TEST_P on it runs once for either value of
// testing::Bool().
class PhaseWidenerOnEachPath : public OnEachVectorPath
{
};

INSTANTIATE_TEST_SUITE_P (Paths, PhaseWidenerOnEachPath, testing::Bool(), vectorPathName);

TEST_P (PhaseWidenerOnEachPath, LeftIsOneAndAHalfTimesTheMonoSumDelayedByTheLatency)
{
    PhaseWidener widener (1);
    widener.prepare (rate, fftSize);
    widener.setParameters (1.0f, 20.0f, 20000.0f);

    // Equal channels: the mono sum is the input itself. With a periodic Hann window applied twice at
    // four-fold overlap the squared windows add up to 1.5.
    const auto input = stereoSine (8 * fftSize, 1000.0);
    // Processing overwrites its buffer, so the input is kept apart for the comparison.
    auto output = input;
    widener.process (output, output.getNumSamples());

    const auto latency = widener.getLatencySamples();
    EXPECT_EQ (latency, fftSize - 1);
    // Starting two frame lengths in keeps `i - latency` inside the input: the first index read is
    // 2048 - 1023 = 1025.
    for (int i = 2 * fftSize; i < output.getNumSamples(); ++i)
        ASSERT_NEAR (output.getSample (0, i), 1.5f * input.getSample (0, i - latency), 2.0e-4f) << i;
}

TEST_P (PhaseWidenerOnEachPath, ChannelsStayEqualWhenNothingIsShifted)
{
    struct Case
    {
        float width, minHz, maxHz;
    };
    // Three ways to shift nothing: a width of zero, a band above the 24 kHz limit, and a band that
    // falls between two bins. Bins lie 48000 / 1024 = 46.875 Hz apart, so 5 to 10 Hz holds neither
    // bin 0 nor bin 1.
    for (const auto c : {Case{0.0f, 20.0f, 20000.0f}, Case{1.0f, 30000.0f, 40000.0f}, Case{1.0f, 5.0f, 10.0f}})
    {
        PhaseWidener widener (2);
        widener.prepare (rate, fftSize);
        widener.setParameters (c.width, c.minHz, c.maxHz);

        auto buffer = noise (6 * fftSize, 3);
        widener.process (buffer, buffer.getNumSamples());

        // Both channels must agree from the first sample on, so the start-up is not skipped here.
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            ASSERT_EQ (buffer.getSample (0, i), buffer.getSample (1, i)) << "width " << c.width << " at " << i;
    }
}

TEST_P (PhaseWidenerOnEachPath, ShiftedBandDecorrelatesTheRightChannel)
{
    PhaseWidener widener (4);
    widener.prepare (rate, fftSize);
    widener.setParameters (1.0f, 20.0f, 20000.0f);

    auto buffer = noise (16 * fftSize, 5);
    widener.process (buffer, buffer.getNumSamples());

    double ll = 0, rr = 0, lr = 0;
    // The first two frame lengths are left out, so the start-up does not weigh on the sums.
    for (int i = 2 * fftSize; i < buffer.getNumSamples(); ++i)
    {
        const double l = buffer.getSample (0, i), r = buffer.getSample (1, i);
        ll += l * l;
        rr += r * r;
        lr += l * r;
    }
    // With a silent right channel the quotient below would be 0 / 0, so its energy is checked
    // separately.
    EXPECT_GT (rr, 0.0);
    // The normalised correlation is 1 for equal channels and -1 for inverted ones; the absolute
    // value rules out both.
    EXPECT_LT (std::abs (lr) / std::sqrt (ll * rr), 0.5);
}

TEST_P (PhaseWidenerOnEachPath, AnyBlockSlicingGivesTheSameOutputAsOneLongBlock)
{
    const auto input = noise (10 * fftSize + 37, 9);

    // One seed for both gives them the same phase table, without which their outputs could not be
    // equal.
    PhaseWidener whole (7), sliced (7);
    for (auto* w : {&whole, &sliced})
    {
        w->prepare (rate, fftSize);
        w->setParameters (0.8f, 200.0f, 8000.0f);
    }

    auto expected = input;
    whole.process (expected, expected.getNumSamples());

    auto actual = input;
    // The sizes lie below, at and well above the hop of 256 samples, so frames fall due at many
    // places within a block and sometimes several in one.
    processInBlocks (sliced, actual, {441, 1, 255, 256, 1000, 3, 700});

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_EQ (actual.getSample (ch, i), expected.getSample (ch, i)) << ch << " " << i;
}

TEST (PhaseWidener, PhaseTableIsUniformInMinusPiToPiAndDiffersPerSeed)
{
    PhaseWidener a (11), b (12);
    double sum = 0;
    int differing = 0;
    for (int j = 0; j < PhaseWidener::phaseTableSize; ++j)
    {
        EXPECT_GE (a.getPhaseOffset (j), -juce::MathConstants<float>::pi);
        EXPECT_LT (a.getPhaseOffset (j), juce::MathConstants<float>::pi);
        // Uniform values over a range symmetric about zero average close to zero; an offset or
        // one-sided table would miss the bound below.
        sum += a.getPhaseOffset (j);
        differing += a.getPhaseOffset (j) != b.getPhaseOffset (j) ? 1 : 0;
    }
    EXPECT_NEAR (sum / PhaseWidener::phaseTableSize, 0.0, 0.15);
    // Up to nine entries may coincide by chance between the two seeds.
    EXPECT_GT (differing, PhaseWidener::phaseTableSize - 10);
}

namespace
{
struct ReferenceCase
{
    int fftSize;
    double rate;
    float width, minHz, maxHz;
    int framesBefore; // frames run on silence first, so the drift has moved on when the signal comes
};

/** The widener's output worked out the slow way, in double: each hop's Hann-windowed mono frame through a naive
    DFT, the bin at half the size dropped, the right channel's band bins turned by table * width plus the drift
    term, both resynthesised by a naive inverse DFT, windowed again and overlap-added N - 1 samples late. */
std::array<std::vector<double>, 2> referenceWidener (const PhaseWidener& widener, const ReferenceCase& c,
                                                     const juce::AudioBuffer<float>& input)
{
    const auto n = c.fftSize, hop = n / 4, length = input.getNumSamples();
    const auto twoPi = juce::MathConstants<double>::twoPi;

    std::vector<double> window ((size_t) n), mono ((size_t) length);
    // Dividing by n and not by n - 1 makes the window periodic: for n = 4 it is 0, 0.5, 1, 0.5.
    // The squared windows add up to a constant only in that form.
    for (int i = 0; i < n; ++i)
        window[(size_t) i] = 0.5 - 0.5 * std::cos (twoPi * i / n);
    for (int t = 0; t < length; ++t)
        mono[(size_t) t] = 0.5 * ((double) input.getSample (0, t) + (double) input.getSample (1, t));

    std::array<std::vector<double>, 2> output{std::vector<double> ((size_t) length),
                                              std::vector<double> ((size_t) length)};

    // A frame falls due after each hop of input, the first one as soon as one hop has arrived. For
    // n = 64 it starts at -48, so its first 48 positions count as silence.
    for (int frame = 1; frame * hop <= length; ++frame)
    {
        const auto first = frame * hop - n; // the input sample under window position 0
        std::vector<std::complex<double>> bins ((size_t) (n / 2));
        for (int k = 0; k < n / 2; ++k)
            for (int i = 0; i < n; ++i)
                if (first + i >= 0)
                    bins[(size_t) k] +=
                        mono[(size_t) (first + i)] * window[(size_t) i] * std::polar (1.0, -twoPi * k * i / n);

        // The drift moves by 0.002 radians a frame and counts the silent frames too; after 500000
        // of them it stands at 1000 radians.
        const auto drift = 0.002 * (c.framesBefore + frame - 1);
        // Only the copy is turned; the left channel is resynthesised from the untouched bins.
        auto turned = bins;
        for (int k = 0; k < n / 2; ++k)
        {
            const auto hz = c.rate * k / n;
            // Both limits are inclusive. At 48 kHz and n = 64 the bins lie 750 Hz apart, so a band
            // from 1000 to 10000 Hz takes bins 2 to 13, that is 1500 to 9750 Hz.
            if (hz >= c.minHz && hz <= c.maxHz)
            {
                const auto shift =
                    (double) widener.getPhaseOffset (k) * c.width + std::sin (0.02 * k + drift) * 0.15 * c.width;
                // Multiplying by a number of magnitude 1 changes the phase of the bin and leaves
                // its level alone.
                turned[(size_t) k] *= std::polar (1.0, shift);
            }
        }

        for (int i = 0; i < n; ++i)
        {
            // Equals `frame * hop - 1 + i`, so it is never negative. Window position 0 goes out
            // together with the newest input sample of the frame: for n = 64 the first frame
            // starts at output sample 15.
            const auto t = first + i + n - 1;
            if (t >= length)
                break;
            for (int ch = 0; ch < 2; ++ch)
            {
                const auto& spectrum = ch == 0 ? bins : turned;
                // Bin 0 has no mirror and counts once, while the bins above it stand for a
                // conjugate pair and count twice. If the band reaches down to 0 Hz, bin 0 is
                // turned as well and just its real part is heard.
                auto sample = spectrum[0].real();
                for (int k = 1; k < n / 2; ++k)
                    sample += 2.0 * (spectrum[(size_t) k] * std::polar (1.0, twoPi * k * i / n)).real();
                output[(size_t) ch][(size_t) t] += sample / n * window[(size_t) i];
            }
        }
    }
    return output;
}
} // namespace

TEST_P (PhaseWidenerOnEachPath, OutputMatchesANaiveSpectralReference)
{
    for (const auto& c :
         {ReferenceCase{64, 48000.0, 0.7f, 1000.0f, 10000.0f, 0}, ReferenceCase{16, 48000.0, 1.0f, 0.0f, 30000.0f, 0},
          ReferenceCase{128, 96000.0, 0.3f, 200.0f, 8000.0f, 0},
          ReferenceCase{32, 48000.0, 0.5f, 30000.0f, 40000.0f, 0},
          ReferenceCase{16, 44100.0, 0.9f, 2000.0f, 15000.0f, 500000}})
    {
        PhaseWidener widener (21);
        widener.prepare (c.rate, c.fftSize);
        widener.setParameters (c.width, c.minHz, c.maxHz);

        juce::AudioBuffer<float> silence (2, 4096);
        silence.clear();
        // Whole hops of silence go in first, so the test signal starts on a hop boundary as the
        // model assumes. The last case needs 500000 × 4 = 2000000 samples. The buffer is processed
        // in place and reused, which relies on silence coming out as silence.
        for (auto left = (juce::int64) c.framesBefore * (c.fftSize / 4); left > 0; left -= silence.getNumSamples())
            widener.process (silence, (int) juce::jmin (left, (juce::int64) silence.getNumSamples()));

        // The five extra samples make the input end between two hops.
        const auto input = noise (12 * c.fftSize + 5, c.fftSize);
        auto output = input;
        widener.process (output, output.getNumSamples());

        const auto expected = referenceWidener (widener, c, input);
        for (int ch = 0; ch < 2; ++ch)
            for (int t = 0; t < input.getNumSamples(); ++t)
                ASSERT_NEAR (output.getSample (ch, t), expected[(size_t) ch][(size_t) t], 2.0e-5)
                    << "size " << c.fftSize << " after " << c.framesBefore << " frames, channel " << ch << " at " << t;
    }
}

TEST_P (PhaseWidenerOnEachPath, AWidthOrBandChangeTurnsEveryLaterFrameByTheNewSettings)
{
    // The frames after the change must turn by the new settings alone: once every frame under an output sample
    // came after it, the right channel is the reference's at the new settings.
    struct Change
    {
        float width, minHz, maxHz;
    };
    const ReferenceCase c{64, 48000.0, 0.8f, 500.0f, 20000.0f, 0};
    for (const auto& before : {Change{0.3f, c.minHz, c.maxHz}, Change{c.width, 4000.0f, 9000.0f}})
    {
        const auto hop = c.fftSize / 4, changeAt = 5 * hop;

        PhaseWidener widener (7);
        widener.prepare (c.rate, c.fftSize);

        const auto input = noise (14 * c.fftSize, 3);
        auto output = input;
        // Both parts refer to the memory of `output`, so the two calls together fill one
        // continuous result.
        juce::AudioBuffer<float> first (output.getArrayOfWritePointers(), 2, 0, changeAt);
        juce::AudioBuffer<float> then (output.getArrayOfWritePointers(), 2, changeAt,
                                       output.getNumSamples() - changeAt);

        widener.setParameters (before.width, before.minHz, before.maxHz);
        widener.process (first, first.getNumSamples());
        widener.setParameters (c.width, c.minHz, c.maxHz);
        widener.process (then, then.getNumSamples());

        const auto expected = referenceWidener (widener, c, input);
        // With a hop of 16 the change comes after 80 samples, when five frames have run at the old
        // settings. The fifth reaches output samples 79 to 142, so 80 + 63 = 143 is the first
        // without any old frame. The left channel is not turned and needs no check.
        for (int t = changeAt + c.fftSize - 1; t < input.getNumSamples(); ++t)
            ASSERT_NEAR (output.getSample (1, t), expected[1][(size_t) t], 2.0e-5)
                << "from width " << before.width << ", band " << before.minHz << " at " << t;
    }
}

TEST (PhaseWidener, WideAndNarrowPathsGiveTheSameBits)
{
    SKIP_WITHOUT_WIDE_VECTORS();

    // Uneven blocks, and a width and band that change halfway, so that the turns are worked out again.
    for (const auto size : {16, 64, 512, 1024, 4096})
    {
        const auto input = noise (24 * size + 13, size);
        // Half comes to 12 × size + 6, which is not a multiple of size / 4, so the settings change
        // in the middle of a hop.
        const auto half = input.getNumSamples() / 2;

        const auto [narrow, wide] = renderOnEachPath (
            [&]
            {
                // Created inside the callable so that both runs start from the same state, with no
                // history left over from the other path.
                PhaseWidener widener (3);
                widener.prepare (rate, size);
                auto output = input;
                juce::AudioBuffer<float> first (output.getArrayOfWritePointers(), 2, 0, half);
                juce::AudioBuffer<float> then (output.getArrayOfWritePointers(), 2, half,
                                               output.getNumSamples() - half);

                widener.setParameters (0.7f, 100.0f, 15000.0f);
                processInBlocks (widener, first, {37, 1, 500, 128});
                widener.setParameters (0.4f, 1000.0f, 20000.0f);
                processInBlocks (widener, then, {333, 7, 64});
                return output;
            });

        // Comparing memory is stricter than comparing values: 0 and -0 count as different.
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_EQ (std::memcmp (narrow.getReadPointer (ch), wide.getReadPointer (ch),
                                    sizeof (float) * (size_t) input.getNumSamples()),
                       0)
                << "size " << size << ", channel " << ch;
    }
}
