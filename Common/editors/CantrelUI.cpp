/*
 * Builds the knob panel for its processor and tints the shared style before the base class makes
 * the editor.
 */
#include "editors/CantrelUI.h"

#include "effects/CantrelProcessor.h"
#include "ui/StyleSheet.h"

CantrelUI::CantrelUI (CantrelProcessor* p)
    : ParameterKnobPanel (*p)
    , processor (p)
{
}

//==============================================================================
juce::Component* CantrelProcessor::createNativeUI() { return new CantrelUI (this); }

juce::AudioProcessorEditor* CantrelProcessor::createEditor()
{
    // Brightness and saturation are both replaced by 0.1, giving a near-black tint; a default look
    // of another type is left alone.
    if (auto* style = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel()))
        style->buildColors (juce::Colours::aquamarine.withBrightness (0.1f).withSaturation (0.1f));

    return InternalPlugin::createEditor();
}
