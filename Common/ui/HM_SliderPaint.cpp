/*
 * Draws a knob in layers from the current state of its parameter. paint first settles the enabled
 * state and the three knob colours, which are members, then hands over to one painter, and lays
 * the link-mode wash on top. paintKnob builds the rotary picture from the track outwards: value
 * arc, range limits, modulation trail, modulation arc, body. Positions from 0 to 1 become angles
 * through KnobImages::angleFor throughout, so the arcs line up with each other.
 */
#include "modulation/AutoMod.h"
#include "ui/BarDrawing.h"
#include "ui/HM_Slider.h"

// Painting of the knob: colours, the choice of painter by shape, the rotary painter and the link-mode
// overlay. The bar, fader and switch painters are in BarDrawing.cpp.

namespace
{
// A ring slice between two angles; innerFraction is the size of the hole relative to the whole, so
// 0.8 gives a thin ring and 0.45 a broad one.
juce::Path ringSegment (juce::Rectangle<float> square, float fromAngle, float toAngle, float innerFraction)
{
    juce::Path p;
    p.addPieSegment (square, fromAngle, toAngle, innerFraction);
    return p;
}
} // namespace

juce::Colour HM_Slider::outermostMasterColour() const
{
    // The colour of the parameter the modulation really lands on: follow the masters to the end.
    const MidiParam* p = param.get();
    // At most 16 steps, so masters that point at each other in a circle cannot hang the paint. A
    // parameter that is its own master ends the walk at once.
    for (int guard = 0; p != nullptr && p->getMasterParameter() != nullptr && guard < 16; ++guard)
    {
        if (p->getMasterParameter() == p)
            break;
        p = p->getMasterParameter();
    }
    return p != nullptr ? p->modColour : juce::Colours::white;
}

void HM_Slider::paint (juce::Graphics& g)
{
    if (!isLive())
    {
        g.fillAll (findColour (StyleColourIds::shade).withAlpha (0.75f));
        return;
    }

    // The knob follows its parameter's switch when that changes, so a panel that greys a knob out (a stage
    // that is off) is not overruled by the next paint.
    if (const bool paramEnabled = param->isEnabled(); paramEnabled != followedParamEnabled)
    {
        followedParamEnabled = paramEnabled;
        setEnabled (paramEnabled);
    }
    refreshColors();
    copyColoursToLabel();

    // The label has its colours by now, so a labelOnly knob, or one too small to draw, can stop
    // here without leaving the label stale.
    const int w = getWidth(), h = getHeight();
    if (w < 5 || h < 5 || labelOnly)
        return;

    const bool hover = isMouseOverOrDragging() && isEnabled();
    auto* value = param->getParam();

    // A fully transparent colour counts as unset and falls back to the style's tone2. The fixed
    // brightness of 0.75 leaves room for the hover gain: 0.75 * 1.3 = 0.975, still below full.
    auto base = value->colour.getFloatAlpha() > 0.0f ? value->getColor() : findColour (StyleColourIds::tone2);
    base = base.withBrightness (0.75f);
    if (!isEnabled())
        base = base.withMultipliedSaturation (0.5f);
    // Besides following a new colour, this removes the hover or learn tint that the last paint
    // left in knobColour; without it the tints would pile up from paint to paint.
    if (base != knobColour)
    {
        knobColour = base;
        refreshSVGs (false);
    }
    knobMidColour = knobColour.withMultipliedBrightness (0.5f);
    knobDarkColour = knobColour.withMultipliedBrightness (0.25f);
    if (hover)
    {
        knobColour = knobColour.withMultipliedBrightness (1.3f);
        knobMidColour = knobMidColour.withMultipliedBrightness (1.3f);
        knobDarkColour = knobDarkColour.withMultipliedBrightness (1.3f);
    }

    // Blended in after the hover gain, so a learning knob still reacts to the mouse. Orange means
    // a mapping exists, green that there is none yet.
    if (param->isMidiLearnEnabled())
    {
        const auto target = param->isMappedToMidi() ? juce::Colours::orange : juce::Colours::green;
        knobColour = knobColour.interpolatedWith (target, 0.3f);
        knobMidColour = knobMidColour.interpolatedWith (target, 0.3f);
        knobDarkColour = knobDarkColour.interpolatedWith (target, 0.3f);
    }

    // The order decides: a switch wins over any shape, and a non-rotary style over the
    // proportions. Of the rotary ones, 120 by 50 becomes a horizontal bar and 60 by 50 a knob, and
    // drawAsKnob forces the knob for both.
    if (isButtonMode())
        SliderPainters::paintSwitch (g, *this);
    else if (style != juce::Slider::RotaryHorizontalVerticalDrag)
        SliderPainters::paintFader (g, *this);
    else if (w >= 2 * h && !drawAsKnob)
        SliderPainters::paintHorizontalBar (g, *this);
    else if (h > 2 * w && !drawAsKnob)
        SliderPainters::paintVerticalBar (g, *this);
    else
        paintKnob (g);

    paintLinkOverlay (g, hover);
}

