/*
 * Lays out an overdrive's controls in three titled sections between an input and an output meter.
 * The constructor builds one knob per parameter in the processor's order, so a parameter index is
 * also a knob index, and the styling, captions and layout all rely on that. The layout runs from
 * left to right, each part placed from the edges of the one before, so the order of its statements
 * matters. paint then takes the title positions from the finished bounds.
 */
#include "panels/OverdriveUI.h"

#include "effects/OverdriveProcessor.h"
#include "panels/PanelHeader.h"
#include "panels/TransferCurve.h"

namespace
{
using P = OverdriveProcessor;

// Makes a meter double as the fader of one parameter, with the same -80 to 0 dB scale on both
// sides of the panel.
void attachFader (AudioLevelIndicator& meter, MidiParam* param)
{
    meter.addSliderParam (param, false);
    meter.minDb = -80.0f;
    meter.maxDb = 0.0f;
}
} // namespace

OverdriveUI::OverdriveUI (OverdriveProcessor* p)
    : processor (p)
    , oscilloscope (p)
    , spectrum (&p->multiBandEQ.analyser)
    , inputMeter (&p->inNode, "Drive")
    , outputMeter (&p->outNode, "Post")
{
    for (int i = 0; i < processor->getParameters().size(); ++i)
    {
        auto* knob = knobs.add (new HM_Slider (processor->params[i]));
        knob->style = juce::Slider::RotaryHorizontalVerticalDrag;
        addAndMakeVisible (knob);
    }

    addAndMakeVisible (inputMeter);
    attachFader (inputMeter, processor->params[P::driveIndex]);
    addAndMakeVisible (outputMeter);
    attachFader (outputMeter, processor->params[P::postGainIndex]);

    for (const auto index : {P::mixIndex, P::fattenIndex, P::distBIndex, P::distCIndex, P::distDIndex, P::distEIndex})
        if (auto* knob = knobs[index])
            knob->drawAsKnob = true;

    const std::pair<P::ParamIndex, const char*> captions[] = {
        {P::attackIndex, "A"}, {P::releaseIndex, "R"}, {P::thresholdIndex, "Level"}};
    for (const auto& [index, caption] : captions)
        if (auto* knob = knobs[index]; knob != nullptr && knob->getName() != caption)
        {
            // The label does not follow the name by itself here, hence the explicit refresh after
            // it.
            knob->setName (caption);
            knob->refreshLabel();
        }

    addAndMakeVisible (oscilloscope);
    addAndMakeVisible (spectrum);
    transferCurve = std::make_unique<TransferCurve> (&processor->compressor);
    addAndMakeVisible (*transferCurve);
    // Must stay last: it runs resized, which uses the transfer curve without a null test.
    setSize (600, 210);
}

OverdriveUI::~OverdriveUI()
{
    transferCurve.reset();
    // From the end, so that removing one knob does not shift those still to be removed.
    for (int i = knobs.size(); --i >= 0;)
        knobs.remove (i);
}

void OverdriveUI::resized()
{
    const auto w = (double) getWidth(), h = (double) getHeight();
    const auto place = [this] (int index, int x, int y, int width, int height)
    {
        if (auto* knob = knobs[index])
            knob->setBounds (x, y, width, height);
    };

    inputMeter.setBounds (0, 0, 35, (int) h);

    oscilloscope.setBounds (inputMeter.getRight() + 4, 12, (int) (0.4 * w), (int) (0.6 * h));
    // Five knobs share the scope's width in units of u, with a gap of 0.2 after the first: the
    // last starts at 4.2 and ends at 5.2. At w = 600 a unit is about 46 pixels.
    const auto u = 0.4 * w / 5.2;
    const double steps[] = {0.0, 1.2, 2.2, 3.2, 4.2};
    const auto distTop = oscilloscope.getBottom() + 4;
    // Needs the five distortion parameters to have consecutive indices; the equalizer and
    // compressor rows below need the same of their four.
    for (int i = 0; i < 5; ++i)
        place (P::fattenIndex + i, (int) (oscilloscope.getX() + steps[i] * u), distTop, (int) u, (int) h - distTop);

    spectrum.setBounds (oscilloscope.getRight() + 4, 12, (int) (0.15 * w), (int) (0.6 * h));
    const auto v = spectrum.getWidth() / 4;
    const auto eqTop = spectrum.getBottom() + 4;
    for (int k = 0; k < 4; ++k)
        place (P::loIndex + k, spectrum.getX() + k * v, eqTop, v, (int) h - eqTop - 4);

    const auto curveX = spectrum.getRight() + 4;
    // Takes the width that is left after reserving 35 for the output meter and 4 for the gap: at w
    // = 600 it starts at 377 and is 184 wide.
    transferCurve->setBounds (curveX, 12, (int) w - curveX - 35 - 4, (int) (0.6 * h));
    const auto c = transferCurve->getWidth() / 4;
    const auto compTop = transferCurve->getBottom() + 4;
    const auto compHeight = (int) h - compTop;
    for (int k = 0; k < 4; ++k)
        place (P::thresholdIndex + k, transferCurve->getX() + k * c, compTop, c, compHeight);

    // Ends level with the top of the compressor's knobs, leaving the corner below to the mix knob:
    // at h = 210 the meter is 142 high and the knob starts at 146.
    outputMeter.setBounds (transferCurve->getRight() + 4, 0, 35, (int) h - compHeight);
    place (P::mixIndex, outputMeter.getX(), outputMeter.getBottom() + 4, 35,
           (int) h - (outputMeter.getBottom() + 4) - 4);
}

void OverdriveUI::paint (juce::Graphics& g)
{
    const std::pair<juce::Component*, const char*> sections[] = {
        {&oscilloscope, "Distortion"}, {&spectrum, "Equalizer"}, {transferCurve.get(), "Compressor"}};
    // Each title fills the 12 pixels that resized keeps free above its section.
    for (const auto& [section, title] : sections)
        paintHeader (g, *this, title, {section->getX(), section->getY() - 12, section->getWidth(), 12});
}

//==============================================================================
juce::Component* OverdriveProcessor::createNativeUI() { return new OverdriveUI (this); }
