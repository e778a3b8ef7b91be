// Unison stack renderer. Each voice is rendered alone into voiceBuffer in segments that end at the
// master's wraps (hard sync); a sync event either starts a short crossfade or leaves a record that
// becomes a step correction once every voice is mixed, measured on the mixed output.

#include "generators/dsp/UnifiedOscillator.h"

#include <cmath>
#include <cstring>

namespace
{
constexpr double fixedOne = 4294967296.0; // 2^32: one table sample in the 32.32 phase

std::uint64_t toFixed (double tableSamples) noexcept
{
    return (std::uint64_t) (std::int64_t) (tableSamples * fixedOne);
}

// The result can round up to exactly 1 in float; catmullRom then returns its third point, so the
// curve stays continuous.
float fixedFraction (std::uint64_t phase) noexcept { return (float) ((double) (phase & 0xffffffffu) / fixedOne); }

// Passes small values almost unchanged, turns 1 into 28/37 (about 0.757) and sinks back towards 0
// for very large input, which keeps the feedback loop bounded. The denominator is at least 27, so
// it cannot divide by zero.
float shapeFeedback (float y) noexcept
{
    const auto y2 = y * y;
    return y * (y2 + 27.0f) / (y2 * y2 + 9.0f * y2 + 27.0f);
}
} // namespace

// For 3 the exponent is 1 and the mantissa 0.5, giving 1.5 where the true value is 1.585. The sign
// bit is masked away and 0 gives -127, so callers clamp to a positive value first.
float fastLog2 (float x) noexcept
{
    std::uint32_t bits;
    std::memcpy (&bits, &x, sizeof (bits));
    const auto exponent = (int) ((bits >> 23) & 0xffu) - 127;
    const auto mantissa = (float) (bits & 0x7fffffu) / 8388608.0f;
    return (float) exponent + mantissa;
}

// Sizes the work buffers once for the longest row accepted, so rendering never has to grow them.
UnifiedOscillator::UnifiedOscillator()
    : blendedRow ((size_t) maxRowLength, 0.0f)
    , blepStep ((size_t) blepScratchSize, 0.0f)
    , blepRamp ((size_t) blepScratchSize, 0.0f)
    , blepTable (BlepTable::get())
{
}

// Shares ownership of the grid; no samples are copied.
void UnifiedOscillator::setGrid (std::shared_ptr<WavetableGrid> newGrid)
{
    grid = std::move (newGrid);
    // The key holds only row and level positions, and a new grid could even reuse a freed block's
    // address, so it is emptied here. Its row of -1 matches no real row and forces a rebuild.
    blendKey = {};
}

int UnifiedOscillator::getNumActiveBleps() const noexcept
{
    int n = 0;
    for (const auto& slot : activeBleps)
        n += slot.isFree() ? 0 : 1;
    return n;
}

// Wraps all four points by masking, which needs a power-of-two row length: with 2048 samples,
// index -1 reads sample 2047.
float UnifiedOscillator::readRow (const float* row, int index, float t) const noexcept
{
    return catmullRom (row[(index - 1) & tableMask], row[index & tableMask], row[(index + 1) & tableMask],
                       row[(index + 2) & tableMask], t);
}