// Draws the recent modulation spans as many faint rings over one another, so places visited often
// look denser. Frozen spans, if there are any, take precedence over the live ones.
void HM_Slider::fillTrail (juce::Graphics& g, float modulated, float innerFraction, juce::Rectangle<float> square)
{
    const auto colour = param->getParam()->modulationColour;
    const auto drawPair = [&] (float upper, float lower, float alpha)
    {
        if (upper == 0.0f && lower == 0.0f)
            return;
        // The stored limits are offsets from the modulated value, cut to the range: with modulated
        // 0.9, lower -0.1 and upper 0.3 the ring runs from 0.8 to 1.0. A span wholly outside
        // vanishes.
        const auto a = juce::jmax (lower + modulated, 0.0f);
        const auto b = juce::jmin (upper + modulated, 1.0f);
        if (a >= b)
            return;
        g.setColour (colour.withAlpha (alpha));
        g.fillPath (ringSegment (square, KnobImages::angleFor (a), KnobImages::angleFor (b), innerFraction));
    };

    if (trail.frozenCount > 0)
    {
        const int n = trail.frozenCount;
        for (int i = 0; i < n; ++i)
            drawPair (trail.frozenUpper[(size_t) i], trail.frozenLower[(size_t) i],
                      ((float) i / (float) n * 0.05f + 0.005f) * trail.frozenAlpha);
    }
    else if (trail.writeCount > 0)
    {
        const int n = juce::jmin (trail.writeCount, ModTrail::size);
        for (int i = 0; i < n; ++i)
        {
            // Walks the ring buffer from the oldest entry kept to the newest. With a size of 8 and
            // a writeCount of 11 it starts at slot 3. Opacity rises with i from 0.005 towards
            // 0.055.
            const auto index = (size_t) ((trail.writeCount - n + i) % ModTrail::size);
            drawPair (trail.upper[index], trail.lower[index], (float) i / (float) n * 0.05f + 0.005f);
        }
    }
}

void HM_Slider::paintKnob (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const auto v = param->getValue();
    if (labelOnly || w < 26 || h < 26 || std::isnan (v))
        return;

    // Leaves 4 pixels on each side and above, and 14 below. A 60 by 70 knob gets a circle of 52;
    // one of 26 by 26 gets 8 and is not drawn.
    const auto d = (float) juce::jmin (w - 8, h - 18);
    if (d < 10.0f)
        return;

    const auto square = juce::Rectangle<float> ((float) (w / 2) - d / 2.0f, 4.0f, d, d);
    const auto angle = KnobImages::angleFor (v);

    images.paintTrack (g, w, h, knobDarkColour, findColour (StyleColourIds::shade));

    // The arc path is rebuilt only when its angle, place or size has changed; other repaints reuse
    // it.
    if (angle != arcAngle || square.getX() != arcX || square.getY() != arcY || d != arcSize)
    {
        arcAngle = angle;
        arcX = square.getX();
        arcY = square.getY();
        arcSize = d;
        valueArc = ringSegment (square, KnobImages::angleFor (0.0f), angle, 0.8f);
    }
    // Brightness follows the value, from 0.35 at 0 through 0.675 at one half to 1 at the top.
    g.setColour (param->getParam()->recording ? juce::Colours::red.withAlpha (0.5f)
                                              : knobColour.withBrightness (0.35f + 0.65f * v));
    g.fillPath (valueArc);

    const auto& current = param->getCurrentRange();
    const auto& max = param->getMaxRange();
    if (current.start != max.start || current.end != max.end)
    {
        // A narrowed range is marked on the scale of the full one: 20 to 50 within a linear 0 to
        // 100 covers 0.2 to 0.5. The limits are clamped first, because the conversion expects a
        // value inside its range.
        const auto start = max.convertTo0to1 (juce::jlimit (max.start, max.end, current.start));
        const auto end = max.convertTo0to1 (juce::jlimit (max.start, max.end, current.end));
        g.setColour (juce::Colours::yellow.withAlpha (0.3f));
        g.fillPath (ringSegment (square, KnobImages::angleFor (start), KnobImages::angleFor (end), 0.8f));
    }

    const auto m = juce::jlimit (0.0f, 1.0f, v + param->getVisualModValue());
    fillTrail (g, m, 0.7f, square);

    if (m != v)
    {
        const auto colour = outermostMasterColour().withAlpha (0.5f);
        // Modulation may pull downwards, so the angles are sorted: value 0.7 with -0.2 gives an
        // arc from 0.5 to 0.7.
        const auto a1 = juce::jmin (angle, KnobImages::angleFor (m)), a2 = juce::jmax (angle, KnobImages::angleFor (m));
        g.setColour (colour);
        g.fillPath (ringSegment (square, a1, a2, 0.45f));
        g.setColour (colour.withAlpha (1.0f));
        g.strokePath (ringSegment (square, a1, a2, 0.8f), juce::PathStrokeType (1.0f));
    }

    images.paintBodyAndHighlights (g, w, h, v, knobColour, KnobImages::lightAngleFor (*this));
}

void HM_Slider::paintLinkOverlay (juce::Graphics& g, bool hover)
{
    if (!sharedData->modLinkMode)
        return;

    auto* value = param->getParam();
    // Only an AUDIO modulator can be refused here. The dark wash then replaces the highlight, even
    // under the mouse.
    if (auto* mod = sharedData->getFocusedMod();
        mod != nullptr && mod->getType() == AutoMod::AUDIO && !value->acceptsAudioRateModulation)
    {
        g.fillAll (juce::Colours::black.withAlpha (0.5f)); // not linkable
        return;
    }

    juce::Colour colour = juce::Colours::white;
    const bool linked = value->hasAnyModLinks();
    // The mouse takes precedence over an existing link, so the colour under the pointer is that of
    // the link being made.
    if (hover)
        colour = sharedData->modLinkColour;
    else if (linked)
    {
        colour = outermostMasterColour();
        if (value->modulationColour != juce::Colours::yellow)
            colour = colour.interpolatedWith (value->modulationColour, 0.3f);
    }

    g.setColour (colour.withAlpha (hover || linked ? 0.3f : 0.125f));
    g.fillAll();
    if (hover)
    {
        g.setColour (colour);
        g.drawRect (getLocalBounds(), 1);
    }
}
