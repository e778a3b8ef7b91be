#include "effects/dsp/filters/CreativeFilter.h"

#include <cmath>
#include <thread>

#if JUCE_USE_SSE_INTRINSICS
#include <xmmintrin.h>
#endif

namespace
{
/** Copies both channels of a block in one loop, four samples at a time where it can: a short block should not pay
    for a call and a copy's set-up per channel. */
void keepStereo (float* keptLeft, float* keptRight, const float* left, const float* right, int numSamples) noexcept
{
    int i = 0;
#if JUCE_USE_SSE_INTRINSICS
    for (; i + 4 <= numSamples; i += 4)
    {
        _mm_storeu_ps (keptLeft + i, _mm_loadu_ps (left + i));
        _mm_storeu_ps (keptRight + i, _mm_loadu_ps (right + i));
    }
#endif
    for (; i < numSamples; ++i)
    {
        keptLeft[i] = left[i];
        keptRight[i] = right[i];
    }
}

constexpr float initialValues[4] = {1000.0f, 0.707f, 1.0f, 1.0f};

// Below these steps a moving ramp does not justify recomputing the coefficients for the sample.
constexpr float cutoffThresholdHz = 1.0f;
constexpr float otherThreshold = 0.01f;
} // namespace

CreativeFilter::CreativeFilter()
{
    for (int i = 0; i < 4; ++i)
    {
        targets[i].store (initialValues[i]);
        ramps[i].setCurrentAndTargetValue (initialValues[i]);
    }

    left = createTopology (FilterTopologies::linearSVF);
    right = createTopology (FilterTopologies::linearSVF);
    right->setStereoSide (1.0f);
    display = createTopology (FilterTopologies::linearSVF);
    workBuffer.setSize (2, 512);
    workBuffer.clear();
}

CreativeFilter::~CreativeFilter() = default;

//==============================================================================

void CreativeFilter::setFilterType (FilterType type)
{
    filterTypeTarget.store (type);
    targetsMoved.store (true);
}

void CreativeFilter::setTargetPitch (float hz)
{
    targetPitch.store (hz);
    targetsMoved.store (true);
}

void CreativeFilter::setFadeTime (float seconds) { fadeTime.store (std::max (seconds, 0.001f)); }

void CreativeFilter::noteRamps() noexcept
{
    rampsMoving = ramps[0].isSmoothing() || ramps[1].isSmoothing() || ramps[2].isSmoothing() || ramps[3].isSmoothing();
}

//==============================================================================
void CreativeFilter::setTopology (FilterTopologyType type)
{
    if (type <= 18 && type != requestedTopology.load())
        requestedTopology.store (type);
}

FilterTopologyType CreativeFilter::getReportedTopology() const noexcept
{
    return isSwapPending() ? requestedTopology.load() : currentTopology.load();
}

std::unique_ptr<FilterTopology> CreativeFilter::buildPrepared (FilterTopologyType type, float side,
                                                               const float (&values)[4]) const
{
    auto instance = createTopology (type);
    instance->prepare ({sampleRate.load(), (juce::uint32) maximumBlockSize.load(), 2});
    instance->reset();
    instance->setStereoSide (side);
    instance->setFilterType (filterTypeTarget.load());
    if (const auto pitch = targetPitch.load(); pitch > 0.0f)
        instance->setTargetPitch (pitch);
    instance->forceFullUpdate();
    instance->setFilterParams (values[0], values[1], values[2], values[3]);
    return instance;
}

void CreativeFilter::prepareSwap (FilterTopologyType type)
{
    // Take back a swap the audio thread has not taken yet; if it is taking one right now, let it finish
    // (a handful of pointer moves) rather than write the slots under it.
    for (;;)
    {
        auto expected = (int) ready;
        if (swapState.compare_exchange_strong (expected, idle) || expected == idle)
            break;
        std::this_thread::yield();
    }

    float values[4];
    for (int i = 0; i < 4; ++i)
        values[i] = targets[i].load();

    pendingLeft = buildPrepared (type, 0.0f, values);
    pendingRight = buildPrepared (type, 1.0f, values);
    pendingTopology = type;

    // The display instance belongs to the message thread, which may be reading it now (a restore runs this
    // on the load thread): it rebuilds its own instance when it next looks.
    displayWanted.store (type);
}

