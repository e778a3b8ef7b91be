// The keyboard, the trigger button and the about box. The about box is a desktop window of its own, so this
// section needs a display (scripts/with-display.sh); without one it is left out.

#include "Gallery.h"

#include "editor/AboutBox.h"
#include "parameters/MidiParam.h"
#include "ui/HM_MidiKeyboardComponent.h"
#include "ui/TriggerButton.h"

namespace gallery
{
// Splits the section into a left part for the keyboards and buttons and a strip 420 pixels wide on
// the right for the about box. Each component is a local that is set up first and drawn last, so
// nothing here stays on screen or outlives the call.
void drawKeyboardAndAbout (juce::Graphics& g, juce::Rectangle<int> area, StyleSheet& sheet)
{
    area = section (g, area, "Piano keyboard, trigger buttons and about box", sheet);
    auto left = area.removeFromLeft (area.getWidth() - 420);

    // Shared by both keyboards, so the held notes 60, 64 and 67 show on each. Declared before them
    // because locals are destroyed in reverse order, which keeps the state alive until both are
    // gone.
    juce::MidiKeyboardState state;
    state.noteOn (1, 60, 1.0f);
    state.noteOn (1, 64, 1.0f);
    state.noteOn (1, 67, 1.0f);
    HM_MidiKeyboardComponent keyboard (state, HM_MidiKeyboardComponent::horizontalKeyboard);
    keyboard.setKeyWidth (16.0f);
    keyboard.setSize (left.getWidth(), 90);
    keyboard.setLowestVisibleKey (36);
    renderComponent (g, keyboard, left.removeFromTop (90));
    left.removeFromTop (10);

    HM_MidiKeyboardComponent narrow (state, HM_MidiKeyboardComponent::verticalKeyboardFacingLeft);
    narrow.setKeyWidth (14.0f);
    renderComponent (g, narrow, left.removeFromLeft (70).removeFromTop (260));
    left.removeFromLeft (20);

    MidiParam freeze ("Freeze", juce::NormalisableRange<float> (0.0f, 1.0f));
    const std::pair<bool, bool> states[] = {{false, false}, {true, false}, {true, true}};
    for (const auto& [armed, triggered] : states)
    {
        TriggerButton button (&freeze);
        // The init-capture copies the value into the lambda, as C++17 does not let a lambda
        // capture a structured binding directly.
        button.isArmed = [armed = armed] { return armed; };
        button.isTriggered = [triggered = triggered] { return triggered; };
        button.refreshColorsByState (armed);
        renderComponent (g, button, left.removeFromTop (36).removeFromLeft (160));
        left.removeFromTop (10);
    }

    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty())
    {
        auto* about = new AboutBox();
        const auto where = area.removeFromTop (250).withWidth (400);
        renderComponent (g, *about, where);
        delete about;
    }
}
} // namespace gallery
