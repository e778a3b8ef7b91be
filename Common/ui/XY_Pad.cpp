/*
 * Sets two parameters from one press or drag and paints a spot where their values stand. The pad
 * starts on two parameters of its own; once setFXRef has given it an effect, refreshUI or a change
 * message moves the pad and its two sliders onto the effect's first two parameters. A press opens
 * a host gesture, pixelToValues turns positions into values until the release, and valuesToPixel,
 * its inverse, places the spot.
 */
#include "ui/XY_Pad.h"

#include "ui/RefreshGuard.h"

XY::XY()
{
    privateX = std::make_unique<MidiParam> ("X", juce::NormalisableRange<float> (0.0f, 1.0f));
    privateY = std::make_unique<MidiParam> ("Y", juce::NormalisableRange<float> (0.0f, 1.0f));
    xParam = privateX.get();
    yParam = privateY.get();

    xSlider = std::make_unique<HM_Slider> (privateX.get());
    ySlider = std::make_unique<HM_Slider> (privateY.get());
    addAndMakeVisible (*xSlider);
    addAndMakeVisible (*ySlider);

    // The sliders only show the values: every press lands on the pad.
    setInterceptsMouseClicks (true, false);
    setRepaintsOnMouseActivity (true);

    refreshUI();
}

XY::~XY()
{
    animator.cancelAllAnimations (false);
    // A pad destroyed in mid-drag would otherwise leave the host with a gesture that never ends.
    endGestures();

    if (fxRef != nullptr)
    {
        fxRef->removeChangeListener (this);
        fxRef->name.removeListener (this);
    }
}

//==============================================================================
void XY::bindParams (MidiParam* x, MidiParam* y)
{
    xParam = x;
    yParam = y;
    // The sliders move to the new parameters before a private one is deleted below, so they are
    // not left pointing at it.
    xSlider->setMidiParam (x, false);
    ySlider->setMidiParam (y, false);

    // A private parameter goes once nothing uses it; parameters of others are never deleted here.
    if (privateX != nullptr && x != privateX.get())
        privateX.reset();
    if (privateY != nullptr && y != privateY.get())
        privateY.reset();

    repaint();
}

void XY::linkXY (MidiParam* x, MidiParam* y)
{
    // Null keeps that axis: linking x alone frees privateX and leaves y where it is, even on
    // privateY.
    bindParams (x != nullptr ? x : xParam.get(), y != nullptr ? y : yParam.get());
}

void XY::retargetToEffect()
{
    auto* array = fxRef != nullptr ? fxRef->getParamArray() : nullptr;
    if (array == nullptr)
        return;

    bindParams (array->getMidiParam (0), array->getMidiParam (1));
    xSlider->linkableParams = array;
    ySlider->linkableParams = array;
}

void XY::refreshUI()
{
    if (!isReadyForRefresh (*this, *sharedData))
        return;

    if (fxRef == nullptr || fxRef->getEffect() == nullptr)
        return;

    setName (fxRef->name.toString());
    retargetToEffect();
}

void XY::setFXRef (EffectsReferencer* ref)
{
    if (fxRef != nullptr)
    {
        fxRef->removeChangeListener (this);
        fxRef->name.removeListener (this);
    }

    // Null is allowed: the pad stops listening but stays bound to the parameters it has, because
    // refreshUI then returns early.
    fxRef = ref;

    if (fxRef != nullptr)
    {
        fxRef->addChangeListener (this);
        fxRef->name.addListener (this);
    }

    refreshUI();
}

void XY::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    // Done here as well, because refreshUI skips the retarget while its guard says the pad is not
    // ready.
    if (fxRef != nullptr && source == fxRef.get() && fxRef->getEffect() != nullptr)
        retargetToEffect();

    refreshUI();
}

void XY::valueChanged (juce::Value&) { repaint(); }

//==============================================================================
juce::Point<float> XY::pixelToValues (juce::Point<float> position) const
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    const auto usable = w - sliderStrip;
    // Were the strip 20 wide on a pad of 220, position 120 would give 100 / 200 = 0.5, and a press
    // inside the strip a negative number, clamped to 0. A pad with no usable width gives 0 instead
    // of dividing by zero.
    const auto x = usable > 0.0f ? (position.x - sliderStrip) / usable : 0.0f;
    const auto y = h > 0.0f ? 1.0f - position.y / h : 0.0f;
    return {juce::jlimit (0.0f, 1.0f, x), juce::jlimit (0.0f, 1.0f, y)};
}

juce::Point<float> XY::valuesToPixel (float x, float y) const
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    return {sliderStrip + x * (w - sliderStrip), (1.0f - y) * h};
}

