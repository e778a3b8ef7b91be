/*
 * Turns mouse and key input on the curve panel into edits of the curve's nodes, and converts
 * between pixels and curve positions. The selection, the drag start positions and hitNode refer to
 * nodes by bare pointer, and the curve's owner may remove nodes on its own, so the handlers that
 * use them call dropMissingNodes first. A press finds what lies under the pointer and records
 * where the selected nodes start; a drag moves them, bends a segment or stretches the rubber band;
 * the release settles the selection and discards the start positions. Edits change the nodes under
 * the curve's lock and then refresh the curve.
 */
#include "ui/CurveEditor.h"

#include <cmath>

namespace
{
/** The distance from q to the segment p0..p1. */
float distanceToSegment (juce::Point<float> q, juce::Point<float> p0, juce::Point<float> p1)
{
    const auto dx = (double) (p1.x - p0.x), dy = (double) (p1.y - p0.y);
    const auto lengthSquared = dx * dx + dy * dy;

    // Two nodes at the same place give a segment of zero length; skipping it avoids a division by
    // zero and leaves the distance to the end points.
    if (lengthSquared > 0.0)
    {
        // The foot of the perpendicular as a fraction of the segment. For (0,0)..(10,0) and q =
        // (4,3), u is 40 / 100 = 0.4, the foot is (4,0) and the distance 3. Outside 0..1 the
        // nearer end point counts.
        const auto u = (((double) q.x - p0.x) * dx + ((double) q.y - p0.y) * dy) / lengthSquared;
        if (u >= 0.0 && u <= 1.0)
            return (float) std::hypot ((double) q.x - (p0.x + u * dx), (double) q.y - (p0.y + u * dy));
    }

    return juce::jmin ((float) std::hypot (q.x - p0.x, q.y - p0.y), (float) std::hypot (q.x - p1.x, q.y - p1.y));
}
} // namespace

CurveEditor::CurveEditor (Curve* curve)
    : editedCurve (curve)
{
    jassert (curve != nullptr);
    setWantsKeyboardFocus (true);
    // The editor is its own key listener, so keys arrive in the two-argument keyPressed below.
    addKeyListener (this);
    setOpaque (true);
    setEdgeFadeEnabled (true);
    editedCurve->addChangeListener (this);
}

CurveEditor::~CurveEditor()
{
    // The curve is not owned, and must still exist here for the listener to be removed.
    removeKeyListener (this);
    editedCurve->removeChangeListener (this);
}

void CurveEditor::setCurve (Curve* curve)
{
    if (curve == nullptr || curve == editedCurve)
        return;

    // The old curve is still used here, so it may only be destroyed after this call. The pointers
    // cleared below belong to its nodes; the clipboard holds copies and stays, so nodes can be
    // pasted from one curve into another.
    editedCurve->removeChangeListener (this);
    editedCurve = curve;
    selectedNodes.clear();
    dragStartPositions.clear();
    hitNode = nullptr;
    anchor = {-1.0f, -1.0f};
    editedCurve->refreshCurve (viewRange.getStart(), viewRange.getEnd());
    editedCurve->addChangeListener (this);
}

void CurveEditor::refreshCurve()
{
    anchor = {-1.0f, -1.0f};
    editedCurve->refreshCurve (viewRange.getStart(), viewRange.getEnd());
}

void CurveEditor::setViewRange (float start, float end)
{
    if (start == viewRange.getStart() && end == viewRange.getEnd())
        return;

    // An inverted range such as 0.8..0.2 collapses to 0.2..0.2. Its length is 0, which nodeToPixel
    // has to guard against.
    viewRange = juce::Range<float> (start > end ? end : start, end);
    anchor = {-1.0f, -1.0f};
    editedCurve->refreshCurve (viewRange.getStart(), viewRange.getEnd());
}

