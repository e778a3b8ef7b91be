/*
 * Turns three sliders into a palette seed and runs a pop-up that ends its own life. A slider move
 * leads to applyColour(), which rebuilds the style sheet before it notifies the window, because
 * panels re-read their colours on that notice. A timer polls the keyboard focus and deletes the
 * object once the focus has gone elsewhere, so it has to be created with new and needs the focus,
 * or a takeFocus() call, before the first tick. takeFocus() sets settling, a press clears it, and
 * the timer reads it to choose between taking the focus back and closing.
 */
#include "editor/ColorShifter.h"

#include <functional>

ColorShifter::ColorShifter (juce::Colour seed)
{
    auto setUp = [this] (juce::Slider& s, double lo, double hi, double value)
    {
        s.setSliderStyle (juce::Slider::LinearHorizontal);
        s.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
        s.setRange (lo, hi, 0.0);
        // The seed is clamped to the slider's range, so a grey seed with saturation 0 starts at
        // 0.1. No notification is sent, so opening the pop-up leaves the palette as it is until
        // the user moves something.
        s.setValue (juce::jlimit (lo, hi, value), juce::dontSendNotification);
        s.addListener (this);
        addAndMakeVisible (s);
    };
    setUp (hue, 0.0, 1.0, seed.getHue());
    setUp (saturation, 0.1, 0.66, seed.getSaturation());
    setUp (brightness, 0.05, 0.95, seed.getBrightness());

    addMouseListener (this, true);
    setAlwaysOnTop (true);
    setWantsKeyboardFocus (true);
    setFocusContainerType (juce::Component::FocusContainerType::keyboardFocusContainer);
    startTimer (100);
}

namespace
{
/** Calls back at the application's next press, anywhere. */
class NextPress : public juce::MouseListener
{
public:
    explicit NextPress (std::function<void()> pressed)
        : onPress (std::move (pressed))
    {
        juce::Desktop::getInstance().addGlobalMouseListener (this);
    }
    ~NextPress() override { juce::Desktop::getInstance().removeGlobalMouseListener (this); }

    void mouseDown (const juce::MouseEvent&) override { onPress(); }

private:
    std::function<void()> onPress;
};
} // namespace

ColorShifter::~ColorShifter()
{
    pressWatch.reset();
    removeMouseListener (this);
}

void ColorShifter::takeFocus()
{
    if (!isShowing())
        return;

    // Where the window's focus return will put the focus: the component focused now, or, while the window
    // itself is without the focus (a menu's window had it), the one it last held.
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    if (focused == nullptr)
        if (auto* peer = getPeer())
            focused = peer->getLastFocusedSubcomponent();
    focusReturnsTo = focused;
    settling = true;
    // The callback just clears the flag. Resetting pressWatch in it would destroy the function
    // while it runs, so timerCallback() does that on a later tick.
    pressWatch = std::make_unique<NextPress> (
        [safe = juce::Component::SafePointer<ColorShifter> (this)]
        {
            if (auto* shifter = safe.getComponent())
                shifter->settling = false;
        });
    grabKeyboardFocus();
}

juce::Colour ColorShifter::getColour() const
{
    return juce::Colour::fromHSV ((float) hue.getValue(), (float) saturation.getValue(), (float) brightness.getValue(),
                                  1.0f);
}

void ColorShifter::applyColour()
{
    // Under another look-and-feel no colours are rebuilt, but the window is still told to refresh.
    if (auto* sheet = dynamic_cast<StyleSheet*> (&getLookAndFeel()))
        sheet->buildColors (getColour());
    if (auto* top = getTopLevelComponent())
        top->sendLookAndFeelChange();
    repaint();
}

void ColorShifter::sliderValueChanged (juce::Slider*) { applyColour(); }

void ColorShifter::buttonClicked (juce::Button*) { applyColour(); }

void ColorShifter::mouseDrag (const juce::MouseEvent&) { applyColour(); }

void ColorShifter::timerCallback()
{
    // The press that ended the settling is over by now.
    if (!settling)
        pressWatch.reset();
    // True for a focused slider as well, so working the sliders keeps the pop-up open.
    if (hasKeyboardFocus (true))
        return;

    if (settling)
    {
        // While settling, focus that is nowhere or back at the remembered component doesn't close
        // the pop-up. Focus on a third component does, even before a press.
        auto* focused = juce::Component::getCurrentlyFocusedComponent();
        if (focused == nullptr || focused == focusReturnsTo.get())
        {
            // Only from a window that has the focus: the shifter never takes it from another application.
            if (auto* peer = getPeer(); peer != nullptr && peer->isFocused())
                grabKeyboardFocus();
            return;
        }
    }

    // Stopping and detaching come before the delete, as no member may be touched after it.
    stopTimer();
    if (auto* parent = getParentComponent())
        parent->removeChildComponent (this);
    delete this;
}

void ColorShifter::resized()
{
    // At 150 x 150 a row is 142 / 3, about 47.3 px, which puts the sliders at y 27, 75 and 122.
    // paint() places the labels and the rainbow strip relative to these bounds.
    const float row = (float) (getHeight() - 8) / 3.0f;
    const int w = getWidth() - 20;
    hue.setBounds (10, (int) (0.5f * row + 4.0f), w, 15);
    saturation.setBounds (10, (int) (1.5f * row + 4.0f), w, 15);
    brightness.setBounds (10, (int) (2.5f * row + 4.0f), w, 15);
}

void ColorShifter::paint (juce::Graphics& g)
{
    g.fillAll (findColour (StyleColourIds::tone1));

    juce::ColourGradient rainbow (juce::Colours::red, 0.0f, 0.0f, juce::Colours::red, (float) getWidth(), 0.0f, false);
    // Hue is a circle, so the strip is red at both ends, and nine stops a tenth of a turn apart
    // fill the way between.
    for (int i = 1; i <= 9; ++i)
        rainbow.addColour (0.1 * i, juce::Colours::red.withRotatedHue (0.1f * (float) i));
    g.setGradientFill (rainbow);
    g.fillRect (hue.getX(), hue.getBottom(), hue.getWidth(), 4);

    g.setColour (findColour (StyleColourIds::text));
    g.setFont (StyleSheet::getFont (juce::FontOptions ({}, 12.0f, juce::Font::italic), 0.0f));
    const std::pair<juce::Slider*, const char*> labels[] = {
        {&hue, "Color"}, {&saturation, "Saturation"}, {&brightness, "Brightness"}};
    for (const auto& [slider, text] : labels)
        g.drawText (text, slider->getX(), slider->getY() - 14, slider->getWidth(), 12, juce::Justification::centred,
                    true);

    if (getWidth() < 8 || getHeight() < 8)
        return;

    auto top = findColour (StyleColourIds::tone2).withMultipliedBrightness (0.5f);
    auto bottom = findColour (StyleColourIds::tone1).withRotatedHue ((float) getWidth() / 15000.0f);
    if (isMouseOverOrDragging (true))
    {
        top = top.withMultipliedBrightness (1.2f);
        bottom = bottom.withMultipliedBrightness (1.25f);
    }
    if (hasKeyboardFocus (true))
    {
        bottom = bottom.withMultipliedBrightness (1.5f);
        top = top.withMultipliedBrightness (1.4f);
    }
    g.setGradientFill (juce::ColourGradient (top, 0.0f, 0.0f, bottom, 0.0f, (float) getHeight(), false));
    g.drawRect (getLocalBounds(), 2);
}
