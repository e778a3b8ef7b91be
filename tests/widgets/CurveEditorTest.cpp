#include <gtest/gtest.h>

#include "WidgetTestHelpers.h"
#include "support/TestHelpers.h"
#include "ui/CurveEditor.h"

#include <vector>

using namespace widgets_test;

namespace
{
using Node = Curve::ControlNode;

/** A 200 x 100 editor on a curve; with the 0..1 view a node (x, y) sits at pixel (200 x, 100 (1 - y)). */
struct CurveEdit : ::testing::Test
{
    CurveEdit() { editor.setSize (200, 100); }

    void setNodes (std::initializer_list<std::pair<float, float>> points)
    {
        {
            const juce::ScopedLock lock (curve.getLock());
            curve.nodes.clear();
            for (auto [x, y] : points)
            {
                auto* node = curve.nodes.add (new Node());
                node->x = x;
                node->y = y;
                node->curveType = 1;
            }
        }
        curve.refreshCurve (0.0f, 1.0f);
    }

    std::vector<std::pair<float, float>> positions() const
    {
        std::vector<std::pair<float, float>> out;
        for (auto* node : curve.nodes)
            out.emplace_back (node->x, node->y);
        return out;
    }

    Node* node (int i) const { return curve.nodes[i]; }

    void press (juce::Point<float> at, int modifiers = 0)
    {
        editor.mouseDown (mouseEvent (editor, at, at, withButton (modifiers)));
    }
    void drag (juce::Point<float> from, juce::Point<float> to, int modifiers = 0)
    {
        editor.mouseDrag (mouseEvent (editor, to, from, withButton (modifiers), true));
    }
    void release (juce::Point<float> from, juce::Point<float> to, bool dragged, int modifiers = 0)
    {
        editor.mouseUp (mouseEvent (editor, to, from, juce::ModifierKeys (modifiers), dragged));
    }
    void clickAt (juce::Point<float> at, int modifiers = 0)
    {
        press (at, modifiers);
        release (at, at, false, modifiers);
    }
    void pressDragRelease (juce::Point<float> from, juce::Point<float> to)
    {
        press (from);
        drag (from, to);
        release (from, to, true);
    }
    void doubleClick (juce::Point<float> at)
    {
        editor.mouseDoubleClick (mouseEvent (editor, at, at, withButton (0), false, 2));
    }
    bool key (juce::KeyPress k) { return editor.keyPressed (k, &editor); }

    juce::Array<Node*> selection() const { return editor.getSelectedNodes(); }

    StyleScope style;
    Curve curve;
    CurveEditor editor{&curve};
};
} // namespace

TEST_F (CurveEdit, MapsNodesAndPointerThroughTheViewAndRescale)
{
    setNodes ({{0.25f, 0.5f}, {0.75f, 0.25f}});
    EXPECT_EQ (editor.nodeToPixel (*node (0)), juce::Point<float> (50.0f, 50.0f));
    EXPECT_EQ (editor.nodeToPixel (*node (1)), juce::Point<float> (150.0f, 75.0f));
    EXPECT_FLOAT_EQ (editor.pixelToCurveX (50.0f), 0.25f);
    EXPECT_FLOAT_EQ (editor.pixelToCurveY (75.0f), 0.25f);

    editor.setViewRange (0.5f, 1.0f);
    EXPECT_EQ (editor.nodeToPixel (*node (1)), juce::Point<float> (100.0f, 75.0f));
    EXPECT_FLOAT_EQ (editor.pixelToCurveX (100.0f), 0.75f);
    EXPECT_EQ (editor.getAnchor(), juce::Point<float> (-1.0f, -1.0f));

    curve.setRescaleFactor (2.0f);
    EXPECT_EQ (editor.nodeToPixel (*node (0)), juce::Point<float> (0.0f, 50.0f));
    EXPECT_FLOAT_EQ (editor.pixelToCurveX (100.0f), 0.375f);

    // An inverted range becomes empty at its end; every node then sits at x 0.
    curve.setRescaleFactor (1.0f);
    editor.setViewRange (0.8f, 0.2f);
    EXPECT_EQ (editor.getViewRange(), juce::Range<float> (0.2f, 0.2f));
    EXPECT_EQ (editor.nodeToPixel (*node (1)).x, 0.0f);
}

