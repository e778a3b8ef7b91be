/*
 * Draws the title bar over a control group and changes a knob's caption.
 */
#include "editors/SectionHeader.h"

#include "ui/HM_Slider.h"
#include "ui/StyleSheet.h"

void paintHeader (juce::Graphics& g, juce::Component* component, const juce::String& title, juce::Rectangle<float> area)
{
    g.setColour (component->findColour (StyleColourIds::accentWash));
    g.fillRoundedRectangle (area, 4.0f);
    g.setColour (component->findColour (StyleColourIds::paleHighlight));
    g.setFont (juce::Font (10.0f, juce::Font::italic));
    // Keeps 10 pixels free on each side: a 200-wide area leaves 180 for text, and one under 20
    // wide gives zero, not a negative width.
    g.drawText (title.toUpperCase(),
                area.withTrimmedLeft (10.0f).withWidth (juce::jmax (0.0f, area.getWidth() - 20.0f)),
                juce::Justification::centred, false);
}

void renameKnob (HM_Slider* knob, const juce::String& caption)
{
    // A null knob is ignored, so callers need not check.
    if (knob == nullptr || knob->getName() == caption)
        return;
    knob->setName (caption);
    knob->refreshLabel();
}
