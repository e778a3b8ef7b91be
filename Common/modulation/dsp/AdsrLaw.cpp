/*
 * Evaluates, advances and inverts the stages of an ADSR envelope. The functions keep nothing
 * between calls: the caller owns the stage and the position, which advance changes in place and
 * valueAt turns into a level. timeForValue searches valueAt itself, so a change to a curve there
 * carries over to the search.
 */
#include "modulation/dsp/AdsrLaw.h"

#include "modulation/dsp/ModMath.h"

#include <algorithm>

namespace cantrel::mod
{
namespace
{
// A stage without a duration counts as finished, which also avoids dividing by zero.
float progress (float ms, float duration) noexcept
{
    return duration > 0.0f ? std::clamp (ms / duration, 0.0f, 1.0f) : 1.0f;
}
} // namespace

float AdsrLaw::valueAt (int stage, float ms, const Shape& shape, float releaseLevel) noexcept
{
    switch (stage)
    {
        case attack:
            return bend (progress (ms, shape.attackMs), 1.0f - shape.attackSlope);
        case decay:
            // With sustain 0.5 and slope 0.75, halfway through the decay bend gives 0.625, so the
            // value is 0.5 + 0.5 * 0.375 = 0.6875.
            return shape.sustain
                   + (1.0f - shape.sustain) * (1.0f - bend (progress (ms, shape.decayMs), shape.decaySlope));
        case sustain:
            return shape.sustain;
        case release:
            return releaseLevel * (1.0f - bend (progress (ms, shape.releaseMs), shape.releaseSlope));
        default:
            return 0.0f;
    }
}

AdsrLaw::Advance AdsrLaw::advance (int& stage, float& position, float elapsedMs, const Shape& shape,
                                   bool carry) noexcept
{
    // With attack 10, decay 20 and carry on, 35 ms from the start leaves 25 after the attack and 5
    // after the decay, so the call ends in sustain at position 5.
    position += elapsedMs;
    auto result = Advance::none;

    // At most four stage ends can follow each other (attack, decay, release); the bound keeps a
    // degenerate duration from looping.
    for (int guard = 0; guard < 4; ++guard)
    {
        if (stage == attack && position >= shape.attackMs)
        {
            position -= shape.attackMs;
            stage = shape.hasDecay ? decay : sustain;
            result = Advance::changedStage;
        }
        else if (stage == decay && position >= shape.decayMs)
        {
            position -= shape.decayMs;
            stage = sustain;
            result = Advance::changedStage;
        }
        else if (stage == release && position >= shape.releaseMs)
        {
            stage = idle;
            position = 0.0f;
            // Returning at once drops the excess time, as no stage follows the release.
            return Advance::releaseEnded;
        }
        else
        {
            break;
        }

        if (!carry)
            break;
    }

    return result;
}

float AdsrLaw::timeForValue (int stage, float value, const Shape& shape, float releaseLevel) noexcept
{
    float lo = 0.0f, hi = 0.0f;

    if (stage == attack)
    {
        if (value <= 0.001f)
            return 0.0f;

        if (value >= 0.999f)
            return shape.attackMs;

        hi = shape.attackMs;

        // Twelve halvings narrow a 500 ms attack to about 0.12 ms. The search needs a curve that
        // never falls, which bend gives for slopes within 0..1.
        for (int i = 0; i < 12; ++i)
        {
            const auto mid = (lo + hi) * 0.5f;
            (valueAt (attack, mid, shape, releaseLevel) > value ? hi : lo) = mid;
        }

        const auto eLo = valueAt (attack, lo, shape, releaseLevel);
        const auto eHi = valueAt (attack, hi, shape, releaseLevel);
        // A flat bracket would make the divisor zero, so its lower edge is returned instead.
        return eLo < eHi ? lo + (hi - lo) * (value - eLo) / (eHi - eLo) : lo;
    }

    if (stage == release)
    {
        // The threshold scales with releaseLevel because the release starts there and not at 1.
        if (value >= 0.999f * releaseLevel)
            return 0.0f;

        if (value <= 0.001f)
            return shape.releaseMs;

        hi = shape.releaseMs;

        // The release falls, so the comparison is the reverse of the attack's: a value above the
        // midpoint's lies earlier.
        for (int i = 0; i < 12; ++i)
        {
            const auto mid = (lo + hi) * 0.5f;
            (value > valueAt (release, mid, shape, releaseLevel) ? hi : lo) = mid;
        }

        const auto eLo = valueAt (release, lo, shape, releaseLevel);
        const auto eHi = valueAt (release, hi, shape, releaseLevel);
        return eHi < eLo ? lo + (hi - lo) * (value - eLo) / (eHi - eLo) : lo;
    }

    return 0.0f;
}
} // namespace cantrel::mod
