/*
 * Paints a parameter knob as a bar, fader or switch, reading the value from the knob's parameter
 * at each paint. Both bars go through paintBar, which works in length and thickness and leaves the
 * direction to transforms set on the graphics context. The fader takes its thumb from
 * faderThumbHeight and faderThumbCentre, so that size and position follow one rule. Bars and fader
 * also show the visual modulation as a strip between the set value and the modulated one.
 */
#include "ui/BarDrawing.h"

#include "ui/HM_Slider.h"

int SliderPainters::faderThumbHeight (int height) { return height / 20 >= 11 ? height / 20 : 10; }

// At height 100 with a caption of 14 the thumb is 10 high and the track runs from 16 to 98. Value
// 0.5 gives 57; value 1 gives 16, held at 20, and value 0 gives 98, held at 94, so the whole thumb
// stays visible. The inner jmax keeps the upper limit from dropping below the lower one when the
// fader is very short.
float SliderPainters::faderThumbCentre (float value, int height, int captionHeight)
{
    const auto c = (float) faderThumbHeight (height);
    const auto trackTop = (float) (captionHeight + 2);
    const auto trackLength = (float) (height - 4 - captionHeight);
    const auto centre = (1.0f - value) * trackLength + trackTop;
    return juce::jlimit ((float) captionHeight + c / 2.0f + 1.0f,
                         juce::jmax ((float) captionHeight + c / 2.0f + 1.0f, (float) height - c / 2.0f - 1.0f),
                         centre);
}

void SliderPainters::paintHorizontalBar (juce::Graphics& g, HM_Slider& knob)
{
    paintBar (g, knob, (float) knob.getWidth(), (float) knob.getHeight());
}

void SliderPainters::paintVerticalBar (juce::Graphics& g, HM_Slider& knob)
{
    // The horizontal bar turned a quarter anticlockwise, so it fills from the bottom up.
    juce::Graphics::ScopedSaveState state (g);
    // The rotation alone would put the bar above the component, at negative y; the shift by the
    // height brings it back. In a knob 100 high, bar position 30 lands at y 70, so the bar starts
    // at the bottom edge.
    g.addTransform (juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi)
                        .translated (0.0f, (float) knob.getHeight()));
    paintBar (g, knob, (float) knob.getHeight(), (float) knob.getWidth());
}

void SliderPainters::paintBar (juce::Graphics& g, HM_Slider& knob, float length, float thickness)
{
    auto* param = knob.getMidiParam();
    if (param == nullptr)
        return; // a bar bound to no parameter yet has nothing to show
    auto* value = param->getParam();
    const auto v = param->getValue();
    const auto vm = param->getVisualModValue();
    const auto m = juce::jlimit (0.0f, 1.0f, v + vm);
    const auto L = length, T = thickness;

    juce::Graphics::ScopedSaveState state (g);
    // A half turn about the bar's middle makes it fill from the opposite end. It adds to the
    // quarter turn of a vertical bar, and the saved state undoes it on return.
    if (knob.invertDisplay)
        g.addTransform (juce::AffineTransform::rotation (juce::MathConstants<float>::pi, L / 2.0f, T / 2.0f));

    g.setColour (knob.findColour (StyleColourIds::shade));
    g.fillRect (juce::Rectangle<float> (0.0f, 0.0f, L, T));

    const auto barColour = knob.knobMidColour.withMultipliedBrightness (0.5f + 0.4f * v);
    g.setColour (barColour);
    g.fillRect (juce::Rectangle<float> (1.5f, 1.5f, juce::jmax (v * L, 0.0f), juce::jmax (T - 3.0f, 0.0f)));

    const auto& trail = knob.trail;
    const auto modColour = value->modulationColour;
    // Paints one step of the modulation trail. Upper and lower are offsets from the current
    // modulated position m, not absolute values; a pair of zeros means no movement, and the strip
    // is cut to the bar's ends.
    const auto drawPair = [&] (float upper, float lower, float alpha)
    {
        if (upper == 0.0f && lower == 0.0f)
            return;
        const auto from = juce::jmax ((lower + m) * L, 0.0f), to = juce::jmin ((upper + m) * L, L);
        if (to <= from)
            return;
        g.setColour (modColour.withAlpha (alpha));
        g.fillRect (juce::Rectangle<float> (from, 0.0f, to - from, T));
    };
    // A frozen trail takes precedence over the live one. It is read straight from index 0, and
    // frozenAlpha scales the opacity of the whole trail.
    if (trail.frozenCount > 0)
    {
        for (int i = 0; i < trail.frozenCount; ++i)
            drawPair (trail.frozenUpper[(size_t) i], trail.frozenLower[(size_t) i],
                      ((float) i / (float) trail.frozenCount * 0.025f + 0.005f) * trail.frozenAlpha);
    }
    else if (trail.writeCount > 0)
    {
        const int n = juce::jmin (trail.writeCount, HM_Slider::ModTrail::size);
        for (int i = 0; i < n; ++i)
        {
            // The live trail is a ring, read from its oldest entry to its newest. If the size were
            // 4 and writeCount 6, the order would be 2, 3, 0, 1. Opacity rises from 0.005 for the
            // oldest towards 0.03 for the newest, so the trail fades with age.
            const auto index = (size_t) ((trail.writeCount - n + i) % HM_Slider::ModTrail::size);
            drawPair (trail.upper[index], trail.lower[index], (float) i / (float) n * 0.025f + 0.005f);
        }
    }

    // While recording, the red overlay takes the place of the modulation strip.
    if (value->recording)
    {
        g.setColour (juce::Colours::red.withAlpha (0.5f));
        g.fillRect (juce::Rectangle<float> (1.5f, 1.5f, juce::jmax ((L - 8.0f) * v, 0.0f), T - 3.0f));
    }
    else if (vm != 0.0f)
    {
        const auto p1 = v * L, p2 = m * L;
        const auto colour = knob.outermostMasterColour();
        // The gradient aims at the unlimited sum while the strip ends at m. With v 0.8, vm 0.4 and
        // length 100 it runs from 80 to 120 but is filled only to 100, so it reaches about half of
        // its final opacity.
        g.setGradientFill (juce::ColourGradient (colour.withAlpha (0.0f), p1, 0.0f, colour.withAlpha (0.33f),
                                                 (v + vm) * L, 0.0f, false));
        // Modulation may be negative, so the left edge is the smaller of the two positions: v 0.6
        // and vm -0.2 at length 100 give a strip from 40 to 60.
        const auto area = juce::Rectangle<float> (juce::jmin (p1, p2), 1.5f, std::abs (p2 - p1), T - 3.0f);
        g.fillRect (area);
        g.drawRect (area, 2.0f);
    }

    g.setGradientFill (juce::ColourGradient (barColour.withBrightness (0.0f).withAlpha (0.2f), 0.0f, 0.0f,
                                             barColour.withBrightness (0.8f).withAlpha (0.2f), 0.0f,
                                             (float) knob.getHeight(), false));
    g.drawRect (juce::Rectangle<float> (-0.5f, -0.5f, L + 1.0f, T + 1.0f), 1.0f);
}

