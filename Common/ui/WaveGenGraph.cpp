#include "ui/WaveGenGraph.h"

#include "effects/WaveGenProcessor.h"
#include "ui/RefreshGuard.h"

#include <cmath>

namespace
{
// Without a queue each pixel column stands for this many samples of the generator.
constexpr float samplesPerColumn = 100.0f;

// Below these sizes the graph keeps its ring and bounds, and draws only the line.
constexpr int minResizableSize = 10;
constexpr int minFillWidth = 20, minFillHeight = 10;

// The chooser's items: the five shapes and noise.
constexpr int numWaveTypes = 6;
} // namespace

WaveGeneratorGraph::WaveGeneratorGraph (std::shared_ptr<WaveGenerator> generator)
    : XY_Graph (nullptr, -1, -1)
{
    setWaveGenerator (std::move (generator));

    addChildComponent (waveCombo);
    waveCombo.addChangeListener (this);

    refreshUI();
    waveCombo.setVisible (false);
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
}

WaveGeneratorGraph::~WaveGeneratorGraph()
{
    waveCombo.removeChangeListener (this);
    if (waveGenerator != nullptr)
        waveGenerator->removeChangeListener (this);
    comboAnimator.cancelAllAnimations (false);
}

void WaveGeneratorGraph::setWaveGenerator (std::shared_ptr<WaveGenerator> generator)
{
    if (waveGenerator != nullptr)
        waveGenerator->removeChangeListener (this);

    waveGenerator = std::move (generator);

    if (waveGenerator == nullptr)
        return;

    waveGenerator->addChangeListener (this);
    if (waveGenerator->waveType.load() != getChooserWaveType())
        bringChooserTo (waveGenerator->waveType.load());

    waveCombo.setWaveGenerator (waveGenerator);
}

void WaveGeneratorGraph::bringChooserTo (int waveType)
{
    // The chooser's items stand in wave-type order. The index is set directly rather than through the item
    // ids, so a chooser whose items are not drawn yet (it has no size) still takes the choice and keeps it.
    if (juce::isPositiveAndBelow (waveType, numWaveTypes))
        waveCombo.currentIndex = waveType;
    if (waveCombo.onChange)
        waveCombo.onChange();
    waveCombo.sendChangeMessage();
    waveCombo.repaint();
}

bool WaveGeneratorGraph::isShowingOnDisplay() const { return isReadyForRefresh (*this, *sharedData); }

void WaveGeneratorGraph::refreshUI()
{
    if (!isShowingOnDisplay() || waveGenerator == nullptr)
        return;

    if (waveGenerator->waveType.load() != getChooserWaveType())
        bringChooserTo (waveGenerator->waveType.load());
}

void WaveGeneratorGraph::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (isUpdating)
        return;

    if (source == &waveCombo)
    {
        // The user picked a wave.
        if (waveGenerator != nullptr && waveGenerator->waveType.load() != getChooserWaveType())
            waveGenerator->waveType = getChooserWaveType();
        return;
    }

    if (waveGenerator == nullptr)
        return;

    isUpdating = true;
    if (waveGenerator->waveType.load() != getChooserWaveType())
        bringChooserTo (waveGenerator->waveType.load());
    repaint();
    isUpdating = false;
}

//==============================================================================
void WaveGeneratorGraph::resized()
{
    if (getWidth() <= minResizableSize || getHeight() <= minResizableSize)
        return;

    XY_Graph::resized();

    ringSize = getWidth();
    displaySamples.clearQuick();
    displaySamples.insertMultiple (0, 0.0f, ringSize);

    // The queue is read into the ring from the write index on, so the index has to lie inside the new ring;
    // the ring starts empty again, so the index starts again too.
    writeIndex = 0;

    waveCombo.setBounds (getWidth() - 32, 2, 30, 17);
}

void WaveGeneratorGraph::mouseEnter (const juce::MouseEvent&) { comboAnimator.fadeIn (&waveCombo, comboFadeInMs); }

void WaveGeneratorGraph::mouseExit (const juce::MouseEvent&)
{
    // Moving onto the chooser leaves the graph but stays over it.
    if (!isMouseOver (true))
        comboAnimator.fadeOut (&waveCombo, comboFadeOutMs);
}

//==============================================================================
void WaveGeneratorGraph::updateSamples()
{
    if (waveGenerator == nullptr)
        return;

    if (displayQueue != nullptr)
    {
        const auto moved = displayQueue->readToArray (&displaySamples, writeIndex);
        if (moved > 0)
            writeIndex = (moved + writeIndex) % ringSize;
        return;
    }

    const auto n = displaySamples.size();
    if (n < 2)
        return;

    const auto span = (float) n * samplesPerColumn * waveGenerator->effectiveFreq.load();
    const auto start = waveGenerator->phase.load() - span / 2.0f;

    // One grid for the whole window: the type does not change while the window is evaluated.
    std::shared_ptr<WavetableGrid> grid;
    if (waveGenerator->manager != nullptr)
        grid =
            waveGenerator->manager->getGrid (WavetableManager::getAlgorithmicGridName (waveGenerator->waveType.load()));

    for (int i = 0; i < n; ++i)
    {
        const auto a = (float) i / (float) (n - 1) * span + start;
        auto angle = std::fmod (a, juce::MathConstants<float>::twoPi);
        if (a < 0.0f)
            angle += juce::MathConstants<float>::twoPi;
        displaySamples.setUnchecked (i, -waveGenerator->getValueAt (grid.get(), angle, 1.0f));
    }
}

