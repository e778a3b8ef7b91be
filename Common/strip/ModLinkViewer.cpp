/*
 * Puts the link popup together, in its parameter form or its modulator form, and places it on the
 * desktop. A constructor does the shared set-up and then runs the builder for its form, which
 * makes the child controls and ends in resized, where the popup gets its size. The openers rely on
 * that size to position it. The slider callbacks write straight to the modulator's links.
 * refreshUI empties the child arrays before it builds again, because the builders only append.
 */
#include "strip/ModLinkViewer.h"

#include "parameters/ParameterValueObject.h"
#include "processor/InternalPlugin.h"
#include "strip/ModLinking.h"
#include "ui/DisplayWindow.h"
#include "ui/RefreshGuard.h"

// Building and laying out the viewer; its menus and its closing are in ModLinkViewerMenus.cpp.

namespace
{
// Horizontal pitch of the parameter form: a 25 px slider and a 3 px gap. It is also the side of
// the square add button and the unit of the width in resized.
constexpr int column = 28;

// Null when the default look-and-feel is of another class; the add button then gets no images.
StyleSheet* defaultStyleSheet() { return dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel()); }
} // namespace

// Leaves modulator null, which is exactly what isParamCentric tests, so the choice of constructor
// chooses the form.
ModLinkViewer::ModLinkViewer (InternalPlugin* p, MidiParam* param)
    : processor (p)
    , parameter (param)
{
    setUpCommon();
    title.setFont (StyleSheet::getFont (juce::FontOptions ({}, 11.0f, juce::Font::italic), 0.0f));
    addButton.onClick = [this] { showAddModMenu(); };
    buildParamCentric();
}

ModLinkViewer::ModLinkViewer (InternalPlugin* p, juce::ReferenceCountedObjectPtr<AutoMod> mod)
    : processor (p)
    , modulator (std::move (mod))
{
    setUpCommon();
    title.setFont (StyleSheet::getFont (juce::FontOptions ({}, 11.0f, juce::Font::bold), 0.0f));
    addButton.onClick = [this] { showAddParamMenu(); };
    buildModCentric();
}

ModLinkViewer::~ModLinkViewer()
{
    // hoverWatch is a member and goes before the Component base that keeps the listener list, so
    // it is taken off first.
    removeMouseListener (&hoverWatch);
    // The fade begun by timerCallback may still be running; false stops it where it is instead of
    // jumping to its final bounds.
    juce::Desktop::getInstance().getAnimator().cancelAnimation (this, false);
    clearChildren();
}

void ModLinkViewer::setUpCommon()
{
    // The true also delivers the events of nested children, which hoverWatch needs to notice the
    // mouse over a slider or knob.
    addMouseListener (&hoverWatch, true);
    setAlwaysOnTop (true);
    setWantsKeyboardFocus (true);
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);

    title.setJustificationType (juce::Justification::centred);
    title.setColour (juce::Label::textColourId, juce::Colours::white);
    // Lets a press on the title through to the viewer, so that the popup can be dragged by it.
    title.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (title);

    if (auto* sheet = defaultStyleSheet())
        addButton.setImages (&sheet->plusIcon, nullptr, nullptr, nullptr, &sheet->plusIcon);
    addButton.setTooltip ("Add\nAdd another mod to this chain");
    addButton.setColour (juce::TextButton::buttonOnColourId, juce::Colours::grey);
    addButton.setColour (juce::TextButton::buttonColourId, juce::Colours::grey);
    addAndMakeVisible (addButton);
}

// The constructor has already sized the viewer, so it can be centred at once: a knob centred at x
// = 120 and a viewer 80 wide give a left edge of 80. The viewer deletes itself when it closes, so
// the returned pointer can go stale. Where windows can't be shown, it is returned without being
// put on the desktop.
ModLinkViewer* ModLinkViewer::openBelow (InternalPlugin* p, MidiParam* param, juce::Component& below)
{
    auto* viewer = new ModLinkViewer (p, param);
    viewer->setVisible (true);
    const auto knob = below.getScreenBounds();
    viewer->setTopLeftPosition (knob.getCentreX() - viewer->getWidth() / 2, knob.getBottom() + 2);
    if (DisplayWindow::canShowWindows())
    {
        viewer->addToDesktop (juce::ComponentPeer::windowIsTemporary);
        // With the focus, Escape reaches it and a press elsewhere takes the focus away: either closes it.
        viewer->grabKeyboardFocus();
        viewer->closeOnPressesElsewhere();
    }
    return viewer;
}

