#pragma once

#include "audio/dsp/RunningRMS.h"
#include "effects/TandryEQAP.h"
#include "effects/dsp/CircularBuffer.h"
#include "effects/dsp/CompressorGainComputer.h"
#include "effects/dsp/LockFreeQueue.h"
#include "processor/DryAlignment.h"
#include "processor/InternalPlugin.h"

#include <atomic>
#include <limits>

/**
    "Compressor": a feed-forward compressor and expander with four modes, soft knee, look-ahead, stereo link,
    mid/side operation, an external side chain on the second input bus, an optional parametric EQ in the
    detector path, automatic release and automatic make-up. Other effects hold it as their dynamics stage and
    reach its parameters by the indices below.

    The signal path lives in CompressorSignalPath.cpp; the static curve is `CompressorGainComputer`.

    Threads: the audio thread processes and reads the parameters and the editor's plain fields (`mode`,
    `useMidSideMode`, `midCompBy`, `sideCompBy`, `audition`, `historyRate`) without locks, once per block;
    levels go back to the editor only through the five queues, each with one reader, and only while a display
    of them exists (`addMeterView`).
*/
class CompressorProcessor : public InternalPlugin
{
public:
    enum ParamIndex
    {
        enabledIndex = 0,
        mixIndex,
        preGainIndex,
        thresholdIndex,
        ratioIndex,
        attackIndex,
        releaseIndex,
        kneeIndex,
        lookaheadIndex,
        postGainIndex,
        autoMakeupIndex,
        sidechainIndex,
        midSideModeIndex,
        stereoLinkIndex,
        autoReleaseIndex,
        usePeakIndex,
        softClipIndex,
        saturationIndex,
        tanhSaturationIndex,
        enableEQIndex,
        numParams
    };

    CompressorProcessor();
    ~CompressorProcessor() override;

    const juce::String getName() const override { return "Compressor"; }
    juce::AudioProcessorEditor* createEditor() override;
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    void prepareToPlay_internal (double sampleRate, int blockSize) override;
    void processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void keepDryInTimeWhileLoading (const juce::AudioBuffer<float>& input) override;
    void parameterValueChanged (int parameterIndex, float newValue) override;
    juce::Component* createNativeUI() override;
    /** A new graph of the static curve bound to this compressor, for panels that show it; the caller owns it. */
    juce::Component* createGraph();
    void loadScene (juce::ValueTree tree) override;
    void saveScene (juce::ValueTree tree) override;

    /** Message thread: the mode the next block runs in. */
    void setMode (CompressorMode newMode) { mode = newMode; }

    /** The gain change in dB (positive for a cut) of the static curve for a linear level, at the present
        Threshold, Ratio, Knee and mode. Any thread. */
    float getGainTargetFor (float level) const;
    /** The same from precomputed terms: level, threshold, ratio and knee half-width in dB, knee start, end. */
    float getGainTargetFast (float level, float threshold, float ratio, float kneeWidth, float kneeStart,
                             float kneeEnd) const;
    /** (1 - Threshold's normalised value) x Ratio. */
    float getSaturationGain() const;

    /** Audio thread: fills `gainArrays` for the block from the detector signal. */
    void calculateGainArray (juce::AudioBuffer<float>& detector);

    /** Message thread: a display of the level and history queues (the transfer curve, the history graph) calls
        the first when it is made and the second when it goes. The meters, the gain-reduction history and
        their queues run only while at least one such display exists: a compressor nobody looks at, or one
        inside another effect whose panel shows none, spends nothing on them. */
    void addMeterView() noexcept { meterViews.fetch_add (1); }
    void removeMeterView() noexcept { meterViews.fetch_sub (1); }

    MidiParam& getParam (ParamIndex index) const { return *params.getUnchecked (index); }

    //==============================================================================
    // Written by the editor, read by the audio thread at its next block.
    std::atomic<int> mode{compressDown};
    std::atomic<bool> useMidSideMode{false};
    std::atomic<int> midCompBy{0};
    std::atomic<int> sideCompBy{2};
    std::atomic<bool> audition{false};
    std::atomic<float> historyRate{100.0f};

