#include "parameters/ParamNotices.h"

#include <atomic>

namespace
{
std::atomic<ParamNotices::Display> installedDisplay{nullptr};
} // namespace

void ParamNotices::install (Display display) { installedDisplay.store (display); }

void ParamNotices::show (const juce::String& text)
{
    if (auto* display = installedDisplay.load())
        display (text);
}
