#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** Hears every press anywhere in the application while it exists: a pop-up that closes when the user presses
    beside it needs this where it covers less than the desktop. */
class PressWatch : public juce::MouseListener
{
public:
    explicit PressWatch (std::function<void (const juce::MouseEvent&)> pressed)
        : onPress (std::move (pressed))
    {
        juce::Desktop::getInstance().addGlobalMouseListener (this);
    }
    ~PressWatch() override { juce::Desktop::getInstance().removeGlobalMouseListener (this); }

    void mouseDown (const juce::MouseEvent& e) override { onPress (e); }

private:
    std::function<void (const juce::MouseEvent&)> onPress;

    JUCE_DECLARE_NON_COPYABLE (PressWatch)
};
