/*
 * Filters audio through up to eight state-variable stages in series that share one output mix.
 * setFilterParams turns the controls into a morph position, from which computeMorphMix fills that
 * mix, and into stage coefficients. updateSlowCoefficients refreshes stage count, Q, weights and
 * gain once per updatePeriod calls; computeCoefficients then derives cutoff and damping from them,
 * so it has to run second. processSample carries a sample through the active stages, and
 * getMagnitudeForFrequency evaluates the same coefficients and mix for drawing.
 */
#include "effects/dsp/filters/MorphFilter.h"

#include "effects/dsp/filters/FilterMath.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace
{
// Trims the second integrator state on each update so that an old offset dies away. Taken alone,
// the factor falls to 1/e after about a million samples.
constexpr double stateLeak = 0.999999;

// Cosine series up to the sixth power, for the range 0 to pi/2 that computeMorphMix passes. At
// pi/2 it gives about -0.0009 instead of 0, which squares to under 1e-6 in the mix.
float taylorCosine (float theta)
{
    const auto t2 = theta * theta;
    return 1.0f - t2 * 0.5f + t2 * t2 * 0.041666668f - t2 * t2 * t2 * 0.0013888889f;
}
} // namespace

MorphFilter::MorphFilter (bool cutoffDrivesMorph)
    : metamorph (cutoffDrivesMorph)
{
    if (metamorph)
        return;

    mainParams[2] = {"Morph",
                     0.0f,
                     100.0f,
                     0.0f,
                     -1.0f,
                     "%",
                     "Morph\nBlends between filter modes. Low values lean toward LP, middle toward BP, high values "
                     "toward HP."};
    mainParams[3].helpText = "Slope\nControls the steepness of the filter roll-off. Higher values provide sharper "
                             "attenuation.";
    shelfParams[1].helpText = "Boost/Cut\nShelving boost or cut at the cutoff frequency.";
    shelfParams[2] = {"Morph",
                      0.0f,
                      100.0f,
                      0.0f,
                      -1.0f,
                      "%",
                      "Morph\nBlends between shelving modes. Low values lean toward LS, middle toward Peak, high "
                      "values toward HS."};
}

void MorphFilter::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    MorphFilter::setFilterType (filterType);
    reset();
}

void MorphFilter::reset()
{
    std::fill (std::begin (s1), std::end (s1), 0.0);
    std::fill (std::begin (s2), std::end (s2), 0.0);
}

void MorphFilter::setFilterType (FilterType type)
{
    filterType = type;
    computeMorphMix();
}

void MorphFilter::computeMorphMix()
{
    const auto m = FilterMath::clampTo (morph, 0.0f, 1.0f);
    mix = {};

    switch (filterType)
    {
        case FilterTypes::highPass:
            mix[highPassMix] = 1;
            break;
        case FilterTypes::bandPass:
            mix[bandPassMix] = 1;
            break;
        case FilterTypes::notch:
            mix[lowPassMix] = mix[highPassMix] = 1;
            break;
        case FilterTypes::lowShelf:
            mix[inputMix] = mix[lowPassSlope] = 1;
            break;
        case FilterTypes::highShelf:
            mix[inputMix] = mix[highPassSlope] = 1;
            break;
        case FilterTypes::peak:
            mix[inputMix] = mix[bandPassSlope] = 1;
            break;
        case FilterTypes::morphLowBandHigh:
        {
            // A squared-cosine fade: the low-pass and high-pass weights sum to 1 and the band-pass
            // term peaks between them. At m = 0.5, cc is about 0.5, giving low 0.5, high 0.5 and
            // band 1; m = 0 is pure low-pass.
            const auto c = taylorCosine (m * 1.5707964f);
            const auto cc = (double) (c * c);
            mix[lowPassMix] = cc;
            mix[highPassMix] = 1.0 - cc;
            mix[bandPassMix] = 4.0 * cc * (1.0 - cc);
            break;
        }
        case FilterTypes::morphLowNotchHigh:
            // Runs from high-pass at m = 0 to low-pass at m = 1. At 0.5 both weights reach 1, the
            // same mix as the notch case; at 0.25 they are 0.5 low and 1 high.
            mix[lowPassMix] = std::min (2.0 * m, 1.0);
            mix[highPassMix] = std::min (2.0 - 2.0 * m, 1.0);
            break;
        case FilterTypes::morphShelfPeakShelf:
            mix[inputMix] = 1;
            // Both halves meet at m = 0.5 with the band-pass slope at 1 and the other slopes at 0,
            // so the sweep has no jump.
            if (m < 0.5f)
            {
                mix[lowPassSlope] = 1.0 - 2.0 * m;
                mix[bandPassSlope] = 2.0 * m;
            }
            else
            {
                mix[bandPassSlope] = 1.0 - 2.0 * (m - 0.5);
                mix[highPassSlope] = 2.0 * (m - 0.5);
            }
            break;
        default:
            mix[lowPassMix] = 1;
            break;
    }
}

