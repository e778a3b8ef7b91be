#pragma once

#include "panels/FFTGraphView.h"
#include "ui/ColorShiftingComponent.h"
#include "ui/HM_Slider.h"

class FFTProcessor;
class MultiBandEQProcessor;

/** A spectrum view in a component of its own: the view's last frame over the shade colour, repainted from the
    vertical blank. Message thread; the view renders on its own thread. */
class FFTScope : public SyncRepaintComponent
{
public:
    /** The analyser outlives the scope. */
    explicit FFTScope (FFTProcessor* analyser);
    ~FFTScope() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    /** A frame when the spectrum's thread has finished a new picture. */
    bool hasNewFrame() override;

    FFTGraphView view;

private:
    juce::uint32 picturesShown = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FFTScope)
};

/** The crossover EQ's panel: the spectrum of its output across the top and the four band gains under it, from
    the lowest band on the left. Message thread. */
class MultiBandEQ_UI : public ColorShiftingComponent, private juce::Timer
{
public:
    /** The processor outlives the panel. */
    explicit MultiBandEQ_UI (MultiBandEQProcessor* processor);
    ~MultiBandEQ_UI() override;

    void paint (juce::Graphics&) override {}
    void resized() override;

    MultiBandEQProcessor* processor;
    HM_Slider hiKnob, midKnob, midHiKnob, lowKnob;
    FFTScope scope;

private:
    /** The panel draws nothing of its own: its scope and knobs repaint themselves when they change. */
    void timerCallback() override {}

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MultiBandEQ_UI)
};
