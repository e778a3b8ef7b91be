#pragma once

// The content of the "My Account" window: a selector of three sections on the left ("MY ACCOUNT", "NEWS",
// "GET UPDATES") and, on the right, a vertically scrolling view of the chosen one: the profile (with the
// login panel while nobody is signed in), the news and the updates.

#include "ui/ColorShiftingComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

class InternalPlugin;

class AccountUI : public ColorShiftingComponent, public juce::ChangeListener
{
public:
    explicit AccountUI (InternalPlugin* processor);
    ~AccountUI() override;

    class SectionSelector : public juce::Component, public juce::ChangeBroadcaster
    {
    public:
        void paint (juce::Graphics&) override;
        void mouseDown (const juce::MouseEvent&) override;

        /** Picks a row by the y of a click; a click below the third full row picks nothing. */
        void selectAt (int y);

        static const juce::StringArray& rowNames();
        int selectedSection = 0;
    };

    void refreshUI();
    void resized() override;
    void paint (juce::Graphics&) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    InternalPlugin* getProcessor() const noexcept { return processor; }
    juce::Component* getSection (int index) const { return sections[index]; }

    juce::OwnedArray<juce::Component> sections;
    juce::Viewport viewport;
    SectionSelector sectionSelector;

private:
    InternalPlugin* processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AccountUI)
};
