#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>
#include <juce_graphics/juce_graphics.h>

#include <atomic>

/** A breakpoint curve: an ordered list of control nodes joined by straight or bent segments, flat outside
    its first and last node.

    Owners hold curves by value and evaluate them on the audio thread while the message thread edits,
    loads and redraws them. Every access to `nodes` happens under the node array's own (recursive) lock;
    evaluation only tries that lock and, when an edit holds it, answers with the last value it computed,
    so the audio thread never waits on the editor. Each change is announced with a change message.
*/
class Curve : public juce::ChangeBroadcaster
{
public:
    /** One control node; its bend fields describe the segment from it to the next node on its right. */
    struct ControlNode
    {
        bool active = false;
        float x = 0.5f;
        float y = 0.5f;
        float curve_x = 0.5f; // handle place within the segment's width, for displays only
        float curve_y = 0.5f; // bend control height within the segment's rise; 0.5 is a straight line
        int curveType = 1;    // 0 straight, 1 bent; any other type evaluates to 1.0 over its segment

        void loadScene (const juce::ValueTree& tree);
        void saveScene (juce::ValueTree& tree) const;
    };

    /** Orders nodes by ascending x (for `juce::OwnedArray::sort`). */
    struct ControlPtSorter
    {
        static int compareElements (const ControlNode* a, const ControlNode* b) noexcept
        {
            return a->x < b->x ? -1 : (b->x < a->x ? 1 : 0);
        }
    };

    /** Node counts a stored scene may ask for; a scene outside them is clamped, never an empty curve. */
    static constexpr int minNodes = 1;
    static constexpr int maxNodes = 4096;

    Curve();
    ~Curve() override;

    /** The curve's value at x (the end nodes' values outside the node range). With storePosition the raw x
        also becomes `markerPosition`. Any thread; never blocks (see the class note). */
    float getValueAt (float x, bool storePosition);

    /** Slope of the segment's normalised shape at x; 0 outside the nodes. Any thread; never blocks. */
    float getDerivativeAt (float x);

    /** Sorts the nodes, rebuilds `displayPath` over a..b (500 points) and sends a change message. */
    void refreshCurve (float a, float b);

    /** Last node whose x is at or below x / rescaleFactor, or null. Message thread. */
    ControlNode* getNodeBefore (float x);

    /** First node whose x is at or above x / rescaleFactor, or null. Message thread. */
    ControlNode* getNodeAfter (float x);

    /** Makes the curve the constant value (one node at x 0). */
    void resetTo (float value);

    /** Horizontal stretch used by evaluation and displays; a change sends a change message. */
    void setRescaleFactor (float factor);

    /** Moves the nodes so the curve keeps its shape over a new window length; ignores non-positive lengths. */
    void rescaleData (float newLength);

    /** Replaces the nodes from a stored curve tree ("numPts", "windowLength", children "pt0", "pt1", ...). */
    void loadScene (juce::ValueTree tree);

    /** Writes the curve into the tree, replacing whatever children it held. */
    void saveScene (juce::ValueTree tree);

    int getNumNodes() const { return nodes.size(); }
    float getWindowLength() const { return windowLength.load(); }
    float getRescaleFactor() const { return rescaleFactor.load(); }

    /** The node lock: editors hold it while they change `nodes` or copy `displayPath`. */
    const juce::CriticalSection& getLock() const noexcept { return nodes.getLock(); }

    juce::OwnedArray<ControlNode, juce::CriticalSection> nodes;
    juce::Path displayPath;

    /** The position a display marks: the last x evaluated with storePosition, or set by the display. */
    std::atomic<float> markerPosition{0.0f};

private:
    void sortNodes();
    float evaluateLocked (float x) const;
    float derivativeLocked (float x) const;

    std::atomic<float> windowLength{1.0f};
    std::atomic<float> rescaleFactor{1.0f};

    // What evaluation answers while an edit holds the node lock.
    std::atomic<float> lastValue{0.0f};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Curve)
};
