/*
 * Shows one MIDI modulator at a time and lets the source buttons switch between them. rebuild
 * makes the buttons and the curve editor afresh and focuses the first modulator; sourceClicked
 * then moves the focus, points the same editor at the new curve and tells sharedData. In link mode
 * mouseDown links the modulator held in sharedData, which need not be this panel's own, to the
 * pressed knob. focusedMod is what the editor edits, so the two have to change together.
 */
#include "strip/MidiModPanel.h"

#include "modulation/MidiMod.h"
#include "processor/InternalPlugin.h"
#include "strip/ModLinking.h"
#include "ui/CurveEditor.h"
#include "ui/HM_Slider.h"

namespace
{
// Null when the application's default look and feel is not a StyleSheet; the buttons are then made
// without images.
StyleSheet* defaultSheet() { return dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel()); }

// The order matters: a row's index is both the list position that its button selects and the MIDI
// type for which the button lights up. The icons are member pointers, so they are read from the
// style sheet only when the buttons are built.
const std::pair<const char*, juce::DrawablePath StyleSheet::*> sources[] = {
    {"Velocity", &StyleSheet::velocityIcon}, {"Aftertouch", &StyleSheet::aftertouchIcon},
    {"MPE X", &StyleSheet::mpeXIcon},        {"MPE Y", &StyleSheet::mpeYIcon},
    {"Note", &StyleSheet::noteIcon},         {"Release", &StyleSheet::releaseIcon}};
} // namespace

MidiModPanel::MidiModPanel (InternalPlugin* p)
    : CollapsibleModPanel (">>", "linkMidi", "Link this MIDI mod to a slider or knob")
    , processor (p)
{
}

MidiModPanel::~MidiModPanel()
{
    for (int i = sourceButtons.size(); --i >= 0;)
        sourceButtons.remove (i);
    // Deleted while focusedMod still holds the modulator whose curve it edits.
    curveEditor.reset();
}

MidiMod* MidiModPanel::getFocusedMod() const { return dynamic_cast<MidiMod*> (focusedMod.get()); }

AutoMod* MidiModPanel::getLinkedMod() const { return getFocusedMod(); }

void MidiModPanel::rebuild()
{
    if (processor == nullptr)
        return;

    // References are counted, so the modulators stay alive through the comparison even if the
    // processor drops them meanwhile.
    juce::ReferenceCountedArray<AutoMod> current;
    forEachModIn (processor->midiMods,
                  [&] (const juce::ReferenceCountedObjectPtr<AutoMod>& mod, int) { current.add (mod); });

    // Rebuilt when the modulators themselves change, not only their number: a state load replaces them.
    bool same = current.size() == shownMods.size() && (current.isEmpty() || curveEditor != nullptr);
    for (int i = 0; same && i < current.size(); ++i)
        same = current.getObjectPointerUnchecked (i) == shownMods.getObjectPointerUnchecked (i);
    if (same)
        return;

    // The editor goes before focusedMod is cleared and shownMods is replaced, since those
    // references may be the last ones that keep its curve alive.
    curveEditor.reset();
    for (int i = sourceButtons.size(); --i >= 0;)
        sourceButtons.remove (i);
    focusedMod = nullptr;
    shownMods = current;

    if (current.isEmpty())
        return;

    auto* first = dynamic_cast<MidiMod*> (current.getObjectPointerUnchecked (0));
    if (first == nullptr)
        return;

    // After a rebuild the focus is back on the first modulator, whichever was chosen before.
    focusedMod = first;
    curveEditor = std::make_unique<CurveEditor> (&first->curve);
    addAndMakeVisible (*curveEditor);

    auto* sheet = defaultSheet();
    for (int i = 0; i < (int) std::size (sources); ++i)
    {
        auto* button =
            sourceButtons.add (new juce::DrawableButton (sources[i].first, juce::DrawableButton::ImageFitted));
        button->setClickingTogglesState (true);
        if (sheet != nullptr)
        {
            juce::DrawablePath normal, on;
            // Both images are filled shapes without an outline and differ only in colour.
            // DrawableButton takes its own copies, so these local paths may end with the block.
            for (auto* image : {&normal, &on})
            {
                image->setPath ((sheet->*(sources[i].second)).getPath());
                image->setStrokeThickness (0.0f);
            }
            normal.setFill (juce::Colours::white.withAlpha (0.6f));
            on.setFill (juce::Colours::purple);
            button->setImages (&normal, nullptr, nullptr, nullptr, &on);
        }
        button->setTooltip (juce::String (sources[i].first) + " Modulation Source");
        // The index is captured by value, as the loop variable is gone by the time of a click.
        button->onClick = [this, i] { sourceClicked (i); };
        addAndMakeVisible (button);
    }

    updateButtonStates();
    resized();
}

void MidiModPanel::updateButtonStates()
{
    auto* focused = getFocusedMod();
    if (focused == nullptr)
        return;
    // No notification is sent, so that setting the lights does not count as a click and run
    // sourceClicked again.
    for (int i = 0; i < sourceButtons.size(); ++i)
        sourceButtons[i]->setToggleState (i == focused->midiType.load(), juce::dontSendNotification);
}

