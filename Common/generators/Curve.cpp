/*
 * Evaluates a curve made of control nodes ordered by x, draws it into a display path, and loads
 * and saves it as a ValueTree. The lock of the node array guards all of this: editing methods wait
 * for it, while getValueAt and getDerivativeAt only try it and return a substitute when it is
 * taken. Methods that change node positions end in refreshCurve, which sorts the nodes, rebuilds
 * the path and notifies listeners. Lookups divide x by rescaleFactor first, so the curve can be
 * stretched without moving its nodes.
 */
#include "generators/Curve.h"

#include <cmath>

namespace
{
constexpr int displayPoints = 500;

float readFinite (const juce::ValueTree& tree, const juce::Identifier& key, float fallback)
{
    if (!tree.hasProperty (key))
        return fallback;

    // The check follows the narrowing to float, so a stored double too large for a float is
    // rejected too.
    const auto value = static_cast<float> (static_cast<double> (tree.getProperty (key)));
    return std::isfinite (value) ? value : fallback;
}
} // namespace

//==============================================================================
void Curve::ControlNode::loadScene (const juce::ValueTree& tree)
{
    // A stored value that is missing, or not a finite number, leaves the field as it is.
    x = readFinite (tree, "x", x);
    y = readFinite (tree, "y", y);
    active = static_cast<bool> (tree.getProperty ("active", active));
    curve_x = readFinite (tree, "curve_x", curve_x);
    curve_y = readFinite (tree, "curve_y", curve_y);
    curveType = static_cast<int> (tree.getProperty ("curveType", curveType));
}

void Curve::ControlNode::saveScene (juce::ValueTree& tree) const
{
    tree.setProperty ("x", static_cast<double> (x), nullptr);
    tree.setProperty ("y", static_cast<double> (y), nullptr);
    tree.setProperty ("active", active, nullptr);
    tree.setProperty ("curve_x", static_cast<double> (curve_x), nullptr);
    tree.setProperty ("curve_y", static_cast<double> (curve_y), nullptr);
    tree.setProperty ("curveType", curveType, nullptr);
}

//==============================================================================
Curve::Curve()
{
    auto* first = nodes.add (new ControlNode());
    first->x = 0.0f;
    first->y = 0.0f;

    auto* last = nodes.add (new ControlNode());
    last->x = 1.0f;
    last->y = 1.0f;

    refreshCurve (0.0f, 1.0f);
}

Curve::~Curve() = default;

float Curve::getValueAt (float x, bool storePosition)
{
    // Stored before the lock is tried and before any rescaling, so the marker moves even when the
    // value below is an old one.
    if (storePosition)
        markerPosition = x;

    // Never waits: if an edit holds the lock, the caller gets the last value computed.
    const juce::CriticalSection::ScopedTryLockType lock (nodes.getLock());

    if (!lock.isLocked())
        return lastValue.load (std::memory_order_relaxed);

    const auto value = evaluateLocked (x);
    lastValue.store (value, std::memory_order_relaxed);
    return value;
}

float Curve::evaluateLocked (float x) const
{
    const auto numNodes = nodes.size();

    if (numNodes == 0)
        return 0.0f;

    // A factor of 0 means no rescaling and also avoids the division by zero. With a factor of 4, x
    // = 2 is looked up at 0.5.
    const auto factor = rescaleFactor.load();

    if (factor != 0.0f)
        x /= factor;

    const auto& first = *nodes.getUnchecked (0);
    const auto& last = *nodes.getUnchecked (numNodes - 1);

    // NaN fails every comparison and would otherwise spoil t in the segment search, so it is sent
    // to the first node's value.
    if (std::isnan (x) || x <= first.x)
        return first.y;

    if (x >= last.x)
        return last.y;

    for (int i = 1; i < numNodes; ++i)
    {
        const auto& end = *nodes.getUnchecked (i);

        // Stops at the first node strictly right of x, which keeps the divisor below positive.
        // Where two nodes share an x, the curve jumps and the later node's value counts.
        if (end.x <= x)
            continue;

        const auto& start = *nodes.getUnchecked (i - 1);
        auto t = (x - start.x) / (end.x - start.x);
        const auto rise = end.y - start.y;

        switch (start.curveType)
        {
            case 0:
                return start.y + t * rise;
            case 1:
            {
                t = juce::jlimit (0.0f, 1.0f, t);
                const auto c = start.curve_y;
                // A quadratic Bezier from 0 to 1 with c as the height of its middle control point.
                // At t = 0.5, c = 0 gives 0.25 and c = 1 gives 0.75; c = 0.5 is a straight line.
                return start.y + rise * (2.0f * c * (t - t * t) + t * t);
            }
            default:
                return 1.0f;
        }
    }

    return last.y;
}

// A busy lock gives 0 here; no earlier slope is remembered.
float Curve::getDerivativeAt (float x)
{
    const juce::CriticalSection::ScopedTryLockType lock (nodes.getLock());
    return lock.isLocked() ? derivativeLocked (x) : 0.0f;
}

float Curve::derivativeLocked (float x) const
{
    const auto numNodes = nodes.size();

    if (numNodes == 0)
        return 0.0f;

    const auto factor = rescaleFactor.load();

    if (factor != 0.0f)
        x /= factor;

    if (std::isnan (x) || x <= nodes.getUnchecked (0)->x || x >= nodes.getUnchecked (numNodes - 1)->x)
        return 0.0f;

    for (int i = 1; i < numNodes; ++i)
    {
        const auto& end = *nodes.getUnchecked (i);

        if (end.x <= x)
            continue;

        const auto& start = *nodes.getUnchecked (i - 1);
        const auto t = (x - start.x) / (end.x - start.x);
        const auto rise = end.y - start.y;
        float d = 1.0f;

        // Derivative by t of the normalised shape 2c(t - t * t) + t * t. Only the sign of the rise
        // is applied afterwards, so a straight segment gives 1 or -1 however steep it is.
        if (start.curveType == 1)
            d = 2.0f * start.curve_y - 4.0f * start.curve_y * t + 2.0f * t;
        else if (start.curveType != 0)
            return 1.0f;

        return rise < 0.0f ? -d : d;
    }

    return 0.0f;
}

