#pragma once

// A compact strip with the signed-in user's picture, name and balance, a log-out button and an "Add Cash"
// button; signed out, one button that opens the account window.

#include "account/UserImageBox.h"
#include "ui/ColorShiftingComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

class UserLayoutStrip : public ColorShiftingComponent, public juce::Button::Listener, public juce::ValueTree::Listener
{
public:
    UserLayoutStrip();
    ~UserLayoutStrip() override;

    void resized() override;
    void paint (juce::Graphics&) override;
    void buttonClicked (juce::Button*) override;
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;

    UserImageBox userImage;
    juce::TextButton stripButton;
    juce::DrawableButton addCashButton{"add", juce::DrawableButton::ImageFitted};
    juce::ValueTree userData;

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (UserLayoutStrip)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UserLayoutStrip)
};
