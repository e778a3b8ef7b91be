// The windows of the shaping effects: each seeds the style sheet with its own colour before the common editor
// is made around its panel (the panels themselves are made in their own files).

#include "effects/OverdriveProcessor.h"
#include "effects/SablewickAP.h"
#include "effects/ZestrelProcessor.h"
#include "ui/StyleSheet.h"

#include <utility>
#include <vector>

namespace
{
void seedStyle (juce::Colour seed)
{
    if (auto* style = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel()))
        style->buildColors (seed);
}

std::vector<std::pair<int, juce::Colour>> zestrelStyleColours()
{
    const auto red = juce::Colours::red.withRotatedHue (-0.12f).withSaturation (0.6f);
    return {{StyleColourIds::background, red.withBrightness (0.0f)},
            {StyleColourIds::tone1, red.withBrightness (0.2f)},
            {StyleColourIds::tone2, red.withBrightness (0.4f)},
            {StyleColourIds::tone3,
             juce::Colours::orangered.withRotatedHue (-0.12f).withSaturation (0.8f).withBrightness (0.4f)},
            {StyleColourIds::accent, juce::Colours::aliceblue}};
}
} // namespace

juce::AudioProcessorEditor* OverdriveProcessor::createEditor()
{
    seedStyle (juce::Colours::olivedrab.withBrightness (0.1f));
    return InternalPlugin::createEditor();
}

juce::AudioProcessorEditor* ZestrelProcessor::createEditor()
{
    seedStyle (juce::Colours::red.withBrightness (0.1f));

    // The distortion's window runs from black through deep reds to an orange fill, with a pale blue accent.
    if (auto* style = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel()))
    {
        for (const auto& [id, colour] : zestrelStyleColours())
            style->setColour (id, colour);
        style->refreshComponentColors();
    }
    return InternalPlugin::createEditor();
}

juce::AudioProcessorEditor* SablewickAP::createEditor()
{
    seedStyle (juce::Colours::olive.withBrightness (0.1f));
    return InternalPlugin::createEditor();
}
