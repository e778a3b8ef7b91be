#pragma once

#include <algorithm>
#include <cmath>

namespace cantrel::test
{
/** The compressor's static curve worked out from its rules, for checks that must not lean on the product's own
    gain computer: the gain change in dB (positive for a cut) at a level, threshold and ratio, for a knee of
    0..1 (half-width knee x 24 dB) in one of the four modes (0 compress down, 1 compress up, 2 expand down,
    3 expand up). Inside the knee it is the closed form of the Bezier: R W t^2 or R W u^2 with the mode's
    sign. */
inline double expectedCutDb (int mode, double level, double threshold, double ratio, double knee)
{
    const auto w = knee * 24.0;
    if (w > 0.0 && std::abs (level - threshold) < w - 0.1)
    {
        const auto t = std::clamp ((level - (threshold - w)) / (2.0 * w), 0.0, 1.0);
        const auto u = 1.0 - t;
        switch (mode)
        {
            case 0:
                return ratio * w * t * t;
            case 1:
                return -ratio * w * u * u;
            case 2:
                return ratio * w * u * u;
            default:
                return -ratio * w * t * t;
        }
    }
    switch (mode)
    {
        case 0:
            return level > threshold ? (level - threshold) * ratio : 0.0;
        case 1:
            return level < threshold ? -(threshold - level) * ratio : 0.0;
        case 2:
            return level < threshold ? (threshold - level) * ratio : 0.0;
        default:
            return level > threshold ? -(level - threshold) * ratio : 0.0;
    }
}
} // namespace cantrel::test