    TandryEQAP sideChainEQ;

    LockFreeQueue::Ptr inHistoryQueue, outHistoryQueue, gainReductionQueue, inputLevelQueue, outputLevelQueue;

    /** The computed linear gain per sample of the last block, per detector channel. Audio thread. */
    juce::Array<float> gainArrays[2];

private:
    void updateLatency();
    /** The look-ahead in samples at the prepared rate: how late the output leaves, and what the host is told
        while the compressor is switched on. */
    int lookaheadSamples() const;
    void runMeters (const juce::AudioBuffer<float>& output, int numSamples);
    bool transportIsPlaying() const;
    int sideChainChannel() const noexcept;

    /** The usual host block, in samples. A change of the input gain glides over this many samples of the
        sample clock, and automatic make-up measures windows of this length: a host at this block size hears
        what it heard when both followed its blocks, and any other slicing hears the same. */
    static constexpr int usualBlock = 512;

    /** calculateGainArray at a stereo link (0..1) the block has read already. */
    void calculateGainArray (juce::AudioBuffer<float>& detector, float link);
    void applyMakeUp (juce::AudioBuffer<float>& main, const float* reduced, int numSamples);

    /** A value worked out from a setting, again only when the setting moves: most blocks find every one
        unchanged. */
    struct Derived
    {
        float setting = std::numeric_limits<float>::quiet_NaN();
        double rate = 0.0;
        float value = 0.0f;

        template <typename Work>
        float get (float newSetting, double newRate, Work&& work)
        {
            if (newSetting != setting || newRate != rate)
            {
                setting = newSetting;
                rate = newRate;
                value = work();
            }
            return value;
        }
    };
    /** Feeds the slow-return minimum of detector channel 0's gains to the gain-reduction history. */
    void feedReductionHistory (const float* gains, int numSamples);

    juce::AudioBuffer<float> lookaheadBuffer;
    int lookaheadWritePos = 0;
    /** Keeps the road's dry copy as late as the look-ahead makes the output, so that the dry share of Mix and
        the fades do not sound as an early copy beside it. */
    DryAlignment dryAlignment;
    /** Whether the last block found the compressor switched on: a block that switches it on again starts its
        dry line from silence, as the look-ahead ring then holds what came before the pause. Audio thread. */
    bool wasEnabled = false;
    std::atomic<int> meterViews{0};
    /** Whether the block under way feeds the meters and the history (a display exists). Audio thread. */
    bool metering = false;
    int meterCounter = 0;
    RunningRMS inputMeter{1024}, outputMeter{1024};
    int historyCounter = 0;
    RunningRMS detectorRMS[2]{RunningRMS (1024), RunningRMS (1024)};
    float gainReductionHold = 0.0f;
    float envelope[2]{};
    // The detector's level is read once every detectorChunk samples of the sample clock, right after the
    // sample that starts a run, and holds for that run: detectorPhase counts the samples since that reading
    // (0: one is due), heldLevel is its level and crestRelease the release it set under AutoRelease (0 until
    // the first). All carry over from block to block, so the slicing of the blocks changes nothing.
    int detectorPhase[2]{};
    float heldLevel[2]{};
    float crestRelease[2]{};
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> preGainSmoother, makeUpSmoother;
    Derived preGain, postGain, attackCoefficient, releaseCoefficient;
    juce::AudioBuffer<float> delayedInput, detectorBuffer, midSideBuffer;
    /** The two meters' input for one block. */
    juce::AudioBuffer<float> meterLevels;
    // Automatic make-up compares the detector's input with the reduced signal over windows of usualBlock
    // samples of the sample clock: makeUpInput keeps the block's detector input from before the input gain,
    // the sums run over the window so far, and makeUpPhase counts its samples. A gliding gain (input or
    // make-up) is worked out per sample into makeUpRamp.
    juce::AudioBuffer<float> makeUpInput, makeUpRamp;
    double makeUpInputSquares = 0.0, makeUpOutputSquares = 0.0;
    int makeUpPhase = 0;
    double preparedRate = 0.0;
    juce::MidiBuffer eqMidi;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CompressorProcessor)
};
