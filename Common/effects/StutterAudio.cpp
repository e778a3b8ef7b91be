// The stutter's audio road: capture into the measure ring, grain rebuilds, the resampled grain, level
// matching and the mix of the through and stutter paths. Everything here runs on the audio thread, except
// prepare and the measure check in setPlayHead.

#include "effects/FFT_History.h"
#include "effects/GrainParameters.h"
#include "effects/StutterProcessor.h"
#include "effects/dsp/CircularBuffer.h"
#include "effects/dsp/GrainTiming.h"
#include "shared/MySharedData.h"

#include <cmath>

namespace
{
/** How far below a whole sample a bar position may lie and still count as that sample. */
constexpr double wholeSampleTolerance = 1.0e-3;

/** Two channels of `length` samples in storage made earlier: only the length changes, and the samples the
    new length takes in are cleared. */
void setLengthCleared (juce::AudioBuffer<float>& buffer, int length)
{
    buffer.setSize (2, length, false, false, true);
    buffer.clear();
}
} // namespace

int StutterProcessor::transportMeasureLength() const
{
    return juce::jlimit (shortestMeasure, juce::jmax (shortestMeasure, ringCapacity),
                         sharedData->getMeasureLengthSamples());
}

void StutterProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    // Only prepare sizes storage; between prepares the audio thread follows the measure by itself.
    InternalPlugin::setPlayHead (newPlayHead);
}

void StutterProcessor::prepareToPlay_internal (double sampleRate, int blockSize)
{
    setRateAndBufferSizeDetails (sampleRate, blockSize);
    currentRate = sampleRate;
    const auto block = juce::jmax (1, blockSize);
    preparedBlock = block;

    grainLoop.prepare (sampleRate, block, GrainParameters::highestRate);
    thruNode.prepare (sampleRate, block);
    stutterNode.prepare (sampleRate, block);

    ringCapacity = juce::jmax (shortestMeasure, (int) std::ceil (longestMeasureSeconds * sampleRate));
    {
        const juce::ScopedLock sl (recordingView.getLock());
        for (auto* b : {&measureRing, &frozenMeasure, &grainBuffer})
            b->setSize (2, ringCapacity + 1);
        recordingView.publish (measureRing);
    }

    stutterBuffer.setSize (2, block);
    stutterBuffer.clear();
    levelInput.setSize (2, block);
    levelInput.clear();
    levelWindow = juce::jmax (1, juce::roundToInt (levelWindowSeconds * sampleRate));
    levelPhase = 0;
    inputSquares = {};
    stutterSquares = {};

    const auto length = transportMeasureLength();
    measureLength = length;
    resizeMeasure (length);
    setLengthCleared (grainBuffer, length / 2);
    writePosition = 0;
    readPosition = 0.0;

    rateRamp.reset ((int) std::floor (0.01 * sampleRate));
    gateLevel.reset ((int) std::floor (0.01 * sampleRate));
    levelMatchGain.reset ((int) std::floor (0.05 * sampleRate));
    rateRamp.setCurrentAndTargetValue (rateTarget.load());
    gateLevel.setCurrentAndTargetValue (gateTarget.load());
    levelMatchGain.setCurrentAndTargetValue (levelMatchGain.getTargetValue());
}

void StutterProcessor::resizeMeasure (int length)
{
    setLengthCleared (measureRing, length);
    recordingView.setLength (length);
    setLengthCleared (frozenMeasure, length);
    measureLength = length;
}

