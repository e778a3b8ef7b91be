/*
 * Hosts one modulator in a slot: its editor while the slot is focused or pinned, otherwise a small
 * trace of its latest values. setMod replaces the modulator and the editor; later changes arrive
 * through changeListenerCallback, which brings the buttons and the layout up to date. The buttons
 * act on the modulator, on the processor through the parent ModRow, or on sharedData, which holds
 * the focus and link mode for all slots. Because the slot listens to the mouse globally, mouseDown
 * also sees presses on knobs elsewhere, and in link mode it links the focused slot's modulator to
 * them.
 */
#include "strip/ModContainer.h"

#include "processor/InternalPlugin.h"
#include "strip/BlankModUI.h"
#include "strip/ModLinkViewer.h"
#include "strip/ModLinking.h"
#include "ui/HM_Slider.h"

namespace
{
// Gives a button two outlines of the same icon: a pale one for off, and for on a colour 65 % of
// the way from the pale one to the base. The fill is transparent, so the stroke thickness alone
// decides how heavy the icon looks.
void setIconImages (juce::DrawableButton& button, const juce::Path& icon, juce::Colour base, float thickness,
                    float onThickness)
{
    const auto pale = base.withBrightness (0.66f).withSaturation (0.25f);
    const auto on = pale.interpolatedWith (base, 0.65f);

    juce::DrawablePath off, onImage;
    off.setPath (icon);
    off.setFill (juce::Colours::transparentBlack);
    off.setStrokeFill (pale);
    off.setStrokeThickness (thickness);
    onImage.setPath (icon);
    onImage.setFill (juce::Colours::transparentBlack);
    onImage.setStrokeFill (on);
    onImage.setStrokeThickness (onThickness);
    button.setImages (&off, nullptr, nullptr, nullptr, &onImage);
}
} // namespace

ModRow::ModContainer::ModContainer (juce::ReferenceCountedObjectPtr<AutoMod> m)
    : mod (std::move (m))
{
    // The slot owns this style sheet, so that its modulator's colour tints the slot and its
    // children alone. The destructor deletes it once no component uses it.
    auto* sheet = new StyleSheet();
    ownStyle = sheet;
    const auto seed = mod != nullptr ? mod->colour : juce::Colours::yellow;
    sheet->buildColors (seed);
    sheet->setColour (StyleColourIds::shade, sheet->findColour (StyleColourIds::shade).withAlpha (0.33f));
    setLookAndFeel (sheet);

    if (mod != nullptr)
    {
        editor.reset (mod->getEditor());
        // Remembers that this kind does have an editor, by which hasValidEditor tells a lost
        // editor from a kind that never had one.
        editorWanted = editor != nullptr;
        if (editor != nullptr)
            addAndMakeVisible (*editor);
        mod->addChangeListener (this);
    }

    const std::pair<juce::DrawableButton*, const char*> tips[] = {
        {&io, "Enable/Disable Modulator"},
        {&clearButton, "Clear/Remove Modulator"},
        {&link, "Link\nLink this mod to a slider or knob"},
        {&showLinks, "Show Links\nView all parameters linked to this modulator"},
        {&pin, "Pin Modulator open"}};
    for (const auto& [button, tip] : tips)
    {
        button->setTooltip (tip);
        button->setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
        addAndMakeVisible (button);
    }

    io.setClickingTogglesState (true);
    link.setClickingTogglesState (true);
    pin.setClickingTogglesState (true);
    // States are set without notification and before the handlers are attached, so building the
    // slot does not act like a click.
    io.setToggleState (isLive(), juce::dontSendNotification);
    clearButton.setToggleState (mod != nullptr && mod->getType() != AutoMod::NONE, juce::dontSendNotification);
    pin.setToggleState (true, juce::dontSendNotification);

    io.onClick = [this] { enableClicked(); };
    clearButton.onClick = [this] { clearClicked(); };
    link.onClick = [this] { linkClicked(); };
    showLinks.onClick = [this] { showLinksClicked(); };
    pin.onClick = [this] { pinClicked(); };

    setButtonImages (seed, true);
    if (auto* source = getOwnStyleSheet())
        clearButton.setImages (&source->clearIcon);

    // Brings in presses outside the slot, which link mode needs to catch the target knob. The
    // desktop keeps the pointer, so the destructor has to take it back.
    juce::Desktop::getInstance().addGlobalMouseListener (this);
    setMouseClickGrabsKeyboardFocus (true);
    setFocusContainerType (juce::Component::FocusContainerType::focusContainer);

    setColour (StyleColourIds::seed, seed);
    io.setVisible (false);
    clearButton.setVisible (false);
    link.setVisible (false);
    // The buttons start fully transparent; updateButtonVisibility gives them back their opacity
    // when the mouse is over the slot.
    for (auto* b : {&io, &clearButton, &link, &pin})
        b->setAlpha (0.0f);

    // The modulator is unchanged here, so setMod leaves the listener as it is and goes on to the
    // editor, the button states and the first layout.
    setMod (mod);
}