void ModLinkViewer::openAt (ModLinkViewer* viewer, juce::Point<int> screenPosition, bool takeFocus)
{
    viewer->setVisible (true);
    // The offset puts the given position inside the viewer, so a mouse at that point starts out
    // over it.
    viewer->setTopLeftPosition (screenPosition - juce::Point<int> (10, 10));
    if (!DisplayWindow::canShowWindows())
        return;
    viewer->addToDesktop (juce::ComponentPeer::windowIsTemporary);
    if (takeFocus)
        viewer->grabKeyboardFocus();
    viewer->closeOnPressesElsewhere();
}

// Null when the parameter has no link target or the target carries no value object; callers test
// for it.
ParameterValueObject* ModLinkViewer::targetValue() const
{
    auto* target = getLinkTarget (parameter.get());
    return target != nullptr ? target->getParam() : nullptr;
}

// The arrays own the components: clearing deletes them, and a deleted component leaves its parent
// by itself. Pointers to the old children are dead afterwards.
void ModLinkViewer::clearChildren()
{
    amountSliders.clear();
    iconButtons.clear();
    paramKnobs.clear();
}

//==============================================================================
void ModLinkViewer::buildParamCentric()
{
    auto* target = getLinkTarget (parameter.get());
    auto* value = targetValue();
    title.setText ("MODS", juce::dontSendNotification);

    if (processor != nullptr && value != nullptr)
    {
        // The slider callbacks keep this weak reference because the popup can outlive the
        // parameter.
        juce::WeakReference<MidiParam> weakTarget (target);
        auto addFor = [&] (const juce::ReferenceCountedObjectPtr<AutoMod>& mod)
        {
            // A negative index means that this modulator doesn't drive the value, so it gets no
            // slider.
            const int index = findLinkTo (*mod, value);
            if (index < 0)
                return;

            auto* slider = amountSliders.add (new ModSlider (mod));
            addAndMakeVisible (slider);
            // Link amounts are fractions and the slider shows percent: a scalar of 0.5 is set as
            // 50, and the callback divides by 100 again.
            slider->setValue (mod->getLinks()[index].scalar * 100.0f, juce::sendNotificationAsync);
            slider->onValueChange = [slider, weakTarget]
            {
                auto* t = weakTarget.get();
                if (t == nullptr || t->getParam() == nullptr)
                    return;
                const float amount = (float) slider->getValue() / 100.0f;
                // The link is looked up afresh on each change, since its index may have moved
                // since the build. If it has been removed meanwhile, moving the slider links the
                // modulator again with the new amount.
                const int link = findLinkTo (*slider->mod, t->getParam());
                if (link >= 0)
                    slider->mod->setLinkScalar (link, amount);
                else
                    slider->mod->addLink (t, amount);
            };

            juce::DrawablePath icon;
            icon.setPath (mod->getIcon());
            icon.setFill (mod->colour.withAlpha (0.1f));
            icon.setStrokeFill (mod->colour);
            icon.setStrokeThickness (1.0f);
            auto* button = iconButtons.add (new juce::DrawableButton ("icon", juce::DrawableButton::ImageFitted));
            // The button keeps its own copy of the drawable, so the local icon may go out of
            // scope. It is added hidden, and resized shows it next to the slider with the same
            // index.
            button->setImages (&icon);
            button->setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
            addChildComponent (button);
        };

        // The groups are visited in the order getOfferedMods uses. In this first group, slots of
        // type NONE are passed over.
        forEachModIn (processor->mods,
                      [&] (const juce::ReferenceCountedObjectPtr<AutoMod>& mod, int)
                      {
                          if (mod->getType() != AutoMod::NONE)
                              addFor (mod);
                      });
        forEachModIn (processor->metaMods,
                      [&] (const juce::ReferenceCountedObjectPtr<AutoMod>& mod, int) { addFor (mod); });
        forEachModIn (processor->midiMods,
                      [&] (const juce::ReferenceCountedObjectPtr<AutoMod>& mod, int) { addFor (mod); });
    }

    // Called directly because new children need placing even when the viewer's size doesn't
    // change.
    resized();
    repaint();
}

