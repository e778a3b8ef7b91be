/*
 * Offers further links in a menu, makes the chosen one, and decides when the popup goes away. A
 * choice travels from showAddMenu through addMenuChosen to refreshUI, which rebuilds the controls.
 * Lost focus, Escape, a press elsewhere and the timer all end in closeNow, reached through a
 * queued or delayed call that holds a SafePointer, so several requests may overlap. menuOpen holds
 * off closing on focus loss or a press while the menu is up, and closing marks a close already
 * under way.
 */
#include "parameters/ParameterValueObject.h"
#include "processor/InternalPlugin.h"
#include "strip/ModLinkViewer.h"
#include "strip/ModLinking.h"
#include "ui/PressWatch.h"

// The viewer's add menus, its dragging and its closing.

juce::Array<juce::ReferenceCountedObjectPtr<AutoMod>> ModLinkViewer::getOfferedMods() const
{
    // The order built here defines the menu's item ids, and addMenuChosen calls this again to turn
    // an id back into a modulator, so it must stay the same between calls.
    juce::Array<juce::ReferenceCountedObjectPtr<AutoMod>> offered;
    auto* value = targetValue();
    if (processor == nullptr || value == nullptr)
        return offered;

    forEachModIn (processor->mods,
                  [&] (const juce::ReferenceCountedObjectPtr<AutoMod>& mod, int)
                  {
                      if (mod->getType() == AutoMod::NONE)
                          return;
                      // An AUDIO modulator is offered just for values that accept modulation at
                      // audio rate.
                      if (mod->getType() == AutoMod::AUDIO && !value->acceptsAudioRateModulation)
                          return;
                      offered.add (mod);
                  });
    forEachModIn (processor->metaMods,
                  [&] (const juce::ReferenceCountedObjectPtr<AutoMod>& mod, int) { offered.add (mod); });
    forEachModIn (processor->midiMods,
                  [&] (const juce::ReferenceCountedObjectPtr<AutoMod>& mod, int) { offered.add (mod); });
    return offered;
}

// The pointers are raw and meant for immediate use; addMenuChosen fetches a new list instead of
// keeping this one while the menu is open.
juce::Array<MidiParam*> ModLinkViewer::getOfferedParams() const
{
    juce::Array<MidiParam*> offered;
    if (processor == nullptr || modulator == nullptr)
        return offered;

    // A nested effect offers the master processor's parameters, which its own share their values with.
    auto* source = processor->masterPlugin.get() != nullptr ? processor->masterPlugin.get() : processor.get();
    for (auto* p : source->params)
    {
        if (p == nullptr || p->getParam() == nullptr)
            continue;
        if (modulator->getType() == AutoMod::AUDIO && !p->getParam()->acceptsAudioRateModulation)
            continue;
        offered.add (p);
    }
    return offered;
}

juce::PopupMenu ModLinkViewer::buildAddModMenu() const
{
    juce::PopupMenu menu;
    if (processor == nullptr || parameter == nullptr)
        return menu;

    // Each modulator under the name the strip shows it by: their kinds alone ("META", "MIDI") repeat.
    auto* value = targetValue();
    const auto offered = getOfferedMods();
    // Ids start at 1 because a menu dismissed without a choice reports 0. The tick marks
    // modulators already linked. A null value does no harm here, as nothing is offered then and
    // the loop doesn't run.
    for (int i = 0; i < offered.size(); ++i)
        menu.addItem (i + 1, getStripName (*processor, *offered[i]), true, findLinkTo (*offered[i], value) >= 0);
    return menu;
}

void ModLinkViewer::showAddModMenu()
{
    if (processor == nullptr || parameter == nullptr)
        return;

    // With the mouse away in the menu, the timer would count it as outside and fade the viewer.
    // The next mouseEnter starts the timer again.
    stopTimer();
    const auto menu = buildAddModMenu();
    if (menu.getNumItems() == 0)
        return;

    showAddMenu (menu);
}

void ModLinkViewer::showAddParamMenu()
{
    if (processor == nullptr || modulator == nullptr)
        return;

    stopTimer();
    const auto offered = getOfferedParams();
    // The same choice of source as in getOfferedParams, so that indexOf finds the parameter: an
    // unnamed one at index 7 is listed as "Param 7".
    auto* source = processor->masterPlugin.get() != nullptr ? processor->masterPlugin.get() : processor.get();

    juce::PopupMenu menu;
    for (int i = 0; i < offered.size(); ++i)
    {
        auto name = offered[i]->getName (256);
        if (name.isEmpty())
            name = "Param " + juce::String (source->params.indexOf (offered[i]));
        menu.addItem (i + 1, name, true, findLinkTo (*modulator, offered[i]->getParam()) >= 0);
    }

    if (menu.getNumItems() == 0)
        return;

    showAddMenu (menu);
}

void ModLinkViewer::showAddMenu (const juce::PopupMenu& menu)
{
    // Set before the menu opens, because opening it can take the focus and focusLost would then
    // close the viewer.
    menuOpen = true;
    juce::Component::SafePointer<ModLinkViewer> safe (this);
    // Showing needs a menu that isn't const, hence the copy. The call returns at once, and the
    // viewer may be gone by the time the answer comes.
    juce::PopupMenu (menu).showMenuAsync (juce::PopupMenu::Options(),
                                          [safe] (int result)
                                          {
                                              if (auto* viewer = safe.getComponent())
                                              {
                                                  viewer->menuOpen = false;
                                                  viewer->addMenuChosen (result);
                                              }
                                          });
}

