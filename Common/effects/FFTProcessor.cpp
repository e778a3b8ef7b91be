#include "effects/FFTProcessor.h"

#include "effects/dsp/ZeroedArrays.h"
#include "shared/MySharedData.h"

#include <cmath>
#include <cstring>

namespace
{
/** Below this block level (-100 dB) the analyser reports no signal. */
constexpr float signalFloor = 0.00001f;
/** The mono scratch before the first prepare; prepare sizes it for the host's block. */
constexpr int unpreparedMonoLength = 2048;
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
        zeroArray (ring);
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
    // The capture ring mixes channels 0 and 1: a mono block is captured on both, not at half its level.
    needsChannelPair = true;

    enabledParam.setRange (0.0f, 1.0f);
    if (auto* vo = enabledParam.getParam())
        vo->integerRounding = true;
    enabledParam.setParamValue (1.0f);

    monoBuffer.setSize (2, unpreparedMonoLength);
    setResolution (2048, true);
    adoptOffersWhileStopped();
    initParams();
}

FFTProcessor::~FFTProcessor() { saveSettingsAtTeardown(); }

//==============================================================================
void FFTProcessor::setResolution (int size, bool flag)
{
    const juce::ScopedLock sl (analysisLock);
    resolutionFlag = flag;

    const auto newSize = juce::nextPowerOfTwo (juce::jmax (4, size));
    if (newSize == getFFTSize() && fft != nullptr)
        return;

    fftSize.store (newSize, std::memory_order_release);
    fft = std::make_unique<RealFFT>();
    fft->prepare (getFFTSize());
    halfBins.resize (getFFTSize() / 2 + 1);
    fftData.resize (2 * getFFTSize());
    zeroArray (fftData);
    fftBins.resize (getFFTSize());
    rebuildWindow();
    melSpectrum.resize (getFFTSize());
    zeroArray (melSpectrum);

    if (overlap == 0.0f)
        overlap = (float) (getFFTSize() / 2);

    // New, empty pipes: views read them from now on, the audio thread writes them from its next block.
    auto pipes = std::make_unique<AudioPipes>();
    pipes->size = getFFTSize();

    for (auto* pipe : {&inputPipe, &outputPipe})
    {
        LockFreeQueue::Ptr queue (new LockFreeQueue());
        queue->setTotalSize (2 * getFFTSize());
        pipe->queue = queue;
    }

    pipes->input = inputPipe.queue;
    pipes->output = outputPipe.queue;
    audioPipes.offer (std::move (pipes));

    sendChangeMessage();
}

void FFTProcessor::setResMs (float ms, bool flag) { setResolution ((int) (ms / 1000.0f * hostSampleRate), flag); }

void FFTProcessor::setOverlap (float fraction) { overlap = (float) getFFTSize() * fraction; }

void FFTProcessor::setSpacing (float samples) { overlap = samples; }

void FFTProcessor::rebuildWindow()
{
    window.resize (getFFTSize());

    for (int i = 0; i < getFFTSize(); ++i)
        window.set (
            i, windowType == 1
                   ? 0.5f * (1.0f - std::cos (juce::MathConstants<float>::twoPi * (float) i / (float) getFFTSize()))
                   : 1.0f);
}

void FFTProcessor::adoptOffersWhileStopped()
{
    // Only while the audio thread cannot run (construction, prepare): the offers are taken at once.
    audioPipes.takeOver();
    audioPipes.collect();
    captureRings.takeOver();
    captureRings.collect();
}

//==============================================================================
void FFTProcessor::prepareToPlay_internal (double sampleRate, int blockSize)
{
    // The bus layout stays as built or as the host chose it: a mono host keeps its one channel.
    const auto monoLength = 2 * juce::jmax (1, blockSize);
    if (monoBuffer.getNumChannels() != 2 || monoBuffer.getNumSamples() != monoLength)
        monoBuffer.setSize (2, monoLength);

    // A 100 ms analysis window, rounded up to a power of two (8192 at 44.1 and 48 kHz).
    setResolution ((int) (sampleRate * 0.1), true);

    if (captureSTFT)
        refreshCaptureRing();

    adoptOffersWhileStopped();
}

void FFTProcessor::processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    audioPipes.takeOver();
    captureRings.takeOver();

    if (enabledParam.getParamValue() == 0.0f)
        return;

    const auto n = buffer.getNumSamples();
    const auto channels = buffer.getNumChannels();
    const auto feeding = isFeeding();

    if (feeding)
    {
        float level = 0.0f;
        if (n > 0 && channels > 0 && !buffer.hasBeenCleared())
            level = channels >= 2 ? 0.5f * std::abs (buffer.getRMSLevel (0, 0, n))
                                        + 0.5f * std::abs (buffer.getRMSLevel (1, 0, n))
                                  : buffer.getRMSLevel (0, 0, n);
        signalPresent.store (level >= signalFloor, std::memory_order_relaxed);
        lastBlockMs.store (juce::Time::getMillisecondCounter(), std::memory_order_relaxed);
    }

    if (n <= 0 || channels <= 0)
        return;

    if (auto* pipes = feeding ? audioPipes.get() : nullptr)
    {
        // A block at least as long as the window feeds only its newest N - 1 samples: the queue holds fewer
        // than its capacity, and older samples would be dropped by the view's window anyway.
        feedMono (*pipes->input, buffer, n < pipes->size ? n : pipes->size - 1);
    }

    if (captureSTFT)
        captureBlock (buffer);
}