void ModLinkViewer::buildModCentric()
{
    if (modulator == nullptr)
        return;

    title.setText ("MODS", juce::dontSendNotification);
    const auto links = modulator->getLinks();
    for (int i = 0; i < links.size(); ++i)
    {
        auto* param = links.getReference (i).param.get();
        // A link whose parameter is gone gets no controls, but i still counts it. With links 0, 1
        // and 2 and link 1 dead, the second pair of controls edits link 2.
        if (param == nullptr)
            continue;

        auto* knob = paramKnobs.add (new HM_Slider (param));
        addAndMakeVisible (knob);

        auto* slider = amountSliders.add (new ModSlider (modulator));
        addAndMakeVisible (slider);
        slider->setValue (links.getReference (i).scalar * 100.0f, juce::sendNotificationAsync);

        // The slider edits the link it was built for; when another view has removed or moved that link since,
        // the slider has nothing to edit until the viewer is rebuilt.
        juce::WeakReference<MidiParam> linked (param);
        slider->onValueChange = [slider, linked, i]
        {
            const auto current = slider->mod->getLinks();
            // The null test matters: without it a deleted parameter would match a link whose own
            // parameter is gone too, null being equal to null.
            if (juce::isPositiveAndBelow (i, current.size()) && linked.get() != nullptr
                && current.getReference (i).param.get() == linked.get())
                slider->mod->setLinkScalar (i, (float) slider->getValue() / 100.0f);
        };
    }

    resized();
    repaint();
}

// When the viewer isn't ready, the old children stay untouched. If the parameter of a parameter
// form has gone, the children are cleared and nothing replaces them.
void ModLinkViewer::refreshUI()
{
    if (!isReadyForRefresh (*this, *sharedData))
        return;

    clearChildren();
    if (parameter != nullptr)
        buildParamCentric();
    else if (modulator != nullptr)
        buildModCentric();
}

//==============================================================================
void ModLinkViewer::resized()
{
    const bool paramForm = isParamCentric() && parameter != nullptr;
    // In the modulator form each link counts twice, for its knob and its slider. Two links give n
    // = 4 and a wanted width of 28 * 4 + 58 = 170; with no links 58 is raised to 80.
    const int n = amountSliders.size() + (isParamCentric() ? 0 : paramKnobs.size());
    // The parameter form needs 34 px below the sliders for its row of icons, the modulator form
    // just a 10 px margin.
    const int b = paramForm ? 34 : 10;

    // The viewer only grows: a rebuild never shrinks it under the mouse.
    const int wantedWidth = juce::jmax (80, column * n + 58);
    if (getWidth() < wantedWidth)
    {
        setSize (wantedWidth, b + 122);
        return; // setSize calls resized again
    }
    if (getHeight() < b + 122)
    {
        setSize (getWidth(), b + 122);
        return;
    }

    title.setBounds (0, 2, getWidth(), 22);
    // At the height set above, d is 122 and e is 90: the sliders run from y = 32 to 122, and the
    // icons start 2 px below them.
    const int d = getHeight() - b, e = d - 32;
    int x = 10;

    if (isParamCentric())
    {
        for (int i = 0; i < amountSliders.size(); ++i)
            amountSliders[i]->setBounds (10 + column * i, 32, 25, e);
        for (int i = 0; i < iconButtons.size(); ++i)
        {
            iconButtons[i]->setBounds (10 + column * i, d + 2, 25, 20);
            iconButtons[i]->setVisible (i < amountSliders.size());
        }
        x = 10 + column * amountSliders.size();
    }
    else
    {
        const int pairs = juce::jmin (paramKnobs.size(), amountSliders.size());
        for (int i = 0; i < pairs; ++i)
        {
            paramKnobs[i]->setBounds (x, 32, 14, e);
            amountSliders[i]->setBounds (x + 14, 32, 25, e);
            // A pair takes 14 px for the knob and 25 for the slider, then a 3 px gap.
            x += 42;
        }
        for (auto* icon : iconButtons)
            icon->setVisible (false);
    }

    if (n == 0)
        addButton.setBounds (juce::Rectangle<int> (column, column).withCentre (getLocalBounds().getCentre()));
    else
        addButton.setBounds (x + 2, e / 2 + 18, column, column);
    addButton.setVisible (true);
}

void ModLinkViewer::paint (juce::Graphics& g)
{
    auto background = findColour (StyleColourIds::tone1);
    auto outline = findColour (StyleColourIds::tone3);
    // The two brightenings multiply: on the desktop under the mouse the tones get 1.3 * 1.5 = 1.95
    // times their brightness, up to the maximum.
    if (isMouseOverOrDragging (true))
    {
        background = background.withMultipliedBrightness (1.3f);
        outline = outline.withMultipliedBrightness (1.3f);
    }
    if (isOnDesktop())
    {
        background = background.withMultipliedBrightness (1.5f);
        outline = outline.withMultipliedBrightness (1.5f);
    }

    g.setColour (background);
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 4.0f);
    g.setColour (outline);
    g.drawRoundedRectangle (1.0f, 1.0f, (float) getWidth() - 2.0f, (float) getHeight() - 2.0f, 4.0f, 1.0f);
}
