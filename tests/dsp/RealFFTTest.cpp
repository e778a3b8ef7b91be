/*
 * Tests a real-input FFT of power-of-two sizes against naive double-precision transforms in both
 * directions. Further tests require that the inverse undoes the forward transform and that a
 * cosine lands in its own bin, and the last one compares the wide and narrow vector paths bit for
 * bit. An instance is prepared for one size before use and fills n / 2 + 1 bins, since the upper
 * half of a real signal's spectrum only mirrors the lower.
 */
#include <gtest/gtest.h>

#include "audio/dsp/RealFFT.h"
#include "dsp/VectorPaths.h"

#include <juce_core/juce_core.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <vector>

namespace
{
const std::vector<int> sizes{4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096};

std::vector<float> randomSignal (int n, juce::int64 seed)
{
    juce::Random random (seed);
    std::vector<float> x ((size_t) n);
    for (auto& v : x)
        v = 2.0f * random.nextFloat() - 1.0f;
    return x;
}

/** e^(-2 pi i m / n) for m < n, so that the naive transforms need no trigonometry in their inner loop. */
std::vector<std::complex<double>> rootsOfUnity (int n)
{
    std::vector<std::complex<double>> roots ((size_t) n);
    for (int m = 0; m < n; ++m)
        roots[(size_t) m] = std::polar (1.0, -2.0 * juce::MathConstants<double>::pi * m / n);
    return roots;
}

// Sums every sample against the matching root for each bin from 0 to n / 2. The roots repeat after
// n steps, so `k * t` is reduced modulo n; at the largest size the product stays near 8.4 million
// and fits an int.
std::vector<std::complex<double>> naiveForward (const std::vector<float>& x)
{
    const auto n = (int) x.size();
    const auto roots = rootsOfUnity (n);
    std::vector<std::complex<double>> bins ((size_t) (n / 2 + 1));
    for (int k = 0; k <= n / 2; ++k)
        for (int t = 0; t < n; ++t)
            bins[(size_t) k] += (double) x[(size_t) t] * roots[(size_t) ((k * t) % n)];
    return bins;
}

/** The real signal whose spectrum has `bins` below half the size and their conjugates above. */
std::vector<double> naiveInverse (const std::vector<std::complex<float>>& bins, int n)
{
    const auto roots = rootsOfUnity (n);
    std::vector<double> x ((size_t) n);
    for (int t = 0; t < n; ++t)
    {
        // The ends have no mirrored partner and count once. At half the size the root alternates
        // between 1 and -1, and the imaginary parts of both ends are never read.
        double sum = bins[0].real() + bins[(size_t) (n / 2)].real() * ((t % 2) == 0 ? 1.0 : -1.0);
        // A bin and its conjugate add up to twice the real part; conjugating the root turns the
        // forward table into the inverse one.
        for (int k = 1; k < n / 2; ++k)
            sum += 2.0 * (std::complex<double> (bins[(size_t) k]) * std::conj (roots[(size_t) ((k * t) % n)])).real();
        x[(size_t) t] = sum / n;
    }
    return x;
}

double rms (const std::vector<float>& x)
{
    double sum = 0;
    for (auto v : x)
        sum += (double) v * v;
    return std::sqrt (sum / (double) x.size());
}
} // namespace

class RealFFTOnEachPath : public OnEachVectorPath
{
};

INSTANTIATE_TEST_SUITE_P (Paths, RealFFTOnEachPath, testing::Bool(), vectorPathName);

TEST_P (RealFFTOnEachPath, ForwardMatchesANaiveTransform)
{
    for (const auto n : sizes)
    {
        RealFFT fft;
        fft.prepare (n);
        // Asserted before anything else, because the output vector takes its size from it and the
        // loops below index up to n / 2.
        ASSERT_EQ (fft.getNumBins(), n / 2 + 1);

        const auto x = randomSignal (n, n);
        std::vector<std::complex<float>> bins ((size_t) fft.getNumBins());
        fft.forward (x.data(), bins.data());

        const auto expected = naiveForward (x);
        // Rounding grows with the signal's energy and the number of passes.
        const auto tolerance = 4.0e-7 * std::sqrt ((double) n) * rms (x) * std::log2 ((double) n);
        // For 1024 points and an rms near 0.58 the tolerance comes to about 7.4e-5.
        for (int k = 0; k <= n / 2; ++k)
        {
            ASSERT_NEAR (bins[(size_t) k].real(), expected[(size_t) k].real(), tolerance) << n << " bin " << k;
            ASSERT_NEAR (bins[(size_t) k].imag(), expected[(size_t) k].imag(), tolerance) << n << " bin " << k;
        }
    }
}

