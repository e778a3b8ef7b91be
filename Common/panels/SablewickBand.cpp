/*
 * Draws a live spectrum strip and turns mouse drags on it into edits of the two crossover
 * parameters. resized() derives the number of bands from the width, paint() pulls that many mel
 * values from the processor's analyser and folds them into decaying peaks, and hasNewFrame() tells
 * when another frame is worth painting. The edges are read from the parameters at each paint and
 * mouse move. The cursor that mouseMove() sets is what mouseDrag() reads as its mode, so a move
 * has to come before a drag.
 */
#include "core/SharedConstants.h"
#include "effects/SablewickAP.h"
#include "panels/SablewickUI.h"
#include "ui/StyleSheet.h"

#include <cmath>

namespace
{
// Width of one spectrum band: a strip 636 pixels wide gets 636 / 6 = 106 bands.
constexpr int bandPixels = 6;
constexpr float resolutionMs = 6.0f;
} // namespace

SablewickUI::FFTBand::FFTBand (SablewickAP* p)
    : processor (p)
{
    processor->analyser.addChangeListener (this);
    processor->analyser.addViewer();
}

SablewickUI::FFTBand::~FFTBand()
{
    processor->analyser.removeViewer();
    processor->analyser.removeChangeListener (this);
}

// May be null; painting then falls back to 0 for this edge and 1 for hi(), the whole range, and
// dragging does nothing.
MidiParam* SablewickUI::FFTBand::lo() const { return processor->params[SablewickAP::loCrossoverIndex]; }

MidiParam* SablewickUI::FFTBand::hi() const { return processor->params[SablewickAP::hiCrossoverIndex]; }

void SablewickUI::FFTBand::requestResolution()
{
    // The analyser takes a new size over at its next block; asking again for the size it has does nothing.
    processor->analyser.setResMs (resolutionMs, true);
}

void SablewickUI::FFTBand::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // Every prepare puts the analyser back to its own window length: ask for the short one again.
    requestResolution();
}

juce::String SablewickUI::FFTBand::labelFor (float frequency)
{
    return frequency >= 1000.0f ? juce::String ((int) (frequency / 1000.0f)) + "k" : juce::String ((int) frequency);
}

// Both arrays get the same length, so that index i means the same band in each. The holds restart
// from zero because an old peak would stand for another frequency at the new width. Under 6 pixels
// there are no bands, and paint() skips the analyser.
void SablewickUI::FFTBand::resized()
{
    requestResolution();
    const auto n = getWidth() / bandPixels;
    spectrum.resize (n);
    peakHold.clearQuick();
    peakHold.insertMultiple (0, 0.0f, n);
}

bool SablewickUI::FFTBand::hasNewFrame()
{
    // The analyser analyses once more than an eighth of its window waits; a hold falls by a third a frame, and
    // after 20 frames less than a ten-thousandth of it is left.
    constexpr int holdFrames = 20;
    auto& analyser = processor->analyser;
    return freshOrSettling (analyser.getNumReadyInQueue() > analyser.getFFTSize() / 8, holdFrames);
}

