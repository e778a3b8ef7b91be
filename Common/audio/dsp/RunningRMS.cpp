/*
 * Keeps a sliding window of samples in a ring and updates its running sum, mean and peak from the
 * sample that enters and the one that leaves. Blocks go through push, which works on plain
 * members, and the results are then copied to atomics for readers. The start of the window is
 * derived from the write position, with rings at least twice as long as a positive window.
 * Changing the window or growing the rings discards the history, whereas switching the mean or
 * peak back on recomputes it from the ring. Nothing here locks, so these changes must not overlap
 * addSamples.
 */
#include "audio/dsp/RunningRMS.h"

#include <cmath>

RunningRMS::RunningRMS (int n)
    : winSize (n)
{
    if (n > 0)
        resizeRings (2 * n);
}

// The peak queue never holds more than one window of positions, so at twice that length a full
// queue cannot be mistaken for an empty one, where head equals tail. Head and tail are left as
// they are; callers with a used queue clear them.
void RunningRMS::resizeRings (int length)
{
    samples.resize (length);
    squares.resize (length);
    peakQueue.resize (length);
    samples.fill (0.0f);
    squares.fill (0.0);
    peakQueue.fill (0);
}

void RunningRMS::clearResults() noexcept
{
    writePos = 0;
    sumSquares = 0.0;
    peakIndex = 0;
    runningAverage = 0.0;
    currentRMS.store (0.0, std::memory_order_relaxed);
    currentAverage.store (0.0, std::memory_order_relaxed);
    currentPeak.store (0.0f, std::memory_order_relaxed);
}

void RunningRMS::setWinSize (int n)
{
    if (n <= 0 || n == winSize)
        return;

    winSize = n;
    clearResults();

    if (samples.size() < 2 * n)
        resizeRings (2 * n);

    // Needed even when the rings were long enough to keep: stale squares would otherwise be
    // subtracted from the freshly zeroed sum as they left the window.
    samples.fill (0.0f);
    squares.fill (0.0);
    peakDqClear();
}

void RunningRMS::reserve (int n)
{
    if (n <= 0 || samples.size() >= 2 * n)
        return;

    // A new ring length moves the point where positions wrap, so the old write position and
    // history cannot carry over.
    clearResults();
    resizeRings (2 * n);
    peakDqClear();
}

void RunningRMS::addSample (float x) { addSamples (&x, 1); }

// Inline in addSamples, their one caller per run of samples.
[[gnu::always_inline]] inline void RunningRMS::publishRMS() noexcept
{
    if (winSize <= 0)
        return;

    const float inv = 1.0f / (float) winSize;
    currentRMS.store (std::sqrt ((double) inv * juce::jmax (sumSquares, 0.0)), std::memory_order_relaxed);
}

[[gnu::always_inline]] inline void RunningRMS::publishAll() noexcept
{
    // A result that is switched off keeps the 0 stored when it was turned off.
    if (keepingMean)
        currentAverage.store (runningAverage, std::memory_order_relaxed);
    if (keepingPeak)
        currentPeak.store (
            juce::isPositiveAndBelow (peakIndex, samples.size()) ? std::abs (samples.getUnchecked (peakIndex)) : 0.0f,
            std::memory_order_relaxed);
    publishRMS();
}

void RunningRMS::addSamples (const float* data, int count)
{
    if (samples.isEmpty() || winSize <= 0)
    {
        publishRMS();
        return;
    }

    if (count > 0)
    {
        // The flags become template arguments here, so they are tested once per block instead of
        // once per sample.
        if (keepingPeak)
            keepingMean ? push<true, true> (data, count) : push<false, true> (data, count);
        else
            keepingMean ? push<true, false> (data, count) : push<false, false> (data, count);
    }

    // Readers only ever see the results after the last sample, so they are published once.
    publishAll();
}

// With a ring of 8, a window of 4 and the write position at 1, 1 - 4 = -3 wraps to 5.
int RunningRMS::leavingPosition() const noexcept
{
    const auto old = writePos - winSize;
    return old < 0 ? old + samples.size() : old;
}

