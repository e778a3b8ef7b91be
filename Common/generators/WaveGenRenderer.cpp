#include "generators/WaveGenRenderer.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

#if JUCE_USE_SSE_INTRINSICS
#include <emmintrin.h>
#endif

namespace
{
constexpr float twoPi = juce::MathConstants<float>::twoPi;
constexpr double twoPiDouble = (double) twoPi;
// The master phase turns at the exact 2 pi, so its period is what the rate says to the last bit of a double.
constexpr double exactTurn = juce::MathConstants<double>::twoPi;

/** Samples a steady block works on at a time, in buffers on the stack. */
constexpr int runLength = 64;

/** Brings a phase into [0, 2 pi), in float as the loop's phases are. */
float wrap (float x)
{
    auto r = x + twoPi;

    // The loop's phases lie within a turn or so of [0, 2 pi): below two turns one subtraction gives
    // exactly what fmod would (both operands within a factor of two), at a fraction of its cost.
    if (r >= 0.0f && r < 2.0f * twoPi)
        r = r >= twoPi ? r - twoPi : r;
    else
        r = std::fmod (r, twoPi);

    return r < 0.0f ? r + twoPi : r;
}

/** wrap (offset + x) for each x of a run, into `wrapped`. Where every sum lies within the two turns that wrap
    brings into range with one subtraction, the run takes that subtraction alone, four at a time where the
    processor can; otherwise each takes wrap itself. */
void wrapRun (const float* phases, float* wrapped, float offset, int n)
{
    jassert (n <= runLength);

    auto inRange = true;
    int k = 0;

#if JUCE_USE_SSE_INTRINSICS
    const auto offsets = _mm_set1_ps (offset);
    const auto turn = _mm_set1_ps (twoPi);
    const auto twoTurns = _mm_set1_ps (2.0f * twoPi);
    auto outside = _mm_setzero_ps();

    for (; k + 4 <= n; k += 4)
    {
        const auto r = _mm_add_ps (_mm_add_ps (offsets, _mm_loadu_ps (phases + k)), turn);
        outside = _mm_or_ps (outside, _mm_or_ps (_mm_cmplt_ps (r, _mm_setzero_ps()), _mm_cmpge_ps (r, twoTurns)));
        _mm_storeu_ps (wrapped + k, _mm_sub_ps (r, _mm_and_ps (_mm_cmpge_ps (r, turn), turn)));
    }

    inRange = _mm_movemask_ps (outside) == 0;
#endif

    for (; k < n; ++k)
    {
        const auto r = (offset + phases[k]) + twoPi;
        inRange = inRange && r >= 0.0f && r < 2.0f * twoPi;
        wrapped[k] = r >= twoPi ? r - twoPi : r;
    }

    if (!inRange)
        for (k = 0; k < n; ++k)
            wrapped[k] = wrap (offset + phases[k]);
}

/** One run of a steady block whose table reads take the wrapped phase as it stands: the phases first (the one
    chain from sample to sample), then the table reads, which depend on nothing but their phase and so
    overlap, then the two gains. Answers the master phase after the run. Out of line, so that the block's
    own loop keeps few values across the table read. */
[[gnu::noinline]] double steadyRun (const WaveReader& reader, double master, double ad, float po, float gl, float gr,
                                    float* left, float* right, int n)
{
    float phases[runLength], wrapped[runLength], values[runLength];

    for (int k = 0; k < n; ++k)
    {
        const auto s = master + ad;
        master = s >= exactTurn ? s - exactTurn : s;
        phases[k] = (float) master;
    }

    wrapRun (phases, wrapped, po, n);
    reader.tableValuesAt (wrapped, values, n);

    for (int k = 0; k < n; ++k)
    {
        left[k] = values[k] * gl;
        right[k] = values[k] * gr;
    }

    return master;
}

/** The master phase one step on: past 2 pi it starts the next turn. */
double advance (double phase, double step)
{
    const auto s = phase + step;
    return s >= exactTurn ? std::fmod (s, exactTurn) : s;
}

double measureHertz (double measures, const WaveGenMaths::Transport& transport)
{
    auto tempo = transport.tempo > 0.0 ? transport.tempo : 120.0;
    const auto secondsPerMeasureAtOneBpm = transport.beatsPerMeasure > 0 ? 60.0 * transport.beatsPerMeasure : 240.0;
    return tempo / secondsPerMeasureAtOneBpm / measures;
}
} // namespace

