#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** An audio source that an audio-follower modulator can follow. `buffer` null means the processor's
    own work buffer of the block; `handledElsewhere` makes the processor's road skip the modulator. */
struct ModSource
{
    juce::String id;
    juce::String name;
    int channel = 0;
    bool handledElsewhere = false;
    juce::AudioBuffer<float>* buffer = nullptr;
};
