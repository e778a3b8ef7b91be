#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** Copies the source block into the circular destination from `position` (reduced modulo the destination's
    length), continuing at 0 when it reaches the end; min(destination, source) channels. The gain ramps from
    startGain to endGain over the block (1 and 1 copy plainly). A block longer than the destination keeps its
    newest samples. The destination is flagged not clear. Never allocates. */
void CopyToCircularBuffer (juce::AudioBuffer<float>& destination, int position, const juce::AudioBuffer<float>& source,
                           float startGain, float endGain);

/** Copies the ring from read position p (0 .. length - 1) over the destination's length, wrapping once at the
    ring's end, with a gain ramping linearly from `startGain` to `endGain`; min(destination, ring) channels.
    Nothing is copied for a position outside the ring. Never allocates. */
void CopyFromCircularBuffer (juce::AudioBuffer<float>* destination, juce::AudioBuffer<float>* ring, int readPosition,
                             float startGain, float endGain);

/** Whether `position` lies in the window of `count` samples from `start`, taken circularly over a ring of
    `length` samples. */
bool isInsideCircularWindow (int position, int start, int count, int length) noexcept;

/** `position` moved into 0 .. length - 1, negative positions included. */
int wrapIntoRing (juce::int64 position, int length) noexcept;
