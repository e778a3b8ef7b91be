#pragma once

#include "effects/BrookwellProcessor.h"
#include "effects/ProbabilitySequencer.h"
#include "effects/RecordingView.h"
#include "modulation/ADSRMod.h"
#include "processor/InternalPlugin.h"

#include <atomic>
#include <vector>

/** The glitch effect: the input is recorded into a ring of two measures; on sixteenth-note steps chosen by a
    `ProbabilitySequencer`, a slice of the recording (the same sixteenth of the other measure) is replayed a
    number of times, possibly reversed or pitched, at a ramped speed, with edge fades and a decay per pass,
    through a nested filter effect (a `BrookwellProcessor`, band-pass, its LFO driven by a locked LFO of this
    effect), an envelope and a gain stage, over the dry signal.

    Parameters, by index: 0 Enabled, 1 "Dry", 2 "Wet", 3 "Length", 4 "Repeats", 5 "Decay", 6 "Pan",
    7 "Reverse Chance", 8 "Pitch Chance", 9 "Pitch Shift", 10 "Pitch Ramp", 11..21 "Filter " + each filter
    parameter (18..21 drive the locked LFO), 22..25 the envelope's Attack, Decay, Sustain and Release.

    Storage: the recording is made at prepare for two of the longest measures the effect supports (30 s
    each); a measure change only changes its length. Threads: the audio thread owns the glitch state; a panel
    reads the positions (atomics) and the recording without locks. */
class JitterboxProcessor : public InternalPlugin
{
public:
    enum ParamIndex
    {
        enabledIndex = 0,
        dryIndex,
        wetIndex,
        lengthIndex,
        repeatsIndex,
        decayIndex,
        panIndex,
        reverseChanceIndex,
        pitchChanceIndex,
        pitchShiftIndex,
        pitchRampIndex,
        filterFirstIndex,
        filterEnabledIndex = filterFirstIndex,
        filterFreqIndex = filterFirstIndex + BrookwellProcessor::freqIndex,
        lfoFreqIndex = filterFirstIndex + BrookwellProcessor::lfoFreqIndex,
        lfoAmpIndex,
        lfoSkewIndex,
        lfoPhaseIndex,
        attackIndex,
        envDecayIndex,
        sustainIndex,
        releaseIndex,
        numParams
    };

    static constexpr double longestMeasureSeconds = 30.0;
    static constexpr int shortestMeasure = 16;

    JitterboxProcessor();
    ~JitterboxProcessor() override;

    const juce::String getName() const override { return "Jitterbox"; }
    void releaseResources() override {}
    double getTailLengthSeconds() const override;
    juce::AudioProcessorEditor* createEditor() override;
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;
    bool isLoading() override;
    void prepareToPlay_internal (double sampleRate, int blockSize) override;
    void processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    juce::Component* createNativeUI() override;
    void loadScene (juce::ValueTree tree) override;
    void saveScene (juce::ValueTree tree) override;

    /** Audio thread, at every sample once it is recorded: draws the step when the write head `w` (where the
        next sample goes) entered a new sixteenth; true when a glitch started. */
    bool checkBoundaryTrigger (int w);

    /** The read position as a fraction 0 .. 1 of one measure (0 while there is no rate or the tempo is 0). */
    float getPlayPosPercent() const;

    /** The locked LFO on the filter frequency. */
    juce::ReferenceCountedObjectPtr<AutoMod> getFilterLfo();

    std::atomic<int> glitchStart{0};
    std::atomic<int> glitchEnd{0};
    std::atomic<int> repeatCount{0};
    BrookwellProcessor filter;
    ADSRMod envelope;
    static constexpr juce::int64 glitchSeed = 0x91177c4;
    /** Draws the reverse and pitch chances; started from `glitchSeed` at every prepare. */
    juce::Random glitchRandom{glitchSeed};
    AudioNode dryNode{""};
    ProbabilitySequencer sequencer;
    juce::AudioBuffer<float> wetBuffer;
    std::atomic<int> writePosition{0};
    juce::AudioBuffer<float> recordBuffer;
    /** What a panel reads of `recordBuffer`. */
    RecordingView recordingView;
    AudioNode wetNode{""};
    /** Kept in double: the recording spans up to a minute of samples. */
    std::atomic<double> readPosition{0.0};
    int lastStep = 0;
    float speed = 1.0f;
    float direction = 1.0f;
    float repeatGain = 1.0f;

private:
    void applyStoredSettings();
    /** Records the input sample by sample while the transport plays, and renders the glitch beside it into
        `wetBuffer` and the envelope's gains into `envelopeGains`. */
    void renderGlitch (const juce::AudioBuffer<float>& input, int numSamples, bool playing);
    /** Sample i of a playing glitch into `wetBuffer` (none while no glitch plays); returns the read position. */
    double readGlitchSample (int i, double position, int length, float measureF, double rate, double decayDb,
                             double ramp, int repeats);
    int currentMeasure() const;

    /** How long one step of the speed's glide lasts: the speed moves 2 % of Pitch Ramp of its remaining way
        per step, whatever blocks the host sends. */
    static constexpr double rampPeriodSeconds = 0.01;

    /** The envelope's gain per sample of the block, applied after the filter; sized at prepare. */
    std::vector<float> envelopeGains;
    int rampPeriod = 441;
    /** Samples into the current step of the glide. */
    int rampPhase = 0;
    /** The speed the current step of the glide has reached, which the next step starts from. */
    float carriedSpeed = 1.0f;

    int measure = 44100;
    int recordCapacity = 0;
    int preparedBlock = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JitterboxProcessor)
};
