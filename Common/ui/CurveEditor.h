#pragma once

// The panel on which the user draws a breakpoint curve: it shows the curve, its nodes, a bend handle for the
// segment under the pointer and the curve's marker, and edits the curve in place with the mouse and keys:
//   double click        adds a node (on empty space) or deletes the node under the pointer
//   press and drag      moves the selected nodes, bends a segment, or draws a rubber band to select nodes
//   shift + press       adds a node to, or removes it from, the selection
//   Ctrl/Cmd + C / V    copies the selected nodes / pastes them at the last pressed position
//   Delete / Backspace  deletes the selected nodes
//
// Every change goes into the curve's node array under the curve's node lock (the audio thread evaluates the
// same curve and only tries that lock) and ends with a refresh of the curve's display path, which also sends
// the curve's change message to its owner. Message thread only.
//
// Positions: a node's pixel x is (x * rescale - viewStart) * width / (viewEnd - viewStart) and its pixel y is
// (1 - y) * height. Hit tests and the mouse use these coordinates, although the graph is drawn 4 pixels
// inside each edge.

#include "generators/Curve.h"
#include "ui/ColorShiftingComponent.h"

class CurveEditor : public SyncRepaintComponent, public juce::ChangeListener, public juce::KeyListener
{
public:
    /** The curve is not owned and must outlive the editor, or be replaced through setCurve before it goes. */
    explicit CurveEditor (Curve* curve);
    ~CurveEditor() override;

    /** Edits another curve (null or the same curve is ignored); the selection starts empty. */
    void setCurve (Curve* curve);
    Curve* getCurve() const noexcept { return editedCurve; }

    /** Rebuilds the curve's display path over the view range. */
    void refreshCurve();

    /** Shows curve positions start..end across the width (an inverted range becomes empty at end). */
    void setViewRange (float start, float end);
    juce::Range<float> getViewRange() const noexcept { return viewRange; }

    /** The first node (in array order) within 10 pixels of the point in x and in y, or null. */
    Curve::ControlNode* hitTestNode (juce::Point<float> pixel) const;

    /** The first segment whose straight chord passes within 12 pixels of the point, or -1. */
    int hitTestCurveSegment (juce::Point<float> pixel) const;

    /** A node's position in pixels (before the drawing inset). */
    juce::Point<float> nodeToPixel (const Curve::ControlNode& node) const;

    /** The curve position under a pixel x, and the curve value under a pixel y. */
    float pixelToCurveX (float pixelX) const;
    float pixelToCurveY (float pixelY) const;

    /** Copies the selected nodes to the editor's clipboard, in selection order. */
    void copySelection();

    /** Pastes the clipboard at the last pressed position, replacing the nodes in the span it covers. */
    void pasteClipboard();

    /** Deletes the selected nodes; the curve keeps at least one node. */
    void deleteSelection();

    virtual void paintGraph (juce::Graphics&);
    virtual void paintBackground (juce::Graphics&) {}
    virtual void paintInfo (juce::Graphics&) {}

    using juce::Component::keyPressed;
    using juce::Component::keyStateChanged;
    using juce::KeyListener::keyStateChanged;
    bool keyPressed (const juce::KeyPress& key, juce::Component* origin) override;

    /** Drops references to nodes the curve's owner has removed; the display follows by repainting. */
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseMove (const juce::MouseEvent&) override;

    const juce::Array<Curve::ControlNode*>& getSelectedNodes() const noexcept { return selectedNodes; }
    const juce::Array<Curve::ControlNode>& getClipboard() const noexcept { return clipboard; }
    juce::Point<float> getAnchor() const noexcept { return anchor; }
    bool isSelectingWithRectangle() const noexcept { return isRectSelecting; }
    juce::Rectangle<float> getSelectionRectangle() const noexcept { return selectionRect; }

    static constexpr float nodeHitDistance = 10.0f;
    static constexpr float segmentHitDistance = 12.0f;
    static constexpr float drawingInsetPixels = 4.0f;

    /** A frame when the curve's marker moved (edits repaint by themselves). */
    bool hasNewFrame() override;

private:
    float markerSeen = -1.0f;

    void dropMissingNodes();
    void forgetNode (Curve::ControlNode* node);
    bool removeNode (Curve::ControlNode* node);
    void moveSelection (const juce::MouseEvent&);
    void bendSegments (const juce::MouseEvent&);
    void drawBendHandle (juce::Graphics&, juce::Point<float> start, juce::Point<float> end,
                         const Curve::ControlNode& node);
    float viewLength() const noexcept { return viewRange.getEnd() - viewRange.getStart(); }
    float rescale() const { return editedCurve->getRescaleFactor(); }

    Curve* editedCurve;
    juce::Array<Curve::ControlNode*> selectedNodes;
    juce::HashMap<Curve::ControlNode*, juce::Point<float>> dragStartPositions;
    Curve::ControlNode* hitNode = nullptr;
    juce::Point<float> anchor;
    juce::Rectangle<float> selectionRect;
    bool isRectSelecting = false;
    juce::Array<Curve::ControlNode> clipboard;
    juce::Range<float> viewRange{0.0f, 1.0f};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CurveEditor)
};
