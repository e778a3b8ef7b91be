#pragma once

// What a view on the message thread may read of a recording that the audio thread writes (a measure ring, a
// glitch recording). The recording's storage is made at prepare for its longest length; between prepares the
// audio thread only changes its length inside that storage. A reader therefore holds the lock that prepare
// holds while it replaces the storage, and reads through the pointer and the length published here, never
// through the buffer object the audio thread resizes. The audio thread never takes the lock.
//
//     prepare:      { const juce::ScopedLock sl (view.getLock()); buffer.setSize (2, longest); view.publish (buffer); }
//     audio thread: buffer.setSize (2, n, false, false, true); view.setLength (n);
//     reader:       RecordingView::Reader r (view); r.rms (0, start, count);
//
// The samples themselves are read while they are written: a column may mix two blocks, never leave storage.

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cmath>

class RecordingView
{
public:
    /** Held by prepare while it replaces the storage, and by readers while they read. Never the audio thread. */
    juce::CriticalSection& getLock() noexcept { return lock; }

    /** Publishes the storage of a buffer just made at its full length; the caller holds the lock. */
    void publish (const juce::AudioBuffer<float>& buffer) noexcept
    {
        capacity = buffer.getNumSamples();
        channels = buffer.getNumChannels();
        data = channels > 0 ? buffer.getReadPointer (0) : nullptr;
        length.store (capacity);
    }

    /** The recording's length now, inside the published storage. Audio thread. */
    void setLength (int samples) noexcept { length.store (juce::jlimit (0, capacity, samples)); }

    int getLength() const noexcept { return length.load(); }

    /** A look into the recording: its channels (channels lie one after the other, each `length` long) and
        length, valid while the reader lives. */
    struct Reader
    {
        explicit Reader (const RecordingView& view)
            : hold (view.lock)
            , length (view.data != nullptr ? juce::jlimit (0, view.capacity, view.length.load()) : 0)
            , left (length > 0 ? view.data : nullptr)
            , right (length > 0 && view.channels > 1 ? view.data + length : nullptr)
        {
        }

        /** The root mean square of `count` samples of a channel (0 left, 1 right) from `start`, cut at the
            end; 0 for no samples. */
        float rms (int channel, int start, int count) const
        {
            const auto* samples = channel == 0 ? left : right;
            const auto from = juce::jmax (0, start), to = juce::jmin (length, from + juce::jmax (0, count));
            if (samples == nullptr || to <= from)
                return 0.0f;
            double sum = 0.0;
            for (int i = from; i < to; ++i)
                sum += (double) samples[i] * (double) samples[i];
            return (float) std::sqrt (sum / (double) (to - from));
        }

        const juce::ScopedLock hold;
        const int length;
        const float* const left;
        const float* const right;
    };

private:
    juce::CriticalSection lock;
    const float* data = nullptr;
    int capacity = 0, channels = 0;
    std::atomic<int> length{0};
};
