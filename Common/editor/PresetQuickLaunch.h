#pragma once

// A row of up to ten favourite-preset slots under the editor's toolbar. A click on an empty slot stores the
// current preset in it; a click on a filled slot loads that preset, or clears the slot when it lands on the
// "x" at its right end. Every change goes to the processor at once, so two open editors of one product
// never overwrite each other's favourites. The slot of the loaded preset is written in the accent colour.

#include "ui/ColorShiftingComponent.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

class InternalPlugin;

class PresetQuickLaunch : public ColorShiftingComponent
{
public:
    class PresetButton : public ColorShiftingComponent, public juce::AudioProcessorListener
    {
    public:
        PresetButton (InternalPlugin* processor, int slot);
        ~PresetButton() override;

        /** The slot's preset name as the processor holds it; empty for an unassigned slot. */
        juce::String getPresetName() const;
        int getSlot() const noexcept { return slot; }
        /** Whether a press at this x lands on the clear glyph of an assigned slot. */
        bool isOnClearGlyph (int x) const { return x > getWidth() - 25; }

        void mouseDown (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override;

    private:
        InternalPlugin* processor;
        int slot;

        JUCE_DECLARE_WEAK_REFERENCEABLE (PresetButton)
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetButton)
    };

    explicit PresetQuickLaunch (InternalPlugin* processor);
    ~PresetQuickLaunch() override;

    /** The number of slots a row of that width shows. */
    static int numVisibleSlots (int width);

    void resized() override;
    void paint (juce::Graphics&) override;

    PresetButton* getButton (int slot) const { return buttons[slot]; }

private:
    InternalPlugin* processor;
    juce::OwnedArray<PresetButton> buttons;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetQuickLaunch)
};
