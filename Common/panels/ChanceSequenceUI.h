#pragma once

#include "effects/ProbabilitySequencer.h"
#include "ui/ColorShiftingComponent.h"
#include "ui/ParameterWatch.h"

/** A chance pattern as sixteen bars whose heights are the step probabilities, over four beat bands, with the
    step that fired last highlighted and a line at the transport's place in the bar. Clicking and dragging
    paints probabilities (top 1, bottom 0). Repaints ten times a second, so what the audio thread changes shows
    within 100 ms. A view narrower than 80 pixels draws nothing. Message thread. */
class ChanceSequenceUI : public ColorShiftingComponent, public juce::Timer
{
public:
    /** The sequencer outlives the view. */
    explicit ChanceSequenceUI (ProbabilitySequencer* sequencer);
    ~ChanceSequenceUI() override;

    void setSequencer (ProbabilitySequencer* newSequencer);

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    /** Repaints when the sequencer moved to another step (edits repaint by themselves). */
    void timerCallback() override;

    /** Sets the step under a view position from its height; positions left or right of the view do nothing. */
    void setFromPosition (juce::Point<float> position);

    static constexpr int minimumWidth = 80;

private:
    ProbabilitySequencer* sequencer;
    ValuesWatch<1> watch;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChanceSequenceUI)
};
