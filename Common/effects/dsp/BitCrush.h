#pragma once

#include "audio/dsp/WideVectors.h"

#include <juce_core/juce_core.h>

/** The bit crusher's sample-level steps: amplitude quantisation with sample-and-hold, Gaussian noise, and
    the mid/side narrowing of a stereo pair. Plain functions and one small generator; nothing allocates. */
namespace BitCrush
{
/** Amplitude quantisation with sample-and-hold for one channel. Every sample is truncated towards zero to a
    multiple of 1 / 2^bits; for a hold of 2 or more, each group of `hold` samples takes the quantised value of its
    first sample. Groups are counted on the sample clock, from the last reset, and run on from one call to the
    next, so the output does not depend on how a signal is cut into calls. */
class QuantiseAndHold
{
public:
    /** The next sample starts a group. */
    void reset() noexcept;

    void process (float* samples, int numSamples, float bits, int hold) noexcept;

private:
    /** Truncation towards zero to a multiple of the step of a number of bits; see the source file. */
    class Quantiser
    {
    public:
        explicit Quantiser (float bits) noexcept;
        float operator() (float x) const noexcept;

        float bits;

    private:
        float step, scale = 0.0f, whole = 0.0f;
        bool exact = false;
    };

    int position = 0; // where the next sample falls in its group
    float held = 0.0f;
    // Kept from call to call while the bits stay the same: its power costs more than a short block's samples.
    Quantiser quantiser{16.0f};
};

/** Mid/side width in place: L ← mid − width × side, R ← mid + width × side with mid = (L + R) / 2 and
    side = (R − L) / 2. Width 1 leaves the pair unchanged, 0 makes both channels the mid. */
void narrowStereo (float* left, float* right, int numSamples, float width) noexcept;

/** Standard normal values made in pairs by the Box–Muller method from a random source of its own, so that
    instances on different audio threads never share one. The source is the linear congruential generator of
    juce::Random, stepped here so that a batch of pairs draws its uniforms in one tight loop; the logarithm, sine
    and cosine come from branch-free polynomials within about a float ulp of the library's, so that a batch is
    shaped in vector code. Values are made a batch ahead and handed out in order, so the stream is the same
    however it is cut into calls, and a short call costs little more than its copy. */
class GaussianNoise
{
public:
    /** The stream juce::Random (seed) would draw. */
    explicit GaussianNoise (juce::int64 seed);

    /** Starts the stream again from a seed, as juce::Random (seed) would draw it. */
    void reset (juce::int64 seed) noexcept;

    /** Writes the next numSamples values × gain, each times the sample of `follow` at its place where that is
        given (rounded as the product and a multiplication after it); `follow` must not overlap `destination`. */
    void fill (float* destination, int numSamples, float gain, const float* follow = nullptr) noexcept;

private:
    /** The next draw from the generator `state` as juce::Random::nextFloat's numerator: the uniform is this count
        times 2^-32. */
    CANTREL_ALWAYS_INLINE static std::uint32_t nextBits (juce::uint64& state) noexcept;

    // fill()'s body and the making of a batch, forced inline into a build for the wide vector target and a plain
    // one (see WideVectors.h); defined and used in the source file alone.
    template <bool wide>
    CANTREL_ALWAYS_INLINE void fillWith (float* destination, int numSamples, float gain, const float* follow) noexcept;
    template <bool wide>
    CANTREL_ALWAYS_INLINE void makeBatch() noexcept;
    void fillWide (float* destination, int numSamples, float gain, const float* follow) noexcept;
    [[gnu::noinline]] void fillPlain (float* destination, int numSamples, float gain, const float* follow) noexcept;
    [[gnu::noinline]] void makeBatchWide() noexcept;
    [[gnu::noinline]] void makeBatchPlain() noexcept;

    static constexpr int batchPairs = 64, batchValues = 2 * batchPairs;

    juce::uint64 state = 0;
    int handedOut = batchValues; // values of the batch already written; all of them when there is none
    std::uint32_t firsts[batchPairs], seconds[batchPairs];
    float radii[batchPairs], angles[batchPairs];
    // Value v of the batch is gain × radius[v] × factor[v]: each pair's radius twice, its cosine then its sine.
    // Two factors rather than their product, so that the value rounds as gain × radius × cosine does.
    float radius[batchValues], factor[batchValues];
};
} // namespace BitCrush
