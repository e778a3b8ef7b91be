#pragma once

// The automation recorder: a record button that arms the processor's recording of parameter movements into
// step sequencers, knobs for the recording length and its sync, and "X", which removes the sequencers that
// recording made. The record button shows where the transport is in the current four-beat span as a ring
// while the processor has a sequencer. Message thread.

#include "ui/ColorShiftingComponent.h"
#include "ui/HM_Slider.h"

class InternalPlugin;

class AutomationRecorder : public ColorShiftingComponent, public juce::ChangeListener
{
public:
    explicit AutomationRecorder (InternalPlugin* processor);
    ~AutomationRecorder() override;

    class RecButton : public juce::DrawableButton, public juce::Timer
    {
    public:
        explicit RecButton (InternalPlugin* processor);
        ~RecButton() override;

        /** The ring's share of a turn: the fractional part of a quarter of the transport's position in
            quarter notes (its sign kept). */
        static double ringPhase (double ppqPosition);
        static juce::Colour ringColour (double phase, bool armed);
        /** Whether the processor's list holds a sequencer (only then is the ring drawn). */
        bool hasSequencer() const;

        void paint (juce::Graphics&) override;
        /** Repaints when the ring would look different: a sequencer came or went, the transport moved it, or
            recording was armed or disarmed. */
        void timerCallback() override;

    private:
        /** What the ring shows now: none without a sequencer, else its phase and whether recording is armed. */
        std::pair<double, bool> ringState() const;

        InternalPlugin* processor;
        std::pair<double, bool> ringShown{-1.0, false};
        juce::SharedResourcePointer<MySharedData> shared;
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RecButton)
    };

    /** Removes the sequencers that recording made, last first; the others stay. */
    void clearRecorded();

    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override {}

    juce::TextButton clearButton{"X"};
    HM_Slider length, sync;
    RecButton recButton;
    /** Shows the modulation strip; not placed by the layout. */
    juce::DrawableButton viewButton{"view", juce::DrawableButton::ImageFitted};
    /** What the view button asks of the editor around the recorder (set by the layout that owns it). */
    std::function<void()> onShowAutomation;

private:
    InternalPlugin* processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AutomationRecorder)
};
