#pragma once

#include <juce_graphics/juce_graphics.h>

namespace cantrel::test
{
/** A picture of four coloured quarters: red, green (top); blue, yellow (bottom), so that a test can tell where a
    reduced or cropped copy came from. */
inline juce::Image quarters (int w, int h)
{
    juce::Image image (juce::Image::RGB, w, h, true);
    juce::Graphics g (image);
    g.setColour (juce::Colours::red);
    g.fillRect (0, 0, w / 2, h / 2);
    g.setColour (juce::Colour (0xff00ff00));
    g.fillRect (w / 2, 0, w - w / 2, h / 2);
    g.setColour (juce::Colours::blue);
    g.fillRect (0, h / 2, w / 2, h - h / 2);
    g.setColour (juce::Colours::yellow);
    g.fillRect (w / 2, h / 2, w - w / 2, h - h / 2);
    return image;
}
} // namespace cantrel::test
