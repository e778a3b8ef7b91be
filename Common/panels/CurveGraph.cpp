/*
 * Shows and edits a bank's curve through one mapping between decibels and pixels, which drawing,
 * hit tests and mouse edits share. An edit changes nodes under the curve's lock and then goes
 * through refreshCurve(), which sorts them, has the processor rebuild its table and renews the
 * cached path that paint() strokes. Painting also consumes the processor's level queues, so the
 * trail, the level bins and the ring position move on with each painted frame, and hasNewFrame()
 * tells when one is due. Nodes can be replaced by a reload, so a grabbed node is looked up in its
 * curve again before it is changed.
 */
#include "panels/CurveGraph.h"

#include "effects/SablewickAP.h"
#include "panels/HistoryGraph.h"
#include "ui/KeptImage.h"
#include "ui/StyleSheet.h"

#include <cmath>

namespace
{
constexpr int levelStoreSize = 512, binCount = 60;

// Zero has no logarithm, so silence and negative values become -100 dB, which is also the lowest
// result; 0.5 gives about -6 dB.
float toDb (float v) { return v > 0.0f ? juce::jmax (-100.0f, 20.0f * std::log10 (v)) : -100.0f; }
} // namespace

CurveGraph::CurveGraph (SablewickAP* p)
    : processor (p)
    , trailImage (juce::Image::ARGB, 400, 400, true)
{
    // Filled to full length at once, because paintLevels() reads and overwrites these arrays by
    // index and relies on their size.
    inLevels.insertMultiple (0, 0.0f, levelStoreSize);
    outLevels.insertMultiple (0, 0.0f, levelStoreSize);
    inBins.insertMultiple (0, 0.0f, binCount);
    outBins.insertMultiple (0, 0.0f, binCount);
    // Without keyboard focus the key listener below would not receive Delete or Backspace.
    setWantsKeyboardFocus (true);
    addKeyListener (this);
    processor->addChangeListener (this);
    // Each paint moves the trail a step: repaints of what lies over the graph show the last frame again.
    cantrel::keepAsImage (*this);
}

bool CurveGraph::hasNewFrame()
{
    // The trail fades a little every frame; after 60 frames what is left of the last levels no longer shows.
    constexpr int trailFrames = 60;
    const bool moved = settingsWatch.moved (processor);
    const auto in = processor->inLevelQueue, out = processor->outLevelQueue;
    // A dot needs an input and an output level, so the emptier queue decides: 5 waiting on one
    // side and 0 on the other make no frame.
    const bool waiting =
        in != nullptr && out != nullptr && juce::jmin (in->fifo->getNumReady(), out->fifo->getNumReady()) > 0;
    // paintLevels() multiplies the trail's alpha by 0.9 each frame. After 60 frames about 0.0018
    // is left, which brings even a full 255 below one.
    return freshOrSettling (waiting || moved, trailFrames);
}

CurveGraph::~CurveGraph()
{
    // Listening ends before the pending update is cancelled; the other way round, a change
    // arriving in between could queue a new one for an object being destroyed.
    processor->removeChangeListener (this);
    removeKeyListener (this);
    cancelPendingUpdate();
}

// Null while no bank is selected, as before the first layout, when selectedBank is -1. Callers
// have to test for it.
Curve* CurveGraph::bankCurve()
{
    return juce::isPositiveAndBelow (selectedBank, ContourResponse::numBanks) ? &processor->curves[selectedBank]
                                                                              : nullptr;
}

//==============================================================================
float CurveGraph::depthOf (float dB) const
{
    if (dB >= 0.0f)
        return 0.0f;
    if (dB <= floorDb)
        return 1.0f;
    // The power spreads the loud end of the scale. With the defaults, -7.5 dB is an eighth of the
    // range, and 0.125 to the power of 2/3 puts it at a depth of 0.25.
    return std::pow (dB / floorDb, 1.0f / scalePower);
}