ModRow::ModContainer::~ModContainer()
{
    // The modulator is counted and may live longer than the slot, so it must not keep a pointer to
    // it as a listener.
    if (mod != nullptr)
        mod->removeChangeListener (this);
    juce::Desktop::getInstance().removeGlobalMouseListener (this);
    auto& animator = juce::Desktop::getInstance().getAnimator();
    // The animator belongs to the desktop and may still be fading these buttons; the fades are
    // dropped without jumping to their end state.
    for (auto* b : {&io, &clearButton, &link, &showLinks, &pin})
        animator.cancelAnimation (b, false);
    animator.cancelAnimation (this, false);

    // The style sheet is detached and the editor deleted before the sheet itself goes, because a
    // component must not be left with a look and feel that no longer exists.
    setLookAndFeel (nullptr);
    editor.reset();
    for (auto* b : {&io, &clearButton, &link, &showLinks, &pin})
        b->setLookAndFeel (nullptr);

    auto* sheet = ownStyle.get();
    ownStyle = nullptr;
    delete sheet;
}

StyleSheet* ModRow::ModContainer::getOwnStyleSheet() const { return dynamic_cast<StyleSheet*> (ownStyle.get()); }

// A modulator that is switched on but has no kind yet does not count as live, so its slot offers
// the clear button instead of the link button.
bool ModRow::ModContainer::isLive() const
{
    return mod != nullptr && mod->enabled.load() && mod->getType() != AutoMod::NONE;
}

bool ModRow::ModContainer::isFocused() const { return mod != nullptr && sharedData->getFocusedMod() == mod.get(); }

void ModRow::ModContainer::setButtonImages (juce::Colour colour, bool constructing)
{
    auto* sheet = getOwnStyleSheet();
    if (sheet == nullptr)
        return;

    // The images keep the colours they were built with, so they have to be built again whenever
    // the slot's colour changes.
    setIconImages (io, sheet->powerOffIcon.getPath(), colour, 1.2f, constructing ? 1.2f : 1.4f);
    setIconImages (link, sheet->linkIcon.getPath(), colour, 2.3f, 2.5f);
    setIconImages (pin, sheet->pinIcon.getPath(), colour, 1.5f, 1.7f);
    setIconImages (showLinks, sheet->faderBankIcon.getPath(), colour, 1.5f, 1.7f);
}

void ModRow::ModContainer::setMod (juce::ReferenceCountedObjectPtr<AutoMod> newMod)
{
    // The listener moves only when the modulator really differs; the editor below is made anew in
    // either case.
    if (newMod != mod)
    {
        if (mod != nullptr)
            mod->removeChangeListener (this);
        mod = newMod;
        if (mod != nullptr)
            mod->addChangeListener (this);
    }

    if (editor != nullptr)
        removeChildComponent (editor.get());
    // The slot owns the component that getEditor returns, and the former editor is deleted here.
    editor.reset (mod != nullptr ? mod->getEditor() : nullptr);
    editorWanted = editor != nullptr;
    if (editor != nullptr)
        addAndMakeVisible (*editor);

    io.setToggleState (isLive(), juce::dontSendNotification);
    clearButton.setToggleState (mod != nullptr && mod->getType() != AutoMod::NONE, juce::dontSendNotification);
    resized();
    repaint();
}

void ModRow::ModContainer::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    // Only the present modulator's messages count. enableClicked sends one too, and it arrives
    // here later, not within the click.
    if (source != mod.get())
        return;
    io.setToggleState (isLive(), juce::dontSendNotification);
    updateButtonVisibility();
    resized();
    repaint();
}

