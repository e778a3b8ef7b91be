#pragma once

#include "effects/dsp/LockFreeQueue.h"
#include "generators/WaveGenParameters.h"
#include "generators/WaveGenRenderer.h"
#include "generators/WaveGenerator.h"
#include "processor/InternalPlugin.h"
#include "transport/CustomPlayHead.h"

#include <atomic>
#include <memory>

class WaveGeneratorGraph;

/** What the audio thread worked out from a parameter's units text, and from which value object at which serial
    of its units, so the text is compared again only when it changed. */
template <typename Value>
struct WaveGenUnitsSeen
{
    const ParameterValueObject* source = nullptr;
    juce::uint32 serial = 0;
    Value value{};
};

/**
    The oscillator stage: one periodic wave per block, rendered from a shared `WaveGenerator` at a rate in
    measures, hertz or semitones, with amplitude, phase distortion ("Skew"), phase offset, hard-sync tear,
    brightness and a display feed. Its input is ignored: every block is overwritten with the wave.

    It is never a host-facing effect. The master effect uses one as its carrier and the modulation effects
    as their LFOs: they construct it, retune its parameters, run it through `InternalPlugin::processBlock`
    into a buffer of their own and keep its scene inside theirs. Its type number (9) is stored, but the
    effect factory never builds it.

    The sample loop lives in `WaveGenRenderer`; this class reads the parameters once per block and feeds it.

    Threads: parameter changes arrive on the message thread (`changeListenerCallback`), which only writes
    atomics (the angle-delta target, the generator's settings); the audio thread applies them at the next
    block. Host automation sends no change message, so every block also reads the parameters it renders
    from, the generator's skew and tone ratio included. Scenes load and save on the message or load-save
    thread.
*/
class WaveGenProcessor : public InternalPlugin
{
public:
    WaveGenProcessor();
    ~WaveGenProcessor() override;

    const juce::String getName() const override { return "LFO"; }
    void releaseResources() override {}
    bool hasEditor() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    juce::Component* createNativeUI() override { return nullptr; }
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;

    void prepareToPlay_internal (double sampleRate, int blockSize) override;
    void processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    void loadScene (juce::ValueTree tree) override;
    void saveScene (juce::ValueTree tree) override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    /** Renders n samples (at most the prepared block) into `waveBuffer`. Audio thread. */
    void buildWaveform (int numSamples);

    /** Recomputes the angle-delta target from "Freq" and the shared transport. Any thread; only the message
        thread repairs unknown units of "Freq". */
    void calculateAngleDelta();
    /** The same from a transport the caller has already read. */
    void calculateAngleDelta (const WaveGenMaths::Transport& transport);

    /** Puts both phases where a measure-locked wave would be at the position's time. Audio thread. */
    void syncToPlayCurrentPosition (const juce::AudioPlayHead::PositionInfo& position);

    /** A new waveform graph on this processor's generator, drawing its live output, with "Freq" on the x axis
        and "Amp" on the y axis; the caller owns it. Message thread. */
    WaveGeneratorGraph* getGraph();

    /** Marks the generator band-limited (the carrier) or not, and queues its grid. Message thread. */
    void setBWLimited (bool shouldBeBandLimited);

    MidiParam& getWaveParam (WaveGenParamIndex index) const { return *params.getUnchecked (index); }
    float getAngleDeltaTarget() const noexcept { return angleDeltaTarget.load(); }

    std::shared_ptr<WaveGenerator> waveGenerator;
    float lastTempo = 0.0f;
    bool wasPlaying = false;
    WaveGenRenderer renderer;
    juce::ReferenceCountedObjectPtr<LockFreeQueue> displayQueue;
    int displayStep = 32;
    /** The next displayed sample, counted from the start of the next block. Audio thread. */
    int displayOffset = 0;
    juce::AudioBuffer<float> waveBuffer;

private:
    WaveGenMaths::Transport readTransport() const;
    static WaveGenMaths::Transport transportOf (const juce::Optional<juce::AudioPlayHead::PositionInfo>& position);
    bool freqIsInMeasures() const;
    void updateToneRatio();
    /** Brings the generator's overtone depth to what Tone Depth says now, whichever thread last rendered. */
    void updateOvertoneDepth();
    /** Brings every copy the generator keeps of a parameter (overtone depth, tone, skew) to what the
        parameters say now: the scene stores those copies. */
    void updateShapeFromParams();
    /** Starts every ramp of the renderer at the value its parameter holds. No block may run meanwhile. */
    void settleRamps();

    /** Computes the angle-delta target from units already worked out from the text of "Freq". */
    void calculateAngleDelta (const WaveGenMaths::Transport& transport, WaveGenMaths::RateUnits units);

