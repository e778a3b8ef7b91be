#pragma once

// The LFO modulator's editor: the wave graph (which carries the wave-shape chooser and sets frequency and
// amplitude by dragging) over frequency, amplitude, skew and phase knobs and two small sync and range
// controls. Every control is bound to a parameter of the modulator. Message thread.

#include "modulation/WaveGenMod.h"
#include "strip/AutoModUI.h"
#include "ui/HM_Slider.h"
#include "ui/WaveGenGraph.h"

class WaveGenModUI : public AutoModUI
{
public:
    explicit WaveGenModUI (WaveGenMod* mod);
    ~WaveGenModUI() override;

    void paint (juce::Graphics&) override { refreshColors(); }
    void resized() override;

    WaveGenMod* lfo;
    HM_Slider freq, amp, skew, phase, sync, range;
    std::unique_ptr<WaveGeneratorGraph> graph;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveGenModUI)
};
