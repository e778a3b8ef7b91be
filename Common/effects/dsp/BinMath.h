#pragma once

#include <cmath>
#include <complex>

/** The magnitude of a spectrum bin, equal to std::abs of it: the library's float hypot rounds the root of the
    double-precision sum of squares, which is what this does inline, without the call the analysis would
    otherwise make three times per bin and frame. Infinite and NaN bins take the library's path. */
inline float binMagnitude (std::complex<float> bin) noexcept
{
    const auto re = (double) bin.real(), im = (double) bin.imag();
    if (!std::isfinite (re) || !std::isfinite (im))
        return std::abs (bin);
    return (float) std::sqrt (re * re + im * im);
}

/** std::fmod (x, y), done in double for 0 <= x < 2^28 y: there n y and x - n y are exact, so the result equals
    the library's bit for bit, at a fraction of its cost when x spans many periods. Other arguments take the
    library's path. */
inline float wrapIntoPeriod (float x, float y) noexcept
{
    if (!(x >= 0.0f) || !(y > 0.0f) || !((double) x < (double) y * 268435456.0))
        return std::fmod (x, y);

    const auto period = (double) y;
    auto r = (double) x - std::floor ((double) x / period) * period;
    if (r < 0.0)
        r += period;
    else if (r >= period)
        r -= period;
    return (float) r;
}
