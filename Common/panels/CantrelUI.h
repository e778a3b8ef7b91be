#pragma once

#include "panels/CircleScope.h"
#include "ui/ColorShiftingComponent.h"
#include "ui/HM_Slider.h"
#include "ui/WaveGenGraph.h"
#include "ui/XYGraph.h"

class CantrelProcessor;

/** The pad over the carrier's frequency (across) and the effect's Mix (up). It draws only a frame; the
    position indicator, dragging and canvas are the graph base's. Message thread. */
class ModGraph : public XY_Graph
{
public:
    explicit ModGraph (CantrelProcessor* processor);
    ~ModGraph() override;

    /** Clears the free back image and draws the frame, once the pad is on a painted window. */
    void refreshGraph() override;
    void resized() override;

    CantrelProcessor* processor;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModGraph)
};

/** The product's panel: the circle scope behind everything, the pad over carrier frequency and Mix, the
    carrier's wave view and knobs, and three stage switches ("Flanger", "Chorus", "Stereo") over the stages'
    knobs. One knob per processor parameter, in parameter order; the stage switches stand for the stages'
    Enabled parameters, whose own knobs are not placed. Below 620 x 420 the scope shows alone.
    Message thread. */
class CantrelUI : public ColorShiftingComponent, public juce::Button::Listener, public juce::ChangeListener
{
public:
    /** The processor outlives the panel. */
    explicit CantrelUI (CantrelProcessor* processor);
    ~CantrelUI() override;

    /** Brings the wave chooser, the switches and the stage knobs' enablement in line with the processor, once
        the panel is on a painted window. */
    void refreshUI();

    void resized() override;
    void buttonClicked (juce::Button*) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    static constexpr int fullWidth = 620, fullHeight = 420;

    CantrelProcessor* processor;
    WaveGeneratorGraph carrierGraph;
    CircleScope scope;
    ModGraph pad;
    juce::TextButton flangerButton{"Flanger"}, chorusButton{"Chorus"}, stereoButton{"Stereo"};
    juce::OwnedArray<HM_Slider> knobs;

private:
    void setStageKnobsEnabled (std::initializer_list<int> indices, bool enabled);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CantrelUI)
};
