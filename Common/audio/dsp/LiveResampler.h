#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>

/** Reads stereo audio at a changing speed, one speed value per output sample.

    The main road is resample_Using_Freq_Array, which a grain player calls once per block. A first-order
    low-pass per channel keeps aliasing down: above unity speed it filters the source before the read, at or
    below unity it filters the output. Filter states, the interpolation pairs, the phase and the designed
    speed carry over between calls, so consecutive blocks join.

    Beside that road the class offers whole-buffer resamplers for worker threads, a jump-muting reader of a
    circular buffer and a record/playback equaliser pair on the vinyl emphasis curve.

    Up to two channels are handled; further channels of a buffer are left alone. The low-pass is redesigned
    in place (its coefficients are worked out directly into storage made at construction), so nothing on
    the audio road allocates.
*/
class LiveResampler
{
public:
    LiveResampler();

    /** Owner's prepare step: designs the equaliser shelves for a new rate, then resets. Not the audio thread. */
    void prepareToPlay (int newSampleRate);

    /** Designs the anti-alias low-pass for a speed (source samples per output sample). Audio thread safe. */
    void refreshCoefficients (float speed);

    /** Clears every filter state, the phase and the interpolation pairs. Audio thread safe. */
    void resetFilters();

    /** Audio thread: adds one resampled sample per entry of speeds into destination, reading source from
        startPosition. The destination is added into, so the caller clears it first. */
    void resample_Using_Freq_Array (juce::AudioBuffer<float>* source, juce::AudioBuffer<float>& destination,
                                    juce::Array<float>& speeds, double startPosition, float unused = 0.0f);

    /** Worker thread: stretches the whole source over the destination's length (linear interpolation).
        Returns early, leaving the destination partly written, when the calling thread is asked to exit. */
    void resampleBufferNewPlaySpeed (juce::AudioBuffer<float>& source, juce::AudioBuffer<float>& destination);

    /** Worker thread: the same with fourth-order Lagrange interpolation; progress (may be null) goes from
        0.6 to 1.0. Both buffers have two channels. */
    void resampleUsingLagrange (juce::AudioBuffer<float>& source, juce::AudioBuffer<float>& destination,
                                std::atomic<float>* progress);

    /** Worker thread: the same with windowed-sinc interpolation. Both buffers have two channels. */
    void resampleUsingWindowedSinc (juce::AudioBuffer<float>& source, juce::AudioBuffer<float>& destination);

    /** Audio thread: writes one sample per speed read from a ring. A step longer than 64 samples is a jump:
        the output is muted there and fades back in over 1000 samples; the jump's output index is recorded. */
    void resampleFromCircularBuffer (juce::AudioBuffer<float>& source, juce::AudioBuffer<float>& destination,
                                     const float* speeds, float startPosition, int numSpeeds);

    /** In place from startSample: the three low shelves and +3 dB; nothing unless riaaEnabled. */
    void apply_RIAA_Recording (juce::AudioBuffer<float>& buffer, int startSample);

    /** In place from startSample: the three high shelves and +3 dB; nothing unless riaaEnabled. */
    void apply_RIAA_Playback (juce::AudioBuffer<float>& buffer, int startSample);

    float getPhase() const noexcept { return phase; }
    float getPlaySpeed() const noexcept { return playSpeed; }
    float getFadeInGain() const noexcept { return fadeInGain; }

    /** Output indices at which the last resampleFromCircularBuffer met a jump (up to maxRecordedJumps). */
    const juce::Array<float>& getJumpPositions() const noexcept { return jumpPositions; }

    /** The anti-alias low-pass as designed: b0, b1, a1 of y = b0 x + b1 x[-1] - a1 y[-1]. */
    std::array<float, 3> getAntiAliasCoefficients() const;

    static constexpr int maxChannels = 2;
    static constexpr int maxRecordedJumps = 4096;

    bool antiAliasEnabled = true;
    bool riaaEnabled = false;

private:
    struct SamplePair
    {
        float previous = 0.0f;
        float current = 0.0f;

        void shiftIn (float sample) noexcept
        {
            previous = current;
            current = sample;
        }
    };

    using Filter = juce::dsp::IIR::Filter<float>;

    float antiAlias (int channel, float sample) noexcept;
    void filterInPlace (Filter& filter, float* samples, int numSamples) noexcept;
    void preFilterSource (juce::AudioBuffer<float>& source, float ratio);
    void postFilterDestination (juce::AudioBuffer<float>& destination, float ratio);
    void readAheadAfterBlock (const juce::AudioBuffer<float>& source, int numChannels, int next, double pos,
                              float lastSpeed);
    void applyShelves (juce::AudioBuffer<float>& buffer, int startSample,
                       std::array<std::array<Filter, maxChannels>, 3>& shelves);

    float phase = 0.0f;
    float playSpeed = 1.0f;
    float sampleRate = 0.0f;
    float fadeInGain = 0.0f;
    juce::Array<float> jumpPositions;
    std::array<SamplePair, maxChannels> samplePairs;

    // One coefficient object shared by both channels, made here once and rewritten in place on redesign.
    juce::dsp::IIR::Coefficients<float>::Ptr antiAliasDesign;
    std::array<Filter, maxChannels> antiAliasFilters;

    // Per corner frequency (50, 500, 2122 Hz) and channel.
    std::array<std::array<Filter, maxChannels>, 3> lowShelves;
    std::array<std::array<Filter, maxChannels>, 3> highShelves;

    JUCE_LEAK_DETECTOR (LiveResampler)
};
