/*
 * Ties a knob to one parameter and keeps its caption, enablement and cached images in step with
 * it. Change messages from the parameter are gathered into one asynchronous refresh, which updates
 * the name where the knob follows it and repaints. A timer covers what sends no such message here:
 * movement on screen, running automation and the extremes of audio-rate modulation. The parameter
 * can vanish at any time, so code reaching through the weak reference tests it first, often with
 * isLive.
 */
#include "ui/HM_Slider.h"

#include "ui/CaptionLayout.h"
#include "ui/KeptImage.h"
#include "ui/RefreshGuard.h"

HM_Slider::HM_Slider (MidiParam* p)
{
    if (p != nullptr)
    {
        setName (p->getDisplayName());
        label.nameText = p->getDisplayName();
        label.juce::Label::setName (p->getDisplayName());
        label.setText (p->getDisplayName(), juce::sendNotification);
    }

    setRepaintsOnMouseActivity (true);
    setOpaque (false);
    // The knob's face is kept as drawn: a repaint of a scope or graph under it shows the face again without
    // drawing it, and only a change of the knob itself (value, modulation, colour, size) draws it anew.
    cantrel::keepAsImage (*this);
    setWantsKeyboardFocus (true);
    label.setJustificationType (juce::Justification::centred);
    label.setWantsKeyboardFocus (false);
    addAndMakeVisible (label);
    label.addListener (this);

    // The name is already set above, hence no rename. With a null parameter this call finds
    // nothing to bind and names the knob "-".
    setMidiParam (p, false);
    refreshUI();
    startTimer (timerMs);
}

HM_Slider::~HM_Slider()
{
    // Callbacks are stopped before anything is taken apart, and AsyncUpdater expects no update to
    // be pending when it is destroyed.
    stopTimer();
    cancelPendingUpdate();
    if (auto* p = param.get())
        p->removeChangeListener (this);
    label.removeListener (this);
}

void HM_Slider::setMidiParam (MidiParam* newParam, bool rename)
{
    if (newParam != param.get())
    {
        // The old parameter must be left before the reference is overwritten; afterwards it could
        // no longer be reached and would go on calling this knob.
        if (auto* old = param.get())
            old->removeChangeListener (this);

        param = newParam;

        if (auto* p = param.get())
        {
            p->addChangeListener (this);
            // referTo works through param, so the new reference has to be in place by now.
            referTo (p->getParam());
        }
        refreshUI();
    }

    if (auto* p = param.get())
    {
        if (rename && getName() != p->getDisplayName())
        {
            setName (p->getDisplayName());
            refreshLabel();
        }
    }
    else if (getName() != "-")
    {
        setName ("-");
        refreshLabel();
    }

    refreshLabel();
}

void HM_Slider::referTo (ParameterValueObject* value)
{
    // A null value only clears the name, so the caption falls back to the parameter's display
    // name; the binding and enablement stay as they were.
    if (value == nullptr)
    {
        if (getName().isNotEmpty())
            setName ({});
        refreshLabel();
        return;
    }

    if (auto* p = param.get())
        p->setParam (value, true);
    refreshUI();
    // Enablement is copied here, at the time of the call; setEnabled then leads to
    // enablementChanged, which dims a disabled knob to half opacity.
    followedParamEnabled = (bool) value->enabled.getValue();
    setEnabled (followedParamEnabled);
}

bool HM_Slider::canRefresh() const { return isReadyForRefresh (*this, *sharedData) && isLive(); }

void HM_Slider::refreshUI()
{
    // A refused refresh is dropped, not queued. The guard includes isLive, so param can be used
    // below without another test.
    if (!canRefresh())
        return;

    if (linkableParams != nullptr || followParamName)
    {
        if (getName() != param->getDisplayName())
        {
            setName (param->getDisplayName());
            refreshLabel();
        }
        refreshLabel();
    }
    repaint();
}

void HM_Slider::refreshLabel()
{
    juce::String text = getName();
    if (text.isEmpty())
        if (auto* p = param.get())
            text = p->getDisplayName();

    label.nameText = text;
    label.juce::Label::setName (text);
    // The notification comes back to this knob's labelTextChanged, which is empty, so no loop
    // starts.
    label.setText (text, juce::sendNotification);
    label.refreshSliderLink (this);
    label.setVisible (showLabel);
    copyColoursToLabel();
}

void HM_Slider::copyColoursToLabel()
{
    // Only colours set on the knob itself are passed on; for the others the caption keeps its own
    // lookup.
    for (const auto id : {StyleColourIds::background, StyleColourIds::tone1, StyleColourIds::tone2,
                          StyleColourIds::tone3, StyleColourIds::text, StyleColourIds::shade, StyleColourIds::seed})
        if (isColourSpecified (id))
            label.setColour (id, findColour (id));
    if (isColourSpecified (juce::Label::textColourId))
        label.setColour (juce::Label::textColourId, findColour (juce::Label::textColourId));
}

void HM_Slider::hideLabels()
{
    showLabel = false;
    label.setVisible (false);
}

void HM_Slider::setVisible (bool shouldBeVisible)
{
    ColorShiftingComponent::setVisible (shouldBeVisible);
    // Showing the knob does not bring back a caption that hideLabels turned off.
    label.setVisible (shouldBeVisible && showLabel);
}

void HM_Slider::enablementChanged() { setAlpha (isEnabled() ? 1.0f : 0.5f); }

void HM_Slider::lookAndFeelChanged()
{
    refreshLabel();
    images.markForRender (
        {KnobImages::track, KnobImages::body, KnobImages::highlights, KnobImages::rotatingHighlights});
    repaint();
}

