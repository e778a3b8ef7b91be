#include "ui/DisplayWindow.h"

std::atomic<int> DisplayWindow::numAlive{0};

DisplayWindow::DisplayWindow (juce::String textToShow, bool)
    : text (std::move (textToShow))
{
    JUCE_ASSERT_MESSAGE_THREAD
    ++numAlive;

    setInterceptsMouseClicks (false, false);
    setOpaque (false);
    setSize (text.length() * 15 + 80, 60);

    if (canShowWindows())
    {
        if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
            setCentrePosition (display->userArea.getCentre());

        setAlwaysOnTop (true);
        addToDesktop (juce::ComponentPeer::windowIsTemporary | juce::ComponentPeer::windowIgnoresMouseClicks
                      | juce::ComponentPeer::windowIgnoresKeyPresses);
        setVisible (true);
    }

    // Without a screen the window never shows, but it still leaves through the same timer.
    startTimer (startDelayMs);
}

DisplayWindow::~DisplayWindow()
{
    // The animator tracks its components through safe pointers, so a window deleted mid-fade is simply dropped.
    stopTimer();
    --numAlive;
}

bool DisplayWindow::canShowWindows()
{
    if (juce::MessageManager::getInstanceWithoutCreating() == nullptr)
        return false;

    return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
}

void DisplayWindow::showMessage (const juce::String& textToShow)
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();

    if (mm == nullptr)
        return;

    if (mm->isThisTheMessageThread())
    {
        if (canShowWindows())
            new DisplayWindow (textToShow, true); // owns itself
        return;
    }

    juce::MessageManager::callAsync (
        [textToShow]
        {
            if (canShowWindows())
                new DisplayWindow (textToShow, true);
        });
}

void DisplayWindow::paint (juce::Graphics& g)
{
    const auto area = getLocalBounds().toFloat().reduced (1.0f);
    g.setColour (juce::Colour (0xe0202428));
    g.fillRoundedRectangle (area, 8.0f);
    g.setColour (juce::Colours::white.withAlpha (0.35f));
    g.drawRoundedRectangle (area, 8.0f, 1.0f);
    g.setColour (juce::Colours::white);
    g.setFont (juce::Font (20.0f));
    g.drawFittedText (text, getLocalBounds().reduced (10, 4), juce::Justification::centred, 1);
}

void DisplayWindow::timerCallback()
{
    auto& animator = juce::Desktop::getInstance().getAnimator();

    if (!fadeStarted)
    {
        fadeStarted = true;

        if (isOnDesktop())
        {
            animator.animateComponent (this, getBounds(), 0.0f, fadeMs, false, 1.0, 1.0);
            return;
        }
    }
    else if (animator.isAnimating (this))
    {
        return;
    }

    stopTimer();
    delete this; // the last statement: the window owns itself
}
