#include "effects/FFT_History.h"

#include "core/ThreadNames.h"
#include "shared/MySharedData.h"

#include <cmath>

namespace
{
constexpr int passIntervalMs = 2;
// A pass can take a while on a loaded machine; a thread killed by force mid-pass takes the process down.
constexpr int stopTimeoutMs = 10000;
constexpr int mfccSize = 256;
} // namespace

FFT_History::FFT_History (FFTProcessor* p)
    : juce::Thread (ThreadNames::frameAllocator)
    , processor (p)
{
    mfccProcessor.setResolution (mfccSize, true);
    refreshFrames();
    processor->addChangeListener (this);
}

FFT_History::~FFT_History()
{
    stopThread (stopTimeoutMs);
    processor->removeChangeListener (this);
    frames.clear();
}

void FFT_History::wake() noexcept
{
    if (!woken.load (std::memory_order_relaxed))
    {
        woken.store (true, std::memory_order_release);
        notify();
    }
}

void FFT_History::changeListenerCallback (juce::ChangeBroadcaster*)
{
    const bool wasRunning = isThreadRunning();
    stopThread (stopTimeoutMs);
    frameResolution = (float) processor->getFFTSize();
    needsRefresh = true;

    if (wasRunning)
        startThread();
}

void FFT_History::run()
{
    // Nothing to analyse before the owner's first processed block.
    while (!threadShouldExit() && !woken.load (std::memory_order_acquire))
        wait (50);

    while (!threadShouldExit())
    {
        // The change message of a resize may come late (or never, without a message loop): the size is also
        // compared on every pass.
        if (needsRefresh || juce::roundToInt (frameResolution) != processor->getFFTSize())
            refreshFrames();

        processor->refreshCaptureRing();
        process_frames();
        wait (passIntervalMs);
    }
}

void FFT_History::refreshFrames()
{
    const int n = juce::roundToInt (1.0f / frameSpacing);
    // The size is read once: a resize after this sends another change message and another refresh.
    const int size = processor->getFFTSize();
    frameResolution = (float) size;

    {
        const juce::ScopedLock sl (frames.getLock());
        frames.ensureStorageAllocated (2 * n);
    }

    for (int i = 0; i < n; ++i)
    {
        if (i == frames.size())
        {
            auto frame = std::make_unique<FFT_Frame> (size);
            const juce::ScopedLock sl (frames.getLock());
            frames.add (frame.release());
        }
        else
        {
            const juce::ScopedLock sl (frames.getLock());
            if (frames[i]->getSize() != size)
                frames[i]->set_FFT_Res (size, 128);
        }
    }

    {
        const juce::ScopedLock sl (frames.getLock());
        if (frames.size() > n)
            frames.removeRange (n, frames.size() - n);
    }

    needsRefresh = false;
}

double FFT_History::measurePhase (const juce::AudioPlayHead::PositionInfo& position)
{
    if (const auto bpm = position.getBpm(); bpm.hasValue() && *bpm == 0.0)
        return 0.0;

    int beats = 2;
    if (const auto signature = position.getTimeSignature())
        beats = signature->numerator < 3 ? 2 : juce::jmin (20, signature->numerator);

    const double q = position.getPpqPosition().orFallback (0.0);
    double phase = std::fmod (q, (double) beats) / beats;
    phase = juce::jmin (1.0, phase);

    return phase < 0.0 || phase == 1.0 ? 0.0 : phase;
}

void FFT_History::process_frames()
{
    const auto position = sharedData->playHead.getPosition();
    const int count = frames.size();
    const int measure = processor->getCaptureMeasureLength();

    if (!position.hasValue() || !position->getIsPlaying())
    {
        currentFrame = 0;
        processor->resetSTFT();
        return;
    }

    if (count == 0)
        return;

    const int target = (int) (measurePhase (*position) * count);

    while (currentFrame.load() != target)
    {
        if (threadShouldExit())
            return;

        // Frames are cut from a ring of exactly one measure: while a ring of a new length is on its way, wait.
        if (processor->getCaptureLength() != measure)
            return;

        const int frameIndex = currentFrame.load();
        const int start = (int) ((float) frameIndex * (float) measure / (float) count);
        const int size = processor->getFFTSize();

        // The audio thread is still inside this frame's window: the next pass, 2 ms on, looks again.
        if (!processor->is_STFT_available (start, size))
            return;

        readFrame (frameIndex);
        currentFrame = (frameIndex + 1) % count;
    }
}

void FFT_History::readFrame (int index)
{
    const int measure = processor->getCaptureMeasureLength();
    const int count = frames.size();
    if (count == 0)
        return;

    const int hop = measure / count;
    const int size = processor->getFFTSize();
    const float rate = sharedData->getInternalSampleRate();

    const juce::ScopedLock sl (frames.getLock());
    auto* frame = frames[index];
    auto* previous = frames[(index + count - 1) % count];

    // A frame not yet resized after a size change waits for the next refresh.
    if (frame == nullptr || previous == nullptr || frame->spectrum.size() != size)
        return;

    frame->clear();
    processor->read_STFT (index * hop, size, frame);
    frame->refreshSpectrumStats (frame->spectrum, frame->spectrumStats);
    frame->calculateChangeFrom (*previous, hop);
    frame->calculateMelSpectrum (128, rate);
    frame->calculateMelChange (*previous, 0.0f);

    mfccProcessor.setResolution (mfccSize, true);
    if (mfccWork.size() != 2 * mfccSize)
        mfccWork.resize (2 * mfccSize);
    if (mfccSpectrum.size() != mfccSize)
        mfccSpectrum.resize (mfccSize);
    frame->calculateMFCC (&mfccProcessor, frame->melSpectrum, false, mfccWork, mfccSpectrum);

    ++framesAnalysed;
}

void FFT_History::resetFFT()
{
    currentFrame = 0;
    processor->resetSTFT();
}