// Inverse of depthOf() with 0 dB at the right edge: at a width of 400, x = 300 is depth 0.25 and
// gives -7.5 dB. The clamp keeps a drag beyond the edge between floorDb and 0, and the jmax avoids
// dividing by a zero width.
float CurveGraph::levelForX (float x) const
{
    const auto d = juce::jlimit (0.0f, 1.0f, 1.0f - x / (float) juce::jmax (1, getWidth()));
    return floorDb * std::pow (d, scalePower);
}

// As levelForX(), but 0 dB lies at the top, so the depth grows with y and needs no flip.
float CurveGraph::levelForY (float y) const
{
    const auto d = juce::jlimit (0.0f, 1.0f, y / (float) juce::jmax (1, getHeight()));
    return floorDb * std::pow (d, scalePower);
}

juce::Point<float> CurveGraph::controlPoint (int i)
{
    auto* curve = bankCurve();
    if (curve == nullptr)
        return {};
    // nodeAt(), paintNodes() and mouseDrag() come here with this lock already held, which works
    // because a juce::CriticalSection can be entered again by the thread that owns it.
    const juce::ScopedLock sl (curve->getLock());
    if (curve->nodes.isEmpty())
        return {};
    const auto* node = curve->nodes[juce::jmin (i, curve->nodes.size() - 1)];
    // Nodes store 0 to 1 for -60 to 0 dB. An x of 0.875 is -7.5 dB, depth 0.25, and lands at three
    // quarters of the width.
    return {(float) getWidth() * (1.0f - depthOf (60.0f * node->x - 60.0f)),
            (float) getHeight() * depthOf (60.0f * node->y - 60.0f)};
}

float CurveGraph::get_control_x (int i) { return controlPoint (i).x; }

float CurveGraph::get_control_y (int i) { return controlPoint (i).y; }

//==============================================================================
void CurveGraph::setSelectedBank (int bank)
{
    if (bank == selectedBank)
        return;
    selectedBank = bank;
    // The grabbed node belongs to the curve being left.
    grabbedNode = nullptr;
    // The outgoing bank's path is kept as the reference that paint() shows while morphing is
    // enabled.
    if (!curvePath.isEmpty())
        otherCurvePath = curvePath;
    refreshCurve();
}

void CurveGraph::refreshCurve()
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    curvePath.clear();
    // These two bare moves draw nothing but stretch the path's bounds over the whole component.
    // When the path later becomes otherCurvePath, the scaling below then maps the old component
    // size to the new one instead of blowing the curve up to fill the area.
    curvePath.startNewSubPath (0.0f, 0.0f);
    curvePath.startNewSubPath (w, h);
    if (!otherCurvePath.isEmpty() && w > 0.0f && h > 0.0f)
        otherCurvePath.applyTransform (otherCurvePath.getTransformToScaleToFit (0.0f, 0.0f, w, h, false));

    auto* curve = bankCurve();
    // The path is left without lines here, which still counts as empty, so paint() tries again
    // each time until the curve can be built.
    if (curve == nullptr || processor->isLoadingOrSaving())
        return;

    const juce::ScopedLock sl (curve->getLock());
    // A reload may have replaced the nodes: a grabbed node that is gone is forgotten.
    if (grabbedNode != nullptr && !curve->nodes.contains (grabbedNode))
        grabbedNode = nullptr;
    if (curve->nodes.isEmpty())
        return;

    // A drag may have carried a node past its neighbour, and a new node is appended at the end, so
    // the order is restored before the table and the path are built from it.
    Curve::ControlPtSorter sorter;
    curve->nodes.sort (sorter, true);
    processor->rebuildResponseLUT (selectedBank);

    constexpr int n = SablewickAP::responseLUTSize;
    auto lastX = 0.0f;
    for (int i = 0; i < n; ++i)
    {
        const auto t = (float) i / (float) n;
        const auto x = w * (1.0f - depthOf (-60.0f + 60.0f * t));
        const auto y = h * depthOf (-60.0f + 60.0f * curve->getValueAt (t, false));
        if (i == 0)
            curvePath.startNewSubPath (x, y);
        else if (x > lastX + 1.0f || i == n - 1)
            curvePath.lineTo (x, y);
        else
            continue;
        // Moves on only when a point was kept. Points less than a pixel apart are skipped, and
        // measuring from the last kept one lets small steps add up until the next is drawn.
        lastX = x;
    }
    repaint();
}

