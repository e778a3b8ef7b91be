/*
 * Prepares the per-block modulation of a value and turns recorded automation points into a curve.
 * For audio-rate modulation, clearAudioModBuffer must come first: it allocates and zeroes the
 * offsets and lets rescaleAudioModArray run once, which adds them to the value and leaves a
 * real-unit curve, peaks and display history. A restore only raises a flag that the next clear
 * acts on. Points from addRealTimePoint wait in a locked, time-sorted list until
 * buildAutomationCurve uses them up.
 */
#include "parameters/ParameterValueObject.h"

#include <cmath>
#include <cstring>

void ParameterValueObject::clearModBuffer (int numSamples)
{
    visualModValue.exchange (0.0f);
    noteModulationWrite();
    const auto n = juce::jlimit (0, modBufferSize, numSamples);
    std::fill (modBuffer, modBuffer + n, 0.0f);
}

void ParameterValueObject::clearAudioModBuffer (int numSamples)
{
    // A plain read first: this runs for every parameter every block, and a restore's request is rare.
    if (audioModClearPending.load (std::memory_order_relaxed) && audioModClearPending.exchange (false))
        clearAudioModState();

    // Allocated once, at the largest block size there is; a longer request cannot gain from a new buffer of
    // the same size, so it only clears what there is, and the audio thread allocates at most once.
    if (audioModBuffer == nullptr)
    {
        audioModBuffer = std::make_unique<float[]> (modBufferSize);
        audioModCapacity = modBufferSize;
    }

    const auto n = juce::jlimit (0, audioModCapacity, numSamples);
    std::fill (audioModBuffer.get(), audioModBuffer.get() + n, 0.0f);
    // Re-arms rescaleAudioModArray, which would otherwise return early and leave the previous
    // block's curve in place.
    rescaledThisBlock = false;
}

void ParameterValueObject::clearAudioModState()
{
    audioModWritten = false;
    audioModHistoryCounter = 0;
    std::fill (std::begin (audioModHistory), std::end (audioModHistory), 0.0f);
    audioModPeakMax.exchange (0.0f);
    audioModPeakMin.exchange (0.0f);

    if (audioModBuffer != nullptr)
        std::fill (audioModBuffer.get(), audioModBuffer.get() + audioModCapacity, 0.0f);

    if (rescaledBuffer != nullptr)
        std::fill (rescaledBuffer.get(), rescaledBuffer.get() + modBufferSize, 0.0f);

    rescaledThisBlock = false;
}

void ParameterValueObject::requestAudioModClear() noexcept
{
    audioModWritten.store (false);
    audioModPeakMax.store (0.0f);
    audioModPeakMin.store (0.0f);
    audioModClearPending.store (true);
}

void ParameterValueObject::rescaleAudioModArray (int numSamples)
{
    if (!acceptsAudioRateModulation || audioModBuffer == nullptr || rescaledThisBlock)
        return;

    if (rescaledBuffer == nullptr)
        rescaledBuffer = std::make_unique<float[]> (modBufferSize);

    if (numSamples <= 0)
    {
        audioModPeakMax.exchange (0.0f);
        audioModPeakMin.exchange (0.0f);
        rescaledThisBlock = true;
        return;
    }

    const auto n = juce::jmin (numSamples, audioModCapacity);
    const auto& range = getMaxRange();
    // About eight offsets per block go into the history ring: 512 samples give a step of 64 and 8
    // entries, 100 give a step of 12 and 9 entries, and fewer than 8 store every sample.
    const auto decimation = juce::jmax (1, n / 8);

    auto offsetAt = [this] (int i)
    {
        const auto s = audioModBuffer[(size_t) i];
        return std::isfinite (s) ? s : 0.0f;
    };

    // Starting from 0 keeps 0 within the peak pair: offsets of 0.1 to 0.3 give a maximum of 0.3
    // and a minimum of 0.
    auto peakMax = 0.0f, peakMin = 0.0f;

    for (int i = 0; i < n; ++i)
    {
        const auto s = offsetAt (i);

        if (i % decimation == 0)
            audioModHistory[(audioModHistoryCounter++) % modHistorySize] = s;

        peakMax = juce::jmax (peakMax, s);
        peakMin = juce::jmin (peakMin, s);
    }

    // The offsets are normalised, the output is in real units: add in the range's 0..1 space, convert back.
    const auto position = juce::jlimit (0.0f, 1.0f, range.convertTo0to1 (value));

    // For a linear range of 0 to 10 and a value of 4 the position is 0.4: an offset of 0.25 gives
    // 6.5, while one of 0.8 is clipped at 1 and gives 10.
    for (int i = 0; i < n; ++i)
        rescaledBuffer[(size_t) i] = range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, position + offsetAt (i)));

    audioModPeakMax.exchange (peakMax);
    audioModPeakMin.exchange (peakMin);
    rescaledThisBlock = true;
}

void ParameterValueObject::commitVisualModulation (int)
{
    if (visualModValue.load() != modulationOffset)
        visualModValue.exchange (modulationOffset);
}

//==============================================================================
void ParameterValueObject::addRealTimePoint (float newValue, float time)
{
    const juce::ScopedLock sl (realTimePoints.getLock());

    // The first point at a given time wins. The lock spans this check and the add, so two threads
    // cannot both add the same time.
    for (const auto& p : realTimePoints)
        if (p.time == (double) time)
            return;

    realTimePoints.add ({newValue, (double) time});
    RealTimeDataSorter sorter;
    realTimePoints.sort (sorter);

    // The latest point in time sets the value, not necessarily the new one: adding time 50 between
    // 0 and 100 keeps the value of the point at 100.
    value = realTimePoints.getReference (realTimePoints.size() - 1).value;
    noteValueWrite();
    lastChangeMs = juce::Time::getMillisecondCounter();
}

float* ParameterValueObject::buildAutomationCurve (int numSamples, int sampleRate)
{
    if (automationCurve.size() < numSamples)
        automationCurve.resize (numSamples);

    const juce::ScopedLock sl (realTimePoints.getLock());

    RealTimeDataSorter sorter;
    realTimePoints.sort (sorter);

    while (!realTimePoints.isEmpty() && realTimePoints.getReference (0).time < 0.0)
        realTimePoints.remove (0);

    if (!realTimePoints.isEmpty() && realTimePoints.getReference (0).time > (double) numSamples)
        realTimePoints.remove (0);

    // The smoother keeps its state between blocks, so a ramp carries on into the next one. A
    // changed rate ends the ramp at its target and sets a new length, 22 steps at 44100 Hz.
    if ((double) sampleRate != automationSampleRate)
    {
        automationSampleRate = (double) sampleRate;
        // A 0.5 ms ramp between points removes the clicks of stepped automation.
        automationSmoother.reset ((int) std::floor (0.0005 * (double) sampleRate));
        automationSmoother.setCurrentAndTargetValue (automationSmoother.getTargetValue());
    }

    auto* curve = automationCurve.getRawDataPointer();

    for (int i = 0; i < numSamples; ++i)
    {
        // At most one point is taken per sample, so points at 10.2 and 10.7 set the target at
        // samples 11 and 12.
        if (!realTimePoints.isEmpty() && realTimePoints.getReference (0).time <= (double) i)
        {
            automationSmoother.setTargetValue (realTimePoints.getReference (0).value);
            realTimePoints.remove (0);
        }

        curve[i] = automationSmoother.getNextValue();
    }

    return curve;
}