// Result 3 means offered[2]. The list is built anew, and the size tests cover one that has become
// shorter while the menu was open.
void ModLinkViewer::addMenuChosen (int result)
{
    if (result < 1)
        return;

    if (isParamCentric())
    {
        const auto offered = getOfferedMods();
        if (result > offered.size() || parameter == nullptr)
            return;
        linkModTo (getLinkTarget (parameter.get()), offered[result - 1]);
    }
    else
    {
        const auto offered = getOfferedParams();
        if (result > offered.size())
            return;
        linkModTo (offered[result - 1], modulator);
    }

    // The new link gets its controls through this rebuild.
    refreshUI();
}

//==============================================================================
void ModLinkViewer::mouseEnter (const juce::MouseEvent&) { startTimer (100); }

void ModLinkViewer::HoverWatch::mouseEnter (const juce::MouseEvent&) { viewer.repaint(); }

void ModLinkViewer::HoverWatch::mouseExit (const juce::MouseEvent&) { viewer.repaint(); }

void ModLinkViewer::mouseDown (const juce::MouseEvent& e) { dragger.startDraggingComponent (this, e); }

// Moves the viewer relative to the point recorded in mouseDown; the null constrainer sets no
// limits on where it goes.
void ModLinkViewer::mouseDrag (const juce::MouseEvent& e) { dragger.dragComponent (this, e, nullptr); }

void ModLinkViewer::focusLost (FocusChangeType)
{
    // An add menu takes the focus for a moment; the viewer stays for its answer.
    if (menuOpen || hasKeyboardFocus (true))
        return;

    // Asked again once the focus change has finished: the focus may have come back, and the viewer
    // must not be deleted inside its own callback.
    juce::Component::SafePointer<ModLinkViewer> safe (this);
    juce::MessageManager::callAsync (
        [safe]
        {
            if (auto* viewer = safe.getComponent(); viewer != nullptr && !viewer->hasKeyboardFocus (true))
                viewer->closeNow();
        });
}

void ModLinkViewer::closeOnPressesElsewhere()
{
    // From the next event on: the press that opened the viewer (a control-click on a knob) is still being
    // handed to the application's listeners.
    juce::Component::SafePointer<ModLinkViewer> safe (this);
    juce::MessageManager::callAsync (
        [safe]
        {
            if (auto* viewer = safe.getComponent())
                viewer->pressWatch = std::make_unique<PressWatch> ([viewer] (const juce::MouseEvent& e)
                                                                   { viewer->pressedSomewhere (e); });
        });
}

void ModLinkViewer::pressedSomewhere (const juce::MouseEvent& e)
{
    // A press in its own add menu is an answer to it, not a press elsewhere.
    if (menuOpen || closing)
        return;
    // The component that was actually pressed, which may be one of the viewer's children; those
    // count as inside.
    auto* pressed = e.originalComponent;
    if (pressed == this || isParentOf (pressed))
        return;
    closeSoon();
}

bool ModLinkViewer::keyPressed (const juce::KeyPress& key)
{
    if (key != juce::KeyPress::escapeKey)
        return false;
    closeSoon();
    return true;
}

void ModLinkViewer::closeSoon()
{
    // Never inside the event that asked for it: the caller is still on the stack.
    closing = true;
    juce::Component::SafePointer<ModLinkViewer> safe (this);
    juce::MessageManager::callAsync (
        [safe]
        {
            if (auto* viewer = safe.getComponent())
                viewer->closeNow();
        });
}

// Needs a viewer made with new, and nothing may touch the object after the delete. Requests still
// queued find their SafePointer null and do nothing.
void ModLinkViewer::closeNow()
{
    if (isOnDesktop())
        removeFromDesktop();
    delete this;
}

void ModLinkViewer::timerCallback()
{
    const auto mouse = juce::Desktop::getInstance().getMainMouseSource().getScreenPosition().roundToInt();
    // The second test keeps the viewer open while a slider is being dragged with the mouse beyond
    // its bounds.
    if (getScreenBounds().contains (mouse) || isMouseOverOrDragging (true))
    {
        ticksOutside = 0;
        return;
    }

    // The timer ticks every 100 ms. The count is tested before it is raised, so the 32nd outside
    // tick in a row, after about 3.2 seconds, starts the fade. Coming back earlier resets the
    // count; coming back during the fade doesn't stop the close.
    if (!closing && ticksOutside >= fadeTick)
    {
        closing = true;
        juce::Desktop::getInstance().getAnimator().animateComponent (this, getScreenBounds().expanded (7), 0.0f, 333,
                                                                     false, 1.0, 0.5);
        juce::Component::SafePointer<ModLinkViewer> safe (this);
        // The 350 ms outlast the 333 ms animation, so the viewer has faded out before it is
        // deleted.
        juce::Timer::callAfterDelay (350,
                                     [safe]
                                     {
                                         if (auto* viewer = safe.getComponent())
                                             viewer->closeNow();
                                     });
    }
    ++ticksOutside;
}
