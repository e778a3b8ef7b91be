#pragma once

#include "effects/dsp/StereoBlockDelay.h"

#include <juce_audio_basics/juce_audio_basics.h>

/** Keeps a road's dry copy in time with an effect whose output lags its input by a whole number of samples.

    The road blends its effect's output with the dry copy it took of the block's input: the dry share of Mix,
    the fade after a prepare or around a load, and an owner's blend through mixToBuffer. Beside a late output
    the undelayed copy would sound as an echo, so the effect hands each block's input here before it processes
    the block, and the copy then holds the input of the same lag earlier: both halves leave together.

    prepare allocates (message thread, under the road's callback lock); the rest runs on the audio thread
    without allocating. */
class DryAlignment
{
public:
    /** Room for lags of 0 .. maxLag samples, fed in slices of up to maxBlock samples; starts from silence. */
    void prepare (int maxLag, int maxBlock);

    /** Forgets the input it holds, as an effect whose memory is cleared does. */
    void reset() noexcept;

    /** Takes in the first two channels of the block's input and leaves the input of `lag` samples earlier in
        `dryCopy`, when the copy is at least as long as the block (a road that no blend reads from this block
        keeps it shorter, or leaves in it what nothing will read). */
    void process (const juce::AudioBuffer<float>& input, juce::AudioBuffer<float>& dryCopy, int lag) noexcept;

private:
    StereoBlockDelay line;
    juce::AudioBuffer<float> delayed;
};