void ModRow::ModContainer::rebuildColours (juce::Colour colour)
{
    auto* sheet = getOwnStyleSheet();
    if (sheet == nullptr)
        return;

    sheet->buildColors (colour);
    // Setting the same look and feel again would have no effect, so it is taken off first; the
    // children are then told of the change and pick up the new colours.
    setLookAndFeel (nullptr);
    setLookAndFeel (sheet);
    setButtonImages (colour, false);
}

bool ModRow::ModContainer::showsChooser() const { return dynamic_cast<BlankModUI*> (editor.get()) != nullptr; }

bool ModRow::ModContainer::hasValidEditor() const
{
    // A kind without an editor of its own has nothing to host: that is not a fault to rebuild for.
    if (!editorWanted)
        return true;
    if (editor == nullptr)
        return false;
    // A narrow slot keeps its editor hidden, so neither its size nor its visibility says anything
    // about its state.
    if (!isFocused() && !isPinned())
        return true;

    // A wide slot that has not reached the wide width is out of step; in a narrow strip the width a slot showing
    // the choice of kinds gets may be less than the full one.
    const auto* row = findParentComponentOfClass<ModRow>();
    const int wide = row != nullptr ? row->getSlotWidth (*this) : wideSlot;
    // isAnimating takes a pointer to a non-const component but only looks it up. A slot still
    // growing towards its width is not out of step.
    const bool animating = juce::Desktop::getInstance().getAnimator().isAnimating (const_cast<ModContainer*> (this));
    // Ten pixels are tolerated: for a wide width of 240, a resting slot of 230 passes and one of
    // 229 does not.
    if (getWidth() < wide - 10 && !animating)
        return false;
    // An editor that is hidden, empty or nearly transparent counts as invalid, even at the right
    // slot width.
    return editor->isVisible() && editor->getWidth() > 0 && editor->getHeight() > 0 && editor->getAlpha() >= 0.1f;
}

//==============================================================================
void ModRow::ModContainer::updateButtonVisibility()
{
    if (mod == nullptr)
        return;

    auto& animator = juce::Desktop::getInstance().getAnimator();
    juce::DrawableButton* all[] = {&io, &clearButton, &link, &showLinks, &pin};
    const bool live = isLive();

    if (isMouseOver (true))
    {
        // A fade still running from the last time the mouse left would go on changing the buttons,
        // so it is stopped before they are shown.
        for (auto* b : all)
            animator.cancelAnimation (b, false);

        const bool visible = isFocused() || isPinned();
        io.setVisible (visible);
        // link and clearButton lie at the same place. A live slot shows the first and an idle one
        // the second, so they do not cover each other; a built-in modulator gets no clear button.
        link.setVisible (visible && live);
        showLinks.setVisible (visible && live);
        pin.setVisible (visible && live);
        clearButton.setVisible (visible && !live && !mod->isBuiltIn);
        clearButton.setToggleState (mod->getType() != AutoMod::NONE, juce::dontSendNotification);
        for (auto* b : all)
            b->setAlpha (1.0f);
        return;
    }

    // A faded button ends up invisible, not merely transparent, which is why the branch above sets
    // the visibility as well as the opacity.
    animator.fadeOut (&io, 500);
    animator.fadeOut (&clearButton, 500);
    if (link.getToggleState() && !isFocused())
        link.setToggleState (false, juce::dontSendNotification);
    // While this live slot is the one being linked, its lit link button stays in view after the
    // mouse has left for the target knob.
    if (!(link.getToggleState() && live))
        animator.fadeOut (&link, 500);
    animator.fadeOut (&showLinks, 500);
    animator.fadeOut (&pin, 500);
}

void ModRow::ModContainer::enableClicked()
{
    if (mod == nullptr)
        return;

    // The button has toggled itself before the handler runs, so its state is the wanted one.
    // exchange returns the former value, and a message goes out only if the two differ.
    const bool on = io.getToggleState();
    if (mod->enabled.exchange (on) != on)
        mod->sendChangeMessage();
    updateButtonVisibility();
    repaint();
}