TEST_F (CurveEdit, HitTestsUseTenPixelsForNodesAndTwelveForSegments)
{
    setNodes ({{0.0f, 0.0f}, {0.5f, 0.0f}, {1.0f, 1.0f}});
    // Pixels: (0, 100), (100, 100), (200, 0).
    EXPECT_EQ (editor.hitTestNode ({110.0f, 90.0f}), node (1));
    EXPECT_EQ (editor.hitTestNode ({111.0f, 100.0f}), nullptr);
    EXPECT_EQ (editor.hitTestNode ({0.0f, 89.0f}), nullptr);

    struct Case
    {
        juce::Point<float> at;
        int segment;
    };
    const Case cases[] = {
        {{50.0f, 88.0f}, 0},   // 12 above the flat chord: inclusive
        {{50.0f, 87.0f}, -1},  // 13 above
        {{150.0f, 50.0f}, 1},  // on the rising chord
        {{-9.0f, 108.0f}, -1}, // beyond the first end: the distance to the end, 12.04
        {{-7.0f, 109.0f}, 0},  // within 12 of the first end (11.4)
    };
    for (const auto& c : cases)
        EXPECT_EQ (editor.hitTestCurveSegment (c.at), c.segment) << c.at.toString();
}

TEST_F (CurveEdit, DoubleClickAddsANodeAndDoubleClickOnItDeletesIt)
{
    setNodes ({{0.0f, 0.0f}, {1.0f, 1.0f}});
    doubleClick ({100.0f, 25.0f});

    ASSERT_EQ (curve.getNumNodes(), 3);
    const auto added = positions()[1];
    EXPECT_FLOAT_EQ (added.first, 0.5f);
    EXPECT_FLOAT_EQ (added.second, 0.75f);
    EXPECT_FALSE (node (1)->active);
    EXPECT_EQ (node (1)->curve_x, 0.5f);
    EXPECT_EQ (node (1)->curve_y, 0.5f);
    EXPECT_EQ (node (1)->curveType, 1);
    EXPECT_EQ (selection(), juce::Array<Node*> (node (1)));

    doubleClick ({100.0f, 25.0f});
    EXPECT_EQ (positions(), (std::vector<std::pair<float, float>>{{0.0f, 0.0f}, {1.0f, 1.0f}}));
    EXPECT_TRUE (selection().isEmpty());
}

TEST_F (CurveEdit, TheLastNodeStays)
{
    setNodes ({{0.5f, 0.5f}});
    doubleClick ({100.0f, 50.0f});
    EXPECT_EQ (curve.getNumNodes(), 1);

    clickAt ({100.0f, 50.0f});
    key (juce::KeyPress (juce::KeyPress::deleteKey));
    EXPECT_EQ (curve.getNumNodes(), 1);
    EXPECT_TRUE (selection().isEmpty());
}

TEST_F (CurveEdit, ClickShiftClickAndReleaseSettleTheSelection)
{
    setNodes ({{0.0f, 0.0f}, {0.25f, 0.5f}, {0.5f, 0.25f}, {0.75f, 0.75f}, {1.0f, 1.0f}});
    const juce::Point<float> a (50.0f, 50.0f), b (100.0f, 75.0f), c (150.0f, 25.0f);

    clickAt (a);
    EXPECT_EQ (selection(), juce::Array<Node*> (node (1)));

    clickAt (b, juce::ModifierKeys::shiftModifier);
    clickAt (c, juce::ModifierKeys::shiftModifier);
    EXPECT_EQ (selection(), juce::Array<Node*> (node (1), node (2), node (3)));

    // A press on a selected node keeps the group until it is released without moving.
    press (b);
    EXPECT_EQ (selection().size(), 3);
    release (b, b, false);
    EXPECT_EQ (selection(), juce::Array<Node*> (node (2)));

    // Shift-clicking a selected node takes it out.
    clickAt (c, juce::ModifierKeys::shiftModifier);
    clickAt (b, juce::ModifierKeys::shiftModifier);
    EXPECT_EQ (selection(), juce::Array<Node*> (node (3)));

    // A click on empty space clears the selection.
    clickAt ({100.0f, 5.0f});
    EXPECT_TRUE (selection().isEmpty());
}

