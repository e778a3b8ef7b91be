#include "effects/dsp/PhaseVocoder.h"
#include "effects/dsp/ZeroedArrays.h"

#include <cmath>

namespace
{
constexpr float silentBin = 0.00001f;
constexpr double twoPi = juce::MathConstants<double>::twoPi;

std::complex<float> polarOrZero (float magnitude, float phase) noexcept
{
    auto z = std::polar (magnitude, phase);
    return {std::isnan (z.real()) ? 0.0f : z.real(), std::isnan (z.imag()) ? 0.0f : z.imag()};
}
} // namespace

void VocoderChannelState::resize (int n)
{
    for (auto* a : {&inputFrame, &outputFrame, &analysisMagnitude, &analysisPhase, &lastPhase, &analysisFrequency,
                    &synthesisMagnitude, &synthesisFrequency, &synthesisPhase, &overlapAdd})
        resizeZeroed (*a, n);

    resizeZeroed (spectrum, n);
    resizeZeroed (synthesisSpectrum, n);
}

void VocoderChannelState::clear()
{
    for (auto* a : {&inputFrame, &outputFrame, &analysisMagnitude, &analysisPhase, &lastPhase, &analysisFrequency,
                    &synthesisMagnitude, &synthesisFrequency, &synthesisPhase, &overlapAdd})
        zeroArray (*a);

    zeroArray (spectrum);
    zeroArray (synthesisSpectrum);
}

float wrap_phase (float x) noexcept
{
    const float turns = x / (float) twoPi;
    return (float) ((double) x - twoPi * std::floor ((double) turns + 0.5));
}

void alterVocoderSpectrum (VocoderChannelState& state, int frameSize, int hop, float ratio) noexcept
{
    const int size = state.spectrum.size();
    const int half = size / 2;
    const auto* x = state.spectrum.getRawDataPointer();

    auto* analysisMagnitude = state.analysisMagnitude.getRawDataPointer();
    auto* analysisPhase = state.analysisPhase.getRawDataPointer();
    auto* lastPhase = state.lastPhase.getRawDataPointer();
    auto* analysisFrequency = state.analysisFrequency.getRawDataPointer();
    auto* synthesisMagnitude = state.synthesisMagnitude.getRawDataPointer();
    auto* synthesisFrequency = state.synthesisFrequency.getRawDataPointer();
    auto* synthesisPhase = state.synthesisPhase.getRawDataPointer();
    auto* out = state.synthesisSpectrum.getRawDataPointer();

    juce::FloatVectorOperations::clear (synthesisMagnitude, state.synthesisMagnitude.size());
    juce::FloatVectorOperations::clear (synthesisFrequency, state.synthesisFrequency.size());
    juce::FloatVectorOperations::clear (reinterpret_cast<float*> (out), 2 * state.synthesisSpectrum.size());

    if (size < 2 || hop <= 0)
        return;

    const float expectedAdvance = (float) (twoPi * hop / frameSize);
    const float binsPerRadian = (float) frameSize / (float) hop / (float) twoPi;
    const bool unshifted = std::abs (ratio - 1.0f) < 0.001f;
    const int targets = juce::jmin (frameSize, state.synthesisMagnitude.size());

    for (int k = 0; k < half; ++k)
    {
        const float magnitude = std::hypot (x[k].real(), x[k].imag());

        if (magnitude < silentBin)
        {
            analysisMagnitude[k] = 0.0f;
            analysisPhase[k] = 0.0f;
            analysisFrequency[k] = (float) k;
            lastPhase[k] = 0.0f;
            continue;
        }

        const float phase = std::atan2 (x[k].imag(), x[k].real());
        const float deviation = wrap_phase (phase - lastPhase[k] - (float) k * expectedAdvance);
        const float frequency = deviation * binsPerRadian + (float) k;

        analysisMagnitude[k] = magnitude;
        analysisPhase[k] = phase;
        analysisFrequency[k] = frequency;
        lastPhase[k] = phase;

        if (unshifted)
        {
            synthesisMagnitude[k] = magnitude;
            synthesisFrequency[k] = frequency;
            synthesisPhase[k] = phase;
            out[k] = polarOrZero (magnitude, phase);
            if (k > 0)
                out[size - k] = std::conj (out[k]);
            continue;
        }

        const int target = (int) std::floor ((double) ((float) k * ratio) + 0.5);
        if (target >= 0 && target < targets)
        {
            synthesisMagnitude[target] += magnitude;
            if (synthesisMagnitude[target] < silentBin)
                synthesisPhase[target] = 0.0f;
            synthesisFrequency[target] = frequency * ratio;
        }
    }

    if (unshifted)
        return;

    if (synthesisMagnitude[0] != 0.0f)
    {
        const float phase = wrap_phase (synthesisPhase[0] + synthesisFrequency[0] * expectedAdvance);
        out[0] = polarOrZero (synthesisMagnitude[0], phase);
        synthesisPhase[0] = phase;
    }

    for (int k = 1; k < half; ++k)
    {
        if (synthesisMagnitude[k] == 0.0f)
            continue;

        const float phase = wrap_phase (synthesisPhase[k] + (synthesisFrequency[k] - (float) k) * expectedAdvance
                                        + (float) k * expectedAdvance);
        out[k] = polarOrZero (synthesisMagnitude[k], phase);
        out[size - k] = std::conj (out[k]);
        synthesisPhase[k] = phase;
    }
}