void StutterProcessor::processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // The framework slices host blocks to the prepared size; the guard only keeps a stray call in bounds.
    const auto n = juce::jmin (buffer.getNumSamples(), preparedBlock);
    if (n < 1 || buffer.getNumChannels() < 1 || ringCapacity == 0)
        return;

    rateRamp.setTargetValue (rateTarget.load());
    gateLevel.setTargetValue (gateTarget.load());

    if (const auto length = transportMeasureLength(); length != measureRing.getNumSamples())
    {
        resizeMeasure (length);
        // The grain of the old measure no longer fits the new one.
        setLengthCleared (grainBuffer, length / 2);
        grainStart = juce::jmin (grainStart.load(), length - 1);
        readPosition = 0.0;
    }

    if (neededGrainLength() != grainBuffer.getNumSamples() || rebuildPending.load())
        rebuildGrain (true);

    // The input as it arrives, for level matching: the through stage changes the block below.
    const auto matching = dynamicsEnabled.load();
    if (matching)
    {
        levelInput.setSize (2, n, false, false, true);
        const auto channels = juce::jmin (2, buffer.getNumChannels());
        for (int c = 0; c < 2; ++c)
        {
            if (c < channels && !buffer.hasBeenCleared())
                levelInput.copyFrom (c, 0, buffer, c, 0, n);
            else
                levelInput.clear (c, 0, n);
        }
    }

    stutterBuffer.setSize (2, n, false, false, true);
    stutterBuffer.clear();

    // The block is recorded as the grain is read: a grain cut at the end of a round finds the input up to the
    // sample at which the round ends, as it would with blocks of one sample, so what it holds does not depend on
    // how the host cut the blocks. Untriggered, the stutter path carries only the fading tails of the last grain.
    beginCapture (buffer, n);
    if (isTriggered())
        renderGrain (n);
    captureUpTo (n);
    captureSource = nullptr;

    thruNode.processAudio (buffer);

    // The gate's ramp moves sample by sample: a line drawn over the whole block would overshoot the ramp's end
    // by however far the block reaches past it.
    if (gateLevel.isSmoothing() || gateLevel.getCurrentValue() != 1.0f)
    {
        const auto channels = juce::jmin (2, buffer.getNumChannels());
        for (int i = 0; i < n; ++i)
        {
            const auto g = gateLevel.getCurrentValue();
            for (int c = 0; c < channels; ++c)
                buffer.getWritePointer (c)[i] *= g;
            gateLevel.getNextValue();
        }
    }

    grainLoop.processFades (stutterBuffer);

    if (matching)
        matchLevel (n);

    stutterNode.processAudio (stutterBuffer);

    for (int c = 0; c < juce::jmin (2, buffer.getNumChannels()); ++c)
        buffer.addFrom (c, 0, stutterBuffer, c, 0, n);
}

void StutterProcessor::beginCapture (const juce::AudioBuffer<float>& buffer, int n)
{
    const auto length = measureRing.getNumSamples();
    const auto position = sharedData->playHead.getPosition();
    const auto phase = position.hasValue() ? FFT_History::measurePhase (*position) : 0.0;

    captureSource = &buffer;
    captured = 0;
    captureLength = n;
    captureStart = phase * length;

    // Each sample of the block goes where the transport puts it: the block's bar position plus its own time at
    // the transport's tempo. A ring of a whole measure takes one place per sample; one a fraction of a sample
    // shorter than the measure now and then takes two samples at one place. Placed from the block's start alone,
    // the recording would slip a sample wherever a block happened to start, differently for every way of
    // cutting the blocks.
    captureStep = 1.0;
    const auto rate = (double) sharedData->getInternalSampleRate();
    if (position.hasValue() && position->getPpqPosition().hasValue() && rate > 0.0)
    {
        if (const auto bpm = position->getBpm(); bpm.hasValue() && *bpm > 0.0)
        {
            const auto signature = position->getTimeSignature();
            const auto beats =
                signature.hasValue() ? (signature->numerator < 3 ? 2 : juce::jmin (20, signature->numerator)) : 2;
            // As the measure's length is worked out, so that a whole measure gives a step of exactly one.
            const auto measure = 60.0 * ((double) beats * rate) / *bpm;
            if (measure >= 1.0)
                captureStep = (double) length / measure;
        }
    }
}

int StutterProcessor::captureIndexOf (int sample) const noexcept
{
    const auto length = measureRing.getNumSamples();
    // The host's bar position carries the rounding of its own arithmetic: a place a hair below a whole sample
    // is that sample. Truncated as it stands, a sample would land one place early wherever the rounding fell
    // short, and where that happens depends on how the host cuts its blocks.
    const auto place = captureStart + (captureStep == 1.0 ? (double) sample : (double) sample * captureStep);
    return wrapIntoRing ((juce::int64) std::floor (place + wholeSampleTolerance), length);
}

void StutterProcessor::captureUpTo (int end)
{
    if (captureSource == nullptr)
        return;

    const auto length = measureRing.getNumSamples();
    const auto half = length / 2;
    const auto channels = juce::jmin (2, captureSource->getNumChannels());
    end = juce::jmin (end, captureLength);

    // The half just completed at a half-measure boundary is frozen at once, so a grain cut later in the block
    // reads the measure as it stood at its own sample.
    const auto freezeAt = [this, half, length] (int written)
    {
        if (half > 0 && (written % half == 0 || written == length))
        {
            const auto from = written == length ? half : 0;
            for (int c = 0; c < 2; ++c)
                frozenMeasure.copyFrom (c, from, measureRing, c, from, half);
        }
    };

    if (length <= 0)
    {
        captured = juce::jmax (captured, end);
        return;
    }

    if (captureStep == 1.0)
    {
        // One place per sample: in stretches that stop at each boundary.
        while (captured < end)
        {
            const auto index = captureIndexOf (captured);
            const auto boundary = half > 0 ? juce::jmin (length, (index / half + 1) * half) : length;
            const auto count = juce::jmin (end - captured, boundary - index);

            for (int c = 0; c < channels; ++c)
                measureRing.copyFrom (c, index, *captureSource, c, captured, count);
            captured += count;
            writePosition = (index + count) % length;

            if (index + count == boundary)
                freezeAt (boundary);
        }
        return;
    }

    const auto silent = captureSource->hasBeenCleared();
    for (; captured < end; ++captured)
    {
        const auto index = captureIndexOf (captured);
        for (int c = 0; c < channels; ++c)
            measureRing.setSample (c, index, silent ? 0.0f : captureSource->getSample (c, captured));
        writePosition = (index + 1) % length;
        freezeAt (index + 1);
    }
}

