#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <memory>

/** A two-channel ring of a fixed length that the audio thread writes and another thread reads at the same
    time. Its samples are relaxed atomics: a reader that meets a write in progress gets old or new samples,
    never undefined behaviour, and the writer never waits. The reader avoids the region being written by
    looking at the write position first (isInsideCircularWindow).

    The length is fixed at construction: a ring of another length is a new ring, handed to the audio thread
    whole (AudioHandOver). */
class CaptureRing
{
public:
    static constexpr int numChannels = 2;

    /** Allocates length samples per channel, all zero. Not the audio thread. */
    explicit CaptureRing (int length);

    int getLength() const noexcept { return length; }

    /** Audio thread: copies numSamples of min(2, numSources) channels into the ring from position (wrapping),
        then moves the write position past them. A block longer than the ring keeps its newest samples. */
    void write (const float* const* sources, int numSources, int numSamples, int position) noexcept;

    /** Reader: sample i of channel ch (i taken modulo the length). */
    float getSample (int ch, int i) const noexcept;

    /** Reader: count samples of (left + right) / 2 from start, wrapping, into dst. */
    void readMonoMix (int start, int count, float* dst) const noexcept;

    /** Zeroes every sample unless nothing was written since the last clear; the write position goes to 0. */
    void clear() noexcept;

    /** Where the next captured sample goes. */
    int getWritePosition() const noexcept { return writePosition.load (std::memory_order_acquire); }
    void setWritePosition (int position) noexcept;

    bool isClear() const noexcept { return clearFlag.load (std::memory_order_acquire); }

private:
    std::atomic<float>& at (int ch, int i) const noexcept
    {
        return samples[(size_t) ch * (size_t) length + (size_t) i];
    }

    int length;
    std::unique_ptr<std::atomic<float>[]> samples;
    std::atomic<int> writePosition{0};
    std::atomic<bool> clearFlag{true};

    JUCE_DECLARE_NON_COPYABLE (CaptureRing)
};
