// The EQ and dynamics effects show their parameters as rows of knobs until their own panels exist; the
// processors reach the panel only through these definitions, so no processor includes a panel header.

#include "editors/KnobRowsPanel.h"
#include "effects/CompressorProcessor.h"
#include "effects/TandryEQAP.h"
#include "ui/StyleSheet.h"

juce::Component* TandryEQAP::createNativeUI() { return new KnobRowsPanel (*this); }

juce::AudioProcessorEditor* TandryEQAP::createEditor()
{
    if (auto* style = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel()))
        style->buildColors (juce::Colours::aquamarine.withBrightness (0.1f));
    return InternalPlugin::createEditor();
}

juce::Component* CompressorProcessor::createNativeUI() { return new KnobRowsPanel (*this); }

juce::AudioProcessorEditor* CompressorProcessor::createEditor()
{
    if (auto* style = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel()))
        style->buildColors (juce::Colours::steelblue.withBrightness (0.1f));
    return InternalPlugin::createEditor();
}
