#pragma once

#include <juce_core/juce_core.h>

/** Where parameters send what they tell the user (MIDI learn waiting, a controller or key just mapped). The UI
    installs its display when the shared data starts; until then a notice goes nowhere. Any thread. */
struct ParamNotices
{
    using Display = void (*) (const juce::String& text);

    static void install (Display display);
    static void show (const juce::String& text);
};
