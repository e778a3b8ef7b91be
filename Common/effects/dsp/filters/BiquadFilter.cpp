/*
 * Runs a sample through a chain of equal second-order sections, in double precision inside and
 * float at the ends. Setting parameters only stores them and marks the design stale; the next
 * processed sample then works out the coefficients. The audio path and the magnitude display share
 * one design routine, so both follow the same cutoff guard and gain rules.
 */
#include "effects/dsp/filters/BiquadFilter.h"

#include "effects/dsp/filters/FilterMath.h"

#include <algorithm>
#include <cmath>
#include <complex>

// The slots follow the argument order of setFilterParams: 1, 2 and 3 are its second, third and
// order, with Q and gain trading places in the shelf set.
BiquadFilter::BiquadFilter()
{
    mainParams[0].name = "Freq";
    mainParams[1] = {
        "Q",
        0.01f,
        10.0f,
        0.707f,
        2.0f,
        "",
        "Q Factor\nControls the sharpness of the filter resonance. Higher Q creates a more pronounced peak "
        "at the cutoff."};
    mainParams[2] = {"Gain",
                     -24.0f,
                     24.0f,
                     0.0f,
                     0.0f,
                     "dB",
                     "Gain\nAdjusts the output level of the filter. Positive values boost, negative values cut."};
    mainParams[3].helpText = "Slope\nControls the steepness of the filter roll-off. Higher values provide sharper "
                             "attenuation.";
    shelfParams[0].name = "Freq";
    shelfParams[1].helpText = "Boost/Cut\nShelving boost or cut at the cutoff frequency.";
    shelfParams[2] = {
        "Q", 0.01f, 10.0f, 0.707f, 2.0f, "", "Q Factor\nControls the sharpness of the shelving resonance."};
}

void BiquadFilter::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    reset();
}

void BiquadFilter::reset()
{
    std::fill (std::begin (z1), std::end (z1), 0.0);
    std::fill (std::begin (z2), std::end (z2), 0.0);
}

void BiquadFilter::setFilterParams (float newCutoff, float second, float third, float order)
{
    // Each parameter is read in the units of the set that describes it: the main set is Q, output gain (dB),
    // slope; the shelf set is boost (dB), Q, slope.
    cutoff = newCutoff;
    // Each branch zeroes the gain the other one uses, so a value left from an earlier type cannot
    // reach the design.
    if (FilterTypes::isShelf (filterType))
    {
        shelfDb = FilterMath::clampTo (second, -24.0f, 24.0f);
        q = std::max (third, 0.01f);
        extraDb = 0.0f;
    }
    else
    {
        q = std::max (second, 0.01f);
        extraDb = FilterMath::clampTo (third, -24.0f, 24.0f);
        shelfDb = 0.0f;
    }
    // Twelve per section: an order of 24 gives 2 sections. Fractions are kept here and rounded up
    // where the sections run, and the limit of 8 matches the state arrays.
    sections = FilterMath::clampTo (order / 12.0f, 1.0f, 8.0f);
    dirty = true;
}

