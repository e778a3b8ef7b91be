#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>

/** A transient message window ("toast") that owns itself: click-through, always on top, centred on the
    main display, one line of text. It fades out over two seconds and deletes itself, at shutdown at the
    latest. Create it with new on the message thread and keep no reference, or call showMessage() from any
    thread. Where there is no display (a headless host, a test without X) it shows nothing and goes away. */
class DisplayWindow : public juce::Component, private juce::Timer, private juce::DeletedAtShutdown
{
public:
    /** The flag has no effect; it is kept so call sites read the same everywhere. */
    DisplayWindow (juce::String text, bool);
    ~DisplayWindow() override;

    /** Shows a message window with the text. Safe from any thread: off the message thread the creation is
        posted to it without waiting. Does nothing without a message manager or a display. */
    static void showMessage (const juce::String& text);

    /** True when windows can be put on a screen in this process. Message thread only. */
    static bool canShowWindows();

    /** The number of message windows alive now (shown or fading). */
    static int getNumAlive() noexcept { return numAlive.load(); }

    const juce::String& getText() const noexcept { return text; }

    void paint (juce::Graphics&) override;

private:
    void timerCallback() override;

    static constexpr int startDelayMs = 50;
    static constexpr int fadeMs = 2000;

    juce::String text;
    bool fadeStarted = false;
    static std::atomic<int> numAlive;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DisplayWindow)
};
