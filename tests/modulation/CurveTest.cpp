/*
 * Checks a curve built from control nodes: evaluating it, taking its slope, reshaping it, storing
 * it in a ValueTree and reading it back. A query position is divided by the rescale factor, the
 * nodes around it pick the segment, and the type and bend height of the segment's first node shape
 * the way to the next one. Tests place nodes directly through setNodes, which holds the curve's
 * lock and then refreshes what the curve derives from them. Evaluation shares that lock with
 * edits, so the last tests run the two on different threads.
 */
#include "generators/Curve.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

namespace
{
// Replaces the nodes with heap copies of the list, in the order given; the helper does no sorting
// itself, and its callers list x in ascending order. The lock is held over the clear, the adds and
// the refresh, so an evaluation on another thread can't meet a half-built list.
void setNodes (Curve& curve, std::initializer_list<Curve::ControlNode> list)
{
    const juce::ScopedLock lock (curve.getLock());
    curve.nodes.clear();

    for (const auto& node : list)
        curve.nodes.add (new Curve::ControlNode (node));

    // The nodes were changed directly, so what the curve derives from them, such as displayPath,
    // has to be rebuilt by an explicit call.
    curve.refreshCurve (0.0f, 1.0f);
}

// The defaults make a straight segment: type 1 follows 2c * t * (1 - t) + t * t, and a height c of
// 0.5 cancels the squares and leaves t. Type and height describe the segment that starts at this
// node.
Curve::ControlNode node (float x, float y, int type = 1, float curveY = 0.5f)
{
    Curve::ControlNode n;
    n.x = x;
    n.y = y;
    n.curveType = type;
    n.curve_y = curveY;
    return n;
}
} // namespace

TEST (CurveTest, NewCurveIsTheDiagonalAndFlatOutside)
{
    Curve curve;
    ASSERT_EQ (curve.getNumNodes(), 2);

    struct Case
    {
        float x, expected;
    };

    // Beyond the end nodes the value stays at the nearer node's y, so -0.5 gives 0 and 3 gives 1
    // instead of continuing the slope.
    for (auto c : {Case{-0.5f, 0.0f}, Case{0.0f, 0.0f}, Case{0.25f, 0.25f}, Case{0.7f, 0.7f}, Case{1.0f, 1.0f},
                   Case{3.0f, 1.0f}})
        EXPECT_NEAR (curve.getValueAt (c.x, false), c.expected, 1e-6f) << c.x;
}

TEST (CurveTest, DisplayPathHasFiveHundredPointsFlippedVertically)
{
    Curve curve;
    int points = 0;
    juce::Point<float> first, last;

    for (juce::Path::Iterator it (curve.displayPath); it.next();)
    {
        // Only these two element kinds add a plotted point here, so counting them gives the number
        // of samples in the path.
        if (it.elementType == juce::Path::Iterator::startNewSubPath || it.elementType == juce::Path::Iterator::lineTo)
        {
            if (points == 0)
                first = {it.x1, it.y1};
            last = {it.x1, it.y1};
            ++points;
        }
    }

    // Steps of 1/500 start at x 0 and end at 499/500 = 0.998, just short of the last node. Screen
    // y grows downwards, so the path holds 1 - value: 1 for the first point and 1 - 0.998 = 0.002
    // for the last.
    EXPECT_EQ (points, 500);
    EXPECT_NEAR (first.x, 0.0f, 1e-6f);
    EXPECT_NEAR (first.y, 1.0f, 1e-6f);
    EXPECT_NEAR (last.x, 0.998f, 1e-5f);
    EXPECT_NEAR (last.y, 0.002f, 1e-5f);
}

TEST (CurveTest, PositionsOnNodesTakeTheSegmentThatStartsThere)
{
    Curve curve;
    setNodes (curve, {node (0.0f, 0.2f), node (0.5f, 0.9f, 0), node (1.0f, 0.4f)});

    EXPECT_FLOAT_EQ (curve.getValueAt (0.0f, false), 0.2f);
    EXPECT_FLOAT_EQ (curve.getValueAt (0.5f, false), 0.9f);
    // No segment starts at the last node, so its own y is the answer.
    EXPECT_FLOAT_EQ (curve.getValueAt (1.0f, false), 0.4f);
    // Half way through the second segment: 0.9 + 0.5 * (0.4 - 0.9) = 0.65. Type 0 on the middle
    // node makes this stretch a plain line.
    EXPECT_NEAR (curve.getValueAt (0.75f, false), 0.65f, 1e-6f);
}