void CreativeFilter::raiseSwapPending() noexcept
{
    if (pendingLeft != nullptr && pendingRight != nullptr)
        swapState.store (ready);
}

void CreativeFilter::switchTopology (FilterTopologyType type)
{
    if (type > 18 || type == getReportedTopology())
        return;

    setTopology (type);
    prepareSwap (type);
    raiseSwapPending();
}

void CreativeFilter::takeReadySwap()
{
    auto expected = (int) ready;
    if (!swapState.compare_exchange_strong (expected, taking))
        return;

    performTopologySwap (pendingTopology);
    swapState.store (idle);
}

void CreativeFilter::performTopologySwap (FilterTopologyType type)
{
    previousTopology = currentTopology.load();
    currentTopology.store (type);

    // A swap during a crossfade drops what was fading out and fades out what was fading in.
    outgoingLeft = std::move (left);
    outgoingRight = std::move (right);
    left = std::move (pendingLeft);
    right = std::move (pendingRight);

    pickUpTargets();
    float values[4];
    for (int i = 0; i < 4; ++i)
    {
        ramps[i].setCurrentAndTargetValue (ramps[i].getTargetValue());
        values[i] = ramps[i].getCurrentValue();
    }
    noteRamps();

    appliedType = filterTypeTarget.load();
    left->setFilterType (appliedType);
    right->setFilterType (appliedType);
    applyToChannels (values, true);

    displayDirty.store (true);

    if (previousTopology == type)
    {
        outgoingLeft.reset();
        outgoingRight.reset();
        fadeProgress = 1.0f;
    }
    else
    {
        fadeProgress = 0.0f;
    }
}

//==============================================================================
void CreativeFilter::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate.store (spec.sampleRate);
    maximumBlockSize.store ((int) spec.maximumBlockSize);

    // A topology chosen while nothing sounds (a new effect set up, or a state restored, before this prepare)
    // takes over at once: a cross-fade from the one it replaces, which nobody heard, would make the first
    // milliseconds depend on whether the host prepared before or after it restored. No block runs meanwhile.
    if (auto expected = (int) ready; swapState.compare_exchange_strong (expected, taking))
    {
        previousTopology = currentTopology.load();
        currentTopology.store (pendingTopology);
        left = std::move (pendingLeft);
        right = std::move (pendingRight);
        swapState.store (idle);
    }
    outgoingLeft.reset();
    outgoingRight.reset();
    fadeProgress = 1.0f;

    left->prepare (spec);
    right->prepare (spec);

    workBuffer.setSize (2, (int) std::max (spec.maximumBlockSize, (juce::uint32) 1));
    workBuffer.clear();

    const auto rate = spec.sampleRate;
    const auto fade = fadeTime.load();
    fadeIncrement = rate > 0.0 ? 1.0f / (fade * (float) rate) : 1.0f;

    rampLengths[cutoffParameter] = rampLengths[resonanceParameter] = (int) std::floor (0.005 * rate);
    rampLengths[driveParameter] = rampLengths[orderParameter] = (int) std::floor (0.05 * rate);

    for (int i = 0; i < 4; ++i)
    {
        ramps[i].reset (rampLengths[i]);
        ramps[i].setCurrentAndTargetValue (targets[i].load());
    }
    noteRamps();

    appliedType = filterTypeTarget.load();
    left->setFilterType (appliedType);
    right->setFilterType (appliedType);
    updateAllParameters();
}

void CreativeFilter::reset()
{
    pickUpTargets();
    float values[4];
    for (int i = 0; i < 4; ++i)
    {
        ramps[i].setCurrentAndTargetValue (ramps[i].getTargetValue());
        values[i] = ramps[i].getCurrentValue();
    }
    noteRamps();

    left->reset();
    right->reset();
    applyToChannels (values, true);
}

