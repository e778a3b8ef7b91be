#pragma once

#include "ui/ColorShiftingComponent.h"

class SimpleLimiter;

/** A narrow strip for one limiter: an on/off button, a vertical threshold bar (-12 ... -3 dB) that doubles as
    the gain-reduction meter (24 dB full scale), and attack and release knobs in milliseconds, converted to the
    limiter's samples at the internal rate. The limiter is the model and not a host parameter: the strip
    writes to it only what the user moves, and shows what it holds (clamped to the controls' ranges) without
    writing that back. Message thread; the meter reads the audio thread's last gain without a lock. */
class LimiterControl : public SyncRepaintComponent, public juce::ChangeListener
{
public:
    /** The limiter must outlive the strip. */
    explicit LimiterControl (SimpleLimiter* limiter);
    ~LimiterControl() override;

    /** Shows the limiter's values; only once the strip is on screen. */
    void refreshUI();

    void paint (juce::Graphics&) override;
    void resized() override;
    /** A frame when the limiter's gain (the meter) or its switch changed. */
    bool hasNewFrame() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override { refreshUI(); }

    /** The meter's length as a fraction of the bar for a linear gain: 0 at unity, 1 at 24 dB of reduction. */
    static float meterFraction (float gain);

    SimpleLimiter* limiter;
    juce::DrawableButton enableButton{"enable", juce::DrawableButton::ImageFitted};
    juce::Slider thresholdSlider{juce::Slider::LinearBarVertical, juce::Slider::NoTextBox};
    juce::Slider attackSlider{juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox};
    juce::Slider releaseSlider{juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox};

private:
    float rate() const;

    float gainSeen = -1.0f;
    bool onSeen = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LimiterControl)
};