WaveGenMaths::RateUnits WaveGenMaths::rateUnitsOf (const juce::String& units)
{
    if (units == "meas")
        return RateUnits::measures;
    if (units == "Hz")
        return RateUnits::hertz;
    if (units == "sec")
        return RateUnits::seconds;
    if (units == "ms")
        return RateUnits::milliseconds;
    if (units == "semis")
        return RateUnits::semitones;
    return RateUnits::unknown;
}

double WaveGenMaths::rateInHertz (const juce::String& units, double value, double rangeStart, double rangeEnd,
                                  const Transport& transport, bool& unitsUnknown)
{
    return rateInHertz (rateUnitsOf (units), value, rangeStart, rangeEnd, transport, unitsUnknown);
}

double WaveGenMaths::rateInHertz (RateUnits units, double value, double rangeStart, double rangeEnd,
                                  const Transport& transport, bool& unitsUnknown)
{
    unitsUnknown = false;

    switch (units)
    {
        case RateUnits::measures:
            return value < slowestMeasureHertz ? slowestMeasureHertz : measureHertz (value, transport);

        case RateUnits::hertz:
            return value;

        // A period: one cycle lasts the value, so the rate is its reciprocal.
        case RateUnits::seconds:
            return value > 0.0 ? 1.0 / value : (double) maxHertz;

        case RateUnits::milliseconds:
            return value > 0.0 ? 1000.0 / value : (double) maxHertz;

        case RateUnits::semitones:
        {
            const auto note = (rangeStart <= 0.0 && rangeEnd <= 24.0) ? (int) (value + 60.0) : (int) value;
            return juce::MidiMessage::getMidiNoteInHertz (note, 440.0);
        }

        case RateUnits::unknown:
            break;
    }

    unitsUnknown = true;
    return measureHertz (0.5, transport);
}

float WaveGenMaths::angleDeltaFor (double hertz, double sampleRate)
{
    const auto rate = sampleRate > 0.0 ? sampleRate : 44100.0;
    const auto f = juce::jlimit ((double) minHertz, (double) maxHertz, hertz);
    return (float) (f / rate * juce::MathConstants<double>::twoPi);
}

// No tear, the usual setting, is exactly a ratio of one, and pow costs more than the rest of the block's set-up.
float WaveGenMaths::tearRatio (float tear) { return tear == 0.0f ? 1.0f : std::pow (2.0f, tear / 12.0f); }

float WaveGenMaths::correctionLevel (float depthPercent)
{
    return juce::jmin (9.0f, 6.0f - 6.0f * depthPercent / 100.0f);
}

float WaveGenMaths::targetGain (const juce::String& units, float value, float normalisedValue)
{
    return targetGainFor (units == "dB", value, normalisedValue);
}

float WaveGenMaths::targetGainFor (bool inDecibels, float value, float normalisedValue)
{
    float gain;
    if (inDecibels)
        gain = value > -100.0f ? std::pow (10.0f, 0.05f * value) : 0.0f;
    else
        gain = normalisedValue;

    return juce::jlimit (0.0f, 1.0f, gain);
}

float WaveGenMaths::transportStartPhase (double seconds, float angleDelta, double sampleRate)
{
    const auto rate = sampleRate > 0.0 ? sampleRate : 44100.0;
    const auto cycles = seconds * (double) angleDelta * rate / juce::MathConstants<double>::twoPi;
    return (float) ((cycles - std::floor (cycles)) * juce::MathConstants<double>::twoPi);
}

WaveGenRenderer::WaveGenRenderer()
{
    for (auto* smoother : {&angleDelta, &phaseShift, &channelGain[0], &channelGain[1]})
        smoother->setCurrentAndTargetValue (0.0f);
}

void WaveGenRenderer::prepare (double sampleRate)
{
    for (auto* smoother : {&angleDelta, &phaseShift, &channelGain[0], &channelGain[1]})
        smoother->reset (sampleRate, 0.05);

    syncPhase = 0.0;
    corrections.reset();
}

void WaveGenRenderer::setAngleDeltaTarget (float delta) { angleDelta.setTargetValue (delta); }

