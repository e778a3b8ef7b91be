#pragma once

// Where a knob's caption lies and where in it its line of text goes; shared by the knob, which places the
// caption, and the caption, which draws into it.

#include <juce_graphics/juce_graphics.h>

#include <cmath>

namespace CaptionLayout
{
/** The pixels a knob's caption keeps clear above and below its line of text. In a scaled window the clips of
    the caption and of its knob land on whole device pixels, up to one away from where they lie: a box no taller
    than the text loses the last row of its descenders to them ("Slope" read as "Slooe"). */
constexpr int clearance = 1;

/** The caption's box under a knob of that size: a line of the font, clear by `clearance` above and below, under
    the knob's square or at its foot. */
inline juce::Rectangle<int> underKnob (int knobWidth, int knobHeight, const juce::Font& font)
{
    const auto line = (int) std::ceil (font.getHeight());
    const auto top = juce::jmin (knobWidth, knobHeight - line - clearance);
    return {0, top - clearance, knobWidth, line + 2 * clearance};
}

/** The line of text in a caption's box; a box too low to spare the clearance gives its whole height. */
inline juce::Rectangle<int> textLine (juce::Rectangle<int> box)
{
    return box.reduced (0, juce::jmin (clearance, juce::jmax (0, (box.getHeight() - 10) / 2)));
}
} // namespace CaptionLayout