TEST_F (CurveEdit, DraggingOneOfSeveralSelectedNodesMovesThemAllByTheSameStep)
{
    setNodes ({{0.0f, 0.0f}, {0.25f, 0.5f}, {0.5f, 0.25f}, {0.75f, 0.75f}, {1.0f, 1.0f}});
    clickAt ({50.0f, 50.0f});
    clickAt ({100.0f, 75.0f}, juce::ModifierKeys::shiftModifier);
    clickAt ({150.0f, 25.0f}, juce::ModifierKeys::shiftModifier);

    // 20 pixels right is 0.1 of the curve; 10 pixels up is 0.1 of the value.
    pressDragRelease ({100.0f, 75.0f}, {120.0f, 65.0f});

    const auto after = positions();
    const std::pair<float, float> expected[] = {
        {0.0f, 0.0f}, {0.35f, 0.6f}, {0.6f, 0.35f}, {0.85f, 0.85f}, {1.0f, 1.0f}};
    for (size_t i = 0; i < after.size(); ++i)
    {
        EXPECT_NEAR (after[i].first, expected[i].first, 1e-6f) << i;
        EXPECT_NEAR (after[i].second, expected[i].second, 1e-6f) << i;
    }
    EXPECT_EQ (selection().size(), 3);
}

TEST_F (CurveEdit, MovesStopAtTheEdgesAndPassingANeighbourSwapsTheOrder)
{
    setNodes ({{0.0f, 0.0f}, {0.25f, 0.5f}, {0.5f, 0.25f}, {1.0f, 1.0f}});
    auto* moved = node (1);

    pressDragRelease ({50.0f, 50.0f}, {-100.0f, -300.0f});
    EXPECT_EQ (moved->x, 0.0f);
    EXPECT_EQ (moved->y, 1.0f);

    // From (0, 1) at pixel (0, 0) to x 0.75: past the node at 0.5, which comes first now.
    pressDragRelease ({0.0f, 0.0f}, {150.0f, 0.0f});
    EXPECT_FLOAT_EQ (moved->x, 0.75f);
    EXPECT_EQ (curve.nodes.indexOf (moved), 2);
    EXPECT_FLOAT_EQ (node (1)->x, 0.5f);

    // Not beyond the view's end.
    pressDragRelease ({150.0f, 0.0f}, {400.0f, 0.0f});
    EXPECT_EQ (moved->x, 1.0f);
}

TEST_F (CurveEdit, DraggingOnASegmentBendsIt)
{
    setNodes ({{0.0f, 0.0f}, {0.5f, 1.0f}, {1.0f, 0.0f}});
    clickAt ({100.0f, 0.0f});
    ASSERT_EQ (selection().size(), 1);

    // The first segment runs from pixel (0, 100) to (100, 0); (50, 50) is on it.
    press ({50.0f, 50.0f});
    EXPECT_TRUE (selection().isEmpty());
    drag ({50.0f, 50.0f}, {30.0f, 80.0f});
    EXPECT_FLOAT_EQ (node (0)->curve_x, 0.3f);
    EXPECT_FLOAT_EQ (node (0)->curve_y, 0.2f);

    // The middle of the segment follows the bend: 0 + 1 (2 c (t - t^2) + t^2) at t = 0.5.
    EXPECT_NEAR (curve.getValueAt (0.25f, false), 2.0f * 0.2f * 0.25f + 0.25f, 1e-5f);

    // The handle stays within the segment.
    drag ({50.0f, 50.0f}, {-40.0f, 180.0f});
    EXPECT_EQ (node (0)->curve_x, 0.0f);
    EXPECT_EQ (node (0)->curve_y, 0.0f);
    release ({50.0f, 50.0f}, {-40.0f, 180.0f}, true);

    // The other segment was not touched.
    EXPECT_EQ (node (1)->curve_y, 0.5f);
}

