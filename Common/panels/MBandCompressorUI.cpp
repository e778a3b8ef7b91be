/*
 * Shows and edits a multiband compressor's thresholds as three horizontal bars, with three knobs
 * to their left. Values arrive by polling: the strip's timer asks its watch whether the
 * processor's parameters moved, and a repaint then reads them afresh, so a drag and a change from
 * elsewhere take the same way back to the screen. Painting reads the processor's one flat
 * parameter list, while dragging writes through the list of the single compressor under the
 * pointer. The strip's processor has to be set before its timer starts.
 */
#include "panels/MBandCompressorUI.h"

#include "effects/MBandCompressorProcessor.h"
#include "ui/StyleSheet.h"

namespace
{
// Offsets inside one band's run of entries in the processor's list; mouseDrag uses the threshold's
// offset in a single compressor's own list too.
constexpr int thresholdPosition = 3, ratioPosition = 4;
} // namespace

int BandedAudioLevelIndicators::bandAt (int y, int h)
{
    // A strip 120 high gives rows of 40, the spacing of rowTop, so y = 85 is row 2. The division
    // drops a remainder: at h = 121, y = 120 already lies past the rows.
    const auto third = h / 3;
    // Past the rows (below the strip, or above its top) there is no band to set.
    if (third <= 0 || y < 0 || y >= 3 * third)
        return -1;
    return y / third;
}

void BandedAudioLevelIndicators::timerCallback()
{
    if (watch.moved (processor))
        repaint();
}

void BandedAudioLevelIndicators::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    const auto tone2 = findColour (StyleColourIds::tone2);
    g.setGradientFill (
        juce::ColourGradient (tone2, 0.0f, 0.0f, findColour (StyleColourIds::background), w, 0.0f, false));
    g.fillAll();

    if (processor != nullptr)
    {
        const auto size = processor->params.size();
        // Three entries belong to no band's run; the rest split evenly. With 21 entries n is 6,
        // and the low, middle and high bands start at 0, 6 and 12.
        const auto n = (size - 3) / 3;
        // Bottom row first: the low band's entries come first in the list.
        for (int row = 2; row >= 0; --row)
        {
            const auto base = (2 - row) * n;
            auto* threshold = processor->params[base + thresholdPosition];
            auto* ratio = processor->params[base + ratioPosition];
            if (threshold == nullptr || ratio == nullptr)
                continue;

            const auto a = juce::jlimit (0.0f, 1.0f, threshold->getValue());
            const auto r = ratio->getParamValue();
            // The bar covers what lies above the threshold: with w = 200 and a = 0.75 it is 50
            // wide and starts at x = 150.
            const auto o = (1.0f - a) * w;
            const auto y = (float) rowTop (row);
            // A higher ratio pulls the gradient's end towards the threshold: at r = 0 it spans the
            // whole bar, at r = 1 a single pixel. The extra 1 keeps its two ends apart even then.
            g.setGradientFill (juce::ColourGradient (tone2, w - o, 0.0f, findColour (StyleColourIds::shade),
                                                     w + 1.0f - r * o, 0.0f, false));
            g.fillRect (w - o, y, o, (float) rowHeight);
            g.setColour (tone2);
            g.drawRect (w - o, y, o + 1.0f, (float) rowHeight, 1.0f);
        }
    }

    g.setColour (findColour (StyleColourIds::text));
    g.drawRect (0.0f, 0.0f, w, h - 1.0f, 1.0f);
}

void BandedAudioLevelIndicators::mouseDrag (const juce::MouseEvent& e)
{
    // Looked up again at each event, so a drag that crosses into another row goes on with that
    // row's band.
    const auto band = bandAt (e.y, getHeight());
    if (processor == nullptr || band < 0 || getWidth() <= 0)
        return;

    // Rows run high, middle, low from the top, as the processor holds its compressors.
    auto& compressor =
        band == 0 ? processor->hiCompressor : (band == 1 ? processor->midCompressor : processor->loCompressor);
    // Inverse of the bar's position in paint. The clamp is needed because a drag goes on reporting
    // positions outside the component.
    if (auto* threshold = compressor.params[thresholdPosition])
        threshold->updateValue (juce::jlimit (0.0f, 1.0f, (float) e.x / (float) getWidth()), true, 0.0);
}

//==============================================================================
MBandCompressorUI::MBandCompressorUI (MBandCompressorProcessor* p)
    : processor (p)
{
    strip.processor = processor;
    strip.startTimer (50);
    addAndMakeVisible (strip);

    // Fixed places in the flat list; 4 is the low band's ratio, the run at base 0 plus
    // ratioPosition.
    first = std::make_unique<HM_Slider> (processor->params[1]);
    second = std::make_unique<HM_Slider> (processor->params[2]);
    third = std::make_unique<HM_Slider> (processor->params[4]);
    for (auto* knob : {first.get(), second.get(), third.get()})
        addAndMakeVisible (knob);
}

MBandCompressorUI::~MBandCompressorUI()
{
    strip.stopTimer();
    first.reset();
    second.reset();
    third.reset();
}

void MBandCompressorUI::resized()
{
    first->setBounds (10, 20, 35, 35);
    second->setBounds (10, 60, 35, 35);
    third->setBounds (10, 100, 35, 35);
    // The height of 120 makes bandAt's thirds agree with the rows as painted; change them
    // together.
    strip.setBounds (50, 20, getWidth() - 140, 120);
}

void MBandCompressorUI::paint (juce::Graphics& g)
{
    const auto w = getWidth();
    g.fillAll (findColour (StyleColourIds::background));
    g.setColour (findColour (StyleColourIds::text));
    g.setFont (juce::Font (12.0f, juce::Font::italic));
    g.drawText ("slope", w - 100, 10, 70, 17, juce::Justification::centred);
    g.drawText ("thres", w - 70, 10, 70, 17, juce::Justification::centred);
}

//==============================================================================
juce::Component* MBandCompressorProcessor::createNativeUI()
{
    auto* ui = new MBandCompressorUI (this);
    ui->setSize (400, 200);
    return ui;
}
