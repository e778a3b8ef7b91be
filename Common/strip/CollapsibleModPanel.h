#pragma once

// What the meta and MIDI panels of the modulation strip share: a collapse button whose arrow points the way a
// click moves the panel, and a link button that starts link mode for the panel's focused modulator. Both panels
// watch every press of the application, so link mode works on any knob.

#include "strip/ModLinking.h"
#include "ui/ColorShiftingComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

class AutoMod;

class CollapsibleModPanel : public ColorShiftingComponent
{
public:
    ~CollapsibleModPanel() override;

    void setCollapsed (bool collapsed);
    bool isCollapsed() const noexcept { return collapsed; }

    /** Shows the link button while the panel is open and has a focused modulator, lit while that modulator is
        the one being linked. */
    void updateLinkButtonVisibility();

    PanelCollapseButton collapseButton;
    juce::DrawableButton linkButton;

protected:
    /** openArrow is the collapse button's text while the panel is open; the other arrow shows while collapsed. */
    CollapsibleModPanel (const juce::String& openArrow, const juce::String& linkButtonName,
                         const juce::String& linkTooltip);

    /** The modulator the link button links, or none. */
    virtual AutoMod* getLinkedMod() const = 0;

    /** Lays the panel out and then the strip around it, whose other panels move when this one changes width. */
    void layOutStrip();

    bool collapsed = false;

private:
    juce::String arrowFor (bool isCollapsed) const;

    juce::String openArrow;

    JUCE_DECLARE_NON_COPYABLE (CollapsibleModPanel)
};