void SliderPainters::paintFader (juce::Graphics& g, HM_Slider& knob)
{
    auto* param = knob.getMidiParam();
    auto v = param->getValue();
    if (param->isInverted())
        v = 1.0f - v;

    const int w = knob.getWidth(), h = knob.getHeight();
    const auto wf = (float) w, hf = (float) h;

    // A knob wider than it is high gets a horizontal fader, which shows neither caption nor
    // modulation.
    if (w > h)
    {
        const auto track = juce::Rectangle<float> (2.0f, hf / 2.0f - 5.0f, wf - 4.0f, 10.0f);
        g.setColour (knob.findColour (StyleColourIds::shade).withAlpha (0.75f));
        g.fillRoundedRectangle (track, 5.0f);
        g.setGradientFill (juce::ColourGradient (knob.findColour (StyleColourIds::background), 0.0f, track.getY(),
                                                 knob.findColour (StyleColourIds::tone1), 0.0f, track.getBottom(),
                                                 false));
        g.drawRoundedRectangle (track, 5.0f, 1.0f);

        const auto x = v * wf;
        // Centres the 12 wide thumb on the value and keeps it inside the knob. At width 100, x 50
        // gives a left edge of 44, x 98 gives 88 and x 3 gives 0.
        const auto left = x < 6.0f ? 0.0f : juce::jmin (x, wf - 6.0f) - 6.0f;
        const auto thumb = juce::Rectangle<float> (left, 1.0f, 12.0f, hf - 2.0f);
        g.setColour (knob.findColour (StyleColourIds::background));
        g.fillRoundedRectangle (thumb, 5.0f);
        g.setGradientFill (juce::ColourGradient (knob.findColour (StyleColourIds::tone2), 0.0f, thumb.getY(),
                                                 knob.findColour (StyleColourIds::shade), 0.0f, thumb.getBottom(),
                                                 false));
        g.drawRoundedRectangle (thumb, 5.0f, 1.0f);
        // The inner outline runs from shade to tone2, the reverse of the outer one, which gives
        // the thumb a bevelled rim.
        g.setGradientFill (juce::ColourGradient (knob.findColour (StyleColourIds::shade), 0.0f, thumb.getY(),
                                                 knob.findColour (StyleColourIds::tone2), 0.0f, thumb.getBottom(),
                                                 false));
        g.drawRoundedRectangle (juce::Rectangle<float> (left + 1.0f, 2.0f, 10.0f, hf - 4.0f), 4.0f, 1.0f);
        return;
    }

    if (h < 28)
        return;

    const int captionHeight = knob.label.getHeight();
    const auto trackTop = (float) (captionHeight + 2);
    const auto trackLength = (float) (h - 4 - captionHeight);
    // A tall caption can use up the height: 40 with a caption of 20 leaves a track of 16, and
    // nothing is drawn.
    if (trackLength < 20.0f)
        return;

    const auto track = juce::Rectangle<float> (wf / 2.0f - 3.0f, trackTop, 6.0f, trackLength);
    const auto trackColour = knob.findColour (StyleColourIds::shade).withAlpha (0.66f);
    const auto b = trackColour.getBrightness();
    // Keeps the fractional part, so a brightness above 1 starts again from dark. A track of
    // brightness 0.8 gets an outline from 0.1 to 0.3, which stands out against it.
    const auto wrap = [] (float x) { return x - std::floor (x); };
    g.setColour (trackColour);
    g.fillRoundedRectangle (track, 3.0f);
    g.setGradientFill (juce::ColourGradient (trackColour.withBrightness (wrap (b + 0.3f)), 0.0f, track.getY(),
                                             trackColour.withBrightness (wrap (b + 0.5f)), 0.0f, track.getBottom(),
                                             false));
    g.drawRoundedRectangle (track, 3.0f, 1.3f);

    const auto c = (float) faderThumbHeight (h);
    const auto centre = faderThumbCentre (v, h, captionHeight);

    const auto vm = param->getVisualModValue();
    if (vm != 0.0f)
    {
        const auto m = juce::jlimit (0.0f, 1.0f, v + vm);
        // This end follows the bare track, without the limits of the thumb's centre. At height 100
        // with a caption of 14, full modulation reaches 16 although the thumb stops at 20.
        const auto modCentre = (1.0f - m) * trackLength + trackTop;
        const auto colour = knob.outermostMasterColour();
        g.setGradientFill (juce::ColourGradient (colour.withAlpha (0.0f), 0.0f, centre, colour.withAlpha (0.5f), 0.0f,
                                                 modCentre, false));
        const auto area = juce::Rectangle<float> (wf / 2.0f - 2.0f, juce::jmin (centre, modCentre), 4.0f,
                                                  std::abs (modCentre - centre));
        g.fillRect (area);
        g.drawRect (area, 2.0f);
    }

    const auto thumb = juce::Rectangle<float> (0.0f, centre - c / 2.0f, wf - 2.0f, c);
    const auto x = thumb.getWidth() / 2.0f + 1.0f;
    auto fill = juce::ColourGradient (knob.knobDarkColour.withAlpha (0.9f), x, centre + 0.1f * c,
                                      knob.findColour (StyleColourIds::background).withAlpha (0.6f), x,
                                      centre + 0.8f * c, false);
    g.setGradientFill (fill);
    g.fillRoundedRectangle (thumb, hf / 3.0f);
    // Only the first colour changes; the outline keeps the fill's gradient positions. The graphics
    // context holds its own copy, so the gradient has to be set again.
    fill.setColour (0, knob.findColour (StyleColourIds::tone2).withMultipliedBrightness (1.25f));
    g.setGradientFill (fill);
    g.drawRoundedRectangle (thumb, hf / 3.0f, 1.25f);
}

