#pragma once

#include "effects/CompressorProcessor.h"
#include "effects/ConvolutionProcessor.h"
#include "effects/MultiBandEQProcessor.h"
#include "effects/dsp/DelayRing.h"
#include "processor/InternalPlugin.h"

#include <atomic>

/** The impulse-response reverb "Wrenfall": the input is convolved with an impulse response (the convolution
    stage), pre-delayed, shaped by a four-band level EQ and a compressor, mixed with the dry input, and the
    output stage's Volume ("Out") sets the level. The response travels with the effect's presets as their
    audio asset; "Hall" is the default, from the factory "Wrenfall" pack that is installed on first use.

    Parameters, by index: 0 "Mix", 1 "Push" (the compressor's PreGain), 2 "PreDelay" (ms), 3 "Hi", 4 "Mid Hi",
    5 "Mid", 6 "Lo" (the EQ's band gains), 7 "Out" (the output stage's Volume).

    Threads: construction, the scene and uploads on the message or load-save thread; the block on the audio
    thread, which runs the members' roads inline without locks. */
class WrenfallProcessor : public InternalPlugin
{
public:
    enum ParamIndex
    {
        mixIndex = 0,
        pushIndex,
        preDelayIndex,
        hiIndex,
        midHiIndex,
        midIndex,
        loIndex,
        outIndex,
        numParams
    };

    static constexpr const char* defaultImpulseName = "Hall";
    static constexpr double ringSeconds = 0.5;

    WrenfallProcessor();
    ~WrenfallProcessor() override;

    const juce::String getName() const override { return "Wrenfall"; }
    void releaseResources() override {}
    juce::AudioProcessorEditor* createEditor() override;
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;
    bool isLoading() override;
    void prepareToPlay_internal (double sampleRate, int blockSize) override;
    void processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void uploadAssets (bool) override;
    juce::Component* createNativeUI() override;
    void loadScene (juce::ValueTree tree) override;
    void saveScene (juce::ValueTree tree) override;

    /** Loads a file the user picked; a missing or undecodable file changes nothing. */
    bool loadImpulseFromFile (const juce::File& file);

    /** The local file of the current preset's asset (its link mapped into the downloads folder); juce::File()
        when the preset has none. */
    juce::File getImpulseAssetFile() const;

    /** Writes the factory response of that name ("Room", "Plate", "Hall") as a mono WAV; false for another name
        or a failed write. */
    static bool writeFactoryResponse (const juce::String& name, const juce::File& target);

    /** Writes the factory "Wrenfall" pack (its presets and responses) where it is missing. Message thread. */
    static void installFactoryPack (WrenfallProcessor& processor);

    /** Set by a feedback detector to silence the output until the panel clears it; nothing sets it yet. */
    std::atomic<bool> feedbackDetected{false};
    /** Each output channel's level, for a detector: the block's RMS when louder, else smoothed towards it. */
    float outputLevels[2]{};

    MultiBandEQProcessor equaliser;
    CompressorProcessor compressor;
    ConvolutionProcessor convolution;

private:
    void silenceAndReset (juce::AudioBuffer<float>& buffer);

    juce::AudioBuffer<float> workBuffer;
    DelayRing preDelay;
    juce::int64 writePosition = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WrenfallProcessor)
};