TEST_F (CurveEdit, RubberBandSelectsExactlyTheNodesInsideIt)
{
    setNodes ({{0.0f, 1.0f}, {0.25f, 0.5f}, {0.5f, 0.4f}, {0.6f, 0.7f}, {1.0f, 1.0f}});
    clickAt ({0.0f, 0.0f});
    ASSERT_EQ (selection().size(), 1);

    // The band from (30, 90) to (100, 45) holds (50, 50); the node at (100, 60) lies on its right edge.
    press ({30.0f, 90.0f});
    drag ({30.0f, 90.0f}, {100.0f, 45.0f});
    EXPECT_TRUE (editor.isSelectingWithRectangle());
    EXPECT_EQ (editor.getSelectionRectangle(), juce::Rectangle<float> (30.0f, 45.0f, 70.0f, 45.0f));
    release ({30.0f, 90.0f}, {100.0f, 45.0f}, true);
    EXPECT_FALSE (editor.isSelectingWithRectangle());
    EXPECT_EQ (selection(), juce::Array<Node*> (node (1)));

    press ({30.0f, 90.0f});
    drag ({30.0f, 90.0f}, {121.0f, 25.0f});
    release ({30.0f, 90.0f}, {121.0f, 25.0f}, true);
    EXPECT_EQ (selection(), juce::Array<Node*> (node (1), node (2), node (3)));

    // A band drawn right to left works the same, and replaces the earlier selection.
    press ({125.0f, 90.0f});
    drag ({125.0f, 90.0f}, {40.0f, 45.0f});
    release ({125.0f, 90.0f}, {40.0f, 45.0f}, true);
    EXPECT_EQ (selection(), juce::Array<Node*> (node (1), node (2)));
}

TEST_F (CurveEdit, CopyAndPasteAtTheLastPressedPosition)
{
    setNodes ({{0.0f, 0.0f}, {0.1f, 0.5f}, {0.2f, 0.25f}, {0.3f, 0.75f}, {0.6f, 0.1f}, {0.7f, 0.2f}, {1.0f, 1.0f}});
    clickAt ({20.0f, 50.0f});
    clickAt ({40.0f, 75.0f}, juce::ModifierKeys::shiftModifier);
    clickAt ({60.0f, 25.0f}, juce::ModifierKeys::shiftModifier);
    ASSERT_EQ (selection().size(), 3);

    EXPECT_TRUE (key (juce::KeyPress ('c', juce::ModifierKeys::ctrlModifier, 0)));
    ASSERT_EQ (editor.getClipboard().size(), 3);

    // Press at x 0.55 (away from nodes and segments), then paste: the copies span 0.55..0.75 and replace the
    // nodes at 0.6 and 0.7 inside that span.
    press ({110.0f, 5.0f});
    release ({110.0f, 5.0f}, {110.0f, 5.0f}, false);
    EXPECT_TRUE (key (juce::KeyPress ('v', juce::ModifierKeys::ctrlModifier, 0)));

    const auto after = positions();
    const std::pair<float, float> expected[] = {{0.0f, 0.0f},  {0.1f, 0.5f},   {0.2f, 0.25f},  {0.3f, 0.75f},
                                                {0.55f, 0.5f}, {0.65f, 0.25f}, {0.75f, 0.75f}, {1.0f, 1.0f}};
    ASSERT_EQ (after.size(), std::size (expected));
    for (size_t i = 0; i < after.size(); ++i)
    {
        EXPECT_NEAR (after[i].first, expected[i].first, 1e-6f) << i;
        EXPECT_NEAR (after[i].second, expected[i].second, 1e-6f) << i;
    }
    EXPECT_EQ (selection(), juce::Array<Node*> (node (4), node (5), node (6)));

    // Copying nothing empties the clipboard; pasting it then does nothing.
    clickAt ({110.0f, 5.0f});
    ASSERT_TRUE (selection().isEmpty());
    key (juce::KeyPress ('c', juce::ModifierKeys::commandModifier, 0));
    EXPECT_TRUE (editor.getClipboard().isEmpty());
    key (juce::KeyPress ('v', juce::ModifierKeys::commandModifier, 0));
    EXPECT_EQ (curve.getNumNodes(), 8);
}