TEST_P (RealFFTOnEachPath, InverseMatchesANaiveTransformAndIgnoresImaginaryPartsAtTheEnds)
{
    for (const auto n : sizes)
    {
        RealFFT fft;
        fft.prepare (n);

        juce::Random random (n + 1);
        std::vector<std::complex<float>> bins ((size_t) fft.getNumBins());
        for (auto& b : bins)
            b = {2.0f * random.nextFloat() - 1.0f, 2.0f * random.nextFloat() - 1.0f};

        // A real signal has no imaginary part at DC and at half the size; whatever is there must not leak in.
        const auto expected = naiveInverse (bins, n);

        std::vector<float> x ((size_t) n);
        fft.inverse (bins.data(), x.data());

        // Random bins of fixed size give samples that shrink as 1 / sqrt (n) after the division by
        // n, so the tolerance shrinks alike: about 6.3e-7 for 1024 points.
        const auto tolerance = 2.0e-6 * std::log2 ((double) n) / std::sqrt ((double) n);
        for (int t = 0; t < n; ++t)
            ASSERT_NEAR (x[(size_t) t], expected[(size_t) t], tolerance) << n << " sample " << t;
    }
}

TEST_P (RealFFTOnEachPath, InverseOfForwardGivesTheSignalBack)
{
    for (const auto n : sizes)
    {
        RealFFT fft;
        fft.prepare (n);

        const auto x = randomSignal (n, 3 * n);
        std::vector<std::complex<float>> bins ((size_t) fft.getNumBins());
        std::vector<float> back ((size_t) n);
        fft.forward (x.data(), bins.data());
        // The inverse divides by n itself, so the caller applies no scale of its own.
        fft.inverse (bins.data(), back.data());

        for (int t = 0; t < n; ++t)
            ASSERT_NEAR (back[(size_t) t], x[(size_t) t], 1.0e-6 * std::log2 ((double) n)) << n << " sample " << t;
    }
}

TEST_P (RealFFTOnEachPath, ACosineLandsInItsBinWithHalfTheSizeAsMagnitude)
{
    constexpr int n = 256;
    RealFFT fft;
    fft.prepare (n);

    // Covers both ends, their neighbours, the quarter and an odd bin in between.
    for (const auto bin : {0, 1, 37, n / 4, n / 2 - 1, n / 2})
    {
        std::vector<float> x ((size_t) n);
        // The offset of 0.3 gives the bins between the ends an imaginary part. At bin 0 and at
        // half the size only cos (0.3) of it remains, so 256 × 0.955, about 244.6, is expected
        // there and 128 elsewhere.
        for (int t = 0; t < n; ++t)
            x[(size_t) t] = (float) std::cos (juce::MathConstants<double>::twoPi * bin * t / n + 0.3);

        std::vector<std::complex<float>> bins ((size_t) fft.getNumBins());
        fft.forward (x.data(), bins.data());

        // A cosine's energy splits between its bin and the mirrored one, except at DC and half the size.
        const auto expected = (bin == 0 || bin == n / 2) ? n * std::cos (0.3) : n / 2.0;
        // The remaining bins must stay near zero, which also catches leakage into neighbours.
        for (int k = 0; k <= n / 2; ++k)
            EXPECT_NEAR (std::abs (bins[(size_t) k]), k == bin ? expected : 0.0, 1.0e-3) << bin << " in " << k;
    }
}

TEST (RealFFT, WideAndNarrowPathsGiveTheSameBits)
{
    SKIP_WITHOUT_WIDE_VECTORS();

    // Both transforms at every size, so that each kind of pass and each split and merge runs on both paths.
    for (const auto n : sizes)
    {
        // Prepared once outside the callable, so just the two transforms run again on each path.
        RealFFT fft;
        fft.prepare (n);

        const auto x = randomSignal (n, 5 * n);
        // The inverse gets random bins of its own instead of the forward result, so a difference
        // in one transform cannot hide or cause one in the other.
        juce::Random random (7 * n);
        std::vector<std::complex<float>> bins ((size_t) fft.getNumBins());
        for (auto& b : bins)
            b = {2.0f * random.nextFloat() - 1.0f, 2.0f * random.nextFloat() - 1.0f};

        const auto [narrow, wide] = renderOnEachPath (
            [&]
            {
                std::vector<std::complex<float>> spectrum ((size_t) fft.getNumBins());
                std::vector<float> signal ((size_t) n);
                fft.forward (x.data(), spectrum.data());
                fft.inverse (bins.data(), signal.data());
                return std::pair{spectrum, signal};
            });

        EXPECT_EQ (std::memcmp (narrow.first.data(), wide.first.data(), narrow.first.size() * sizeof (narrow.first[0])),
                   0)
            << "forward, size " << n;
        EXPECT_EQ (
            std::memcmp (narrow.second.data(), wide.second.data(), narrow.second.size() * sizeof (narrow.second[0])), 0)
            << "inverse, size " << n;
    }
}
