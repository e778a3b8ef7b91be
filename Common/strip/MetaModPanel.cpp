/*
 * Keeps a set of knobs in step with the processor's meta modulators and turns presses into a focus
 * change or a link. rebuild compares the processor's list with the one behind the present knobs
 * and makes new knobs only on a difference; resized then places or hides them. Outside link mode a
 * press on one of these knobs moves the focus to its modulator, while in link mode linkModePress
 * can link the modulator in focus to the pressed knob's parameter. Link mode and the focus live in
 * sharedData, so another panel can change them between two presses.
 */
#include "strip/MetaModPanel.h"

#include "modulation/MetaMod.h"
#include "processor/InternalPlugin.h"
#include "strip/ModLinking.h"

MetaModPanel::MetaModPanel (InternalPlugin* p)
    : CollapsibleModPanel ("<<", "linkMeta", "Link this meta knob to a slider or knob")
    , processor (p)
{
}

MetaModPanel::~MetaModPanel()
{
    // The knobs point into the modulators, and metaMods, declared after knobs, is destroyed before
    // it. Removing the knobs here keeps them from outliving the references they depend on.
    for (int i = knobs.size(); --i >= 0;)
        knobs.remove (i);
}

void MetaModPanel::rebuild()
{
    if (processor == nullptr)
        return;

    juce::ReferenceCountedArray<AutoMod> current;
    forEachModIn (processor->metaMods,
                  [&] (const juce::ReferenceCountedObjectPtr<AutoMod>& mod, int) { current.add (mod); });

    // Identity counts, not only the number: a new modulator at an old position is a difference,
    // because the knob there still points into the one it replaced.
    bool same = current.size() == metaMods.size();
    for (int i = 0; same && i < current.size(); ++i)
        same = current.getObjectPointerUnchecked (i) == metaMods.getObjectPointerUnchecked (i);
    if (same)
        return;

    // The knobs go before the references, since the reference held here may be the last one that
    // keeps a knob's parameter alive.
    knobs.clear();
    metaMods.clear();
    if (!juce::isPositiveAndBelow (focusedKnob, current.size()))
        focusedKnob = -1;

    for (int j = 0; j < current.size(); ++j)
    {
        auto* meta = dynamic_cast<MetaMod*> (current.getObjectPointerUnchecked (j));
        if (meta == nullptr)
            continue;

        // Added in the same pass as its knob, so that one index serves both arrays; getFocusedMod
        // relies on this.
        metaMods.add (meta);
        auto* knob = knobs.add (new HM_Slider (&meta->knob));
        knob->drawAsKnob = true;
        const auto name = "Meta " + juce::String (j + 1);
        if (knob->getName() != name)
        {
            knob->setName (name);
            knob->refreshLabel();
        }
        addAndMakeVisible (knob);
    }

    // The new knobs were just made visible; the layout hides them again if the panel is collapsed.
    resized();
}

MetaMod* MetaModPanel::getFocusedMod() const
{
    return juce::isPositiveAndBelow (focusedKnob, metaMods.size())
               ? dynamic_cast<MetaMod*> (metaMods.getObjectPointerUnchecked (focusedKnob))
               : nullptr;
}

AutoMod* MetaModPanel::getLinkedMod() const { return getFocusedMod(); }

