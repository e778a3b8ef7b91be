/*
 * Implements two filters that each run four state-variable resonators in parallel on one input and
 * sum them. One tunes its resonators to fixed multiples of the cutoff and saturates the input
 * first; the other tunes them to formants blended from vowel tables and mixes band-passes with
 * alternating signs. In both, setFilterParams turns user units into internal controls,
 * computeCoefficients derives g and k per resonator, and processSample advances the two states of
 * each. The display queries work from the same parameters and leave the states alone.
 */
#include "effects/dsp/filters/FormantFilter.h"

#include "effects/dsp/filters/FilterMath.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace
{
// A cutoff of 1000 Hz puts the resonators at 1000, 1250, 1500 and 2000 Hz.
constexpr float ratios[4] = {1.0f, 1.25f, 1.5f, 2.0f};

struct Resonance
{
    double hp, bp, lp;
};

// Solves the trapezoidal feedback loop in closed form, so that in = hp + k bp + lp holds within
// the same sample; k is 1 / Q. It only reads the states: the caller must then set each to twice
// its output minus its old value. With g = k = 1, zero states and an input of 1, all three outputs
// are 1/3.
inline Resonance resonate (double in, double& s1, double& s2, double g, double k)
{
    const auto hp = (in - s2 - (g + k) * s1) / (1.0 + g * (g + k));
    const auto bp = g * hp + s1;
    const auto lp = g * bp + s2;
    return {hp, bp, lp};
}

// The upper limit matters because the denominator of warp reaches zero at half the sample rate.
inline float limitFrequency (float f, double rate) { return FilterMath::guardedCutoff (f, (float) rate); }
} // namespace

// One row per vowel position 0..4, with four formant frequencies in Hz, lowest first. vowelAmp
// uses the same rows and columns, so the two must be changed together.
const float FormantFilter::vowelTables[5][4] = {{700, 1200, 2600, 3800},
                                                {270, 2300, 3000, 3800},
                                                {400, 2000, 2600, 3800},
                                                {450, 800, 2600, 3800},
                                                {300, 870, 2600, 3800}};

const float FormantFilter::vowelAmp[5][4] = {{1.0f, 0.8f, 0.6f, 0.4f},
                                             {1.0f, 0.9f, 0.5f, 0.3f},
                                             {1.0f, 0.8f, 0.6f, 0.4f},
                                             {1.0f, 0.7f, 0.5f, 0.3f},
                                             {1.0f, 0.7f, 0.5f, 0.3f}};

//==============================================================================
void MultiPeakFilter::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    reset();
}

void MultiPeakFilter::reset()
{
    std::fill (std::begin (s1), std::end (s1), 0.0);
    std::fill (std::begin (s2), std::end (s2), 0.0);
}

void MultiPeakFilter::setFilterParams (float newCutoff, float second, float third, float)
{
    // The main set reads Res as the resonators' Q and Drive (0..100 %) as an input gain of 1..10; the peak type
    // reads the shelf set: Boost in dB as the peak gain and Shape (0..100 %) as Q 1..20.
    const auto shelf = FilterTypes::isShelf (filterType);
    // A Shape of 50 % gives a Q of 10.5.
    const auto newResonance = FilterMath::clampTo (shelf ? 1.0f + 0.19f * third : second, 0.1f, 20.0f);

    // The coefficients are recomputed only when cutoff or Q moves; the drive and gain below are
    // refreshed on every call.
    if (newCutoff != cutoff || std::isnan (newCutoff) || newResonance != resonance)
    {
        cutoff = newCutoff;
        resonance = newResonance;
        computeCoefficients();
    }

    driveFactor = shelf ? 1.0f : FilterMath::clampTo (1.0f + 9.0f * third / 100.0f, 0.1f, 10.0f);
    // Maps -24..24 dB to 0..10, and the next line maps it back, so the round trip mainly clamps:
    // +6 dB gives 6.25, then 6 dB, a gain of 1.995. The fixed 5 of the other types means 0 dB, a
    // gain of 1.
    const auto control = shelf ? FilterMath::clampTo ((second + 24.0f) / 4.8f, 0.0f, 10.0f) : 5.0f;
    peakGain = std::pow (10.0f, (48.0f * control / 10.0f - 24.0f) / 20.0f);
}

void MultiPeakFilter::computeCoefficients()
{
    // Without a sample rate the division below has no meaning, so the coefficients stay as they
    // are.
    if (sampleRate <= 0.0)
        return;

    const auto fc = limitFrequency (cutoff, sampleRate);
    for (int i = 0; i < 4; ++i)
    {
        // Limited again after the ratio: at 48 kHz a cutoff of 20 kHz leaves the first resonator
        // there and puts the other three at 23040 Hz.
        frequencies[i] = limitFrequency (fc * ratios[i], sampleRate);
        g[i] = FilterMath::warp (frequencies[i] / (float) sampleRate);
        k[i] = resonance < 0.1f ? 10.0f : 1.0f / resonance;
    }
}