//==============================================================================
juce::Point<float> CurveEditor::nodeToPixel (const Curve::ControlNode& node) const
{
    const auto length = viewLength();
    // With a view of 0.5..1, a rescale factor of 1 and a width of 200, a node at 0.75 lands on
    // 0.25 * 200 / 0.5 = 100. An empty view puts every node at 0.
    const auto x = length > 0.0f ? (node.x * rescale() - viewRange.getStart()) * (float) getWidth() / length : 0.0f;
    return {x, (1.0f - node.y) * (float) getHeight()};
}

float CurveEditor::pixelToCurveX (float pixelX) const
{
    if (getWidth() <= 0)
        return 0.0f;

    // The inverse of nodeToPixel: the view position comes first, then the rescale factor is
    // divided out unless it is zero or negative. Nothing is clamped, so pixels outside the panel
    // give positions outside the view.
    auto position = viewLength() * (pixelX / (float) getWidth()) + viewRange.getStart();
    if (rescale() > 0.0f)
        position /= rescale();
    return position;
}

float CurveEditor::pixelToCurveY (float pixelY) const
{
    return getHeight() > 0 ? 1.0f - pixelY / (float) getHeight() : 0.0f;
}

Curve::ControlNode* CurveEditor::hitTestNode (juce::Point<float> pixel) const
{
    const juce::ScopedLock lock (editedCurve->getLock());

    for (auto* node : editedCurve->nodes)
    {
        const auto p = nodeToPixel (*node);
        if (std::abs (p.x - pixel.x) <= nodeHitDistance && std::abs (p.y - pixel.y) <= nodeHitDistance)
            return node;
    }

    return nullptr;
}

int CurveEditor::hitTestCurveSegment (juce::Point<float> pixel) const
{
    const juce::ScopedLock lock (editedCurve->getLock());
    const auto& nodes = editedCurve->nodes;

    // A curve with a single node has no segment, so the loop does not run and the result is -1.
    for (int i = 0; i + 1 < nodes.size(); ++i)
        if (distanceToSegment (pixel, nodeToPixel (*nodes.getUnchecked (i)), nodeToPixel (*nodes.getUnchecked (i + 1)))
            <= segmentHitDistance)
            return i;

    return -1;
}

//==============================================================================
void CurveEditor::forgetNode (Curve::ControlNode* node)
{
    // Clears the pointer from all three places that can hold it. This has to happen before the
    // node leaves the array, or they would keep pointing at a removed node.
    selectedNodes.removeAllInstancesOf (node);
    dragStartPositions.remove (node);
    if (hitNode == node)
        hitNode = nullptr;
}

bool CurveEditor::removeNode (Curve::ControlNode* node)
{
    // A curve without nodes has nothing to evaluate: the last node stays.
    const juce::ScopedLock lock (editedCurve->getLock());
    // The node is looked up by address only, so a pointer that is no longer in the array is
    // refused without being read.
    if (editedCurve->nodes.size() <= 1 || !editedCurve->nodes.contains (node))
        return false;

    forgetNode (node);
    editedCurve->nodes.removeObject (node);
    return true;
}

void CurveEditor::dropMissingNodes()
{
    const juce::ScopedLock lock (editedCurve->getLock());
    const auto& nodes = editedCurve->nodes;

    // Walks backwards so that a removal does not shift the entries still to be checked. Pointers
    // are compared here, never followed, as the nodes behind them may be gone.
    for (int i = selectedNodes.size(); --i >= 0;)
        if (!nodes.contains (selectedNodes.getUnchecked (i)))
            selectedNodes.remove (i);

    if (hitNode != nullptr && !nodes.contains (hitNode))
        hitNode = nullptr;

    // Keys are collected first and removed afterwards, because removing from the map would disturb
    // the iterator walking it.
    juce::Array<Curve::ControlNode*> gone;
    for (juce::HashMap<Curve::ControlNode*, juce::Point<float>>::Iterator it (dragStartPositions); it.next();)
        if (!nodes.contains (it.getKey()))
            gone.add (it.getKey());
    for (auto* node : gone)
        dragStartPositions.remove (node);
}

