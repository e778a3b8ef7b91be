#include "effects/dsp/filters/CombResonator.h"

#include "effects/dsp/filters/FilterMath.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace
{
template <typename Line>
void prepareLoop (Line& line, juce::dsp::IIR::Filter<float>& dcBlocker, const juce::dsp::ProcessSpec& spec, int maximum)
{
    line.prepare ({spec.sampleRate, spec.maximumBlockSize, 1});
    line.setMaximumDelayInSamples (maximum);
    line.reset();
    dcBlocker.reset();
    dcBlocker.coefficients = juce::dsp::IIR::Coefficients<float>::makeHighPass (spec.sampleRate, 20.0f);
    dcBlocker.reset();
}

/** Pitch limited to what the line and the rate allow; returns true when the jump is big enough (about a
    semitone) that the old ringing should not smear into the new note. */
bool retune (float hz, double rate, float& pitch, float& delay)
{
    const auto limited = hz < 20.0f ? 20.0f : std::min (hz, 0.45f * (float) rate);
    const auto newDelay = (float) rate / limited;
    const auto ratio = delay > 0.0f ? newDelay / delay : 1.0f;
    pitch = limited;
    const auto jump = delay > 0.0f && (ratio > 1.06f || ratio < 0.94f);
    delay = newDelay;
    return jump;
}

/** Frequency response of the line's third-order Lagrange read at `readDelay` samples (at least 1), with the
    line's own split of the delay into a whole part and a fraction between 1 and 2. */
std::complex<double> lagrangeRead (double readDelay, double omega)
{
    auto whole = std::floor (readDelay);
    auto frac = readDelay - whole;
    if (whole >= 1.0)
    {
        frac += 1.0;
        whole -= 1.0;
    }

    const auto d1 = frac - 1.0, d2 = frac - 2.0, d3 = frac - 3.0;
    const double weights[4] = {-d1 * d2 * d3 / 6.0, frac * d2 * d3 * 0.5, -frac * d1 * d3 * 0.5, frac * d1 * d2 / 6.0};

    std::complex<double> sum;
    for (int i = 0; i < 4; ++i)
        sum += weights[i] * std::polar (1.0, -omega * (whole + i));
    return sum;
}

inline float combFactor (double feedback, double omegaDelay)
{
    const auto root = std::sqrt (feedback * feedback + 1.0 - 2.0 * feedback * std::cos (omegaDelay));
    return root > 1e-10 ? (float) (1.0 / root) : 1.0f;
}
} // namespace

CombResonator::CombResonator()
{
    mainParams = {{
        {"Cutoff", 20.0f, 20000.0f, 440.0f, 2000.0f, "Hz",
         "Cutoff Frequency\nDetermines the fundamental pitch of the comb resonator."},
        {"Res", 0.1f, 20.0f, 1.0f, 2.0f, "",
         "Resonance\nControls the feedback amount of the comb filter. Higher values create longer, more pronounced "
         "ringing."},
        {"Drive", 0.0f, 100.0f, 50.0f, -1.0f, "%",
         "Drive\nAdds saturation to the comb feedback path. Higher values warm up the resonance."},
        {"Brightness", 0.0f, 100.0f, 100.0f, -1.0f, "%",
         "Brightness\nFilters the high-frequency content of the comb feedback. Lower values darken the resonance."},
    }};
    shelfParams = {{
        {"Cutoff", 20.0f, 20000.0f, 440.0f, 2000.0f, "Hz",
         "Cutoff Frequency\nDetermines the fundamental pitch of the comb resonator."},
        {"Boost", -24.0f, 24.0f, 0.0f, 0.0f, "dB", "Boost/Cut\nShelving boost or cut at the cutoff frequency."},
        {"Shape", 0.0f, 100.0f, 50.0f, -1.0f, "%", "Shape\nAdjusts the contour of the shelving curve."},
        {"Brightness", 0.0f, 100.0f, 100.0f, -1.0f, "%",
         "Brightness\nFilters the high-frequency content of the comb feedback."},
    }};
}

void CombResonator::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    maximumDelay = (int) sampleRate;
    prepareLoop (line, dcBlocker, spec, maximumDelay);
    brightnessState = 0.0f;
}

void CombResonator::reset()
{
    line.reset();
    dcBlocker.reset();
    brightnessState = 0.0f;
}

void CombResonator::setTargetPitch (float hz)
{
    // The DC blocker sits in the loop too: left alone, its memory would re-seed the cleared line.
    if (retune (hz, sampleRate, pitch, delay))
        reset();
}