//==============================================================================
void CurveGraph::resized()
{
    const auto w = getWidth(), h = getHeight();
    // Too small to draw usefully: the path, trail and strips stay as they were, and the first bank
    // selection waits for a real size.
    if (w < 30 || h < 30)
        return;

    if (selectedBank < 0)
    {
        // Bank B is drawn first so that it stays behind bank A as the reference.
        selectedBank = 1;
        refreshCurve();
        // Selecting bank 0 hands bank 1's fresh path to otherCurvePath, so the reference exists
        // before anyone switches banks.
        setSelectedBank (0);
    }
    refreshCurve();
    trailImage = trailImage.rescaled (w, h, juce::Graphics::lowResamplingQuality);

    const auto clear = juce::Colours::black.withAlpha (0.0f);
    for (auto* strip : {&inStrip, &outStrip})
    {
        *strip = juce::ColourGradient (clear, 0.0f, (float) h, clear, 0.0f, 0.0f, false);
        // The constructor's two end stops and these 59 make 61, running from the bottom to the
        // top. The green is a placeholder: fillStrip() recolours every stop before the strip is
        // drawn.
        for (int i = 1; i < binCount; ++i)
            strip->addColour ((double) i / binCount, juce::Colours::green);
    }
}

void CurveGraph::paint (juce::Graphics& g)
{
    refreshColors();
    const auto w = (float) getWidth(), h = (float) getHeight();
    const auto shade = findColour (StyleColourIds::shade);
    g.setGradientFill (
        juce::ColourGradient (shade.withAlpha (0.85f), 0.2f * w, 0.0f, shade.withAlpha (0.55f), w, 0.0f, false));
    g.fillAll();

    if (curvePath.isEmpty())
        refreshCurve();

    const auto tone2 = findColour (StyleColourIds::tone2);
    juce::Path below;
    // The half under the diagonal on which output equals input.
    below.addTriangle (0.0f, h, w, 0.0f, w, h);
    // The fade runs square to that diagonal whatever the component's shape. At 400 by 300 it goes
    // 15 right and 20 down from the centre, 25 pixels at a right angle to the line.
    g.setGradientFill (juce::ColourGradient (tone2.withAlpha (0.25f), w / 2.0f, h / 2.0f, tone2.withAlpha (0.0f),
                                             0.5f * w + 0.05f * h, 0.5f * h + 0.05f * w, false));
    g.fillPath (below);

    // A disabled graph stops before the levels, so it takes nothing from the queues.
    if (!isEnabled())
        return;

    paintLevels (g);

    if ((bool) processor->getPresetProperty ("morphEnabled", false))
    {
        g.setColour (tone2.withAlpha (0.33f));
        g.strokePath (otherCurvePath, juce::PathStrokeType (1.5f));
    }
    g.setColour (tone2);
    g.strokePath (curvePath, juce::PathStrokeType (1.85f));
    paintMorphPath (g);
    paintNodes (g);
    paintInfo (g);
    HistoryGraph::paintShine (g, this);
}