bool BiquadFilter::design (double rate, Design& out) const
{
    using Array = juce::dsp::IIR::ArrayCoefficients<double>;
    const auto fc = (double) FilterMath::guardedCutoff (cutoff, (float) rate);
    const auto n = std::max ((double) sections, 1.0);
    // The gain in dB is divided by the section count because gains multiply along the chain: 12 dB
    // over 2 sections is 6 dB each, a factor of about 1.995.
    const auto a = std::pow (10.0, shelfDb / (20.0 * n));
    const auto qd = (double) q;

    switch (filterType)
    {
        case FilterTypes::highPass:
            out = Array::makeHighPass (rate, fc, qd);
            break;
        case FilterTypes::bandPass:
            out = Array::makeBandPass (rate, fc, qd);
            break;
        case FilterTypes::notch:
            out = Array::makeNotch (rate, fc, qd);
            break;
        case FilterTypes::lowShelf:
            out = Array::makeLowShelf (rate, fc, qd, a);
            break;
        case FilterTypes::highShelf:
            out = Array::makeHighShelf (rate, fc, qd, a);
            break;
        case FilterTypes::peak:
            out = Array::makePeakFilter (rate, fc, qd, a);
            break;
        default:
            out = Array::makeLowPass (rate, fc, qd);
            break;
    }

    // The array holds b0, b1, b2, a0, a1, a2. Everything is divided by a0 below, so a zero or
    // non-finite one is refused before it can spread.
    if (!std::isfinite (out[3]) || out[3] == 0.0)
        return false;

    // The output gain spreads over the sections; low- and high-pass keep resonant peak plus gain within 24 dB.
    auto r = 1.0;
    if (!FilterTypes::isShelf (filterType))
    {
        auto corrected = (double) extraDb;
        if (filterType != FilterTypes::bandPass && filterType != FilterTypes::notch)
        {
            // With Q 10 and one section the peak counts as 20 dB. An output gain of 12 dB would
            // total 32, so 8 dB come off and 4 remain.
            const auto peakDb = qd > 0.707 ? 20.0 * n * std::log10 (qd) : 0.0;
            const auto total = peakDb + extraDb;
            corrected = total > 24.0 ? extraDb - (total - 24.0) : extraDb;
        }
        r = std::pow (10.0, corrected / (20.0 * n));
    }

    const auto a0 = out[3];
    // Only the numerator takes r, which changes the level and leaves the poles, and so the
    // resonance, alone.
    out = {out[0] * r / a0, out[1] * r / a0, out[2] * r / a0, 1.0, out[4] / a0, out[5] / a0};
    return true;
}

void BiquadFilter::computeCoefficients()
{
    // Cleared before the early returns, so a failed design is not tried again at every sample; the
    // previous coefficients stay in use.
    dirty = false;
    if (sampleRate <= 0.0)
        return;

    Design d;
    if (!design (sampleRate, d))
        return;

    b0 = d[0];
    b1 = d[1];
    b2 = d[2];
    a1 = d[4];
    a2 = d[5];
}

float BiquadFilter::processSample (float input)
{
    if (dirty)
        computeCoefficients();

    auto x = (double) input;
    const auto m = std::min ((int) std::ceil (sections), 8);

    for (int j = 0; j < m; ++j)
    {
        // Transposed direct form II: z1 must be updated while z2 still holds its old value, and
        // each section's output is the next one's input.
        const auto y = b0 * x + z1[j];
        z1[j] = b1 * x - a1 * y + z2[j];
        z2[j] = b2 * x - a2 * y;
        x = y;
    }

    return (float) x;
}

float BiquadFilter::getMagnitudeForFrequency (float frequency, float rate) const
{
    if (rate <= 0.0f)
        return 1.0f;
    if (frequency <= 0.0f)
        return filterType == FilterTypes::lowPass || filterType == FilterTypes::lowShelf ? 1.0f : 0.0f;

    // Designed into a local at the caller's rate, so drawing a curve leaves the audio coefficients
    // and the stale mark untouched.
    Design d;
    if (!design (rate, d))
        return 1.0f;

    // The transfer function is evaluated on the unit circle: at a quarter of the rate w is pi/2,
    // making z1c -i and z2c -1.
    const auto w = juce::MathConstants<double>::twoPi * frequency / rate;
    const std::complex<double> z1c = std::polar (1.0, -w), z2c = std::polar (1.0, -2.0 * w);
    const auto m1 = std::abs ((d[0] + d[1] * z1c + d[2] * z2c) / (1.0 + d[4] * z1c + d[5] * z2c));

    // The audio runs ceil (n) sections: show exactly that.
    return (float) std::pow (m1, std::min (std::ceil ((double) sections), 8.0));
}

void BiquadFilter::processBlock (float* samples, int numSamples)
{
    // The qualified name calls this class's version directly, without a virtual call per sample.
    for (int i = 0; i < numSamples; ++i)
        samples[i] = BiquadFilter::processSample (samples[i]);
}
