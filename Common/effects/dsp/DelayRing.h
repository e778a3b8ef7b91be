#pragma once

#include "audio/dsp/WideVectors.h"

#include <juce_audio_basics/juce_audio_basics.h>

/** A circular multi-channel buffer addressed by whole-sample positions, for delays and pre-delays. Runs of
    samples that pass the end continue at index 0, and every position given to it is first reduced into the
    ring with a positive remainder, so no position can read or write outside it.

    Gain ramps follow the framework buffers' rule: over a run of n samples from g0 to g1, sample j gets
    g0 + j × (g1 − g0) / n, as one straight line across the wrap.

    `setSize` allocates (prepare); everything else runs on the audio thread without allocating. */
class DelayRing
{
public:
    /** Resizes to channels × length samples and clears; a length of 0 leaves an empty ring. */
    void setSize (int numChannels, int length);

    void clear();
    bool isClear() const noexcept { return cleared; }

    int getLength() const noexcept { return ring.getNumSamples(); }
    int getNumChannels() const noexcept { return ring.getNumChannels(); }

    /** The position reduced into 0 .. length − 1 (0 for an empty ring). Inline: a delay asks it several times a
        block. */
    int wrap (juce::int64 position) const noexcept
    {
        const auto length = (juce::int64) ring.getNumSamples();
        if (length <= 0)
            return 0;
        const auto r = position % length;
        return (int) (r < 0 ? r + length : r);
    }

    /** Copies numSamples of the first numChannels channels of the source into the ring from `start`. */
    void write (const juce::AudioBuffer<float>& source, int numChannels, int numSamples, juce::int64 start);

    /** Adds numSamples of the source's channels, ramped from g0 to g1, into the ring from `start`. */
    void addRamped (const juce::AudioBuffer<float>& source, int numSamples, juce::int64 start, float g0, float g1);

    /** Reads numSamples from `start` into the destination's channels (as many as both have), ramped from g0 to
        g1; `add` adds to the destination instead of replacing it. */
    void readRamped (juce::AudioBuffer<float>& destination, int numSamples, juce::int64 start, float g0, float g1,
                     bool add) const;

    /** What readRamped (destination, numSamples, readStart, 1, 1, false) and then
        addRamped (destination, numSamples, writeStart, gain, gain) do, in one pass where neither run wraps and the
        two do not overlap: the read, and the read fed back into the ring times `gain`. */
    void readAndFeedBack (juce::AudioBuffer<float>& destination, int numSamples, juce::int64 readStart,
                          juce::int64 writeStart, float gain);

    /** Where a block's three runs of numSamples lie in the ring: the input's, the read's and the feedback's. */
    struct SteadyRuns
    {
        int write = 0, read = 0, feedBack = 0;
    };

    /** The runs from these starts, reduced into a two-channel ring, where writeReadAndFeedBack may take them: each
        in one piece, the read apart from the feedback, and a finite gain. False (and `runs` unset) otherwise.
        Inline: a delay asks it for each tap of every block. */
    CANTREL_ALWAYS_INLINE bool findSteadyRuns (int numSamples, juce::int64 writeStart, juce::int64 readStart,
                                               juce::int64 feedBackStart, float gain, SteadyRuns& runs) const noexcept
    {
        const int length = getLength();
        const int n = numSamples;
        if (n <= 0 || n > length || ring.getNumChannels() != 2 || gain - gain != 0.0f)
            return false;

        const int at = wrapNear (writeStart);
        const int from = wrapNear (readStart);
        const int to = wrapNear (feedBackStart);
        if (at + n > length || from + n > length || to + n > length || (from + n > to && to + n > from))
            return false;

        runs = {at, from, to};
        return true;
    }

    /** For runs that findSteadyRuns gave in two rings (not the same one), what write (source, 2, numSamples,
        writeStart) and then readAndFeedBack (destination, numSamples, readStart, feedBackStart, gain) do in ring a
        and then in ring b, with a source not marked clear and destinations of two channels, all at least
        numSamples long. The rings share nothing, so both read and feed back in one pass. */
    static void writeReadAndFeedBack (const juce::AudioBuffer<float>& source, int numSamples, DelayRing& a,
                                      juce::AudioBuffer<float>& destinationA, const SteadyRuns& runsA, float gainA,
                                      DelayRing& b, juce::AudioBuffer<float>& destinationB, const SteadyRuns& runsB,
                                      float gainB) noexcept;

    const float* getReadPointer (int channel) const { return ring.getReadPointer (channel); }

private:
    /** wrap, without a division for a position less than one length outside the ring (a delay's every one). */
    CANTREL_ALWAYS_INLINE int wrapNear (juce::int64 position) const noexcept
    {
        const auto length = (juce::int64) ring.getNumSamples();
        if (position >= 0 && position < length)
            return (int) position;
        if (position < 0 && position >= -length)
            return (int) (position + length);
        return wrap (position);
    }

    juce::AudioBuffer<float> ring;
    bool cleared = true;
};