void SliderPainters::paintSwitch (juce::Graphics& g, HM_Slider& knob)
{
    auto* param = knob.getMidiParam();
    // The painter writes the name itself, so the knob's own label would show it twice.
    knob.label.setVisible (false);

    auto area = knob.getLocalBounds().toFloat();
    // From a height of 25 on, the name takes the top 10 pixels and the icon starts at 12. Lower
    // switches show the icon alone.
    if (knob.getHeight() >= 25)
    {
        g.setFont (StyleSheet::getFont (juce::FontOptions (10.0f), 0.075f));
        g.setColour (knob.findColour (StyleColourIds::text).withMultipliedAlpha (0.7f));
        g.drawText (knob.getName(), juce::Rectangle<float> (0.0f, 0.0f, area.getWidth(), 10.0f),
                    juce::Justification::centred, true);
        area.removeFromTop ((float) juce::jmin (12, knob.getHeight()));
    }

    // Only a value of exactly 1 counts as on; 0.99 still shows the off icon.
    const auto icon = param->getValue() == 1.0f ? param->getParam()->getOnIcon() : param->getParam()->getIcon();
    const auto iconArea =
        juce::Rectangle<float> (area.getX() + 2.0f, area.getY() + 2.0f, juce::jmax (0.0f, area.getWidth() - 4.0f),
                                juce::jmax (0.0f, area.getHeight() - 4.0f));
    // The icon shrinks to fit but is never enlarged beyond its own size.
    icon.drawWithin (g, iconArea, juce::RectanglePlacement::onlyReduceInSize, 1.0f);
}
