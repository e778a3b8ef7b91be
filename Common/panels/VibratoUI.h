#pragma once

#include "ui/ColorShiftingComponent.h"
#include "ui/HM_Slider.h"
#include "ui/WaveGenGraph.h"

#include <memory>

class VibratoProcessor;

/** The vibrato's own panel: the LFO's live wave over Freq (across) and Depth (up) in the top half, a row of
    five knobs under it (Mix, Freq, Delay, Depth, Skew). Message thread. */
class VibratoUI : public ColorShiftingComponent
{
public:
    /** The processor outlives the panel. */
    explicit VibratoUI (VibratoProcessor* processor);
    ~VibratoUI() override;

    void resized() override;

    VibratoProcessor* processor;
    juce::OwnedArray<HM_Slider> knobs;
    std::unique_ptr<WaveGeneratorGraph> graph;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VibratoUI)
};
