#pragma once

// The popup that lists and edits modulation links, in two forms: for one parameter (every modulator linked
// to it, an amount slider each, and an add button that links one more modulator) and for one modulator
// (every parameter it drives, a knob and an amount slider each, and an add button that links one more
// parameter). It lives on the desktop as a temporary window and deletes itself: when it loses the keyboard
// focus, on Escape, on a press anywhere outside it, or after the mouse has stayed outside it for about three
// seconds.

#include "modulation/AutoMod.h"
#include "strip/ModSlider.h"
#include "ui/ColorShiftingComponent.h"
#include "ui/HM_Slider.h"

#include <juce_gui_basics/juce_gui_basics.h>

class InternalPlugin;

class ModLinkViewer : public ColorShiftingComponent, public juce::Timer, public juce::DeletedAtShutdown
{
public:
    /** Parameter-centric: the modulators linked to the parameter. */
    ModLinkViewer (InternalPlugin* processor, MidiParam* parameter);
    /** Modulator-centric: the parameters the modulator is linked to. */
    ModLinkViewer (InternalPlugin* processor, juce::ReferenceCountedObjectPtr<AutoMod> modulator);
    ~ModLinkViewer() override;

    /** Opens a parameter-centric viewer centred 2 px below the component (a knob), on the desktop. */
    static ModLinkViewer* openBelow (InternalPlugin* processor, MidiParam* parameter, juce::Component& below);

    /** Opens a viewer with its top-left corner 10 px left of and above the screen position. */
    static void openAt (ModLinkViewer* viewer, juce::Point<int> screenPosition, bool takeFocus);

    void buildParamCentric();
    void buildModCentric();
    /** Rebuilds the children, once the viewer is on screen. */
    void refreshUI();
    void showAddModMenu();
    void showAddParamMenu();

    /** The parameter form's add menu: the offered modulators, each named as the modulation strip names it. */
    juce::PopupMenu buildAddModMenu() const;
    /** The modulators the add menu offers, in item order (item id = index + 1). */
    juce::Array<juce::ReferenceCountedObjectPtr<AutoMod>> getOfferedMods() const;
    /** The parameters the add menu offers, in item order (item id = index + 1). */
    juce::Array<MidiParam*> getOfferedParams() const;
    /** Acts on an add-menu result as the menu's callback does. */
    void addMenuChosen (int result);

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void focusLost (FocusChangeType) override;
    /** Escape closes the viewer. */
    bool keyPressed (const juce::KeyPress&) override;
    void timerCallback() override;

    /** From now on a press anywhere outside the viewer (but in its add menu) closes it. The openers call it. */
    void closeOnPressesElsewhere();

    bool isParamCentric() const noexcept { return modulator == nullptr; }

    juce::OwnedArray<ModSlider> amountSliders;
    juce::OwnedArray<juce::DrawableButton> iconButtons;
    juce::OwnedArray<HM_Slider> paramKnobs;
    juce::DrawableButton addButton{"add", juce::DrawableButton::ImageFitted};
    juce::Label title;
    bool closing = false;
    int ticksOutside = 0;

    static constexpr int fadeTick = 31;

private:
    void setUpCommon();
    void showAddMenu (const juce::PopupMenu&);
    void clearChildren();
    void closeNow();
    void closeSoon();
    void pressedSomewhere (const juce::MouseEvent&);
    ParameterValueObject* targetValue() const;

    // The viewer is a desktop window of its own and can stay open after its processor is gone (a host closes
    // the plug-in with the viewer up): it then offers nothing to add.
    juce::WeakReference<InternalPlugin> processor;
    juce::WeakReference<MidiParam> parameter;
    juce::ReferenceCountedObjectPtr<AutoMod> modulator;
    juce::ComponentDragger dragger;
    /** The viewer brightens while the mouse is over it or any of its children: it repaints whenever the mouse
        comes or goes, over a child as well, or a part painted since keeps the other tone. */
    struct HoverWatch : juce::MouseListener
    {
        explicit HoverWatch (ModLinkViewer& v)
            : viewer (v)
        {
        }
        void mouseEnter (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
        ModLinkViewer& viewer;
    } hoverWatch{*this};
    bool menuOpen = false;
    std::unique_ptr<juce::MouseListener> pressWatch;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModLinkViewer)
};
