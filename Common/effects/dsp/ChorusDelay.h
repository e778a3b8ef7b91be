#pragma once

#include "audio/dsp/Resampler.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

/** The chorus's one-voice delay line: the input is written into a one-second line and read back through a
    resampler per channel along a position that trails the write position by g × (1 − lfo) samples, where
    g = depth × Delay. Both channels follow one trajectory. The vibrato reads the same way from a longer
    line without the resamplers' anti-alias filters. */
class ChorusDelay
{
public:
    /** Message thread. Sizes the line for `lineSeconds` and every block buffer for `maxBlockSize`. */
    void prepare (double sampleRate, int maxBlockSize, double lineSeconds = 1.0);

    /** Message thread, before prepare: switches the resamplers' anti-alias filters on or off. */
    void setFilterEnabled (bool shouldFilter) noexcept;

    /** Clears the line, the positions and the depth ramp. */
    void reset();

    /** Audio thread: writes `numSamples` of `input` (up to two channels) into the line and reads the wet
        signal into getWet(). `lfo` holds one LFO value per sample (already scaled by the depth), a value
        above +1 counting as +1, so that no read passes the write; depth is the normalised 0..1 depth and delayMs
        the centre delay. A new depth in samples ramps in linearly
        over depthRampSeconds, sample by sample. */
    void process (const juce::AudioBuffer<float>& input, int numSamples, const float* lfo, float delayMs,
                  float depth) noexcept;

    /** Audio thread: buffer = 0.7 × (buffer + wet) on the first two channels. */
    void mixInto (juce::AudioBuffer<float>& buffer, int numSamples) const noexcept;

    const juce::AudioBuffer<float>& getWet() const noexcept { return wet; }
    int getLineLength() const noexcept { return line.getNumSamples(); }

    /** The read position reached at the end of the last block, reduced modulo the line length. */
    float getReadPosition() const noexcept
    {
        // The resamplers keep it within one line length either side of 0, as a read that goes on needs it.
        const auto length = (double) line.getNumSamples();
        return (float) (readPosition < 0.0 ? readPosition + length : readPosition);
    }
    float getWritePosition() const noexcept { return (float) writeIndex; }

    /** How long a change of depth or Delay takes to reach the read (and the read to open from the write
        after a reset). */
    static constexpr double depthRampSeconds = 0.01;

private:
    double sampleRate = 48000.0;
    SimpleResampler resamplers[2];
    juce::AudioBuffer<float> line{2, 2048};
    juce::AudioBuffer<float> wet{2, 512};
    // Sized at prepare for the longest block; a block uses its first numSamples entries.
    std::vector<float> speeds;
    juce::SmoothedValue<double, juce::ValueSmoothingTypes::Linear> trailDepth;
    double previousTarget = 0.0;
    // Where the resamplers stopped, passed back to them as it is so that the next read goes on from there.
    double readPosition = 0.0;
    int writeIndex = 0;
};
