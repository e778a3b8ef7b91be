#pragma once

// A small toolbar widget on the process-wide transport: it shows the tempo, takes a typed tempo or two taps,
// and lights one cell per beat of the bar up to the current one. A tempo set here is every instance's tempo.
// Message thread only; the transport is read without a lock.

#include "shared/MySharedData.h"
#include "ui/ParameterWatch.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The row of beat cells: cells 0 to the current beat of the bar are lit. */
class MetronomeDisplay : public juce::Component, public juce::Timer
{
public:
    MetronomeDisplay();

    void paint (juce::Graphics&) override;
    /** Repaints when the lit cells would change: another beat, bar length or tempo state. */
    void timerCallback() override;

    /** The index of the last lit cell for a position in quarter notes and a bar of n beats; -1 for none. */
    static int lastLitCell (double ppq, int beatsPerBar);

private:
    juce::SharedResourcePointer<MySharedData> sharedData;
    ValuesWatch<2> watch;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MetronomeDisplay)
};

class MetronomeWidget : public juce::Component,
                        public juce::Timer,
                        public juce::Button::Listener,
                        public juce::Label::Listener
{
public:
    MetronomeWidget();
    ~MetronomeWidget() override;

    void buttonClicked (juce::Button*) override;
    void labelTextChanged (juce::Label*) override;
    void timerCallback() override;
    void paint (juce::Graphics&) override;
    void resized() override;

    /** A tempo the transport accepts: 20 to 300 beats per minute. */
    static double clampTempo (double bpm) { return juce::jlimit (20.0, 300.0, bpm); }

    /** Milliseconds of a steady clock; tests set their own. */
    std::function<double()> clock = [] { return juce::Time::getMillisecondCounterHiRes(); };

    bool isTapPending() const noexcept { return firstTap != 0.0; }

    juce::Label tempoLabel;
    juce::TextButton tapButton{"Tap"};
    MetronomeDisplay display;

    static constexpr double tapTimeoutMs = 2000.0;

private:
    void restoreTapColours();

    juce::SharedResourcePointer<MySharedData> sharedData;
    double shownTempo = 120.0;
    double firstTap = 0.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MetronomeWidget)
};
