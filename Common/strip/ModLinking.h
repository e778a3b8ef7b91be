#pragma once

// The one rule by which a modulator is linked to a parameter, shared by the link viewer, the modulator
// slots and the meta and MIDI panels. Links always point at a parameter's master parameter, so a knob of a
// nested effect and the master's knob for the same value are one target.

#include "modulation/AutoMod.h"

#include <juce_gui_basics/juce_gui_basics.h>

class InternalPlugin;

/** The parameter a link made from `param` points at: its master parameter, or `param` itself. */
MidiParam* getLinkTarget (MidiParam* param);

/** The index of the modulator's first link whose parameter shares `value`, or -1. */
int findLinkTo (const AutoMod& mod, const ParameterValueObject* value);

/** Whether one of the link-mode modifiers (shift, control, alt, command) is in `mods`. */
bool isLinkModifier (juce::ModifierKeys mods);

/** Links the modulator to the parameter's master parameter. Without a modifier an existing link is set to
    0.5 and a missing one is added at 0.5; with a modifier held a non-zero link is removed, a zero link set
    to 0.5 and a missing one added at 0.5. Message thread. */
void linkModTo (MidiParam* parameter, juce::ReferenceCountedObjectPtr<AutoMod> modulator, bool modifierHeld);

/** The same, with the modifiers held at this moment. */
void linkModTo (MidiParam* parameter, juce::ReferenceCountedObjectPtr<AutoMod> modulator);

/** Whether a link-mode press may link the modulator to the parameter: an audio follower drives only values
    that take audio-rate modulation. */
bool canLinkModTo (const AutoMod& mod, MidiParam* parameter);

/** Calls `fn` with each modulator of the list, reading one element at a time under the list's lock. */
template <typename Fn>
void forEachModIn (AutoMod::ModList& list, Fn&& fn)
{
    for (int i = 0;; ++i)
    {
        juce::ReferenceCountedObjectPtr<AutoMod> mod;
        {
            const juce::ScopedLock sl (list.getLock());
            if (i >= list.size())
                return;
            mod = list.getObjectPointerUnchecked (i);
        }
        if (mod != nullptr)
            fn (mod, i);
    }
}

/** Every slot and panel of every editor sees each press in link mode (they are global mouse listeners);
    the first to claim a press links, the others leave it, so one press never links twice (which, with a
    modifier held, would remove the link it has just made). Message thread. */
bool claimLinkPress (const juce::MouseEvent& press);

/** The parameter knob a press began on (the pressed component or its nearest parent knob), or null. */
class HM_Slider;
HM_Slider* findPressedKnob (const juce::MouseEvent& press);

/** The "<<" / ">>" button of the meta and MIDI panels: at 16 px the style sheet's button text has no room, so
    it draws its two characters itself, in its off or on text colour. */
class PanelCollapseButton : public juce::TextButton
{
public:
    using juce::TextButton::TextButton;
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;
};

/** Gives a panel's link button its two images: the style sheet's link icon stroked grey (off) and white (on). */
void setLinkButtonImages (juce::DrawableButton& button);

/** Draws a caption running up a collapsed panel of width w and height h. */
void drawVerticalCaption (juce::Graphics& g, const juce::String& text, int w, int h);

/** The position of the modulator in the list by identity, or -1; the lock is held for the search only. */
int findModIn (AutoMod::ModList& list, const AutoMod* mod);

/** The name the modulation strip shows for one of the processor's modulators, so that a list of them can be told
    apart: "Meta n" for the n-th meta knob, "MIDI" and the source of a MIDI one ("MIDI Velocity"), and a slot's
    caption ("LFO") followed by the slot's number where two slots show the same caption. */
juce::String getStripName (InternalPlugin& processor, const AutoMod& mod);
