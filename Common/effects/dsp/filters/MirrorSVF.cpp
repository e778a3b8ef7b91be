/*
 * Passes each sample through eight stages in series; each runs two state-variable filters on the
 * same input, one tuned to the cutoff and one to mirrorFrequency, and mixes both with the dry
 * signal. setFilterType fills pairMix, which computeCoefficients reads when setFilterParams calls
 * it, so the type must be set before the parameters. Stage weights turn the slope into whole
 * stages plus a partial one. processSample and stageResponseMagnitude apply the same mix, one to
 * samples and the other to complex responses, so a change to one belongs in both.
 */
#include "effects/dsp/filters/MirrorSVF.h"

#include "effects/dsp/filters/FilterMath.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace
{
constexpr double stateLeak = 0.999999;

enum PairIndex
{
    dryMix = 0,
    lowPass,
    bandPass,
    highPass,
    lowPassSlope,
    bandPassSlope,
    highPassSlope
};

// pairMix holds two runs of seven gains in PairIndex order: the cutoff filter's first, then the
// mirror filter's, starting here.
constexpr int mirrorOffset = 7;

// These two types share one mix in setFilterType, and the dry level, wet scale and correction term
// all depend on this test, so they must stay in step.
inline bool isNotchType (FilterType type)
{
    return type == FilterTypes::notch || type == FilterTypes::morphLowNotchHigh;
}
} // namespace

MirrorSVF::MirrorSVF (bool skewedBalance)
    : skewed (skewedBalance)
{
    mainParams[2] = {"Center",
                     25.0f,
                     75.0f,
                     50.0f,
                     -1.0f,
                     "%",
                     "Mirror Center\nShifts the spectral mirror point. Lower values move it toward the bass, higher "
                     "values toward the treble."};
    mainParams[3].helpText = "Slope\nControls the steepness of the filter roll-off. Higher values provide sharper "
                             "attenuation.";
    shelfParams[1].helpText = "Boost/Cut\nShelving boost or cut at the cutoff frequency.";
    shelfParams[2] = {"Center",
                      25.0f,
                      75.0f,
                      50.0f,
                      -1.0f,
                      "%",
                      "Mirror Center\nShifts the spectral mirror point for the shelving filter."};
}

void MirrorSVF::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    MirrorSVF::setFilterType (filterType);
    reset();
}

void MirrorSVF::reset()
{
    for (auto* states : {cutoffS1, cutoffS2, mirrorS1, mirrorS2})
        std::fill (states, states + 8, 0.0);
}

void MirrorSVF::setFilterType (FilterType type)
{
    filterType = type;
    std::fill (std::begin (pairMix), std::end (pairMix), 0.0);
    auto& c = pairMix;
    const auto m = mirrorOffset;

    // Entries ending in Slope are multiplied later by the stage gain minus 1, so at 0 dB they
    // vanish and only the dry path is left.
    switch (type)
    {
        case FilterTypes::highPass:
            c[highPass] = c[m + lowPass] = 1;
            break;
        case FilterTypes::bandPass:
            c[bandPass] = c[m + bandPass] = 1;
            break;
        case FilterTypes::notch:
        case FilterTypes::morphLowNotchHigh:
            c[lowPass] = c[highPass] = c[m + lowPass] = c[m + highPass] = 1;
            break;
        // The low shelf lifts the lows at the cutoff and the highs at the mirror; the high shelf the reverse.
        case FilterTypes::lowShelf:
            c[dryMix] = c[lowPassSlope] = c[m + dryMix] = c[m + highPassSlope] = 1;
            break;
        case FilterTypes::highShelf:
            c[dryMix] = c[highPassSlope] = c[m + dryMix] = c[m + lowPassSlope] = 1;
            break;
        case FilterTypes::peak:
            c[dryMix] = c[bandPassSlope] = c[m + dryMix] = c[m + bandPassSlope] = 1;
            break;
        case FilterTypes::morphLowBandHigh:
            c[lowPass] = c[highPass] = c[m + lowPass] = c[m + highPass] = 0.5;
            c[bandPass] = c[m + bandPass] = 1;
            break;
        case FilterTypes::morphShelfPeakShelf:
            for (const auto offset : {0, m})
                c[offset + dryMix] = c[offset + lowPassSlope] = c[offset + bandPassSlope] = c[offset + highPassSlope] =
                    1;
            break;
        default:
            c[lowPass] = c[m + highPass] = 1;
            break;
    }
}