void UnifiedOscillator::getNextBlock (juce::AudioBuffer<float>& buffer, const UnisonRenderContext& context)
{
    const auto n = buffer.getNumSamples();

    // Leaves the buffer untouched when there is nothing to read. The length limit also protects
    // blendedRow and the oldRow array on the stack, both of which hold maxRowLength samples.
    if (grid == nullptr || !grid->ready || buffer.getNumChannels() < 1 || grid->samplesPerRow <= 0
        || grid->samplesPerRow > maxRowLength || !grid->hasSamples())
        return;

    // A different table makes the cached blend stale even when position and level have not moved.
    if (grid->data.data() != tableData || grid->samplesPerRow != tableSize || grid->numRows != numRows)
        blendKey = {};

    tableSize = grid->samplesPerRow;
    tableMask = tableSize - 1;
    numRows = grid->numRows;
    tableData = grid->data.data();
    numSyncRecords = 0;

    if (voiceBuffer.getNumSamples() < n)
        voiceBuffer.setSize (1, n, false, false, true);

    auto* left = buffer.getWritePointer (0);
    auto* right = buffer.getWritePointer (buffer.getNumChannels() > 1 ? 1 : 0);

    const auto T = (double) tableSize;
    // Dividing by the square root of the voice count keeps the power of unrelated voices about
    // level: one voice gets 0.5, four get 0.25 each.
    const auto voiceGain = 0.5f / std::sqrt ((float) juce::jmax (1, context.numVoices));
    const auto syncActive = context.syncRatio > 1.001f;
    const auto R = syncActive ? (double) juce::jmax (context.syncRatio, 1.0f) : 1.0;
    // Turns a fed-back sample into a phase shift in table samples: with 2048 samples and feedback
    // 1, an output of 1 shifts the read by about 1.7 samples.
    const auto feedbackScale = (float) (T / 1200.0 * (double) context.feedback);
    const auto blepLevelBase =
        context.levelBias - fastLog2 ((float) juce::jmax (context.masterIncrement, 1.0e-6)) - 3.25f;
    // A quarter of the master period in output samples: 2048 / 8 * 0.25 = 64. The cap keeps the
    // conversion to int in range for tiny increments.
    const auto quarterPeriod =
        context.masterIncrement > 0.0 ? (int) juce::jmin (T / context.masterIncrement * 0.25, 1.0e9) : 1000000000;
    int coldStartBlepLength = 0;

    float oldRow[maxRowLength];

    for (int v = 0; v < context.numVoices; ++v)
    {
        auto& state = context.voiceStates[v];
        const auto& params = context.voiceParams[v];

        // Marking the voice as not started sends it through coldInitVoice just below, so a restart
        // and a first start share one path.
        if (context.noteTime == 0.0)
            state.phase = UnisonOscillatorState::notStarted;
        if (state.phase == UnisonOscillatorState::notStarted)
            coldInitVoice (state, params, context, v, context.masterPhase, context.levelBias, syncActive,
                           coldStartBlepLength);

        auto* voice = voiceBuffer.getWritePointer (0);
        juce::FloatVectorOperations::clear (voice, n);
        // From here on the voice follows its own copy of the master phase; the context's value
        // matters only at a cold start.
        auto mp = state.masterPhase;

        if (v == 0)
        {
            state.drift = 0.0f;
        }
        else
        {
            // A random walk with one step per block of at most 0.00005 times the amount, held
            // within 0.001 times the amount. Voice 0 stays undrifted as the reference.
            state.drift += (random.nextFloat() - 0.5f) * 1.0e-4f * context.driftAmount;
            state.drift = juce::jlimit (-0.001f * context.driftAmount, 0.001f * context.driftAmount, state.drift);
        }

        // Limits the crossfade to a quarter of the master period so that it ends before the next
        // wrap, but never makes it shorter than 3 samples.
        auto crossfadeLength = (float) juce::jmin (coldStartBlepLength, quarterPeriod);
        if (crossfadeLength < 4.0f)
            crossfadeLength = 3.0f;
        const auto crossfadeStep = 1.0f / crossfadeLength;

        // Table samples per output sample for this voice. Only the voice is sped up by the sync
        // ratio; the master phase keeps advancing by masterIncrement.
        const auto rate = (double) params.detune * context.masterIncrement * R;
        const auto gainAt = [&] (int i)
        { return params.gain * (v != 0 && context.gainBuffer != nullptr ? context.gainBuffer[i] : 1.0f) * voiceGain; };

        int s = 0;
        while (s < n)
        {
            int count = n - s;
            bool syncEvent = false;
            double eventTime = 0.0, wrap = 0.0;

            if (syncActive && context.masterIncrement > 0.0)
            {
                // Finds the next multiple of the table length and the time to it. With the phase
                // at 2000, a length of 2048 and an increment of 20, d is 2.4: two samples are
                // rendered and the event lies at s + 2.4.
                wrap = (std::trunc (mp / T) + 1.0) * T;
                const auto d = (wrap - mp) / context.masterIncrement;
                if ((double) (n - s) >= d)
                {
                    count = (int) std::floor (d);
                    syncEvent = true;
                    eventTime = s + d;
                }
            }

            for (int i = s; i < s + count; ++i)
            {
                const auto position = context.positionBuffer != nullptr ? context.positionBuffer[i] : context.position;
                // Each doubling of the rate moves one level up, where half the harmonics remain.
                // With no offset or bias, rate 16 gives level 4, whose 64th harmonic lies at 64 *
                // 16 / 2048 = 0.5 cycles per sample, the Nyquist limit.
                const auto level = fastLog2 ((float) juce::jmax (rate, 1.0)) + context.levelOffset + context.levelBias;
                ensureBlendedRow (position, level);

                auto increment = toFixed (rate);
                // Drift is an angle in radians per sample, so it is scaled to table samples; a
                // negative drift slows the voice through the wrapping addition.
                if (v != 0 && context.driftAmount > 0.0f)
                    increment += toFixed ((double) state.drift * T / juce::MathConstants<double>::twoPi);

                auto f = context.feedbackBoost != 0.0f ? state.feedbackSample * (1.0f + context.feedbackBoost / 2.0f)
                                                       : state.feedbackSample;
                // One-pole low-pass on the feedback path; a coefficient of 1 bypasses it.
                if (context.feedbackSmoothing < 1.0f)
                {
                    state.feedbackSmoothed += (f - state.feedbackSmoothed) * context.feedbackSmoothing;
                    f = state.feedbackSmoothed;
                }

                auto offset = (double) (f * feedbackScale);
                if (context.phaseModBuffer != nullptr && context.phaseModDepth != 0.0f)
                    offset += (double) (context.phaseModDepth * context.phaseModBuffer[i]);
                // Keeps the shift within one cycle either way, so it stays well inside the range
                // of toFixed.
                offset = juce::jlimit (-T, T, offset);

                // The shift applies to this read only and never enters state.phase, so feedback
                // and modulation do not change the pitch in the long run.
                const auto readPhase = state.phase + toFixed (offset);
                auto y = readRow (blendedRow.data(), (int) (readPhase >> 32) & tableMask, fixedFraction (readPhase));

                if (feedbackScale != 0.0f)
                    y = shapeFeedback (y);

                // Stored before the gain, so the voice's level does not alter the depth of its
                // feedback.
                state.feedbackSample = y;
                auto sample = y * gainAt (i);

                if (state.crossfadeMode && state.crossfadePos < 1.0f)
                {
                    // Smoothstep weight from 0 to 1. At u = 0 the output is exactly the last
                    // sample before the event, and the old side continues as a straight line while
                    // it fades out.
                    const auto u = state.crossfadePos;
                    const auto w = u * u * (3.0f - 2.0f * u);
                    sample = sample * w + (state.crossfadeFrom + state.crossfadeSlope * u) * (1.0f - w);
                    state.crossfadePos += state.crossfadeStep;
                }

                voice[i] = sample;
                state.phase += increment;
            }

            if (syncEvent)
            {
                // The position may have moved by the event, so the old cycle's end is read from
                // the old row and the new cycle's start from the freshly blended one.
                std::copy (blendedRow.begin(), blendedRow.begin() + tableSize, oldRow);
                // An event exactly at the block's end has s + count equal to n, one past the
                // modulation buffers.
                const auto at = juce::jmin (s + count, n - 1);
                const auto position = context.positionBuffer != nullptr ? context.positionBuffer[at] : context.position;
                ensureBlendedRow (position,
                                  fastLog2 ((float) juce::jmax (rate, 1.0)) + context.levelOffset + context.levelBias);
                blendKey = {};

                // Carries the phase from the sample grid to the event itself: 0.4 samples at rate
                // 16 adds 6.4 table samples.
                state.phase += toFixed ((eventTime - (double) (s + count)) * rate);

                // Over one master cycle a detuned voice gains (detune - 1) * T on the master:
                // 20.48 samples for a detune of 1.01 and a length of 2048. Summing this across
                // restarts keeps the voices beating; otherwise sync would pin each to one fixed
                // phase. The floor wraps negative sums into the row too.
                state.syncOffset += ((double) params.detune - 1.0) * T;
                state.syncOffset -= std::floor (state.syncOffset / T) * T;
                const auto newIndex =
                    (int) ((std::int64_t) (state.phaseOffset * T) + (std::int64_t) state.syncOffset) & tableMask;

                // Both cycles are read at the same fraction, and the restarted phase keeps it, so
                // newValue is the point at which rendering resumes.
                const auto t = fixedFraction (state.phase);
                const auto k = (int) (state.phase >> 32) & tableMask;
                const auto oldValue = readRow (oldRow, k, t);
                const auto oldPrevious = readRow (oldRow, k - 1, t);
                const auto newValue = readRow (blendedRow.data(), newIndex, t);
                const auto newPrevious = readRow (blendedRow.data(), newIndex - 1, t);

                if (state.crossfadeMode)
                {
                    // When no sample was rendered in this segment, the earlier starting value and
                    // slope stay in use.
                    if (count > 0)
                    {
                        const auto last = s + count - 1;
                        state.crossfadeFrom = voice[last];
                        state.crossfadeSlope = last > 0 ? voice[last] - voice[last - 1] : 0.0f;
                    }
                    state.crossfadePos = 0.0f;
                    state.crossfadeStep = crossfadeStep;
                }
                else if (context.useBlep)
                {
                    const auto g = gainAt (at);
                    const auto a = (1.0f - params.pan * context.stereoSpread) / 2.0f;
                    const auto inc = (float) rate;
                    const float values[4] = {g * a * oldValue, g * a * newValue, g * (1.0f - a) * oldValue,
                                             g * (1.0f - a) * newValue};
                    // A difference across one table sample times the table samples per output
                    // sample gives the change per output sample, the unit in which
                    // convertSyncRecords measures slopes.
                    const float slopes[4] = {g * a * (oldValue - oldPrevious) * inc,
                                             g * a * (newValue - newPrevious) * inc,
                                             g * (1.0f - a) * (oldValue - oldPrevious) * inc,
                                             g * (1.0f - a) * (newValue - newPrevious) * inc};
                    addSyncRecord (eventTime, juce::jlimit (0.0f, 9.0f, blepLevelBase + context.levelOffset), values,
                                   slopes);
                }

                // The new cycle must not be bent by the output of the one just cut off.
                state.feedbackSample = 0.0f;
                state.feedbackSmoothed = 0.0f;

                // The loop still moves on by one sample after an empty segment, so this sample
                // would otherwise stay at the cleared zero.
                if (count == 0)
                    voice[s] = newValue * gainAt (s);

                state.phase = ((std::uint64_t) (std::uint32_t) newIndex << 32) | (state.phase & 0xffffffffu);
                mp = wrap;
            }
            else
            {
                mp += count * context.masterIncrement;
            }

            // Brings the phase back into [0, T), which makes it 0 after an event. The step of at
            // least one sample guarantees that the loop ends.
            mp -= std::floor (mp / T) * T;
            s += juce::jmax (count, 1);
        }

        state.masterPhase = mp;
        // Must happen before the next voice, which clears and reuses voiceBuffer.
        mixVoiceToBuffer (buffer, context, params, n);
    }

    // Needs every voice mixed in, since it reads the jumps off the finished output.
    convertSyncRecords (buffer, n);

    // Corrections can outlast their block, so they are still played out after sync has been
    // switched off.
    if (syncActive || getNumActiveBleps() > 0)
        applyActiveBleps (left, right, n);
}

