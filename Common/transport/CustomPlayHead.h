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
//
// Most audio-thread readers need only the tempo, the time-signature numerator and the play state, which
// change far less often than the position that moves every block. Those come through readMeter(): a reader
// keeps its own copy in a MeterCache and copies again only when a version number says they changed.

#include "core/SeqLock.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <cstdint>

class CustomPlayHead : public juce::AudioPlayHead, public juce::ChangeBroadcaster
{
public:
    /** 4/4 at 120 bpm, position 0, playing, 30 frames per second. */
    CustomPlayHead();
    ~CustomPlayHead() override = default;

    /** The part of the transport that does not move with the position. */
    struct Meter
    {
        double tempo = 0.0;      // bpm; 0 when there is none
        int beatsPerMeasure = 4; // the numerator, 4 when there is no time signature
        bool hasTempo = false;
        bool playing = false;
    };

    /** A reader's own copy of the meter, with the version it was taken at. One per reading thread. */
    struct MeterCache
    {
        Meter meter;
        std::uint32_t version = 0;
        bool valid = false;
    };

    /** Brings `cache` up to date: a single atomic load when nothing changed since the last call; true when
        it copied the meter again. Lock-free; any thread, each with its own cache. */
    bool readMeter (MeterCache& cache) const noexcept
    {
        // Most calls find the version they saw last: inline, they cost the test.
        if (cache.valid && meterVersion.load (std::memory_order_acquire) == cache.version)
            return false;
        return copyMeter (cache);
    }

    /** A copy of the transport; always has a value. Any thread. */
    juce::Optional<PositionInfo> getPosition() const override;

    /** Copies the host's position; does nothing for a null host or a host without a position.
        Master's audio thread. */
    void updateFromDAW (juce::AudioPlayHead* host);

    /** Copies a position as updateFromDAW copies the host's, for a caller that holds one already (the headless
        host's transport), and returns a number naming this write: 0 when it wrote nothing (another writer held
        the transport at that moment). A caller that passes the number its own last write returned vouches that
        `hostPosition` differs from the one it gave then in its position, bar start and times at most.
        Master's audio thread. */
    std::uint32_t updateFromPosition (const PositionInfo& hostPosition, std::uint32_t lastWrite = 0);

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
    /** readMeter past its test: copies the meter and its version into `cache`. */
    bool copyMeter (MeterCache& cache) const noexcept;
    struct Snapshot
    {
        PositionInfo info;
        double previousPpq = 0.0;
    };

    Snapshot readSnapshot() const;
    bool applyPendingBpm();
    void publish (bool meterMayHaveChanged);
    /** The fields of a host's position that move from block to block: position, bar start and times. */
    void copyMovingFields (const PositionInfo& hostPosition);
    static Meter meterOf (const PositionInfo& position) noexcept;

    // The writer's own copy, in the shape it is published in: touched only while writerLock is held.
    Snapshot writer;
    juce::SpinLock writerLock;

    SeqLockValue<Snapshot> published;

    // The meter as last published (the writer's) and for readers, with a version that moves after every
    // change of it, a typed tempo included.
    Meter lastMeter;
    SeqLockValue<Meter> publishedMeter;
    std::atomic<std::uint32_t> meterVersion{1};

    // Moves with every publication (never to 0); the writer's, under writerLock.
    std::uint32_t writes = 0;
    void countWrite() noexcept { writes = writes + 1 != 0 ? writes + 1 : 1; }

    // A tempo waiting for the next write; NaN when none.
    std::atomic<float> pendingBpm;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CustomPlayHead)
};