TEST (CurveTest, BentSegmentsFollowTheQuadraticControlHeight)
{
    struct Case
    {
        float curveY, expectedAtMid;
    };

    // From (0, 0.2) to (1, 0.6): rise 0.4, midpoint value 0.2 + 0.4 * (2c * 0.25 + 0.25).
    for (auto c : {Case{0.5f, 0.4f}, Case{0.0f, 0.3f}, Case{1.0f, 0.5f}})
    {
        Curve curve;
        setNodes (curve, {node (0.0f, 0.2f, 1, c.curveY), node (1.0f, 0.6f)});
        EXPECT_NEAR (curve.getValueAt (0.5f, false), c.expectedAtMid, 1e-6f) << c.curveY;
    }

    // Type 0 ignores the height and type 1 at height 0.5 reduces to the same line, so the two must
    // agree along the whole segment.
    Curve straight, bentHalf;
    setNodes (straight, {node (0.0f, 0.1f, 0), node (1.0f, 0.8f)});
    setNodes (bentHalf, {node (0.0f, 0.1f, 1, 0.5f), node (1.0f, 0.8f)});

    for (float x = 0.0f; x <= 1.0f; x += 0.05f)
        EXPECT_NEAR (straight.getValueAt (x, false), bentHalf.getValueAt (x, false), 1e-6f);
}

TEST (CurveTest, UnknownSegmentTypeEvaluatesToOne)
{
    Curve curve;
    setNodes (curve, {node (0.0f, 0.1f, 2), node (1.0f, 0.3f)});

    // The constant 1 ignores the nodes: interpolating between 0.1 and 0.3 could never reach it.
    EXPECT_FLOAT_EQ (curve.getValueAt (0.3f, false), 1.0f);
    EXPECT_FLOAT_EQ (curve.getValueAt (0.9f, false), 1.0f);
}

TEST (CurveTest, RescaleFactorDividesThePositionUnlessZero)
{
    Curve curve;
    curve.setRescaleFactor (2.0f);
    // On the diagonal the value equals the scaled position, so 1.0 / 2 reads as 0.5.
    EXPECT_FLOAT_EQ (curve.getValueAt (1.0f, false), 0.5f);

    // Dividing by zero is avoided by using the position as it comes, so 0.3 stays 0.3.
    curve.setRescaleFactor (0.0f);
    EXPECT_FLOAT_EQ (curve.getValueAt (0.3f, false), 0.3f);
}

TEST (CurveTest, StorePositionMovesTheMarkerOnlyWhenAsked)
{
    Curve curve;
    curve.setRescaleFactor (2.0f);
    curve.getValueAt (0.6f, false);
    EXPECT_FLOAT_EQ (curve.markerPosition.load(), 0.0f);

    // The marker takes the position as passed in, 0.6, and not the 0.3 that the factor of 2 turns
    // it into for the lookup.
    curve.getValueAt (0.6f, true);
    EXPECT_FLOAT_EQ (curve.markerPosition.load(), 0.6f);
}

TEST (CurveTest, DerivativeOfTheNormalisedShape)
{
    Curve falling;
    setNodes (falling, {node (0.0f, 1.0f, 0), node (1.0f, 0.0f)});
    EXPECT_FLOAT_EQ (falling.getDerivativeAt (0.4f), -1.0f);

    Curve bent;
    setNodes (bent, {node (0.0f, 0.0f, 1, 0.5f), node (1.0f, 1.0f)});

    for (float t : {0.1f, 0.5f, 0.9f})
        EXPECT_NEAR (bent.getDerivativeAt (t), 1.0f, 1e-6f);

    Curve steep;
    setNodes (steep, {node (0.0f, 0.0f, 1, 1.0f), node (1.0f, 1.0f)});
    // The slope of 2c * t * (1 - t) + t * t is 2c - 4c * t + 2t. With c = 1 and t = 0.25 that is 2
    // - 1 + 0.5 = 1.5.
    EXPECT_NEAR (steep.getDerivativeAt (0.25f), 2.0f - 1.0f + 0.5f, 1e-6f);

    // Outside the segments the curve is flat, so the slope is 0. Position 1 already counts as
    // outside: the range includes its start but not its end.
    EXPECT_FLOAT_EQ (bent.getDerivativeAt (-1.0f), 0.0f);
    EXPECT_FLOAT_EQ (bent.getDerivativeAt (1.0f), 0.0f);
}