void CreativeFilter::updateAllParameters()
{
    float values[4];
    for (int i = 0; i < 4; ++i)
        values[i] = ramps[i].getCurrentValue();

    applyToChannels (values, true);
}

void CreativeFilter::applyToChannels (const float (&values)[4], bool fullUpdate)
{
    for (auto* instance : {left.get(), right.get()})
    {
        if (fullUpdate)
            instance->forceFullUpdate();
        instance->setFilterParams (values[0], values[1], values[2], values[3]);
    }

    std::copy (std::begin (values), std::end (values), std::begin (lastApplied));
}

void CreativeFilter::pickUpTargets()
{
    targetsUnapplied = true;

    for (int i = 0; i < 4; ++i)
        ramps[i].setTargetValue (targets[i].load());
    noteRamps();

    if (const auto type = filterTypeTarget.load(); type != appliedType)
    {
        // A new type changes which slow coefficients apply, so the instances update fully at once.
        appliedType = type;
        left->setFilterType (type);
        right->setFilterType (type);
        applyToChannels (lastApplied, true);
    }

    if (const auto pitch = targetPitch.load(); pitch != appliedPitch)
    {
        appliedPitch = pitch;
        left->setTargetPitch (pitch);
        right->setTargetPitch (pitch);
    }
}

//==============================================================================
void CreativeFilter::process (const juce::dsp::ProcessContextReplacing<float>& context)
{
    auto& block = context.getOutputBlock();
    const auto numChannels = block.getNumChannels();
    if (numChannels == 0)
        return;

    processBlock (block.getChannelPointer (0), numChannels > 1 ? block.getChannelPointer (1) : nullptr,
                  (int) block.getNumSamples());
}

void CreativeFilter::processMono (float* samples, int numSamples) { processBlock (samples, nullptr, numSamples); }

void CreativeFilter::processUnsteadyBlock (float* l, float* r, int numSamples)
{
    if (isCrossfading())
        processCrossfade (l, r, numSamples);
    else
        processMovingBlock (l, r, numSamples);
}

void CreativeFilter::processMovingBlock (float* l, float* r, int numSamples)
{
    auto nonFinite = false;

    for (int i = 0; i < numSamples; ++i)
    {
        float values[4];
        auto rampEnded = false;

        for (int p = 0; p < 4; ++p)
        {
            if (modBuffers[p] != nullptr && i < modSampleCount)
            {
                values[p] = modBuffers[p][i];
            }
            else
            {
                const auto wasMoving = ramps[p].isSmoothing();
                values[p] = ramps[p].getNextValue();
                rampEnded = rampEnded || (wasMoving && !ramps[p].isSmoothing());
            }
        }

        // The slow coefficients (slope, spread, boost) would otherwise rest on a value from before the
        // ramp's last step, so the end of a ramp updates the instances fully.
        if (rampEnded || std::abs (values[0] - lastApplied[0]) > cutoffThresholdHz
            || std::abs (values[1] - lastApplied[1]) > otherThreshold
            || std::abs (values[2] - lastApplied[2]) > otherThreshold
            || std::abs (values[3] - lastApplied[3]) > otherThreshold)
        {
            applyToChannels (values, rampEnded);
        }

        l[i] = left->processSample (l[i]);
        nonFinite = nonFinite || !std::isfinite (l[i]);

        if (r != nullptr)
        {
            r[i] = right->processSample (r[i]);
            nonFinite = nonFinite || !std::isfinite (r[i]);
        }
    }

    if (nonFinite)
        silenceAfterNonFinite (l, r, numSamples);

    auto anyModulated = false;
    for (int p = 0; p < 4; ++p)
    {
        if (modBuffers[p] != nullptr)
        {
            anyModulated = true;
            ramps[p].skip (numSamples);
        }
    }

    if (anyModulated)
    {
        float values[4];
        for (int p = 0; p < 4; ++p)
            values[p] = ramps[p].getCurrentValue();
        applyToChannels (values, true);
    }

    displayDirty.store (true);
    std::fill (std::begin (modBuffers), std::end (modBuffers), nullptr);
    modSampleCount = 0;
    modulated = false;
    noteRamps();
}

