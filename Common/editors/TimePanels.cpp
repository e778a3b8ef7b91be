// The delays and reverbs show their parameters as a row of knobs until their own panels exist; the
// processors reach the panel only through these definitions, so no processor includes a panel header.

#include "editors/KnobRowsPanel.h"
#include "effects/ConvolutionProcessor.h"
#include "effects/DelayProcessor.h"
#include "effects/ReverbProcessor.h"
#include "effects/WrenfallProcessor.h"
#include "ui/StyleSheet.h"

juce::Component* DelayProcessor::createNativeUI() { return new KnobRowsPanel (*this); }

juce::AudioProcessorEditor* DelayProcessor::createEditor()
{
    if (auto* style = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel()))
        style->buildColors (juce::Colours::green.interpolatedWith (juce::Colours::brown, 0.33f).withBrightness (0.05f));
    return InternalPlugin::createEditor();
}

juce::Component* ReverbProcessor::createNativeUI()
{
    auto* panel = new KnobRowsPanel (*this);
    panel->setSize (400, 200);
    return panel;
}

juce::Component* ConvolutionProcessor::createNativeUI() { return new KnobRowsPanel (*this); }

juce::Component* WrenfallProcessor::createNativeUI() { return new KnobRowsPanel (*this); }

juce::AudioProcessorEditor* WrenfallProcessor::createEditor()
{
    if (auto* style = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel()))
        style->buildColors (juce::Colours::slateblue.withBrightness (0.1f));
    return InternalPlugin::createEditor();
}