float MultiPeakFilter::processSample (float input)
{
    const auto in = (double) FilterMath::saturate (driveFactor * input);
    auto sum = 0.0f;

    for (int i = 0; i < 4; ++i)
    {
        const auto res = resonate (in, s1[i], s2[i], g[i], k[i]);
        // The factor makes the states leak towards zero, by about 5 % a second at 48 kHz, on top
        // of the resonator's own decay.
        s1[i] = (2.0 * res.bp - s1[i]) * 0.999999;
        s2[i] = (2.0 * res.lp - s2[i]) * 0.999999;

        switch (filterType)
        {
            case FilterTypes::highPass:
                sum += (float) res.hp;
                break;
            case FilterTypes::bandPass:
            case FilterTypes::peak:
                // Scaling by k brings each band-pass to unity at its own centre, whatever the Q.
                sum += (float) (k[i] * res.bp);
                break;
            default:
                sum += (float) res.lp;
                break;
        }
    }

    // The peak type adds the scaled resonances to the unsaturated input, so a gain of 1 returns
    // the input itself; the other types average the four resonators.
    const auto y = filterType == FilterTypes::peak ? (peakGain - 1.0f) * sum + input : 0.25f * sum;
    return std::isfinite (y) ? driveFactor * y : 0.0f;
}

float MultiPeakFilter::getMagnitudeForFrequency (float frequency, float fs) const
{
    if (fs <= 0.0f)
        return 1.0f;

    const auto t = std::tan (juce::MathConstants<double>::pi * frequency / fs);
    auto m = 0.0;

    for (int i = 0; i < 4; ++i)
    {
        // Tuned for the rate passed in rather than from the stored g, so the query can use another
        // rate than the audio.
        const auto gamma = std::tan (juce::MathConstants<double>::pi * limitFrequency (cutoff * ratios[i], fs) / fs);
        if (gamma < 0.001)
            continue;
        // Frequency relative to the resonator's centre: at omega = 1, den equals k, so the
        // band-pass gives 1 and the low-pass gives Q.
        const auto omega = t / gamma;
        const auto den = std::sqrt ((k[i] * omega) * (k[i] * omega) + (1.0 - omega * omega) * (1.0 - omega * omega));
        if (den < 1e-10)
            continue;

        switch (filterType)
        {
            case FilterTypes::highPass:
                m += omega * omega / den;
                break;
            case FilterTypes::bandPass:
            case FilterTypes::peak:
                m += k[i] * omega / den;
                break;
            case FilterTypes::notch:
                m += std::abs (1.0 - omega * omega) / den;
                break;
            default:
                m += 1.0 / den;
                break;
        }
    }

    // A cut can push the sum below zero: m = 3 with a gain of 0.5 gives -0.5, shown as 0.5.
    m = filterType == FilterTypes::peak ? std::abs (m * (peakGain - 1.0) + 1.0) : 0.25 * m;
    return (float) (driveFactor * m);
}

//==============================================================================
void FormantFilter::prepare (const juce::dsp::ProcessSpec& spec)
{
    // No coefficients are computed here; setFilterParams does that on every call, so a new rate
    // takes effect with the next one.
    sampleRate = spec.sampleRate;
    reset();
}

void FormantFilter::reset()
{
    std::fill (std::begin (s1), std::end (s1), 0.0);
    std::fill (std::begin (s2), std::end (s2), 0.0);
}

void FormantFilter::setFilterParams (float newCutoff, float second, float third, float order)
{
    // Main set: Res is the formants' Q, Drive (0..100 %) the output level 1..10, Slope (12..96 dB) the vowel
    // 0..4. Shelf set: Boost in dB sets the level, Shape (0..100 %) the Q 1..20.
    cutoff = newCutoff;
    if (FilterTypes::isShelf (filterType))
    {
        resonance = 1.0f + 0.19f * third;
        // The level is kept as a tenth of the gain and capped at 1: 0 dB gives 0.1, and any boost
        // above 20 dB stays at a gain of 10.
        levelControl = FilterMath::clampTo (std::pow (10.0f, second / 20.0f) / 10.0f, 0.0f, 1.0f);
    }
    else
    {
        resonance = second;
        levelControl = FilterMath::clampTo ((1.0f + 9.0f * third / 100.0f) / 10.0f, 0.0f, 1.0f);
    }
    // One vowel step per 21 dB: 12 dB gives 0, 64.5 dB gives 2.5 and 96 dB gives 4.
    vowel = (order - 12.0f) / 21.0f;
    computeCoefficients();
}