void CreativeFilter::applyPickedUpTargets()
{
    // Nothing ramps and nothing is modulated: the values the sample loop would read are the targets for the
    // whole block, so what it would apply at the first sample holds to the last. Only targets picked up since
    // can differ from what was applied: the end of a ramp, a modulated block, a swap and a reset apply theirs.
    targetsUnapplied = false;

    float values[4];
    for (int p = 0; p < 4; ++p)
        values[p] = ramps[p].getTargetValue();

    if (std::abs (values[0] - lastApplied[0]) > cutoffThresholdHz
        || std::abs (values[1] - lastApplied[1]) > otherThreshold
        || std::abs (values[2] - lastApplied[2]) > otherThreshold
        || std::abs (values[3] - lastApplied[3]) > otherThreshold)
    {
        applyToChannels (values, false);
    }
}

CreativeFilterChain::CreativeFilterChain (int maxFilters)
    : chain (maxFilters)
    , lefts ((size_t) chain.getMaxFilters())
    , rights ((size_t) chain.getMaxFilters())
{
}

void CreativeFilterChain::process (CreativeFilter* const* filters, int count, float* l, float* r, int numSamples)
{
    // One pass for the whole chain when every filter rests on a cascade in stereo and the block fits the first
    // filter's work buffer, which keeps the input: should an output come out non-finite, the chain is taken back
    // and run filter by filter, so that each silences and clears only itself, as alone.
    count = std::min (count, chain.getMaxFilters());
    auto together =
        r != nullptr && count >= 2 && numSamples > 0 && numSamples <= filters[0]->workBuffer.getNumSamples();

    // What a filter at rest would apply at its block's start it may as well apply now: should the chain not run,
    // the filter's own block then finds it applied.
    for (int f = 0; f < count && together; ++f)
    {
        auto& filter = *filters[f];
        filter.takePendingSwap();
        filter.pickUpMovedTargets();
        together = filter.isSteady() && !filter.isCrossfading();
        if (together)
        {
            filter.applyMovedTargets();
            lefts[(size_t) f] = filter.left.get();
            rights[(size_t) f] = filter.right.get();
        }
    }

    if (together)
    {
        auto* const* kept = filters[0]->workBuffer.getArrayOfWritePointers();
        keepStereo (kept[0], kept[1], l, r, numSamples);

        const auto result = chain.process (lefts.data(), rights.data(), count, l, r, numSamples, true);
        if (result == CleanSVF::finite)
        {
            for (int f = 0; f < count; ++f)
            {
                filters[f]->displayDirty.store (true);
                filters[f]->modSampleCount = 0;
            }
            return;
        }

        if (result == CleanSVF::notFinite)
        {
            juce::FloatVectorOperations::copy (l, kept[0], numSamples);
            juce::FloatVectorOperations::copy (r, kept[1], numSamples);
        }
    }

    for (int f = 0; f < count; ++f)
        filters[f]->processBlock (l, r, numSamples);
}

void CreativeFilter::silenceAfterNonFinite (float* l, float* r, int numSamples)
{
    // A filter whose state went non-finite would stay silent for good: clear the block and the state.
    juce::FloatVectorOperations::clear (l, numSamples);
    if (r != nullptr)
        juce::FloatVectorOperations::clear (r, numSamples);

    for (auto* instance : {left.get(), right.get(), outgoingLeft.get(), outgoingRight.get()})
        if (instance != nullptr)
            instance->reset();
}

