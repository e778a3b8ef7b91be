#pragma once

#include "generators/WaveReader.h"
#include "generators/WavetableManager.h"
#include "generators/dsp/BlepTable.h"
#include "generators/dsp/UnifiedOscillator.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>
#include <vector>

/** The wave shapes the wavetable manager renders as algorithmic grids; other numbers give silence. */
enum WaveType : int
{
    sine = 0,
    sawDown = 1,
    sawUp = 2,
    triangle = 3,
    square = 4,
    noise = 5
};

/** One periodic wave shape, shared by its owner (an LFO, the oscillator processor, an effect) and the
    panels that draw it. It evaluates the shape at any phase from the band-limited grid the manager
    renders for it, draws icon snapshots, saves its settings as a scene and renders unison blocks.

    Owners and panels write the public settings directly (message thread); the audio and display
    threads read them. Settings are atomics, so a reader sees either the old or the new value.
    The grid members are the audio thread's own.
*/
class WaveGenerator : public juce::ChangeBroadcaster
{
public:
    WaveGenerator();
    ~WaveGenerator() override;

    /** Stores the rate and resets the phase-offset ramp to 50 ms. Message thread, before playing. */
    void prepareToPlay (float newSampleRate);

    /** Phase increment in radians per sample (2 pi f / rate). Any thread. */
    void setCurrentFreq (float phaseIncrement) noexcept
    {
        currentFreq = phaseIncrement;
        effectiveFreq = phaseIncrement;
    }
    float getWaveLengthSamples() const;
    bool isMute() const;

    /** The phase jumps to the phase-offset target. */
    void clear();

    void setBlepOvertoneDepth (float depth);

    /** Queues this shape's grid (unless it exists or is queued) and tells listeners. Message thread. */
    void triggerRefresh();

    /** The grid of the current wave type, fetched again whenever the type changes or while only the
        fallback sine is held. Call once per block on the audio thread and read through the result. */
    std::shared_ptr<WavetableGrid> getGridForCurrentWaveType();

    /** The same fetch, answering the grid the generator now holds without handing out a share of it: the
        pointer stays good until the next fetch on this thread. Audio thread, allocates nothing. */
    const std::shared_ptr<WavetableGrid>& refreshGridForCurrentWaveType()
    {
        // Once the shape's own grid is held, a block asks no more than this; only a change of type, a grid
        // put in from outside or one still missing takes the fetch.
        if (grid != nullptr && grid.get() == settledGrid && waveType.load() == gridWaveType)
            return grid;

        return fetchGridForCurrentWaveType();
    }

    /** True when a fetch would find nothing to do and answer `expected`: it is the settled grid of wave type
        `type`, held now, and the wave type is still `type`. Audio thread. */
    bool holdsSettledGrid (const WavetableGrid* expected, int type) const noexcept
    {
        return expected != nullptr && grid.get() == expected && expected == settledGrid && type == gridWaveType
               && waveType.load() == type;
    }

    /** The settings of a grid read taken once: call per block on the thread that reads, then read every
        sample through the result while `gridToRead` (may be null) stays alive. Allocates nothing. */
    WaveReader makeReader (const WavetableGrid* gridToRead, float ratio = 1.0f) const;

    /** One sample of the shape at an angle in radians; `grid` may be null. Allocates nothing; a loop
        over many samples reads faster through makeReader. */
    float getValueAt (const WavetableGrid* gridToRead, float angle, float ratio) const;

    /** As above with the manager's current grid; for graphs and snapshots, not the audio thread. */
    float getValueAt (float angle, float ratio) const;

    /** The phase distortion alone, brought into [0, 2 pi). */
    float skewAngle (float angle) const;

    /** Draws about 1.5 periods of a shape (type -1 = the current one) into a one-channel buffer. */
    void renderSnapshot (juce::AudioBuffer<float>& buffer, int numSamples, int type) const;

    /** Renders a block through the unison oscillator. Audio thread. */
    void getNextBlock (juce::AudioBuffer<float>& buffer, const UnisonRenderContext& context);

    void loadScene (juce::ValueTree tree);
    void saveScene (juce::ValueTree tree) const;

    /** The darkest level a grid read needs for its highest harmonic to stay below half the sample
        rate, for a phase increment in radians per sample. */
    static int getAliasFreeLevel (float phaseIncrement) noexcept;

    /** The band-limit level a grid read uses at the current settings. */
    int getReadLevel (float ratio) const;

    std::shared_ptr<WavetableManager> manager;
    std::unique_ptr<UnifiedOscillator> oscillator;
    std::vector<UnisonOscillatorState> voiceStates;
    std::shared_ptr<WavetableGrid> grid;
    int gridWaveType = -1;

    std::atomic<float> blepOvertoneDepth{50.0f};
    std::atomic<float> skew{0.0f};
    std::atomic<float> toneOffset{0.0f};
    std::atomic<int> waveType{WaveType::sine};
    std::atomic<float> currentFreq{0.0f};
    std::atomic<float> toneMultiplier{1.0f};
    std::atomic<float> phase{0.0f};
    std::atomic<bool> bandLimited{true};
    std::atomic<float> effectiveFreq{0.1f};
    std::atomic<float> sampleRate{44100.0f};
    std::atomic<float> volume{1.0f};
    std::atomic<float> pan{0.5f};
    /** The phase offset (radians) last asked for, kept for the scene: a panel or the message thread's
        parameter callback sets it while a host's thread restores or saves a scene, so it is only ever stored
        and read whole. */
    std::atomic<float> phaseAngleTarget{0.0f};
    std::atomic<bool> stereo{false};
    std::atomic<bool> hardSync{true};

private:
    const std::shared_ptr<WavetableGrid>& fetchGridForCurrentWaveType();

    // The grid last fetched when it was the shape's own rather than the fallback sine; the fallback is made
    // once, so a grid that was not it never becomes it. Compared with `grid`, which holds it.
    const WavetableGrid* settledGrid = nullptr;

    std::shared_ptr<const BlepTable> blepTable;

    JUCE_DECLARE_NON_COPYABLE (WaveGenerator)
};
