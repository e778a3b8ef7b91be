/*
 * Fixes the end on the high-resolution counter at construction, so a later override leaves
 * exchanges already running alone.
 */
#include "online/ExchangeDeadline.h"

#include <atomic>
#include <cmath>

namespace
{
std::atomic<int> overrideMs{0};
}

ExchangeDeadline::ExchangeDeadline (int ms)
    : end (juce::Time::getMillisecondCounterHiRes() + (overrideMs.load() > 0 ? overrideMs.load() : juce::jmax (0, ms)))
{
}

int ExchangeDeadline::remainingMs() const noexcept
{
    const auto left = end - juce::Time::getMillisecondCounterHiRes();
    // Rounds up, so 0.2 ms left reads as 1 and 0 means passed.
    return left <= 0.0 ? 0 : juce::jmax (1, (int) std::ceil (left));
}

void ExchangeDeadline::setOverride (int ms) { overrideMs = juce::jmax (0, ms); }
