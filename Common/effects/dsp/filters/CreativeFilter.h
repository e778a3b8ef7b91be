#pragma once

#include "effects/dsp/filters/CleanSVF.h"
#include "effects/dsp/filters/FilterTopology.h"

#include <atomic>
#include <vector>

/**
    The stereo filter every filter-based feature holds: four ramped parameters (cutoff, resonance, drive, order)
    that audio-rate buffers may override sample by sample, one filter type, and a topology that can change while
    audio runs, crossfaded over 10 ms so that a change never clicks.

    Threads. The audio thread owns the left, right and outgoing instances, the ramps and the crossfade. The
    message thread owns the display instance (rebuilt there when it next looks after a switch) and builds new
    instances (the switch sequence: setTopology, prepareSwap, then raiseSwapPending; a restore runs it on the
    load thread). Between them travel only atomics: the four parameter targets and the
    filter type (written by the setters from any thread) and the swap state, which hands the pending instances
    over without a lock. The display instance follows the published targets when a query reads it, so no
    instance is ever touched by two threads. The audio thread builds nothing; it frees only the small outgoing
    instances when a crossfade ends.
*/
class CreativeFilter
{
public:
    enum Parameter
    {
        cutoffParameter = 0,
        resonanceParameter,
        driveParameter,
        orderParameter
    };

    CreativeFilter();
    ~CreativeFilter();

    /** Builds an instance of a topology number; numbers outside 0..18 build a CleanSVF. Never null.
        The caller prepares it. Allocates: never on the audio thread. */
    static std::unique_ptr<FilterTopology> createTopology (FilterTopologyType type);

    //==============================================================================
    // Parameter targets: any thread. The audio thread picks them up at the start of its next block.

    /** Cutoff in Hz, limited to 20..20000. */
    void setCutoff (float hz) noexcept { storeTarget (cutoffParameter, juce::jlimit (20.0f, 20000.0f, hz)); }
    void setResonance (float value) noexcept { storeTarget (resonanceParameter, value); }
    void setDrive (float value) noexcept { storeTarget (driveParameter, value); }
    /** Order (the slope in dB for most topologies); also marks the response curve dirty. */
    void setOrder (float value) noexcept
    {
        storeTarget (orderParameter, value);
        displayDirty.store (true);
    }
    void setFilterType (FilterType type);
    FilterType getFilterType() const noexcept { return filterTypeTarget.load(); }
    float getTarget (Parameter p) const noexcept { return targets[p].load(); }

    /** Pitch in Hz for the comb topologies. */
    void setTargetPitch (float hz);

    /** Crossfade length of a topology switch, at least 1 ms. */
    void setFadeTime (float seconds);

    /** Audio thread: per-sample absolute parameter values (each may be null) for the next block only. */
    void setAudioModBuffers (const float* cutoffValues, const float* resonanceValues, const float* driveValues,
                             const float* orderValues, int numSamples) noexcept
    {
        modBuffers[cutoffParameter] = cutoffValues;
        modBuffers[resonanceParameter] = resonanceValues;
        modBuffers[driveParameter] = driveValues;
        modBuffers[orderParameter] = orderValues;
        modSampleCount = numSamples;
        modulated =
            cutoffValues != nullptr || resonanceValues != nullptr || driveValues != nullptr || orderValues != nullptr;
    }

    //==============================================================================
    // Topology switching, message thread.

    /** Records a requested topology number (ignored above 18 or when already requested). Builds nothing. */
    void setTopology (FilterTopologyType type);

    /** Builds and prepares the instances of a topology for the audio thread to take, and a new display
        instance. A swap still waiting is taken back first. */
    void prepareSwap (FilterTopologyType type);

    /** Hands the prepared instances to the audio thread, which swaps them in at its next block. */
    void raiseSwapPending() noexcept;

    /** The whole switch sequence in one call; does nothing when the topology is already the reported one. */
    void switchTopology (FilterTopologyType type);

    bool isSwapPending() const noexcept { return swapState.load() != idle; }
    FilterTopologyType getRequestedTopology() const noexcept { return requestedTopology.load(); }
    FilterTopologyType getCurrentTopology() const noexcept { return currentTopology.load(); }
    /** The requested topology while a swap waits, else the current one. */
    FilterTopologyType getReportedTopology() const noexcept;

