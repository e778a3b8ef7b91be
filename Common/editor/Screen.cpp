#include "editor/Screen.h"

#include "ui/DisplayWindow.h"
#include "ui/PressWatch.h"
#include "ui/SeenOnScreen.h"

bool Screen::canDimDesktop() { return juce::Desktop::canUseSemiTransparentWindows(); }

Screen::Screen (juce::Component* c, bool dimDesktop)
    : content (c)
    , dims (dimDesktop)
{
    setName ("Screen");
    // Views under the dimmed screen stop their live repaints until it goes.
    getProperties().set (cantrel::coversDesktopProperty, true);
    if (content != nullptr)
    {
        addAndMakeVisible (*content);
        content->addComponentListener (this);
        if (content->getWidth() == 0)
            content->setSize (300, 450);
        content->setRepaintsOnMouseActivity (true);
    }

    setVisible (true);
    setOpaque (!dims);
    setAlwaysOnTop (true);
    setInterceptsMouseClicks (true, true);

    juce::Rectangle<int> area (0, 0, 1280, 800);
    if (auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        area = display->userArea;
    if (dims || content == nullptr)
        setBounds (area);
    else
        setBounds (content->getLocalBounds().withCentre (area.getCentre()));

    if (DisplayWindow::canShowWindows())
    {
        addToDesktop (juce::ComponentPeer::windowIsTemporary);
        toFront (false);
        if (!dims)
            closeOnPressesElsewhere();
    }

    if (content != nullptr)
    {
        content->setAlwaysOnTop (true);
        if (isShowing())
            content->toFront (true);
    }
    resized();
}

Screen::~Screen()
{
    pressWatch.reset();
    if (content != nullptr)
        content->removeComponentListener (this);
}

void Screen::paint (juce::Graphics& g) { g.fillAll (juce::Colours::black.withAlpha (dims ? 0.7f : 1.0f)); }

void Screen::resized()
{
    if (content != nullptr)
        content->setCentrePosition (getLocalBounds().getCentre());
    repaint();
}

void Screen::mouseDown (const juce::MouseEvent& e)
{
    if (e.eventComponent == this)
        deleteSoon();
}

void Screen::closeOnPressesElsewhere()
{
    // From the next event on: the press that opened the window may still be on its way to the listeners.
    juce::Component::SafePointer<Screen> safe (this);
    juce::MessageManager::callAsync (
        [safe]
        {
            auto* screen = safe.getComponent();
            if (screen == nullptr)
                return;
            screen->pressWatch = std::make_unique<PressWatch> (
                [screen] (const juce::MouseEvent& e)
                {
                    // Pop-ups (menus of the window's own choosers, tooltips) are temporary windows above it; a
                    // press in one of them is not beside the window.
                    auto* peer = e.originalComponent != nullptr ? e.originalComponent->getPeer() : nullptr;
                    if (peer == nullptr || &peer->getComponent() == screen
                        || (peer->getStyleFlags() & juce::ComponentPeer::windowIsTemporary) != 0)
                        return;
                    screen->deleteSoon();
                });
        });
}

void Screen::componentMovedOrResized (juce::Component& c, bool, bool wasResized)
{
    // An overlay as large as its window follows the window's size, centred where it was.
    if (&c == content.get() && wasResized && !dims)
        setBounds (c.getLocalBounds().withCentre (getBounds().getCentre()));
}

void Screen::componentVisibilityChanged (juce::Component& c)
{
    if (&c == content.get())
        deleteSoon();
}

void Screen::componentBeingDeleted (juce::Component& c)
{
    if (&c == content.get())
    {
        forgetContent();
        deleteSoon();
    }
}

void Screen::componentParentHierarchyChanged (juce::Component& c)
{
    if (&c == content.get() && c.getParentComponent() != this)
    {
        forgetContent();
        deleteSoon();
    }
}

void Screen::forgetContent()
{
    if (content == nullptr)
        return;
    content->removeComponentListener (this);
    // The content is going by itself (or lives elsewhere now): it must not be deleted a second time.
    content.release();
}

void Screen::deleteSoon()
{
    // Never delete inside a callback of the content (or of the press on this overlay): the caller is still
    // on the stack.
    if (deleting)
        return;
    deleting = true;
    juce::Component::SafePointer<Screen> safe (this);
    juce::MessageManager::callAsync (
        [safe]
        {
            if (auto* screen = safe.getComponent())
                delete screen;
        });
}
