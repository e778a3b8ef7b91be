/*
 * Runs each sample through four one-pole low-pass stages whose last output returns, saturated, to
 * the first. setFilterType picks how the stage outputs are mixed, setFilterParams turns control
 * values into cutoff, feedback, drive and order, and computeCoefficients derives g and the
 * cross-fade weights. The type must be set before the parameters, since setFilterParams reads
 * filterType to decide what its second and fourth arguments mean. The states in s carry over
 * between samples until reset; getMagnitudeForFrequency works out a linear response without
 * touching them.
 */
#include "effects/dsp/filters/LadderFilter.h"

#include "effects/dsp/filters/FilterMath.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace
{
// Scales each state once per sample, so leftover energy fades out of the integrators; by itself it
// shrinks a value to about 0.957 over 44100 samples.
constexpr double stateLeak = 0.999999;

inline double sat (double v) { return (double) FilterMath::saturate ((float) v); }
} // namespace

LadderFilter::LadderFilter (bool modernModel)
    : modern (modernModel)
{
    mainParams[3] = {"Slope",
                     12.0f,
                     48.0f,
                     12.0f,
                     -1.0f,
                     "dB",
                     "Slope\nControls the steepness of the filter roll-off. Higher values provide sharper "
                     "attenuation."};
    shelfParams[2] = {"Drive",
                      0.0f,
                      100.0f,
                      50.0f,
                      -1.0f,
                      "%",
                      "Drive\nSaturates the ladder filter stages. Higher values add analog-style warmth and "
                      "compression."};
    shelfParams[3] = {"Shape",
                      0.0f,
                      100.0f,
                      50.0f,
                      -1.0f,
                      "%",
                      "Shape\nAdjusts the shelving response curve. Higher values create a steeper transition around "
                      "the cutoff."};
}

void LadderFilter::prepare (const juce::dsp::ProcessSpec& spec)
{
    // g stays tied to the previous rate until computeCoefficients runs again, so set the
    // parameters after a rate change.
    sampleRate = spec.sampleRate;
    reset();
}

void LadderFilter::reset() { std::fill (std::begin (s), std::end (s), 0.0); }

void LadderFilter::setFilterType (FilterType type)
{
    filterType = type;
    // Types outside the highPass to peak range load the low-pass mix, while filterType keeps the
    // requested value for the tests in processSample.
    loadStateVariableMix (type >= FilterTypes::highPass && type <= FilterTypes::peak ? type : FilterTypes::lowPass);
}

void LadderFilter::setFilterParams (float newCutoff, float newResonance, float drive, float newOrder)
{
    cutoff = newCutoff;
    driveFactor = 1.0f + (modern ? 19.0f : 9.0f) * drive / 100.0f;

    if (FilterTypes::isShelf (filterType))
    {
        // For shelves the second argument is a gain in dB, so 6 becomes about 1.995, and the
        // fourth is a shape from 0 to 100, so 50 becomes order 2.5.
        shelfGain = std::pow (10.0f, newResonance / 20.0f);
        resonance = 0.707f;
        order = 1.0f + 3.0f * newOrder / 100.0f;
    }
    else
    {
        resonance = newResonance;
        order = newOrder / 12.0f;
    }

    computeCoefficients();
}

void LadderFilter::computeCoefficients()
{
    if (modern && sampleRate <= 0.0)
        return;

    const auto fs = (float) sampleRate;
    const auto fc = FilterMath::guardedCutoff (cutoff, fs);
    g = FilterMath::warp (fc / fs);
    k = resonance;

    // At most two neighbouring weights are nonzero and they add up to 1: order 2.5 gives 0.5 each
    // to the two-pole and three-pole outputs.
    const auto e = FilterMath::clampTo ((double) order, 1.0, 4.0);
    weights[0] = 0.0;
    for (int n = 1; n <= 4; ++n)
        weights[n] = std::max (0.0, 1.0 - std::abs (e - n));
}

double LadderFilter::feedbackGain() const noexcept
{
    // Squaring keeps the feedback small at low resonance: k = 5 gives 0.9375 and k = 10 gives
    // 3.75, or 0.75 and 3 in the modern model.
    const auto scaled = 0.1 * k;
    return (modern ? 3.0 : 3.75) * scaled * scaled;
}

