// The views' side of the analyser: mel spectra, the difference spectrum and plain magnitudes of the newest
// samples in the pipes. Everything here runs on a view's thread under the analysis lock, so a resize from the
// message thread never meets a view in the middle of a transform.

#include "effects/FFTProcessor.h"

#include "core/SharedConstants.h"
#include "effects/dsp/MelBands.h"
#include "shared/MySharedData.h"

namespace
{
float melToHz (float normalised) { return AudioSpectrumMel.convertFrom0to1 (normalised); }
} // namespace

void FFTProcessor::buildMelSpec (const juce::Array<std::complex<float>>& spectrum, float* out, int bands,
                                 float sampleRate, float, float, juce::Array<float>* phases, bool logScale)
{
    float* phaseOut = phases != nullptr && phases->size() >= bands ? phases->getRawDataPointer() : nullptr;
    melBandMagnitudes (spectrum.getRawDataPointer(), spectrum.size(), out, bands, sampleRate, phaseOut, logScale,
                       melToHz);
}

void FFTProcessor::growDrainBuffer()
{
    if (drainBuffer.getNumSamples() < 2 * getFFTSize() || drainBuffer.getNumChannels() < 2)
    {
        drainBuffer.setSize (2, 2 * getFFTSize());
        drainBuffer.clear();
    }
}

int FFTProcessor::getNumReadyInQueue() const
{
    const juce::ScopedLock sl (analysisLock);
    const auto& queue = inputPipe.queue;
    return queue != nullptr && queue->fifo != nullptr ? queue->fifo->getNumReady() : 0;
}

bool FFTProcessor::drainAndAnalyse (FFT_DataPipe& pipe, float* out, int bands, bool logScale)
{
    if (pipe.queue == nullptr || pipe.queue->fifo->getNumReady() <= getFFTSize() / 8)
        return false;

    auto* samples = drainBuffer.getWritePointer (0);
    pipe.drain (samples, getFFTSize());
    calculateFFT (samples, fftBins, true);
    buildMelSpec (fftBins, out, bands, sharedData->getInternalSampleRate(), 0.0f, 0.0f, nullptr, logScale);
    return true;
}

float* FFTProcessor::getMelSpectrum (int bands, bool logScale)
{
    const juce::ScopedLock sl (analysisLock);
    audioPipes.collect();
    growDrainBuffer();

    if (melSpectrum.size() < bands)
        melSpectrum.resize (bands);

    drainAndAnalyse (inputPipe, melSpectrum.getRawDataPointer(), bands, logScale);
    return melSpectrum.getRawDataPointer();
}

float* FFTProcessor::getMelDiffSpec (int bands)
{
    const juce::ScopedLock sl (analysisLock);
    audioPipes.collect();
    growDrainBuffer();

    if (inputMel.size() < bands)
        inputMel.resize (bands);
    if (melSpectrum.size() < bands)
        melSpectrum.resize (bands);

    auto* input = inputMel.getRawDataPointer();
    auto* output = melSpectrum.getRawDataPointer();

    drainAndAnalyse (inputPipe, input, bands, true);

    if (!drainAndAnalyse (outputPipe, output, bands, true))
        juce::FloatVectorOperations::clear (output, bands);

    // Both are log10 levels: 20 × their difference is the input's level over the output's, in dB.
    for (int i = 0; i < bands; ++i)
        output[i] = 20.0f * (input[i] - output[i]);

    return output;
}

float* FFTProcessor::getCurrentFFT()
{
    const juce::ScopedLock sl (analysisLock);
    audioPipes.collect();
    growDrainBuffer();

    auto* samples = drainBuffer.getWritePointer (0);
    inputPipe.drain (samples, getFFTSize());
    calculateFFT (samples, fftBins, true);

    for (int i = 0; i < melSpectrum.size(); ++i)
        melSpectrum.set (i, i < fftBins.size() ? std::abs (fftBins[i]) : 0.0f);

    return melSpectrum.getRawDataPointer();
}
