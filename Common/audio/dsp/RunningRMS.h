#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

/** A sliding-window meter: RMS, signed mean and peak magnitude over the last N samples, kept current after
    every sample at constant cost. The sum of squares and the mean are updated incrementally; the peak comes
    from a monotonic queue of ring positions whose magnitudes strictly fall from front to back.

    One thread writes (the audio thread of the owner); the three results are published atomically so that a
    display on another thread may read them at any time. Only `RunningRMS(int)`, `setWinSize` and `reserve`
    allocate, and those only when the window outgrows the rings.

    The mean and the peak each cost a share of every sample; an owner that reads only the RMS turns them off
    (`keepMean`, `keepPeak`), and one it turns back on is rebuilt from the window, so it reads as if it had
    never stopped.
*/
class RunningRMS
{
public:
    /** A meter over a window of n samples; with n <= 0 the meter stays inert and reads 0. */
    explicit RunningRMS (int n);

    /** Audio thread: adds one sample and updates RMS, mean and peak. */
    void addSample (float x);

    /** Audio thread: adds count samples in order; the RMS is computed once at the end. */
    void addSamples (const float* data, int count);

    /** Audio thread (or before it runs): whether the mean and the peak are kept current. One that is not reads
        0; one switched on again is rebuilt from the samples in the window. Never allocates. */
    void keepMean (bool shouldKeep) noexcept;
    void keepPeak (bool shouldKeep) noexcept;
    bool isKeepingMean() const noexcept { return keepingMean; }
    bool isKeepingPeak() const noexcept { return keepingPeak; }

    /** Sets a new window (samples) and clears the meter; ignored when n <= 0 or unchanged. May allocate. */
    void setWinSize (int n);

    /** Grows the rings to hold a window of n samples without changing the window; clears the meter when it
        grows them. Called off the audio thread so that later window changes up to n need no allocation. */
    void reserve (int n);

    /** The largest window the rings hold without reallocating. */
    int getMaxWinSizeWithoutAllocating() const noexcept { return samples.size() / 2; }

    int getWinSize() const noexcept { return winSize; }

    /** Any thread: the results after the last sample written. */
    float getCurrentRMS() const noexcept { return (float) currentRMS.load (std::memory_order_relaxed); }
    float getCurrentAverage() const noexcept { return (float) currentAverage.load (std::memory_order_relaxed); }
    float getCurrentPeak() const noexcept { return currentPeak.load (std::memory_order_relaxed); }

    void update() {}

    // The peak queue: a ring of sample positions in `peakQueue`, front at `peakHead`, one past the back at
    // `peakTail`, both wrapping at the queue's capacity.
    bool isPeakDqEmpty() const noexcept { return peakHead == peakTail; }
    int peakDqFront() const noexcept { return peakQueue.getUnchecked (peakHead); }
    int peakDqBack() const noexcept
    {
        return peakQueue.getUnchecked (peakTail == 0 ? peakQueue.size() - 1 : peakTail - 1);
    }
    void peakDqPopFront() noexcept
    {
        if (++peakHead >= peakQueue.size())
            peakHead = 0;
    }
    void peakDqPopBack() noexcept { peakTail = peakTail == 0 ? peakQueue.size() - 1 : peakTail - 1; }
    void peakDqPushBack (int position) noexcept
    {
        peakQueue.getRawDataPointer()[peakTail] = position;
        if (++peakTail >= peakQueue.size())
            peakTail = 0;
    }
    void peakDqClear() noexcept { peakHead = peakTail = 0; }

private:
    template <bool withMean, bool withPeak>
    void push (const float* data, int count) noexcept;
    /** Ring position of the sample that leaves the window when the next one is written. */
    int leavingPosition() const noexcept;
    void publishRMS() noexcept;
    void publishAll() noexcept;
    void resizeRings (int length);
    void clearResults() noexcept;

    juce::Array<float> samples;
    juce::Array<double> squares;
    juce::Array<int> peakQueue;
    int peakHead = 0;
    int peakTail = 0;
    int writePos = 0;
    int winSize = 0;
    double sumSquares = 0.0;
    int peakIndex = 0;
    double runningAverage = 0.0;
    bool keepingMean = true;
    bool keepingPeak = true;

    std::atomic<double> currentRMS{0.0};
    std::atomic<double> currentAverage{0.0};
    std::atomic<float> currentPeak{0.0f};

    JUCE_LEAK_DETECTOR (RunningRMS)
};
