/*
 * Keeps a panel's collapsed flag, its arrow text and the strip's layout in step, whether the
 * change comes from a click or from setCollapsed. The link button writes link mode, colour and
 * focused modulator into the shared data, then takes its lit state back from there, so the shared
 * data decides what it shows. The panel listens to the whole desktop's mouse from construction to
 * destruction.
 */
#include "strip/CollapsibleModPanel.h"

#include "shared/MySharedData.h"
#include "strip/ModRow.h"

CollapsibleModPanel::CollapsibleModPanel (const juce::String& arrow, const juce::String& linkButtonName,
                                          const juce::String& linkTooltip)
    : collapseButton (arrow)
    , linkButton (linkButtonName, juce::DrawableButton::ImageFitted)
    , openArrow (arrow)
{
    collapseButton.setClickingTogglesState (true);
    collapseButton.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    collapseButton.setColour (juce::TextButton::textColourOffId, juce::Colours::grey);
    collapseButton.setColour (juce::TextButton::textColourOnId, juce::Colours::white);
    collapseButton.onClick = [this]
    {
        collapsed = collapseButton.getToggleState();
        collapseButton.setButtonText (arrowFor (collapsed));
        layOutStrip();
    };
    addAndMakeVisible (collapseButton);

    setLinkButtonImages (linkButton);
    linkButton.setClickingTogglesState (true);
    linkButton.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    linkButton.setTooltip (linkTooltip);
    linkButton.onClick = [this]
    {
        auto* mod = getLinkedMod();
        if (mod == nullptr)
            return;

        sharedData->modLinkMode = linkButton.getToggleState();
        sharedData->modLinkColour = findColour (StyleColourIds::text);
        sharedData->setFocusedMod (mod);
        updateLinkButtonVisibility();
    };
    // Added hidden; updateLinkButtonVisibility shows it once there is a modulator to link.
    addChildComponent (linkButton);

    juce::Desktop::getInstance().addGlobalMouseListener (this);
}

CollapsibleModPanel::~CollapsibleModPanel() { juce::Desktop::getInstance().removeGlobalMouseListener (this); }

juce::String CollapsibleModPanel::arrowFor (bool isCollapsed) const
{
    if (!isCollapsed)
        return openArrow;
    // The collapsed arrow is the opposite one: "<<" turns into ">>", and any other open arrow into
    // "<<".
    return openArrow == "<<" ? ">>" : "<<";
}

void CollapsibleModPanel::setCollapsed (bool c)
{
    collapsed = c;
    // Sent without notification so that onClick does not run as well and lay the strip out a
    // second time.
    collapseButton.setToggleState (c, juce::dontSendNotification);
    collapseButton.setButtonText (arrowFor (c));
    layOutStrip();
}

void CollapsibleModPanel::updateLinkButtonVisibility()
{
    auto* mod = getLinkedMod();
    if (mod == nullptr)
    {
        linkButton.setVisible (false);
        return;
    }

    linkButton.setVisible (!collapsed);
    linkButton.setToggleState (sharedData->modLinkMode && sharedData->getFocusedMod() == mod,
                               juce::dontSendNotification);
}

void CollapsibleModPanel::layOutStrip()
{
    // Called directly because the panel's own size may be unchanged, in which case JUCE would not
    // call it.
    resized();
    if (auto* row = findParentComponentOfClass<ModRow>())
        row->resized();
}
