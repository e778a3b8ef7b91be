#include "ui/SettingsWindow.h"

#include "processor/InternalPlugin.h"
#include "ui/DisplayWindow.h"

namespace
{
// The windows now on the desktop. Message thread only; each window at most once.
juce::Array<SettingsWindow*>& activeSettingsWindows()
{
    static juce::Array<SettingsWindow*> windows;
    return windows;
}
} // namespace

SettingsWindow::SettingsWindow (juce::String titleText, juce::Component* contentToOwn, float scaleFactor)
    : title (std::move (titleText))
    , content (contentToOwn)
{
    setName ("Settings Window");
    scale = scaleFactor * juce::Desktop::getInstance().getGlobalScaleFactor();

    if (content != nullptr)
    {
        addAndMakeVisible (*content);
        content->addComponentListener (this);
    }

    closeButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    closeButton.onClick = [this] { closeSoon(); };
    addAndMakeVisible (closeButton);

    if (auto* sheet = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel()))
        desktopButton.setImages (&sheet->popOutIcon);
    desktopButton.onClick = [this] { placeOnDesktop(); };
    addAndMakeVisible (desktopButton);

    setOpaque (false);
    setVisible (true);
    setFocusContainerType (juce::Component::FocusContainerType::focusContainer);
    startTimer (100);
    juce::Desktop::getInstance().addFocusChangeListener (this);
    resized();
}

SettingsWindow::~SettingsWindow()
{
    stopTimer();
    activeSettingsWindows().removeAllInstancesOf (this);
    juce::Desktop::getInstance().removeFocusChangeListener (this);
    if (content != nullptr)
        content->removeComponentListener (this);
    content.reset();
}

int SettingsWindow::getNumListed() { return activeSettingsWindows().size(); }

bool SettingsWindow::isListed (const SettingsWindow* w)
{
    return activeSettingsWindows().contains (const_cast<SettingsWindow*> (w));
}

void SettingsWindow::placeOnDesktop()
{
    if (isOnDesktop() || !DisplayWindow::canShowWindows())
        return;

    // The window stays where the user sees it. Its bounds inside the parent say nothing about the screen: the
    // overlay that hosts it may be no larger than the window itself, so they are taken on the screen before the
    // window leaves it (only the corner: a scaled parent would change the size too).
    if (auto* parent = getParentComponent())
    {
        const auto onScreen = getScreenPosition();
        parent->removeChildComponent (this);
        setTopLeftPosition (onScreen);
    }

    addToDesktop (juce::ComponentPeer::windowIsTemporary, nullptr);
    activeSettingsWindows().addIfNotAlreadyThere (this);
    // The button has no use once the window is on the desktop, and no layout pass follows this to hide it.
    desktopButton.setVisible (false);
    toFront (true);
}

void SettingsWindow::closeSoon()
{
    if (closing)
        return;
    closing = true;
    setVisible (false);

    // Deleting from inside a callback of a child (the close button, the content hiding itself) would pull
    // the child out from under its own call; the message loop does it once that call has returned.
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<SettingsWindow> (this)]
                                     { delete safe.getComponent(); });
}

void SettingsWindow::closeAllSettingsWindows()
{
    const auto windows = activeSettingsWindows();
    for (auto* w : windows)
        if (activeSettingsWindows().contains (w))
            delete w;
}

void SettingsWindow::closeSettingsWindowsOf (InternalPlugin* processor, bool includeUnowned)
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    if (mm == nullptr)
        return;

    if (!mm->isThisTheMessageThread())
    {
        // The pointer is used for comparison only; it may already be gone when this runs.
        juce::MessageManager::callAsync ([processor, includeUnowned]
                                         { closeSettingsWindowsOf (processor, includeUnowned); });
        return;
    }

    const auto windows = activeSettingsWindows();
    for (auto* w : windows)
        if (activeSettingsWindows().contains (w) && (w->owner == processor || (includeUnowned && w->owner == nullptr)))
            delete w;
}