void Curve::sortNodes()
{
    ControlPtSorter sorter;

    if (nodes.size() > 1)
        nodes.sort (sorter);
}

void Curve::refreshCurve (float a, float b)
{
    // Callers such as resetTo and loadScene already hold this lock; a CriticalSection may be
    // entered again by the same thread.
    const juce::ScopedLock lock (nodes.getLock());

    displayPath.clear();

    if (nodes.isEmpty())
        return;

    // Evaluation relies on ascending x, and nodes may have been moved or loaded in another order.
    sortNodes();

    displayPath.preallocateSpace (3 * displayPoints + 1);
    // The height is flipped because y grows downwards on screen.
    displayPath.startNewSubPath (a, 1.0f - evaluateLocked (a));

    for (int i = 1; i < displayPoints; ++i)
    {
        const auto x = a + (b - a) * static_cast<float> (i) / static_cast<float> (displayPoints);
        displayPath.lineTo (x, 1.0f - evaluateLocked (x));
    }

    sendChangeMessage();
}

// Searches from the right, so of several nodes at the same x the last is returned; getNodeAfter
// returns the first. A node exactly at x counts for both. The pointer holds only until resetTo or
// loadScene removes that node.
Curve::ControlNode* Curve::getNodeBefore (float x)
{
    const juce::ScopedLock lock (nodes.getLock());
    const auto factor = rescaleFactor.load();

    if (factor != 0.0f)
        x /= factor;

    for (int i = nodes.size(); --i >= 0;)
        if (nodes.getUnchecked (i)->x <= x)
            return nodes.getUnchecked (i);

    return nullptr;
}

Curve::ControlNode* Curve::getNodeAfter (float x)
{
    const juce::ScopedLock lock (nodes.getLock());
    const auto factor = rescaleFactor.load();

    if (factor != 0.0f)
        x /= factor;

    for (auto* node : nodes)
        if (node->x >= x)
            return node;

    return nullptr;
}

void Curve::resetTo (float value)
{
    const juce::ScopedLock lock (nodes.getLock());

    while (nodes.size() > 1)
        nodes.removeLast();

    // The editor can delete every node; a constant still needs one to carry it.
    if (nodes.isEmpty())
        nodes.add (new ControlNode());

    // With one node left, every x lies at or beyond both the first and the last node, so
    // evaluation gives this value everywhere.
    nodes.getUnchecked (0)->x = 0.0f;
    nodes.getUnchecked (0)->y = value;
    refreshCurve (0.0f, 1.0f);
}

void Curve::setRescaleFactor (float factor)
{
    if (factor == rescaleFactor.load())
        return;

    {
        const juce::ScopedLock lock (nodes.getLock());
        rescaleFactor = factor;
    }

    sendChangeMessage();
}

void Curve::rescaleData (float newLength)
{
    const juce::ScopedLock lock (nodes.getLock());
    const auto oldLength = windowLength.load();

    // Written as negated comparisons so that NaN is refused along with zero and negative lengths.
    if (!(newLength > 0.0f) || !(oldLength > 0.0f))
        return;

    const auto ratio = newLength / oldLength;

    for (auto* node : nodes)
        node->x *= ratio;

    sortNodes();
    windowLength = newLength;
    // The stretch is now part of the node positions; keeping the old factor would apply a second
    // one. Going from length 2 to 4 moves a node from 0.5 to 1.0.
    rescaleFactor = 1.0f;
    refreshCurve (0.0f, 1.0f);
}

void Curve::loadScene (juce::ValueTree tree)
{
    const juce::ScopedLock lock (nodes.getLock());

    const auto storedLength = readFinite (tree, "windowLength", 1.0f);
    windowLength = storedLength;

    // The node count comes from outside: an empty curve cannot be evaluated and a huge one would
    // allocate without bound, so the count is kept within what the curve supports.
    const auto storedCount = static_cast<int> (tree.getProperty ("numPts", nodes.size()));
    const auto count = juce::jlimit (minNodes, maxNodes, storedCount);

    while (nodes.size() < count)
        nodes.add (new ControlNode());

    while (nodes.size() > count)
        nodes.removeLast();

    for (int i = 0; i < count; ++i)
    {
        // A missing child leaves its node unchanged; the stored tree itself is not altered.
        const auto child = tree.getChildWithName ("pt" + juce::String (i));

        if (child.isValid())
            nodes.getUnchecked (i)->loadScene (child);
    }

    // Also sorts, since the stored order is not checked.
    refreshCurve (0.0f, 1.0f);
}

// A ValueTree is a handle to shared data, so the caller's tree is filled although it is passed by
// value.
void Curve::saveScene (juce::ValueTree tree)
{
    const juce::ScopedLock lock (nodes.getLock());

    // Without this, saving three nodes over a tree that held five would leave pt3 and pt4 behind.
    tree.removeAllChildren (nullptr);
    tree.setProperty ("numPts", nodes.size(), nullptr);
    tree.setProperty ("windowLength", static_cast<double> (windowLength.load()), nullptr);

    for (int i = 0; i < nodes.size(); ++i)
    {
        auto child = tree.getOrCreateChildWithName ("pt" + juce::String (i), nullptr);
        nodes.getUnchecked (i)->saveScene (child);
    }
}
