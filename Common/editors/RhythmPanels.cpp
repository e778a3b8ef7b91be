// The rhythm and glitch effects show their parameters as a row of knobs until their own panels exist; the
// processors reach the panel only through these definitions, so no processor includes a panel header.

#include "editors/KnobRowsPanel.h"
#include "effects/BitCrusherProcessor.h"
#include "effects/GaterProcessor.h"
#include "effects/GrainProcessor.h"
#include "effects/JitterboxProcessor.h"
#include "effects/StutterProcessor.h"
#include "ui/StyleSheet.h"

namespace
{
juce::AudioProcessorEditor* editorIn (InternalPlugin& processor, juce::Colour colour)
{
    if (auto* style = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel()))
        style->buildColors (colour);
    return processor.InternalPlugin::createEditor();
}
} // namespace

juce::Component* GaterProcessor::createNativeUI() { return new KnobRowsPanel (*this); }

juce::Component* BitCrusherProcessor::createNativeUI() { return new KnobRowsPanel (*this); }

juce::AudioProcessorEditor* BitCrusherProcessor::createEditor()
{
    return editorIn (*this, juce::Colours::teal.interpolatedWith (juce::Colours::violet, 0.8f).withBrightness (0.1f));
}

juce::Component* StutterProcessor::createNativeUI() { return new KnobRowsPanel (*this); }

juce::AudioProcessorEditor* StutterProcessor::createEditor()
{
    return editorIn (*this,
                     juce::Colours::aquamarine.interpolatedWith (juce::Colours::violet, 0.8f).withBrightness (0.1f));
}

juce::Component* JitterboxProcessor::createNativeUI() { return new KnobRowsPanel (*this); }

juce::AudioProcessorEditor* JitterboxProcessor::createEditor()
{
    return editorIn (*this, juce::Colours::yellowgreen.withBrightness (0.2f).withSaturation (0.25f));
}

juce::Component* GrainProcessor::createNativeUI() { return new KnobRowsPanel (*this); }

juce::AudioProcessorEditor* GrainProcessor::createEditor()
{
    return editorIn (*this, juce::Colours::violet.withBrightness (0.1f));
}