void SettingsWindow::resized()
{
    if (content != nullptr)
    {
        content->setTransform (juce::AffineTransform::scale (scale));
        content->setTopLeftPosition ((int) (4.0f / scale), (int) (28.0f / scale));

        const auto wantedW = (float) content->getWidth() * scale + 8.0f;
        const auto wantedH = (float) content->getHeight() * scale + (float) titleHeight + 8.0f;
        if ((int) wantedW != getWidth() || (int) wantedH != getHeight())
        {
            setSize ((int) wantedW, (int) wantedH); // calls resized again with the new size
            return;
        }
    }

    closeButton.setBounds (getWidth() - 22, 2, 20, 20);
    desktopButton.setBounds (closeButton.getX() - 22, 2, 20, 20);
    desktopButton.setVisible (!isOnDesktop());
}

void SettingsWindow::childBoundsChanged (juce::Component* child)
{
    if (child != content.get() || content == nullptr)
        return;

    const int w = (int) ((float) content->getWidth() * scale + 8.0f);
    const int h = (int) ((float) content->getHeight() * scale + (float) titleHeight + 4.0f);
    if (auto* parent = getParentComponent())
        setBounds (parent->getLocalBounds().withSizeKeepingCentre (w, h));
    else
        resized();
}

void SettingsWindow::componentVisibilityChanged (juce::Component& c)
{
    // A panel that is done hides itself; its window goes with it.
    if (&c == content.get() && !c.isVisible())
        closeSoon();
}

void SettingsWindow::mouseDown (const juce::MouseEvent& e)
{
    if (e.getEventRelativeTo (this).y >= 30 || e.eventComponent != this)
        return;

    placeOnDesktop();
    dragger.startDraggingComponent (this, e);
}

void SettingsWindow::mouseDrag (const juce::MouseEvent& e)
{
    if (isOnDesktop())
        dragger.dragComponent (this, e, nullptr);
}

namespace
{
// Whether the user is still working in this application. A focused component says so, but so does one of its
// windows holding the window system's keyboard focus with no component focused: a Return that ends an edit, a
// pressed button or a panel that hid its text fields (a finished sign-in) leaves nothing focused while the
// user has not left.
bool applicationHasTheKeyboard()
{
    if (juce::Process::isForegroundProcess() && juce::Component::getCurrentlyFocusedComponent() != nullptr)
        return true;
    for (int i = 0; i < juce::ComponentPeer::getNumPeers(); ++i)
        if (auto* peer = juce::ComponentPeer::getPeer (i); peer != nullptr && peer->isFocused())
            return true;
    return false;
}
} // namespace

void SettingsWindow::timerCallback()
{
    if (isOnDesktop() || !DisplayWindow::canShowWindows() || applicationHasTheKeyboard())
        return;

    placeOnDesktop();
    stopTimer();
}

void SettingsWindow::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    const auto background = findColour (StyleColourIds::background);

    g.setColour (background);
    g.fillRoundedRectangle (1.0f, 1.0f, juce::jmax (0.0f, w - 2.0f), juce::jmax (0.0f, h - 2.0f), 4.0f);

    const auto c1 = background.withMultipliedBrightness (1.35f);
    const auto c2 = background.withMultipliedBrightness (0.75f).withRotatedHue (w / 15000.0f);
    g.setGradientFill (juce::ColourGradient (c1, 0.2f * w, 0.2f * h, c2, 0.9f * w, 0.9f * h, true));
    g.drawRoundedRectangle (1.5f, 1.5f, w - 3.0f, h - 3.0f, 4.0f, 1.5f);
    g.setGradientFill (juce::ColourGradient (c2, 0.2f * w, 0.2f * h, c1, 0.9f * w, 0.9f * h, true));
    g.drawRoundedRectangle (0.75f, 0.75f, w - 1.5f, h - 1.5f, 4.0f, 1.5f);

    const auto tone = findColour (StyleColourIds::tone2);
    g.setGradientFill (juce::ColourGradient (tone.withAlpha (0.6f), 0.0f, 0.0f, tone.withAlpha (0.33f), 0.0f,
                                             (float) titleHeight, false));
    g.fillRoundedRectangle (0.0f, 0.0f, w, (float) titleHeight, 4.0f);

    g.setColour (findColour (StyleColourIds::text));
    g.setFont (StyleSheet::getFont (juce::FontOptions (15.0f), 0.0f));
    g.drawText (title, juce::Rectangle<float> (0.0f, 0.0f, w, (float) titleHeight), juce::Justification::centred, true);

    g.setColour (tone);
    g.drawRect (getLocalBounds(), 1);
}

void InternalPlugin::closeSettingsWindows() { SettingsWindow::closeSettingsWindowsOf (this, isMaster); }
