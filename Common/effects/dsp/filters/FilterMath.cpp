/*
 * Supplies the numbers behind the state-variable filters and their display. A slope in stages
 * becomes a fractional stage count, which is then spread over eight slots as weights, Qs and a
 * number of running slots. The magnitude query takes such weights with per-stage coefficients and
 * multiplies the slots into one response, while the mel pair places frequencies on the display
 * axis. The only shared state is two tables, each built on first call and just read afterwards.
 */
#include "effects/dsp/filters/FilterMath.h"

#include <algorithm>

namespace FilterMath
{
namespace
{
// The shared mel constants: mel (20 Hz), mel (20 kHz), and the exponent that puts 800 Hz mid-axis.
constexpr double minMel = 31.748414402145066;
constexpr double maxMel = 3816.913632623705;
// Equals ln 0.5 / ln p, where p is about 0.2185, the linear mel position of 800 Hz.
constexpr float melSkew = 0.45577088f;
} // namespace

const QTable& butterworthQTable()
{
    static const auto table = []
    {
        // A C array cannot be returned by value, so a struct carries it out of the lambda.
        struct Holder
        {
            QTable q{};
        } holder;

        // The Qs rise with i: n = 1 gives 0.707, n = 2 gives 0.541 and 1.307.
        for (int n = 1; n <= 8; ++n)
            for (int i = 0; i < n; ++i)
                holder.q[n][i] = (float) (1.0 / (2.0 * std::cos ((2 * i + 1) * 3.141592653589793 / (4.0 * n))));

        return holder;
    }();

    return table.q;
}

void interpolateButterworthQ (float stageCount, float (&stageQ)[8]) noexcept
{
    const auto& table = butterworthQTable();
    const auto a = std::max (stageCount, 0.001f);
    const auto c = std::min ((int) a, 8);
    const auto f = a - (float) c;
    const auto next = std::min (c, 7) + 1;

    for (int j = 0; j < 8; ++j)
    {
        // Below 8 stages the column stops at c, the last filled one of row c + 1. For 1.5 stages,
        // slot 0 blends 0.707 and 0.541 to 0.624, while slot 1 and those after it get 1.307.
        const auto upper = table[next][std::min (j, c)];
        const auto lower = j < c ? table[c][j] : upper;
        stageQ[j] = (1.0f - f) * lower + f * upper;
    }
}

const float* getNthRootTable()
{
    static const auto table = []
    {
        struct Holder
        {
            float values[8 * 256];
        } holder;

        for (int n = 1; n <= 8; ++n)
            for (int i = 0; i < 256; ++i)
                holder.values[(n - 1) * 256 + i] = (float) std::pow (0.1 + 19.9 * i / 255.0, 1.0 / n);

        return holder;
    }();

    return table.values;
}

StageLayout stageLayout (float stageCount) noexcept
{
    StageLayout layout;
    layout.count = std::max (stageCount, 0.001f);
    layout.inverseCount = 1.0f / layout.count;
    const auto whole = (int) layout.count;
    const auto fraction = layout.count - (float) whole;
    // A remainder of 0.001 or less starts no extra slot: 2.5 stages run 3 slots, 2.0005 run 2, and
    // the minimum count still runs 1.
    layout.active = fraction > 0.001f ? std::min (whole, 7) + 1 : std::max (whole, 1);
    return layout;
}

void stageWeights (float stageCount, float (&weights)[8]) noexcept
{
    const auto a = std::max (stageCount, 0.001f);
    for (int j = 0; j < 8; ++j)
        weights[j] = clampTo (a - (float) j, 0.0f, 1.0f);
}

float stageCountForSlope (float e, int filterType, float& peakQ) noexcept
{
    // Repeats the FilterTypes values by hand, so a renumbering there has to be made here too.
    constexpr int lowShelf = 5, highShelf = 6, peak = 7, shelfPeakShelf = 11;

    if (filterType == peak)
    {
        peakQ = (e - 1.0f) / 7.0f * 9.293f + 0.707f;
        return 1.0f;
    }

    // Falls from 7.125 stages at e = 1 to 1 stage at e = 8; peakQ stays as the caller set it.
    if (filterType == lowShelf || filterType == highShelf || filterType == shelfPeakShelf)
        return std::min ((1.0f - 0.125f * e) * 7.0f + 1.0f, 8.0f);

    return std::min (e, 8.0f);
}

float peakBoostFactor (float boostDb) noexcept
{
    // Both signs follow 10^(dB / 40): +24 dB gives 3.98 and -24 dB gives 0.251.
    if (boostDb > 0.0f)
        return std::pow (10.0f, boostDb * 0.025f);
    if (boostDb < 0.0f)
        return 1.0f / std::pow (10.0f, -boostDb * 0.025f);
    return 1.0f;
}

double stateVariableCascadeMagnitude (int filterType, double t, const float* g, const float* r, const float* gain,
                                      const float* weight) noexcept
{
    auto magnitude = 1.0;

    for (int j = 0; j < 8; ++j)
    {
        const double w = weight[j];
        if (w < 0.001)
            continue;

        const auto h = t / (double) g[j];
        const auto l = 1.0 - h * h;
        const auto o = 2.0 * r[j] * h;
        const auto rr = l * l + o * o;
        const auto den = std::sqrt (rr);
        // A practically undamped stage at its own cutoff (h = 1, r = 0) would divide by zero, so
        // the product so far is returned.
        if (den < 1e-10)
            return magnitude;

        const double a = gain[j];
        // Magnitude of (1 - w) + w H, the stage crossfaded with its input, from the real part and
        // squared magnitude of H. The max keeps rounding from handing sqrt a negative number.
        const auto blend = [w] (double re, double mag2)
        { return std::sqrt (std::max ((1.0 - w) * (1.0 - w) + 2.0 * w * (1.0 - w) * re + w * w * mag2, 0.0)); };

        switch (filterType)
        {
            case 1:
                magnitude *= blend (l / rr, 1.0 / rr);
                break;
            case 2:
                magnitude *= blend (-h * h * l / rr, h * h * h * h / rr);
                break;
            // The audio normalises the band-pass to unity at the cutoff (2R bp), so the display does too.
            case 3:
                magnitude *= blend (o * o / rr, o * o / rr);
                break;
            case 4:
                magnitude *= blend (l * l / rr, l * l / rr);
                break;
            // The shelves and the peak weight their gain instead of crossfading: w scales a - 1,
            // so at h = 0 a low shelf gives 1 + w (a - 1).
            case 5:
                magnitude *= std::sqrt (std::pow (l + w * (a - 1.0), 2.0) + o * o) / den;
                break;
            case 6:
                magnitude *= std::sqrt (std::pow (1.0 - (1.0 + w * (a - 1.0)) * h * h, 2.0) + o * o) / den;
                break;
            case 7:
                magnitude *= std::sqrt (l * l + std::pow (o * (1.0 + w * (a - 1.0)), 2.0)) / den;
                break;
            default:
                break;
        }
    }

    return magnitude;
}

float melPosition (float hz) noexcept
{
    const auto mel = 2595.0 * std::log10 (1.0 + (double) hz / 700.0);
    // Clamping first keeps the base of pow from going negative; frequencies off the axis land on
    // its ends.
    const auto p = clampTo ((float) ((mel - minMel) / (maxMel - minMel)), 0.0f, 1.0f);
    return std::pow (p, melSkew);
}

float melFrequency (float position) noexcept
{
    const auto p = std::pow (clampTo (position, 0.0f, 1.0f), 1.0f / melSkew);
    const auto mel = minMel + (maxMel - minMel) * (double) p;
    return (float) (700.0 * (std::pow (10.0, mel / 2595.0) - 1.0));
}
} // namespace FilterMath
