#include "effects/dsp/DelayRing.h"

#include <algorithm>
#include <cstring>

// GCC turns the copy in a loop that also does other work into a call of its own (a memmove per channel), which
// costs a call and a size dispatch per run and saves nothing per sample: the loop holds each value anyway.
#if defined(__GNUC__) && !defined(__clang__)
#define CANTREL_NO_COPY_CALLS __attribute__ ((optimize ("no-tree-loop-distribute-patterns")))
#else
#define CANTREL_NO_COPY_CALLS
#endif

namespace
{
/** Visits the run [start, start + n) of a ring of `length` as at most two pieces: (ring index, offset in
    the run, piece length). */
template <typename Fn>
void forEachPiece (int length, int start, int n, Fn&& fn)
{
    int done = 0;
    int position = start;
    while (done < n)
    {
        const int piece = juce::jmin (n - done, length - position);
        fn (position, done, piece);
        done += piece;
        position = 0;
    }
}

void rampInto (float* dst, const float* src, int n, float gain, float step, bool add)
{
    if (step == 0.0f)
    {
        // A gain that stands still: gain + i * 0 is the gain itself (a negative zero made positive, as that sum
        // makes it), so a plain copy or scaling gives the same samples without a ramp's set-up for each run.
        const auto g = gain + 0.0f;
        if (add)
            juce::FloatVectorOperations::addWithMultiply (dst, src, g, n);
        else if (g == 1.0f)
            juce::FloatVectorOperations::copy (dst, src, n);
        else
            juce::FloatVectorOperations::copyWithMultiply (dst, src, g, n);
        return;
    }

    if (add)
        for (int i = 0; i < n; ++i)
            dst[i] += src[i] * (gain + (float) i * step);
    else
        for (int i = 0; i < n; ++i)
            dst[i] = src[i] * (gain + (float) i * step);
}
/** readAndAdd for two channels in one pass: the same samples, with one loop's set-up instead of two. */
CANTREL_NO_COPY_CALLS void readAndAddPair (float* __restrict out0, float* __restrict out1, const float* __restrict in0,
                                           const float* __restrict in1, float* __restrict back0,
                                           float* __restrict back1, int n, float g)
{
    for (int i = 0; i < n; ++i)
    {
        const float x0 = in0[i];
        const float x1 = in1[i];
        out0[i] = x0;
        out1[i] = x1;
        back0[i] += x0 * g;
        back1[i] += x1 * g;
    }
}

/** readAndAddPair of two rings in one pass: the same samples, with one loop's set-up for both. The pointers are
    parameters, so that the compiler takes them as apart. */
CANTREL_NO_COPY_CALLS void readAndAddTwoPairs (float* __restrict outA0, float* __restrict outA1,
                                               const float* __restrict inA0, const float* __restrict inA1,
                                               float* __restrict backA0, float* __restrict backA1, float gA,
                                               float* __restrict outB0, float* __restrict outB1,
                                               const float* __restrict inB0, const float* __restrict inB1,
                                               float* __restrict backB0, float* __restrict backB1, float gB, int n)
{
    for (int i = 0; i < n; ++i)
    {
        const float xA0 = inA0[i], xA1 = inA1[i], xB0 = inB0[i], xB1 = inB1[i];
        outA0[i] = xA0;
        outA1[i] = xA1;
        outB0[i] = xB0;
        outB1[i] = xB1;
        backA0[i] += xA0 * gA;
        backA1[i] += xA1 * gA;
        backB0[i] += xB0 * gB;
        backB1[i] += xB1 * gB;
    }
}

/** out = in, back += in × g, over runs that do not overlap (so the loop needs no test of where they lie). */
CANTREL_NO_COPY_CALLS void readAndAdd (float* __restrict out, const float* __restrict in, float* __restrict back, int n,
                                       float g)
{
    for (int i = 0; i < n; ++i)
    {
        const float x = in[i];
        out[i] = x;
        back[i] += x * g;
    }
}
} // namespace

void DelayRing::setSize (int numChannels, int length)
{
    ring.setSize (juce::jmax (0, numChannels), juce::jmax (0, length));
    ring.clear();
    cleared = true;
}

void DelayRing::clear()
{
    if (!cleared)
        ring.clear();
    cleared = true;
}

void DelayRing::write (const juce::AudioBuffer<float>& source, int numChannels, int numSamples, juce::int64 start)
{
    const int length = getLength();
    const int n = juce::jmin (numSamples, length, source.getNumSamples());
    const int channels = juce::jmin (numChannels, ring.getNumChannels(), source.getNumChannels());
    if (n <= 0 || channels <= 0)
        return;

    // The run up to the end of the ring, then the rest from index 0. A source marked clear is written as silence,
    // whatever its channels hold, as the framework's copy would.
    const int at = wrap (start);
    const int first = juce::jmin (n, length - at);
    const bool silent = source.hasBeenCleared();
    auto* const* to = ring.getArrayOfWritePointers();
    const auto* const* from = source.getArrayOfReadPointers();
    for (int ch = 0; ch < channels; ++ch)
    {
        if (silent)
        {
            std::fill_n (to[ch] + at, first, 0.0f);
            std::fill_n (to[ch], n - first, 0.0f);
        }
        else
        {
            std::memcpy (to[ch] + at, from[ch], (size_t) first * sizeof (float));
            if (first < n)
                std::memcpy (to[ch], from[ch] + first, (size_t) (n - first) * sizeof (float));
        }
    }
    cleared = false;
}

