#pragma once

#include <cmath>
#include <complex>
#include <vector>

namespace generators_test
{
/** Magnitudes of every bin up to half the length, by a direct DFT (independent of the code's FFT),
    scaled so a full-scale sine reads 1. */
inline std::vector<double> magnitudeSpectrum (const std::vector<float>& signal)
{
    const auto n = signal.size();
    std::vector<double> magnitudes (n / 2 + 1);
    std::vector<std::complex<double>> twiddle (n);
    for (size_t i = 0; i < n; ++i)
        twiddle[i] = std::polar (1.0, -2.0 * 3.14159265358979323846 * (double) i / (double) n);

    for (size_t k = 0; k <= n / 2; ++k)
    {
        std::complex<double> sum;
        for (size_t i = 0; i < n; ++i)
            sum += (double) signal[i] * twiddle[(k * i) % n];
        magnitudes[k] = std::abs (sum) / ((double) n / 2.0);
    }
    return magnitudes;
}
} // namespace generators_test
