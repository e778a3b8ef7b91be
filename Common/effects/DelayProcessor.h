#pragma once

#include "audio/dsp/WideVectors.h"
#include "effects/BrookwellProcessor.h"
#include "effects/dsp/DelayRing.h"
#include "processor/InternalPlugin.h"
#include "transport/CustomPlayHead.h"

#include <limits>
#include <memory>

/** The two-tap delay. Each tap reads its own ten-second stereo ring at a tempo-synced time plus an offset,
    feeds the read back into the ring, and sends it through its own filter effect (a whole band-pass
    `BrookwellProcessor`, its frequency swept by a fixed LFO of this processor) to the output, panned as a mono
    signal. Dry and Wet levels replace the framework's dry/wet mix, which stays at 100 %.

    Parameters, by index: 0 Enabled, 1 "Wet", 2 "Dry" (dB), then per tap N (1, 2) at 3 + 9 × (N − 1) + k:
    "Gain N" (shown "Mix N", dB), "Feedback N" (%), "Time N" and "Offset N" (measures, or milliseconds with
    beat quantisation off), "Pan N" (%), and references to the tap filter's "Freq", "Res", "Drive" and "Slope"
    ("Sweep N", "Res N", "Filter Gain N", "Filter Shape N", relabelled from the filter's topology).

    Threads: construction, the filters' change messages and the editor on the message thread; the scene on the
    load-save thread while the audio road is faded out; the block on the audio thread, without locks. */
class DelayProcessor : public InternalPlugin
{
public:
    enum ParamIndex
    {
        enabledIndex = 0,
        wetIndex,
        dryIndex,
        firstTapIndex
    };

    enum TapParam
    {
        tapGain = 0,
        tapFeedback,
        tapTime,
        tapOffset,
        tapPan,
        tapSweep,
        tapRes,
        tapFilterGain,
        tapFilterShape,
        paramsPerTap
    };

    static constexpr int numTaps = 2;
    static constexpr double ringSeconds = 10.0;
    /** The scalar of each tap LFO's second link to its Sweep parameter. */
    static constexpr float secondLinkScalar = 0.5f;
    /** A gap in processing longer than this (wall clock, real-time rendering only) silences the taps. */
    static constexpr juce::int64 stalePauseMs = 500;

    /** The array index of a tap's parameter (tap 0 or 1). */
    static constexpr int indexOf (int tap, TapParam p) { return firstTapIndex + paramsPerTap * tap + (int) p; }

    /** A level in decibels as a gain, kept from the last block while the decibels stay the same. */
    struct GainOfDecibels
    {
        float operator() (float decibels) noexcept;

        float decibels = std::numeric_limits<float>::quiet_NaN(), gain = 0.0f;
    };

    /** What a tap's block works out from its knobs, the block length and the ring: kept while every one of them
        stays the same to the bit, since the same inputs give the same results. */
    struct TapSetUp
    {
        struct Inputs
        {
            double delayInSamples, offsetInSamples; // as the knobs give them, before they are held inside the ring
            float levelDecibels, wetGain, panStored, feedbackPercent;
            juce::int32 numSamples, panInverted; // an int, so that the inputs hold no padding to compare
        };

        CANTREL_ALWAYS_INLINE bool holds (const Inputs& in) const noexcept;
        void workOut (const Inputs& in, int ringLength, GainOfDecibels& levelOf) noexcept;
        /** Keeps nothing, so that the next block works its set-up out: the ring may have a new length. */
        void forget() noexcept { inputs.numSamples = -1; }

        Inputs inputs{0.0, 0.0, 0.0f, 0.0f, 0.0f, 0.0f, -1, 0};
        /** Whether the tap is heard at all: a level below -100 dB skips it. */
        bool sounds = false;
        double delayInSamples = 0.0, offsetInSamples = 0.0;
        float gainLeft = 0.0f, gainRight = 0.0f, feedback = 0.0f;
    };

    /** One tap: its ring, the filter its output passes, and the ramp memories that make every change a ramp
        over one block. */
    struct DelayLine
    {
        DelayLine();

        BrookwellProcessor filter;
        DelayRing ring;
        juce::AudioBuffer<float> workBuffer;
        /** The two channels of workBuffer for the length of the block being processed; kept from block to block
            while that length stays, so that a block does not build a buffer around them afresh. */
        juce::AudioBuffer<float> workView;
        juce::MidiBuffer filterMidi;
        float lastFeedback = 0.0f;
        GainOfDecibels levelOf;
        double delayInSamples = 1000.0;
        double offsetInSamples = 0.0;
        /** The delay the previous block read at; unset (below 0) until a block has run since construction or
            the tap was silenced, so that the first block does not cross-fade from a read that never sounded
            (a read 1000 samples back would reach into a long block's own input). */
        double lastDelayInSamples = -1.0;
        juce::int64 writePosition = 0;
        float lastGainLeft = 0.0f;
        float lastGainRight = 0.0f;
        TapSetUp setUp;

        JUCE_DECLARE_NON_COPYABLE (DelayLine)
    };

    DelayProcessor();
    ~DelayProcessor() override;

