#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** The flanger's delay line: input written with feedback, read back at a delay that an LFO sweeps
    between 1.5 ms (LFO at +1) and 1.5 ms + Depth (LFO at -1), through four-point Catmull-Rom
    interpolation. Both channels share one read position. */
class FlangerDelay
{
public:
    static constexpr float baseDelayMs = 1.5f;
    /** How long a change of Depth takes to reach the sweep (and the sweep to open from nothing after a reset). */
    static constexpr double depthRampSeconds = 0.01;

    /** Message thread. Sizes the line for two seconds and the wet buffer for `maxBlockSize`. */
    void prepare (double sampleRate, int maxBlockSize);

    /** Clears the line and the depth ramp. */
    void reset() noexcept;

    /** Audio thread: computes the wet signal of `numSamples` samples of `input` (up to two channels) into
        getWet(). `lfo` holds one sweep value in [-1, 1] per sample (a value above +1 counts as
        +1, so no delay is shorter than the base); a new Depth ramps in linearly over depthRampSeconds, sample by
        sample. numSamples must not exceed the prepared block size. */
    void process (const juce::AudioBuffer<float>& input, int numSamples, const float* lfo, float depthMs,
                  float feedbackPercent) noexcept;

    /** Audio thread: widens or narrows the wet pair; v is Spread's normalised value (0.5 leaves it). */
    void applySpread (float v, int numSamples) noexcept;

    /** Audio thread: buffer = 0.5 × (buffer + wet) on the first two channels. */
    void mixInto (juce::AudioBuffer<float>& buffer, int numSamples) const noexcept;

    const juce::AudioBuffer<float>& getWet() const noexcept { return wet; }
    int getLineLength() const noexcept { return line.getNumSamples(); }

private:
    struct Sweep
    {
        float halfDepth, base, feedback; // in samples, samples and a gain
    };

    template <int numChannels>
    void processChannels (const float* const* inputs, int numSamples, const float* lfo, const Sweep& sweep) noexcept;

    double sampleRate = 48000.0;
    juce::AudioBuffer<float> line{2, 2048};
    juce::AudioBuffer<float> wet{2, 512};
    int writeIndex = 0;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> halfDepth;
};
