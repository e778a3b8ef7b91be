#pragma once

// A free two-parameter pad: a press or drag sets an X and a Y parameter at once (inside one host gesture
// per press), a glowing spot follows the position, and two thin sliders along the left and bottom edges
// show the values, fading away while the pad is dragged. It works on two private parameters until it is
// linked to two given parameters or, through an effects referencer, to the first two parameters of an
// effect, whose name it then takes. Message thread only.

#include "processor/InternalPlugin.h"
#include "ui/ColorShiftingComponent.h"
#include "ui/HM_Slider.h"

#include <memory>

/** A shared handle to one effect that pads (and other views) can follow: it names the effect and hands out
    its parameter array, and announces with a change message whenever it is pointed at another effect. */
class EffectsReferencer : public juce::ReferenceCountedObject, public juce::ChangeBroadcaster
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<EffectsReferencer>;

    explicit EffectsReferencer (InternalPlugin* effect = nullptr) { setEffect (effect); }

    /** Refers to the effect (null: none), takes its name and sends a change message. */
    void setEffect (InternalPlugin* newEffect)
    {
        effect = newEffect;
        name = newEffect != nullptr ? newEffect->getName() : juce::String();
        sendChangeMessage();
    }

    /** The referred effect, null when none or gone. */
    InternalPlugin* getEffect() const { return effect.get(); }

    /** The referred effect's parameters, null when none or gone. */
    ObjectWithParamArray* getParamArray() const { return effect.get(); }

    /** The effect's name as views show it. */
    juce::Value name;

private:
    juce::WeakReference<InternalPlugin> effect;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EffectsReferencer)
};

class XY : public ColorShiftingComponent, public juce::Value::Listener, public juce::ChangeListener
{
public:
    XY();
    ~XY() override;

    /** Follows the referred effect's name and first two parameters; only once the pad is on screen. */
    void refreshUI();

    /** Uses these parameters from now on (null keeps the current one of that axis). */
    void linkXY (MidiParam* x, MidiParam* y);

    /** Follows the effect of this referencer (null: none) and re-targets on each of its broadcasts. */
    void setFXRef (EffectsReferencer* ref);

    /** Sets both parameters from a pixel position in the pad. */
    void setXY (float x, float y);

    /** The normalised values a pixel position stands for: x across the area right of the value slider,
        y from the bottom edge (0) to the top edge (1), both clamped. */
    juce::Point<float> pixelToValues (juce::Point<float> position) const;

    /** The pixel position of a pair of normalised values; the inverse of pixelToValues. */
    juce::Point<float> valuesToPixel (float x, float y) const;

    /** The spot colour for an x value: the text colour turned towards a warmer hue near the edges. */
    juce::Colour getSpotColour (float x) const;

    MidiParam* getXParam() const { return xParam.get(); }
    MidiParam* getYParam() const { return yParam.get(); }
    HM_Slider& getXSlider() const { return *xSlider; }
    HM_Slider& getYSlider() const { return *ySlider; }

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void valueChanged (juce::Value&) override;

    /** The width of the strip on the left that holds the y slider; clicks there set x to 0. */
    static constexpr float sliderStrip = 20.0f;
    static constexpr int fadeOutMs = 1000, fadeInMs = 2000;

    EffectsReferencer::Ptr fxRef;
    juce::ComponentAnimator animator;

private:
    void bindParams (MidiParam* x, MidiParam* y);
    void retargetToEffect();
    void endGestures();

    std::unique_ptr<MidiParam> privateX, privateY;
    juce::WeakReference<MidiParam> xParam, yParam;
    std::unique_ptr<HM_Slider> xSlider, ySlider;
    juce::WeakReference<MidiParam> gestureX, gestureY;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (XY)
};
