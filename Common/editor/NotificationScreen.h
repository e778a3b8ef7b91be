#pragma once

// A see-through overlay over the whole editor layout that dims it and shows " Saving " or " Uploading "
// between animated dots while the processor saves or its web client uploads a file. It is shown only then,
// and never takes a click: everything under it stays usable. A processor that is gone leaves it inert.

#include "ui/ColorShiftingComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

class InternalPlugin;

class NotificationScreen : public ColorShiftingComponent, public juce::Timer
{
public:
    explicit NotificationScreen (InternalPlugin* processor);
    ~NotificationScreen() override;

    void resized() override;
    void paint (juce::Graphics&) override;
    void timerCallback() override;

    /** The message for the processor's state and the animation counter (0..3); empty for none. Downloads
        and loads show nothing: they have progress displays of their own. */
    static juce::String messageFor (bool downloading, bool uploading, bool loading, bool saving, int counter);

    /** Whether the screen should show: while the processor saves or its web client uploads. */
    bool shouldShow() const;

    int getCounter() const noexcept { return counter; }

private:
    juce::String currentMessage() const;

    juce::WeakReference<InternalPlugin> processor;
    int counter = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NotificationScreen)
};