    /** The angle-delta target of this block: worked out again only when "Freq", its range or units, the
        tempo, the meter or the rate moved since the last block. Audio thread. */
    void updateAngleDeltaForBlock (const WaveGenMaths::Transport& transport, WaveGenMaths::RateUnits units, float value,
                                   float rangeStart, float rangeEnd);

    /** The reader of this block over `grid`: made again only when the grid or a generator setting it reads
        moved since the last block. Audio thread. */
    const WaveReader& readerForBlock (const std::shared_ptr<WavetableGrid>& grid);

    WaveGenMaths::RateUnits freqUnitsNow();
    bool ampInDecibelsNow();

    WaveGenUnitsSeen<WaveGenMaths::RateUnits> freqUnitsSeen;
    WaveGenUnitsSeen<bool> ampUnitsSeen;

    // The audio thread's own: what the last block's set-up was worked out from, so an unchanged block skips
    // the work. Each is compared whole against what the block reads now; `valid` is false until the first
    // block after a prepare.
    struct AngleDeltaSeen
    {
        WaveGenMaths::RateUnits units = WaveGenMaths::RateUnits::unknown;
        float value = 0.0f, rangeStart = 0.0f, rangeEnd = 0.0f;
        double tempo = 0.0;
        int beatsPerMeasure = 0;
        double rate = 0.0;
        float delta = 0.0f;
        bool valid = false;
    };

    struct ReaderSeen
    {
        // Held, so a grid let go elsewhere cannot come back at the same address and pass for this one.
        std::shared_ptr<WavetableGrid> grid;
        float skew = 0.0f, overtoneDepth = 0.0f, frequency = 0.0f, toneMultiplier = 0.0f;
        int waveType = 0;
        bool bandLimited = false;
        WaveReader reader;
        bool valid = false;
    };

    /** What a block's whole set-up is worked out from, read at its start. Compared bit for bit, so that a
        value written back unchanged passes and a NaN or a sign of zero that moved does not. The range of
        "Freq" counts only in semitones, and the normalised "Amp" only outside decibels: elsewhere the
        set-up does not read them, and they stay zero. */
    struct BlockInputs
    {
        WaveGenMaths::RateUnits units = WaveGenMaths::RateUnits::unknown;
        bool ampInDecibels = false;
        bool bandLimited = false;
        int waveType = 0;
        const WavetableGrid* grid = nullptr;
        float freq = 0.0f, rangeStart = 0.0f, rangeEnd = 0.0f, phase = 0.0f, amp = 0.0f, ampNormalised = 0.0f;
        float tone = 0.0f, pitchOffset = 0.0f, toneDepth = 0.0f, warp = 0.0f;
        // What the normalised "Amp" is made of (outside decibels): the value object's normalised value, turned
        // over when the parameter is inverted.
        float ampStored = 0.0f;
        bool ampInverted = false;
        double deviceRate = 0.0, sampleRate = 0.0;
    };

    /** The last block's inputs and all that was worked out from them: the renderer's settings and the values
        a block stores in the generator (the reader lives in `readerSeen`). `valid` is false until a block
        went the whole way with a known rate, and after a prepare; the settings are the last block's even then. */
    struct BlockSeen
    {
        BlockInputs inputs;
        WaveGenRenderer::BlockSettings settings;
        float delta = 0.0f, overtoneDepth = 0.0f, skew = 0.0f, toneMultiplier = 1.0f, toneOffset = 0.0f;
        float tempo = 0.0f;
        bool valid = false;
    };

    /** This block's inputs, with the grid fetched for it. Audio thread. */
    BlockInputs readBlockInputs();

    /** True when every input of this block is what `blockSeen` holds (the grid fetched on the way). */
    bool inputsAsLastBlock();

    /** Works the block's set-up out from `inputs` and stores it in the generator, as every block did before
        the set-up was kept; leaves it in `blockSeen` (the settings to render with) and `readerSeen` (the
        reader). */
    void setUpBlock (const BlockInputs& inputs, const CustomPlayHead::Meter& meter);
    /** The same from this block's inputs and the meter just read. */
    void setUpBlock();
    /** A transport start: puts the phases where the position's time says. */
    void startPlaying();
    /** buildWaveform for 0 < n <= the prepared block, into two distinct channels of at least n samples. */
    void renderBlock (int n, float* left, float* right);

    CustomPlayHead::MeterCache meterSeen;
    AngleDeltaSeen angleDeltaSeen;
    ReaderSeen readerSeen;
    BlockSeen blockSeen;

    std::atomic<float> angleDeltaTarget{0.0f};
    /** The host rate of the last prepare (getSampleRate()), for the message thread's recalculation: a host may
        prepare again on its own thread while a change message of the rate parameter is being delivered. */
    std::atomic<double> preparedRate{0.0};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveGenProcessor)
};
