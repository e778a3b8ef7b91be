#include "effects/FFTProcessor.h"

#include <cmath>
#include <cstring>

FFTProcessor::FFTProcessor() { setResolution (2048, true); }

FFTProcessor::~FFTProcessor() = default;

void FFTProcessor::setResolution (int size, bool flag)
{
    resolutionFlag = flag;

    const auto newSize = juce::nextPowerOfTwo (juce::jmax (2, size));
    if (newSize == fftSize && fft != nullptr)
        return;

    fftSize = newSize;
    fft = std::make_unique<juce::dsp::FFT> (juce::roundToInt (std::log2 ((double) fftSize)));
    fftData.resize (2 * fftSize);
    fftData.fill (0.0f);
    fftBins.resize (fftSize);
    rebuildWindow();
}

void FFTProcessor::rebuildWindow()
{
    window.resize (fftSize);

    for (int i = 0; i < fftSize; ++i)
        window.set (i, windowType == 1
                           ? 0.5f * (1.0f - std::cos (juce::MathConstants<float>::twoPi * (float) i / (float) fftSize))
                           : 1.0f);
}

void FFTProcessor::calculateFFT (const float* src, juce::Array<std::complex<float>>& out, bool windowed)
{
    auto* data = fftData.getRawDataPointer();

    juce::FloatVectorOperations::copy (data, src, fftSize);
    juce::FloatVectorOperations::clear (data + fftSize, fftSize);

    if (windowed)
        juce::FloatVectorOperations::multiply (data, window.getRawDataPointer(), fftSize);

    fft->performRealOnlyForwardTransform (data, true);

    const auto count = juce::jmin (fftSize, out.size());
    std::memcpy (static_cast<void*> (out.getRawDataPointer()), data, sizeof (std::complex<float>) * (size_t) count);
}

void FFTProcessor::inverseFFT (float* dst, juce::Array<std::complex<float>>& spectrum)
{
    // The transform always works on 2N floats; a spectrum of another length is cut or padded with zeros so
    // that neither side is read or written past its end.
    auto* data = fftData.getRawDataPointer();
    const auto count = juce::jmin (fftSize, spectrum.size());

    juce::FloatVectorOperations::clear (data, 2 * fftSize);
    std::memcpy (data, spectrum.getRawDataPointer(), sizeof (std::complex<float>) * (size_t) count);

    fft->performRealOnlyInverseTransform (data);

    juce::FloatVectorOperations::copy (dst, data, count);

    if (spectrum.size() > count)
        juce::FloatVectorOperations::clear (dst + count, spectrum.size() - count);
}