// Gives a voice its start phase and decides, once until the next cold start, whether its sync
// jumps are crossfaded or corrected by step tables.
void UnifiedOscillator::coldInitVoice (UnisonOscillatorState& state, const UnisonVoiceParams& params,
                                       const UnisonRenderContext& context, int voiceIndex, double masterPhase,
                                       float levelBias, bool syncActive, int& blepLength)
{
    constexpr float crossfadeThreshold = 1.5f;
    constexpr float bias = -3.25f;
    const auto T = (double) tableSize;

    // A phase lock of 1 removes all spread, so voices share one start phase apart from their own
    // startPhase and detune. Unlocked, the automatic phases are 0.267 of a cycle for voice 0,
    // 0.404 for voice 1 and so on.
    const auto spread = 1.0f - context.phaseLock;
    auto r = params.phaseDegrees != 0.0f ? params.phaseDegrees / 360.0f : (float) voiceIndex * 0.137f + 0.267f;
    r *= spread;

    // Kept in cycles as the base for every sync restart, with up to a tenth of a cycle of random
    // scatter.
    state.phaseOffset = (double) r + (double) spread * 0.1 * (double) random.nextFloat();

    auto start = ((double) r + state.startPhase) * T + (double) params.detune * masterPhase;
    // Wrapping into one row also means that a started phase can never equal the all-ones
    // notStarted marker.
    start -= std::floor (start / T) * T;
    state.phase = toFixed (start);
    state.masterPhase = masterPhase;

    state.crossfadeMode = false;
    state.crossfadePos = 1.0f;
    state.syncOffset = 0.0;
    state.feedbackSample = 0.0f;
    state.feedbackSmoothed = 0.0f;
    state.drift = voiceIndex != 0 ? (random.nextFloat() - 0.5f) * 1.0e-4f : 0.0f;

    if (syncActive)
    {
        const auto level = (int) juce::jlimit (0.0f, 9.0f,
                                               levelBias - fastLog2 (juce::jmax (context.baseIncrement, 1.0e-6f)) + bias
                                                   + context.levelOffset);
        const auto length = blepTable->getLevel (level).length;
        blepLength = length > 0 ? length : 400;

        // The voice's own cycle in output samples: 2048 / (2 * 8 * 1) = 128 for ratio 2, increment
        // 8 and no detune. A correction of 192 samples or more then reaches 1.5 cycles and selects
        // the crossfade.
        const auto period =
            T
            / ((double) juce::jmax (context.syncRatio, 1.0f) * (double) context.baseIncrement * (double) params.detune);
        if ((double) blepLength / period >= (double) crossfadeThreshold)
            state.crossfadeMode = true;
    }
}

