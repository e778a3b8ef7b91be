// The editor of the vocoder, whose panel has no source of its own to make it: it colours the window. The base's
// editor is made with the editor window, the LFO-driven effects' beside their panels.

#include "effects/Vocoder.h"
#include "ui/StyleSheet.h"

juce::AudioProcessorEditor* Vocoder::createEditor()
{
    if (auto* style = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel()))
        style->buildColors (
            juce::Colours::aquamarine.interpolatedWith (juce::Colours::goldenrod, 0.8f).withBrightness (0.1f));

    return InternalPlugin::createEditor();
}
