#pragma once

// Toasts: short messages shown in the middle of the main screen that shrink and fade out within about
// two seconds and then delete themselves. They come one after the other, never over each other: a toast
// waits until the one before it has gone. Any code on any thread shows one with displayMessageWindow.
// Off the message thread the text is parked in a fixed set of slots without allocating or locking, and
// the message thread picks it up; so the audio thread (a MIDI-learn confirmation) never waits.
// Where there is no display (a headless host, a test without X) nothing is shown and nothing is left.

#include "ui/ColorShiftingComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>

class DisplayWindow : public ColorShiftingComponent, private juce::Timer, private juce::DeletedAtShutdown
{
public:
    /** The flag has no effect; it is kept so call sites read the same everywhere. Message thread. */
    DisplayWindow (juce::String text, bool);
    ~DisplayWindow() override;

    /** Shows a message window with the text, from any thread (see displayMessageWindow). */
    static void showMessage (const juce::String& text);

    /** Takes every toast off the screen at once and forgets those still waiting. Message thread only. */
    static void closeAll();

    /** True when windows can be put on a screen in this process. Message thread only. */
    static bool canShowWindows();

    /** The number of message windows alive now (shown or fading). */
    static int getNumAlive() noexcept { return numAlive.load(); }

    /** The toast's size for a text: (characters × 15 + 80) by 60 pixels. */
    static juce::Rectangle<int> sizeFor (const juce::String& text) { return {0, 0, text.length() * 15 + 80, 60}; }

    const juce::String& getText() const noexcept { return text; }

    /** The number of 50 ms ticks the toast has spent fading. */
    float getAge() const noexcept { return age; }

    void paint (juce::Graphics&) override;

    /** The number of 50 ms ticks spent fading; the colours darken with it and reach black at 15. */
    float age = 0.0f;

    static constexpr int tickMs = 50;
    static constexpr int fadeMs = 2000;

private:
    void timerCallback() override;

    juce::String text;
    juce::ComponentAnimator animator;
    bool fadeStarted = false;
    static std::atomic<int> numAlive;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DisplayWindow)
};

/** Shows a toast with the text, at once when no other toast is on the screen, else after the last one
    waiting. Any thread, the audio thread included: off the message thread the text (up to 255 bytes of
    UTF-8) is handed over without locking or allocating, once the message thread has shown a toast before;
    the toast appears from the message thread. A message that finds every hand-over slot busy is dropped, and
    so is the oldest waiting one when a burst leaves more than a few waiting. */
void displayMessageWindow (juce::String text);
