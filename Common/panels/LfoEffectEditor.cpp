// The editor of the LFO-driven effects (flanger, chorus, tremolo, vibrato), beside their panels: it colours the
// window from the effect's accent, gives the panel its fixed size before the window is built around it, and
// hides the automation tools where the effect has none.

#include "editor/AP_Editor.h"
#include "effects/LfoDrivenEffect.h"
#include "ui/StyleSheet.h"

juce::AudioProcessorEditor* LfoDrivenEffect::createEditor()
{
    if (auto* style = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel()))
        style->buildColors (editorLook.accent.interpolatedWith (juce::Colours::violet, 0.8f).withBrightness (0.1f));

    // The panel takes the size, not the window: the window is built around the panel's size.
    auto* panel = createNativeUI();
    if (panel != nullptr && editorLook.fixedSize)
        panel->setSize (600, 300);

    auto* editor = new AP_Editor (panel, this);
    if (!editorLook.showsRecordTools)
        editor->getLayout().showRecMods (false);
    return editor;
}