void CurveEditor::changeListenerCallback (juce::ChangeBroadcaster*)
{
    dropMissingNodes();
    // The curve changed without this editor (a reset, a loaded preset): show it now, not when audio next moves
    // the marker.
    repaint();
}

//==============================================================================
void CurveEditor::copySelection()
{
    dropMissingNodes();
    const juce::ScopedLock lock (editedCurve->getLock());
    // Nodes are copied by value, so the clipboard survives their deletion. Copying with nothing
    // selected empties it.
    clipboard.clearQuick();
    for (auto* node : selectedNodes)
        clipboard.add (*node);
}

void CurveEditor::pasteClipboard()
{
    dropMissingNodes();
    if (clipboard.isEmpty())
        return;

    // The place of the last press becomes the position of the leftmost pasted node.
    const auto position = pixelToCurveX (anchor.x);

    auto lo = clipboard.getReference (0).x, hi = lo;
    for (const auto& node : clipboard)
    {
        lo = juce::jmin (lo, node.x);
        hi = juce::jmax (hi, node.x);
    }

    {
        const juce::ScopedLock lock (editedCurve->getLock());
        auto& nodes = editedCurve->nodes;

        for (int i = nodes.size(); --i >= 0;)
        {
            auto* node = nodes.getUnchecked (i);
            // Clears the span the paste will cover, both ends included. Copies from 0.2 and 0.5
            // pasted at 0.6 remove the nodes in 0.6..0.9 and then land on 0.6 and 0.9. This must
            // precede the adding below, or the pasted nodes would be removed too.
            if (node->x >= position && node->x <= position + (hi - lo))
            {
                forgetNode (node);
                nodes.remove (i);
            }
        }

        selectedNodes.clear();
        for (const auto& copied : clipboard)
        {
            // Each paste makes new nodes from the copies, so the same clipboard can be pasted
            // repeatedly. They become the selection and can be dragged at once.
            auto* node = nodes.add (new Curve::ControlNode (copied));
            node->x = copied.x - lo + position;
            selectedNodes.add (node);
        }
    }

    editedCurve->refreshCurve (0.0f, 1.0f);
}

void CurveEditor::deleteSelection()
{
    dropMissingNodes();
    if (selectedNodes.isEmpty())
        return;

    {
        const juce::ScopedLock lock (editedCurve->getLock());
        // Iterates over a copy, since removeNode takes each node out of selectedNodes through
        // forgetNode. It also takes the lock again, which works because juce::CriticalSection is
        // re-entrant.
        for (auto* node : juce::Array<Curve::ControlNode*> (selectedNodes))
            removeNode (node);
    }

    // If every node was selected, removeNode refused the last one and it is still in the
    // selection; this deselects it.
    selectedNodes.clear();
    editedCurve->refreshCurve (0.0f, 1.0f);
}

bool CurveEditor::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    const auto mods = key.getModifiers();
    // Upper case makes the shortcuts match whether the key code arrives as 'c' or 'C'.
    const auto code = juce::CharacterFunctions::toUpperCase ((juce::juce_wchar) key.getKeyCode());
    const auto shortcut = mods.isCtrlDown() || mods.isCommandDown();

    if (shortcut && code == 'C')
        copySelection();
    else if (shortcut && code == 'V')
        pasteClipboard();
    else if ((key.getKeyCode() == juce::KeyPress::deleteKey || key.getKeyCode() == juce::KeyPress::backspaceKey)
             && !mods.isAnyModifierKeyDown())
        deleteSelection();

    // Every key stops here, so typing into the editor never reaches the host.
    return true;
}

