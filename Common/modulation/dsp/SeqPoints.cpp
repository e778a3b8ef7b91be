/*
 * Keeps a ring of sequencer points in which the first point of a step is its key and the points
 * between keys are derived from them. An edit writes a key, fills the keys a drag passed over and
 * rebuilds the rest, all under one lock. getAutoVal reads between points and never waits for that
 * lock. The whole pattern can also be replaced, cleared, or converted to and from text.
 */
#include "modulation/dsp/SeqPoints.h"

#include "modulation/dsp/ModMath.h"

#include <cmath>
#include <cstdio>
#include <optional>

namespace cantrel::mod
{
namespace
{
// The remainder of a negative index is negative in C++, so with n = 8 an index of -1 becomes 7. n
// must not be 0.
int wrapIndex (int index, int n) noexcept
{
    index %= n;
    return index < 0 ? index + n : index;
}

float fractionalPart (float x) noexcept { return x - std::floor (x); }
} // namespace

SeqPoints::SeqPoints() = default;

float SeqPoints::getPoint (int index) const noexcept
{
    return juce::isPositiveAndBelow (index, numPoints.load()) ? points[(size_t) index] : 0.0f;
}

// With 4 steps and 16 points, position 0.3 lies 0.05 into its step, which starts at 0.25, so the
// key is point 4. Position 1 wraps to point 0.
int SeqPoints::keyIndexFor (float position, int steps, int n) noexcept
{
    if (n <= 0)
        return 0;

    const auto stepWidth = 1.0f / static_cast<float> (juce::jmax (1, steps));
    auto r = std::fmod (position, stepWidth);

    // A position a hair below the next step start counts as that start.
    if (std::abs (r - stepWidth) < 0.00001f)
        r = 0.0f;

    return wrapIndex (static_cast<int> (static_cast<float> (n) * (position - r)), n);
}

float SeqPoints::getAutoVal (float position) noexcept
{
    const juce::ScopedTryLock tryLock (lock);

    // While an edit holds the lock the previous result is repeated, so the reader is not blocked.
    if (!tryLock.isLocked())
        return lastReadValue.load (std::memory_order_relaxed);

    const auto n = numPoints.load();
    const auto t = static_cast<float> (n) * finiteOr (position);
    const auto below = std::floor (t);
    // With 4 points, position 0.9 gives t = 3.6, which blends point 3 with point 0 at 0.6: the
    // ring closes without a seam.
    const auto a = points[(size_t) wrapIndex (static_cast<int> (below), n)];
    const auto b = points[(size_t) wrapIndex (static_cast<int> (std::ceil (t)), n)];
    const auto value = juce::jlimit (-1.0f, 1.0f, a + (b - a) * (t - below));

    lastReadValue.store (value, std::memory_order_relaxed);
    return value;
}

bool SeqPoints::setAutomationData (float position, float value, const Shaping& shaping, bool gesturing, bool mayWait)
{
    // Without mayWait a busy lock returns false and changes nothing, leaving the caller to try
    // again. Otherwise waitingLock holds the lock until the function returns.
    const juce::ScopedTryLock tryLock (lock);
    std::optional<juce::ScopedLock> waitingLock;

    if (!tryLock.isLocked())
    {
        if (!mayWait)
            return false;

        waitingLock.emplace (lock);
    }

    const auto n = numPoints.load();
    const auto k = keyIndexFor (finiteOr (position), shaping.steps, n);
    const auto j = lastEditedIndex.load();
    value = finiteOr (value);

    // A fast drag can skip steps between two calls, so the keys in between are filled too. The
    // index -1 means there is no earlier edit to connect to.
    if (gesturing && j != -1 && k != j)
        fillPassedSteps (j, k, value, shaping.steps);

    points[(size_t) k] = value;
    lastEditedIndex = k;
    // Comes after the key is written, because the points around it are computed from it.
    rebuildLocked (shaping);
    return true;
}

// Expects the lock to be held and j to differ from k; equal indices would make span zero.
void SeqPoints::fillPassedSteps (int j, int k, float value, int steps)
{
    const auto n = numPoints.load();
    const auto dist = std::abs (k - j);
    int span = 0, direction = 0;

    // The walk goes the shorter way round the ring.
    if (dist * 2 <= n)
    {
        span = dist;
        direction = k > j ? 1 : -1;
    }
    else
    {
        span = n - dist;
        direction = k < j ? 1 : -1;
    }

    const auto start = j < n ? points[(size_t) j] : 0.0f;
    auto r = j;

    for (int t = 0; r != k && t <= n; ++t)
    {
        const auto m = keyIndexFor (static_cast<float> (r) / static_cast<float> (n), steps, n);

        // Both ends are skipped: j keeps its value and k is written by the caller.
        if (m != j && m != k)
        {
            const auto blend = static_cast<float> (t) / static_cast<float> (span);

            if (blend < 0.0f || blend > 1.0f)
                break;

            points[(size_t) m] = start + (value - start) * blend;
        }

        r = wrapIndex (r + direction, n);
    }
}

// Makes the next gesture start afresh instead of drawing a line from the last edited step.
void SeqPoints::forgetLastEdit() { lastEditedIndex = -1; }

void SeqPoints::rebuild (const Shaping& shaping)
{
    const juce::ScopedLock sl (lock);
    rebuildLocked (shaping);
}

// The caller must hold the lock. Keys are read but not changed here, so running it again with the
// same shaping gives the same points.
void SeqPoints::rebuildLocked (const Shaping& shaping)
{
    edits.fetch_add (1, std::memory_order_release);
    const auto n = numPoints.load();
    const auto steps = juce::jmax (1, shaping.steps);
    const auto stepWidth = 1.0f / static_cast<float> (steps);
    const auto g = shaping.skewPercent;
    const auto gn = shaping.skewNormalised;
    // Stretches the skew from 0..1 to -0.1..1.1, with 0.5 still a straight line. Curves may then
    // overshoot slightly, which the limit at the end of the loop cuts off.
    const auto q = 1.2f * gn - 0.1f;
    const auto pointAt = [&] (int index) { return index < n ? points[(size_t) index] : 0.0f; };

    for (int i = 0; i < n; ++i)
    {
        const auto place = static_cast<float> (i) / static_cast<float> (n);
        const auto stepStart = place - std::fmod (place, stepWidth);
        // The added 1 keeps the first step's predecessor positive, so it wraps to the last step.
        const auto previousStart = fractionalPart (stepStart - stepWidth + 1.0f);
        const auto cur = keyIndexFor (stepStart, steps, n);
        const auto next = keyIndexFor (stepStart + stepWidth, steps, n);
        const auto prev = keyIndexFor (previousStart, steps, n);

        // Keys stay as they are. With 10 points and 4 steps the second step starts at 2.5 and its
        // key is point 2, which still lies in the first step, hence the check against next. With a
        // single step both indices are 0 and nothing is rebuilt.
        if (cur == i || next == i || cur == next)
            continue;

        const auto key = pointAt (cur);
        auto dest = pointAt (next);
        // In the last step next wraps to 0, so n stands in as its end: with 16 points and 4 steps,
        // point 14 gets (14 - 12) / (16 - 12) = 0.5.
        const auto end = next == 0 ? n : next;

        switch (shaping.dest)
        {
            case 2:
                dest = pointAt (prev);
                break;
            case 3:
                dest = 1.0f;
                break;
            case 4:
                dest = -1.0f;
                break;
            case 5:
                dest = 0.0f;
                break;
            default:
                break;
        }

        // At 50 % a key of 0.2 heading for 0.8 aims at 0.5; at 0 % the step stays flat at its key.
        if (shaping.amountPercent != 100.0f)
            dest = key + (dest - key) * shaping.amountPercent / 100.0f;

        const auto p = static_cast<float> (i - cur) / static_cast<float> (end - cur);
        const auto rise = dest - key;
        float value = 0.0f;

        switch (shaping.shape)
        {
            case 1:
                // A skew of 50 doubles the slope, so the line reaches its target halfway and runs
                // on beyond it; -50 makes it flat.
                value = key + rise * (1.0f + 2.0f * g / 100.0f) * p;
                break;
            case 2:
                value = key + rise * bend (p, q);
                break;
            case 3:
                // Fades from one bend to its mirror image, so the curve passes the halfway value
                // at p = 0.5 for any q.
                value = key + rise * ((1.0f - p) * bend (p, q) + p * bend (p, 1.0f - q));
                break;
            case 4:
                // The exponent runs from 0.25 to 4 and is 1, a straight line, at a normalised skew
                // of 0.2.
                value = key + rise * std::pow (p, 3.75f * gn + 0.25f);
                break;
            default:
                break;
        }

        points[(size_t) i] = juce::jlimit (-1.0f, 1.0f, finiteOr (value));
    }
}

void SeqPoints::clear (float value)
{
    const juce::ScopedLock sl (lock);
    std::fill (points.begin(), points.begin() + numPoints.load(), finiteOr (value));
    edits.fetch_add (1, std::memory_order_release);
}

void SeqPoints::zero() { clear (0.0f); }

void SeqPoints::setPoints (const float* values, int count)
{
    // An empty list clears the values but keeps the number of points.
    if (count <= 0)
    {
        zero();
        return;
    }

    const juce::ScopedLock sl (lock);
    const auto n = juce::jlimit (minPoints, maxPoints, count);

    // A list shorter than minPoints is padded with zeros, and one longer than maxPoints is cut.
    for (int i = 0; i < n; ++i)
        points[(size_t) i] = i < count ? finiteOr (values[i]) : 0.0f;

    numPoints = n;
    edits.fetch_add (1, std::memory_order_release);

    // The remembered index no longer exists in a shorter pattern.
    if (lastEditedIndex.load() >= n)
        lastEditedIndex = -1;
}

juce::String SeqPoints::toText() const
{
    const juce::ScopedLock sl (lock);
    juce::String text;
    // Eight bytes fit the longest point within -1..1 and its separator, such as "-0.1234 ".
    text.preallocateBytes ((size_t) numPoints.load() * 8);

    for (int i = 0; i < numPoints.load(); ++i)
    {
        auto value = points[(size_t) i];

        if (value == 0.0f)
            value = 0.0f; // never "-0.0000"

        char buffer[32];
        // Four decimals are kept, so 0.123456 comes back from fromText as 0.1235.
        std::snprintf (buffer, sizeof (buffer), "%.4f", static_cast<double> (value));

        if (i > 0)
            text << ' ';

        text << buffer;
    }

    return text;
}

void SeqPoints::fromText (const juce::String& text)
{
    if (text.isEmpty())
    {
        zero();
        return;
    }

    auto tokens = juce::StringArray::fromTokens (text, " ", "");
    const auto count = juce::jmin (tokens.size(), maxPoints);
    // Parsing into a local array keeps the lock free until setPoints copies the result.
    std::array<float, maxPoints> parsed{};

    for (int i = 0; i < count; ++i)
        parsed[(size_t) i] = tokens[i].getFloatValue();

    setPoints (parsed.data(), count);
}
} // namespace cantrel::mod
