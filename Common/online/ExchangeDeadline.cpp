#include "online/ExchangeDeadline.h"

namespace
{
std::atomic<int> overrideMs{0};
}

ExchangeDeadline::ExchangeDeadline (juce::WebInputStream& streamToWatch, int ms)
    : juce::Thread ("web deadline")
    , stream (streamToWatch)
    , milliseconds (overrideMs.load() > 0 ? overrideMs.load() : ms)
{
    startThread();
}

ExchangeDeadline::~ExchangeDeadline() { end(); }

void ExchangeDeadline::end()
{
    ended.signal();
    stopThread (-1);
}

void ExchangeDeadline::setOverride (int ms) { overrideMs = juce::jmax (0, ms); }

void ExchangeDeadline::run()
{
    if (ended.wait (milliseconds))
        return;

    passed = true;
    stream.cancel();
}
