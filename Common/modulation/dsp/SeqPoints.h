#pragma once

// The step sequencer's ring of automation points: key points carry the step values, the points between
// them are rebuilt as shaped ramps, drawing fills the steps passed over. Knows nothing of modulators.
//
// The ring has a fixed capacity, so loading a stored point list never allocates and a list of any size
// from outside is kept within `minPoints`..`maxPoints`. The message thread edits under the ring's lock;
// the audio thread only tries it: a read answers the last value it read, a recorded write is dropped.

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>

namespace cantrel::mod
{
class SeqPoints
{
public:
    static constexpr int defaultPoints = 128;
    static constexpr int minPoints = 1;
    static constexpr int maxPoints = 1024;

    /** How the points between two key points are rebuilt (the sequencer's parameters, read once). */
    struct Shaping
    {
        int steps = 16;           // 4..64
        int shape = 4;            // 1 linear, 2 bezier, 3 quad, 4 exp
        float skewPercent = 0.0f; // -100..100
        float skewNormalised = 0.5f;
        int dest = 5; // 1 next, 2 prev, 3 max, 4 min, 5 zero
        float amountPercent = 100.0f;
    };

    SeqPoints();

    int size() const noexcept { return numPoints.load(); }

    /** Point value at an index (any thread; a snapshot read for displays and tests). */
    float getPoint (int index) const noexcept;

    /** Key point index of the step containing position p (0..1) for the given number of steps. */
    static int keyIndexFor (float position, int steps, int numPoints) noexcept;

    /** Value of the ring at a position 0..1, interpolated between neighbouring points and clamped to
        -1..1; position 1 reads point 0. Audio thread: never waits. */
    float getAutoVal (float position) noexcept;

    /** Writes a step value at a position; while `gesturing`, also fills the steps passed over since the
        last write. Then rebuilds. With `mayWait` false (the audio thread) a busy ring drops the write and
        returns false. */
    bool setAutomationData (float position, float value, const Shaping& shaping, bool gesturing, bool mayWait);

    /** Forgets the point written last, so the next drawing write fills nothing. */
    void forgetLastEdit();
    int getLastEditedIndex() const noexcept { return lastEditedIndex.load(); }

    /** Recomputes every non-key point from the key points. */
    void rebuild (const Shaping& shaping);

    /** Sets every point to the value (no rebuild). */
    void clear (float value);

    /** Replaces the ring with stored values; the count is kept within minPoints..maxPoints and values that
        are not finite numbers read as 0. An empty list zeroes the points and keeps their count. */
    void setPoints (const float* values, int count);

    /** The "autoData" text: every point with four decimals, separated by single spaces. */
    juce::String toText() const;

    /** Reads "autoData" text into the ring (see setPoints); a token that is not a number reads as 0. */
    void fromText (const juce::String& text);

    /** Sets every existing point to 0, keeping the count. */
    void zero();

    /** Counts the writes to the points (drawing, recording, clearing, loading): an editor redraws when it
        moved, whether or not audio runs. Any thread. */
    std::uint32_t getEditCount() const noexcept { return edits.load (std::memory_order_acquire); }

    /** The ring's lock, for an editor that reads several points as one picture. */
    const juce::CriticalSection& getLock() const noexcept { return lock; }

private:
    void rebuildLocked (const Shaping& shaping);
    void fillPassedSteps (int from, int to, float value, int steps);

    juce::CriticalSection lock;
    std::array<float, maxPoints> points{};
    std::atomic<int> numPoints{defaultPoints};
    std::atomic<int> lastEditedIndex{-1};
    std::atomic<float> lastReadValue{0.0f};
    std::atomic<std::uint32_t> edits{0};
};
} // namespace cantrel::mod