    //==============================================================================
    // Processing, audio thread (prepare and reset from the owner's prepare and reset hooks).

    void prepare (const juce::dsp::ProcessSpec& spec);
    void reset();

    /** Filters channel 0 through the left instance and channel 1 through the right one, in place. */
    void process (const juce::dsp::ProcessContextReplacing<float>& context);

    /** Filters one channel through the left instance, in place. */
    void processMono (float* samples, int numSamples);

    /** Filters left through the left instance and right, unless it is null, through the right one, in place. */
    void processBlock (float* left, float* right, int numSamples)
    {
        takePendingSwap();
        pickUpMovedTargets();

        // Most blocks rest: the filter runs them inline in its owner's block.
        if (isCrossfading() || !isSteady())
            return processUnsteadyBlock (left, right, numSamples);

        processSteadyBlock (left, right, numSamples);
    }

    /** Whether the next block runs at rest with nothing taken up first: no swap waiting, no target moved, no
        crossfade, nothing ramping or modulated, nothing left to apply. */
    bool isAtRest() const noexcept
    {
        return swapState.load (std::memory_order_acquire) == idle && !targetsMoved.load() && !isCrossfading()
               && isSteady() && !targetsUnapplied;
    }

    /** processBlock for a block that finds the filter at rest (see isAtRest): runs it and returns true, or
        returns false having done nothing. */
    bool processSettledBlock (float* left, float* right, int numSamples)
    {
        if (!isAtRest())
            return false;

        processSteadyBlock (left, right, numSamples);
        return true;
    }

    /** Passes the current ramp values to the channel instances. */
    void updateAllParameters();

    /** Audio-thread state, for owners on that thread and for tests. */
    float getCurrentValue (Parameter p) const noexcept { return ramps[p].getCurrentValue(); }
    int getRampLength (Parameter p) const noexcept { return rampLengths[p]; }
    float getFadeProgress() const noexcept { return fadeProgress; }
    FilterTopologyType getPreviousTopology() const noexcept { return previousTopology; }
    bool hasOutgoingInstances() const noexcept { return outgoingLeft != nullptr || outgoingRight != nullptr; }

    //==============================================================================
    // Queries for displays, message thread.

    /** Linear magnitude of the response the filter is heading for (its targets). */
    float getMagnitudeForFrequency (float frequency, float sampleRate) const;

    FilterTopology::ParamMeta getParamMeta (int index) const;
    juce::String getParamName (int index) const;

    /** Description of parameter i for any topology and type, from a temporary instance. */
    static FilterTopology::ParamMeta getParamMetaForType (int index, FilterTopologyType topology, FilterType type);

    /** Shows the given values on the display until the targets next change. */
    void updateDisplayFilters (float cutoff, float resonance, float drive, float order);

    /** Raised by the setters of the order, by every processed block and by a swap; the owner's response-curve
        code lowers it. */
    std::atomic<bool> displayDirty{true};

private:
    enum SwapState
    {
        idle,
        ready,
        taking
    };

    using Ramp = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

    /** Takes up prepared instances the message thread handed over. A plain load first: almost every block finds
        nothing waiting, and should not pay for a call and a locked exchange. */
    void takePendingSwap()
    {
        if (swapState.load (std::memory_order_acquire) == ready)
            takeReadySwap();
    }
    void takeReadySwap();
    void performTopologySwap (FilterTopologyType type);
    void pickUpTargets();
    void pickUpMovedTargets()
    {
        // A setter stores its target before it raises the flag, so lowering the flag before reading them loses none.
        if (targetsMoved.load())
        {
            targetsMoved.store (false);
            pickUpTargets();
        }
    }