void MorphFilter::setFilterParams (float newCutoff, float newResonance, float drive, float order)
{
    cutoff = newCutoff;

    if (metamorph)
    {
        // Stretches the middle half of the mel axis over the whole morph: position 0.25 gives 0,
        // 0.5 gives 0.5 and 0.75 gives 1.
        morph = FilterMath::clampTo (
            (FilterMath::melPosition (FilterMath::clampTo (cutoff, 20.0f, 20000.0f)) - 0.25f) * 2.0f, 0.0f, 1.0f);
        stageCount = std::min (order / 12.0f, 8.0f);
    }
    else
    {
        morph = 0.01f * drive;
        stageCount = std::min (order * 0.0833333f, 8.0f);
    }

    driveAmount = 0.0;
    if (FilterTypes::isShelf (filterType))
    {
        boost = newResonance;
        // The third parameter shapes the shelves: 0..100 % runs the damping from Butterworth to its floor.
        resonance = drive / 10.0f;
    }
    else
    {
        boost = 0.0f;
        resonance = newResonance;
        if (metamorph)
        {
            driveAmount = FilterMath::clampTo (drive / 100.0, 0.0, 1.0);
            driveFactor = 1.0 + 3.0 * driveAmount;
            // Scales the saturator so that an input of 1 comes out as 1 at any drive setting.
            driveCompensation = 1.0 / (double) FilterMath::saturate ((float) driveFactor);
        }
    }

    computeMorphMix();
    // A new boost or order can wait up to a full period before it takes effect; forceFullUpdate
    // zeroes the counter so that the next call recomputes the slow values.
    if (updateCounter == 0)
        updateSlowCoefficients();
    computeCoefficients();
    updateCounter = updateCounter + 1 < updatePeriod ? updateCounter + 1 : 0;
}

void MorphFilter::updateSlowCoefficients()
{
    const auto layout = FilterMath::stageLayout (stageCount);
    inverseStageCount = layout.inverseCount;
    activeStages = layout.active;
    FilterMath::fadeSilentStages (s1, s2, activeStages);

    FilterMath::interpolateButterworthQ (layout.count, stageQ);
    FilterMath::stageWeights (layout.count, stageWeight);
    std::fill (std::begin (gain), std::end (gain), FilterMath::perStageGain (boost, layout.count));
}

void MorphFilter::computeCoefficients()
{
    if (sampleRate <= 0.0)
        return;

    const auto gValue = FilterMath::cutoffCoefficient (cutoff, (float) sampleRate);
    const auto c = resonance * 0.1f;
    // The resonance adds up to 24 dB on top of a fixed factor of sqrt(2), spread over the stages
    // through the exponent. With inverseStageCount 1, resonance 0 gives 1.414 and resonance 10
    // gives 22.4.
    const auto scale = std::pow (10.0f, (c * 24.0f / 20.0f + 0.150515f) * inverseStageCount);

    for (int j = 0; j < 8; ++j)
    {
        g[j] = gValue;
        // r stands for 1/(2Q), so the 0.05 floor limits a stage to a Q of 10.
        r[j] = FilterTypes::isShelf (filterType) ? std::max (0.707f - 0.4f * c, 0.3f)
                                                 : std::max (0.5f / (stageQ[j] * scale), 0.05f);
    }
}