// Needs count > 0 and a positive window with rings allocated, which addSamples checks first.
template <bool withMean, bool withPeak>
void RunningRMS::push (const float* data, int count) noexcept
{
    const auto ringLength = samples.size();
    auto* ring = samples.getRawDataPointer();
    auto* ringSquares = squares.getRawDataPointer();
    auto* queue = peakQueue.getRawDataPointer();
    const auto queueLength = peakQueue.size();

    // The precision of each step is that of the meters this one replaces, so their readings agree.
    const float inv = 1.0f / (float) winSize;

    auto sum = sumSquares;
    auto average = runningAverage;
    auto head = peakHead, tail = peakTail;
    auto write = writePos;
    auto old = leavingPosition();

    // In runs where neither the writing nor the leaving position wraps.
    while (count > 0)
    {
        // With a ring of 8, a window of 4, write 6, old 2 and 5 samples, the runs are 2 and then
        // 3. In blocks longer than the window, the leaving position reaches samples written
        // earlier in the same call, so samples must be handled in order.
        const auto run = juce::jmin (count, ringLength - write, ringLength - old);
        for (int k = 0; k < run; ++k)
        {
            const auto x = data[k];
            const auto w = write + k, o = old + k;

            if constexpr (withMean)
                average = (double) (inv * x) + (average - (double) (ring[o] * inv));
            // Stored even when neither mean nor peak is kept, since keepMean and keepPeak rebuild
            // from it.
            ring[w] = x;

            const float square = x * x;
            // The stored square is exactly what was added earlier; the clamp stops rounding
            // residue from taking the sum below zero.
            sum = juce::jmax ((sum - ringSquares[o]) + (double) square, 0.0);
            ringSquares[w] = square;

            if constexpr (withPeak)
            {
                // Positions are queued in order of age, so only the front can be the one leaving.
                // With a window of 3, samples 0.5, 0.2, 0.4 leave 0.5 and 0.4 queued; a following
                // 0.1 expires 0.5, and the peak becomes 0.4.
                if (head != tail && queue[head] == o && ++head >= queueLength)
                    head = 0;

                // A new sample as loud as an older one replaces it, so the peak lasts a full window after its
                // last occurrence.
                const auto magnitude = std::abs (x);
                while (head != tail)
                {
                    const auto back = tail == 0 ? queueLength - 1 : tail - 1;
                    if (magnitude < std::abs (ring[queue[back]]))
                        break;
                    tail = back;
                }

                queue[tail] = w;
                if (++tail >= queueLength)
                    tail = 0;
            }
        }

        data += run;
        count -= run;
        write += run;
        old += run;
        if (write >= ringLength)
            write = 0;
        if (old >= ringLength)
            old = 0;
    }

    sumSquares = sum;
    writePos = write;
    if constexpr (withMean)
        runningAverage = average;
    if constexpr (withPeak)
    {
        peakHead = head;
        peakTail = tail;
        // The queue cannot be empty here, as every sample pushes its own position.
        peakIndex = queue[head];
    }
}

void RunningRMS::keepMean (bool shouldKeep) noexcept
{
    if (shouldKeep == keepingMean)
        return;

    keepingMean = shouldKeep;
    runningAverage = 0.0;
    if (shouldKeep && winSize > 0 && !samples.isEmpty())
    {
        const float inv = 1.0f / (float) winSize;
        // The window runs from the sample that leaves next to the newest.
        auto position = leavingPosition();
        for (int i = 0; i < winSize; ++i)
        {
            // The same float product as in push, so each term later subtracted matches the one
            // added here.
            runningAverage += (double) (samples.getUnchecked (position) * inv);
            if (++position >= samples.size())
                position = 0;
        }
    }
    currentAverage.store (runningAverage, std::memory_order_relaxed);
}

void RunningRMS::keepPeak (bool shouldKeep) noexcept
{
    if (shouldKeep == keepingPeak)
        return;

    keepingPeak = shouldKeep;
    // While the peak was off, the queue missed samples, so its old positions are useless.
    peakDqClear();
    peakIndex = 0;
    if (shouldKeep && winSize > 0 && !samples.isEmpty())
    {
        // The queue of the window's samples pushed in order is the queue that followed them one by one.
        auto position = leavingPosition();
        for (int i = 0; i < winSize; ++i)
        {
            const auto magnitude = std::abs (samples.getUnchecked (position));
            while (!isPeakDqEmpty() && magnitude >= std::abs (samples.getUnchecked (peakDqBack())))
                peakDqPopBack();
            peakDqPushBack (position);
            if (++position >= samples.size())
                position = 0;
        }
        peakIndex = peakDqFront();
    }
    currentPeak.store (shouldKeep && juce::isPositiveAndBelow (peakIndex, samples.size())
                           ? std::abs (samples.getUnchecked (peakIndex))
                           : 0.0f,
                       std::memory_order_relaxed);
}
