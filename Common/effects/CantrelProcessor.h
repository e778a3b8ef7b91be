#pragma once

#include "core/AudioThreadSignal.h"
#include "effects/ChorusProcessor.h"
#include "effects/FlangerProcessor.h"
#include "effects/WaveGenProcessor.h"
#include "effects/WidenorProcessor.h"
#include "processor/DryAlignment.h"
#include "processor/InternalPlugin.h"

/** The product: a ring modulator. The input is multiplied by a band-limited carrier and doubled, then
    passes through the flanger, chorus and stereo stages, always in that order, each switched by its own
    Enabled and blended with what entered it by its own Mix. The framework's road (oversampling, input and
    output stages, modulation, the master's Mix, fade and limiter) wraps all of it.

    The twenty host parameters are references to parameters of the master, the carrier and the stages, so
    one value drives both the host parameter and the inner processor. Their order is the host numbering
    and the contract with the panel (see ParamIndex). */
class CantrelProcessor : public InternalPlugin
{
public:
    enum ParamIndex
    {
        enabledIndex = 0,
        mixIndex,
        freqIndex,
        warpIndex,
        phaseIndex,
        toneIndex,
        toneDepthIndex,
        flangerEnableIndex,
        flangerMixIndex,
        flangerFreqIndex,
        flangerFeedbackIndex,
        chorusEnableIndex,
        chorusMixIndex,
        chorusFreqIndex,
        chorusDepthIndex,
        stereoEnableIndex,
        stereoMixIndex,
        stereoWidthIndex,
        stereoMinIndex,
        stereoMaxIndex,
        numParams
    };

    /** Builds the master with every stage switched off and its parameters registered. Message thread. */
    CantrelProcessor();
    ~CantrelProcessor() override;

    const juce::String getName() const override { return "Cantrel"; }
    juce::AudioProcessorEditor* createEditor() override;
    void setPlayHead (juce::AudioPlayHead* playHead) override;
    bool isLoading() override;
    void prepareToPlay_internal (double sampleRate, int blockSize) override;
    void processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void keepDryInTimeWhileLoading (const juce::AudioBuffer<float>& input) override;
    juce::Component* createNativeUI() override;
    void loadScene (juce::ValueTree state) override;
    void saveScene (juce::ValueTree state) override;
    void handleAsyncUpdate() override;
    void parameterValueChanged (int parameterIndex, float newValue) override;

    WaveGenProcessor carrier;
    WidenorProcessor widenor;
    FlangerProcessor flanger;
    ChorusProcessor chorus;
    /** The carrier's block. */
    juce::AudioBuffer<float> carrierBuffer{2, 1000};
    /** The block as it passes through the ring modulation and the stages. (The frame's own work buffer is the
        block this processor is handed.) */
    juce::AudioBuffer<float> stageBuffer;

private:
    void configureCarrier();
    void addHostParameters();
    void configureStages();
    void updateReportedLatency();

    /** Each stage's switch as the previous block saw it, so that a stage switched on again starts empty. */
    bool flangerWasOn = false, chorusWasOn = false, stereoWasOn = false;

    /** The latency reaches the host from the message thread, whichever thread saw the stereo switch move. */
    AudioThreadSignal latencySignal{[this] { updateReportedLatency(); }};
    /** While the stereo stage is on it delays the whole output: the master's dry copy (its Mix, its fades) is
        delayed as much. */
    DryAlignment dryAlignment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CantrelProcessor)
};