void SablewickUI::FFTBand::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    const auto shade = findColour (StyleColourIds::shade);
    g.fillAll (shade.withAlpha (0.25f));

    // When the analyser returns null, spectrum keeps its previous values and the frame is painted
    // from those.
    if (const auto n = spectrum.size(); n > 0)
        if (const auto* mel = processor->analyser.getMelSpectrum (n, true))
            for (int i = 0; i < n; ++i)
                spectrum.set (i, mel[i]);
    // Painting is also what makes the peaks fall, one step a call: a hold of 1.0 over a steady 0.5
    // goes to 0.66 and then stays at 0.5, since 0.66 * 0.66 is less.
    for (int i = 0; i < peakHold.size(); ++i)
        peakHold.set (i, juce::jmax (peakHold[i] * holdDecay, spectrum[i]));

    const auto clear = juce::Colours::black.withAlpha (0.0f);
    juce::ColourGradient band (clear, 0.0f, 0.0f, clear, w, 0.0f, false);
    for (int i = 0; (float) (bandPixels * i) < w; ++i)
    {
        const auto v = i < peakHold.size() ? peakHold[i] : 0.0f;
        // Opacity spans the top 48 dB: 1.0 gives 48 / 48 = 1, 0.1 is -20 dB and gives 28 / 48 =
        // 0.58, and below about 0.004 the band is transparent. Zero is handled apart because its
        // logarithm is minus infinity.
        const auto a = v > 0.0f ? juce::jmax (20.0f * std::log10 (v), -100.0f) + 48.0f : -52.0f;
        const auto position = (double) (bandPixels * i) / (double) w;
        band.addColour (
            position,
            juce::Colours::purple.withRotatedHue ((float) position).withAlpha (juce::jlimit (0.0f, 1.0f, a / 48.0f)));
    }
    g.setGradientFill (band);
    g.fillAll();

    const auto quarter = getHeight() / 4, threeQuarters = 3 * getHeight() / 4;
    g.setGradientFill (juce::ColourGradient (shade.withAlpha (0.0f), 0.0f, (float) quarter, shade, 0.0f,
                                             (float) threeQuarters, false));
    g.fillAll();

    const std::pair<float, bool> lines[] = {
        {20.0f, false},   {40.0f, false},    {100.0f, true},   {200.0f, false},  {300.0f, false},  {400.0f, false},
        {500.0f, false},  {600.0f, false},   {700.0f, false},  {800.0f, false},  {1000.0f, true},  {2000.0f, false},
        {3000.0f, false}, {4000.0f, false},  {5000.0f, false}, {6000.0f, false}, {7000.0f, false}, {8000.0f, false},
        {10000.0f, true}, {15000.0f, false}, {20000.0f, false}};
    for (const auto& [frequency, labelled] : lines)
        paint_line_at (g, frequency, labelled);

    const auto pLo = lo() != nullptr ? lo()->getParamValueProp() : 0.0f;
    const auto pHi = hi() != nullptr ? hi()->getParamValueProp() : 1.0f;
    const auto xLo = w * pLo, xHi = w * pHi;
    const auto accent = findColour (StyleColourIds::accent).withAlpha (0.5f);
    // The band's edges and frame stop above the row of frequency labels, and the labels are drawn over the shade,
    // so that an edge near a labelled frequency neither crosses its label nor dims half of it.
    const auto labelRow = h - 12.0f;
    if (pLo > 0.0f)
    {
        g.setColour (shade.withAlpha (0.75f));
        g.fillRect (0.0f, 0.0f, xLo, h);
        g.setColour (accent);
        g.drawLine (xLo, 0.0f, xLo, labelRow);
    }
    if (pHi < 1.0f)
    {
        g.setColour (shade.withAlpha (0.75f));
        g.fillRect (xHi, 0.0f, w, h);
        g.setColour (accent);
        g.drawLine (xHi, 0.0f, xHi, labelRow);
    }
    if (pHi > pLo)
    {
        g.setColour (accent);
        g.drawRect (xLo, 0.0f, xHi - xLo, labelRow, 1.0f);
    }
    for (const auto& [frequency, labelled] : lines)
        if (labelled)
            paint_label_at (g, frequency);
    HistoryGraph::paintShine (g, this);
}

void SablewickUI::FFTBand::paint_line_at (juce::Graphics& g, float frequency, bool withLabel)
{
    // The mel proportion is cut to a whole pixel; paint_label_at() computes the same x, which
    // keeps a label centred under its line.
    const auto x = (float) (int) ((float) getWidth() * AudioSpectrumMel.convertTo0to1 (frequency));
    const auto h = (float) getHeight();
    const auto text = findColour (StyleColourIds::text);
    // A labelled line leaves the bottom row to its label.
    g.setColour (text.withAlpha (withLabel ? 0.3f : 0.1f));
    g.drawLine (x, 2.0f, x, withLabel ? h - 12.0f : h - 2.0f);
}