TEST (CurveTest, ResetToMakesAConstantFromOneNode)
{
    Curve curve;
    setNodes (curve, {node (0.0f, 0.0f), node (0.2f, 0.5f), node (0.4f, 0.1f), node (0.6f, 0.9f), node (1.0f, 1.0f)});

    // Starting from five nodes shows that the surplus ones are removed and not merely flattened.
    // The one left sits at x 0 and serves positions on both sides of it.
    curve.resetTo (0.3f);

    ASSERT_EQ (curve.getNumNodes(), 1);
    EXPECT_FLOAT_EQ (curve.nodes[0]->x, 0.0f);

    for (float x : {-1.0f, 0.0f, 0.5f, 2.0f})
        EXPECT_FLOAT_EQ (curve.getValueAt (x, false), 0.3f);
}

TEST (CurveTest, RescaleDataStretchesTheNodes)
{
    Curve curve;
    // A factor other than 1 is set first so that its return to 1 is visible: once the nodes
    // themselves are stretched, the old factor no longer applies.
    curve.setRescaleFactor (3.0f);
    curve.rescaleData (2.0f);

    EXPECT_FLOAT_EQ (curve.nodes[1]->x, 2.0f);
    EXPECT_FLOAT_EQ (curve.getWindowLength(), 2.0f);
    EXPECT_FLOAT_EQ (curve.getRescaleFactor(), 1.0f);

    // A factor of zero would collapse the nodes onto x 0, so the call changes nothing.
    curve.rescaleData (0.0f);
    EXPECT_FLOAT_EQ (curve.nodes[1]->x, 2.0f);
    EXPECT_FLOAT_EQ (curve.getWindowLength(), 2.0f);
}

TEST (CurveTest, NodeSearchesRespectTheRescaleFactor)
{
    Curve curve;
    setNodes (curve, {node (0.0f, 0.0f), node (0.5f, 0.5f), node (1.0f, 1.0f)});

    EXPECT_EQ (curve.getNodeBefore (0.7f), curve.nodes[1]);
    EXPECT_EQ (curve.getNodeAfter (0.7f), curve.nodes[2]);
    // Past the last node there is nothing to return, so callers have to expect a null pointer.
    EXPECT_EQ (curve.getNodeAfter (1.5f), nullptr);

    // Now 0.7 is looked up as 0.35, which falls between the nodes at 0 and 0.5, one segment
    // earlier than before.
    curve.setRescaleFactor (2.0f);
    EXPECT_EQ (curve.getNodeBefore (0.7f), curve.nodes[0]);
    EXPECT_EQ (curve.getNodeAfter (0.7f), curve.nodes[1]);
}

TEST (CurveTest, SceneRoundTripKeepsEveryField)
{
    Curve source;
    auto a = node (0.0f, 0.25f, 0);
    a.active = true;
    a.curve_x = 0.3f;
    auto b = node (0.4f, 0.75f, 1, 0.8f);
    b.curve_x = 0.9f;
    setNodes (source, {a, b, node (1.0f, 0.5f)});

    juce::ValueTree tree ("curve");
    source.saveScene (tree);

    EXPECT_EQ (static_cast<int> (tree["numPts"]), 3);
    EXPECT_EQ (tree.getNumChildren(), 3);
    EXPECT_TRUE (tree.getChildWithName ("pt1").isValid());

    // A new curve has two nodes, so this load also has to add the third one before it can fill it.
    Curve copy;
    copy.loadScene (tree);
    ASSERT_EQ (copy.getNumNodes(), 3);

    for (int i = 0; i < 3; ++i)
    {
        EXPECT_FLOAT_EQ (copy.nodes[i]->x, source.nodes[i]->x);
        EXPECT_FLOAT_EQ (copy.nodes[i]->y, source.nodes[i]->y);
        EXPECT_EQ (copy.nodes[i]->active, source.nodes[i]->active);
        EXPECT_FLOAT_EQ (copy.nodes[i]->curve_x, source.nodes[i]->curve_x);
        EXPECT_FLOAT_EQ (copy.nodes[i]->curve_y, source.nodes[i]->curve_y);
        EXPECT_EQ (copy.nodes[i]->curveType, source.nodes[i]->curveType);
    }
}