void CombResonator::setFilterParams (float cutoff, float resonance, float drive, float brightness)
{
    setTargetPitch (cutoff);
    feedback = resonance < 0.1f ? 0.0f : (std::min (resonance, 20.0f) - 0.1f) * 0.999f / 19.9f;

    // Drive: 50 % is unity input gain, each 50 % a factor of ten up or down. Brightness: 0..100 % is 20 Hz..20 kHz.
    inputGain = FilterMath::clampTo (std::pow (10.0f, (drive - 50.0f) / 50.0f), 0.1f, 10.0f);
    const auto b = FilterMath::clampTo (brightness / 100.0f, 0.0f, 1.0f);
    const auto brightCutoff = std::max (std::min (20.0f * std::pow (1000.0f, b), 0.45f * (float) sampleRate), 20.0f);
    const auto omega = juce::MathConstants<float>::twoPi * brightCutoff / (float) sampleRate;
    a = omega / (omega + 1.0f);
    delayCompensation = (1.0f - a) / a;
}

float CombResonator::readDelay() const noexcept
{
    // The line is read before this sample is written, so a read under two samples would interpolate through
    // the slot about to be written, which still holds a sample from a second ago.
    return std::max (delay - delayCompensation, minimumReadDelay);
}

float CombResonator::processSample (float x)
{
    const auto d = line.popSample (0, readDelay(), true);
    const auto lp = brightnessState + a * (d - brightnessState);
    const auto h = dcBlocker.processSample (lp);
    brightnessState = h;

    // The line carries the plain recirculating sum; only the output is saturated, so the ringing keeps the
    // loop gain the resonance sets.
    const auto v = feedback * h + inputGain * x;
    line.pushSample (0, std::isfinite (v) ? v : 0.0f);
    return FilterMath::saturate (v);
}

float CombResonator::getMagnitudeForFrequency (float frequency, float fs) const
{
    if (fs <= 0.0f)
        return 1.0f;

    // The small-signal response of the loop as processSample runs it (the output saturation is unity near
    // zero): y = g x + fb h, h = L d, d = D y, so H = g / (1 - fb L D), where D is the line's interpolated
    // read at the compensated delay and L the brightness one-pole whose memory is the DC blocker's output,
    // L = a HP / (1 - (1 - a) HP z^-1). Its peaks sit at the multiples of the pitch, g / (1 - fb |L|) high.
    using Complex = std::complex<double>;
    const auto omega = juce::MathConstants<double>::twoPi * frequency / fs;
    const auto zInv = std::polar (1.0, -omega);

    auto highPass = Complex (1.0);
    if (const auto* c = dcBlocker.coefficients.get(); c != nullptr && c->coefficients.size() == 5)
    {
        const auto* f = c->coefficients.begin();
        const double b[5] = {f[0], f[1], f[2], f[3], f[4]};
        highPass = (b[0] + b[1] * zInv + b[2] * zInv * zInv) / (1.0 + b[3] * zInv + b[4] * zInv * zInv);
    }

    const auto loopFilter = (double) a * highPass / (1.0 - (1.0 - a) * highPass * zInv);
    const auto response =
        (double) inputGain / (1.0 - (double) feedback * loopFilter * lagrangeRead (readDelay(), omega));
    return (float) std::abs (response);
}

//==============================================================================
AdvancedComb::AdvancedComb()
{
    mainParams = {{
        mainParams[0],
        {"Tone", 0.0f, 100.0f, 66.0f, -1.0f, "%",
         "Tone\nControls the tonal character of the comb filter. Higher values brighten the metallic resonance."},
        {"Shape", 0.01f, 10.0f, 1.0f, 2.0f, "",
         "Shape\nAdjusts the feedback structure of the comb. Higher values create more complex, ring-modulated "
         "textures."},
        {"Tuning", 0.0f, 10.0f, 1.0f, -1.0f, "",
         "Tuning\nFine-tunes the pitch of the comb resonators. Useful for dialing in specific harmonic "
         "relationships."},
    }};
    shelfParams = {{
        shelfParams[0],
        {"Tone", 0.0f, 100.0f, 66.0f, -1.0f, "%",
         "Tone\nControls the tonal character of the comb filter in shelf mode."},
        {"Boost", -24.0f, 24.0f, 0.0f, 0.0f, "dB", "Boost/Cut\nShelving boost or cut at the cutoff frequency."},
        {"Tuning", 0.0f, 10.0f, 1.0f, -1.0f, "", "Tuning\nFine-tunes the pitch of the comb resonators."},
    }};
}

void AdvancedComb::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    maximumDelay = (int) sampleRate;
    prepareLoop (line, dcBlocker, spec, maximumDelay);
    s1 = s2 = 0.0;
}

void AdvancedComb::reset()
{
    line.reset();
    dcBlocker.reset();
    s1 = s2 = 0.0;
}

void AdvancedComb::setFilterType (FilterType type)
{
    filterType = type;
    loadStateVariableMix (type >= FilterTypes::highPass && type <= FilterTypes::peak ? type : FilterTypes::lowPass);
}

