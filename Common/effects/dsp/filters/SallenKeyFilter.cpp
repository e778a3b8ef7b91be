/*
 * Holds two two-pole filters that solve their feedback loop within the sample and keep their
 * history in s1 and s2. The first shapes its input, lets an envelope of the result raise the
 * feedback, and mixes low-pass, band-pass and high-pass outputs by type; the second subtracts a
 * fed-back high-pass ahead of its saturator and returns a low-pass. In both, setFilterParams
 * stores the controls and runs computeCoefficients, which derives g and the feedback for
 * processSample. The magnitude curves reuse that feedback and show the small-signal response,
 * without saturation or envelope.
 */
#include "effects/dsp/filters/SallenKeyFilter.h"

#include "effects/dsp/filters/FilterMath.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace
{
inline double sat (double v) { return (double) FilterMath::saturate ((float) v); }

// The finiteness test is needed as well, since a NaN compares false with 50.
inline bool stateIsWild (double s) { return !std::isfinite (s) || std::abs (s) > 50.0; }

// The shelves run at a Butterworth feedback: their second parameter is the boost, not a resonance.
constexpr float shelfResonance = 0.707f;
} // namespace

SallenKeyFilter::SallenKeyFilter()
{
    mainParams[3] = {"Saturation",
                     0.0f,
                     100.0f,
                     50.0f,
                     -1.0f,
                     "%",
                     "Saturation\nControls the intensity of the input waveshaper. Higher values produce more "
                     "aggressive harmonic content."};
    shelfParams[1].helpText = "Boost/Cut\nShelving boost or cut at the cutoff frequency.";
    shelfParams[2].helpText = "Shape\nAdjusts the contour of the shelving curve. Higher values create a steeper "
                              "transition.";
    shelfParams[3] = {"Saturation",
                      0.0f,
                      100.0f,
                      50.0f,
                      -1.0f,
                      "%",
                      "Saturation\nControls the intensity of the input waveshaper for the shelving filter."};
}

void SallenKeyFilter::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    // Needs the new sample rate in place, because it ends in computeCoefficients.
    SallenKeyFilter::setFilterType (filterType);
    reset();
}

void SallenKeyFilter::reset() { s1 = s2 = 0.0; }

void SallenKeyFilter::setFilterType (FilterType type)
{
    filterType = type;
    switch (type)
    {
        case FilterTypes::highPass:
        case FilterTypes::bandPass:
        case FilterTypes::notch:
        case FilterTypes::lowShelf:
        case FilterTypes::highShelf:
        case FilterTypes::peak:
        case FilterTypes::morphLowBandHigh:
        case FilterTypes::morphLowNotchHigh:
            loadStateVariableMix (type);
            break;
        default:
            loadStateVariableMix (FilterTypes::lowPass);
            break;
    }
    computeCoefficients();
}

void SallenKeyFilter::setFilterParams (float newCutoff, float newResonance, float drive, float saturation)
{
    cutoff = newCutoff;
    saturationFactor = 1.0f + 9.0f * saturation / 100.0f;
    driveFactor = FilterMath::clampTo (1.0f + 9.0f * drive / 100.0f, 0.1f, 20.0f);

    if (FilterTypes::isShelf (filterType))
    {
        // The fixed resonance holds the shelves' feedback at 3 - 1/0.707, about 1.586, whatever
        // the boost. The boost arrives in decibels: 6 gives a gain of about 1.995 and -6 about
        // 0.501.
        resonance = shelfResonance;
        shelfGain = std::pow (10.0, newResonance / 20.0);
    }
    else
    {
        resonance = newResonance;
    }

    computeCoefficients();
}

void SallenKeyFilter::computeCoefficients()
{
    if (sampleRate <= 0.0)
        return;

    const auto fs = (float) sampleRate;
    const auto fc = FilterMath::guardedCutoff (cutoff, fs);
    g = FilterMath::warp (fc / fs);
    // The linear loop's damping is 3 - feedback, so this makes it 1/resonance: 0.5 gives feedback
    // 1 and 10 gives 2.9. The cap of 2.95 is met from resonance 20 up and leaves a damping of
    // 0.05.
    feedback = FilterMath::clampTo (3.0 - 1.0 / std::max ((double) resonance, 0.5), 0.0, 2.95);
}