void FormantFilter::computeCoefficients()
{
    const auto v = FilterMath::clampTo (vowel, 0.0f, 4.0f);
    const auto row = (int) v;
    // At vowel 4 both rows are the last one and frac is 0, so nothing past the table is read.
    const auto next = std::min (row + 1, 4);
    const auto frac = v - (float) row;
    // The cutoff transposes all formants together: 1000 Hz leaves the table as it stands, 2000 Hz
    // moves it up an octave.
    const auto shift = FilterMath::clampTo (cutoff / 1000.0f, 0.1f, 4.0f);

    for (int j = 0; j < 4; ++j)
    {
        // Vowel 2.5 puts the first formant halfway between 400 and 450 Hz, at 425 Hz before the
        // shift.
        formantFrequency[j] = ((1.0f - frac) * vowelTables[row][j] + frac * vowelTables[next][j]) * shift;
        formantAmplitude[j] = (1.0f - frac) * vowelAmp[row][j] + frac * vowelAmp[next][j];

        if (sampleRate > 0.0)
        {
            // g is 1 at a quarter of the sample rate, so the cap holds formants just below that.
            // At 48 kHz, 3800 Hz shifted by 4 would need about 1.54 and gets 0.97.
            g[j] = std::min (FilterMath::warp (limitFrequency (formantFrequency[j], sampleRate) / (float) sampleRate),
                             0.97f);
            k[j] = std::max (resonance > 0.01f ? 1.0f / resonance : 100.0f, 0.01f);
        }
    }

    outputLevel = FilterMath::clampTo (10.0f * levelControl, 0.0f, 10.0f);
}

float FormantFilter::processSample (float input)
{
    auto sum = 0.0;
    for (int j = 0; j < 4; ++j)
    {
        const auto res = resonate ((double) input, s1[j], s2[j], g[j], k[j]);
        s1[j] = 2.0 * res.bp - s1[j];
        s2[j] = (2.0 * res.lp - s2[j]) * 0.999999;
        // A state feeds back into the next sample, so one infinity or NaN left here would persist;
        // clearing it lets the resonator recover.
        if (!std::isfinite (s1[j]))
            s1[j] = 0.0;
        if (!std::isfinite (s2[j]))
            s2[j] = 0.0;

        // Between two neighbouring centres the lower band-pass lags and the upper one leads, so
        // equal signs would partly cancel there; alternating them fills the gap.
        sum += (j % 2 == 0 ? 1.0 : -1.0) * k[j] * res.bp * formantAmplitude[j];
    }

    const auto y = outputLevel * 0.25 * sum;
    return std::isfinite (y) ? (float) y : 0.0f;
}

float FormantFilter::getMagnitudeForFrequency (float frequency, float fs) const
{
    if (fs <= 0.0f)
        return 1.0f;

    // Uses fs while the stored g belongs to the prepared rate, so the curve lines up with the
    // audio when the two rates agree.
    const auto t = std::tan (juce::MathConstants<double>::pi * frequency / fs);
    std::complex<double> sum;

    // The formants add as complex responses, as the audio sums them.
    for (int j = 0; j < 4; ++j)
    {
        // The audio's own coefficient, capped as it is, so the display shows the formants where they sound.
        const auto gamma = (double) g[j];
        if (gamma < 0.001)
            continue;
        const auto omega = t / gamma;
        const std::complex<double> den (1.0 - omega * omega, k[j] * omega);
        if (std::abs (den) < 1e-10)
            continue;
        // The band-pass response k bp in complex form, which is exactly 1 at omega = 1, with the
        // sign and amplitude processSample applies.
        sum += (j % 2 == 0 ? 1.0 : -1.0) * formantAmplitude[j] * std::complex<double> (0.0, k[j] * omega) / den;
    }

    return (float) std::abs (sum * (double) outputLevel * 0.25);
}

void MultiPeakFilter::processBlock (float* samples, int numSamples)
{
    // Naming the class bypasses virtual dispatch, so the compiler can inline the per-sample work
    // into the loop.
    for (int i = 0; i < numSamples; ++i)
        samples[i] = MultiPeakFilter::processSample (samples[i]);
}

void FormantFilter::processBlock (float* samples, int numSamples)
{
    // Qualified for the same reason as in MultiPeakFilter::processBlock.
    for (int i = 0; i < numSamples; ++i)
        samples[i] = FormantFilter::processSample (samples[i]);
}
