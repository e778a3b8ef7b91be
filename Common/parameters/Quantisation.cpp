/*
 * Snaps numbers to musical grids and names the grids. snapToScale moves a pitch in semitones up to
 * the next degree its scale mask allows, while Quantize strips the sign of a length, lets
 * quantizeMagnitude place it on the chosen grid and puts the sign back. The functions share no
 * state, so they depend on their arguments alone.
 */
#include "parameters/Quantisation.h"

#include <cmath>

namespace BeatQuantizations
{
// Kinds without a name of their own give an empty string.
juce::String getName (Beat kind)
{
    switch (kind)
    {
        case none:
            return "none";
        case dotted:
            return "dotted";
        case straight:
            return "straight";
        case triplets:
            return "triplets";
        case common:
            return "common";
        case allInts:
            return "all ints";
        case magnitude:
        case evenAbove:
        case oddSteps:
        case allIntsAlias:
        case integerRatio:
        case fivesPlusOne:
            break;
    }

    return {};
}
} // namespace BeatQuantizations

namespace MusicalScales
{
juce::String getName (int mask)
{
    for (const auto& entry : menuScales)
        if ((int) entry.mask == mask)
            return entry.name;

    return {};
}

// Bit d of the mask allows the degree d semitones above the key. With key 0 and mask 145 (degrees
// 0, 4 and 7), 5.3 becomes 7. A mask of 1 or less returns x unchanged.
float snapToScale (float x, int mask, int key)
{
    if (mask <= 1)
        return x;

    // The root position at or below x, so that the degree below is counted from the right octave.
    auto root = key;
    while ((float) root > x)
        root -= 12;

    const auto whole = (int) x; // truncates toward zero, as the grid is counted from whole semitones
    const auto degree = (((whole - root) % 12) + 12) % 12;

    auto next = -1;
    for (int d = degree; d < 12 && next < 0; ++d)
        if ((mask & (1 << d)) != 0)
            next = d;

    // No allowed degree is left in this octave, so the search wraps to the lowest one of the next:
    // with degrees 0, 4 and 7, 8.5 becomes 12.
    if (next < 0)
        for (int d = 0; d < 12 && next < 0; ++d)
            if ((mask & (1 << d)) != 0)
                next = 12 + d;

    return (float) (whole - degree + next);
}
} // namespace MusicalScales

namespace Q_Functions
{
namespace
{
// Values shorter than this are taken as zero: no musical length is that short.
constexpr double shortestLength = 0.00390625;

// Rounding the exponent puts the switch at about 1.414 times a power: 1.4 gives 1 and 1.5 gives 2.
double nearestPowerOfTwo (double a) { return a == 0.0 ? 0.0 : std::pow (2.0, std::round (std::log2 (a))); }

double quantizeMagnitude (double a, BeatQuantizations::Beat kind)
{
    using namespace BeatQuantizations;
    const auto p = nearestPowerOfTwo (a);

    switch (kind)
    {
        case dotted:
            // More than a tenth above the power moves on to the next one, so 1.05 gives 0.75 and
            // 1.2 gives 1.5.
            return 0.75 * (1.1 * p < a ? 2.0 * p : p);

        case straight:
            return p;

        case triplets:
            return 2.0 * (1.1 * p < a ? 2.0 * p : p) / 3.0;

        case common:
        {
            if (a == 0.0)
                return 0.0;

            // m is the power of two that closes the span holding a. For m = 2, 1.3 gives 1.333,
            // 1.5 stays 1.5 and 1.7 gives 2.
            const auto m = 1.1 * p > a ? p : 2.0 * p;
            if (a <= 0.68 * m)
                return 2.0 * m / 3.0;
            if (a <= 0.8 * m)
                return 0.75 * m;
            return m;
        }

        case allInts:
        case allIntsAlias:
            return std::round (a);

        case evenAbove:
        {
            // An exact even number moves on too: 3.9 gives 4, but 4 gives 6.
            const auto t = (long long) a;
            return (double) (2 * (t / 2) + 2);
        }

        case oddSteps:
        {
            const auto t = (long long) a;
            const auto u = (long long) (a - 1.0);
            return (double) (t - (u % 2) + 1);
        }

        case integerRatio:
            return (double) (float) std::round (a > 1.0 ? a : 1.0 / a);

        case fivesPlusOne:
        {
            // The steps are 1, 6, 11 and so on, rounded down: 4.9 gives 1 and 7.8 gives 6.
            const auto t = (long long) a;
            return (double) (5 * (t / 5) + 1);
        }

        case none:
        case magnitude:
            break;
    }

    return a;
}
} // namespace

double Quantize (double x, BeatQuantizations::Beat kind)
{
    using namespace BeatQuantizations;

    // This test relies on the order of the enumerators. A kind outside the span only loses its
    // sign, so -3.2 gives 3.2.
    const auto isGridKind = kind >= dotted && kind <= fivesPlusOne;
    if (!isGridKind)
        return std::abs (x);

    auto a = std::abs (x);
    if (a < shortestLength)
        a = 0.0;

    const auto r = quantizeMagnitude (a, kind);
    return x < 0.0 ? -r : r;
}
} // namespace Q_Functions
