// The two-tap delay's block: the input goes into both taps' rings, the block is scaled by the dry level,
// then each tap reads its echo (crossfading over one block when its time changed), writes the read back as
// feedback, runs it through its filter and adds it, panned, to the block.

#include "effects/DelayProcessor.h"

#include "shared/MySharedData.h"

#include <cmath>

namespace
{
float dbToGain (float db) { return db > -100.0f ? std::pow (10.0f, 0.05f * db) : 0.0f; }

/** buffer channel c += a × gain c, then += b × gain c, for c = 0, 1: what addFrom of a and then of b gives for a
    gain that is not 0 (a gain of 0 adds nothing there). */
void addTapSteady (juce::AudioBuffer<float>& buffer, const juce::AudioBuffer<float>& work, int n, float gainLeft,
                   float gainRight)
{
    const auto* a = work.getReadPointer (0);
    const auto* b = work.getReadPointer (1);

    // Both gains set (most blocks): both output channels in one pass, each sample as the pass per channel gives it.
    if (gainLeft != 0.0f && gainRight != 0.0f)
    {
        float* __restrict l = buffer.getWritePointer (0);
        float* __restrict r = buffer.getWritePointer (1);
        const float* __restrict x = a;
        const float* __restrict y = b;
        for (int i = 0; i < n; ++i)
        {
            l[i] = (l[i] + x[i] * gainLeft) + y[i] * gainLeft;
            r[i] = (r[i] + x[i] * gainRight) + y[i] * gainRight;
        }
        return;
    }

    const float gains[] = {gainLeft, gainRight};

    for (int ch = 0; ch < 2; ++ch)
    {
        const float g = gains[ch];
        if (g == 0.0f)
            continue;

        auto* d = buffer.getWritePointer (ch);
        for (int i = 0; i < n; ++i)
            d[i] = (d[i] + a[i] * g) + b[i] * g;
    }
}
} // namespace

float DelayProcessor::GainOfDecibels::operator() (float db) noexcept
{
    // Worked out again only when the knob moved: every block reads four of these.
    if (db != decibels)
    {
        decibels = db;
        gain = dbToGain (db);
    }
    return gain;
}

double DelayProcessor::timeInMs (double v, const ParameterValueObject* values, juce::uint32 serial,
                                 UnitsSeen& seen) const
{
    if (values != seen.values || serial != seen.serial)
    {
        const auto units = values != nullptr ? values->getCurrentUnits() : juce::String();
        seen.units = units == "meas"  ? TimeUnits::measures
                     : units == "Hz"  ? TimeUnits::hertz
                     : units == "sec" ? TimeUnits::seconds
                                      : TimeUnits::milliseconds;
        seen.values = values;
        seen.serial = serial;
    }

    switch (seen.units)
    {
        case TimeUnits::measures:
            return v / (tempoSeen / (beatsSeen != 0 ? 60.0 * beatsSeen : 240.0)) * 1000.0;
        case TimeUnits::hertz:
            return v != 0.0 ? 1000.0 / v : 0.0;
        case TimeUnits::seconds:
            return v * 1000.0;
        case TimeUnits::milliseconds:
            break;
    }
    return v;
}

double DelayProcessor::samplesOf (const MidiParam& param, UnitsSeen& seen, double samplesPerMs, bool meterMoved) const
{
    const float v = param.getParamValue();

    // The serial is read before the text: a text that changes in between moves the serial again, and the next
    // block reads it anew.
    const auto* values = param.getParam();
    const auto serial = values != nullptr ? values->getUnitsSerial() : 0u;

    // Most blocks move none of what the time depends on.
    if (meterMoved || v != seen.value || values != seen.values || serial != seen.serial)
    {
        seen.samples = timeInMs ((double) v, values, serial, seen) * samplesPerMs;
        seen.value = v;
    }
    return seen.samples;
}

