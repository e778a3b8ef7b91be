#pragma once

#include <array>
#include <cmath>
#include <complex>

/** The complex response of a normalised second-order section {b0, b1, b2, a1, a2} (a0 = 1) at a frequency. */
namespace BiquadResponse
{
using Coefficients = std::array<float, 5>;

inline std::complex<double> at (const Coefficients& c, double frequency, double sampleRate)
{
    const auto w = 2.0 * 3.14159265358979323846 * frequency / sampleRate;
    const auto z1 = std::polar (1.0, -w), z2 = std::polar (1.0, -2.0 * w);
    return ((double) c[0] + (double) c[1] * z1 + (double) c[2] * z2) / (1.0 + (double) c[3] * z1 + (double) c[4] * z2);
}
} // namespace BiquadResponse