void MidiModPanel::sourceClicked (int index)
{
    if (processor != nullptr)
    {
        // The list is locked only while the entry is fetched; the counted reference then keeps the
        // modulator alive after the lock is released.
        juce::ReferenceCountedObjectPtr<AutoMod> entry;
        {
            const juce::ScopedLock sl (processor->midiMods.getLock());
            if (juce::isPositiveAndBelow (index, processor->midiMods.size()))
                entry = processor->midiMods.getObjectPointerUnchecked (index);
        }
        if (auto* midi = dynamic_cast<MidiMod*> (entry.get()))
        {
            focusedMod = entry;
            if (curveEditor != nullptr)
                curveEditor->setCurve (&midi->curve);
            sharedData->setFocusedMod (midi);
        }
    }

    if (getFocusedMod() == nullptr)
    {
        linkButton.setVisible (false);
        return;
    }
    // The click has already toggled the pressed button. This sets the lights by the modulator's
    // type again, so that a second click on the lit button does not leave it dark, and a click on
    // a position without a modulator leaves the old one lit.
    updateButtonStates();
    updateLinkButtonVisibility();
}

//==============================================================================
void MidiModPanel::resized()
{
    const int W = getWidth(), H = getHeight();

    if (collapsed)
    {
        collapseButton.setBounds (W - 18, 2, 16, 16);
        if (curveEditor != nullptr)
            curveEditor->setVisible (false);
        for (auto* b : sourceButtons)
            b->setVisible (false);
        linkButton.setVisible (false);
        return;
    }

    collapseButton.setBounds (W - 19, 2, 17, 17);
    linkButton.setBounds (2, 2, 16, 16);

    if (getFocusedMod() != nullptr && !sourceButtons.isEmpty())
    {
        // Six cells share the height under the title. In a panel of 200 by 160, avail is 126, so
        // cell and size are 21: the buttons are 17 pixels square at y 32, 53 and so on to 137, and
        // the curve editor runs from x 29 to 192. At a height of 34 or less avail is 0 and the
        // buttons get no size.
        const int avail = juce::jmax (H - 26, 8) - 8;
        const int cell = avail / 6;
        const int size = juce::jmin (cell, juce::jmax (W - 8, 0));
        for (int i = 0; i < sourceButtons.size(); ++i)
        {
            sourceButtons[i]->setBounds (6, 32 + i * cell, juce::jmax (size - 4, 0), juce::jmax (cell - 4, 0));
            sourceButtons[i]->setVisible (true);
        }
        if (curveEditor != nullptr)
        {
            curveEditor->setBounds (size + 8, 34, juce::jmax (W - 16 - size, 0), juce::jmax (H - 42, 0));
            curveEditor->setVisible (true);
        }
    }
    updateLinkButtonVisibility();
}

void MidiModPanel::paint (juce::Graphics& g)
{
    const int W = getWidth(), H = getHeight();
    const auto tone = findColour (StyleColourIds::tone2);
    const auto text = findColour (StyleColourIds::text);
    g.setFont (StyleSheet::getFont (juce::FontOptions ({}, 12.0f, juce::Font::italic), 0.075f));

    if (collapsed)
    {
        g.setColour (tone);
        g.fillRoundedRectangle (getLocalBounds().toFloat(), 3.0f);
        g.setColour (text.withAlpha (0.5f));
        drawVerticalCaption (g, "MIDI", W, H);
        return;
    }

    g.setColour (tone.withBrightness (0.25f));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 3.0f);
    g.setColour (text.withAlpha (0.6f));
    g.drawText ("MIDI", 2, 2, juce::jmax (W - 4, 0), juce::jmax (juce::jmin (H, 20) - 4, 0),
                juce::Justification::centred, true);
}

void MidiModPanel::mouseDown (const juce::MouseEvent& e)
{
    if (collapsed)
    {
        // The collapse button handles its own press; expanding here as well would interfere with
        // its click.
        if (e.originalComponent == &collapseButton)
            return;
        setCollapsed (false);
        return;
    }

    auto* focused = sharedData->getFocusedMod();
    if (!sharedData->modLinkMode || focused == nullptr)
    {
        // Another panel may have ended link mode with this very press.
        updateLinkButtonVisibility();
        return;
    }

    auto* knob = findPressedKnob (e);
    if (knob == nullptr || knob->getMidiParam() == nullptr)
        return;
    // A knob inside this panel is no target for the panel's own modulator, though another panel's
    // modulator may still be linked to it.
    if (isParentOf (knob) && focused == getFocusedMod())
        return;
    // The claim is asked last, so that it is not called for a press that cannot become a link
    // here.
    if (!canLinkModTo (*focused, knob->getMidiParam()) || !claimLinkPress (e))
        return;

    linkModTo (knob->getMidiParam(), focused, isLinkModifier (e.mods));
    // One link ends link mode unless the link modifier is held, which keeps the modulator in focus
    // for further knobs.
    if (!isLinkModifier (e.mods))
    {
        sharedData->modLinkMode = false;
        sharedData->setFocusedMod (nullptr);
        linkButton.setToggleState (false, juce::dontSendNotification);
    }
    updateLinkButtonVisibility();
}