void DelayProcessor::recalculateDelayTimes()
{
    const double rate = sharedData->getInternalSampleRate();

    // The tempo and the signature are copied again only after the transport changed them.
    bool meterMoved = sharedData->playHead.readMeter (meterSeen) || rate != rateSeen;
    if (meterMoved)
    {
        const auto& meter = meterSeen.meter;
        tempoSeen = meter.hasTempo && meter.tempo > 0.0 ? meter.tempo : 120.0;
        beatsSeen = meter.beatsPerMeasure;
        rateSeen = rate;
    }

    for (int tap = 0; tap < juce::jmin (delayLines.size(), (int) numTaps); ++tap)
    {
        auto& line = *delayLines.getUnchecked (tap);
        line.delayInSamples =
            samplesOf (*params.getUnchecked (indexOf (tap, tapTime)), timeUnitsSeen[tap], rate / 1000.0, meterMoved);
        line.offsetInSamples =
            samplesOf (*params.getUnchecked (indexOf (tap, tapOffset)), offsetUnitsSeen[tap], rate * 0.001, meterMoved);
    }
}

void DelayProcessor::processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    if (buffer.getNumSamples() == 0 || delayLines.isEmpty() || delayLines[0]->ring.getLength() == 0)
        return;

    // The work buffers are sized at prepare; a longer block than announced is processed in slices of them.
    const int capacity = juce::jmax (1, delayLines[0]->workBuffer.getNumSamples());
    if (buffer.getNumSamples() <= capacity)
    {
        processSlice (buffer, midi);
        return;
    }

    for (int start = 0; start < buffer.getNumSamples(); start += capacity)
    {
        const int n = juce::jmin (capacity, buffer.getNumSamples() - start);
        juce::AudioBuffer<float> slice (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, n);
        processSlice (slice, midi);
    }
}

// The blocks read the parameters without the array's range test: the constructor builds every one of them.
void DelayProcessor::processSlice (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi)
{
    const int n = buffer.getNumSamples();
    const int channels = buffer.getNumChannels();

    recalculateDelayTimes();

    // After a pause in real-time processing the taps start from silence rather than replay stale audio. An
    // offline render has no such pauses that mean anything, and clearing there would cut the tails.
    const auto now = juce::Time::currentTimeMillis();
    if (!isNonRealtime() && now - lastBlockTime > stalePauseMs)
        for (int tap = 0; tap < delayLines.size(); ++tap)
            clearDelayLine (tap);
    lastBlockTime = now;

    const int inputChannels = juce::jmin (2, channels);
    for (auto* line : delayLines)
        line->ring.write (buffer, inputChannels, n, line->writePosition);

    // A block marked silent may hold anything; the taps add into it, so make it true silence first.
    const auto dryGain = dryGainOf (params.getUnchecked (dryIndex)->getParamValue());
    if (lastDryGain < 0.0f)
        lastDryGain = dryGain;
    const bool silentInput = buffer.hasBeenCleared();
    for (int ch = 0; ch < channels; ++ch)
    {
        if (silentInput)
            juce::FloatVectorOperations::clear (buffer.getWritePointer (ch), n);
        else
            buffer.applyGainRamp (ch, 0, n, lastDryGain, dryGain);
    }
    lastDryGain = dryGain;

    const auto wetGain = wetGainOf (params.getUnchecked (wetIndex)->getParamValue());
    for (int tap = 0; tap < delayLines.size(); ++tap)
        processTap (tap, buffer, midi, wetGain);
}

