#pragma once

// The MIDI modulators at the right end of the modulation strip: six source buttons ("Velocity",
// "Aftertouch", "MPE X", "MPE Y", "Note", "Release"), the curve editor of the MIDI modulator in focus, a
// link button that starts link mode for it, and a collapse button that shrinks the panel to a 20 px band
// titled "MIDI". Source button i selects the modulator at list position i; the lit button shows the
// focused modulator's MIDI type. Like the slots it watches every press of the application.

#include "modulation/AutoMod.h"
#include "strip/CollapsibleModPanel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class InternalPlugin;
class MidiMod;
class CurveEditor;

class MidiModPanel : public CollapsibleModPanel
{
public:
    explicit MidiModPanel (InternalPlugin* processor);
    ~MidiModPanel() override;

    /** Rebuilds the buttons and the curve editor when the processor's MIDI modulators changed. */
    void rebuild();
    void updateButtonStates();
    MidiMod* getFocusedMod() const;
    /** Focuses the modulator at list position i (the source button's click). */
    void sourceClicked (int index);

    CurveEditor* getCurveEditor() const noexcept { return curveEditor.get(); }
    int getNumSourceButtons() const noexcept { return sourceButtons.size(); }
    juce::DrawableButton* getSourceButton (int i) const noexcept { return sourceButtons[i]; }

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;

private:
    AutoMod* getLinkedMod() const override;

    InternalPlugin* processor;
    // Counted: the curve editor edits this modulator's curve, which a state load must not free under it.
    juce::ReferenceCountedObjectPtr<AutoMod> focusedMod;
    std::unique_ptr<CurveEditor> curveEditor;
    juce::ReferenceCountedArray<AutoMod> shownMods;
    juce::OwnedArray<juce::DrawableButton> sourceButtons;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiModPanel)
};
