/*
 * Shows a step sequencer's probabilities as bars and lets the mouse paint them. Edits go straight
 * into the sequencer, and paint() reads them back from there, so the view holds no copy of the
 * pattern. A timer compares the current step with the last one seen and repaints only when it
 * moved. The sequencer is not owned and may be null.
 */
#include "panels/ChanceSequenceUI.h"

#include "ui/Shine.h"
#include "ui/StyleSheet.h"

#include <cmath>

ChanceSequenceUI::ChanceSequenceUI (ProbabilitySequencer* s)
    : sequencer (s)
{
    setOpaque (true);
    // Covers the repaint on a mouse press, so mouseDown() needs none of its own; drags are not
    // covered, and mouseDrag() repaints itself.
    setRepaintsOnMouseActivity (true);
    startTimer (100);
}

ChanceSequenceUI::~ChanceSequenceUI() { stopTimer(); }

void ChanceSequenceUI::timerCallback()
{
    if (sequencer != nullptr && watch.changed ({(float) sequencer->currentStep.load()}))
        repaint();
}

void ChanceSequenceUI::setSequencer (ProbabilitySequencer* newSequencer)
{
    sequencer = newSequencer;
    repaint();
}

void ChanceSequenceUI::setFromPosition (juce::Point<float> position)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    if (sequencer == nullptr || w <= 0.0f || h <= 0.0f || position.x < 0.0f || position.x > w)
        return;
    const auto count = ProbabilitySequencer::numSteps;
    // The cap of 0.99 keeps the right edge inside the last step: with 16 steps, x equal to w gives
    // 15.84 and so step 15. The height is clamped, so dragging above the view sets 1 and below it
    // 0.
    const auto index = (int) ((float) count * juce::jmin (0.99f, position.x / w));
    sequencer->setStep (index, juce::jlimit (0.0f, 1.0f, 1.0f - position.y / h));
}

void ChanceSequenceUI::mouseDown (const juce::MouseEvent& e) { setFromPosition (e.position); }

void ChanceSequenceUI::mouseDrag (const juce::MouseEvent& e)
{
    setFromPosition (e.position);
    repaint();
}

void ChanceSequenceUI::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    if (getWidth() < minimumWidth || sequencer == nullptr)
        return;

    const auto light = findColour (StyleColourIds::seed).getBrightness() >= 0.5f;
    const auto base = findColour (StyleColourIds::tone2);
    const auto a = base.withBrightness (light ? 0.3f : 0.07f), b = base.withBrightness (light ? 0.45f : 0.17f);

    juce::ColourGradient bands (a, 0.0f, 0.0f, b, w, 0.0f, false);
    // Two stops almost on the same spot make a hard edge at each quarter of the width.
    for (const auto& [at, colour] : {std::pair (0.25, a), std::pair (0.2501, b), std::pair (0.5, a),
                                     std::pair (0.501, b), std::pair (0.75, a), std::pair (0.7501, b)})
        bands.addColour (at, colour);
    g.setGradientFill (bands);
    g.fillAll();

    const auto count = ProbabilitySequencer::numSteps;
    const auto sw = (w - 8.0f) / (float) count;
    // Read once, so that one paint highlights at most one bar even if the step moves on meanwhile.
    const auto current = sequencer->currentStep.load();
    for (int i = 0; i < count; ++i)
    {
        const auto x = (float) i * sw + 4.0f;
        const auto p = sequencer->getStep (i);
        // A step at 0 still shows a bar 1 pixel high. With h at 100, a step at 0.5 has its top at
        // 50 and is 48 high.
        const auto top = juce::jmin (h * (1.0f - p), h - 3.0f);
        const auto bh = juce::jmax (h - 2.0f - top, 1.0f);
        const auto colour = i == current ? findColour (StyleColourIds::accent) : b.withBrightness (light ? 0.3f : 0.6f);
        const auto bright = colour.getBrightness();

        g.setGradientFill (juce::ColourGradient (colour.withBrightness (bright * 0.85f), 0.0f, 0.0f,
                                                 colour.withBrightness (bright * 0.33f), 0.0f, h, false));
        const auto bar = juce::Rectangle<float> (x + 1.0f, top + 1.0f, sw - 2.0f, bh);
        g.fillRect (bar);
        g.setGradientFill (juce::ColourGradient (colour.withBrightness (bright * 1.05f), 0.0f, 0.0f,
                                                 colour.withBrightness (bright * 0.75f), 0.0f, h, false));
        g.drawRect (bar, 1.0f);
    }

    double quarter = 0.0;
    if (const auto position = sharedData->playHead.getPosition())
        quarter = position->getPpqPosition().orFallback (0.0);
    // At least 1, as it is a divisor. With 4 beats, quarter 9 gives 2.25 bars, and the fraction
    // 0.25 puts the line a quarter of the way across.
    const auto beats = juce::jmax (1, sharedData->playHead.getBeatsPerMeasure());
    const auto bars = quarter / beats;
    const auto x = (float) (int) (w * (float) (bars - (double) (juce::int64) bars));
    g.setColour (findColour (StyleColourIds::accent));
    g.drawVerticalLine ((int) x, 2.0f, h - 2.0f);

    paintShine (g, this);
}
