#pragma once

// The ADSR envelope's stage law: the value of each stage at a time, the stage advance with carry-over,
// and the search for the time at which a stage passes a given value (used to start a stage from the
// current value without a jump). Plain functions over plain values.

namespace cantrel::mod
{
struct AdsrLaw
{
    enum Stage
    {
        idle = 0,
        attack = 1,
        decay = 2,
        sustain = 3,
        release = 4
    };

    /** The derived envelope settings: times in ms, sustain 0..1, slopes as normalised 0..1 values. */
    struct Shape
    {
        float attackMs = 10.0f;
        float decayMs = 10.0f;
        float releaseMs = 500.0f;
        float sustain = 0.5f;
        float attackSlope = 0.5f;
        float decaySlope = 0.5f;
        float releaseSlope = 0.5f;
        bool hasDecay = true;
    };

    /** The envelope value of a stage `ms` into it; the release falls from `releaseLevel`. */
    static float valueAt (int stage, float ms, const Shape& shape, float releaseLevel) noexcept;

    /** What the advance did to the stage. */
    enum class Advance
    {
        none,
        changedStage,
        releaseEnded
    };

    /** Moves `position` on by `elapsedMs` and steps through finished stages. With `carry` the excess time
        runs on into the following stages (several stages in one call); without it at most one stage ends
        per call. A finished release leaves stage idle at position 0. */
    static Advance advance (int& stage, float& position, float elapsedMs, const Shape& shape, bool carry) noexcept;

    /** Time within the stage at which its curve passes `value`: a 12-step bisection, then a linear
        refinement where the curve is strictly monotonic. 0 for idle, decay and sustain. */
    static float timeForValue (int stage, float value, const Shape& shape, float releaseLevel) noexcept;
};
} // namespace cantrel::mod
