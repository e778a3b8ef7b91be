#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <limits>

/** A sample-by-sample hard peak limiter with peak hold and linear gain ramps. The loudest channel of each
    sample is held for `holdSamples`; while the held peak is above the threshold the gain ramps towards the
    factor that brings it exactly to the threshold, over `attackSamples` when falling and `releaseSamples`
    when rising. Every length counts samples of the buffers given to `process`: the owner converts time.

    The four settings are written by the message thread (or a scene load) and read by the audio thread at
    its next sample; they are atomics so that neither side waits. The envelope state belongs to the audio
    thread and carries over from block to block.
*/
class SimpleLimiter : public juce::ChangeBroadcaster
{
public:
    SimpleLimiter();
    ~SimpleLimiter() override;

    /** Message thread: the limit in dBFS. */
    void setThreshold (float dB) { thresholdDb = dB; }

    /** Message thread: length of a falling ramp in samples; the hold becomes half of it. */
    void setAttack (float samples);

    /** Message thread: length of a rising ramp in samples. */
    void setRelease (float samples) { releaseSamples = samples; }

    /** Message thread: how long a peak is held, in samples (truncated). */
    void setHold (float samples);

    float getThreshold() const noexcept { return thresholdDb; }
    float getAttack() const noexcept { return attackSamples; }
    float getRelease() const noexcept { return releaseSamples; }
    int getHold() const noexcept { return holdSamples; }

    /** Any thread: the gain applied to the last processed sample (meters read it while the audio runs). */
    float getCurrentGain() const noexcept { return currentGain.load (std::memory_order_relaxed); }

    /** Audio thread: limits every channel of the buffer in place. */
    void process (juce::AudioBuffer<float>& buffer);

    /** Reads the four settings from properties of the owner's scene node, then sends a change message. */
    void loadScene (juce::ValueTree tree);

    /** Writes the four settings as properties of the owner's scene node. */
    void saveScene (juce::ValueTree tree);

    /** On/off; a switched-off limiter leaves buffers and its own state untouched. */
    std::atomic<bool> useLimiter{true};

private:
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> gainRamp;
    std::atomic<float> attackSamples{100.0f};
    std::atomic<float> releaseSamples{10000.0f};
    std::atomic<float> thresholdDb{-6.0f};
    // Written once per block by the audio thread, read by meters on the message thread.
    std::atomic<float> currentGain{1.0f};
    bool attacking = true;
    // Linear. A new limiter holds silence: a held full-scale start would pull the first samples of quiet audio
    // towards any threshold below 0 dB, and release them over the whole release ramp.
    float heldPeak = 1.0e-5f;
    int holdCounter = 0;
    std::atomic<int> holdSamples{50};
    // The linear threshold of the last block and the setting it came from: a pow per block for a value that
    // almost never moves. Audio thread only.
    float thresholdDbSeen = std::numeric_limits<float>::quiet_NaN();
    float thresholdGain = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SimpleLimiter)
};