int FFTProcessor::feedMono (LockFreeQueue& queue, const juce::AudioBuffer<float>& block, int maxSamples)
{
    const auto n = block.getNumSamples();
    const auto count = juce::jmin (maxSamples, n);
    auto* mono = monoBuffer.getWritePointer (0);
    const auto chunk = monoBuffer.getNumSamples();

    // Blocks longer than the scratch go in pieces, newest last, exactly as one piece would.
    for (int done = 0; done < count;)
    {
        const auto length = juce::jmin (chunk, count - done);
        const auto start = n - count + done;

        if (block.hasBeenCleared())
        {
            juce::FloatVectorOperations::clear (mono, length);
        }
        else
        {
            juce::FloatVectorOperations::copy (mono, block.getReadPointer (0, start), length);
            if (block.getNumChannels() >= 2)
            {
                juce::FloatVectorOperations::add (mono, block.getReadPointer (1, start), length);
                juce::FloatVectorOperations::multiply (mono, 0.5f, length);
            }
        }

        queue.writeTo (mono, length);
        done += length;
    }

    return count;
}

void FFTProcessor::process_difference (juce::AudioBuffer<float>& a, juce::AudioBuffer<float>& b)
{
    audioPipes.takeOver();
    if (!isFeeding())
        return;

    signalPresent.store (true, std::memory_order_relaxed);

    // Nothing else takes this lock; trying it keeps the audio thread from ever waiting should that change.
    const juce::ScopedTryLock tl (pipeLock);
    if (!tl.isLocked())
        return;

    if (auto* pipes = audioPipes.get())
    {
        feedMono (*pipes->output, a, a.getNumSamples());
        feedMono (*pipes->input, b, b.getNumSamples());
    }

    lastBlockMs.store (juce::Time::getMillisecondCounter(), std::memory_order_relaxed);
}

//==============================================================================
void FFTProcessor::transformForward (float* data)
{
    // data holds N real samples; it receives the N complex bins of the full transform: 0 .. N/2 from the real
    // transform, the negative frequencies as their conjugate mirror.
    auto* bins = halfBins.getRawDataPointer();
    fft->forward (data, bins);

    auto* out = reinterpret_cast<std::complex<float>*> (data);
    const auto half = getFFTSize() / 2;
    for (int k = 0; k <= half; ++k)
        out[k] = bins[k];
    for (int k = half + 1; k < getFFTSize(); ++k)
        out[k] = std::conj (bins[getFFTSize() - k]);
}

void FFTProcessor::calculateFFT (const float* src, juce::Array<std::complex<float>>& out, bool windowed)
{
    if (fftData.size() != 2 * getFFTSize())
    {
        fftData.resize (2 * getFFTSize());
        zeroArray (fftData);
    }

    auto* data = fftData.getRawDataPointer();
    juce::FloatVectorOperations::copy (data, src, getFFTSize());

    if (windowed)
        juce::FloatVectorOperations::multiply (data, window.getRawDataPointer(), getFFTSize());

    transformForward (data);

    const auto count = juce::jmin (getFFTSize(), out.size());
    std::memcpy (static_cast<void*> (out.getRawDataPointer()), data, sizeof (std::complex<float>) * (size_t) count);
}

void FFTProcessor::inverseFFT (float* dst, juce::Array<std::complex<float>>& spectrum)
{
    // Only the bins up to N/2 make a real signal; a spectrum shorter than that is read with zeros after it.
    auto* bins = halfBins.getRawDataPointer();
    const auto half = getFFTSize() / 2;
    const auto given = juce::jmin (half + 1, spectrum.size());

    for (int k = 0; k < given; ++k)
        bins[k] = spectrum.getReference (k);
    for (int k = given; k <= half; ++k)
        bins[k] = {};

    auto* data = fftData.getRawDataPointer();
    fft->inverse (bins, data);

    const auto count = juce::jmin (getFFTSize(), spectrum.size());
    juce::FloatVectorOperations::copy (dst, data, count);

    if (spectrum.size() > count)
        juce::FloatVectorOperations::clear (dst + count, spectrum.size() - count);
}

//==============================================================================
juce::String FFTProcessor::getNoteName() const
{
    if (currentNote <= 0 || currentNote >= 120)
        return {};

    return noteNames[currentNote % 12] + " " + juce::String (currentNote / 12);
}
