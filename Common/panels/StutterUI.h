#pragma once

#include "panels/MeasureViewers.h"
#include "ui/HM_Slider.h"
#include "ui/LevelMeter.h"

class GrainProcessor;
class StutterProcessor;

/** The stutter's panel: the measure viewer, the levels of the thru and stutter paths at the right, the "Gate"
    and "Dynamics" switches and a knob per grain parameter. The trigger is worked through the viewer. The
    switches start off whatever the processor's flags are (the flags are not stored). Message thread. */
class StutterUI : public ColorShiftingComponent
{
public:
    /** The stutter's measure viewer: without Live a release leaves the stutter running. */
    class MeasureViewer : public BasicMeasureViewer<StutterProcessor>
    {
    public:
        using BasicMeasureViewer<StutterProcessor>::BasicMeasureViewer;
    };

    /** The processor outlives the panel. */
    explicit StutterUI (StutterProcessor* processor);
    ~StutterUI() override;

    void resized() override;

    StutterProcessor* processor;
    juce::OwnedArray<HM_Slider> sliders;
    AudioLevelIndicator thruMeter, stuttersMeter;
    MeasureViewer viewer;
    juce::TextButton gateButton{"Gate"}, dynamicsButton{"Dynamics"};

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StutterUI)
};

/** The grain effect's panel: the stutter panel's sibling without level meters. Message thread. */
class GrainUI : public ColorShiftingComponent
{
public:
    /** The processor outlives the panel. */
    explicit GrainUI (GrainProcessor* processor);
    ~GrainUI() override;

    void resized() override;

    /** A new panel on the same processor. */
    GrainUI* clone() const { return new GrainUI (processor); }

    GrainProcessor* processor;
    juce::OwnedArray<HM_Slider> sliders;
    ::MeasureViewer viewer;
    juce::TextButton gateButton{"Gate"}, dynamicsButton{"Dynamics"};

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GrainUI)
};