float LadderFilter::processSample (float input)
{
    const auto x = (double) input;
    const auto gd = (double) g;
    // gg is the share of a stage's input that reaches its output within the same sample, so g4 is
    // that share for the whole chain.
    const auto gg = gd / (1.0 + gd);
    const auto g4 = gg * gg * gg * gg;
    const auto kf = feedbackGain();

    if (modern && !(std::isfinite (s[0]) && std::isfinite (s[1]) && std::isfinite (s[2]) && std::isfinite (s[3])))
        std::fill (std::begin (s), std::end (s), 0.0);

    const auto xin = 0.75 * sat (driveFactor * x);

    // A whisper of noise that grows with the level, as in the circuit.
    noiseSeed = noiseSeed * 1103515245u + 12345u;
    const auto r = modern ? (double) (noiseSeed & 0x7fffffffu) / 2147483647.0 - 0.5
                          : (double) (noiseSeed & 0x7fffffffu) * 4.65661287e-10 - 0.5;
    // The kf term does not depend on the input, so with resonance up a trace of noise remains even
    // in silence.
    auto e = xin + r * (kf * 1e-6 + (1.0 + 0.2 * driveFactor) * std::abs (xin) * 1e-5);

    // The fourth stage's output with no input: the chain's memory.
    const auto onePlusG = 1.0 + gd;
    const auto zeroInput = ((((s[0] / onePlusG) * gd + s[1]) / onePlusG * gd + s[2]) / onePlusG * gd + s[3]) / onePlusG;

    auto y = zeroInput;
    auto lo = zeroInput - 2.0, hi = zeroInput + 2.0;
    const auto maxSteps = modern ? 16 : 4;

    for (int step = 0; step < maxSteps; ++step)
    {
        const auto t = sat (FilterMath::clampTo (kf * y, -20.0, 20.0));
        // f is zero when the guessed fourth-stage output y agrees with what the chain yields from
        // e minus the saturated feedback of that same y. The bracket treats f as rising with y, so
        // a positive f makes y the new upper bound.
        const auto f = y + g4 * t - g4 * e - zeroInput;
        if (modern && std::abs (f) < 1e-7)
            break;
        (f >= 0.0 ? hi : lo) = y;
        auto slope = 1.0 + g4 * kf * (1.0 - t * t);
        if (std::abs (slope) < 1e-6)
            slope = modern ? (slope > 0.0 ? 1e-6 : -1e-6) : (slope < 0.0 ? -1e-6 : 1e-6);
        // Steps are capped at 0.25, and one that leaves the bracket is replaced by its midpoint,
        // so a poor slope estimate cannot throw y far off.
        y -= FilterMath::clampTo (f / slope, -0.25, 0.25);
        if (y > hi || y < lo)
            y = 0.5 * (lo + hi);
        if (modern && hi - lo < 1e-10)
            break;
    }

    if (!std::isfinite (y))
        y = zeroInput;
    // From here on e is the signal entering the first stage, feedback included, and the four
    // outputs are recomputed from it in order.
    e -= sat (kf * y);

    const auto y1 = (gd * e + s[0]) / onePlusG;
    const auto y2 = (gd * y1 + s[1]) / onePlusG;
    const auto y3 = (gd * y2 + s[2]) / onePlusG;
    const auto y4 = (gd * y3 + s[3]) / onePlusG;
    const double ys[4] = {y1, y2, y3, y4};
    // Trapezoidal update: twice the output minus the old state. It has to follow all four outputs,
    // which need the old states.
    for (int n = 0; n < 4; ++n)
        s[n] = (2.0 * ys[n] - s[n]) * stateLeak;

    const auto hp4 = e - 4.0 * y1 + 6.0 * y2 - 4.0 * y3 + y4;
    const auto bp4 = 4.0 * y2 - 8.0 * y3 + 4.0 * y4;
    const auto a1 = (double) shelfGain - 1.0;
    const auto m4 = mix[inputMix] * x + (mix[lowPassMix] + mix[lowPassSlope] * a1) * y4
                    + (mix[bandPassMix] + mix[bandPassSlope] * a1) * bp4
                    + (mix[highPassMix] + mix[highPassSlope] * a1) * hp4;

    double out;
    if (FilterTypes::isShelf (filterType))
    {
        const auto m = ((double) order - 1.0) / 3.0;
        out = x
              + a1
                    * (mix[lowPassSlope] * ((1.0 - m) * y1 + m * y4)
                       + mix[bandPassSlope] * ((1.0 - m) * (2.0 * y1 - 2.0 * y2) + m * bp4)
                       + mix[highPassSlope] * ((1.0 - m) * (x - y1) + m * hp4));
    }
    else
    {
        // p[n] is the n-pole output and slot 4 comes from the loaded mix, so a type without its
        // own case moves from low-pass outputs to its mix as the order nears 4.
        double p[5] = {x, 0.0, 0.0, 0.0, m4};
        switch (filterType)
        {
            case FilterTypes::highPass:
                p[1] = e - y1;
                p[2] = e - 2.0 * y1 + y2;
                p[3] = e - 3.0 * y1 + 3.0 * y2 - y3;
                break;
            case FilterTypes::bandPass:
                p[1] = p[2] = 2.0 * y1 - 2.0 * y2;
                p[3] = 4.0 * y2 - 4.0 * y3;
                break;
            default:
                p[1] = y1;
                p[2] = y2;
                p[3] = y3;
                break;
        }

        if (modern)
        {
            auto n = std::min ((int) order, 3);
            if (n < 2)
                n = 1;
            const auto frac = order >= 4.0f ? 1.0 : (double) order - n;
            out = (1.0 - frac) * p[n] + frac * p[n + 1];
        }
        else
        {
            out = weights[0] * p[0] + weights[1] * p[1] + weights[2] * p[2] + weights[3] * p[3] + weights[4] * p[4];
        }
    }

    // In the linear case feedback lowers the low-pass gain at DC to 1 / (1 + kf), a quarter at kf
    // = 3, and this factor restores it.
    if (modern)
        out *= 1.0 + kf;

    return std::isfinite (out) ? (float) out : 0.0f;
}

