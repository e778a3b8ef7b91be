#pragma once

#include "ui/ColorShiftingComponent.h"
#include "ui/HM_Slider.h"
#include "ui/WaveGenGraph.h"

#include <memory>

class ChorusProcessor;

/** The chorus's own panel: the LFO's live wave over Freq and Depth, four knobs under it (Mix, Freq, Delay,
    Depth; the Stereo switch has a knob but no place), and a marker of the current delay over the top edge.
    Message thread. */
class ChorusUI : public ColorShiftingComponent, public juce::Button::Listener, public juce::Timer
{
public:
    /** The processor outlives the panel. */
    explicit ChorusUI (ChorusProcessor* processor);
    ~ChorusUI() override;

    void resized() override;

    /** A white line at the centre and a yellow-green one that moves left as the delay grows; none while the
        delay line has no length. */
    void paintOverChildren (juce::Graphics&) override;

    void buttonClicked (juce::Button*) override {}
    void timerCallback() override { repaint(); }

    /** Where the delay marker stands across a panel of that width, or nothing before the line exists. */
    std::optional<int> delayMarkerX (int width) const;

    ChorusProcessor* processor;
    juce::OwnedArray<HM_Slider> knobs;
    std::unique_ptr<WaveGeneratorGraph> graph;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChorusUI)
};
