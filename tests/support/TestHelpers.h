#pragma once

#include <juce_events/juce_events.h>

#include <functional>

namespace cantrel::test
{
/** Pumps the message loop until the condition holds or the time-out passes; returns the condition. */
bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = 5000);

/** Pumps the message loop for the given time. */
void pumpFor (int milliseconds);

/** The HOME folder of this test process. */
juce::File testHome();
} // namespace cantrel::test