float MorphFilter::processSample (float input)
{
    auto x = (double) input;
    if (driveAmount > 0.001)
        x += ((double) FilterMath::saturate ((float) (driveFactor * x)) * driveCompensation - x) * driveAmount;

    for (int j = 0; j < activeStages; ++j)
    {
        const double gj = g[j], rj = r[j];
        const auto k = gj + 2.0 * rj;
        // Solves the stage without a delay in its loop: putting bp = g hp + s1 and lp = g bp + s2
        // into hp = x - 2r bp - lp leaves one equation in hp.
        const auto hp = (x - s2[j] - k * s1[j]) / (1.0 + gj * k);
        const auto bp = gj * hp + s1[j];
        const auto lp = gj * bp + s2[j];
        s1[j] = 2.0 * bp - s1[j];
        s2[j] = (2.0 * lp - s2[j]) * stateLeak;

        // The morph filter normalises its band-pass to unity at the cutoff; the metamorph keeps it plain.
        const auto bandScale = metamorph ? 1.0 : 2.0 * rj;
        const auto a = (double) gain[j] - 1.0;
        // a is the stage gain minus 1, so a shelf outputs x plus (gain - 1) times one band: gain 1
        // passes the input unchanged and a gain below 1 cuts.
        const auto y = mix[inputMix] * x + (mix[lowPassMix] + mix[lowPassSlope] * a) * lp
                       + (mix[bandPassMix] + mix[bandPassSlope] * a) * bandScale * bp
                       + (mix[highPassMix] + mix[highPassSlope] * a) * hp;
        x += stageWeight[j] * (y - x);
    }

    if (!std::isfinite (x))
    {
        // A NaN or infinity would keep circulating in the states, so they are cleared before this
        // sample is returned as silence.
        reset();
        return 0.0f;
    }

    return (float) x;
}

float MorphFilter::getMagnitudeForFrequency (float frequency, float rate) const
{
    if (rate <= 0.0f)
        return 1.0f;

    // The exact response of the stages as the audio runs them (the input saturation aside).
    using Complex = std::complex<double>;
    const auto t = (double) FilterMath::displayFrequency (frequency, rate);
    auto magnitude = 1.0;

    for (int j = 0; j < 8; ++j)
    {
        const double w = stageWeight[j];
        if (w < 0.001)
            continue;

        // h is 1 at the cutoff, where den becomes 2rj; the scaled band-pass is then exactly 1 and
        // the low-pass 1/(2r) in size.
        const auto h = t / (double) g[j];
        const Complex den (1.0 - h * h, 2.0 * r[j] * h);
        const auto lp = 1.0 / den;
        const auto bp = Complex (0.0, h) / den * (metamorph ? 1.0 : 2.0 * r[j]);
        const auto hp = -h * h / den;
        const auto a = (double) gain[j] - 1.0;
        const auto y = mix[inputMix] + (mix[lowPassMix] + mix[lowPassSlope] * a) * lp
                       + (mix[bandPassMix] + mix[bandPassSlope] * a) * bp
                       + (mix[highPassMix] + mix[highPassSlope] * a) * hp;
        magnitude *= std::abs ((1.0 - w) + w * y);
    }

    return (float) magnitude;
}

void MorphFilter::processBlock (float* samples, int numSamples)
{
    // The qualified call is not virtual, so a subclass that overrides processSample has to
    // override this loop too.
    for (int i = 0; i < numSamples; ++i)
        samples[i] = MorphFilter::processSample (samples[i]);
}