float LadderFilter::getMagnitudeForFrequency (float frequency, float fs) const
{
    if (fs <= 0.0f)
        return 1.0f;

    using Complex = std::complex<double>;
    const auto fc = FilterMath::guardedCutoff (cutoff, fs);
    const auto gamma = std::tan (juce::MathConstants<double>::pi * fc / fs);
    // Both tangents apply the same frequency warping, so omega is 1 when the frequency equals the
    // limited cutoff.
    const auto omega = std::tan (juce::MathConstants<double>::pi * frequency / fs) / gamma;
    const Complex d = std::pow (Complex (1.0, omega), 4.0);
    if (std::norm (d) < 1e-10)
        return 1.0f;

    const auto kf = feedbackGain();
    const auto q = 1.0 + kf / d;
    if (std::norm (q) < 1e-10)
        return 1.0f;

    // u is the linear counterpart of e after feedback, per unit of input, so y1 to y4 match the
    // stage outputs in processSample.
    const auto u = 1.0 / q;
    const auto h = 1.0 / Complex (1.0, omega);
    const auto y1 = u * h, y2 = y1 * h, y3 = y2 * h, y4 = y3 * h;
    const auto hp4 = u - 4.0 * y1 + 6.0 * y2 - 4.0 * y3 + y4;
    const auto bp4 = 4.0 * y2 - 8.0 * y3 + 4.0 * y4;
    const auto a1 = (double) shelfGain - 1.0;
    const auto makeup = modern ? 1.0 + kf : 1.0;

    if (FilterTypes::isShelf (filterType))
    {
        const auto m = ((double) order - 1.0) / 3.0;
        const auto v = 1.0
                       + a1
                             * (mix[lowPassSlope] * ((1.0 - m) * y1 + m * y4)
                                + mix[bandPassSlope] * ((1.0 - m) * (2.0 * y1 - 2.0 * y2) + m * bp4)
                                + mix[highPassSlope] * ((1.0 - m) * (u - y1) + m * hp4));
        if (modern)
        {
            const auto result = std::abs (v) * makeup;
            if (std::isnan (result))
                return 0.0f;
            return (float) std::min (result, 16.0);
        }
        return std::isfinite (v.real()) ? (float) std::abs (v) : 1.0f;
    }

    const auto m4 = mix[inputMix] + (mix[lowPassMix] + mix[lowPassSlope] * a1) * y4
                    + (mix[bandPassMix] + mix[bandPassSlope] * a1) * bp4
                    + (mix[highPassMix] + mix[highPassSlope] * a1) * hp4;

    double m[5]{};
    m[4] = std::abs (m4);
    if (mix[highPassMix] > 0.0 && mix[inputMix] == 0.0 && mix[lowPassMix] == 0.0 && mix[bandPassMix] == 0.0)
    {
        m[1] = std::abs (u - y1);
        m[2] = std::abs (u - 2.0 * y1 + y2);
        m[3] = std::abs (u - 3.0 * y1 + 3.0 * y2 - y3);
    }
    else if (mix[bandPassMix] > 0.0 && mix[inputMix] == 0.0 && mix[lowPassMix] == 0.0 && mix[highPassMix] == 0.0)
    {
        m[1] = m[2] = std::abs (2.0 * y1 - 2.0 * y2);
        m[3] = std::abs (4.0 * y2 - 4.0 * y3);
    }
    else
    {
        m[1] = std::abs (y1);
        m[2] = std::abs (y2);
        m[3] = std::abs (y3);
    }

    auto n = std::min ((int) order, 3);
    if (n < 2)
        n = 1;
    const auto frac = order >= 4.0f ? 1.0 : (double) order - n;
    const auto result = ((1.0 - frac) * m[n] + frac * m[n + 1]) * makeup;
    return std::isfinite (result) ? (float) result : 0.0f;
}

void LadderFilter::processBlock (float* samples, int numSamples)
{
    for (int i = 0; i < numSamples; ++i)
        samples[i] = LadderFilter::processSample (samples[i]);
}
