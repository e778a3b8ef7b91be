#pragma once

// The host's side of the transport for processors that run outside a DAW: the headless host, tests and
// benchmarks. It is a play head with a tempo, a time signature, a start position and a play state that
// moves on by every rendered block, and it feeds the process's shared transport from that position, as the
// master processor does from a DAW. Effects built by type number are not masters, so without this feed their
// bar-synchronous parts (measure length, capture rings, frame history) would follow a transport nobody moves.
//
// How to use it (the render thread stands in for the audio thread):
//     TransportFeed transport ({ 120.0, 4, 4, true, 0.0 }, 48000.0);
//     transport.takeOverSharedTransport();     // before prepare: the internal rate becomes the render rate
//     effect.setPlayHead (&transport);
//     for each block: transport.beforeBlock(); effect.processBlock (block, midi); transport.afterBlock (n);
// A 4/4 bar at 120 bpm then lasts 96000 samples at 48 kHz for every reader of the shared transport.

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>

#include <cstdint>

class MySharedData;

class TransportFeed final : public juce::AudioPlayHead
{
public:
    struct Settings
    {
        double tempo = 120.0; // beats per minute
        int numerator = 4;
        int denominator = 4;
        bool playing = true;
        double startPpq = 0.0; // quarter notes
    };

    TransportFeed (const Settings& settings, double sampleRate);
    ~TransportFeed() override;

    juce::Optional<PositionInfo> getPosition() const override { return info; }

    /** Makes the render rate the process's internal rate and feeds the start position. Not while audio runs. */
    void takeOverSharedTransport();

    /** Copies this position into the shared transport. Render thread, before each block. */
    void beforeBlock();

    /** Moves the position on by one block (nothing while stopped). Render thread, after each block. */
    void afterBlock (int numSamples);

    /** Changes the tempo from the next block on, keeping the position. Render thread. */
    void setTempo (double bpm);

    /** Starts or stops the transport. Render thread. */
    void setPlaying (bool shouldPlay);

    /** Jumps to a position in quarter notes; the time in samples follows at the current tempo. Render thread. */
    void setPpqPosition (double ppq);

    double getSampleRate() const noexcept { return rate; }

private:
    void updateBarStart();

    juce::SharedResourcePointer<MySharedData> sharedData;
    PositionInfo info;
    double rate = 48000.0;
    double quarterNotesPerBar = 4.0;
    // The moving fields of `info` and the tempo as the block's step uses them, kept as plain numbers so that
    // a block reads no optional back: bpm / 60, and the whole bars before the position (floored), NaN
    // until it is worked out.
    double quarterNotesPerSecond = 2.0;
    double ppq = 0.0;
    juce::int64 samples = 0;
    double barsBefore = 0.0;
    /** The shared transport's number for this feed's last write, 0 after a change of anything but the
        position: the next write then copies every field. */
    std::uint32_t lastWrite = 0;

    JUCE_DECLARE_NON_COPYABLE (TransportFeed)
};