    /** Owners set every target every block; only a change raises the flag for the audio thread. */
    void storeTarget (Parameter p, float value) noexcept
    {
        if (targets[p].load() != value)
        {
            targets[p].store (value);
            targetsMoved.store (true);
        }
    }
    void applyToChannels (const float (&values)[4], bool fullUpdate);
    void processUnsteadyBlock (float* left, float* right, int numSamples);
    void processMovingBlock (float* left, float* right, int numSamples);
    bool isSteady() const noexcept { return !(rampsMoving | modulated); }
    /** Looks again whether a ramp moves; called wherever the ramps may have started or stopped. */
    void noteRamps() noexcept;
    bool isCrossfading() const noexcept
    {
        return fadeProgress < 1.0f && previousTopology != currentTopology.load() && outgoingLeft != nullptr;
    }
    void applyMovedTargets()
    {
        if (targetsUnapplied)
            applyPickedUpTargets();
    }
    void applyPickedUpTargets();
    void processSteadyBlock (float* l, float* r, int numSamples)
    {
        applyMovedTargets();

        if (r != nullptr)
            left->processStereoBlock (*right, l, r, numSamples);
        else
            left->processBlock (l, numSamples);

        if (!FilterTopology::allFinite (l, r, numSamples))
            silenceAfterNonFinite (l, r, numSamples);

        displayDirty.store (true);
        modSampleCount = 0;
    }
    void processCrossfade (float* left, float* right, int numSamples);
    void silenceAfterNonFinite (float* left, float* right, int numSamples);
    void syncDisplay() const;
    std::unique_ptr<FilterTopology> buildPrepared (FilterTopologyType type, float side, const float (&values)[4]) const;

    // Shared between threads.
    std::atomic<float> targets[4];
    /** Raised by a setter that changed a target, type or pitch; lowered by the audio thread as it picks them up. */
    std::atomic<bool> targetsMoved{true};
    std::atomic<FilterType> filterTypeTarget{FilterTypes::peak};
    std::atomic<float> targetPitch{-1.0f};
    std::atomic<double> sampleRate{44100.0};
    std::atomic<int> maximumBlockSize{512};
    std::atomic<float> fadeTime{0.01f};
    std::atomic<int> swapState{idle};
    std::atomic<FilterTopologyType> requestedTopology{FilterTopologies::linearSVF};
    std::atomic<FilterTopologyType> currentTopology{FilterTopologies::linearSVF};

    // Audio thread.
    FilterTopologyType previousTopology = FilterTopologies::linearSVF;
    std::unique_ptr<FilterTopology> left, right, outgoingLeft, outgoingRight;
    Ramp ramps[4];
    int rampLengths[4]{};
    float lastApplied[4]{1000.0f, 0.707f, 1.0f, 1.0f};
    bool targetsUnapplied = true;
    FilterType appliedType = FilterTypes::lowPass;
    float appliedPitch = -1.0f;
    float fadeProgress = 1.0f;
    float fadeIncrement = 0.0f;
    juce::AudioBuffer<float> workBuffer;
    const float* modBuffers[4]{};
    int modSampleCount = 0;
    /** Whether a ramp moves, and whether a buffer modulates the next block: what keeps a block from running at
        rest. Kept beside the ramps and buffers, so that a block asks two flags rather than eight. */
    bool rampsMoving = false, modulated = false;

    // Handed from the message thread to the audio thread through swapState.
    std::unique_ptr<FilterTopology> pendingLeft, pendingRight;
    FilterTopologyType pendingTopology = FilterTopologies::linearSVF;

    // The topology the display instance should have: set where instances are prepared (any thread), read
    // where the display is used.
    std::atomic<FilterTopologyType> displayWanted{FilterTopologies::linearSVF};

    // Message thread: the display instance and what it last showed.
    mutable std::unique_ptr<FilterTopology> display;
    mutable FilterTopologyType displayTopology = FilterTopologies::linearSVF;
    mutable double displaySampleRate = -1.0;
    mutable float displayShown[4]{};
    mutable float displayTargetsSeen[4]{};
    mutable FilterType displayType = 0;
    mutable float displayPitch = -1.0f;

    friend class CreativeFilterChain;
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CreativeFilter)
};

/**
    Several creative filters run one after another over stereo blocks, in place: exactly as each one's process in
    turn would. Filters at rest on the state-variable cascades run two stages at a time in one pass over the
    block. Built for a number of filters off the audio thread; process allocates nothing.
*/
class CreativeFilterChain
{
public:
    explicit CreativeFilterChain (int maxFilters);

    /** Audio thread: the filters in order, at most the number built for. */
    void process (CreativeFilter* const* filters, int count, float* left, float* right, int numSamples);

private:
    CleanSVF::Chain chain;
    std::vector<FilterTopology*> lefts, rights;

    JUCE_DECLARE_NON_COPYABLE (CreativeFilterChain)
};
