/*
 * Builds the shared step-correction tables and mixes them into audio wherever a signal jumps or
 * changes slope. BlepCorrector queues a discontinuity in one of two slots; applyActiveBleps then
 * blends the two tables around the slot's level and adds them, sample by sample, through
 * mixBlepSlot. A slot's offset and position carry over from block to block, so a correction can
 * start in one block and end in a later one. The tables are constant once built, and the audio
 * side only reads them.
 */
#include "generators/dsp/BlepTable.h"

#include "generators/dsp/MinBlepGenerator.h"

#include <juce_core/juce_core.h>

#include <cmath>
#include <mutex>

const std::array<float, BlepTable::numLevels> BlepTable::limitingFreqs{
    0.9f, 0.45f, 0.225f, 0.112f, 0.056f, 0.028f, 0.014f, 0.007f, 0.0035f, 0.00175f, 0.000875f};

namespace
{
// Scales the last tenth down in a straight line so that a table does not end in a click. Of 100
// values, number 90 keeps its full size and number 99 a tenth of it.
void fadeTail (float* values, int length) noexcept
{
    const auto start = (int) (0.9f * (float) length);
    for (int j = start; j < length; ++j)
        values[j] *= 1.0f - (float) (j - start) / (float) (length - start);
}
} // namespace

BlepTable::BlepTable()
{
    for (int i = 0; i < numLevels; ++i)
    {
        MinBlepGenerator generator;
        // Has to be set before setLimitingFreq, which computes the filtered table at once from
        // both values.
        generator.overSampling = (float) oversampling;
        generator.setLimitingFreq (limitingFreqs[(size_t) i]);

        const auto& filtered = generator.getFilteredBlep();
        const auto length = filtered.getNumSamples();
        auto& level = levels[(size_t) i];

        level.stepTable.assign (filtered.getReadPointer (0), filtered.getReadPointer (0) + length);
        fadeTail (level.stepTable.data(), length);

        // Running trapezoid sum of the faded step, starting at 0.
        level.integratedTable.assign ((size_t) length, 0.0f);
        for (int j = 1; j < length; ++j)
            level.integratedTable[(size_t) j] =
                level.integratedTable[(size_t) (j - 1)]
                + (level.stepTable[(size_t) j] + level.stepTable[(size_t) (j - 1)]) * 0.5f;

        if (length > 1)
        {
            // Subtracting a straight line from 0 to the final sum brings both ends to 0, so a
            // slope correction starts and stops without a jump. A single value has no such line
            // and would divide by zero.
            const auto end = level.integratedTable[(size_t) (length - 1)];
            for (int j = 0; j < length; ++j)
                level.integratedTable[(size_t) j] -= (float) j * end / (float) (length - 1);
        }

        level.length = length;
    }
}

std::shared_ptr<const BlepTable> BlepTable::get()
{
    static std::mutex instanceMutex;
    static std::weak_ptr<const BlepTable> instance;

    // Held during the build too, so a second caller waits for the first one's tables rather than
    // building its own.
    const std::lock_guard<std::mutex> lock (instanceMutex);
    auto table = instance.lock();
    if (table == nullptr)
    {
        table = std::make_shared<const BlepTable>();
        instance = table;
    }
    return table;
}

int blendBlepLevels (const BlepTable& table, float level, float* step, float* ramp, int capacity) noexcept
{
    // Level 3.25 mixes three quarters of level 3 with a quarter of level 4. The upper neighbour
    // must exist as well, so the level has to stay below 10.
    const auto lo = (int) level;
    const auto hi = lo + 1;
    const auto t = level - (float) lo;

    if (lo < 0 || lo > 10 || hi > 10 || table.getLevel (lo).length <= 0)
        return 0;

    const auto& a = table.getLevel (lo);
    const auto& b = table.getLevel (hi);
    // Tables are paired index by index, not stretched to match, so the blend ends with the shorter
    // one.
    const auto length = juce::jmin (a.length, b.length);

    if (length <= 0 || length > capacity)
        return -1;

    float peak = 0.0f;
    for (int k = 0; k < length; ++k)
    {
        step[k] = a.stepTable[(size_t) k] + t * (b.stepTable[(size_t) k] - a.stepTable[(size_t) k]);
        ramp[k] = a.integratedTable[(size_t) k] + t * (b.integratedTable[(size_t) k] - a.integratedTable[(size_t) k]);
        peak = juce::jmax (peak, std::abs (ramp[k]));
    }

    // With a peak of 1, a slot's slope value is the height of its correction. A table that is
    // almost zero is left as it is.
    if (peak > 1.0e-8f)
        for (int k = 0; k < length; ++k)
            ramp[k] *= 1.0f / peak;

    // Cutting the longer table short leaves its share above zero at the end, hence a second fade.
    fadeTail (step, length);
    fadeTail (ramp, length);
    return length;
}

