#pragma once

// The envelope follower's kernel: maps input levels into a window of the decibel scale and follows the
// result with attack, release and a peak hold. Knows nothing of modulators or parameters.

namespace cantrel::mod
{
class EnvelopeFollower
{
public:
    /** The narrowest decibel window: a window of zero width would divide by zero. */
    static constexpr float minimumWindowWidth = 1.0f;

    struct Settings
    {
        float attackMs = 108.5f;
        float releaseMs = 500.0f;
        float holdMs = 1.91f;
        float windowMinDb = -60.0f; // maps to 0
        float windowMaxDb = 0.0f;   // maps to 1
    };

    /** The running values carried from block to block (kept in an evaluation state by the modulator). */
    struct Running
    {
        float env = 0.0f;
        float held = 0.0f;
        int holdRemaining = 0;
    };

    /** Per-sample coefficient for a time in ms; 1 (instant) at or below 0.01 ms. */
    static float coefficient (float ms, float sampleRate) noexcept;

    /** Level in dB: -100 for silence and below, 20 log10 |x| otherwise. */
    static float levelToDb (float level) noexcept;

    /** Where a decibel value sits in the window, 0..1. A window narrower than it should be (an editor may
        set both edges alike) gives 0 below its lower edge and 1 at or above it. */
    static float windowPosition (float db, float windowMinDb, float windowMaxDb) noexcept;

    /** Orders and widens a stored window so it always spans at least `minimumWindowWidth` dB. */
    static void makeWindowValid (float& windowMinDb, float& windowMaxDb) noexcept;

    /** Follows one block. Sample i reads input[i] while i < numInput, else the block's level. Writes
        numSamples values to out. Audio thread; no allocation. Returns false (writing nothing) when the
        sample rate is not positive. */
    static bool process (const Settings& settings, Running& running, const float* input, int numInput, float level,
                         float* out, int numSamples, float sampleRate) noexcept;
};
} // namespace cantrel::mod
