#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

/** Makes jumps of a player's read position click-free. On a jump the player asks for the continuation of the
    old playback (read from the old position at the old speed, fading linearly to silence) to be rendered into
    a ring of pending output (`addFade`); each block then adds what is pending to the player's fresh output and
    clears it (`processFades`). Overlapping fades add up in the ring.

    One thread at a time: the owner's prepare sets the length, its audio thread adds and mixes fades. Only
    `setFadeLength` allocates, and only when the length changes.
*/
class SkipFader
{
public:
    SkipFader();

    /** Prepare: fade length in samples; the two-channel ring becomes ten fades long, cleared. */
    void setFadeLength (int n);
    int getFadeLength() const noexcept { return fadeLength; }

    /** Audio thread: renders source from start (samples) at speed (source samples per output sample), fading
        from startGain to 0, into the pending ring from the next output sample on. Fades shorter than 50
        samples, near-silent or near-still ones, and starts outside the source are dropped. */
    void addFade (double start, juce::AudioBuffer<float>& source, float startGain, float speed);

    /** Audio thread: scales the block by the fader's gain and adds the pending fades to its first two
        channels. */
    void processFades (juce::dsp::AudioBlock<float> block);
    void processFades (juce::AudioBuffer<float>& buffer);

    /** Audio thread: the player's own output jumps to dB and ramps back to 0 dB over one fade length. */
    void setGaindB (float dB);

    /** Samples pending at ring position (ringPos + offset); for inspection. */
    float getPendingSample (int channel, int offset) const noexcept;
    int getRingLength() const noexcept { return ring.getNumSamples(); }

private:
    static constexpr int numRingChannels = 2;
    static constexpr int ringFades = 10;
    static constexpr int shortestFade = 50;

    juce::AudioBuffer<float> ring;
    int ringPos = 0;
    int fadeLength = 2000;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> gain;

    JUCE_LEAK_DETECTOR (SkipFader)
};
