#pragma once

// The one musical transport of the process, owned by MySharedData: tempo, time signature, position in
// quarter notes, bar start and play state. The master processor's audio thread refreshes it once per block,
// from the host (updateFromDAW) or by advancing it itself (moveMarkers); every processor, modulator and
// editor reads it.
//
// Readers on any thread get a consistent copy through getPosition() without taking a lock: each write
// publishes a snapshot. Writers never wait either: should two masters refresh the transport at the same
// moment, the second one skips its refresh (the first is writing the same host position). A tempo typed on
// the message thread (setBpm) is handed to the next write through an atomic, so the audio thread never
// contends with the UI.

#include "core/SeqLock.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>

#include <atomic>

class CustomPlayHead : public juce::AudioPlayHead, public juce::ChangeBroadcaster
{
public:
    /** 4/4 at 120 bpm, position 0, playing, 30 frames per second. */
    CustomPlayHead();
    ~CustomPlayHead() override = default;

    /** A copy of the transport; always has a value. Any thread. */
    juce::Optional<PositionInfo> getPosition() const override;

    /** Copies the host's position; does nothing for a null host or a host without a position.
        Master's audio thread. */
    void updateFromDAW (juce::AudioPlayHead* host);

    /** Advances the transport by one block of numSamples at sampleRate (Hz). Master's audio thread. */
    void moveMarkers (int numSamples, float sampleRate);

    /** Sets the tempo in beats per minute; lasts until the host reports a tempo. Any thread. */
    void setBpm (float bpm);

    /** The time-signature numerator, 4 when there is no time signature. */
    int getBeatsPerMeasure() const;

    /** The beat within the bar, counted from 1 (0 or below for negative positions, as the sign of the
        position carries through). */
    int getCurrentBeat() const;

    /** The bar number counted from 0; 0 for a numerator of 0. */
    int getCurrentMeasure() const;

    /** The eighth note within a span of 8 (0..7). */
    int getCurrentEigth() const;

    /** The sixteenth note within a span of 16 (0..15). */
    int getCurrentSixteenth() const;

    /** The fraction 0..1 of the current four-beat span. */
    double getMeterPercentage() const;

    /** True when the last advance crossed an eighth-note boundary. */
    bool isCrossingEigthNote() const;

    /** True when the last advance crossed a sixteenth-note boundary. */
    bool isCrossingSixteenthNote() const;

    /** The transport makes no sound. */
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) {}

private:
    struct Snapshot
    {
        PositionInfo info;
        double previousPpq = 0.0;
    };

    Snapshot readSnapshot() const;
    void applyPendingBpm();
    void publish();

    // The writer's own copy: touched only while writerLock is held.
    PositionInfo info;
    double previousPpq = 0.0;
    juce::SpinLock writerLock;

    SeqLockValue<Snapshot> published;

    // A tempo waiting for the next write; NaN when none.
    std::atomic<float> pendingBpm;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CustomPlayHead)
};
