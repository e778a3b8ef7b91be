#pragma once

#include <juce_core/juce_core.h>

/** The bit crusher's sample-level steps: amplitude quantisation with sample-and-hold, Gaussian noise, and
    the mid/side narrowing of a stereo pair. Plain functions and one small generator; nothing allocates. */
namespace BitCrush
{
/** Truncates every sample towards zero to a multiple of 1 / 2^bits, then, for hold ≥ 2, replaces each
    sample by the quantised first sample of its group of `hold`; groups restart at index 0 of every call. */
void quantiseAndHold (float* samples, int numSamples, float bits, int hold) noexcept;

/** Mid/side width in place: L ← mid − width × side, R ← mid + width × side with mid = (L + R) / 2 and
    side = (R − L) / 2. Width 1 leaves the pair unchanged, 0 makes both channels the mid. */
void narrowStereo (float* left, float* right, int numSamples, float width) noexcept;

/** Standard normal values made in pairs by the Box–Muller method from a random source of its own, so that
    instances on different audio threads never share one. */
class GaussianNoise
{
public:
    explicit GaussianNoise (juce::int64 seed);
    GaussianNoise();

    /** Writes numSamples values × gain; an odd count drops the second value of the last pair. */
    void fill (float* destination, int numSamples, float gain) noexcept;

private:
    juce::Random random;
};
} // namespace BitCrush
