#pragma once

#include "ui/ColorShiftingComponent.h"
#include "ui/HM_Slider.h"
#include "ui/WaveGenGraph.h"

#include <memory>

class TremoloProcessor;

/** The tremolo's own panel: the LFO's live wave framed by strip knobs, Skew and Mix above it, Depth at its
    left and Freq under it. Message thread. */
class TremoloUI : public ColorShiftingComponent, public juce::Value::Listener, public juce::SettableTooltipClient
{
public:
    /** The processor outlives the panel. */
    explicit TremoloUI (TremoloProcessor* processor);
    ~TremoloUI() override;

    void resized() override;
    void valueChanged (juce::Value&) override {}

    TremoloProcessor* processor;
    juce::OwnedArray<HM_Slider> knobs;
    std::unique_ptr<WaveGeneratorGraph> graph;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TremoloUI)
};