void MirrorSVF::setFilterParams (float newCutoff, float newResonance, float newCentre, float order)
{
    centre = FilterMath::clampTo (newCentre / 100.0f, 0.0f, 1.0f);
    const auto e = std::min (order / 12.0f, 8.0f);
    cutoff = newCutoff;

    if (FilterTypes::isShelf (filterType))
    {
        // The second parameter of the shelf set is already a boost in dB, for both balances.
        boost = newResonance;
        resonance = 0.707f;
        if (filterType == FilterTypes::peak)
        {
            stageCount = 1.0f;
            // The peak type uses a single stage, so its slope value sets the width instead: 12
            // gives a Q of 0.707 and 96 gives 10.
            peakQ = (e - 1.0f) / 7.0f * 9.293f + 0.707f;
        }
        else
        {
            stageCount = e;
        }
    }
    else
    {
        resonance = newResonance;
        stageCount = e;
    }

    computeCoefficients();
}

void MirrorSVF::computeCoefficients()
{
    if (sampleRate <= 0.0)
        return;

    const auto rate = (float) sampleRate;
    const auto top = 0.49f * rate;
    // The floor keeps the divisions by a below finite. A count of 2.5 splits into whole = 2 and f
    // = 0.5.
    const auto a = std::max (stageCount, 0.001f);
    const auto whole = (int) a;
    const auto f = a - (float) whole;

    limitedCutoff = cutoff < 20.0f ? 20.0f : std::min (cutoff, top);
    const auto low = FilterMath::melPosition (20.0f);
    const auto high = FilterMath::melPosition (top);
    const auto c = low + (high - low) * centre;
    const auto p = FilterMath::melPosition (limitedCutoff);

    const auto fm = FilterMath::melFrequency (FilterMath::clampTo (2.0f * c - p, 0.0f, 1.0f));
    mirrorFrequency = fm < 20.0f ? 20.0f : std::min (fm, top);

    const auto gc = FilterMath::warp (limitedCutoff / rate);
    const auto gm = FilterMath::warp (mirrorFrequency / rate);
    // The boost in dB is shared equally among the stages: 12 dB over 2 stages is 6 dB each, a
    // factor of about 1.995, and the two multiply to about 3.98.
    const auto stageGainValue = std::pow (10.0f, boost / (20.0f * a));
    const auto shelfOnly = filterType == FilterTypes::lowShelf || filterType == FilterTypes::highShelf
                           || filterType == FilterTypes::morphShelfPeakShelf;
    const auto nearness = std::max (1.0 - std::abs (p - c) / 400.0, 0.0);

    if (skewed)
    {
        // The weight falls from 1 at 20 Hz to 0 at the top of the range, and the two weights add
        // up to 1. The test avoids dividing by zero when the range is empty.
        cutoffWeight = high > low ? (high - p) / (high - low) : 1.0f;
        mirrorWeight = 1.0f - cutoffWeight;
        wetScale = 1.0;
        dry = std::max (pairMix[dryMix], pairMix[mirrorOffset + dryMix]);
    }
    else
    {
        // The balanced notch is built by subtracting from the full input, so it needs a dry level
        // of 1 although its mix has no dry entry. Its wet scale grows with resonance, from 0 at 0
        // to about 0.75 at 5, which deepens the notch.
        dry = isNotchType (filterType) ? 1.0 : std::max (pairMix[dryMix], pairMix[mirrorOffset + dryMix]);

        if (shelfOnly)
            wetScale = stageGainValue > 1.0f
                           ? 1.0 + (stageGainValue / (1.0 + std::sqrt (2.0) * (stageGainValue - 1.0)) - 1.0) * nearness
                           : 1.0;
        else if (isNotchType (filterType))
            wetScale = 1.0 - std::pow (10.0, -0.12 * resonance);
        else if (filterType == FilterTypes::peak)
            wetScale = 1.0 / (nearness + 1.0);
        else
            wetScale = 1.0;
    }

    // Dividing the exponent by a spreads the resonance over the stages, so the product of the
    // factors does not depend on the slope: at resonance 0 it is about 1.414, or 1.189 for each of
    // two stages.
    const auto resonanceScale = (skewed && shelfOnly) ? 1.0f : std::pow (10.0f, (0.12f * resonance + 0.150515f) / a);
    float butterworth[8];
    FilterMath::interpolateButterworthQ (a, butterworth);

    float q[8];
    for (int j = 0; j < 8; ++j)
    {
        cutoffG[j] = gc;
        mirrorG[j] = gm;
        q[j] = filterType == FilterTypes::peak ? peakQ * FilterMath::peakBoostFactor (boost)
                                               : butterworth[j] * resonanceScale;
        // Damping is half the inverse of Q, and the floor of 0.05 limits the effective Q to 10.
        stageR[(size_t) j] = std::max (1.0f / (2.0f * q[j]), 0.05f);
        stageGain[(size_t) j] = stageGainValue;
    }

    for (int j = 0; j < 8; ++j)
    {
        if (j < whole)
        {
            stageWeight[j] = 1.0f;
        }
        else if (j == whole)
        {
            // The partial stage grows geometrically with its own gain, so a slope sweep changes smoothly.
            const auto x = FilterTypes::isShelf (filterType) ? stageGainValue : q[j];
            // With this weight, a stage of gain x blended with its input has gain x to the power
            // f: for x = 4 and f = 0.5 the weight is 1/3, and 2/3 + 4/3 = 2. Near x = 1 the
            // formula tends to 0/0, so its limit f is used.
            stageWeight[j] = std::abs (x - 1.0f) > 0.001f ? (std::pow (x, f) - 1.0f) / (x - 1.0f) : f;
        }
        else
        {
            stageWeight[j] = 0.0f;
        }
    }
}

