#include "audio/dsp/RunningRMS.h"

#include <cmath>

RunningRMS::RunningRMS (int n)
    : winSize (n)
{
    if (n > 0)
        resizeRings (2 * n);
}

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

    samples.fill (0.0f);
    squares.fill (0.0);
    peakDqClear();
}

void RunningRMS::reserve (int n)
{
    if (n <= 0 || samples.size() >= 2 * n)
        return;

    clearResults();
    resizeRings (2 * n);
    peakDqClear();
}

void RunningRMS::addSample (float x)
{
    if (samples.isEmpty() || winSize <= 0)
        return;

    pushSample (x);
    publishAll();
}

void RunningRMS::addSamples (const float* data, int count)
{
    if (samples.isEmpty() || winSize <= 0)
    {
        publishRMS();
        return;
    }

    // Readers only ever see the results after the last sample, so they are published once.
    for (int i = 0; i < count; ++i)
        pushSample (data[i]);

    publishAll();
}

void RunningRMS::pushSample (float x) noexcept
{
    const auto ringLength = samples.size();
    auto* ring = samples.getRawDataPointer();
    auto* ringSquares = squares.getRawDataPointer();

    // The precision of each step is that of the meters this one replaces, so their readings agree.
    const float inv = 1.0f / (float) winSize;

    auto old = writePos - winSize;
    if (old < 0)
        old += ringLength;

    runningAverage = (double) (inv * x) + (runningAverage - (double) (ring[old] * inv));
    ring[writePos] = x;

    const float square = x * x;
    sumSquares = juce::jmax ((sumSquares - ringSquares[old]) + (double) square, 0.0);
    ringSquares[writePos] = square;

    if (!isPeakDqEmpty() && peakDqFront() == old)
        peakDqPopFront();

    // A new sample as loud as an older one replaces it, so the peak lasts a full window after its last
    // occurrence.
    const auto magnitude = std::abs (x);
    while (!isPeakDqEmpty() && magnitude >= std::abs (ring[peakDqBack()]))
        peakDqPopBack();

    peakDqPushBack (writePos);
    peakIndex = peakDqFront();

    if (++writePos >= ringLength)
        writePos = 0;
}

void RunningRMS::publishAll() noexcept
{
    currentAverage.store (runningAverage, std::memory_order_relaxed);
    currentPeak.store (
        juce::isPositiveAndBelow (peakIndex, samples.size()) ? std::abs (samples.getUnchecked (peakIndex)) : 0.0f,
        std::memory_order_relaxed);
    publishRMS();
}

void RunningRMS::publishRMS() noexcept
{
    if (winSize <= 0)
        return;

    const float inv = 1.0f / (float) winSize;
    currentRMS.store (std::sqrt ((double) inv * juce::jmax (sumSquares, 0.0)), std::memory_order_relaxed);
}