void SablewickUI::FFTBand::paint_label_at (juce::Graphics& g, float frequency)
{
    const auto x = (float) (int) ((float) getWidth() * AudioSpectrumMel.convertTo0to1 (frequency));
    const auto h = (float) getHeight();
    // Bright and large enough to read over the shade the band's bottom fades into.
    g.setColour (findColour (StyleColourIds::text).withAlpha (0.75f));
    g.setFont (juce::Font (10.0f, juce::Font::italic));
    g.drawText (labelFor (frequency), juce::Rectangle<float> (x - 20.0f, h - 12.0f, 40.0f, 12.0f),
                juce::Justification::centred, true);
}

//==============================================================================
void SablewickUI::FFTBand::mouseMove (const juce::MouseEvent& e)
{
    // The lower edge is tested first and wins where both are in reach. With the edges 0.01 apart
    // on 636 pixels, about 6 pixels, the upper one can be grabbed only from more than 10 pixels
    // right of the lower.
    const auto w = (float) getWidth();
    const auto xLo = w * (lo() != nullptr ? lo()->getParamValueProp() : 0.0f);
    const auto xHi = w * (hi() != nullptr ? hi()->getParamValueProp() : 1.0f);
    const auto x = e.position.x;
    if (std::abs (x - xLo) <= 10.0f)
        setMouseCursor (juce::MouseCursor::LeftEdgeResizeCursor);
    else if (std::abs (x - xHi) <= 10.0f)
        setMouseCursor (juce::MouseCursor::RightEdgeResizeCursor);
    else if (x > xLo && x < xHi)
        setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    else
        setMouseCursor (juce::MouseCursor::NormalCursor);
}

void SablewickUI::FFTBand::mouseDown (const juce::MouseEvent&)
{
    if (lo() == nullptr || hi() == nullptr)
        return;
    // A drag is computed from these two values plus the whole distance moved, not step by step, so
    // clamping on the way does not add up.
    loAtDragStart = lo()->getValue();
    hiAtDragStart = hi()->getValue();
}

void SablewickUI::FFTBand::mouseDrag (const juce::MouseEvent& e)
{
    auto* low = lo();
    auto* high = hi();
    if (low == nullptr || high == nullptr || getWidth() <= 0)
        return;

    // JUCE sends no mouseMove while a button is down, so the mode stays the same for the whole
    // drag.
    const auto cursor = getMouseCursor();
    const auto whole = cursor == juce::MouseCursor::DraggingHandCursor;
    const auto dx = (float) e.getDistanceFromDragStartX() / (float) getWidth();
    // 400 pixels of vertical travel count as 1.0. dy is negative upwards and the edges take it
    // with opposite signs: from 0.3 and 0.7, moving the inside up by 40 pixels gives 0.4 and 0.6.
    const auto dy = (float) e.getDistanceFromDragStartY() / 400.0f;
    if (whole || cursor == juce::MouseCursor::LeftEdgeResizeCursor)
    {
        low->startGesture();
        // The jmax keeps the upper limit from dropping below 0 when the high edge sits under 0.01.
        const auto most = juce::jmax (0.0f, high->getValue() - 0.01f);
        low->updateValue (juce::jlimit (0.0f, most, loAtDragStart + dx - dy), true, 0.0);
    }
    if (whole || cursor == juce::MouseCursor::RightEdgeResizeCursor)
    {
        high->startGesture();
        const auto least = juce::jmin (1.0f, low->getValue() + 0.01f);
        high->updateValue (juce::jlimit (least, 1.0f, hiAtDragStart + dx + dy), true, 0.0);
    }
}

void SablewickUI::FFTBand::mouseUp (const juce::MouseEvent&)
{
    if (lo() != nullptr)
        lo()->endGesture();
    if (hi() != nullptr)
        hi()->endGesture();
}