void DelayRing::addRamped (const juce::AudioBuffer<float>& source, int numSamples, juce::int64 start, float g0,
                           float g1)
{
    const int length = getLength();
    const int n = juce::jmin (numSamples, length, source.getNumSamples());
    const int channels = juce::jmin (ring.getNumChannels(), source.getNumChannels());
    if (n <= 0 || channels <= 0)
        return;

    const float step = (g1 - g0) / (float) n;
    forEachPiece (length, wrap (start), n,
                  [&] (int at, int offset, int piece)
                  {
                      for (int ch = 0; ch < channels; ++ch)
                          rampInto (ring.getWritePointer (ch, at), source.getReadPointer (ch, offset), piece,
                                    g0 + (float) offset * step, step, true);
                  });
    cleared = false;
}

void DelayRing::readRamped (juce::AudioBuffer<float>& destination, int numSamples, juce::int64 start, float g0,
                            float g1, bool add) const
{
    const int length = getLength();
    const int n = juce::jmin (numSamples, length, destination.getNumSamples());
    const int channels = juce::jmin (ring.getNumChannels(), destination.getNumChannels());
    if (n <= 0 || channels <= 0)
        return;

    const float step = (g1 - g0) / (float) n;
    forEachPiece (length, wrap (start), n,
                  [&] (int at, int offset, int piece)
                  {
                      for (int ch = 0; ch < channels; ++ch)
                          rampInto (destination.getWritePointer (ch, offset), ring.getReadPointer (ch, at), piece,
                                    g0 + (float) offset * step, step, add);
                  });
}

void DelayRing::readAndFeedBack (juce::AudioBuffer<float>& destination, int numSamples, juce::int64 readStart,
                                 juce::int64 writeStart, float gain)
{
    const int length = getLength();
    const int n = juce::jmin (numSamples, length, destination.getNumSamples());
    const int channels = juce::jmin (ring.getNumChannels(), destination.getNumChannels());
    const int from = wrap (readStart);
    const int to = wrap (writeStart);

    // The ramp addRamped would make of a gain that stands still (a finite gain): a plain scaling by gain + 0.
    const float step = (gain - gain) / (float) n;
    const bool onePass = n > 0 && channels > 0 && step == 0.0f && from + n <= length && to + n <= length
                         && (from + n <= to || to + n <= from);
    if (!onePass)
    {
        readRamped (destination, numSamples, readStart, 1.0f, 1.0f, false);
        addRamped (destination, numSamples, writeStart, gain, gain);
        return;
    }

    const float g = gain + 0.0f;
    if (channels == 2)
    {
        readAndAddPair (destination.getWritePointer (0), destination.getWritePointer (1), ring.getReadPointer (0, from),
                        ring.getReadPointer (1, from), ring.getWritePointer (0, to), ring.getWritePointer (1, to), n,
                        g);
        cleared = false;
        return;
    }

    for (int ch = 0; ch < channels; ++ch)
    {
        readAndAdd (destination.getWritePointer (ch), ring.getReadPointer (ch, from), ring.getWritePointer (ch, to), n,
                    g);
    }
    cleared = false;
}

CANTREL_NO_COPY_CALLS void DelayRing::writeReadAndFeedBack (const juce::AudioBuffer<float>& source, int numSamples,
                                                            DelayRing& a, juce::AudioBuffer<float>& destinationA,
                                                            const SteadyRuns& runsA, float gainA, DelayRing& b,
                                                            juce::AudioBuffer<float>& destinationB,
                                                            const SteadyRuns& runsB, float gainB) noexcept
{
    jassert (&a != &b);

    // The input first, whole, as write puts it there before the read and the feedback, which may reach it.
    const size_t bytes = (size_t) numSamples * sizeof (float);
    auto* const* ringA = a.ring.getArrayOfWritePointers();
    auto* const* ringB = b.ring.getArrayOfWritePointers();
    const auto* const* in = source.getArrayOfReadPointers();
    std::memcpy (ringA[0] + runsA.write, in[0], bytes);
    std::memcpy (ringA[1] + runsA.write, in[1], bytes);
    std::memcpy (ringB[0] + runsB.write, in[0], bytes);
    std::memcpy (ringB[1] + runsB.write, in[1], bytes);

    auto* const* outA = destinationA.getArrayOfWritePointers();
    auto* const* outB = destinationB.getArrayOfWritePointers();
    readAndAddTwoPairs (outA[0], outA[1], ringA[0] + runsA.read, ringA[1] + runsA.read, ringA[0] + runsA.feedBack,
                        ringA[1] + runsA.feedBack, gainA + 0.0f, outB[0], outB[1], ringB[0] + runsB.read,
                        ringB[1] + runsB.read, ringB[0] + runsB.feedBack, ringB[1] + runsB.feedBack, gainB + 0.0f,
                        numSamples);
    a.cleared = false;
    b.cleared = false;
}
