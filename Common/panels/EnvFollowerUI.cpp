/*
 * Draws a level trace and an envelope trace from two ring buffers and puts them above a row of
 * parameter knobs. A timer only looks whether the processor's queues hold something and asks for a
 * repaint; the paint call itself empties the queues into the rings, builds both paths in their own
 * units and scales them to the component. Each write index therefore marks the oldest value, which
 * is where drawing begins. Mouse input goes the other way, from a height to the bound parameter,
 * if there is one.
 */
#include "panels/EnvFollowerUI.h"

#include "effects/EnvFollowerProcessor.h"
#include "ui/Shine.h"
#include "ui/StyleSheet.h"

#include <cmath>

EnvGraph::EnvGraph (EnvFollowerProcessor* p, MidiParam* param)
    : processor (p)
    , parameter (param)
{
    // Both rings are filled to their full length up front, since drawing reads all 300 slots from
    // the first paint on.
    levelHistory.insertMultiple (0, 0.0f, historyLength);
    envelopeHistory.insertMultiple (0, 0.0f, historyLength);
    startTimer (40);
}

EnvGraph::~EnvGraph() { stopTimer(); }

void EnvGraph::timerCallback()
{
    if (processor == nullptr)
        return;
    // The queues are only inspected here. Reading them would take values away from the next paint.
    const auto level = processor->levelQueue, envelope = processor->envelopeQueue;
    if ((level != nullptr && level->fifo->getNumReady() > 0)
        || (envelope != nullptr && envelope->fifo->getNumReady() > 0))
        repaint();
}

void EnvGraph::readQueues()
{
    if (processor == nullptr)
        return;
    // Counted references keep both queues alive through the read.
    if (auto queue = processor->levelQueue; queue != nullptr && queue->fifo->getNumReady() > 0)
        levelWriteIndex = (levelWriteIndex + queue->readToArray (&levelHistory, levelWriteIndex)) % historyLength;
    if (auto queue = processor->envelopeQueue; queue != nullptr && queue->fifo->getNumReady() > 0)
        envelopeWriteIndex =
            (envelopeWriteIndex + queue->readToArray (&envelopeHistory, envelopeWriteIndex)) % historyLength;
}

void EnvGraph::buildPaths (juce::Path& level, juce::Path& envelope) const
{
    // A threshold of -30 gives a floor of -45, so a level of -60 is drawn at -45. Without a
    // parameter the floor is -100.
    const auto floor =
        parameter != nullptr ? juce::jlimit (-100.0f, 0.0f, parameter->getParamValue() - 15.0f) : -100.0f;

    level.clear();
    // The empty sub-paths at 0 and at the floor stretch the path's bounds. The later fit then
    // keeps a fixed scale while levels stay at or below 0, instead of zooming in on a quiet
    // signal.
    level.startNewSubPath (0.0f, 0.0f);
    level.startNewSubPath (0.0f, -floor);
    envelope.clear();
    // The envelope's bounds are pinned to 0 and 1 in the same way.
    envelope.startNewSubPath (0.0f, 0.0f);
    envelope.startNewSubPath (0.0f, 1.0f);
    for (int i = 0; i < historyLength; ++i)
    {
        const auto index = (levelWriteIndex + i) % historyLength;
        level.lineTo ((float) i, -juce::jmax (levelHistory[index], floor));
        envelope.lineTo ((float) i, envelopeHistory[index]);
    }
    level.lineTo ((float) historyLength - 1.0f, -floor);
    level.closeSubPath();
    envelope.lineTo ((float) historyLength - 1.0f, 1.0f);
}

void EnvGraph::paint (juce::Graphics& g)
{
    const auto w = getWidth(), h = getHeight();
    g.fillAll (findColour (StyleColourIds::shade));
    readQueues();

    juce::Path level, envelope;
    buildPaths (level, envelope);
    // A threshold of 15 or more clamps the floor to 0, and with no level above 0 the path is then
    // flat. Fitting it would divide by its height.
    if (level.getBounds().getHeight() < 0.01f || envelope.getBounds().getHeight() < 0.01f)
        return;

    // In a graph 500 x 100 the level trace is fitted to x 4 to 496 and y 33 to 91.
    level.applyTransform (
        level.getTransformToScaleToFit ((float) 4, (float) (h / 3), (float) (w - 8), (float) (2 * h / 3 - 8), false));
    envelope.applyTransform (envelope.getTransformToScaleToFit (4.0f, 8.0f, (float) (w - 8), (float) (h / 3), false));

    const juce::PathStrokeType levelStroke (0.7f, juce::PathStrokeType::curved, juce::PathStrokeType::butt);
    g.setColour (findColour (StyleColourIds::text).withBrightness (0.4f));
    g.strokePath (level, levelStroke);
    const juce::PathStrokeType envelopeStroke (1.1f, juce::PathStrokeType::curved, juce::PathStrokeType::butt);
    g.setColour (findColour (StyleColourIds::accent).withBrightness (0.4f));
    g.strokePath (envelope, envelopeStroke);

    g.setColour (juce::Colours::lightgrey.withAlpha (0.77f));
    const auto lineY = (float) (2 * h / 3 + h / 3);
    g.drawLine (0.0f, lineY, (float) w, lineY);

    paintShine (g, this);
}

void EnvGraph::setFromHeight (float y)
{
    // The top edge gives 1 and the bottom edge 0, so y = 25 in a height of 100 gives 0.75. A drag
    // beyond the component is clamped, and the height test prevents a division by zero.
    if (parameter != nullptr && getHeight() > 0)
        parameter->updateValue (juce::jlimit (0.0f, 1.0f, 1.0f - y / (float) getHeight()), true, 0.0);
}

void EnvGraph::mouseDown (const juce::MouseEvent& e) { setFromHeight ((float) e.y); }

void EnvGraph::mouseDrag (const juce::MouseEvent& e) { setFromHeight ((float) e.y); }

//==============================================================================
EnvFollowerUI::EnvFollowerUI (EnvFollowerProcessor* p)
    : processor (p)
    , graph (p, nullptr)
{
    // The count comes from getParameters() but the pointers from params, so the two must list the
    // same parameters.
    for (int i = 0; i < processor->getParameters().size(); ++i)
    {
        auto* knob = knobs.add (new HM_Slider (processor->params[i]));
        knob->style = juce::Slider::RotaryHorizontalVerticalDrag;
        addAndMakeVisible (knob);
    }
    addAndMakeVisible (graph);
}

EnvFollowerUI::~EnvFollowerUI()
{
    removeChildComponent (&graph);
    // Removing from the end keeps the remaining indices valid.
    for (int i = knobs.size(); --i >= 0;)
        knobs.remove (i);
}

void EnvFollowerUI::resized()
{
    const auto w = getWidth(), h = getHeight();
    graph.setBounds (0, 0, w, h / 2);
    const auto n = knobs.size();
    // Without knobs the division below would be by zero. Its result is truncated, so a few pixels
    // may stay unused at the right: 500 / 7 gives 71 each and leaves 3.
    if (n == 0)
        return;
    const auto a = w / n;
    for (int i = 0; i < n; ++i)
    {
        knobs[i]->setVisible (true);
        knobs[i]->setBounds (i * a, h / 2, a, h / 2);
    }
}

//==============================================================================
EnvGraph* EnvFollowerProcessor::getGraph() { return new EnvGraph (this, nullptr); }

juce::Component* EnvFollowerProcessor::createNativeUI()
{
    // The panel sizes nothing itself; this is the size the editor window shows it at.
    auto* ui = new EnvFollowerUI (this);
    ui->setSize (500, 200);
    return ui;
}
