#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <functional>

namespace cantrel::test
{
/** Pumps the message loop until the condition holds or the time-out passes; returns the condition. */
bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = 5000);

/** Pumps the message loop for the given time. */
void pumpFor (int milliseconds);

/** Points the web client at a closed port of this machine, as every test process starts: no test reaches an
    outside address unless it starts the local stand-in (which restores this when it stops). */
void useClosedWebRoots();

/** Takes every toast off the screen at once and drops those waiting for their turn. Toasts are the product's
    passing messages (a learn prompt, a store's answer, a rescan's progress), shown from any thread; the test
    main closes them around every test, so that none fades over the next one. */
void closeToasts();

/** The HOME folder of this test process. */
juce::File testHome();

/** The environment variable through which a test that starts this executable again as a child process gives it
    its own HOME: the child works in that folder, and neither empties it before a test nor removes it at exit. */
inline constexpr const char* parentHomeVariable = "CANTREL_PARENT_TEST_HOME";

/** Saves a PNG of the component (painted with its children) as build/screenshots/NAME.png, for a person to
    look at; returns the file written (a missing file when nothing could be written). */
juce::File saveScreenshot (juce::Component& component, const juce::String& name);

/** True when every sample of the buffer is a finite number. */
inline bool allFinite (const juce::AudioBuffer<float>& buffer)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (!std::isfinite (buffer.getSample (ch, i)))
                return false;
    return true;
}
} // namespace cantrel::test
