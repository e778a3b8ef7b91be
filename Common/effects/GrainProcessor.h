#pragma once

#include "effects/RecordingView.h"
#include "effects/dsp/GrainLoop.h"
#include "effects/dsp/LockFreeQueue.h"
#include "processor/InternalPlugin.h"

#include <atomic>

/** The live grain effect: records its input into a one-measure buffer at the transport's bar position and,
    when triggered, cuts a grain on the window grid and repeats it at the rate of `rateSmoother`, crossfading
    from the old grain on every rebuild. A through gain fades the live signal; with the Gate on the output is
    the grain alone. The factory does not build it.

    Parameters, by index: 0 trigger, 1 Mix, 2 "Grain Length", 3 "Grain Window", 4 "Grain Pitch", 5 "Grain Tempo",
    6 "Grain Position", 7 "Fade Length".

    Storage is made at prepare for the longest measure (30 s); measure changes only change lengths. Parameter
    changes on any thread only write atomics and ask for a rebuild; the grain is only rebuilt on the audio
    thread. */
class GrainProcessor : public InternalPlugin, private GrainLoop::Listener
{
public:
    enum ParamIndex
    {
        triggerIndex = 0,
        mixIndex,
        grainLengthIndex,
        grainWindowIndex,
        grainPitchIndex,
        grainTempoIndex,
        grainPositionIndex,
        fadeLengthIndex,
        numParams
    };

    static constexpr double longestMeasureSeconds = 30.0;
    static constexpr int shortestMeasure = 16;
    static constexpr int overviewPoints = 1000;

    GrainProcessor();
    ~GrainProcessor() override;

    const juce::String getName() const override { return "Grain"; }
    void releaseResources() override {}
    juce::AudioProcessorEditor* createEditor() override;
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;
    void prepareToPlay_internal (double sampleRate, int blockSize) override;
    void processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void parameterValueChanged (int index, float value) override;
    juce::Component* createNativeUI() override;
    void loadScene (juce::ValueTree) override {}
    void saveScene (juce::ValueTree) override {}

    bool isTriggered() const;
    float getRelGrainLength() const;
    float getWinLength() const;
    float getAbsGrainLength() const;

    /** Places a grain at a buffer index (−1: the record position), snapped to the window grid. Any thread. */
    void startGrain (int position);
    /** Audio thread: refills the grain from the recording; `handOver` fades the old grain out first. */
    void rebuildGrain (bool handOver);
    /** Audio thread: records the block at the bar position the transport reports. */
    void recInput (juce::AudioBuffer<float>& buffer);
    /** Moves the grain by Grain Tempo's value in measures and rebuilds it (nothing calls it: grains repeat). */
    void triggerGrainMove();

    /** Sets the Gate switch; switching it on brings the through gain back to 1. Message thread. */
    void setGateEnabled (bool shouldGate);

    int getMeasureLength() const noexcept { return measureLength.load(); }
    float getRateTarget() const noexcept { return rateTarget.load(); }
    int getOverviewPhase() const noexcept { return overviewPhase; }

    juce::AudioBuffer<float> grainBuffer, recordBuffer, grainOutput;
    /** What a panel reads of `recordBuffer`. */
    RecordingView recordingView;
    std::atomic<int> recordPosition{0};
    std::atomic<int> grainStart{0};
    std::atomic<float> grainPlayPosition{0.0f};
    LockFreeQueue::Ptr overviewQueue;
    std::atomic<bool> gateEnabled{false};
    const bool showGrid = true;
    /** Kept for the panel's switch; nothing in the processing reads it. */
    std::atomic<bool> dynamicsEnabled{false};

private:
    void grainEnded (int) override {}
    int transportMeasureLength() const;
    void pushOverview (const juce::AudioBuffer<float>& buffer, int numSamples);
    int neededGrainLength() const;

    GrainLoop grainLoop;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> rateSmoother{1.0f}, thruGain{1.0f};
    std::atomic<float> rateTarget{1.0f}, thruTarget{1.0f};
    std::atomic<bool> rebuildPending{false}, handOverPending{false};
    std::atomic<int> measureLength{0};
    int overviewPhase = 0;
    int ringCapacity = 0;
    int preparedBlock = 0;
    double currentRate = 44100.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GrainProcessor)
};
