#pragma once

// The editor of an empty modulator slot: six buttons, one per modulator kind, that turn the slot's modulator
// into a modulator of that kind through the processor of the strip it sits in.

#include "modulation/AutoMod.h"
#include "ui/ColorShiftingComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

class BlankModUI : public ColorShiftingComponent
{
public:
    explicit BlankModUI (juce::ReferenceCountedObjectPtr<AutoMod> mod);
    ~BlankModUI() override;

    class ModTypeSelector : public juce::TextButton
    {
    public:
        ModTypeSelector (const juce::String& text, const juce::DrawablePath* icon, AutoMod::MOD_TYPE type);
        void paint (juce::Graphics&) override;

        const AutoMod::MOD_TYPE type;
        juce::DrawablePath icon;
    };

    /** Turns the modulator into one of the kind, when the chooser sits in a strip whose processor lists it. */
    void choose (AutoMod::MOD_TYPE type);

    void paint (juce::Graphics&) override;
    /** Three columns of two squares; where a third of the width cannot show the kinds' names whole, two columns
        of three. */
    void resized() override;
    /** The width the longest of the kinds' names takes as the selectors draw it. */
    float getWidestName() const;

    juce::OwnedArray<ModTypeSelector> buttons;

private:
    juce::ReferenceCountedObjectPtr<AutoMod> mod;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BlankModUI)
};
