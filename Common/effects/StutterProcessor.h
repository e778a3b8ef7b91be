#pragma once

#include "effects/RecordingView.h"
#include "effects/dsp/GrainLoop.h"
#include "processor/InternalPlugin.h"

#include <array>
#include <atomic>

/** The grain stutter: the input is recorded into a ring one measure long at the bar position the host
    reports; while triggered (parameter 0, the common Enabled), a grain cut from that measure repeats,
    resampled at the Grain Freq rate, crossfaded through a `SkipFader` whenever it is rebuilt, optionally
    stepping through the measure (Grain Move) and level-matched to the input (Dynamics).

    Parameters, by index: 0 trigger, 1 Mix, 2 "Grain Length", 3 "Grain Window", 4 "Grain Freq", 5 "Grain Move",
    6 "Grain Position", 7 "Fade Length", 8 "Thru" and 9 "Stutters" (the two nodes' volumes).

    Storage: every buffer is made at prepare for the longest measure the effect supports (30 s); a tempo or
    signature change only changes lengths, so nothing is allocated on the audio thread and a panel reading a
    buffer never sees it freed. Threads: parameter changes may arrive on any thread and only write atomics
    (grain start, read position, rebuild flag, rate and gate targets); the grain itself is only ever rebuilt
    on the audio thread. */
class StutterProcessor : public InternalPlugin, private GrainLoop::Listener
{
public:
    enum ParamIndex
    {
        triggerIndex = 0,
        mixIndex,
        grainLengthIndex,
        grainWindowIndex,
        grainFreqIndex,
        grainMoveIndex,
        grainPositionIndex,
        fadeLengthIndex,
        thruIndex,
        stuttersIndex,
        numParams
    };

    static constexpr double longestMeasureSeconds = 30.0;
    static constexpr int shortestMeasure = 16;
    /** Below this stutter level (−80 dB RMS) level matching holds its gain. */
    static constexpr float silentLevel = 1.0e-4f;

    StutterProcessor();
    ~StutterProcessor() override;

    const juce::String getName() const override { return "Stutter"; }
    void releaseResources() override {}
    juce::AudioProcessorEditor* createEditor() override;
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;
    void prepareToPlay_internal (double sampleRate, int blockSize) override;
    void processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void parameterValueChanged (int index, float value) override;
    juce::Component* createNativeUI() override;
    void loadScene (juce::ValueTree tree) override;
    void saveScene (juce::ValueTree tree) override;

    float getRelGrainLength() const;
    float getWinLength() const;
    float getAbsGrainLength() const;
    bool isTriggered() const;

    /** Places a new grain at a ring index (−1: the write position), snapped to the window grid. Any thread. */
    void startGrain (int position);

    /** Audio thread: refills the grain from the measure at the grain start; `fade` hands the old grain to the
        fader first. */
    void rebuildGrain (bool fade);

    /** Audio thread: playback reached the end of the grain. */
    void triggerGrainMove();

    /** The measure length the buffers follow: the transport's, within 16 samples .. the prepared capacity. */
    int getMeasureLength() const noexcept { return measureLength.load(); }
    /** The grain's length in samples (0 before the first prepare). */
    int getGrainLength() const noexcept { return grainBuffer.getNumSamples(); }
    float getRateTarget() const noexcept { return rateTarget.load(); }
    /** Sets the Gate switch; switching it on brings the gate level back to 1. Any thread but audio. */
    void setGateEnabled (bool shouldGate);
    float getGateTarget() const noexcept { return gateTarget.load(); }
    float getLevelMatchGain() const noexcept { return levelMatchGain.getCurrentValue(); }

    juce::AudioBuffer<float> measureRing, frozenMeasure, grainBuffer, stutterBuffer;
    /** What a panel reads of `measureRing`. */
    RecordingView recordingView;
    std::atomic<int> writePosition{0};
    std::atomic<int> grainStart{0};
    /** The read's place in the grain, in samples; just after a restart, briefly below 0 (see `GrainLoop`). */
    std::atomic<double> readPosition{0.0};
    std::atomic<bool> gateEnabled{false};
    std::atomic<bool> dynamicsEnabled{false};
    std::atomic<bool> rebuildPending{false};
    const bool showGrid = true;
    AudioNode thruNode{"thru"};
    AudioNode stutterNode{"stutter"};

private:
    int transportMeasureLength() const;
    void resizeMeasure (int length);
    /** Starts recording a block at the ring index the transport gives for its first sample. */
    void beginCapture (const juce::AudioBuffer<float>& buffer, int numSamples);
    /** Records the block's samples up to (not including) `end` that are not in the ring yet. */
    void captureUpTo (int end);
    /** The ring index at which sample `sample` of the block being recorded goes. */
    int captureIndexOf (int sample) const noexcept;
    void renderGrain (int numSamples);
    int neededGrainLength() const;
    /** Level matching of the block's stutter signal against its input (kept in `levelInput`). */
    void matchLevel (int numSamples);

    void grainEnded (int sample) override;

    GrainLoop grainLoop;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> rateRamp{1.0f}, gateLevel{1.0f}, levelMatchGain{1.0f};
    std::atomic<float> rateTarget{1.0f}, gateTarget{1.0f};
    std::atomic<int> measureLength{0};
    /** Level matching compares the two paths over windows of this long, whatever blocks the host sends. */
    static constexpr double levelWindowSeconds = 0.01;
    /** The block's input before the through stage, for level matching; sized at prepare. */
    juce::AudioBuffer<float> levelInput;
    int levelWindow = 441;
    /** Samples into the current window, and the sums of squares of each path's two channels over it. */
    int levelPhase = 0;
    std::array<double, 2> inputSquares{}, stutterSquares{};
    int ringCapacity = 0;
    int preparedBlock = 0;
    // The block being recorded (only during processBlock_internal), where its samples go in the ring and how
    // many of them are in it.
    const juce::AudioBuffer<float>* captureSource = nullptr;
    double captureStart = 0.0, captureStep = 1.0; // ring places: of the first sample, and per sample
    int captured = 0;
    int captureLength = 0;
    double currentRate = 44100.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StutterProcessor)
};
