#pragma once

// The audio modulator's kernel: turns an audio signal into a per-sample control signal (optional
// logarithmic mapping, rectification, power-curve skew, tempo-synchronised steps, rise/fall smoothing).
// Knows nothing of modulators, parameters or links.

namespace cantrel::mod
{
class AudioModShaper
{
public:
    struct Settings
    {
        float timeMs = 0.0f;       // smoothing time; 0 = none
        float shape = 0.0f;        // -1..1: balance of rise and fall times
        float skewPercent = 0.0f;  // -100..100: power-curve bend, 0 = none
        float stepMeasures = 0.0f; // step length in measures; 0 = no steps
        bool rectify = false;      // unipolar output: the magnitude of the signal
        bool logMode = false;      // map the magnitude from -80..0 dB onto 0..1
        double sampleRate = 0.0;
        double bpm = 120.0;
        int beatsPerMeasure = 4;
    };

    /** Values carried from block to block. */
    struct Running
    {
        float follower = 0.0f;
        float holdCounter = 0.0f;
        float heldValue = 0.0f;
    };

    /** What one block measured, for the editor's meters: the largest input magnitude after the log mapping,
        and the smallest and largest output. */
    struct BlockRange
    {
        float inputPeak = 0.0f;
        float low = 0.0f;
        float high = 0.0f;
    };

    /** The logarithmic mapping: sign(x) * (max(20 log10(|x| + 1e-10), -80) + 80) / 80. */
    static float logMap (float x) noexcept;

    /** Exponent of the skew curve: 1 - skew/100, kept within 0.15..2. */
    static float skewPower (float skewPercent) noexcept;

    /** Samples per step: the step length in measures at the tempo and signature, at least 1. A zero
        numerator counts as 4 beats per measure. Returns 0 when stepping is off. */
    static double holdLength (const Settings& settings) noexcept;

    /** Shapes n samples of `input` into `output`. With `clampInput` the input is limited to -1..1 first
        (the block's own buffer); a source's own buffer is read as it is. Audio thread; no allocation. */
    static BlockRange process (const Settings& settings, Running& running, const float* input, bool clampInput,
                               float* output, int numSamples) noexcept;
};
} // namespace cantrel::mod
