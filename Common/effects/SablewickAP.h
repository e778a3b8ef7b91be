#pragma once

#include "audio/SimpleLimiter.h"
#include "audio/dsp/RunningRMS.h"
#include "effects/FFTProcessor.h"
#include "effects/dsp/ContourResponse.h"
#include "effects/dsp/LockFreeQueue.h"
#include "effects/dsp/StereoSVF.h"
#include "generators/Curve.h"
#include "processor/InternalPlugin.h"

#include <atomic>
#include <vector>

/**
    "Sablewick", the curve dynamics shaper: two fourth-order Linkwitz-Riley crossovers ("Lo Crossover",
    "Hi Crossover") cut out a middle band, whose level an envelope detector follows; the band's gain is set so
    that its level follows a drawn transfer curve from input to output level (-60 .. 0 dB). Two curve banks,
    A and B, morph into each other. Pre gain, drive (before the detector), post gain or automatic make-up and
    a closing peak limiter complete it; the outer bands are added back unless `bandOnly` is set.

    One header, two sources: SablewickAP.cpp (parameters, curves, tables, scene) and SablewickSignalPath.cpp
    (the audio thread's block).

    Threads: the curves are edited under their own locks on the message thread, which then resamples them
    into `response`; the audio thread reads only `response`, the parameters and the plain atomics below, and
    writes the history queues (single reader each: the views) only while the transport plays.
*/
class SablewickAP : public InternalPlugin
{
public:
    enum ParamIndex
    {
        enabledIndex = 0,
        mixIndex,
        preGainIndex,
        loCrossoverIndex,
        hiCrossoverIndex,
        morphIndex,
        driveIndex,
        attackIndex,
        releaseIndex,
        smoothIndex,
        postGainIndex,
        autoMakeupIndex,
        autoReleaseIndex,
        usePeakIndex,
        numParams
    };

    /** A bank never holds more nodes than this, whatever a scene asks for. */
    static constexpr int maxCurveNodes = 64;
    static constexpr float floorDb = ContourResponse::floorDb;
    static constexpr int responseLUTSize = ContourResponse::tableSize;

    SablewickAP();
    ~SablewickAP() override;

    const juce::String getName() const override { return "Sablewick"; }
    juce::AudioProcessorEditor* createEditor() override;
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;
    void prepareToPlay_internal (double sampleRate, int blockSize) override;
    void processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void parameterValueChanged (int, float) override {}
    juce::Component* createNativeUI() override;
    void loadScene (juce::ValueTree node) override;
    void saveScene (juce::ValueTree node) override;

    //==============================================================================
    // Curves and tables (message thread).

    /** Resamples a bank's curve into its table. */
    void rebuildResponseLUT (int bank);
    /** The gain change in dB for a linear level at a morph position 0 .. 1. Any thread. */
    float getGainTargetFor (float level, float morph) const { return response.getGainTargetFor (level, morph); }
    void loadCurveFromScene (int bank, juce::ValueTree& node, const juce::String& suffix);
    void saveCurveToScene (int bank, juce::ValueTree& node, const juce::String& suffix);
    float getValueAt (float x, int bank) { return curves[bank].getValueAt (x, true); }
    void setGainResponse (int bank, int index, float dB) { response.setGainResponse (bank, index, dB); }
    /** Gives a bank the curve a new shaper starts with. */
    void restoreConstructionCurve (int bank);

    /** Selects bank B while "Morph" is disabled; kept as the preset property "bankB". Message thread. */
    void setBankB (bool useBankB);

    MidiParam& getParam (ParamIndex index) const { return *params.getUnchecked (index); }

    //==============================================================================
    // The audio thread's own steps.
    void rebuildFilters();
    void calculateGainArray (juce::AudioBuffer<float>& band);

    //==============================================================================
    Curve curves[ContourResponse::numBanks];
    ContourResponse response;
    FFTProcessor analyser;
    SimpleLimiter shaperLimiter;

    LockFreeQueue::Ptr inHistoryQueue, outHistoryQueue, gainHistoryQueue, inLevelQueue, outLevelQueue;

    // Written by the panel, read by the audio thread once per block.
    std::atomic<bool> bandOnly{false};
    std::atomic<float> historyZoom{600.0f};
    std::atomic<bool> bankB{false};

    /** The newest shaped detector level in dB (floorDb .. 0), for the history view. */
    std::atomic<float> detectorLevel{0.0f};

    // Kept with the scene only.
    bool useMidSideMode = false;
    int midCompBy = 0;
    int sideCompBy = 2;

private:
    using LinearRamp = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

    void setUpParameters();
    void setDriveShape();
    void applyRamp (LinearRamp& ramp, float target, juce::AudioBuffer<float>& buffer, int numSamples);
    /** Applies the glide as it stands to numSamples of the buffer from start, moving it on sample by sample. */
    void applyGlide (LinearRamp& ramp, juce::AudioBuffer<float>& buffer, int start, int numSamples);
    /** The automatic make-up over the block: measures the levels window by window and glides to the gain the
        last whole window asks for. */
    void applyAutoMakeUp (juce::AudioBuffer<float>& block, int numSamples);
    void updateCrossoverGains();
    void runHistory (const juce::AudioBuffer<float>& block, int numSamples);
    bool transportIsPlaying() const;

    double preparedRate = 0.0;
    juce::AudioBuffer<float> outerBands, preBuffer, bandBuffer;
    LinearRamp freqLo, freqHi, preGainSmoother, driveSmoother, makeUpSmoother;
    StereoSVF sections[6];
    int meterCounter = 0;
    RunningRMS inputMeter{1024}, outputMeter{1024};
    int historyCounter = 0;
    RunningRMS detectorRMS[2]{RunningRMS (1024), RunningRMS (1024)};
    double smoothedGain[2]{};
    std::vector<float> gainArrays[2];
    float envelope[2]{};
    // Automatic make-up compares the input (after PreGain, as `preBuffer` keeps it) with the output before the
    // make-up over windows of makeUpWindow samples of the sample clock: the sums of squares of each channel
    // over the window so far, and the samples it has counted.
    static constexpr int makeUpWindow = 512;
    double makeUpInputSquares[2]{}, makeUpOutputSquares[2]{};
    int makeUpPhase = 0;
    bool playingThisBlock = false;
    juce::MidiBuffer analyserMidi;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SablewickAP)
};