TEST_F (CurveEdit, DeleteKeysRemoveTheSelectionOnlyWithoutModifiers)
{
    setNodes ({{0.0f, 0.0f}, {0.25f, 0.5f}, {0.5f, 0.25f}, {1.0f, 1.0f}});
    clickAt ({50.0f, 50.0f});
    clickAt ({100.0f, 75.0f}, juce::ModifierKeys::shiftModifier);

    EXPECT_TRUE (key (juce::KeyPress (juce::KeyPress::deleteKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_TRUE (key (juce::KeyPress (juce::KeyPress::backspaceKey, juce::ModifierKeys::commandModifier, 0)));
    EXPECT_TRUE (key (juce::KeyPress ('x')));
    EXPECT_EQ (curve.getNumNodes(), 4);

    EXPECT_TRUE (key (juce::KeyPress (juce::KeyPress::backspaceKey)));
    EXPECT_EQ (positions(), (std::vector<std::pair<float, float>>{{0.0f, 0.0f}, {1.0f, 1.0f}}));
    EXPECT_TRUE (selection().isEmpty());
}

TEST_F (CurveEdit, CursorShowsWhatAPressWouldDo)
{
    setNodes ({{0.0f, 0.0f}, {0.5f, 0.5f}, {1.0f, 1.0f}});
    auto cursorAt = [&] (juce::Point<float> p)
    {
        editor.mouseMove (mouseEvent (editor, p, p, {}));
        return editor.getMouseCursor();
    };

    clickAt ({100.0f, 50.0f});
    EXPECT_EQ (cursorAt ({100.0f, 50.0f}), juce::MouseCursor (juce::MouseCursor::DraggingHandCursor));
    EXPECT_EQ (cursorAt ({50.0f, 75.0f}), juce::MouseCursor (juce::MouseCursor::UpDownResizeCursor));
    EXPECT_EQ (cursorAt ({50.0f, 10.0f}), juce::MouseCursor (juce::MouseCursor::NormalCursor));

    clickAt ({200.0f, 0.0f}, juce::ModifierKeys::shiftModifier);
    EXPECT_EQ (cursorAt ({50.0f, 75.0f}), juce::MouseCursor (juce::MouseCursor::DraggingHandCursor));
}

TEST_F (CurveEdit, NodesReplacedByTheOwnerAreDropped)
{
    setNodes ({{0.0f, 0.0f}, {0.5f, 0.5f}, {1.0f, 1.0f}});
    clickAt ({100.0f, 50.0f});
    ASSERT_EQ (selection().size(), 1);

    curve.resetTo (0.3f);
    editor.changeListenerCallback (&curve);
    EXPECT_TRUE (selection().isEmpty());

    // A drag that started before the owner removed the pressed node moves nothing.
    setNodes ({{0.0f, 0.0f}, {0.5f, 0.5f}, {1.0f, 1.0f}});
    press ({100.0f, 50.0f});
    {
        const juce::ScopedLock lock (curve.getLock());
        curve.nodes.remove (1);
    }
    drag ({100.0f, 50.0f}, {120.0f, 40.0f});
    release ({100.0f, 50.0f}, {120.0f, 40.0f}, true);
    EXPECT_EQ (positions(), (std::vector<std::pair<float, float>>{{0.0f, 0.0f}, {1.0f, 1.0f}}));
}

TEST_F (CurveEdit, SetCurveStartsAfreshAndFollowsTheNewCurve)
{
    setNodes ({{0.0f, 0.0f}, {0.5f, 0.5f}, {1.0f, 1.0f}});
    clickAt ({100.0f, 50.0f});

    Curve other;
    editor.setCurve (&other);
    EXPECT_EQ (editor.getCurve(), &other);
    EXPECT_TRUE (selection().isEmpty());
    EXPECT_EQ (editor.getAnchor(), juce::Point<float> (-1.0f, -1.0f));

    editor.setCurve (nullptr);
    EXPECT_EQ (editor.getCurve(), &other);
    editor.setCurve (&curve);
}

//==============================================================================
struct CurveDrawing : CurveEdit
{
    juce::Image drawGraph()
    {
        juce::Image image (juce::Image::ARGB, 200, 100, true);
        juce::Graphics g (image);
        editor.paintGraph (g);
        return image;
    }

    int columnAlpha (const juce::Image& image, int x, int y0, int y1)
    {
        int sum = 0;
        for (int y = y0; y < y1; ++y)
            sum += image.getPixelAt (x, y).getAlpha();
        return sum;
    }
};

TEST_F (CurveDrawing, TheLineRunsThroughTheNodes)
{
    // A straight segment from value 0.2 to 0.6: at the middle it passes value 0.4, pixel 60, drawn at
    // 50 + (60 - 50) * 0.92 inside the 4-pixel inset.
    setNodes ({{0.0f, 0.2f}, {1.0f, 0.6f}});
    node (0)->curveType = 0;
    curve.refreshCurve (0.0f, 1.0f);
    const auto image = drawGraph();
    EXPECT_GT (image.getPixelAt (100, 59).getAlpha(), 64);
    EXPECT_EQ (image.getPixelAt (100, 50).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (100, 70).getAlpha(), 0);
}

TEST_F (CurveDrawing, SelectedNodesAreDrawnInTheAccent)
{
    setNodes ({{0.25f, 0.5f}, {0.75f, 0.5f}});
    clickAt ({50.0f, 50.0f});
    const auto image = drawGraph();

    // The dots' centres sit at 100 + (50 - 100) * 0.96 = 52 and 100 + 50 * 0.96 = 148 across; their rims
    // pass 3 pixels above.
    const auto accent = editor.findColour (StyleColourIds::accent);
    const auto selected = image.getPixelAt (52, 47);
    const auto plain = image.getPixelAt (148, 47);
    EXPECT_GT (selected.getAlpha(), 100);
    EXPECT_GT (plain.getAlpha(), 100);
    auto distance = [] (juce::Colour a, juce::Colour b)
    {
        return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen())
               + std::abs (a.getBlue() - b.getBlue());
    };
    EXPECT_LT (distance (selected, accent), distance (plain, accent));
}

TEST_F (CurveDrawing, MarkerAppearsOnlyPastZero)
{
    setNodes ({{0.0f, 0.0f}, {1.0f, 0.0f}});
    curve.markerPosition = 0.0f;
    EXPECT_EQ (columnAlpha (drawGraph(), 100, 10, 80), 0);

    // At 0.5 of a 0..1 view the marker is at w / 2, which the inset leaves in place.
    curve.markerPosition = 0.5f;
    const auto image = drawGraph();
    EXPECT_GT (columnAlpha (image, 100, 10, 80), 70 * 50);
    EXPECT_EQ (columnAlpha (image, 90, 10, 80), 0);
}

TEST_F (CurveDrawing, RubberBandIsShownWhileDragging)
{
    setNodes ({{0.0f, 1.0f}, {1.0f, 1.0f}});
    press ({30.0f, 40.0f});
    drag ({30.0f, 40.0f}, {120.0f, 80.0f});
    const auto during = render (editor);
    release ({30.0f, 40.0f}, {120.0f, 80.0f}, true);
    const auto after = render (editor);
    EXPECT_NE (during.getPixelAt (70, 60), after.getPixelAt (70, 60));
    EXPECT_EQ (during.getPixelAt (150, 60), after.getPixelAt (150, 60));
}