    const juce::String getName() const override { return "Delay"; }
    void releaseResources() override {}
    double getTailLengthSeconds() const override { return ringSeconds; }
    juce::AudioProcessorEditor* createEditor() override;
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;
    bool isLoading() override;
    void prepareToPlay_internal (double sampleRate, int blockSize) override;
    void processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    bool processSettledBlock_internal (juce::AudioBuffer<float>& buffer) override;
    juce::Component* createNativeUI() override;
    void loadScene (juce::ValueTree tree) override;
    void saveScene (juce::ValueTree tree) override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    /** Silences a tap (0 or 1): its ring, work buffer, ramp memories and filter state; keeps its position,
        times and filter settings. Audio thread, or while the audio road is held (prepare, scene load). */
    void clearDelayLine (int tap);

    /** Gives the four filter references of each tap the names, units, ranges and defaults of its filter's
        current topology. Message thread. */
    void refreshPerTapFilterParams();

    /** Sets each tap's delay and offset in samples from Time N and Offset N, the shared transport's tempo and
        beats per measure, and the internal rate. Audio thread. */
    void recalculateDelayTimes();

    /** The fixed LFO that sweeps a tap's filter frequency. */
    juce::ReferenceCountedObjectPtr<AutoMod> getTapLfo (int tap);

    DelayLine& getTap (int tap) { return *delayLines.getUnchecked (tap); }

    juce::int64 lastBlockTime = 0;
    /** The dry gain at the end of the previous block; unset (below 0) after construction or a restore, so
        that the next block plays at the set level whatever its length rather than ramp up across it. */
    float lastDryGain = -1.0f;
    GainOfDecibels dryGainOf, wetGainOf;
    juce::OwnedArray<DelayLine> delayLines;
    /** For tests: false takes the general way for every block and works each tap's set-up out afresh, so that the
        steady block and the kept set-ups can be held to its bits. */
    bool steadyShortcuts = true;

private:
    /** What every slice starts from: its dry and wet gains, ParameterValueObject::valueWrites as it began, and
        whether the taps' set-ups found steady by the last block stand as they were. */
    struct SliceStart
    {
        float dryGain, wetGain;
        juce::uint32 valueWrites;
        bool setUpsStand;
    };

    /** The last block took the steady way, at this length, having begun at this count of parameter writes:
        while neither that count, the length, the meter nor the rate moves, the taps' times and set-ups stand. */
    struct SteadySeen
    {
        bool valid = false;
        int numSamples = 0;
        juce::uint32 valueWrites = 0;
    };

    void addTapParams (int tap);
    void ensureSecondLink (int tap);
    // The steps of a block that run once each per block are inlined into it.
    /** Takes up the transport's tempo and signature, and the rate, when they moved; returns whether they did. */
    CANTREL_ALWAYS_INLINE bool takeUpMeter();
    CANTREL_ALWAYS_INLINE void updateDelayTimes (bool meterMoved);
    /** The start of a slice of n samples: the pause test, the meter, the times where they may have moved, and
        the gains. Made twice for one block (by a settled block that turns out not to be steady, and again by
        the general block), it has the effect of once. */
    CANTREL_ALWAYS_INLINE SliceStart startSlice (int numSamples);
    void processInSlices (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi, int capacity);
    /** Returns whether the slice took the steady way. */
    bool processSlice (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi);
    void processTap (int tap, juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi, float wetGain);
    CANTREL_ALWAYS_INLINE TapSetUp::Inputs tapInputs (int tap, int numSamples, float wetGain) const;
    CANTREL_ALWAYS_INLINE static juce::AudioBuffer<float>& workOf (DelayLine& line, int numSamples);

    /** Whether the tap's block is steady: its set-up holds, nothing of it ramps, and its runs lie in the ring
        as one pass takes them (found into `runs`). The set-up and the ramps are not asked where the start says
        they stand as the last steady block left them. Reads only. */
    CANTREL_ALWAYS_INLINE bool findSteadyTap (int tap, int numSamples, const SliceStart& start,
                                              DelayRing::SteadyRuns& runs) const;
    /** Processes a stereo block without MIDI in which both taps are steady and the dry level stands, exactly as
        the general way would; returns false, having changed nothing but forgotten the last steady block, for
        any other block. */
    CANTREL_ALWAYS_INLINE bool processSteadySlice (juce::AudioBuffer<float>& buffer, const SliceStart& start);
    /** What a time's units text means: milliseconds (or anything unknown, read as such), measures, Hz, seconds. */
    enum class TimeUnits
    {
        milliseconds,
        measures,
        hertz,
        seconds
    };

    /** The units a time parameter had when last read, worked out from the text again only when its value object
        or that object's units serial moves, so that a block compares no strings; and the time in samples it gave,
        worked out again only when the value, the units or the meter moved. Audio thread only. */
    struct UnitsSeen
    {
        const ParameterValueObject* values = nullptr;
        juce::uint32 serial = 0;
        TimeUnits units = TimeUnits::milliseconds;
        float value = std::numeric_limits<float>::quiet_NaN();
        double samples = 0.0;
    };

    double timeInMs (double v, const ParameterValueObject* values, juce::uint32 serial, UnitsSeen& seen) const;
    /** The parameter's time in samples (its time in milliseconds times samplesPerMs), from `seen` while nothing
        it depends on moved. */
    double samplesOf (const MidiParam& param, UnitsSeen& seen, double samplesPerMs, bool meterMoved) const;

    UnitsSeen timeUnitsSeen[numTaps], offsetUnitsSeen[numTaps];
    /** The transport's tempo and signature as the times were last worked out from them, and the rate. */
    CustomPlayHead::MeterCache meterSeen;
    double tempoSeen = 120.0;
    int beatsSeen = 4;
    double rateSeen = 0.0;
    SteadySeen steadySeen;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DelayProcessor)
};
