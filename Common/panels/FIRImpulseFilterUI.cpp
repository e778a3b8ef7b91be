/*
 * Builds the convolution stage's panel and its separate response view, both created on request
 * through the processor's two factory methods at the end. The panel makes sliders from the
 * processor's parameters and holds a response view of its own, while the view repaints itself from
 * a timer. Both keep a plain pointer to the processor.
 */
#include "panels/FIRImpulseFilterUI.h"

#include "effects/ConvolutionProcessor.h"
#include "ui/StyleSheet.h"

IR_Histogram::IR_Histogram (ConvolutionProcessor* p)
    : processor (p)
{
    setOpaque (true);
    startTimer (500);
}

IR_Histogram::~IR_Histogram() { stopTimer(); }

void IR_Histogram::paint (juce::Graphics& g)
{
    const auto w = getWidth(), h = getHeight();
    if (w <= 7 || h <= 7)
        return;

    // The view is opaque, so its inside is filled rather than left to whatever was drawn there before.
    g.fillAll (findColour (StyleColourIds::shade));

    auto top = findColour (StyleColourIds::tone2);
    // The top colour is darkened to half, and the bottom hue turns slightly with the width: 280
    // pixels give 280 / 15000, about 0.019 of a turn.
    top = top.withBrightness (top.getBrightness() * 0.5f);
    auto bottom = findColour (StyleColourIds::tone1).withRotatedHue ((float) w / 15000.0f);
    if (isMouseOverOrDragging())
    {
        top = top.withMultipliedBrightness (1.2f);
        bottom = bottom.withMultipliedBrightness (1.25f);
    }
    // Focus multiplies on top of the mouse highlight; with both, the bottom colour is brightened
    // by 1.25 * 1.5 = 1.875.
    if (hasKeyboardFocus (false))
    {
        bottom = bottom.withMultipliedBrightness (1.5f);
        top = top.withMultipliedBrightness (1.4f);
    }
    g.setGradientFill (juce::ColourGradient (top, 0.0f, 0.0f, bottom, 0.0f, (float) h, false));
    g.drawRect (getLocalBounds().toFloat(), 2.0f);
}

FIRImpulseFilterUI::FIRImpulseFilterUI (ConvolutionProcessor* p)
    : processor (p)
    , histogram (p)
{
    addAndMakeVisible (histogram);
    for (auto* param : processor->params)
        addAndMakeVisible (sliders.add (new HM_Slider (param)));

    // Under a look-and-feel that is not a StyleSheet the button is left without an image.
    if (auto* style = dynamic_cast<StyleSheet*> (&getLookAndFeel()))
        loadButton.setImages (&style->folderIcon);
    loadButton.setColour (juce::DrawableButton::backgroundColourId, juce::Colours::black);
    loadButton.setWantsKeyboardFocus (false);
    // Comes last because setting the size calls resized(), which places the slider created above.
    setSize (300, 120);
}

FIRImpulseFilterUI::~FIRImpulseFilterUI() { sliders.clear(); }

void FIRImpulseFilterUI::resized()
{
    const auto W = getWidth(), H = getHeight();
    if (auto* first = sliders[0])
        first->setBounds (10, 10, 20, 100);
    // At the initial 300 by 120 this is y 48 to 118, so the slider, which reaches down to 110,
    // overlaps it. The slider was added later and therefore lies in front.
    histogram.setBounds (10, H - 72, W - 20, 70);
    loadButton.setBounds (W - 42, 2, 40, 40);
}

//==============================================================================
juce::Component* ConvolutionProcessor::createNativeUI() { return new FIRImpulseFilterUI (this); }

juce::Component* ConvolutionProcessor::createIRGraph() { return new IR_Histogram (this); }
