// The one-measure capture ring: the audio thread copies every block into it at the host position modulo the
// measure length, and the frame history cuts frames out of it on its own thread.
//
// The ring's length follows the shared transport's measure. A new length is never allocated on the audio
// thread: refreshCaptureRing (prepare, the frame history's thread) builds a ring of the new length and the
// audio thread takes it over at its next block; until then it keeps writing the ring it has. Readers hold the
// ring hand-over's reader lock, so a ring is never freed under them.

#include "effects/FFTProcessor.h"

#include "effects/FFT_Frame.h"
#include "effects/dsp/BinMath.h"
#include "effects/dsp/CircularBuffer.h"
#include "shared/MySharedData.h"

#include <cmath>

int FFTProcessor::getCaptureMeasureLength() const
{
    const auto rate = (double) sharedData->getInternalSampleRate();
    const auto longest = (int) juce::jlimit (1.0, (double) std::numeric_limits<int>::max(), maxCaptureSeconds * rate);
    return juce::jlimit (1, juce::jmax (1, longest), sharedData->getMeasureLengthSamples());
}

bool FFTProcessor::refreshCaptureRing()
{
    const auto wanted = getCaptureMeasureLength();
    captureRings.collect();

    {
        const juce::ScopedLock sl (captureRings.getReaderLock());
        const auto* pending = captureRings.getPending();
        const auto* current = captureRings.getForReader();

        if (pending != nullptr ? pending->getLength() == wanted : current != nullptr && current->getLength() == wanted)
            return true;
    }

    captureRings.offer (std::make_unique<CaptureRing> (wanted));
    return true;
}

int FFTProcessor::getCaptureLength() const
{
    const juce::ScopedLock sl (captureRings.getReaderLock());
    const auto* ring = captureRings.getForReader();
    return ring != nullptr ? ring->getLength() : 0;
}

int FFTProcessor::getCaptureWritePosition() const
{
    const juce::ScopedLock sl (captureRings.getReaderLock());
    const auto* ring = captureRings.getForReader();
    return ring != nullptr ? ring->getWritePosition() : 0;
}

void FFTProcessor::captureBlock (const juce::AudioBuffer<float>& block)
{
    auto* ring = captureRings.get();
    if (ring == nullptr)
        return;

    // The host position places the block in the measure; a block without one follows the block before it.
    int position = ring->getWritePosition();
    if (auto* playHead = getPlayHead())
        if (const auto info = playHead->getPosition())
            if (const auto samples = info->getTimeInSamples())
                position = wrapIntoRing (*samples, ring->getLength());

    ring->write (block.getArrayOfReadPointers(), block.getNumChannels(), block.getNumSamples(), position);
}

void FFTProcessor::writeToSTFTBuffer (juce::AudioBuffer<float>& block)
{
    captureRings.takeOver();
    if (auto* ring = captureRings.get())
        ring->write (block.getArrayOfReadPointers(), block.getNumChannels(), block.getNumSamples(),
                     ring->getWritePosition());
}

bool FFTProcessor::is_STFT_available (int start, int count) const
{
    const juce::ScopedLock sl (captureRings.getReaderLock());
    const auto* ring = captureRings.getForReader();
    return ring != nullptr && !isInsideCircularWindow (ring->getWritePosition(), start, count, ring->getLength());
}

void FFTProcessor::resetSTFT()
{
    const juce::ScopedLock sl (captureRings.getReaderLock());
    if (auto* ring = captureRings.getForReader())
        ring->clear();
}

void FFTProcessor::read_STFT (int start, int count, FFT_Frame* frame)
{
    if (frame == nullptr || count <= 0)
        return;

    const juce::ScopedLock analysis (analysisLock);
    const juce::ScopedLock sl (captureRings.getReaderLock());
    const auto* ring = captureRings.getForReader();
    if (ring == nullptr)
        return;

    const auto length = (float) ring->getLength();
    frame->position = (float) start / length;
    frame->length = (float) count / length;

    if (count != frame->getSize())
        frame->set_FFT_Res (count, 128);

    frame->cleared = false;
    auto* time = frame->timeData.getRawDataPointer();
    ring->readMonoMix (start, count, time);
    juce::FloatVectorOperations::clear (time + count, frame->timeData.size() - count);

    calculateFrameSpectrum (frame);
}

void FFTProcessor::calculateFrameSpectrum (FFT_Frame* frame)
{
    if (frame == nullptr)
        return;

    const juce::ScopedLock sl (analysisLock);
    const auto n = getFFTSize();
    auto* data = fftData.getRawDataPointer();

    // The first half of the time data holds the frame's samples; a frame of another size is cut or padded.
    const auto samples = juce::jmin (n, frame->timeData.size() / 2);
    juce::FloatVectorOperations::copy (data, frame->timeData.getRawDataPointer(), samples);
    juce::FloatVectorOperations::clear (data + samples, 2 * n - samples);

    if (windowType != 0)
        juce::FloatVectorOperations::multiply (data, window.getRawDataPointer(), n);

    transformForward (data);

    const auto* bins = reinterpret_cast<const std::complex<float>*> (data);
    for (int k = 0; k < n && k < fftBins.size(); ++k)
        fftBins.set (k, bins[k]);

    if (frame->spectrum.size() > n)
        frame->set_FFT_Res (n, 128);

    frame->cleared = false;
    const auto count = juce::jmin (n, frame->spectrum.size());
    for (int k = 0; k < count; ++k)
        frame->spectrum.set (k, bins[k]);

    for (int k = 0; k < n / 2 && k < frame->bins.size(); ++k)
    {
        auto& bin = frame->bins.getReference (k);
        bin.magnitude = binMagnitude (bins[k]);
        bin.phase = std::atan2 (bins[k].imag(), bins[k].real());
    }

    frame->calculateConjugate();
}
