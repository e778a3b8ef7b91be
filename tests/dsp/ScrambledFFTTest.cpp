/*
 * Checks an in-place complex transform that works on separate real and imaginary arrays and leaves
 * its bins in an order the tests do not assume. Inputs are random signals with fixed seeds, and
 * the expected values come from direct sums in double precision, so the transform is not measured
 * against itself. Since the bin order is open, results are compared as a set, after a round trip,
 * or after multiplying two spectra that share the same order. An instance is prepared for a size
 * before its first transform, and the inverse leaves a factor of n that the tests divide out.
 */
#include <gtest/gtest.h>

#include "audio/dsp/ScrambledFFT.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

namespace
{
// Powers of two only. The convolution test forms n * n reference products for each of them, about
// 67 million at 8192, so a larger entry quickly costs time.
const std::vector<int> sizes{16, 32, 64, 128, 256, 512, 1024, 2048, 4096, 8192};

struct Signal
{
    std::vector<float> re, im;
};

Signal randomSignal (int n, juce::int64 seed)
{
    juce::Random random (seed);
    Signal s{std::vector<float> ((size_t) n), std::vector<float> ((size_t) n)};
    for (int i = 0; i < n; ++i)
    {
        s.re[(size_t) i] = 2.0f * random.nextFloat() - 1.0f;
        s.im[(size_t) i] = 2.0f * random.nextFloat() - 1.0f;
    }
    return s;
}

std::vector<std::complex<double>> naiveTransform (const Signal& s)
{
    const auto n = (int) s.re.size();
    std::vector<std::complex<double>> bins ((size_t) n);
    // Bin k is the sum of x[t] turned by -2 pi k t / n. Taking k * t modulo n keeps the angle
    // within one turn: for n = 16, k = 5, t = 7 the product 35 becomes 3, which is the same angle.
    for (int k = 0; k < n; ++k)
        for (int t = 0; t < n; ++t)
            bins[(size_t) k] += std::complex<double> (s.re[(size_t) t], s.im[(size_t) t])
                                * std::polar (1.0, -2.0 * juce::MathConstants<double>::pi * ((k * t) % n) / n);
    return bins;
}
} // namespace

TEST (ScrambledFFT, TheBinsAreThoseOfANaiveTransformInSomeOrder)
{
    for (const auto n : {16, 32, 64, 128, 512})
    {
        ScrambledFFT fft;
        fft.prepare (n);
        auto s = randomSignal (n, n);
        // Has to come before forward, which overwrites s with its bins.
        const auto expected = naiveTransform (s);
        fft.forward (s.re.data(), s.im.data());

        // Each bin matches exactly one naive bin, and no naive bin is matched twice.
        std::vector<bool> used ((size_t) n, false);
        for (int k = 0; k < n; ++k)
        {
            const std::complex<double> bin (s.re[(size_t) k], s.im[(size_t) k]);
            int match = -1;
            // The tolerance follows sqrt(n), as the bins of a random signal do: 0.0004 at 16 and
            // about 0.0023 at 512.
            for (int j = 0; j < n; ++j)
                if (!used[(size_t) j] && std::abs (bin - expected[(size_t) j]) < 1.0e-4 * std::sqrt ((double) n))
                    match = j;
            // Must stop the test here: a match of -1 would otherwise index far outside `used`.
            ASSERT_GE (match, 0) << n << ", bin " << k;
            used[(size_t) match] = true;
        }
    }
}

TEST (ScrambledFFT, InverseOfForwardGivesTheSignalTimesTheSize)
{
    for (const auto n : sizes)
    {
        ScrambledFFT fft;
        fft.prepare (n);
        const auto x = randomSignal (n, 7 * n);
        // The transforms overwrite y, so x stays as the reference.
        auto y = x;
        fft.forward (y.re.data(), y.im.data());
        fft.inverse (y.re.data(), y.im.data());
        for (int i = 0; i < n; ++i)
        {
            // Rounding error grows with the number of halvings of n, so the tolerance is scaled by
            // log2(n): 8e-6 at 16 and 2.6e-5 at 8192.
            ASSERT_NEAR (y.re[(size_t) i] / (float) n, x.re[(size_t) i], 2.0e-6f * std::log2 ((float) n)) << n;
            ASSERT_NEAR (y.im[(size_t) i] / (float) n, x.im[(size_t) i], 2.0e-6f * std::log2 ((float) n)) << n;
        }
    }
}

