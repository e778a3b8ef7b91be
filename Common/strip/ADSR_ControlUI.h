#pragma once

// The envelope panel "Envelope": the envelope graph above four knobs "A", "D", "S" and "R". Effects embed
// a whole panel for an envelope of their own; it holds no count on the envelope, which must outlive it.
// Message thread.

#include "strip/ADSR_GenGraph.h"
#include "ui/HM_Slider.h"

class ADSR_ControlUI : public ColorShiftingComponent, public juce::ChangeListener
{
public:
    explicit ADSR_ControlUI (ADSRMod* mod);
    ~ADSR_ControlUI() override;

    /** Shows and edits another envelope: the knobs follow its parameters; the previous envelope keeps its
        own values. `mod` must not be null. */
    void setADSR (ADSRMod* mod);

    void paint (juce::Graphics&) override {}
    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    ADSR_GenGraph graph;
    juce::OwnedArray<HM_Slider> knobs;

private:
    ADSRMod* adsr = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ADSR_ControlUI)
};