namespace
{
void mixBlepSlot (ActiveBlep& slot, const float* step, const float* ramp, int length, double advance, float* left,
                  float* right, int numSamples) noexcept
{
    const auto sameBuffer = left == right;

    for (int j = 0; j < numSamples; ++j)
    {
        if (slot.isPending())
        {
            // An offset of 2.25 skips samples 0 and 1 and starts at sample 2, 0.75 of a sample
            // into the tables.
            if (slot.offset >= 1.0)
            {
                slot.offset -= 1.0;
                continue;
            }

            // The jump lies (1 - offset) samples before this one: that many samples into the tables.
            slot.position = (1.0 - slot.offset) * advance;
            slot.offset = -1.0;
        }

        const auto k = (int) slot.position;
        // The interpolation below reads k + 1, so the last usable k is length - 2.
        if (k >= length - 1)
        {
            slot.makeFree();
            return;
        }

        const auto u = (float) (slot.position - k);
        const auto s = step[k] + (step[k + 1] - step[k]) * u;
        const auto r = ramp[k] + (ramp[k + 1] - ramp[k]) * u;

        left[j] += slot.stepLeft * s + slot.slopeLeft * r;
        if (sameBuffer)
            left[j] += slot.stepRight * s + slot.slopeRight * r;
        else
            right[j] += slot.stepRight * s + slot.slopeRight * r;

        slot.position += advance;
    }
}
} // namespace

void applyBlepSlots (ActiveBlep* slots, int numSlots, const BlepTable& table, float* stepScratch, float* rampScratch,
                     int capacity, double advance, float* left, float* right, int numSamples) noexcept
{
    for (int i = 0; i < numSlots; ++i)
    {
        auto& slot = slots[i];
        if (slot.isFree())
            continue;

        // Blended anew for each slot, since levels differ and all slots share the same scratch
        // space.
        const auto length = blendBlepLevels (table, slot.level, stepScratch, rampScratch, capacity);
        if (length == 0)
        {
            slot.makeFree();
            continue;
        }
        if (length < 0)
            continue;

        mixBlepSlot (slot, stepScratch, rampScratch, length, advance, left, right, numSamples);
    }
}

BlepCorrector::BlepCorrector()
    : table (BlepTable::get())
{
}

void BlepCorrector::reset() noexcept
{
    for (auto& slot : activeBleps)
        slot.makeFree();
}

void BlepCorrector::pushActiveBlep (float position, float stepLeft, float stepRight, float slopeLeft, float slopeRight,
                                    float level) noexcept
{
    auto& a = activeBleps[0];
    auto& b = activeBleps[1];

    for (auto* slot : {&a, &b})
    {
        // Two discontinuities at practically the same place share a slot and add up, under the
        // level of the first. A running slot has offset -1 and does not match.
        if (slot->isPending() && std::abs (slot->offset - (double) position) < 0.001)
        {
            slot->stepLeft += stepLeft;
            slot->stepRight += stepRight;
            slot->slopeLeft += slopeLeft;
            slot->slopeRight += slopeRight;
            return;
        }
    }

    // A running slot (offset -1) goes before a pending one; of two pending ones, the earlier.
    auto& chosen = a.isFree() ? a : (b.isFree() ? b : (a.offset <= b.offset ? a : b));
    // Replacing a slot in use drops the rest of its correction. The position must not be negative,
    // or the slot would count as free and be ignored.
    chosen.offset = position;
    chosen.position = -1.0;
    chosen.stepLeft = stepLeft;
    chosen.stepRight = stepRight;
    chosen.slopeLeft = slopeLeft;
    chosen.slopeRight = slopeRight;
    chosen.level = level;
}

void BlepCorrector::applyActiveBleps (float* left, float* right, int numSamples) noexcept
{
    if (numSamples <= 0)
        return;

    // The two arrays take 32 KB of stack, so nothing is allocated here. Slots move on only inside
    // this call, so it has to run for each block, even when nothing new was queued.
    float step[scratchSize];
    float ramp[scratchSize];
    applyBlepSlots (activeBleps.data(), (int) activeBleps.size(), *table, step, ramp, scratchSize, blepRate, left,
                    right, numSamples);
}
