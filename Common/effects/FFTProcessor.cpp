#include "effects/FFTProcessor.h"

#include <cmath>
#include <cstring>

namespace
{
/** Below this block level (-100 dB) the analyser reports no signal. */
constexpr float signalFloor = 0.00001f;
} // namespace

//==============================================================================
FFTProcessor::FFT_DataPipe::FFT_DataPipe()
    : queue (new LockFreeQueue())
{
}

FFTProcessor::FFT_DataPipe::~FFT_DataPipe() = default;

void FFTProcessor::FFT_DataPipe::drain (float* dst, int n)
{
    if (n <= 0 || queue == nullptr)
        return;

    if (ring.size() != n)
    {
        ring.resize (n);
        ring.fill (0.0f);
        writeIndex = 0;
    }

    const auto got = queue->readToArray (&ring, writeIndex);
    const auto oldest = (got + writeIndex) % n;

    const auto* r = ring.getRawDataPointer();
    juce::FloatVectorOperations::copy (dst, r + oldest, n - oldest);
    juce::FloatVectorOperations::copy (dst + (n - oldest), r, oldest);
    writeIndex = oldest;
}

//==============================================================================
FFTProcessor::FFTProcessor()
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    // A member analyser has no presets of its own.
    loadDefaultPresetOnPrepare = false;
    pluginType = FFT_PROCESSOR;

    enabledParam.setRange (0.0f, 1.0f);
    if (auto* vo = enabledParam.getParam())
        vo->integerRounding = true;
    enabledParam.setParamValue (1.0f);

    setResolution (2048, true);
    initParams();
}

FFTProcessor::~FFTProcessor() = default;

//==============================================================================
void FFTProcessor::setResolution (int size, bool flag)
{
    const juce::ScopedLock sl (getCallbackLock());
    resolutionFlag = flag;

    const auto newSize = juce::nextPowerOfTwo (juce::jmax (2, size));
    if (newSize == fftSize && fft != nullptr)
        return;

    fftSize = newSize;
    fft = std::make_unique<juce::dsp::FFT> (juce::roundToInt (std::log2 ((double) fftSize)));
    fftData.resize (2 * fftSize);
    fftData.fill (0.0f);
    fftBins.resize (fftSize);
    inputPipe.queue->setTotalSize (2 * fftSize);
    rebuildWindow();
    sendChangeMessage();
}

void FFTProcessor::rebuildWindow()
{
    window.resize (fftSize);

    for (int i = 0; i < fftSize; ++i)
        window.set (i, windowType == 1
                           ? 0.5f * (1.0f - std::cos (juce::MathConstants<float>::twoPi * (float) i / (float) fftSize))
                           : 1.0f);
}

//==============================================================================
void FFTProcessor::prepareToPlay_internal (double sampleRate, int blockSize)
{
    setPlayConfigDetails (2, 2, sampleRate, blockSize);

    if (monoBuffer.getNumChannels() != 2 || monoBuffer.getNumSamples() != 2 * blockSize)
        monoBuffer.setSize (2, 2 * juce::jmax (1, blockSize));

    // A 100 ms analysis window, rounded up to a power of two (8192 at 44.1 and 48 kHz).
    setResolution ((int) (sampleRate * 0.1), true);
}

void FFTProcessor::processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    if (enabledParam.getParamValue() == 0.0f)
        return;

    const auto n = buffer.getNumSamples();
    const auto channels = buffer.getNumChannels();

    float level = 0.0f;
    if (n > 0 && channels > 0 && !buffer.hasBeenCleared())
        level = channels >= 2
                    ? 0.5f * std::abs (buffer.getRMSLevel (0, 0, n)) + 0.5f * std::abs (buffer.getRMSLevel (1, 0, n))
                    : buffer.getRMSLevel (0, 0, n);
    signalPresent.store (level >= signalFloor, std::memory_order_relaxed);
    lastBlockMs.store (juce::Time::getMillisecondCounter(), std::memory_order_relaxed);

    if (n <= 0 || channels <= 0)
        return;

    // A block at least as long as the window feeds only its newest N - 1 samples: the queue holds fewer than
    // its capacity, and older samples would be dropped by the view's window anyway.
    const auto count = juce::jmin (n < fftSize ? n : fftSize - 1, monoBuffer.getNumSamples());
    const auto start = n - count;
    auto* mono = monoBuffer.getWritePointer (0);

    juce::FloatVectorOperations::copy (mono, buffer.getReadPointer (0, start), count);
    if (channels >= 2)
    {
        juce::FloatVectorOperations::add (mono, buffer.getReadPointer (1, start), count);
        juce::FloatVectorOperations::multiply (mono, 0.5f, count);
    }

    inputPipe.queue->writeTo (mono, count);
}

int FFTProcessor::getNumReadyInQueue() const
{
    return inputPipe.queue != nullptr && inputPipe.queue->fifo != nullptr ? inputPipe.queue->fifo->getNumReady() : 0;
}

//==============================================================================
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
