#pragma once

// The modulation strip under an effect's panel: one slot per modulator of the processor's list (MIDI-kind
// modulators excepted), the meta-modulator panel at its left end, the MIDI-modulator panel at its right end
// and an add button "+" behind the last slot. It follows the processor's modulator lists through change
// messages and a 100 ms check, and makes the focused and the pinned slots wide.
//
// Slots are only appended at the end of the row and removed from its end: a modulator that changes under
// a slot rebinds that slot instead of moving components around.

#include "modulation/AutoMod.h"
#include "ui/ColorShiftingComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class InternalPlugin;
class MetaModPanel;
class MidiModPanel;

class ModRow : public ColorShiftingComponent, public juce::ChangeListener, public juce::Timer
{
public:
    class ModContainer;

    explicit ModRow (InternalPlugin* processor);
    ~ModRow() override;

    InternalPlugin* getProcessor() const noexcept { return processor; }

    /** Shows the slots and re-colours them, once the strip is on screen. */
    void refreshUI();
    /** Pairs the slots with the processor's modulators again (see the class comment). */
    void rebuildEditors();

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void timerCallback() override;

    int getNumSlots() const;
    ModContainer* getSlot (int index) const;
    /** The total width the slots and the add button take (before centring). */
    int getRowWidth() const;
    /** The width the strip gives the slot: wide or narrow, and for a wide slot that shows the choice of kinds, in
        a strip too narrow for a wide slot beside the add button, the room the view has. */
    int getSlotWidth (const ModContainer& slot) const;

    MetaModPanel& getMetaPanel() const noexcept { return *metaPanel; }
    MidiModPanel& getMidiPanel() const noexcept { return *midiPanel; }
    juce::Viewport& getViewport() noexcept { return viewport; }
    juce::Component& getSlotRow() noexcept { return slotRow; }

    juce::TextButton addButton{"+"};
    int newModIndex = 0;

    static constexpr int wideSlot = 250, narrowSlot = 100, gap = 2, addWidth = 20;
    /** The least room the slots keep beside the MIDI panel: one wide slot (a focused slot, or an empty one
        showing its choice of modulators) and the add button. */
    static constexpr int minimumSlotRoom = wideSlot + gap + addWidth;

private:
    void addClicked();
    int slotWidthFor (const ModContainer& slot, int chooserSlotWidth) const;
    int rowWidthFor (int chooserSlotWidth) const;

    InternalPlugin* processor;
    std::unique_ptr<MetaModPanel> metaPanel;
    std::unique_ptr<MidiModPanel> midiPanel;
    juce::Viewport viewport;
    juce::Component slotRow;
    juce::OwnedArray<ModContainer> slots;
    juce::CriticalSection slotLock;
    int chooserWidth = wideSlot;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModRow)
};