void DelayProcessor::processTap (int tap, juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi, float wetGain)
{
    auto& line = *delayLines.getUnchecked (tap);
    const int n = buffer.getNumSamples();
    const int channels = buffer.getNumChannels();
    const auto L = (juce::int64) line.ring.getLength();

    // The wet level enters once, through the tap level.
    const double level =
        (double) line.levelOf (params.getUnchecked (indexOf (tap, tapGain))->getParamValue()) * wetGain;
    if (level < 0.00001)
        return;

    const double pan = juce::jlimit (0.0, 1.0, (double) params.getUnchecked (indexOf (tap, tapPan))->getValue());

    // A tap never delays by less than one block, and delay plus offset stay inside the ring with a block to
    // spare, so neither the read nor the feedback write can reach the samples this block writes. Slow tempi
    // ask for more (four measures at 96 bpm are the whole ring).
    const double maxTotal = (double) (L - n - 1);
    line.delayInSamples = juce::jlimit ((double) n, juce::jmax ((double) n, maxTotal), line.delayInSamples);
    line.offsetInSamples = juce::jlimit (0.0, juce::jmax (0.0, maxTotal - line.delayInSamples), line.offsetInSamples);

    const auto w = line.writePosition;
    const auto readStart = (juce::int64) std::floor ((double) w - line.delayInSamples - line.offsetInSamples);
    line.writePosition = line.ring.wrap (w + n);

    auto& work = line.workView;
    if (work.getNumSamples() != n || work.getNumChannels() != 2)
        work.setDataToReferTo (line.workBuffer.getArrayOfWritePointers(), 2, n);
    if (line.lastDelayInSamples < 0.0)
        line.lastDelayInSamples = line.delayInSamples;
    const bool timeChanged = line.delayInSamples != line.lastDelayInSamples;
    const auto feedback = params.getUnchecked (indexOf (tap, tapFeedback))->getParamValue() / 100.0f;
    const auto feedbackStart = (juce::int64) std::floor ((double) w - line.offsetInSamples);

    // A steady read with a steady feedback (most blocks) reads and feeds back in one pass.
    if (!timeChanged && feedback == line.lastFeedback)
    {
        line.ring.readAndFeedBack (work, n, readStart, feedbackStart, feedback);
    }
    else
    {
        line.ring.readRamped (work, n, readStart, timeChanged ? 0.0f : 1.0f, 1.0f, false);

        if (timeChanged)
        {
            // The old read position carries the same offset as the new one, so the fade-out continues exactly
            // the echo that was sounding.
            const auto oldStart =
                (juce::int64) std::floor ((double) w - line.lastDelayInSamples - line.offsetInSamples);
            line.ring.readRamped (work, n, oldStart, 1.0f, 0.0f, true);
            line.lastDelayInSamples = line.delayInSamples;
        }

        line.ring.addRamped (work, n, feedbackStart, line.lastFeedback, feedback);
    }
    line.lastFeedback = feedback;

    // Most blocks carry no MIDI, and adding the events of an empty buffer still costs a search.
    line.filterMidi.clear();
    if (!midi.isEmpty())
        line.filterMidi.addEvents (midi, 0, n, 0);
    line.filter.processBlock (work, line.filterMidi);

    const double gainLeft = (pan <= 0.5 ? 1.0 : 2.0 * (1.0 - pan)) * level;
    const double gainRight = (pan >= 0.5 ? 1.0 : 2.0 * pan) * level;

    // Gains that stand still (most blocks) add both work channels into each output channel in one pass, in the
    // order the channel-by-channel additions below take, so that every sample comes out the same.
    if (channels == 2 && (float) line.lastGainLeft == (float) gainLeft
        && (float) line.lastGainRight == (float) gainRight)
    {
        addTapSteady (buffer, work, n, (float) gainLeft, (float) gainRight);
        line.lastGainLeft = gainLeft;
        line.lastGainRight = gainRight;
        return;
    }

    if (channels >= 1)
    {
        for (int ch = 0; ch < 2; ++ch)
            buffer.addFromWithRamp (0, 0, work.getReadPointer (ch), n, (float) line.lastGainLeft, (float) gainLeft);
        line.lastGainLeft = gainLeft;
    }
    if (channels >= 2)
    {
        for (int ch = 0; ch < 2; ++ch)
            buffer.addFromWithRamp (1, 0, work.getReadPointer (ch), n, (float) line.lastGainRight, (float) gainRight);
        line.lastGainRight = gainRight;
    }
}
