#include "editor/Screen.h"

#include "ui/DisplayWindow.h"
#include "ui/SeenOnScreen.h"

Screen::Screen (juce::Component* c)
    : content (c)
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
    setOpaque (false);
    setAlwaysOnTop (true);
    setInterceptsMouseClicks (true, true);

    if (auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        setBounds (display->userArea);
    else
        setBounds (0, 0, 1280, 800);

    if (DisplayWindow::canShowWindows())
    {
        addToDesktop (juce::ComponentPeer::windowIsTemporary);
        toFront (false);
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
    if (content != nullptr)
        content->removeComponentListener (this);
}

void Screen::paint (juce::Graphics& g) { g.fillAll (juce::Colours::black.withAlpha (0.7f)); }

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