double SallenKeyFilter::gainSlopeFactor() const noexcept
{
    // The shelves' gain is the boost; the other types have no gain slope.
    return FilterTypes::isShelf (filterType) ? shelfGain - 1.0 : (double) driveFactor - 1.0;
}

float SallenKeyFilter::processSample (float input)
{
    if (stateIsWild (s1) || stateIsWild (s2))
        s1 = s2 = 0.0;

    const auto gd = (double) g;
    const auto w = sat (saturationFactor * (double) input);
    // Fast rise, slow fall: the envelope closes 5 % of the gap per sample upwards and 0.1 %
    // downwards.
    envelope += (std::abs (w) - envelope) * (std::abs (w) > envelope ? 0.05 : 0.001);

    // The added feedback is quadratic in the envelope below 0.2 and linear above it. At
    // driveFactor 1, an envelope of 0.1 adds 0.025 and 0.4 adds 0.2, so quiet signals stay near
    // the set feedback.
    const auto kd = std::min (feedback, 2.98) + std::min (5.0 * envelope, 1.0) * 0.5 * envelope * driveFactor;
    const auto p = s2 * kd;
    // Secant gain of the saturator, chosen so that ke * s2 equals sat (kd * s2). Taking it from
    // the stored state leaves the loop linear in lp, solvable without iteration.
    const auto ke = p != 0.0 ? kd * sat (p) / p : kd;
    // At this limit (3 - kf) * g equals -(g^2 + 0.9), which holds the denominator below at 0.1 or
    // more, so it cannot reach zero or change sign.
    const auto kf = std::min (ke, (gd * gd + 0.9) / gd + 3.0);

    const auto lp = (gd * gd * w + gd * s1 + (2.0 * gd + 1.0) * s2) / (gd * gd + (3.0 - kf) * gd + 1.0);
    // m is the inner node of the loop: lp obeys (1 + g) lp = g m + s2, and the line above is that
    // relation with this one substituted in.
    const auto m = ((kf + gd) * lp + gd * w + s1) / (2.0 * gd + 1.0);
    const auto bp = (m - lp) * (3.0 - kf);
    const auto hp = w - bp - lp;

    // Shrinks the states slightly at high resonance: not at all up to 2, and by a factor of 0.9988
    // at 10.
    const auto leak = 1.0 - 0.00015 * std::max ((double) resonance - 2.0, 0.0);
    s1 = leak * (2.0 * (m - kf * lp) - s1);
    s2 = leak * (2.0 * lp - s2);

    const auto d1 = gainSlopeFactor();
    const auto out = mix[inputMix] * w + (mix[lowPassMix] + mix[lowPassSlope] * d1) * lp
                     + (mix[bandPassMix] + mix[bandPassSlope] * d1) * bp
                     + (mix[highPassMix] + mix[highPassSlope] * d1) * hp;
    return std::isfinite (out) ? (float) out : 0.0f;
}

float SallenKeyFilter::getMagnitudeForFrequency (float frequency, float fs) const
{
    if (fs <= 0.0f)
        return 1.0f;

    const auto fc = FilterMath::guardedCutoff (cutoff, fs);
    const auto gamma = std::tan (juce::MathConstants<double>::pi * fc / fs);
    if (gamma < 0.001)
        return 1.0f;

    const auto omega = std::tan (juce::MathConstants<double>::pi * frequency / fs) / gamma;
    const auto damping = 3.0 - feedback;
    const std::complex<double> den (1.0 - omega * omega, damping * omega);
    if (std::norm (den) < 1e-10)
        return 1.0f;

    // The outputs add as complex responses, so shelves cut as well as boost and the curve matches the audio.
    const auto lp = 1.0 / den;
    // The damping factor mirrors (3 - kf) in processSample and makes the band-pass exactly 1 at
    // omega = 1.
    const auto bp = std::complex<double> (0.0, damping * omega) * lp;
    const auto hp = -omega * omega * lp;
    const auto d1 = gainSlopeFactor();
    const auto out = mix[inputMix] + (mix[lowPassMix] + mix[lowPassSlope] * d1) * lp
                     + (mix[bandPassMix] + mix[bandPassSlope] * d1) * bp
                     + (mix[highPassMix] + mix[highPassSlope] * d1) * hp;
    return (float) std::abs (out);
}

