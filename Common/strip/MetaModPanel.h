#pragma once

// The meta knobs at the left end of the modulation strip: one knob per meta modulator of the processor
// ("Meta 1", "Meta 2", ...), in a two-column grid. The panel collapses to a 20 px band titled "META"; its
// link button starts link mode for the focused meta knob's modulator, and a press anywhere expands it again.

#include "modulation/AutoMod.h"
#include "strip/CollapsibleModPanel.h"
#include "ui/HM_Slider.h"

#include <juce_gui_basics/juce_gui_basics.h>

class InternalPlugin;
class MetaMod;

class MetaModPanel : public CollapsibleModPanel
{
public:
    explicit MetaModPanel (InternalPlugin* processor);
    ~MetaModPanel() override;

    /** Builds one knob per meta modulator; keeps the knobs while the processor lists the same modulators. */
    void rebuild();
    MetaMod* getFocusedMod() const;

    int getNumKnobs() const noexcept { return knobs.size(); }
    HM_Slider* getKnob (int index) const noexcept { return knobs[index]; }
    int getFocusedKnobIndex() const noexcept { return focusedKnob; }

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;

private:
    AutoMod* getLinkedMod() const override;
    void linkModePress (const juce::MouseEvent&);

    InternalPlugin* processor;
    int focusedKnob = -1;
    juce::OwnedArray<HM_Slider> knobs;
    // Counted: a state load replaces the modulators under the knobs, which must not dangle until the
    // strip's next rebuild.
    juce::ReferenceCountedArray<AutoMod> metaMods;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MetaModPanel)
};