//==============================================================================
void CurveEditor::mouseDown (const juce::MouseEvent& e)
{
    dropMissingNodes();

    anchor = e.getPosition().toFloat();
    isRectSelecting = false;
    hitNode = hitTestNode (anchor);
    const auto segment = hitTestCurveSegment (anchor);

    if (hitNode != nullptr)
    {
        if (e.mods.isShiftDown())
        {
            if (selectedNodes.contains (hitNode))
                selectedNodes.removeAllInstancesOf (hitNode);
            else
                selectedNodes.add (hitNode);
        }
        else if (!selectedNodes.contains (hitNode))
        {
            // Only a node outside the selection replaces it. Pressing one that is already selected
            // keeps the whole group, so the group can be dragged; mouseUp narrows it if no drag
            // follows.
            selectedNodes.clearQuick();
            selectedNodes.add (hitNode);
        }
    }
    else if (selectedNodes.size() < 2 || segment == -1)
    {
        // A press on a segment keeps a selection of several nodes, so they can be moved from there.
        selectedNodes.clearQuick();
    }

    // Drags are computed from these positions rather than step by step, so rounding and clamping
    // do not add up.
    dragStartPositions.clear();
    const juce::ScopedLock lock (editedCurve->getLock());
    for (auto* node : selectedNodes)
        dragStartPositions.set (node, {node->x, node->y});

    repaint();
}

void CurveEditor::moveSelection (const juce::MouseEvent& e)
{
    // The difference of two converted positions cancels the view start. Pixel y grows downwards,
    // hence the reversed order in dy.
    const auto dx = pixelToCurveX ((float) e.x) - pixelToCurveX ((float) e.getMouseDownX());
    const auto dy = (float) (e.getMouseDownY() - e.y) / (float) juce::jmax (1, getHeight());
    // The right limit is the view's end in node units: a view ending at 1 with a rescale factor of
    // 2 stops nodes at 0.5.
    const auto maxX = rescale() > 0.0f ? viewRange.getEnd() / rescale() : viewRange.getEnd();

    {
        const juce::ScopedLock lock (editedCurve->getLock());
        for (auto* node : selectedNodes)
        {
            // For an unknown key the map would return a default point, and the node would jump
            // towards the origin.
            if (!dragStartPositions.contains (node))
                continue;

            const auto start = dragStartPositions[node];
            // Each node is clamped by itself, so a group pushed against an edge closes up. It
            // opens again when the pointer returns within the same drag: a start of 0.9 with dx
            // 0.3 stops at 1, and with dx 0 it is 0.9 again.
            node->x = juce::jlimit (0.0f, juce::jmax (0.0f, maxX), start.x + dx);
            node->y = juce::jlimit (0.0f, 1.0f, start.y + dy);
        }
    }

    // paintGraph compares anchor.x with the segment ends to show the handle of a pressed segment;
    // -1 matches none that starts at or right of the left edge.
    anchor = {-1.0f, -1.0f};
    editedCurve->refreshCurve (viewRange.getStart(), viewRange.getEnd());
}

void CurveEditor::bendSegments (const juce::MouseEvent& e)
{
    const auto downX = (float) e.getMouseDownX();
    const auto px = (float) e.x, py = (float) e.y;

    {
        const juce::ScopedLock lock (editedCurve->getLock());
        const auto& nodes = editedCurve->nodes;

        for (int i = 0; i + 1 < nodes.size(); ++i)
        {
            auto* node = nodes.getUnchecked (i);
            const auto p0 = nodeToPixel (*node);
            const auto p1 = nodeToPixel (*nodes.getUnchecked (i + 1));
            // The press position picks the segment, so the drag keeps bending the same one when
            // the pointer leaves it. A press exactly on the x of a shared node matches the
            // segments on both sides.
            if (downX < p0.x || downX > p1.x)
                continue;

            // A segment without width or without rise has no handle to follow on that axis: it keeps its value.
            if (p1.x != p0.x)
                node->curve_x = juce::jlimit (0.0f, 1.0f, (px - p0.x) / (p1.x - p0.x));
            // The bend is stored on the segment's left node as a fraction of the way to the next
            // one, whichever way it slopes: from y 80 to y 40, a pointer at 50 gives -30 / -40 =
            // 0.75.
            if (p1.y != p0.y)
                node->curve_y = juce::jlimit (0.0f, 1.0f, (py - p0.y) / (p1.y - p0.y));
        }
    }

    anchor = {-1.0f, -1.0f};
    editedCurve->refreshCurve (viewRange.getStart(), viewRange.getEnd());
}