void HM_Slider::resized()
{
    const int w = getWidth(), h = getHeight();
    // Besides having nothing to lay out, a zero height would be a divisor below.
    if (w == 0 || h == 0)
        return;

    if (style != juce::Slider::RotaryHorizontalVerticalDrag)
    {
        label.setBounds (0, 0, w, 15);
        return;
    }

    images.markForRender ({KnobImages::track, KnobImages::highlights, KnobImages::rotatingHighlights});
    images.layers[KnobImages::body].frameIndex = -1;
    images.layers[KnobImages::rotatingHighlights].frameIndex = -1;

    const auto ratio = (float) w / (float) h;
    // A size of 40 by 50 has a ratio of 0.8 and enough height, so the caption goes under the knob;
    // 200 by 20 has a ratio of 10, so the caption fills the whole bar.
    const bool knobShaped = drawAsKnob || (ratio > 0.5f && ratio < 2.0f && h >= 35);
    if (!labelOnly && knobShaped)
        label.setBounds (CaptionLayout::underKnob (w, h, label.getFont()));
    else
        label.setBounds (0, 0, w, h);
    label.setJustificationType (juce::Justification::centredBottom);
}

void HM_Slider::moved()
{
    images.markForRender ({KnobImages::highlights});
    repaint();
}

void HM_Slider::changeListenerCallback (juce::ChangeBroadcaster*) { triggerAsyncUpdate(); }

void HM_Slider::handleAsyncUpdate() { refreshUI(); }

void HM_Slider::setSkewFactor (double skew)
{
    if (isLive())
        param->setSkewFactor (skew);
}

double HM_Slider::valueToProportionOfLength (double value) const
{
    if (param == nullptr)
        return 0.0;
    const auto& range = param->getNormalisableRange();
    // Out-of-range values are pinned before the conversion and the result again after it: on an
    // unskewed range of 0 to 10, a value of 12 becomes 10 and gives 1.0.
    return juce::jlimit (0.0, 1.0, (double) range.convertTo0to1 (juce::jlimit (range.start, range.end, (float) value)));
}

double HM_Slider::proportionOfLengthToValue (double proportion) const
{
    if (param == nullptr)
        return 0.0;
    return (double) param->getNormalisableRange().convertFrom0to1 ((float) juce::jlimit (0.0, 1.0, proportion));
}

// This writes to the parameter and returns the value it then holds, so calling it is not a mere
// rounding query.
double HM_Slider::snapValue (double normalised, juce::Slider::DragMode)
{
    if (!isLive())
        return normalised;
    param->updateValue ((float) normalised, true, 0.0);
    return (double) param->getParamValue();
}

juce::String HM_Slider::getCustomPrefix() const { return isLive() ? customPrefix : juce::String(); }

juce::String HM_Slider::getUnits() const { return isLive() ? param->getUnits() : juce::String(); }

bool HM_Slider::isButtonMode() const
{
    if (!isLive())
        return false;
    const auto& range = param->getCurrentRange();
    // A range of exactly 0 to 1 with integer rounding leaves just two values, which makes the
    // parameter a switch.
    return range.start == 0.0f && range.end == 1.0f && param->getParam()->integerRounding;
}

void HM_Slider::toggleInverted()
{
    if (auto* p = param.get())
        p->setInverted (!p->isInverted());
    repaint();
}

void HM_Slider::timerCallback()
{
    if (!isLive())
        return;

    // moved() reports only movement within the parent, so the screen position is polled to catch a
    // parent or window that moves.
    const auto screen = getScreenPosition().toFloat();
    if (screen.x != lastScreenX || screen.y != lastScreenY)
    {
        lastScreenX = screen.x;
        lastScreenY = screen.y;
        images.markForRender ({KnobImages::highlights});
        // The face is kept as an image: it shows the new light only when it is drawn again.
        repaint();
    }

    if (param->isAutomating())
        repaint();

    auto* value = param->getParam();
    const auto upper = value->audioModPeakMax.load (std::memory_order_relaxed);
    const auto lower = value->audioModPeakMin.load (std::memory_order_relaxed);

    if (std::abs (upper) > 1.0e-6f || std::abs (lower) > 1.0e-6f)
    {
        // writeCount keeps growing while the slot wraps: with 48 slots, count 50 writes slot 2,
        // over the oldest entry. New modulation also cancels a fade still running.
        const auto index = (size_t) (trail.writeCount % ModTrail::size);
        trail.upper[index] = upper;
        trail.lower[index] = lower;
        ++trail.writeCount;
        trail.frozenCount = 0;
        trail.frozenAlpha = 0.0f;
        repaint();
    }
    else if (trail.writeCount > 0)
    {
        // Modulation has just stopped: keep the last ring, oldest first, and let it fade.
        const int n = juce::jmin (trail.writeCount, ModTrail::size);
        for (int i = 0; i < n; ++i)
        {
            // With a count of 50, n is 48 and the copy reads slots 2 to 47, then 0 and 1.
            const auto from = (size_t) ((trail.writeCount - n + i) % ModTrail::size);
            trail.frozenUpper[(size_t) i] = trail.upper[from];
            trail.frozenLower[(size_t) i] = trail.lower[from];
        }
        trail.frozenCount = n;
        trail.frozenAlpha = 1.0f;
        // Clearing the count makes this branch run once per stop and lets the next modulation
        // start an empty trail.
        trail.writeCount = 0;
        repaint();
    }

    if (trail.frozenCount > 0)
    {
        // The fade begins in the tick that froze the trail, so 0.9 is the first opacity painted.
        // It drops below 0.001 after 66 ticks, a little over two seconds at 33 ms each.
        trail.frozenAlpha *= 0.9f;
        if (trail.frozenAlpha < 0.001f)
        {
            trail.frozenCount = 0;
            trail.frozenAlpha = 0.0f;
        }
        repaint();
    }
}