// The two pan weights add up to 1, so in mono, where both pointers name the same channel, the two
// additions restore the full voice.
void UnifiedOscillator::mixVoiceToBuffer (juce::AudioBuffer<float>& buffer, const UnisonRenderContext& context,
                                          const UnisonVoiceParams& params, int numSamples)
{
    const auto* voice = voiceBuffer.getReadPointer (0);
    auto* left = buffer.getWritePointer (0);
    auto* right = buffer.getWritePointer (buffer.getNumChannels() > 1 ? 1 : 0);

    for (int i = 0; i < numSamples; ++i)
    {
        const auto spread = context.spreadBuffer != nullptr ? context.spreadBuffer[i] : context.stereoSpread;
        const auto a = (1.0f - params.pan * spread) / 2.0f;
        left[i] += voice[i] * a;
        right[i] += voice[i] * (1.0f - a);
    }
}

// Blends four neighbouring rows, two levels by two positions, into blendedRow, and does nothing if
// the last blend still fits.
void UnifiedOscillator::ensureBlendedRow (float position, float level)
{
    const auto p = juce::jlimit (0.0f, 1.0f, position);
    // Position 0.5 among 256 rows gives 127.5, halfway between rows 127 and 128. At position 1
    // both neighbours are the last row.
    const auto rowF = (float) (numRows - 1) * p;
    const auto r0 = (int) rowF;
    const auto r1 = juce::jmin (r0 + 1, numRows - 1);
    const auto fr = rowF - (float) r0;

    const auto l = juce::jmax (level, 0.0f);
    const auto l0 = juce::jlimit (0, 10, (int) l);
    // Level 4.3 blends levels 4 and 5 with weight 0.3. From 10 upwards both indices are 10, so a
    // fraction above 1 has no effect: the two rows are identical.
    const auto l1 = juce::jmin ((int) l, 9) + 1;
    const auto fl = l - (float) l0;

    // The upper row and level follow from the lower ones, so the key need not hold them. A steady
    // position and pitch skip the whole blend.
    if (r0 == blendKey.row && l0 == blendKey.level && std::abs (fr - blendKey.rowFraction) <= 1.0e-6f
        && std::abs (fl - blendKey.levelFraction) <= 1.0e-6f)
        return;

    const auto rowAt = [this] (int lvl, int row)
    { return tableData + ((size_t) lvl * (size_t) numRows + (size_t) row) * (size_t) tableSize; };

    const auto* a0 = rowAt (l0, r0);
    const auto* a1 = rowAt (l1, r0);
    const auto* b0 = rowAt (l0, r1);
    const auto* b1 = rowAt (l1, r1);

    for (int j = 0; j < tableSize; ++j)
    {
        const auto a = std::lerp (a0[j], a1[j], fl);
        const auto b = std::lerp (b0[j], b1[j], fl);
        blendedRow[(size_t) j] = std::lerp (a, b, fr);
    }

    blendKey = {r0, l0, fr, fl};
}