TEST (ScrambledFFT, ProductsOfSpectraGiveTheCircularConvolution)
{
    for (const auto n : sizes)
    {
        ScrambledFFT fft;
        fft.prepare (n);
        auto a = randomSignal (n, 3 * n);
        auto b = randomSignal (n, 5 * n);

        // Computed while a and b still hold samples. The index wraps round: for n = 16, samples 10
        // and 9 add to place 19 % 16 = 3.
        std::vector<std::complex<double>> expected ((size_t) n);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                expected[(size_t) ((i + j) % n)] += std::complex<double> (a.re[(size_t) i], a.im[(size_t) i])
                                                    * std::complex<double> (b.re[(size_t) j], b.im[(size_t) j]);

        fft.forward (a.re.data(), a.im.data());
        fft.forward (b.re.data(), b.im.data());
        Signal product{std::vector<float> ((size_t) n), std::vector<float> ((size_t) n)};
        // A complex product bin by bin. It needs no knowledge of the bin order, because both
        // spectra are scrambled in the same way.
        for (int k = 0; k < n; ++k)
        {
            product.re[(size_t) k] = a.re[(size_t) k] * b.re[(size_t) k] - a.im[(size_t) k] * b.im[(size_t) k];
            product.im[(size_t) k] = a.re[(size_t) k] * b.im[(size_t) k] + a.im[(size_t) k] * b.re[(size_t) k];
        }
        // The passes one at a time are the whole inverse.
        for (int pass = 0; pass < fft.getNumPasses(); ++pass)
            fft.inversePass (product.re.data(), product.im.data(), pass);

        const auto tolerance = 1.0e-5 * std::sqrt ((double) n);
        for (int i = 0; i < n; ++i)
        {
            ASSERT_NEAR (product.re[(size_t) i] / n, expected[(size_t) i].real(), tolerance) << n << ", " << i;
            ASSERT_NEAR (product.im[(size_t) i] / n, expected[(size_t) i].imag(), tolerance) << n << ", " << i;
        }
    }
}

TEST (ScrambledFFT, AnImpulseHasAFlatSpectrumAndAConstantOneBin)
{
    for (const auto n : sizes)
    {
        ScrambledFFT fft;
        fft.prepare (n);
        std::vector<float> re ((size_t) n, 0.0f), im ((size_t) n, 0.0f);
        // A one at sample 0 has angle 0 in every bin, so each bin is exactly 1 + 0i, whatever the
        // order.
        re[0] = 1.0f;
        fft.forward (re.data(), im.data());
        for (int k = 0; k < n; ++k)
        {
            ASSERT_FLOAT_EQ (re[(size_t) k], 1.0f) << n;
            ASSERT_NEAR (im[(size_t) k], 0.0f, 1.0e-6f) << n;
        }

        // Both arrays hold the previous spectrum, so both are filled again.
        std::fill (re.begin(), re.end(), 1.0f);
        std::fill (im.begin(), im.end(), 0.0f);
        fft.forward (re.data(), im.data());
        // The n ones add up to n in a single bin and cancel in the others. Its place is unknown,
        // so loud bins are counted, with 0.5 well between 0 and the smallest n of 16.
        int loud = 0;
        for (int k = 0; k < n; ++k)
        {
            const auto magnitude = std::hypot (re[(size_t) k], im[(size_t) k]);
            if (magnitude > 0.5f)
            {
                ++loud;
                EXPECT_NEAR (magnitude, (float) n, 1.0e-3f) << n;
            }
            else
            {
                EXPECT_NEAR (magnitude, 0.0f, 1.0e-4f) << n;
            }
        }
        EXPECT_EQ (loud, 1) << n;
    }
}