float MirrorSVF::processSample (float input)
{
    auto u = (double) input;
    // Low-pass plus high-pass equals the input minus the scaled band-pass. Taking the input off
    // once per filter, twice in total, leaves only the two negative band-pass parts to add to the
    // dry signal.
    const auto notchCorrection =
        isNotchType (filterType) && !skewed ? pairMix[lowPass] + pairMix[mirrorOffset + lowPass] : 0.0;

    // Stages of weight 0 are run as well, so their states already follow the signal when a steeper
    // slope brings them in.
    for (int j = 0; j < 8; ++j)
    {
        const double r = stageR[(size_t) j];
        const auto gainMinusOne = (double) stageGain[(size_t) j] - 1.0;
        double sum[2];

        for (int side = 0; side < 2; ++side)
        {
            const double g = side == 0 ? cutoffG[j] : mirrorG[j];
            auto& s1 = side == 0 ? cutoffS1[j] : mirrorS1[j];
            auto& s2 = side == 0 ? cutoffS2[j] : mirrorS2[j];
            const auto* c = pairMix + side * mirrorOffset;

            const auto k = 2.0 * r + g;
            // Solves hp = u - 2r * bp - lp in closed form, with bp and lp written in terms of hp
            // and the old states, so the loop needs no sample of delay. Both states must still
            // hold their old values here.
            const auto hp = (u - s2 - k * s1) / (g * k + 1.0);
            const auto bp = g * hp + s1;
            const auto lp = g * bp + s2;
            s1 = 2.0 * bp - s1;
            s2 = (2.0 * lp - s2) * stateLeak;

            // The factor 2r brings the band-pass to unity gain at the tuned frequency, whatever
            // the damping.
            sum[side] = (c[lowPass] + c[lowPassSlope] * gainMinusOne) * lp
                        + (c[bandPass] + c[bandPassSlope] * gainMinusOne) * 2.0 * r * bp
                        + (c[highPass] + c[highPassSlope] * gainMinusOne) * hp;
        }

        const auto y = skewed ? dry * u + wetScale * (cutoffWeight * sum[0] + mirrorWeight * sum[1])
                              : dry * u + wetScale * (sum[0] + sum[1] - notchCorrection * u);
        const double w = stageWeight[j];
        // A weight of 1 replaces the signal with the stage output, 0 passes it on unchanged, and
        // values between blend the two.
        u = (1.0 - w) * u + w * y;
    }

    // A NaN or infinity would keep circulating through the states, so all of them are cleared and
    // this sample becomes silence.
    if (!std::isfinite (u))
    {
        reset();
        return 0.0f;
    }

    return (float) u;
}