// Clearing takes two steps: the first click turns a modulator with a kind into an empty one, and a
// click on an empty one removes it from the processor. Built-in modulators are left alone.
void ModRow::ModContainer::clearClicked()
{
    auto* row = findParentComponentOfClass<ModRow>();
    if (row == nullptr || row->getProcessor() == nullptr || mod == nullptr || mod->isBuiltIn)
        return;

    auto* processor = row->getProcessor();
    // Holds the modulator through setMod and removeMod, so that it can still be compared with the
    // focus whatever happens to the processor's list.
    const juce::ReferenceCountedObjectPtr<AutoMod> keep (mod);
    const int position = findModIn (processor->mods, keep.get());

    if (keep->getType() != AutoMod::NONE)
    {
        if (position >= 0)
            processor->setMod (position, AutoMod::NONE);
        if (sharedData->getFocusedMod() == keep.get())
            sharedData->setFocusedMod (nullptr);
        row->rebuildEditors();
    }
    else if (position >= 0)
    {
        // Removing the modulator may delete this slot on the strip's next rebuild; nothing here runs after.
        processor->removeMod (position);
    }
}

void ModRow::ModContainer::linkClicked()
{
    if (mod == nullptr)
        return;

    // Mode and colour are set before the focus, so that whatever reacts to the focus change
    // already finds them.
    sharedData->modLinkMode = link.getToggleState();
    sharedData->modLinkColour = mod->colour;
    sharedData->setFocusedMod (mod.get());
    updateButtonVisibility();
}

void ModRow::ModContainer::showLinksClicked()
{
    auto* row = findParentComponentOfClass<ModRow>();
    if (row == nullptr || mod == nullptr)
        return;

    auto* viewer = new ModLinkViewer (row->getProcessor(), mod);
    ModLinkViewer::openAt (viewer, juce::Desktop::getInstance().getMainMouseSource().getScreenPosition().roundToInt(),
                           true);
}

void ModRow::ModContainer::pinClicked()
{
    auto* row = findParentComponentOfClass<ModRow>();
    if (row == nullptr)
        return;

    // A focused slot shows its editor even when it is not pinned, so unpinning it has to drop the
    // focus too; otherwise it would stay open.
    if (!pin.getToggleState() && isFocused())
    {
        // Cleared without a message: a broadcast would rebuild the strip, which this narrowing needs not.
        sharedData->focusedMod = nullptr;
        row->resized();
    }
}

void ModRow::ModContainer::endLinkMode()
{
    sharedData->modLinkMode = false;
    sharedData->setFocusedMod (nullptr);
    link.setToggleState (false, juce::sendNotificationSync);
    link.repaint();
    updateButtonVisibility();
}

void ModRow::ModContainer::mouseDown (const juce::MouseEvent& e)
{
    if (mod == nullptr)
        return;

    auto* row = findParentComponentOfClass<ModRow>();
    // The global listener also delivers presses on other components. Only one on the slot's own
    // face takes the focus, not one on its buttons or its editor.
    if (e.originalComponent == this && row != nullptr && !isFocused())
    {
        sharedData->setFocusedMod (mod.get());
        updateButtonVisibility();
    }

    if (!sharedData->modLinkMode)
    {
        // Another panel ended link mode with this press; the slot's button follows.
        if (link.getToggleState())
            link.setToggleState (false, juce::dontSendNotification);
        return;
    }

    // Every slot sees the press in link mode, but only the one whose modulator is in focus may act
    // on it.
    if (!isFocused())
        return;

    auto* knob = findPressedKnob (e);
    // The checks run from left to right, so the press is claimed only after it has proved to be a
    // possible link.
    if (knob == nullptr || knob->getMidiParam() == nullptr || !canLinkModTo (*mod, knob->getMidiParam())
        || !claimLinkPress (e))
        return;

    linkModTo (knob->getMidiParam(), mod, isLinkModifier (e.mods));
    // Without the link modifier one link ends the mode; with it the slot stays ready for the next
    // knob.
    if (!isLinkModifier (e.mods))
        endLinkMode();
}

