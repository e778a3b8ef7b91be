#pragma once

#include "effects/dsp/filters/FilterTopology.h"

#include <cmath>
#include <memory>
#include <vector>

namespace cantrel::test
{
inline double toDb (double gain) { return 20.0 * std::log10 (std::max (gain, 1e-30)); }

/** Amplitude of the steady-state response to a unit sine, from a least-squares fit of a sine and a cosine
    at the known frequency (exact for any window length, unlike a plain projection). */
template <typename ProcessFn>
double measureSineGainOf (ProcessFn&& process, double frequency, double sampleRate, int settleSamples = -1,
                          int measureSamples = -1)
{
    if (settleSamples < 0)
        settleSamples = (int) sampleRate;
    if (measureSamples < 0)
        measureSamples = std::max ((int) (sampleRate / 4), (int) (20.0 * sampleRate / frequency));

    const auto w = 2.0 * 3.141592653589793 * frequency / sampleRate;
    double ss = 0, cc = 0, sc = 0, ys = 0, yc = 0;

    for (int n = 0; n < settleSamples + measureSamples; ++n)
    {
        const auto s = std::sin (w * n);
        const auto y = (double) process ((float) s);
        if (n < settleSamples)
            continue;

        const auto c = std::cos (w * n);
        ss += s * s;
        cc += c * c;
        sc += s * c;
        ys += y * s;
        yc += y * c;
    }

    const auto det = ss * cc - sc * sc;
    const auto a = (ys * cc - yc * sc) / det;
    const auto b = (yc * ss - ys * sc) / det;
    return std::sqrt (a * a + b * b);
}

inline double measureSineGain (FilterTopology& filter, double frequency, double sampleRate)
{
    filter.reset();
    return measureSineGainOf ([&filter] (float x) { return filter.processSample (x); }, frequency, sampleRate);
}

/** A filter of one topology prepared at `rate`, set to a type and its four parameters and cleared; `fullUpdate`
    makes the parameters land at once in the topologies that otherwise glide to them. */
template <typename Filter>
std::unique_ptr<Filter> makeTopology (FilterType type, float cutoff, float second, float third, float fourth,
                                      double rate, bool fullUpdate = false, float stereoSide = 0.0f)
{
    auto f = std::make_unique<Filter>();
    f->setStereoSide (stereoSide);
    f->prepare ({rate, 512, 2});
    f->setFilterType (type);
    if (fullUpdate)
        f->forceFullUpdate();
    f->setFilterParams (cutoff, second, third, fourth);
    f->reset();
    return f;
}

inline void prepareTopology (FilterTopology& filter, double sampleRate)
{
    filter.prepare ({sampleRate, 512, 2});
    filter.reset();
}

inline std::vector<float> impulseResponse (FilterTopology& filter, int length)
{
    std::vector<float> out ((size_t) length);
    for (int n = 0; n < length; ++n)
        out[(size_t) n] = filter.processSample (n == 0 ? 1.0f : 0.0f);
    return out;
}

inline double rms (const std::vector<float>& x, size_t from, size_t to)
{
    double sum = 0;
    for (auto i = from; i < to; ++i)
        sum += (double) x[i] * x[i];
    return std::sqrt (sum / (double) std::max<size_t> (to - from, 1));
}
} // namespace cantrel::test