void AdvancedComb::setTargetPitch (float hz)
{
    if (retune (hz, sampleRate, pitch, delay))
        reset();
}

void AdvancedComb::setFilterParams (float cutoff, float tone, float shape, float tuning)
{
    const auto fs = (float) sampleRate;
    const auto fc = FilterMath::guardedCutoff (cutoff, fs);
    g = FilterMath::warp (fc / fs);
    const auto omegaC = juce::MathConstants<float>::twoPi * fc / fs;

    if (FilterTypes::isShelf (filterType))
    {
        stageGain[0] = shape <= -100.0f ? 0.0f : std::pow (10.0f, 0.05f * shape);
        // The third parameter is the boost here, so the loop filter keeps a Butterworth damping.
        k = 1.4142135f;
    }
    else
    {
        k = 1.0f / std::max (shape, 0.01f);
    }

    delayCompensation = 2.0f * k / omegaC;
    const auto t = FilterMath::clampTo (tone, 0.0f, 100.0f) / 100.0f;
    maximumFeedback = 0.99f * t * t * t;

    const auto note = tuning < 0.0f ? 24.0f : 24.0f + 84.0f * std::min (tuning, 10.0f) / 10.0f;
    setTargetPitch (440.0f * std::exp2 ((note - 69.0f) / 12.0f));

    // A bound on the loop filter's gain at any frequency (each output at its own peak, added), so the loop
    // gain stays below 0.99 whatever the type: a cut shelf or a lightly damped low-pass peaks above 1 too.
    const auto a1 = (double) stageGain[0] - 1.0;
    const auto lowHighPeak = k < 1.4142135f ? 1.0 / (k * std::sqrt (1.0 - k * k / 4.0)) : 1.0;
    const auto peak =
        (float) (std::abs (mix[inputMix]) + std::abs (mix[lowPassMix] + a1 * mix[lowPassSlope]) * lowHighPeak
                 + std::abs (mix[bandPassMix] + a1 * mix[bandPassSlope]) / k
                 + std::abs (mix[highPassMix] + a1 * mix[highPassSlope]) * lowHighPeak);
    feedback = std::min (0.99f / std::max (peak, 1.0f), maximumFeedback);
}

float AdvancedComb::processSample (float x)
{
    const auto d = (double) line.popSample (0, std::max (delay - delayCompensation, 3.0f), true);
    const auto gd = (double) g, kd = (double) k;

    const auto hp = (d - s2 - (gd + kd) * s1) / (1.0 + gd * (gd + kd));
    const auto bp = gd * hp + s1;
    const auto lp = gd * bp + s2;
    s1 = (2.0 * bp - s1) * 0.9999;
    s2 = (2.0 * lp - s2) * 0.9999;
    if (!std::isfinite (s1) || std::abs (s1) > 10.0)
        s1 = 0.0;
    if (!std::isfinite (s2) || std::abs (s2) > 10.0)
        s2 = 0.0;

    const auto a1 = (double) stageGain[0] - 1.0;
    const auto t = mix[inputMix] * d + mix[lowPassMix] * lp + mix[bandPassMix] * bp + mix[highPassMix] * hp
                   + a1 * (mix[lowPassSlope] * lp + mix[bandPassSlope] * bp + mix[highPassSlope] * hp);

    auto u = dcBlocker.processSample ((float) FilterMath::clampTo (t, -2.0, 2.0));
    if (!std::isfinite (u))
        u = 0.0f;

    line.pushSample (0, FilterMath::saturate (feedback * u + x));
    return u;
}

float AdvancedComb::getMagnitudeForFrequency (float frequency, float fs) const
{
    if (fs <= 0.0f)
        return 1.0f;

    const auto comb = combFactor (maximumFeedback, juce::MathConstants<double>::twoPi * frequency * delay / fs);
    const auto omega = std::tan (juce::MathConstants<double>::pi * frequency / fs) / g;
    const auto den = std::sqrt ((k * omega) * (k * omega) + (1.0 - omega * omega) * (1.0 - omega * omega));
    if (den < 1e-10)
        return comb;

    const auto a1 = (double) stageGain[0] - 1.0;
    const auto m = mix[inputMix] + (mix[lowPassMix] + a1 * mix[lowPassSlope]) / den
                   + (mix[bandPassMix] + a1 * mix[bandPassSlope]) * k * omega / den
                   + (mix[highPassMix] + a1 * mix[highPassSlope]) * omega * omega / den;
    return comb * (float) std::abs (m);
}

void CombResonator::processBlock (float* samples, int numSamples)
{
    for (int i = 0; i < numSamples; ++i)
        samples[i] = CombResonator::processSample (samples[i]);
}

void AdvancedComb::processBlock (float* samples, int numSamples)
{
    for (int i = 0; i < numSamples; ++i)
        samples[i] = AdvancedComb::processSample (samples[i]);
}