int StutterProcessor::neededGrainLength() const
{
    // A grain spans at most the measure it is cut from.
    const auto length = std::ceil (getRelGrainLength() * rateTarget.load()) + 1.0f;
    if (!std::isfinite (length))
        return 0;
    return (int) juce::jlimit (0.0f, (float) measureRing.getNumSamples(), length);
}

void StutterProcessor::rebuildGrain (bool fade)
{
    rebuildPending = false;
    if (!isTriggered())
        return;

    if (fade && readPosition.load() != 0.0)
    {
        grainLoop.fadeOut (grainBuffer, readPosition.load());
        readPosition = 0.0;
    }

    const auto length = neededGrainLength();
    if (length <= 0)
        return;

    const auto ring = measureRing.getNumSamples();
    const auto fadeLength =
        juce::jmax ((int) (currentRate / 1000.0), (int) (params[fadeLengthIndex]->getValue() * (float) length * 0.5f));

    const auto start = grainStart.load();
    const auto written = writePosition.load();
    auto& source = (start <= written && written <= start + length) ? frozenMeasure : measureRing;

    // A new length starts from silence, so a start outside the measure plays nothing rather than old samples.
    setLengthCleared (grainBuffer, length);
    if (start >= 0 && start < ring)
        CopyFromCircularBuffer (&grainBuffer, &source, start, 1.0f, 1.0f);

    GrainTiming::applyEdgeFades (grainBuffer, length, fadeLength);
}

void StutterProcessor::triggerGrainMove()
{
    const auto move = params[grainMoveIndex]->getParamValue();
    if (move == 0.0f)
        return;

    if (params[grainMoveIndex]->getUnits() == "meas")
    {
        const auto ring = measureRing.getNumSamples();
        const auto step = (double) move * params[grainLengthIndex]->getParamValue() * ring;
        // Kept inside the measure, so a long step backwards still finds audio to cut.
        grainStart = wrapIntoRing ((juce::int64) std::floor ((double) grainStart.load() + step), ring);
    }

    rebuildGrain (true);
}

void StutterProcessor::renderGrain (int n)
{
    readPosition = grainLoop.render (grainBuffer, stutterBuffer, n, readPosition.load(), rateRamp, *this);
}

void StutterProcessor::grainEnded (int sample)
{
    // A grain cut now takes the recording up to this sample, as blocks of one sample would give it.
    captureUpTo (sample + 1);

    // The old grain has played to its end, so there is no rest of it to fade out.
    readPosition = 0.0;
    triggerGrainMove();
}

void StutterProcessor::matchLevel (int n)
{
    // The levels are compared over windows of a fixed number of samples, counted on from block to block: a
    // window that followed the host's block would set a new target at other times, from other stretches of
    // the signal, for every way of cutting the blocks. A window's comparison sets the target from its next
    // sample on; the gain then moves one ramp step per sample.
    const auto* in0 = levelInput.getReadPointer (0);
    const auto* in1 = levelInput.getReadPointer (1);
    auto* out0 = stutterBuffer.getWritePointer (0);
    auto* out1 = stutterBuffer.getWritePointer (1);

    for (int i = 0; i < n; ++i)
    {
        inputSquares[0] += (double) in0[i] * in0[i];
        inputSquares[1] += (double) in1[i] * in1[i];
        stutterSquares[0] += (double) out0[i] * out0[i];
        stutterSquares[1] += (double) out1[i] * out1[i];

        const auto g = levelMatchGain.getCurrentValue();
        out0[i] *= g;
        out1[i] *= g;
        levelMatchGain.getNextValue();

        if (++levelPhase < levelWindow)
            continue;

        // The mean of the two channels' RMS, as the meters of the two paths read.
        const auto levelOf = [this] (const std::array<double, 2>& squares)
        { return (float) (0.5 * (std::sqrt (squares[0] / levelWindow) + std::sqrt (squares[1] / levelWindow))); };
        const auto inputLevel = levelOf (inputSquares), stutterLevel = levelOf (stutterSquares);

        // Matching silence would only drive the gain to its limit: below −80 dB it holds.
        if (stutterLevel >= silentLevel)
        {
            const auto ratio = inputLevel / stutterLevel;
            levelMatchGain.setTargetValue (ratio < 0.125f ? 0.125f : juce::jmin (8.0f, ratio));
        }

        levelPhase = 0;
        inputSquares = {};
        stutterSquares = {};
    }
}
