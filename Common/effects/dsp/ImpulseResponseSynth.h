#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

/** Our own impulse responses: a direct sound, a few early reflections and a late tail of exponentially
    decaying, gently darkening noise, all drawn from a fixed seed, so the same shape gives the same samples on
    every machine. The factory "Wrenfall" responses ("Room", "Plate", "Hall") are made here. */
namespace ImpulseResponseSynth
{
struct Shape
{
    const char* name;
    double seconds;           // length of the response
    double decaySeconds;      // time for the tail to fall by 60 dB
    int reflections;          // early reflections
    double reflectionSeconds; // they arrive within this time, the tail builds up after it
    double brightness;        // 0..1: how much high end the tail keeps as it decays
    juce::uint32 seed;
};

/** Room, Plate and Hall, in that order. */
const std::array<Shape, 3>& factoryShapes();

/** The mono response of the shape at the rate, its peak at 0.9. */
juce::AudioBuffer<float> render (const Shape& shape, double sampleRate);
} // namespace ImpulseResponseSynth
