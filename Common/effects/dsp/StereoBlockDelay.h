#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** A whole-sample delay for up to two channels, set per block: lines up a signal with one that went through a
    stage of known latency. `prepare` sizes the ring (allocates); `process` runs on the audio thread without
    allocating. A change of delay takes effect at the block it is given for. */
class StereoBlockDelay
{
public:
    /** Room for delays of 0 .. maxDelaySamples; clears the line. */
    void prepare (int maxDelaySamples);

    void reset();

    /** Delays channels 0 and 1 (those that exist) of the buffer in place by `delaySamples`, limited to the
        prepared maximum. A delay of 0 still feeds the line, so a later delay reads true history. */
    void process (juce::AudioBuffer<float>& buffer, int delaySamples);

    int getMaxDelay() const noexcept { return ring.getNumSamples() - 1; }

private:
    juce::AudioBuffer<float> ring;
    int writePosition = 0;
};