void CreativeFilter::processCrossfade (float* l, float* r, int numSamples)
{
    const auto sliceLength = workBuffer.getNumSamples();
    auto nonFinite = false;
    auto* fadingOutRight = outgoingRight != nullptr ? outgoingRight.get() : outgoingLeft.get();

    // The work buffer holds the largest prepared block; a longer block is faded in slices.
    for (int start = 0; start < numSamples; start += sliceLength)
    {
        const auto n = std::min (sliceLength, numSamples - start);
        auto* oldLeft = workBuffer.getWritePointer (0);
        auto* oldRight = workBuffer.getWritePointer (1);
        auto* newLeft = l + start;
        auto* newRight = r != nullptr ? r + start : nullptr;

        for (int i = 0; i < n; ++i)
        {
            oldLeft[i] = outgoingLeft->processSample (newLeft[i]);
            newLeft[i] = left->processSample (newLeft[i]);

            if (newRight != nullptr)
            {
                oldRight[i] = fadingOutRight->processSample (newRight[i]);
                newRight[i] = right->processSample (newRight[i]);
            }
        }

        for (int i = 0; i < n; ++i)
        {
            const auto e = std::min (fadeProgress, 1.0f);
            newLeft[i] = (1.0f - e) * oldLeft[i] + e * newLeft[i];
            nonFinite = nonFinite || !std::isfinite (newLeft[i]);

            if (newRight != nullptr)
            {
                newRight[i] = (1.0f - e) * oldRight[i] + e * newRight[i];
                nonFinite = nonFinite || !std::isfinite (newRight[i]);
            }

            fadeProgress += fadeIncrement;
        }
    }

    if (nonFinite)
        silenceAfterNonFinite (l, r, numSamples);

    if (fadeProgress >= 1.0f)
    {
        fadeProgress = 1.0f;
        previousTopology = currentTopology.load();
        outgoingLeft.reset();
        outgoingRight.reset();
    }
}

//==============================================================================
void CreativeFilter::syncDisplay() const
{
    const auto rate = sampleRate.load();
    const auto type = filterTypeTarget.load();
    const auto pitch = targetPitch.load();
    float values[4];
    auto targetsMoved = false;

    for (int i = 0; i < 4; ++i)
    {
        values[i] = targets[i].load();
        targetsMoved = targetsMoved || values[i] != displayTargetsSeen[i];
    }

    if (const auto wanted = displayWanted.load(); wanted != displayTopology)
    {
        display = buildPrepared (wanted, 0.0f, values);
        displayTopology = wanted;
        displaySampleRate = rate;
        displayType = type;
        displayPitch = pitch;
        std::copy (std::begin (values), std::end (values), displayTargetsSeen);
        std::copy (std::begin (values), std::end (values), displayShown);
        return;
    }

    if (std::abs (rate - displaySampleRate) > 0.5)
    {
        display->prepare ({rate, (juce::uint32) maximumBlockSize.load(), 2});
        display->reset();
        displaySampleRate = rate;
        targetsMoved = true;
    }

    if (type != displayType)
    {
        display->setFilterType (type);
        displayType = type;
        targetsMoved = true;
    }

    if (pitch != displayPitch && pitch > 0.0f)
    {
        display->setTargetPitch (pitch);
        displayPitch = pitch;
        targetsMoved = true;
    }

    if (targetsMoved)
    {
        std::copy (std::begin (values), std::end (values), displayTargetsSeen);
        std::copy (std::begin (values), std::end (values), displayShown);
        display->forceFullUpdate();
        display->setFilterParams (values[0], values[1], values[2], values[3]);
    }
}

float CreativeFilter::getMagnitudeForFrequency (float frequency, float rate) const
{
    syncDisplay();
    return display->getMagnitudeForFrequency (frequency, rate);
}

void CreativeFilter::updateDisplayFilters (float cutoff, float resonance, float drive, float order)
{
    syncDisplay();
    displayShown[0] = cutoff;
    displayShown[1] = resonance;
    displayShown[2] = drive;
    displayShown[3] = order;
    display->forceFullUpdate();
    display->setFilterParams (cutoff, resonance, drive, order);
}

FilterTopology::ParamMeta CreativeFilter::getParamMeta (int index) const
{
    // The display instance follows the last prepared topology, like the reported one.
    syncDisplay();
    return display->getParamMeta (index, filterTypeTarget.load());
}

juce::String CreativeFilter::getParamName (int index) const { return getParamMeta (index).name; }

FilterTopology::ParamMeta CreativeFilter::getParamMetaForType (int index, FilterTopologyType topology, FilterType type)
{
    const auto instance = createTopology (topology);
    return instance->getParamMeta (index, type);
}