void CurveEditor::mouseDrag (const juce::MouseEvent& e)
{
    dropMissingNodes();

    // mouseDown has already decided the gesture: a press on a segment leaves the selection empty,
    // which leads to bending, unless several nodes were selected, which then move together.
    if (!selectedNodes.isEmpty())
    {
        moveSelection (e);
    }
    else if (hitNode == nullptr && hitTestCurveSegment (e.getMouseDownPosition().toFloat()) == -1)
    {
        isRectSelecting = true;
        // Building the rectangle from two points orders its corners, so the band can be drawn in
        // any direction.
        selectionRect = juce::Rectangle<float> (e.getMouseDownPosition().toFloat(), e.getPosition().toFloat());
        repaint();
    }
    else
    {
        bendSegments (e);
    }
}

void CurveEditor::mouseUp (const juce::MouseEvent& e)
{
    dropMissingNodes();

    if (isRectSelecting)
    {
        isRectSelecting = false;
        selectedNodes.clearQuick();

        const juce::ScopedLock lock (editedCurve->getLock());
        for (auto* node : editedCurve->nodes)
        {
            const auto p = nodeToPixel (*node);
            // The left and top edges count as inside, the right and bottom ones do not, so a band
            // without area selects nothing.
            if (selectionRect.getX() <= p.x && p.x < selectionRect.getRight() && selectionRect.getY() <= p.y
                && p.y < selectionRect.getBottom())
                selectedNodes.add (node);
        }
        repaint();
    }
    else if (!e.mouseWasDraggedSinceMouseDown() && hitNode != nullptr && !e.mods.isShiftDown()
             && selectedNodes.size() >= 2)
    {
        // A plain click on one node of a group selects just that node. This waits for the release,
        // since at the press a drag of the group could still follow.
        selectedNodes.clearQuick();
        selectedNodes.add (hitNode);
        repaint();
    }

    dragStartPositions.clear();
    hitNode = nullptr;
}

void CurveEditor::mouseDoubleClick (const juce::MouseEvent& e)
{
    dropMissingNodes();
    const auto p = e.getPosition().toFloat();

    if (auto* node = hitTestNode (p))
    {
        // Deselected here as well, because removeNode leaves the curve's last node, and its place
        // in the selection, untouched.
        selectedNodes.removeAllInstancesOf (node);
        removeNode (node);
        editedCurve->refreshCurve (0.0f, 1.0f);
        return;
    }

    Curve::ControlNode* added = nullptr;
    {
        const juce::ScopedLock lock (editedCurve->getLock());
        added = editedCurve->nodes.add (new Curve::ControlNode());
        added->active = false;
        added->x = pixelToCurveX (p.x);
        added->y = pixelToCurveY (p.y);
        // Bend fractions of 0.5 put the handle halfway along the chord to the next node.
        added->curve_x = 0.5f;
        added->curve_y = 0.5f;
        added->curveType = 1;
    }

    selectedNodes.clearQuick();
    selectedNodes.add (added);
    anchor = {-1.0f, -1.0f};
    editedCurve->refreshCurve (viewRange.getStart(), viewRange.getEnd());
}

void CurveEditor::mouseMove (const juce::MouseEvent& e)
{
    const auto p = e.position;

    // Nodes are tested before segments, as in mouseDown, because a node also lies on its segments'
    // chords. Over a segment the cursor shows what a drag would do: bend with fewer than two nodes
    // selected, otherwise move the selection.
    if (hitTestNode (p) != nullptr)
        setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    else if (hitTestCurveSegment (p) != -1)
        setMouseCursor (selectedNodes.size() < 2 ? juce::MouseCursor::UpDownResizeCursor
                                                 : juce::MouseCursor::DraggingHandCursor);
    else
        setMouseCursor (juce::MouseCursor::NormalCursor);
}