void CurveGraph::paintLevels (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    const auto accent = findColour (StyleColourIds::accent);

    // The trail fades and drifts a little towards the bottom centre every frame.
    if (trailImage.isValid())
    {
        trailImage.multiplyAllAlphas (0.9f);
        // The image is cleared and redrawn from itself, which needs a separate copy of its pixels
        // first.
        const auto copy = trailImage.createCopy();
        trailImage.clear (trailImage.getBounds());
        juce::Graphics tg (trailImage);
        tg.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        tg.drawImageTransformed (copy,
                                 juce::AffineTransform::scale (0.995f, 0.995f, (float) trailImage.getWidth() / 2.0f,
                                                               0.9f * (float) trailImage.getHeight()));
    }

    auto inQueue = processor->inLevelQueue;
    auto outQueue = processor->outLevelQueue;
    int n = 0;
    if (inQueue != nullptr && outQueue != nullptr)
    {
        // Counts only complete pairs, and at most one full turn of the ring, so no slot is visited
        // twice in a frame.
        n = juce::jmin (inQueue->fifo->getNumReady(), outQueue->fifo->getNumReady(), levelStoreSize);
        if (n > 0)
        {
            inQueue->readToArray (&inLevels, levelIndex);
            outQueue->readToArray (&outLevels, levelIndex);
        }
    }

    if (n > 0 && trailImage.isValid())
    {
        juce::Graphics tg (trailImage);
        for (int i = 0; i < n; ++i)
        {
            for (int b = 0; b < binCount; ++b)
            {
                // Bins fade per level pair, not per frame, so the strips' decay follows the
                // signal's rate: a bin falls to half after about 138 pairs.
                inBins.getReference (b) *= 0.995f;
                outBins.getReference (b) *= 0.995f;
            }
            const auto index = (levelIndex + i) % levelStoreSize;
            const auto dIn = depthOf (toDb (inLevels[index])), dOut = depthOf (toDb (outLevels[index]));
            // Depth 0 gives bin 59 and depth 1 gives bin 0, so the index stays inside the 60 bins;
            // -7.5 dB lands in bin 44.
            inBins.set ((int) (59.0f * (1.0f - dIn)), 1.0f);
            outBins.set ((int) (59.0f * (1.0f - dOut)), 1.0f);

            const auto x = w * (1.0f - dIn), y = h * dOut;
            // Runs from 0 for the oldest pair to 1 for the newest, making later dots slightly
            // stronger. A single pair would divide by zero, hence the test.
            const auto t = n > 1 ? (float) i / (float) (n - 1) : 0.0f;
            tg.setColour (
                accent.withAlpha ((0.9f + 0.1f * t) * 0.3f).withRotatedHue (0.05f * (x / 300.0f + y / 300.0f)));
            tg.fillEllipse (x - 2.0f, y - 2.0f, 4.0f, 4.0f);
        }
    }

    const auto fillStrip = [&] (juce::ColourGradient& strip, const juce::Array<float>& bins, float x)
    {
        // A strip has no stops until resized() has built it.
        if (strip.getNumColours() == 0)
            return;
        for (int k = 0; k < strip.getNumColours(); ++k)
        {
            // There is one stop more than there are bins; the top one stays transparent.
            const auto v = k < binCount ? bins[k] : 0.0f;
            strip.setColour (k, accent.withAlpha (v).withRotatedHue (-0.1f * v));
        }
        g.setGradientFill (strip);
        g.fillRect (x, 0.0f, 4.0f, h);
    };
    fillStrip (inStrip, inBins, 0.0f);
    fillStrip (outStrip, outBins, w - 4.0f);
    // Advanced only after the dots were drawn from the old position, so that the next read
    // continues where this one ended.
    levelIndex = (levelIndex + n) % levelStoreSize;

    g.drawImageWithin (trailImage, 0, 0, getWidth(), getHeight(), juce::RectanglePlacement::centred);
}

void CurveGraph::paintNodes (juce::Graphics& g)
{
    auto* curve = bankCurve();
    if (curve == nullptr)
        return;

    const auto text = findColour (StyleColourIds::text), accent = findColour (StyleColourIds::accent);
    const auto held = isMouseButtonDown();
    const auto mouse = getMouseXYRelative().toFloat();
    const auto over = isMouseOver();
    const auto h = (float) getHeight();

    const juce::ScopedLock sl (curve->getLock());
    const auto count = curve->nodes.size();
    for (int i = 0; i < count; ++i)
    {
        const auto xi = get_control_x (i), yi = get_control_y (i);
        // For the last node, i + 1 is clamped to the node itself. The segment then has no width,
        // and hovering shows no handle for it.
        const auto xj = get_control_x (i + 1), yj = get_control_y (i + 1);
        const auto colour = curve->nodes[i] == grabbedNode ? accent : text;
        g.setColour (colour);
        g.fillEllipse (xi - 3.0f, yi - 3.0f, 6.0f, 6.0f);
        g.setColour (colour.withAlpha (0.66f));
        g.drawEllipse (xi - 3.0f, yi - 3.0f, 6.0f, 6.0f, 2.0f);

        // While a button is held, the handle stays with the segment where the press began, the one
        // mouseDrag() bends, even if the mouse has moved on.
        const auto showHandle = held ? (xi <= mouseDownPosition.x && mouseDownPosition.x <= xj)
                                     : (over && xi <= mouse.x && mouse.x < xj && mouse.y >= 0.0f && mouse.y < h);
        if (showHandle)
        {
            const juce::Point<float> m (xi + (xj - xi) / 2.0f, yi + (yj - yi) * curve->nodes[i]->curve_y);
            g.setColour (accent.withBrightness (0.75f).withMultipliedSaturation (0.5f));
            g.drawEllipse (m.x - 2.0f, m.y - 2.0f, 4.0f, 4.0f, 1.5f);
            g.setColour (accent.withAlpha (0.25f));
            g.drawLine ({m, {xi, yi}}, 1.5f);
            g.drawLine ({m, {xj, yj}}, 1.5f);
        }
    }
}