void WaveGenRenderer::render (const WaveGenerator& generator, const WavetableGrid* grid, const BlockSettings& settings,
                              float* left, float* right, int numSamples)
{
    if (numSamples <= 0)
        return;

    // The row, level and skew hold for the whole block: taken once here, the loop only reads the table.
    render (generator.makeReader (grid), settings, left, right, numSamples);
}

void WaveGenRenderer::renderMoving (const WaveReader& reader, const BlockSettings& settings, float* left, float* right,
                                    int numSamples)
{
    if (numSamples <= 0)
        return;

    angleDelta.setTargetValue (settings.angleDeltaTarget);
    phaseShift.setTargetValue (settings.phaseShiftTarget);
    for (auto& gain : channelGain)
        gain.setTargetValue (settings.gainTarget);

    if (WaveGenMaths::isHardSyncActive (settings.tearRatio))
    {
        // Only hard sync adds corrections, so only its blocks set their rate, from the rate the block starts at.
        // A tenth of the frequency in hertz keeps a slow wave's corrections a fixed share of its period; a fast
        // one reads its tables no faster than their own oversampling, or the step they add would carry more
        // bandwidth than the sample rate does and band-limit nothing.
        const auto rate = settings.sampleRate > 0.0 ? settings.sampleRate : 44100.0;
        const auto periodRate = (double) angleDelta.getCurrentValue() * rate / (20.0 * juce::MathConstants<double>::pi);
        corrections.blepRate = juce::jmin (periodRate, (double) BlepTable::oversampling);

        renderHardSynced (reader, settings.tearRatio, settings.correctionLevel, left, right, numSamples);
    }
    else
    {
        renderPlain (reader, settings.tearRatio, left, right, numSamples);
    }
}

void WaveGenRenderer::renderPlain (const WaveReader& reader, float ratio, float* left, float* right, int numSamples)
{
    if (!isRamping())
    {
        renderSteady (reader, ratio, left, right, numSamples);
        return;
    }

    // The loop works on local copies: members would be reloaded after every store to the output,
    // which the compiler must assume may alias them.
    auto master = masterPhase;
    double travelled = 0.0;
    auto shift = phaseShift;
    auto delta = angleDelta;
    auto gainLeft = channelGain[0];
    auto gainRight = channelGain[1];

    for (int i = 0; i < numSamples; ++i)
    {
        const auto po = shift.getNextValue();
        const auto ad = delta.getNextValue();
        master = advance (master, (double) ad);
        travelled += (double) ad;

        const auto value = reader.valueAt (wrap (po + (float) master));
        left[i] = value * gainLeft.getNextValue();
        right[i] = value * gainRight.getNextValue();
    }

    phaseShift = shift;
    angleDelta = delta;
    channelGain[0] = gainLeft;
    channelGain[1] = gainRight;
    finishPlain (master, travelled, ratio, left[numSamples - 1]);
}

void WaveGenRenderer::renderSteady (const WaveReader& reader, float ratio, float* left, float* right, int numSamples)
{
    // Most blocks have no ramp running: their rate, offset and gains are constants of the loop, kept in
    // locals, since members would be reloaded after every store to the output.
    auto master = masterPhase;
    const auto po = phaseShift.getTargetValue();
    const auto ad = (double) angleDelta.getTargetValue();
    const auto gl = channelGain[0].getTargetValue();
    const auto gr = channelGain[1].getTargetValue();

    // A phase within one turn that steps by less than a turn passes 2 pi by less than a turn, where one
    // subtraction is exactly what fmod gives; and a table read without skew takes the wrapped phase
    // as it stands. That leaves the loop the phase step, one wrap and the table's four taps.
    if (reader.readsPhaseAsItStands() && master >= 0.0 && master <= exactTurn && ad >= 0.0 && ad < exactTurn)
    {
        // A short block is one run: the usual case at small host blocks, spared the loop over runs.
        if (numSamples <= runLength)
        {
            master = steadyRun (reader, master, ad, po, gl, gr, left, right, numSamples);
        }
        else
        {
            for (int start = 0; start < numSamples; start += runLength)
                master = steadyRun (reader, master, ad, po, gl, gr, left + start, right + start,
                                    juce::jmin (runLength, numSamples - start));
        }
    }
    else
    {
        for (int i = 0; i < numSamples; ++i)
        {
            master = advance (master, ad);

            const auto value = reader.valueAt (wrap (po + (float) master));
            left[i] = value * gl;
            right[i] = value * gr;
        }
    }

    finishPlain (master, ad * (double) numSamples, ratio, left[numSamples - 1]);
}

