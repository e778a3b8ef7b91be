#include "panels/PanelHeader.h"

#include "ui/StyleSheet.h"

void paintHeader (juce::Graphics& g, juce::Component& component, const juce::String& title, juce::Rectangle<int> area)
{
    g.setColour (component.findColour (StyleColourIds::accentWash));
    g.fillRoundedRectangle (area.toFloat(), 4.0f);

    // Upright and spaced, as large as the strip allows up to 12 px: small italic capitals run together.
    g.setFont (StyleSheet::getFont (juce::FontOptions (juce::jlimit (10.0f, 12.0f, (float) area.getHeight())), 0.05f));
    g.setColour (component.findColour (StyleColourIds::paleHighlight));
    const juce::Rectangle<int> text (area.getX() + 10, area.getY(), juce::jmax (0, area.getWidth() - 20),
                                     area.getHeight());
    if (!text.isEmpty())
        g.drawText (title.toUpperCase(), text, juce::Justification::centred, false);
}