void CurveGraph::paintMorphPath (juce::Graphics& g)
{
    auto* morph = processor->params[SablewickAP::morphIndex];
    if (morph == nullptr || !morph->isEnabled())
        return;
    const auto m = morph->getParamValueProp();
    if (m == 0.0f || m == 1.0f)
        return;

    const auto w = (float) getWidth(), h = (float) getHeight();
    morphPath.clear();
    morphPath.startNewSubPath (0.0f, 0.0f);
    morphPath.startNewSubPath (w, h);
    for (int x = 0; (float) x < w; x += 2)
    {
        const auto level = levelForX ((float) x);
        // The processor is asked with a linear level, so -20 dB goes in as 0.1. Its answer is
        // added to the level in decibels.
        const auto gain = level > -100.0f ? processor->getGainTargetFor (std::pow (10.0f, level / 20.0f), m) : 0.0f;
        const juce::Point<float> p ((float) x, h * depthOf (level + gain));
        if (x == 0)
            morphPath.startNewSubPath (p);
        else
            morphPath.lineTo (p);
    }
    g.setColour (findColour (StyleColourIds::tone2).withAlpha (0.5f).withMultipliedSaturation (0.5f));
    g.strokePath (morphPath, juce::PathStrokeType (1.25f));
}

void CurveGraph::paintInfo (juce::Graphics& g)
{
    const auto tone2 = findColour (StyleColourIds::tone2);
    const auto w = (float) getWidth(), h = (float) getHeight();
    const auto line = [&] (float dB, float alpha)
    {
        g.setColour (tone2.withAlpha (alpha));
        g.drawHorizontalLine ((int) (h * depthOf (dB)), 4.0f, w - 4.0f);
    };
    for (const auto dB : {0.0f, -1.0f, -3.0f})
        line (dB, 0.2f);
    auto lastBright = 3.0f;
    for (const auto v : {6.0f, 9.0f, 12.0f, 18.0f, 24.0f, 36.0f, 48.0f, 60.0f})
    {
        // Brighter lines mark each doubling from 3: 6, 12, 24 and 48. The others, such as 9 and
        // 18, do not equal twice the last bright value and stay faint.
        const auto bright = juce::approximatelyEqual (v, 2.0f * lastBright);
        if (bright)
            lastBright = v;
        line (-v, bright ? 0.2f : 0.1f);
    }
}

//==============================================================================
Curve::ControlNode* CurveGraph::nodeAt (juce::Point<float> pixel)
{
    auto* curve = bankCurve();
    if (curve == nullptr)
        return nullptr;
    const juce::ScopedLock sl (curve->getLock());
    // Each node answers within 10 pixels either way, and where two overlap the earlier one wins.
    // The lock ends with this call, so users of the returned pointer check that the curve still
    // contains it before changing the node.
    for (int i = 0; i < curve->nodes.size(); ++i)
        if (std::abs (get_control_x (i) - pixel.x) <= 10.0f && std::abs (get_control_y (i) - pixel.y) <= 10.0f)
            return curve->nodes[i];
    return nullptr;
}

void CurveGraph::mouseMove (const juce::MouseEvent& e)
{
    setMouseCursor (nodeAt (e.position) != nullptr ? juce::MouseCursor::DraggingHandCursor
                                                   : juce::MouseCursor::NormalCursor);
}

