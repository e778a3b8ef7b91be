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

    const auto length = transportMeasureLength();
    measureLength = length;
    resizeMeasure (length);
    setLengthCleared (grainBuffer, length / 2);
    writePosition = 0;
    readPosition = 0.0f;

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
        readPosition = 0.0f;
    }

    if (neededGrainLength() != grainBuffer.getNumSamples() || rebuildPending.load())
        rebuildGrain (true);

    const auto inputLevel = GrainTiming::pairLevel (buffer, n);
    capture (buffer, n);

    thruNode.processAudio (buffer);
    {
        const auto start = gateLevel.getCurrentValue();
        gateLevel.skip (n);
        if (start != 1.0f || gateLevel.getCurrentValue() != 1.0f)
            GrainTiming::applyGainLine (buffer, n, start, gateLevel.getCurrentValue());
    }

    stutterBuffer.setSize (2, n, false, false, true);
    stutterBuffer.clear();

    // Untriggered, the stutter path carries only the fading tails of the last grain.
    if (isTriggered())
        renderGrain (n);

    grainLoop.processFades (stutterBuffer);

    if (dynamicsEnabled.load())
        matchLevel (inputLevel, n);

    stutterNode.processAudio (stutterBuffer);

    for (int c = 0; c < juce::jmin (2, buffer.getNumChannels()); ++c)
        buffer.addFrom (c, 0, stutterBuffer, c, 0, n);
}

void StutterProcessor::capture (juce::AudioBuffer<float>& buffer, int n)
{
    const auto length = measureRing.getNumSamples();
    const auto position = sharedData->playHead.getPosition();
    const auto phase = position.hasValue() ? FFT_History::measurePhase (*position) : 0.0;

    auto index = (int) (phase * length);
    if (index >= length)
        index %= length;

    const juce::AudioBuffer<float> input (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), n);
    CopyToCircularBuffer (measureRing, index, input, 1.0f, 1.0f);

    const auto written = (int) (((juce::int64) index + n) % length);
    writePosition = written;

    const auto half = length / 2;
    if (length >= 2 && written % half < n)
    {
        const auto from = written < n ? half : 0;
        for (int c = 0; c < 2; ++c)
            frozenMeasure.copyFrom (c, from, measureRing, c, from, half);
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

    if (fade && readPosition.load() != 0.0f)
    {
        grainLoop.fadeOut (grainBuffer, readPosition.load());
        readPosition = 0.0f;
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

void StutterProcessor::grainEnded()
{
    // The old grain has played to its end, so there is no rest of it to fade out.
    readPosition = 0.0f;
    triggerGrainMove();
}

void StutterProcessor::matchLevel (float inputLevel, int n)
{
    const auto stutterLevel = GrainTiming::pairLevel (stutterBuffer, n);

    // Matching silence would only drive the gain to its limit: below −80 dB it holds.
    if (stutterLevel >= silentLevel)
    {
        const auto ratio = inputLevel / stutterLevel;
        levelMatchGain.setTargetValue (ratio < 0.125f ? 0.125f : juce::jmin (8.0f, ratio));
    }

    const auto start = levelMatchGain.getCurrentValue();
    levelMatchGain.skip (n);
    GrainTiming::applyGainLine (stutterBuffer, n, start, levelMatchGain.getCurrentValue());
}
