/*
 * Frames a panel with a title row, a dividing line and a button that hides it.
 */
#include "ui/ClosablePanel.h"

ClosablePanel::ClosablePanel (const juce::String& t, int width, int height)
    : title (t)
{
    setName (title);
    addAndMakeVisible (closeButton);
    closeButton.onClick = [this] { setVisible (false); };
    // Setting the size calls resized, which gives the button its place.
    setSize (width, height);
}

void ClosablePanel::paint (juce::Graphics& g)
{
    // Must come first, because the colours looked up below are the ones it updates.
    refreshColors();
    g.fillAll (findColour (StyleColourIds::background));
    g.setColour (findColour (StyleColourIds::text));
    g.setFont (StyleSheet::getFont (juce::FontOptions (16.0f), 0.075f));
    g.drawText (title, getLocalBounds().removeFromTop (titleHeight).reduced (8, 0), juce::Justification::centredLeft,
                true);
    g.setColour (findColour (StyleColourIds::tone1));
    g.drawHorizontalLine (titleHeight, 4.0f, (float) getWidth() - 4.0f);
}

void ClosablePanel::resized() { closeButton.setBounds (getWidth() - 68, 4, 60, titleHeight - 8); }