TEST (CurveTest, SavingASmallerCurveLeavesOnlyItsNodes)
{
    juce::ValueTree tree ("curve");

    // Eight children stand for an earlier, larger curve. Saving three nodes has to drop pt3 to
    // pt7, or stale nodes would stay in the scene.
    for (int i = 0; i < 8; ++i)
        tree.appendChild (juce::ValueTree ("pt" + juce::String (i)), nullptr);

    Curve curve;
    setNodes (curve, {node (0.0f, 0.0f), node (0.5f, 0.2f), node (1.0f, 1.0f)});
    curve.saveScene (tree);

    EXPECT_EQ (tree.getNumChildren(), 3);
}

TEST (CurveTest, LoadingMoreNodesAppendsDefaultsBeforeReading)
{
    juce::ValueTree tree ("curve");
    tree.setProperty ("numPts", 3, nullptr);
    juce::ValueTree pt2 ("pt2");
    pt2.setProperty ("x", 0.8, nullptr);
    tree.appendChild (pt2, nullptr);

    Curve curve;
    curve.loadScene (tree);

    ASSERT_EQ (curve.getNumNodes(), 3);
    // Nodes 0 and 1 keep (0, 0) and (1, 1); the appended node reads x 0.8 and keeps its default y 0.5.
    EXPECT_FLOAT_EQ (curve.nodes[0]->x, 0.0f);
    // The nodes are sorted by x after reading, so the appended node at 0.8 moves to index 1 and
    // the old end node at (1, 1) moves to index 2.
    EXPECT_FLOAT_EQ (curve.nodes[1]->x, 0.8f);
    EXPECT_FLOAT_EQ (curve.nodes[1]->y, 0.5f);
    EXPECT_FLOAT_EQ (curve.nodes[2]->x, 1.0f);
    // Looking for a child that isn't there must not create it in the caller's tree.
    EXPECT_FALSE (tree.getChildWithName ("pt0").isValid());
}

TEST (CurveTest, LoadingWithoutACountKeepsTheNodeCount)
{
    juce::ValueTree tree ("curve");
    juce::ValueTree pt0 ("pt0");
    pt0.setProperty ("y", 0.4, nullptr);
    tree.appendChild (pt0, nullptr);

    Curve curve;
    curve.loadScene (tree);

    // Without numPts the two nodes of the new curve stay, and only the stored y of node 0 is taken
    // over.
    ASSERT_EQ (curve.getNumNodes(), 2);
    EXPECT_FLOAT_EQ (curve.nodes[0]->y, 0.4f);
    EXPECT_FLOAT_EQ (curve.nodes[1]->y, 1.0f);
    EXPECT_FLOAT_EQ (curve.getWindowLength(), 1.0f);
}

TEST (CurveTest, OutOfOrderScenesLoadSorted)
{
    juce::ValueTree tree ("curve");
    tree.setProperty ("numPts", 2, nullptr);
    juce::ValueTree pt0 ("pt0"), pt1 ("pt1");
    pt0.setProperty ("x", 1.0, nullptr);
    pt0.setProperty ("y", 0.0, nullptr);
    pt1.setProperty ("x", 0.0, nullptr);
    pt1.setProperty ("y", 1.0, nullptr);
    tree.appendChild (pt0, nullptr);
    tree.appendChild (pt1, nullptr);

    Curve curve;
    curve.loadScene (tree);

    EXPECT_FLOAT_EQ (curve.nodes[0]->x, 0.0f);
    // Sorted, the nodes run from (0, 1) to (1, 0), so the value at 0.25 is 1 - 0.25 = 0.75.
    EXPECT_NEAR (curve.getValueAt (0.25f, false), 0.75f, 1e-6f);
}

