/*
 * Edits a limiter's threshold, attack, release and on/off switch, and shows its gain reduction as
 * a bar behind the threshold slider. User moves go straight to the limiter through the control
 * callbacks, while refreshUI carries its values the other way. The limiter keeps attack and
 * release in samples and the sliders show milliseconds, so both directions convert with rate().
 * hasNewFrame reports when the gain or the switch has moved.
 */
#include "panels/LimiterControl.h"

#include "audio/SimpleLimiter.h"
#include "ui/RefreshGuard.h"

#include <cmath>

LimiterControl::LimiterControl (SimpleLimiter* l)
    : limiter (l)
{
    if (auto* style = dynamic_cast<StyleSheet*> (&getLookAndFeel()))
        enableButton.setImages (&style->powerOffIcon, nullptr, nullptr, nullptr, &style->powerOnIcon);
    enableButton.setClickingTogglesState (true);

    thresholdSlider.setRange (-12.0, -3.0);
    thresholdSlider.setValue (-3.0, juce::dontSendNotification);
    // The reduction bar is painted by this component, beneath its children, so the slider's track
    // must be transparent for it to show through.
    thresholdSlider.setColour (juce::Slider::trackColourId, juce::Colours::transparentBlack);
    attackSlider.setRange (0.1, 20.0);
    attackSlider.setTextValueSuffix ("ms");
    attackSlider.setNumDecimalPlacesToDisplay (0);
    releaseSlider.setRange (5.0, 2500.0);
    releaseSlider.setTextValueSuffix ("ms");
    releaseSlider.setNumDecimalPlacesToDisplay (0);

    for (auto* c :
         std::initializer_list<juce::Component*>{&thresholdSlider, &attackSlider, &releaseSlider, &enableButton})
        addAndMakeVisible (c);

    // Only the user's moves reach the limiter: refreshUI sets the controls without notification, so a value
    // clamped for display is never written back.
    thresholdSlider.onValueChange = [this] { limiter->setThreshold ((float) thresholdSlider.getValue()); };
    // Milliseconds to samples: 20 ms at 44100 Hz gives 882. refreshUI applies the inverse, so the
    // two must change together.
    attackSlider.onValueChange = [this] { limiter->setAttack (rate() * (float) attackSlider.getValue() / 1000.0f); };
    releaseSlider.onValueChange = [this] { limiter->setRelease (rate() * (float) releaseSlider.getValue() / 1000.0f); };
    enableButton.onClick = [this] { limiter->useLimiter.store (enableButton.getToggleState()); };

    enableButton.setToggleState (limiter->useLimiter.load(), juce::dontSendNotification);
    limiter->addChangeListener (this);
}

// The limiter must outlive this control, since it is still used here.
LimiterControl::~LimiterControl() { limiter->removeChangeListener (this); }

float LimiterControl::rate() const
{
    const auto r = sharedData->getInternalSampleRate();
    // Falls back to 44100 while no positive rate is known, which also keeps refreshUI from
    // dividing by zero.
    return r > 0.0f ? r : 44100.0f;
}

void LimiterControl::refreshUI()
{
    if (!isReadyForRefresh (*this, *sharedData))
        return;

    enableButton.setToggleState (limiter->useLimiter.load(), juce::dontSendNotification);
    thresholdSlider.setValue (limiter->getThreshold(), juce::dontSendNotification);
    attackSlider.setValue (limiter->getAttack() * 1000.0f / rate(), juce::dontSendNotification);
    releaseSlider.setValue (limiter->getRelease() * 1000.0f / rate(), juce::dontSendNotification);
}

void LimiterControl::resized()
{
    const auto w = getWidth(), h = getHeight();
    enableButton.setBounds (0, 0, 20, 20);
    thresholdSlider.setBounds (0, 70, 20, h - 74);
    // At 50 pixels or narrower the two knobs keep their previous bounds, which are empty if the
    // view was never wider; paint then leaves out their letters.
    if (w > 50)
    {
        attackSlider.setBounds (w - 37, (int) ((float) (h / 3) - 16.5f), 33, 33);
        releaseSlider.setBounds (w - 37, (int) ((float) (2 * h / 3) - 16.5f + 10.0f), 33, 33);
    }
}

// Maps 0 to 24 dB of reduction onto 0 to 1. A gain of 0.5 is about -6 dB and gives 0.25; a gain of
// 1 or more gives 0. Zero or negative gain skips the logarithm, counts as -100 dB and gives 1.
float LimiterControl::meterFraction (float gain)
{
    const auto reduction = gain > 0.0f ? juce::jmax (20.0f * std::log10 (gain), -100.0f) : -100.0f;
    return juce::jlimit (0.0f, 1.0f, -reduction / 24.0f);
}

// Each call stores what it saw, so a change is reported once; a second caller would miss it.
bool LimiterControl::hasNewFrame()
{
    const auto gain = limiter->getCurrentGain();
    const auto on = limiter->useLimiter.load();
    const bool moved = gain != gainSeen || on != onSeen;
    gainSeen = gain;
    onSeen = on;
    return moved;
}

void LimiterControl::paint (juce::Graphics& g)
{
    g.fillAll (findColour (StyleColourIds::tone1).withAlpha (0.66f));

    if (limiter->useLimiter.load())
    {
        const auto c = meterFraction (limiter->getCurrentGain());
        const auto bar = thresholdSlider.getBounds();
        g.setColour (juce::Colours::gold.withBrightness (0.6f * c + 0.3f).withRotatedHue (0.07f * c));
        // The bar grows downwards from the top, inset by 2 pixels and capped to stay inside the
        // slider: at height 226 and c 0.25 it is 56 pixels tall.
        g.fillRect (bar.getX() + 2, bar.getY() + 2, juce::jmax (0, bar.getWidth() - 4),
                    juce::jmax (0, juce::jmin (bar.getHeight() - 4, (int) ((float) bar.getHeight() * c))));
    }

    g.setColour (findColour (StyleColourIds::text).withAlpha (0.66f));
    g.setFont (juce::Font (juce::FontOptions (13.0f)));
    for (const auto& [text, knob] : {std::pair<const char*, juce::Slider*>{"A", &attackSlider}, {"R", &releaseSlider}})
        if (!knob->getBounds().isEmpty())
            g.drawText (text, knob->getX(), knob->getY() - 20, knob->getWidth(), 17, juce::Justification::centred);

    const juce::Graphics::ScopedSaveState state (g);
    // A quarter turn anticlockwise about (10, 53) takes the text box's left edge, x -5, to y 68
    // and its right edge, x 41, to y 22, so left-justified text starts at the bottom.
    g.addTransform (juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi, 10.0f, 53.0f));
    // The caption runs up the strip between the switch and the bar, from just above the bar (y 68) to just
    // below the switch (y 22): 46 pixels.
    g.setFont (juce::Font (juce::FontOptions (11.0f)));
    g.drawFittedText (juce::String ("Limiter").toUpperCase(), -5, 43, 46, 20, juce::Justification::centredLeft, 1,
                      0.7f);
}
