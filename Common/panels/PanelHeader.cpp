#include "panels/PanelHeader.h"

#include "ui/StyleSheet.h"

void paintHeader (juce::Graphics& g, juce::Component& component, const juce::String& title, juce::Rectangle<int> area)
{
    g.setColour (component.findColour (StyleColourIds::accentWash));
    g.fillRoundedRectangle (area.toFloat(), 4.0f);

    g.setFont (juce::Font (10.0f, juce::Font::italic));
    g.setColour (component.findColour (StyleColourIds::paleHighlight));
    const juce::Rectangle<int> text (area.getX() + 10, area.getY(), juce::jmax (0, area.getWidth() - 20),
                                     area.getHeight());
    if (!text.isEmpty())
        g.drawText (title.toUpperCase(), text, juce::Justification::centred, false);
}