TEST (CurveTest, StoredNodeCountsAreKeptWithinWhatTheCurveSupports)
{
    struct Case
    {
        int stored, expected;
    };

    // The count comes from stored data, so it is limited before nodes are made: 1 << 30 taken
    // literally would ask for about a billion of them.
    for (auto c : {Case{0, Curve::minNodes}, Case{-5, Curve::minNodes}, Case{1 << 30, Curve::maxNodes}})
    {
        juce::ValueTree tree ("curve");
        tree.setProperty ("numPts", c.stored, nullptr);

        Curve curve;
        curve.loadScene (tree);
        EXPECT_EQ (curve.getNumNodes(), c.expected) << c.stored;
        EXPECT_TRUE (std::isfinite (curve.getValueAt (0.5f, false)));
    }
}

TEST (CurveTest, NonFiniteStoredValuesLeaveTheNodeUnchanged)
{
    juce::ValueTree tree ("curve");
    juce::ValueTree pt1 ("pt1");
    // Each property is checked by itself and skipped when it isn't finite, so node 1 keeps both
    // coordinates of (1, 1). A non-finite x would also upset the search for a segment.
    pt1.setProperty ("y", std::numeric_limits<double>::quiet_NaN(), nullptr);
    pt1.setProperty ("x", std::numeric_limits<double>::infinity(), nullptr);
    tree.appendChild (pt1, nullptr);

    Curve curve;
    curve.loadScene (tree);

    EXPECT_FLOAT_EQ (curve.nodes[1]->x, 1.0f);
    EXPECT_FLOAT_EQ (curve.nodes[1]->y, 1.0f);
}

TEST (CurveTest, EmptyCurveEvaluatesToZeroAndResetRebuildsIt)
{
    Curve curve;
    {
        const juce::ScopedLock lock (curve.getLock());
        curve.nodes.clear();
    }

    EXPECT_FLOAT_EQ (curve.getValueAt (0.5f, false), 0.0f);
    EXPECT_FLOAT_EQ (curve.getDerivativeAt (0.5f), 0.0f);

    // Refreshing with no nodes has to cope with having nothing to sample, and leaves the path
    // empty. resetTo then supplies the single node that makes the curve usable again.
    curve.refreshCurve (0.0f, 1.0f);
    EXPECT_TRUE (curve.displayPath.isEmpty());

    curve.resetTo (0.7f);
    EXPECT_FLOAT_EQ (curve.getValueAt (0.5f, false), 0.7f);
}

TEST (CurveTest, EvaluationWhileAnEditHoldsTheLockAnswersTheLastValue)
{
    Curve curve;
    // This call sets the remembered value, 0.4, which the blocked evaluation below has to fall
    // back on.
    EXPECT_FLOAT_EQ (curve.getValueAt (0.4f, false), 0.4f);

    const juce::ScopedLock editing (curve.getLock());
    float seen = -1.0f;
    // The evaluation needs its own thread because juce::CriticalSection is re-entrant: the thread
    // that holds the lock could simply take it again. If getValueAt waited for the lock, join
    // would never return, since this scope releases it only at its end.
    std::thread audio ([&] { seen = curve.getValueAt (0.9f, false); });
    audio.join();

    EXPECT_FLOAT_EQ (seen, 0.4f);
}

TEST (CurveTest, EditsAndEvaluationRunTogether)
{
    Curve curve;
    juce::ValueTree three ("curve");
    three.setProperty ("numPts", 3, nullptr);
    std::atomic<bool> done{false};

    std::thread editor (
        [&]
        {
            for (int i = 0; i < 500; ++i)
            {
                // The scene holds only a count, so each round grows the curve to three nodes and
                // then cuts it back to one. An evaluation that read the array during either change
                // could touch a node that is gone.
                curve.loadScene (three);
                curve.resetTo (static_cast<float> (i % 10) / 10.0f);
            }

            done = true;
        });

    float x = 0.0f;

    // Evaluation goes on until the editor has finished, with x wrapped below 1 so that it keeps
    // sweeping through the segments.
    while (!done)
    {
        EXPECT_TRUE (std::isfinite (curve.getValueAt (x, true)));
        x = std::fmod (x + 0.01f, 1.0f);
    }

    // A std::thread that is destroyed while still joinable ends the program, and the editor refers
    // to locals of this test.
    editor.join();
}