double MirrorSVF::stageResponseMagnitude (int j, double t) const
{
    using Complex = std::complex<double>;
    const double r = stageR[(size_t) j];
    const auto gainMinusOne = (double) stageGain[(size_t) j] - 1.0;
    Complex response[2];

    for (int side = 0; side < 2; ++side)
    {
        // h is the frequency relative to this filter's tuning. At h = 1, l is 0 and o is 2r, so
        // the scaled band-pass comes out as exactly 1, as in processSample.
        const auto h = t / (double) (side == 0 ? cutoffG[j] : mirrorG[j]);
        const auto l = 1.0 - h * h;
        const auto o = 2.0 * r * h;
        const auto rr = l * l + o * o;
        const auto* c = pairMix + side * mirrorOffset;

        // With almost no denominator the response keeps its initial zero instead of dividing.
        if (rr > 1e-10)
            response[side] = (c[lowPass] + c[lowPassSlope] * gainMinusOne) * Complex (l, -o) / rr
                             + (c[bandPass] + c[bandPassSlope] * gainMinusOne) * 2.0 * r * Complex (h * o, h * l) / rr
                             + (c[highPass] + c[highPassSlope] * gainMinusOne) * Complex (-h * h * l, h * h * o) / rr;
    }

    const auto notchCorrection =
        isNotchType (filterType) && !skewed ? pairMix[lowPass] + pairMix[mirrorOffset + lowPass] : 0.0;
    const auto stage =
        skewed ? dry + wetScale * ((double) cutoffWeight * response[0] + (double) mirrorWeight * response[1])
               : dry + wetScale * (response[0] + response[1] - notchCorrection);
    const double w = stageWeight[j];
    // The blend with the input happens on complex values before the magnitude is taken, so phase
    // shifts between the dry and filtered parts count.
    return std::abs ((1.0 - w) + w * stage);
}

float MirrorSVF::getMagnitudeForFrequency (float frequency, float rate) const
{
    if (rate <= 0.0f)
        return 1.0f;

    const auto t = (double) FilterMath::displayFrequency (frequency, rate);
    auto magnitude = 1.0;
    // Stages in series multiply their magnitudes; those with a weight below 0.001 barely differ
    // from a gain of 1 and are skipped.
    for (int j = 0; j < 8; ++j)
        if (stageWeight[j] >= 0.001f)
            magnitude *= stageResponseMagnitude (j, t);

    return (float) magnitude;
}

void MirrorSVF::processBlock (float* samples, int numSamples)
{
    // The qualified call avoids virtual dispatch for every sample, and the buffer is overwritten
    // in place.
    for (int i = 0; i < numSamples; ++i)
        samples[i] = MirrorSVF::processSample (samples[i]);
}
