// The editors of the processors whose panels have no source of their own to make them: those of the LFO-driven
// effects and the vocoder, which colour (and size) it. The base's editor is made with the editor window.

#include "editor/AP_Editor.h"
#include "effects/LfoDrivenEffect.h"
#include "effects/Vocoder.h"
#include "ui/StyleSheet.h"

juce::AudioProcessorEditor* LfoDrivenEffect::createEditor()
{
    if (auto* style = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel()))
        style->buildColors (editorLook.accent.interpolatedWith (juce::Colours::violet, 0.8f).withBrightness (0.1f));

    // The panel takes the size, not the window: the window is built around the panel's size.
    auto* panel = createNativeUI();
    if (panel != nullptr && editorLook.fixedSize)
        panel->setSize (600, 300);
    return new AP_Editor (panel, this);
}

juce::AudioProcessorEditor* Vocoder::createEditor()
{
    if (auto* style = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel()))
        style->buildColors (
            juce::Colours::aquamarine.interpolatedWith (juce::Colours::goldenrod, 0.8f).withBrightness (0.1f));

    return InternalPlugin::createEditor();
}