//==============================================================================
void ModRow::ModContainer::resized()
{
    const int W = getWidth(), H = getHeight();
    io.setBounds (3, 3, 17, 17);
    pin.setBounds (io.getRight(), 3, 17, 17);
    link.setBounds (W - 20, 3, 17, 17);
    showLinks.setBounds (W - 37, 3, 17, 17);
    // Shares its place with the link button; updateButtonVisibility chooses between them by
    // whether the slot is live.
    clearButton.setBounds (W - 20, 3, 17, 17);

    if (editor == nullptr)
        return;

    // The top 22 pixels stay free for the buttons and the name. A slot of 200 by 150 gives its
    // editor 192 by 126, and a tiny one gives it no negative size.
    editor->setBounds (4, 22, juce::jmax (0, W - 8), juce::jmax (0, H - 24));
    const bool show = isFocused() || isPinned();
    editor->setVisible (show);
    if (show)
    {
        // Full opacity is restored on showing, since hasValidEditor rejects an editor below 0.1.
        editor->setAlpha (1.0f);
        editor->repaint();
    }
}

bool ModRow::ModContainer::hasNewFrame()
{
    if (mod == nullptr)
        return false;
    // Three states packed into one number, so that a single comparison finds a change in any of
    // them: focused and live is 5, pinned and live is 6, and 4 is the narrow live slot that draws
    // a trace.
    const auto look = (isFocused() ? 1 : 0) + (isPinned() ? 2 : 0) + (isLive() ? 4 : 0);
    const bool changed = look != lookSeen;
    lookSeen = look;
    // The trace is drawn only on a narrow, live slot; its values come three or more at a time.
    const bool traced = (look & 3) == 0 && (look & 4) != 0;
    return changed || (traced && mod->displayQueue != nullptr && mod->displayQueue->fifo->getNumReady() >= 3);
}

void ModRow::ModContainer::paint (juce::Graphics& g)
{
    const int W = getWidth(), H = getHeight();
    if (W < 40 || H < 15 || mod == nullptr)
        return;

    const auto base = findColour (StyleColourIds::tone2);
    // Outside a ModRow the slot is drawn without the brighter focus colour.
    const bool inRow = findParentComponentOfClass<ModRow>() != nullptr;
    auto face = inRow && isFocused() ? base.withBrightness (0.4f).withSaturation (0.6f)
                                     : base.withBrightness (0.2f).withSaturation (0.3f);
    const bool live = isLive();
    if (!live)
        face = face.withSaturation (face.getSaturation() * 0.6f).withBrightness (face.getBrightness() * 0.6f);

    g.setGradientFill (juce::ColourGradient (face, 0.0f, 0.0f, face.withBrightness (0.1f), 0.0f, (float) H, false));
    g.fillRoundedRectangle (1.0f, 1.0f, (float) W - 2.0f, (float) H - 2.0f, 4.0f);

    // An idle slot is drawn faded as a whole; its name keeps its full colour within that, so that it still
    // reads against the slot's face.
    g.setColour (face.withLightness (0.6f).withAlpha (live ? 0.7f : 1.0f));
    g.setFont (StyleSheet::getFont (juce::FontOptions ({}, 12.0f, juce::Font::italic), 0.075f));
    g.drawText (mod->getName().toUpperCase(), 0, 4, W, 12, juce::Justification::centred, true);

    if (isFocused() || !live || isPinned())
        return;

    const auto values = mod->getLatestData();
    if (values.isEmpty())
        return;

    juce::Path trace;
    // The two lone points at 1 and -1 draw nothing but stretch the path's bounds, so the scale
    // stays that of -1 to 1. Values within 0.1 of zero then fill a tenth of the height instead of
    // being blown up to all of it. Values are negated because y grows downwards.
    trace.startNewSubPath (0.0f, 1.0f);
    trace.startNewSubPath (0.0f, -1.0f);
    trace.startNewSubPath (0.0f, -values.getFirst());
    for (int i = 1; i < values.size(); ++i)
        trace.lineTo ((float) i, -values[i]);

    const auto bounds = trace.getBounds();
    // A single value gives a path without width, which could not be scaled.
    if (bounds.getWidth() <= 0.0f || bounds.getHeight() <= 0.0f)
        return;

    // Fits the trace into the lower half, each axis scaled on its own. In a slot of 120 by 100 it
    // spans x 4 to 116 and y 44 to 86, so with values inside -1 to 1 a 1 lies at 44 and a 0 at 65.
    trace.applyTransform (
        trace.getTransformToScaleToFit (4.0f, (float) (H / 2 - 6), (float) W - 8.0f, (float) (H / 2 - 8), false));
    g.setColour (mod->colour);
    g.strokePath (trace, juce::PathStrokeType (1.33f));
}
