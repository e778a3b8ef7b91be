/*
 * Builds box and handle as one path, so a single outline and fill cover both.
 */
#include "ui/BagIcon.h"

void setBagIcon (juce::DrawablePath& icon)
{
    juce::Path bag;
    bag.addRectangle (0.0f, 8.0f, 20.0f, 20.0f);
    // Angles count clockwise from the top, so this is the upper half circle, from x 4 to 16.
    bag.addCentredArc (10.0f, 8.0f, 6.0f, 6.0f, 0.0f, -juce::MathConstants<float>::halfPi,
                       juce::MathConstants<float>::halfPi, true);

    icon.setPath (bag);
    icon.setStrokeFill (juce::FillType (juce::Colours::gold));
    icon.setStrokeThickness (2.0f);
    icon.setFill (juce::FillType (juce::Colours::gold.withAlpha (0.5f)));
}