// The arguments are pixels of the pad, not parameter values.
void XY::setXY (float x, float y)
{
    const auto values = pixelToValues ({x, y});
    if (auto* px = xParam.get())
        px->updateValue (values.x, true, 0.0);
    if (auto* py = yParam.get())
        py->updateValue (values.y, true, 0.0);
}

// Ends the gestures on the parameters that were pressed, not on the ones bound now, which a
// retarget may have replaced during the drag. Clearing both makes a second call do nothing.
void XY::endGestures()
{
    if (auto* x = gestureX.get())
        x->endGesture();
    if (auto* y = gestureY.get())
        y->endGesture();
    gestureX = nullptr;
    gestureY = nullptr;
}

void XY::mouseDown (const juce::MouseEvent& e)
{
    if (e.eventComponent == this)
    {
        // One host gesture per press, so touch automation holds for the whole drag.
        endGestures();
        gestureX = xParam.get();
        gestureY = yParam.get();
        if (auto* x = gestureX.get())
            x->startGesture();
        if (auto* y = gestureY.get())
            y->startGesture();

        setXY (e.position.x, e.position.y);
    }

    animator.fadeOut (xSlider.get(), fadeOutMs);
    animator.fadeOut (ySlider.get(), fadeOutMs);
    repaint();
}

void XY::mouseDrag (const juce::MouseEvent& e)
{
    if (e.eventComponent == this)
        setXY (e.position.x, e.position.y);
    repaint();
}

void XY::mouseUp (const juce::MouseEvent&)
{
    endGestures();
    animator.fadeIn (xSlider.get(), fadeInMs);
    animator.fadeIn (ySlider.get(), fadeInMs);
}

void XY::resized()
{
    ySlider->setBounds (5, 5, 10, getHeight() - 15);
    xSlider->setBounds (15, getHeight() - 15, getWidth() - 20, 10);
}

//==============================================================================
juce::Colour XY::getSpotColour (float x) const
{
    const auto text = findColour (StyleColourIds::text);
    const auto a = text.withRotatedHue (-0.05f);
    const auto b = text.withRotatedHue (0.1f);
    // The weight is 0 in the middle and 1 at either side: x 0.25 and x 0.75 both give 0.5.
    return a.interpolatedWith (b, 2.0f * std::abs (x - 0.5f));
}

void XY::paint (juce::Graphics& g)
{
    auto* xp = xParam.get();
    auto* yp = yParam.get();
    if (xp == nullptr || yp == nullptr || xp->getParam() == nullptr || yp->getParam() == nullptr)
        return;

    const auto x = xp->getValue(), y = yp->getValue();
    const auto w = getWidth(), h = getHeight();
    const auto width = (float) w, height = (float) h;

    const auto m = 2.0f * std::abs (x - 0.5f);
    const auto c = getSpotColour (x);
    const auto b = findColour (StyleColourIds::text).withRotatedHue (0.1f);

    // The spot, and its mirror image through the centre, which brightens the rim on the far side.
    const auto spot = valuesToPixel (x, y);
    const auto mirror = valuesToPixel (1.0f - x, 1.0f - y);

    // The radius reaches from the spot to a fixed point, so the glow tightens as the spot nears
    // it. The stop at 0.1 is the brightest, which makes a ring around the spot.
    juce::ColourGradient glow (c.withAlpha (0.2f), spot, c.withAlpha (0.0f), {(float) (2 * w / 3), (float) (h / 3)},
                               true);
    glow.addColour (0.1, c.withAlpha (0.5f));
    g.setGradientFill (glow);
    g.fillAll();

    juce::ColourGradient rim (c.withAlpha (0.3f), mirror, c.withAlpha (0.1f), {width / 2.0f, height / 2.0f}, true);
    rim.addColour (0.1, c.withAlpha (0.6f));
    g.setGradientFill (rim);
    g.drawRect (2, 2, w - 4, h - 4, 3);

    // At the sides c has already become b, so haze and glow share one colour; in the middle the
    // haze is b while the glow has the other hue.
    const auto d = b.interpolatedWith (c, m);
    juce::ColourGradient haze (d.withAlpha (0.1f), mirror, d.withAlpha (0.0f), {(float) (w / 3), (float) (2 * h / 3)},
                               true);
    haze.addColour (0.2, d.withAlpha (0.0f));
    g.setGradientFill (haze);
    g.fillAll();

    g.setColour (findColour (StyleColourIds::accent));
    g.drawEllipse (juce::Rectangle<float> (10.0f, 10.0f).withCentre (spot), 1.0f);

    g.setColour (findColour (StyleColourIds::tone2));
    g.drawRect (0, 0, w, h, 1);
}