juce::Path WaveGeneratorGraph::createCurvePath() const
{
    float k = 1.0f;
    if (auto* y = yParam.get())
        k = y->getParamValueProp();

    const auto height = (float) getHeight();
    auto toY = [&] (float v) { return (v * k + 1.2f) / 2.4f * (height - 16.0f) + 8.0f; };

    const auto n = displaySamples.size();
    auto valueAt = [&] (int j)
    {
        const auto index = ringSize > 0 ? (writeIndex + j) % ringSize : j;
        return index < n ? displaySamples.getUnchecked (index) : 0.0f;
    };

    juce::Path curve;
    if (n > 0)
    {
        curve.startNewSubPath (0.0f, toY (valueAt (0)));
        for (int j = 1; j < n; ++j)
            curve.lineTo ((float) j, toY (valueAt (j)));
    }

    curve.startNewSubPath (0.0f, 1.0f);
    curve.startNewSubPath (0.0f, -1.0f);
    return curve;
}

void WaveGeneratorGraph::renderInto (juce::Image& target)
{
    const auto curve = createCurvePath();
    const auto w = getWidth(), h = getHeight();
    const auto width = (float) w, height = (float) h;

    target.clear (target.getBounds(), juce::Colours::transparentBlack);
    juce::Graphics g (target);

    const auto shade = findColour (StyleColourIds::shade);
    const auto bounds = curve.getBounds();

    if (w >= minFillWidth && h >= minFillHeight && !bounds.isEmpty())
    {
        float brightness = shade.getBrightness() + 0.5f;
        brightness -= std::floor (brightness);
        const auto c = shade.withBrightness (brightness);
        const auto halfHeight = (float) (h / 2);

        // The fill runs from the centre line up or down to the first sub-path, which is the wave itself.
        juce::Path fill;
        fill.startNewSubPath (bounds.getX(), halfHeight);
        int subPaths = 0;
        for (juce::Path::Iterator it (curve); it.next();)
        {
            if (it.elementType == juce::Path::Iterator::startNewSubPath && ++subPaths > 1)
                break;
            fill.lineTo (it.x1, it.y1);
        }
        fill.lineTo (bounds.getRight(), halfHeight);
        fill.closeSubPath();

        const auto end = c.withAlpha (0.4f).withRotatedHue (0.1f);
        juce::ColourGradient fillGradient (end, 0.0f, 0.0f, end, 0.0f, height, false);
        if (halfHeight >= height - 1.0f)
            fillGradient.setColour (1, end.withAlpha (0.0f));
        else
            fillGradient.addColour (juce::jlimit (0.01, 0.99, (double) (halfHeight / height)), c.withAlpha (0.0f));
        g.setGradientFill (fillGradient);
        g.fillPath (fill);

        juce::ColourGradient glow (c, width * 0.5f, height * 0.5f, c.withRotatedHue (0.2f).withAlpha (0.2f), 0.0f, 0.0f,
                                   true);
        glow.addColour (0.7, c.withAlpha (0.8f));
        g.setGradientFill (glow);
        g.strokePath (curve, juce::PathStrokeType (1.5f));
    }

    juce::ColourGradient line (juce::Colours::transparentBlack, 0.0f, 0.0f, juce::Colours::transparentBlack, width,
                               0.0f, false);
    line.addColour (0.5, findColour (StyleColourIds::accent));
    line.addColour (0.501, shade.withAlpha (0.75f));
    g.setGradientFill (line);
    g.strokePath (curve, juce::PathStrokeType (1.75f));
}

bool WaveGeneratorGraph::graphHasNewContent()
{
    if (waveGenerator == nullptr)
        return false;

    // With a queue the picture is made of the queue's samples alone.
    if (displayQueue != nullptr)
        return displayQueue->fifo != nullptr && displayQueue->fifo->getNumReady() > 0;

    const auto& w = *waveGenerator;
    const std::array<float, 6> state{w.phase.load(), w.effectiveFreq.load(), (float) w.waveType.load(),
                                     w.skew.load(),  w.toneOffset.load(),    w.blepOvertoneDepth.load()};
    const bool moved = state != lastGeneratorState;
    lastGeneratorState = state;
    return moved;
}

void WaveGeneratorGraph::refreshGraph()
{
    if (!isShowingOnDisplay())
        return;

    refreshColors();

    if (waveGenerator == nullptr)
        return;

    updateSamples();
    renderInto (backBuffers[(size_t) (1 - currentBuffer)]);
}

//==============================================================================
WaveGeneratorGraph* WaveGenProcessor::getGraph()
{
    // The graph shares the generator and the queue, so it keeps drawing after this processor is gone.
    auto* graph = new WaveGeneratorGraph (waveGenerator);
    graph->linkXY (&getWaveParam (freqParam), &getWaveParam (ampParam));
    graph->displayQueue = displayQueue;
    return graph;
}
