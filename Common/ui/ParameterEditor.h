#pragma once

// A small window panel for one parameter: its current range inside the max range (a two-thumb slider), the
// MIDI messages arriving at the plug-in, a "learn" button that maps the last controller or note seen, and
// the list of mapped messages, where a click toggles a message's fine mark. It holds the parameter weakly
// and hides itself (which closes its window) once the parameter is gone.

#include "parameters/MidiParam.h"
#include "ui/MidiMonitor.h"

#include <juce_gui_basics/juce_gui_basics.h>

class ParameterEditor : public juce::Component, private juce::Timer
{
public:
    explicit ParameterEditor (MidiParam* param);
    ~ParameterEditor() override;

    void resized() override;

    /** The mapped messages, one 22 px row each; a click toggles a row's fine mark. */
    class MidiMapUI : public juce::Component
    {
    public:
        explicit MidiMapUI (MidiParam* param);
        void paint (juce::Graphics&) override;
        void mouseDown (const juce::MouseEvent&) override;

        static constexpr int rowHeight = 22;

    private:
        juce::WeakReference<MidiParam> param;
    };

    /** The range rule of a thumb drag, on the thumbs' proportions of the max range. */
    void applyRange (double lowProportion, double highProportion);
    /** Maps the monitor's newest message when it is a controller or a note. */
    void learn();

    MidiParam* getParam() const { return param.get(); }

    juce::Slider rangeSlider;
    juce::TextButton learnButton{"learn"};
    MidiMonitor monitor;
    MidiMapUI mapView;

private:
    void timerCallback() override;

    juce::WeakReference<MidiParam> param;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParameterEditor)
};
