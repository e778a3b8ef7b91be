#pragma once

// The panel of one parameter's MIDI mapping: "Learn" and "Clear" on the left; on the right the
// parameter's name above and, below, what it is mapped to ("Learning" while it waits for a message,
// the first mapped message, or "not mapped"). The parameter's change messages repaint it.

#include "parameters/MidiParam.h"
#include "ui/ColorShiftingComponent.h"

class MidiLearnerUI : public ColorShiftingComponent, public juce::Button::Listener, public juce::ChangeListener
{
public:
    /** param may be null; it is not owned and is followed by weak reference. */
    explicit MidiLearnerUI (MidiParam* param);
    ~MidiLearnerUI() override;

    void setParam (MidiParam* param);
    MidiParam* getParam() const { return shownParam.get(); }

    /** What the mapping row says now: "Learning", the first mapped message's description or "not mapped". */
    juce::String getMappingText() const;

    /** The style colour id the mapping row is filled with now. */
    int getMappingColourId() const;

    void paint (juce::Graphics&) override;
    void resized() override;
    void buttonClicked (juce::Button*) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override { repaint(); }

    juce::TextButton learnButton{"Learn"}, clearButton{"Clear"};

private:
    juce::WeakReference<MidiParam> shownParam;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiLearnerUI)
};