//==============================================================================
void MetaModPanel::resized()
{
    collapseButton.setBounds (2, 2, 16, 16);

    if (collapsed)
    {
        for (auto* knob : knobs)
            knob->setVisible (false);
        linkButton.setVisible (false);
        return;
    }

    const int W = getWidth(), H = getHeight();
    const int hh = juce::jmax (H - 8, 0);
    const int t = juce::jmin (hh, 22);
    linkButton.setBounds (W - 18, 2, 16, 16);

    const int n = knobs.size();
    if (n > 0)
    {
        // An odd knob gets a row of its own. With four knobs in a panel of 108 by 130, hh is 122
        // and t is 22, so cw and ch are 50 and d is 42: the columns start at x 8 and 58, the rows
        // at y 30 and 80.
        const int rows = (n + 1) / 2;
        const float cw = (float) juce::jmax (W - 8, 0) * 0.5f;
        const float ch = (float) (hh - t) / (float) rows;
        const float d = juce::jlimit (30.0f, 50.0f, juce::jmin (ch, cw) - 8.0f);

        for (int i = 0; i < n; ++i)
        {
            const int col = i % 2, row = i / 2;
            const float x = 4.0f + (float) col * cw + (cw - d) / 2.0f;
            const float y = (float) t + 4.0f + (float) row * ch + (ch - d) / 2.0f;
            knobs[i]->setBounds ((int) x, (int) y, (int) d, (int) d);
            knobs[i]->setVisible (true);
        }
    }

    updateLinkButtonVisibility();
}

void MetaModPanel::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    const auto tone = findColour (StyleColourIds::tone2);
    const auto text = findColour (StyleColourIds::text);
    g.setFont (StyleSheet::getFont (juce::FontOptions ({}, 12.0f, juce::Font::italic), 0.075f));

    if (collapsed)
    {
        g.setColour (tone.withBrightness (0.3f));
        g.fillRoundedRectangle (bounds, 3.0f);
        g.setColour (text.withAlpha (0.5f));
        drawVerticalCaption (g, "META", getWidth(), getHeight());
        return;
    }

    g.setColour (tone.withBrightness (0.25f));
    g.fillRoundedRectangle (bounds, 3.0f);

    // focusedKnob may be -1; OwnedArray answers an index out of range with null, so nothing is
    // highlighted then.
    if (auto* knob = knobs[focusedKnob]; knob != nullptr && knob->isVisible())
    {
        g.setColour (text.withAlpha (0.15f));
        g.fillRoundedRectangle (knob->getBounds().expanded (2).toFloat(), 3.0f);
    }

    g.setColour (text.withAlpha (0.5f));
    g.drawText ("META", 0, 4, getWidth(), juce::jmin (getHeight(), 14), juce::Justification::centred, true);
}

//==============================================================================
void MetaModPanel::mouseDown (const juce::MouseEvent& e)
{
    if (collapsed)
    {
        if (e.originalComponent == &collapseButton)
            return;
        setCollapsed (false);
        return;
    }

    const int index = knobs.indexOf (findPressedKnob (e));
    if (index >= 0)
    {
        focusedKnob = index;
        auto* meta = getFocusedMod();
        // In link mode a press on the knob of the very modulator being linked ends here, so that
        // it is not linked to itself.
        if (sharedData->modLinkMode && sharedData->getFocusedMod() == meta)
        {
            updateLinkButtonVisibility();
            repaint();
            return;
        }
        if (!sharedData->modLinkMode)
        {
            sharedData->setFocusedMod (meta);
            updateLinkButtonVisibility();
            repaint();
            return;
        }
    }

    linkModePress (e);
}

void MetaModPanel::linkModePress (const juce::MouseEvent& e)
{
    auto* focused = sharedData->getFocusedMod();
    if (!sharedData->modLinkMode || focused == nullptr)
    {
        // Another panel may have ended link mode with this very press.
        updateLinkButtonVisibility();
        return;
    }

    auto* knob = findPressedKnob (e);
    // claimLinkPress comes last, so it is not called for a press that this panel could not turn
    // into a link.
    if (knob == nullptr || knob->getMidiParam() == nullptr || !canLinkModTo (*focused, knob->getMidiParam())
        || !claimLinkPress (e))
        return;

    linkModTo (knob->getMidiParam(), focused, isLinkModifier (e.mods));

    // With the link modifier held, link mode and the focus stay, and the next press can link
    // another knob.
    if (!isLinkModifier (e.mods))
    {
        sharedData->modLinkMode = false;
        sharedData->setFocusedMod (nullptr);
        linkButton.setToggleState (false, juce::dontSendNotification);
    }
    updateLinkButtonVisibility();
}