// Gathers the jumps of all voices that wrap at the same moment into one record, as voices with
// equal master phases do. Times within 0.001 samples count as equal, and the first voice sets the
// level.
void UnifiedOscillator::addSyncRecord (double time, float level, const float* values, const float* slopes)
{
    SyncRecord* record = nullptr;
    for (int r = 0; r < numSyncRecords; ++r)
        if (std::abs (syncRecords[r].time - time) <= 0.001)
            record = &syncRecords[r];

    if (record == nullptr)
    {
        // With the table full, a new event time is dropped and its jump stays uncorrected; voices
        // can still add to existing records.
        if (numSyncRecords >= maxSyncRecords)
            return;

        record = &syncRecords[numSyncRecords++];
        *record = {};
        record->time = time;
        record->level = level;
    }

    for (int c = 0; c < 4; ++c)
    {
        record->values[c] += values[c];
        record->slopes[c] += slopes[c];
    }
}

// Turns each record into an active correction whose height is old minus new, the sign needed by a
// residual that starts at 1. A fall from 0.8 to -0.8 gives 1.6, which lifts the first new sample
// back to 0.8 before it decays.
void UnifiedOscillator::convertSyncRecords (juce::AudioBuffer<float>& buffer, int numSamples)
{
    const auto mono = buffer.getNumChannels() < 2;

    for (int r = 0; r < numSyncRecords; ++r)
    {
        const auto& record = syncRecords[r];
        // An event at 2.4 has its last old sample at index 1 and its first new one at index 2.
        const auto P = (int) record.time;
        const auto i = juce::jmin (P - 1, numSamples - 1);
        const auto j = juce::jmin (P, numSamples - 1);

        float steps[2], slopes[2];
        for (int c = 0; c < 2; ++c)
        {
            // At index 0 the old sample belongs to the previous block, and past the end the new
            // one is not rendered yet, so the recorded sums stand in. In mono both sides are kept,
            // because together they make up the whole jump.
            if (P <= 0 || j <= i)
            {
                steps[c] = record.values[2 * c] - record.values[2 * c + 1];
                slopes[c] = record.slopes[2 * c] - record.slopes[2 * c + 1];
            }
            else
            {
                const auto* out = buffer.getReadPointer (mono ? 0 : c);
                // Clamping repeats the edge sample, so a slope that would reach outside the block
                // counts as 0.
                const auto at = [&] (int k) { return out[juce::jlimit (0, numSamples - 1, k)]; };
                steps[c] = at (i) - at (j);
                slopes[c] = (at (i) - at (i - 1)) - (at (j + 1) - at (j));
            }
        }

        // A mono buffer receives both heights, so a jump measured on it is corrected once, not twice.
        if (mono && !(P <= 0 || j <= i))
        {
            steps[1] = 0.0f;
            slopes[1] = 0.0f;
        }

        const auto time = (double) (float) record.time;
        ActiveBlep* target = nullptr;

        for (auto& slot : activeBleps)
        {
            // Joins a correction that waits at the same time, which saves a slot.
            if (slot.isPending() && std::abs (slot.offset - time) <= 0.001)
            {
                slot.stepLeft += steps[0];
                slot.stepRight += steps[1];
                slot.slopeLeft += slopes[0];
                slot.slopeRight += slopes[1];
                target = &slot;
                break;
            }
        }

        if (target != nullptr)
            continue;

        for (auto& slot : activeBleps)
        {
            if (slot.isFree())
            {
                target = &slot;
                break;
            }
        }

        // With every slot busy, the correction that has advanced furthest is replaced, since its
        // residual has decayed the most.
        if (target == nullptr)
        {
            target = &activeBleps[0];
            for (auto& slot : activeBleps)
                if (slot.position > target->position)
                    target = &slot;
        }

        target->offset = time;
        target->position = -1.0;
        target->stepLeft = steps[0];
        target->stepRight = steps[1];
        target->slopeLeft = slopes[0];
        target->slopeRight = slopes[1];
        target->level = record.level;
    }
}

// The slots persist between calls, so a correction begun in one block carries on in the next; the
// step and ramp vectors are only scratch space.
void UnifiedOscillator::applyActiveBleps (float* left, float* right, int numSamples)
{
    // The oscillator's corrections advance one table step a sample.
    applyBlepSlots (activeBleps, maxActiveBleps, *blepTable, blepStep.data(), blepRamp.data(), blepScratchSize, 1.0,
                    left, right, numSamples);
}