void CurveGraph::mouseDown (const juce::MouseEvent& e)
{
    mouseDownPosition = e.position;
    // Null here means the press missed the nodes, and mouseDrag() then bends a segment instead of
    // moving a node.
    grabbedNode = nodeAt (e.position);
}

void CurveGraph::mouseDrag (const juce::MouseEvent& e)
{
    auto* curve = bankCurve();
    if (curve == nullptr)
        return;

    {
        const juce::ScopedLock sl (curve->getLock());
        if (grabbedNode != nullptr && curve->nodes.contains (grabbedNode))
        {
            // Reverses the scaling in controlPoint(): -7.5 dB becomes 0.875. As the level is
            // clamped, the stored value stays between 0 and 1. The node is held by pointer, so the
            // sort in refreshCurve() may change its index in mid-drag without losing it.
            grabbedNode->x = (levelForX (e.position.x) + 60.0f) / 60.0f;
            grabbedNode->y = (levelForY (e.position.y) + 60.0f) / 60.0f;
        }
        else
        {
            for (int i = 0; i + 1 < curve->nodes.size(); ++i)
            {
                const auto xi = get_control_x (i), xj = get_control_x (i + 1);
                if (!(xi <= mouseDownPosition.x && mouseDownPosition.x <= xj))
                    continue;
                const auto yi = get_control_y (i), yj = get_control_y (i + 1);
                // Two nodes at one height have no rise to bend along: such a segment stays as it is.
                if (std::abs (yj - yi) < flatSegment)
                    continue;
                curve->nodes[i]->curve_x = 0.5f;
                // The bend is the mouse's share of the rise from this node to the next. Between yi
                // = 300 and yj = 100, a mouse at 250 gives -50 / -200 = 0.25, and paintNodes()
                // puts the handle back at 250.
                curve->nodes[i]->curve_y = juce::jlimit (0.0f, 1.0f, (e.position.y - yi) / (yj - yi));
            }
        }
    }
    refreshCurve();
}

void CurveGraph::removeGrabbedNode()
{
    auto* curve = bankCurve();
    if (curve == nullptr || grabbedNode == nullptr)
        return;
    const juce::ScopedLock sl (curve->getLock());
    // removeObject() also deletes the node. The grab is dropped below in either case, so no
    // pointer to a deleted node remains; callers follow with refreshCurve() to renew the table and
    // the path.
    if (curve->nodes.size() > minimumNodes && curve->nodes.contains (grabbedNode))
        curve->nodes.removeObject (grabbedNode, true);
    grabbedNode = nullptr;
}

void CurveGraph::mouseDoubleClick (const juce::MouseEvent& e)
{
    auto* curve = bankCurve();
    if (curve == nullptr)
        return;

    if (auto* hit = nodeAt (e.position))
    {
        // The press that belongs to a double-click has normally grabbed the node already, so the
        // usual result is removal.
        if (hit == grabbedNode)
            removeGrabbedNode();
        else
            grabbedNode = hit;
    }
    else
    {
        auto node = std::make_unique<Curve::ControlNode>();
        node->active = false;
        node->x = (levelForX (e.position.x) + 60.0f) / 60.0f;
        node->y = (levelForY (e.position.y) + 60.0f) / 60.0f;
        node->curve_x = node->curve_y = 0.5f;
        node->curveType = 1;
        const juce::ScopedLock sl (curve->getLock());
        // Ownership passes to the curve only if there is room. In a full curve the unique_ptr
        // deletes the new node and nothing changes.
        if (curve->nodes.size() < SablewickAP::maxCurveNodes)
            grabbedNode = curve->nodes.add (node.release());
    }
    refreshCurve();
}

bool CurveGraph::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    if (selectedBank >= 0 && grabbedNode != nullptr
        && (key == juce::KeyPress::deleteKey || key == juce::KeyPress::backspaceKey))
    {
        // Removal also clears the grab, so a repeated Delete does not go on to another node. At
        // the minimum count the key merely lets go of the node.
        removeGrabbedNode();
        refreshCurve();
    }
    return true;
}