void WaveGenRenderer::finishPlain (double master, double travelled, float ratio, float last) noexcept
{
    masterPhase = master;

    // Without hard sync the synced phase is not heard, so it moves by the block's whole travel at once:
    // hard sync switched on later still starts from where that phase would have run to.
    syncPhase += (double) ratio * travelled;
    if (syncPhase >= twoPiDouble)
        syncPhase = std::fmod (syncPhase, twoPiDouble);

    lastOutput = last;
}

void WaveGenRenderer::renderHardSynced (const WaveReader& reader, float ratio, float level, float* left, float* right,
                                        int numSamples)
{
    const auto waveAt = [&reader] (float x) { return reader.valueAt (x); };

    // A block that starts away from where the last one ended (a jump in rate or tear between blocks)
    // gets a correction at its first sample. The output follows the synced phase, so that is the
    // phase compared.
    {
        const auto reference = waveAt (wrap (phaseShift.getCurrentValue() + (float) syncPhase));
        const auto d = reference * channelGain[0].getCurrentValue() - lastOutput;
        if (std::abs (d) > 0.01f)
            corrections.pushActiveBlep (0.0f, d, d, 0.0f, 0.0f, level);
    }

    // The loop works on local copies: members would be reloaded after every store to the output,
    // which the compiler must assume may alias them.
    auto shift = phaseShift;
    auto delta = angleDelta;
    auto gainLeft = channelGain[0];
    auto gainRight = channelGain[1];
    auto master = masterPhase;
    auto synced = syncPhase;

    // Two slots hold the corrections, so the queued ones are mixed into the samples already rendered at
    // every restart, before the next is queued: a fast wave restarts many times within one block.
    int segmentStart = 0;

    // One sample of the wave at phase offset po after advancing the phases by ad; pushes the correction
    // of a hard-sync restart that falls within the sample.
    const auto nextValue = [&] (int i, float po, float ad)
    {
        const auto previous = master;
        const auto s = previous + (double) ad;
        master = advance (previous, (double) ad);

        const auto inc = (double) ratio * (double) ad;
        const auto old = synced;
        synced = old + inc;

        if (s >= exactTurn)
        {
            const auto frac = (exactTurn - previous) / (double) ad;
            const auto before = waveAt (wrap ((float) (old + frac * inc) + po));
            const auto after = waveAt (wrap (po));
            const auto height = (before - after) * gainLeft.getCurrentValue();
            corrections.applyActiveBleps (left + segmentStart, right + segmentStart, i - segmentStart);
            segmentStart = i;
            corrections.pushActiveBlep ((float) frac, height, height, 0.0f, 0.0f, level);
            synced = master * (double) ratio;
        }

        // A natural wrap of the synced phase reads the cyclic table straight across 2 pi: the wave has
        // no jump there, so it gets no correction (a height taken from the neighbouring samples would
        // only add one sample's change as a false step).
        if (synced >= twoPiDouble)
            synced = std::fmod (synced, twoPiDouble);

        return waveAt (wrap (po + (float) synced));
    };

    if (isRamping())
    {
        for (int i = 0; i < numSamples; ++i)
        {
            const auto po = shift.getNextValue();
            const auto value = nextValue (i, po, delta.getNextValue());
            left[i] = value * gainLeft.getNextValue();
            right[i] = value * gainRight.getNextValue();
        }
    }
    else
    {
        const auto po = shift.getTargetValue();
        const auto ad = delta.getTargetValue();
        const auto gl = gainLeft.getTargetValue();
        const auto gr = gainRight.getTargetValue();

        for (int i = 0; i < numSamples; ++i)
        {
            const auto value = nextValue (i, po, ad);
            left[i] = value * gl;
            right[i] = value * gr;
        }
    }

    phaseShift = shift;
    angleDelta = delta;
    channelGain[0] = gainLeft;
    channelGain[1] = gainRight;
    masterPhase = master;
    syncPhase = synced;

    lastOutput = left[numSamples - 1];
    corrections.applyActiveBleps (left + segmentStart, right + segmentStart, numSamples - segmentStart);
}