//==============================================================================
void Korg35Filter::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    reset();
}

void Korg35Filter::reset() { s1 = s2 = 0.0; }

void Korg35Filter::setFilterParams (float newCutoff, float newResonance, float drive, float)
{
    cutoff = newCutoff;
    resonance = newResonance;
    computeCoefficients();

    // The drive percentage maps as on the other saturating topologies: 0 % is unity input gain, 100 % ten times.
    driveFactor = FilterMath::clampTo (1.0f + 9.0f * drive / 100.0f, 0.1f, 20.0f);
    driveCompensation = 1.0 / sat (driveFactor);
}

void Korg35Filter::computeCoefficients()
{
    if (sampleRate <= 0.0)
        return;

    const auto fs = (float) sampleRate;
    const auto fc = FilterMath::guardedCutoff (cutoff, fs);
    g = FilterMath::warp (fc / fs);
    // The cap is reached at a resonance of 0.99; 0.707 gives a feedback of 1.414.
    feedback = FilterMath::clampTo (2.0 * resonance, 0.0, 1.98);
}

float Korg35Filter::processSample (float input)
{
    if (stateIsWild (s1) || stateIsWild (s2))
        s1 = s2 = 0.0;

    // The core is a trapezoidal state-variable stage of damping 1 whose high-pass is fed back with gain K, so
    // its low-pass is in / (1 + s + (1 + K) s^2), the response the display draws. The fed-back high-pass is
    // solved without delay: K (xin - (1 + g) s1 - s2) / (1 + K + g + g^2).
    const auto gd = (double) g;
    const auto xin = (double) driveFactor * (double) input;
    const auto d = 1.0 + gd + gd * gd;
    const auto fb = feedback * (xin - (1.0 + gd) * s1 - s2) / (d + feedback);

    // The saturator sees the compensated level; dividing the compensation out again keeps the small-signal
    // loop exactly the solved one, so only loud signals bend.
    const auto u = sat ((xin - fb) * driveCompensation) / driveCompensation;

    // Runs the stage on the saturated input. While the saturator is nearly linear, fb equals the
    // feedback gain times this hp.
    const auto hp = (u - (1.0 + gd) * s1 - s2) / d;
    const auto bp = gd * hp + s1;
    const auto lp = gd * bp + s2;
    s1 = 2.0 * bp - s1;
    s2 = 2.0 * lp - s2;

    // Takes the input gain out again, so a quiet signal well below the cutoff keeps its level.
    const auto out = lp / (double) driveFactor;
    return std::isfinite (out) ? (float) out : 0.0f;
}

float Korg35Filter::getMagnitudeForFrequency (float frequency, float fs) const
{
    if (fs <= 0.0f)
        return 1.0f;

    const auto fc = FilterMath::guardedCutoff (cutoff, fs);
    const auto gamma = std::tan (juce::MathConstants<double>::pi * fc / fs);
    if (gamma < 0.001)
        return 1.0f;

    const auto omega = std::tan (juce::MathConstants<double>::pi * frequency / fs) / gamma;
    // a is 0 at omega = 1/sqrt (1 + feedback), where the size is sqrt (1 + feedback): at the cap
    // of 1.98 that is omega 0.579 and a gain of 1.73.
    const auto a = 1.0 - (1.0 + feedback) * omega * omega;
    const auto q = a * a + omega * omega;
    return q < 1e-10 ? 1.0f : (float) (1.0 / std::sqrt (q));
}

void SallenKeyFilter::processBlock (float* samples, int numSamples)
{
    // Bound to this class at compile time, so an override of processSample in a subclass would not
    // be reached from here.
    for (int i = 0; i < numSamples; ++i)
        samples[i] = SallenKeyFilter::processSample (samples[i]);
}

void Korg35Filter::processBlock (float* samples, int numSamples)
{
    for (int i = 0; i < numSamples; ++i)
        samples[i] = Korg35Filter::processSample (samples[i]);
}
