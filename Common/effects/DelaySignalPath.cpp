// The two-tap delay's block: the input goes into both taps' rings, the block is scaled by the dry level,
// then each tap reads its echo (crossfading over one block when its time changed), writes the read back as
// feedback, runs it through its filter and adds it, panned, to the block.

#include "effects/DelayProcessor.h"

#include "shared/MySharedData.h"

#include <cmath>
#include <cstring>
#include <type_traits>

namespace
{
float dbToGain (float db) { return db > -100.0f ? std::pow (10.0f, 0.05f * db) : 0.0f; }

template <typename Value>
bool sameBits (Value a, Value b) noexcept
{
    static_assert (std::is_trivially_copyable_v<Value>);
    return std::memcmp (&a, &b, sizeof (Value)) == 0;
}

/** (int64) std::floor (x) for an x inside the 64-bit range (a ring position is far inside), without the library
    call the build's baseline x86-64, which has no rounding instruction, makes of floor: truncation rounds towards
    zero, so a negative x that is not whole lies one below it. Beyond 2^53 every double is whole, and within it the
    truncated value converts back exactly, so the comparison is exact. */
juce::int64 floorToInt64 (double x) noexcept
{
    const auto t = (juce::int64) x;
    return (double) t > x ? t - 1 : t;
}

/** l += x × gainLeft, then += y × gainLeft, and r the same with gainRight, in one pass: each sample as the
    framework's addFrom of x and then of y gives it for a gain that is not 0. The pointers are parameters so that
    the compiler takes them as apart and adds no test of where they lie. */
void addPairSteady (float* __restrict l, float* __restrict r, const float* __restrict x, const float* __restrict y,
                    int n, float gainLeft, float gainRight)
{
    for (int i = 0; i < n; ++i)
    {
        l[i] = (l[i] + x[i] * gainLeft) + y[i] * gainLeft;
        r[i] = (r[i] + x[i] * gainRight) + y[i] * gainRight;
    }
}

/** The framework's applyGain of `dry` to l and r, then addPairSteady of tap A's pair and then of tap B's, in one
    pass: each sample takes the product and the four additions in the order the passes take them. A dry gain of
    1 multiplies nothing, as applyGain does not; one of 0, which applyGain makes a clear, is not for this pass. */
[[gnu::noinline]] void addTwoPairsSteady (float* __restrict l, float* __restrict r, const float* __restrict xa,
                                          const float* __restrict ya, const float* __restrict xb,
                                          const float* __restrict yb, int n, float dry, const float (&gains)[4])
{
    const float aLeft = gains[0], aRight = gains[1], bLeft = gains[2], bRight = gains[3];
    const auto pass = [&] (auto scaled)
    {
        for (int i = 0; i < n; ++i)
        {
            const float x0 = xa[i], y0 = ya[i], x1 = xb[i], y1 = yb[i];
            const float left = scaled ? l[i] * dry : l[i];
            const float right = scaled ? r[i] * dry : r[i];
            l[i] = (((left + x0 * aLeft) + y0 * aLeft) + x1 * bLeft) + y1 * bLeft;
            r[i] = (((right + x0 * aRight) + y0 * aRight) + x1 * bRight) + y1 * bRight;
        }
    };

    if (dry == 1.0f)
        pass (std::false_type());
    else
        pass (std::true_type());
}

/** What addFrom of a and then of b into each output channel gives for gains that stand still (a gain of 0 adds
    nothing there). */
void addTapSteady (juce::AudioBuffer<float>& buffer, const juce::AudioBuffer<float>& work, int n, float gainLeft,
                   float gainRight)
{
    const auto* a = work.getReadPointer (0);
    const auto* b = work.getReadPointer (1);

    // Both gains set (most blocks): both output channels in one pass.
    if (gainLeft != 0.0f && gainRight != 0.0f)
    {
        addPairSteady (buffer.getWritePointer (0), buffer.getWritePointer (1), a, b, n, gainLeft, gainRight);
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

bool DelayProcessor::TapSetUp::holds (const Inputs& in) const noexcept
{
    // The bits, not the values: a negative zero or a NaN must find what it gave, not what its equal gave.
    return sameBits (in.delayInSamples, inputs.delayInSamples) && sameBits (in.offsetInSamples, inputs.offsetInSamples)
           && sameBits (in.levelDecibels, inputs.levelDecibels) && sameBits (in.wetGain, inputs.wetGain)
           && sameBits (in.panStored, inputs.panStored) && sameBits (in.feedbackPercent, inputs.feedbackPercent)
           && in.numSamples == inputs.numSamples && in.panInverted == inputs.panInverted;
}

void DelayProcessor::TapSetUp::workOut (const Inputs& in, int ringLength, GainOfDecibels& levelOf) noexcept
{
    inputs = in;

    // The wet level enters twice: once in the tap level, which decides whether the tap is heard at all, and
    // once more in the output gains. Wet thus acts squared (-6 dB of Wet lowers the echoes by 12 dB), the taper
    // that stored presets and projects were voiced with.
    const double wet = in.wetGain;
    const double level = (double) levelOf (in.levelDecibels) * wet;
    sounds = !(level < 0.00001);

    const double pan = juce::jlimit (0.0, 1.0, (double) MidiParam::hostSideOf (in.panStored, in.panInverted != 0));
    gainLeft = (float) ((pan <= 0.5 ? 1.0 : 2.0 * (1.0 - pan)) * wet * level);
    gainRight = (float) ((pan >= 0.5 ? 1.0 : 2.0 * pan) * wet * level);

    // Delay plus offset stay inside the ring with a block to spare, so that no read reaches samples the block
    // overwrites. A tap shorter than the block keeps its time: processTap goes through the block in runs no
    // longer than the tap. Slow tempi ask for more (four measures at 96 bpm are the whole ring).
    const int n = in.numSamples;
    const double maxTotal = (double) ((juce::int64) ringLength - n - 1);
    delayInSamples = juce::jlimit (0.0, juce::jmax (0.0, maxTotal), in.delayInSamples);
    offsetInSamples = juce::jlimit (0.0, juce::jmax (0.0, maxTotal - delayInSamples), in.offsetInSamples);

    feedback = in.feedbackPercent / 100.0f;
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
    const auto* values = param.getParam();
    const float v = values != nullptr ? values->getValue() : 0.0f;

    // The serial is read before the text: a text that changes in between moves the serial again, and the next
    // block reads it anew.
    const auto serial = values != nullptr ? values->getUnitsSerial() : 0u;

    // Most blocks move none of what the time depends on.
    if (meterMoved || v != seen.value || values != seen.values || serial != seen.serial)
    {
        seen.samples = timeInMs ((double) v, values, serial, seen) * samplesPerMs;
        seen.value = v;
    }
    return seen.samples;
}

bool DelayProcessor::takeUpMeter()
{
    const double rate = sharedData->getInternalSampleRate();

    // The tempo and the signature are copied again only after the transport changed them.
    const bool meterMoved = sharedData->playHead.readMeter (meterSeen) || rate != rateSeen;
    if (meterMoved)
    {
        const auto& meter = meterSeen.meter;
        tempoSeen = meter.hasTempo && meter.tempo > 0.0 ? meter.tempo : 120.0;
        beatsSeen = meter.beatsPerMeasure;
        rateSeen = rate;
    }
    return meterMoved;
}

void DelayProcessor::updateDelayTimes (bool meterMoved)
{
    const double rate = rateSeen;
    const int taps = juce::jmin (delayLines.size(), (int) numTaps);

    for (int tap = 0; tap < taps; ++tap)
    {
        auto& line = *delayLines.getUnchecked (tap);
        line.delayInSamples =
            samplesOf (*params.getUnchecked (indexOf (tap, tapTime)), timeUnitsSeen[tap], rate / 1000.0, meterMoved);
        line.offsetInSamples =
            samplesOf (*params.getUnchecked (indexOf (tap, tapOffset)), offsetUnitsSeen[tap], rate * 0.001, meterMoved);
    }
}

void DelayProcessor::recalculateDelayTimes()
{
    // The times are worked out afresh: the next block does not take them as standing.
    steadySeen.valid = false;
    updateDelayTimes (takeUpMeter());
}

void DelayProcessor::processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const int numSamples = buffer.getNumSamples();
    if (numSamples == 0 || delayLines.isEmpty())
        return;

    const auto& first = *delayLines.getUnchecked (0);
    if (first.ring.getLength() == 0)
        return;

    // The work buffers are sized at prepare; a longer block than announced is processed in slices of them.
    // A block of one steady slice is settled: the next, like it, takes the steady way at once.
    const int capacity = juce::jmax (1, first.workBuffer.getNumSamples());
    if (numSamples <= capacity)
        effectSettled = processSlice (buffer, midi);
    else
        processInSlices (buffer, midi, capacity);
}

bool DelayProcessor::processSettledBlock_internal (juce::AudioBuffer<float>& buffer)
{
    // Asked only after a block of one steady slice, of the same length (see processBlock_internal).
    return processSteadySlice (buffer, startSlice (buffer.getNumSamples()));
}

void DelayProcessor::processInSlices (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi, int capacity)
{
    const int numSamples = buffer.getNumSamples();
    for (int start = 0; start < numSamples; start += capacity)
    {
        const int n = juce::jmin (capacity, numSamples - start);
        juce::AudioBuffer<float> slice (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, n);
        processSlice (slice, midi);
    }
}

DelayProcessor::TapSetUp::Inputs DelayProcessor::tapInputs (int tap, int numSamples, float wetGain) const
{
    const auto& line = *delayLines.getUnchecked (tap);
    const auto& pan = *params.getUnchecked (indexOf (tap, tapPan));

    // The pan's host value is read as what it is made of, the stored value and the inverted flag, each read once,
    // so that the set-up worked out from them is the one they are compared against.
    const auto* panValues = pan.getParam();
    return {line.delayInSamples,
            line.offsetInSamples,
            params.getUnchecked (indexOf (tap, tapGain))->getParamValue(),
            wetGain,
            panValues != nullptr ? panValues->normalisedValue.load() : 0.0f,
            params.getUnchecked (indexOf (tap, tapFeedback))->getParamValue(),
            numSamples,
            panValues != nullptr && pan.isInverted() ? 1 : 0};
}

juce::AudioBuffer<float>& DelayProcessor::workOf (DelayLine& line, int numSamples)
{
    auto& work = line.workView;
    if (work.getNumSamples() != numSamples || work.getNumChannels() != 2)
        work.setDataToReferTo (line.workBuffer.getArrayOfWritePointers(), 2, numSamples);
    return work;
}

bool DelayProcessor::findSteadyTap (int tap, int numSamples, const SliceStart& start, DelayRing::SteadyRuns& runs) const
{
    const auto& line = *delayLines.getUnchecked (tap);
    const auto& setUp = line.setUp;

    // What sends processTap down its one-pass read and its one-pass add: the set-up holds, the tap sounds, and
    // its time, its feedback and its gains stand where the last block left them. A steady block leaves them so,
    // and while nothing they come from moves, they stay so.
    if (!start.setUpsStand
        && (!setUp.holds (tapInputs (tap, numSamples, start.wetGain)) || !setUp.sounds
            || line.lastDelayInSamples != setUp.delayInSamples || line.lastFeedback != setUp.feedback
            || line.lastGainLeft != setUp.gainLeft || line.lastGainRight != setUp.gainRight))
        return false;

    const auto w = line.writePosition;
    const auto readStart = floorToInt64 ((double) w - setUp.delayInSamples - setUp.offsetInSamples);
    const auto feedbackStart = floorToInt64 ((double) w - setUp.offsetInSamples);
    return line.ring.findSteadyRuns (numSamples, w, readStart, feedbackStart, setUp.feedback, runs);
}

bool DelayProcessor::processSteadySlice (juce::AudioBuffer<float>& buffer, const SliceStart& start)
{
    const int n = buffer.getNumSamples();
    const float dryGain = start.dryGain;
    DelayRing::SteadyRuns runs[numTaps];
    if (!steadyShortcuts || buffer.getNumChannels() != 2 || buffer.hasBeenCleared() || lastDryGain != dryGain
        || delayLines.size() != numTaps || !findSteadyTap (0, n, start, runs[0])
        || !findSteadyTap (1, n, start, runs[1]))
    {
        steadySeen.valid = false;
        return false;
    }

    // What the general way does, in an order that gives the same bits: each tap's ring, read and filter touch
    // nothing the other tap or the dry level touch, so both rings run in one pass and both filters after it,
    // before the dry level scales the block; the adds into the block keep their order after that.
    for (int tap = 0; tap < numTaps; ++tap)
    {
        auto& line = *delayLines.getUnchecked (tap);
        const auto& setUp = line.setUp;
        // Set-ups that stand were taken up so by the last block.
        if (!start.setUpsStand)
        {
            line.delayInSamples = setUp.delayInSamples;
            line.offsetInSamples = setUp.offsetInSamples;
            line.lastFeedback = setUp.feedback;
        }
        // The input's run ends inside the ring, so the next block writes where it ends or at the start.
        const int next = runs[tap].write + n;
        line.writePosition = next < line.ring.getLength() ? next : 0;
        line.filterMidi.data.clearQuick();
    }

    auto& a = *delayLines.getUnchecked (0);
    auto& b = *delayLines.getUnchecked (1);
    auto& workA = workOf (a, n);
    auto& workB = workOf (b, n);
    DelayRing::writeReadAndFeedBack (buffer, n, a.ring, workA, runs[0], a.setUp.feedback, b.ring, workB, runs[1],
                                     b.setUp.feedback);
    // A filter whose last block left it settled runs only its filter: the same bits, without its road.
    if (!a.filter.processSettledBlock (workA))
        a.filter.processBlock (workA, a.filterMidi);
    if (!b.filter.processSettledBlock (workB))
        b.filter.processBlock (workB, b.filterMidi);

    // Four gains that are not 0 and a dry level that is not 0 (most blocks) scale the block and add both echoes
    // in one pass.
    const float gains[] = {a.setUp.gainLeft, a.setUp.gainRight, b.setUp.gainLeft, b.setUp.gainRight};
    if (dryGain != 0.0f && gains[0] != 0.0f && gains[1] != 0.0f && gains[2] != 0.0f && gains[3] != 0.0f)
    {
        auto* const* out = buffer.getArrayOfWritePointers();
        addTwoPairsSteady (out[0], out[1], workA.getReadPointer (0), workA.getReadPointer (1), workB.getReadPointer (0),
                           workB.getReadPointer (1), n, dryGain, gains);
    }
    else
    {
        for (int ch = 0; ch < 2; ++ch)
            buffer.applyGainRamp (ch, 0, n, dryGain, dryGain);
        for (const auto* line : delayLines)
            addTapSteady (buffer, line->workView, n, line->setUp.gainLeft, line->setUp.gainRight);
    }

    for (auto* line : delayLines)
    {
        line->lastGainLeft = line->setUp.gainLeft;
        line->lastGainRight = line->setUp.gainRight;
    }
    steadySeen = {true, n, start.valueWrites};
    return true;
}

// The blocks read the parameters without the array's range test: the constructor builds every one of them.
DelayProcessor::SliceStart DelayProcessor::startSlice (int numSamples)
{
    // Read before any parameter (see ParameterValueObject::valueWrites).
    const auto valueWrites = ParameterValueObject::valueWrites.load (std::memory_order_acquire);

    // After a pause in real-time processing the taps start from silence rather than replay stale audio. An
    // offline render has no such pauses that mean anything, and clearing there would cut the tails.
    const auto now = juce::Time::currentTimeMillis();
    if (!isNonRealtime() && now - lastBlockTime > stalePauseMs)
        for (int tap = 0; tap < delayLines.size(); ++tap)
            clearDelayLine (tap);
    lastBlockTime = now;

    // Most blocks move none of what the times and the set-ups come from, and follow a steady block.
    const bool meterMoved = takeUpMeter();
    const bool setUpsStand =
        steadySeen.valid && valueWrites == steadySeen.valueWrites && numSamples == steadySeen.numSamples && !meterMoved;
    if (setUpsStand)
        return {dryGainOf.gain, wetGainOf.gain, valueWrites, true};

    updateDelayTimes (meterMoved);
    return {dryGainOf (params.getUnchecked (dryIndex)->getParamValue()),
            wetGainOf (params.getUnchecked (wetIndex)->getParamValue()), valueWrites, false};
}

bool DelayProcessor::processSlice (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi)
{
    const int n = buffer.getNumSamples();
    const int channels = buffer.getNumChannels();

    const auto start = startSlice (n);
    if (midi.data.isEmpty() && processSteadySlice (buffer, start))
        return true;

    steadySeen.valid = false;
    const auto dryGain = start.dryGain;
    const auto wetGain = start.wetGain;

    const int inputChannels = juce::jmin (2, channels);
    for (auto* line : delayLines)
        line->ring.write (buffer, inputChannels, n, line->writePosition);

    // A block marked silent may hold anything; the taps add into it, so make it true silence first.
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

    for (int tap = 0; tap < delayLines.size(); ++tap)
        processTap (tap, buffer, midi, wetGain);
    return false;
}

void DelayProcessor::processTap (int tap, juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi, float wetGain)
{
    auto& line = *delayLines.getUnchecked (tap);
    const int n = buffer.getNumSamples();
    const int channels = buffer.getNumChannels();

    auto& setUp = line.setUp;
    if (const auto inputs = tapInputs (tap, n, wetGain); !steadyShortcuts || !setUp.holds (inputs))
        setUp.workOut (inputs, line.ring.getLength(), line.levelOf);

    if (!setUp.sounds)
        return;

    line.delayInSamples = setUp.delayInSamples;
    line.offsetInSamples = setUp.offsetInSamples;

    const auto w = line.writePosition;
    const auto readStart = floorToInt64 ((double) w - line.delayInSamples - line.offsetInSamples);
    line.writePosition = line.ring.wrap (w + n);

    auto& work = workOf (line, n);
    if (line.lastDelayInSamples < 0.0)
        line.lastDelayInSamples = line.delayInSamples;
    const bool timeChanged = line.delayInSamples != line.lastDelayInSamples;
    const auto feedback = setUp.feedback;
    const auto feedbackStart = floorToInt64 ((double) w - line.offsetInSamples);

    const auto oldStart = floorToInt64 ((double) w - line.lastDelayInSamples - line.offsetInSamples);

    // A tap shorter than the block reads what this block wrote into its ring and what its own feedback put back
    // there: the block goes through in runs no longer than the tap (than the shorter of its two times while
    // they cross-fade), so that each run reads the feedback of the runs before it, as one sample after another
    // would. The time the user set then holds at any block size. A tap at least a block long takes one run.
    const auto shortest = timeChanged ? juce::jmin (line.delayInSamples, line.lastDelayInSamples) : line.delayInSamples;
    const int run = (int) juce::jlimit (1.0, (double) n, std::floor (shortest));
    // A ramp from g0 to g1 across the block, where run `from` starts: the ends exactly, so one run is the block.
    const auto rampAt = [n] (float g0, float g1, int from) {
        return from == 0 ? g0 : from == n ? g1 : g0 + (g1 - g0) * ((float) from / (float) n);
    };
    const bool steadyRead = !timeChanged && feedback == line.lastFeedback;

    juce::AudioBuffer<float> part;
    for (int from = 0; from < n; from += run)
    {
        const int length = juce::jmin (run, n - from);
        if (length != n)
        {
            float* starts[] = {work.getWritePointer (0, from), work.getWritePointer (1, from)};
            part.setDataToReferTo (starts, 2, length);
        }
        auto& target = length == n ? work : part;

        // A steady read with a steady feedback (most blocks) reads and feeds back in one pass.
        if (steadyRead)
        {
            line.ring.readAndFeedBack (target, length, readStart + from, feedbackStart + from, feedback);
            continue;
        }

        const auto to = from + length;
        const float newFrom = timeChanged ? rampAt (0.0f, 1.0f, from) : 1.0f;
        const float newTo = timeChanged ? rampAt (0.0f, 1.0f, to) : 1.0f;
        line.ring.readRamped (target, length, readStart + from, newFrom, newTo, false);

        // The old read position carries the same offset as the new one, so the fade-out continues exactly the
        // echo that was sounding.
        if (timeChanged)
            line.ring.readRamped (target, length, oldStart + from, rampAt (1.0f, 0.0f, from), rampAt (1.0f, 0.0f, to),
                                  true);

        line.ring.addRamped (target, length, feedbackStart + from, rampAt (line.lastFeedback, feedback, from),
                             rampAt (line.lastFeedback, feedback, to));
    }
    if (timeChanged)
        line.lastDelayInSamples = line.delayInSamples;
    line.lastFeedback = feedback;

    // Most blocks carry no MIDI, and adding the events of an empty buffer still costs a search.
    line.filterMidi.data.clearQuick();
    if (!midi.data.isEmpty())
        line.filterMidi.addEvents (midi, 0, n, 0);
    line.filter.processBlock (work, line.filterMidi);

    const float gainLeft = setUp.gainLeft;
    const float gainRight = setUp.gainRight;

    // Gains that stand still (most blocks) add both work channels into each output channel in one pass, in the
    // order the channel-by-channel additions below take, so that every sample comes out the same.
    if (channels == 2 && line.lastGainLeft == gainLeft && line.lastGainRight == gainRight)
    {
        addTapSteady (buffer, work, n, gainLeft, gainRight);
        line.lastGainLeft = gainLeft;
        line.lastGainRight = gainRight;
        return;
    }

    if (channels >= 1)
    {
        for (int ch = 0; ch < 2; ++ch)
            buffer.addFromWithRamp (0, 0, work.getReadPointer (ch), n, line.lastGainLeft, gainLeft);
        line.lastGainLeft = gainLeft;
    }
    if (channels >= 2)
    {
        for (int ch = 0; ch < 2; ++ch)
            buffer.addFromWithRamp (1, 0, work.getReadPointer (ch), n, line.lastGainRight, gainRight);
        line.lastGainRight = gainRight;
    }
}
