#include "effects/dsp/PartitionedConvolver.h"

#include "audio/dsp/FloatQuad.h"

#include <algorithm>
#include <cassert>

using cantrel::FloatQuad;

namespace
{
constexpr int B = PartitionedConvolver::headLength;

/** Plain copy loops: a call to memcpy costs more than these few samples. */
inline void copySamples (float* dst, const float* src, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        dst[i] = src[i];
}

inline void clearSamples (float* dst, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        dst[i] = 0.0f;
}

/** One bin range of product terms: sum += x h for one partition, eight bins at a time. */
inline void multiplyEight (const float* x, const float* h, int bins, FloatQuad& r0, FloatQuad& i0, FloatQuad& r1,
                           FloatQuad& i1) noexcept
{
    const auto xr0 = FloatQuad::load (x), xr1 = FloatQuad::load (x + 4);
    const auto xi0 = FloatQuad::load (x + bins), xi1 = FloatQuad::load (x + bins + 4);
    const auto hr0 = FloatQuad::load (h), hr1 = FloatQuad::load (h + 4);
    const auto hi0 = FloatQuad::load (h + bins), hi1 = FloatQuad::load (h + bins + 4);
    r0 = r0 + (xr0 * hr0 - xi0 * hi0);
    i0 = i0 + (xr0 * hi0 + xi0 * hr0);
    r1 = r1 + (xr1 * hr1 - xi1 * hi1);
    i1 = i1 + (xr1 * hi1 + xi1 * hr1);
}
} // namespace

PartitionedConvolver::PartitionedConvolver (const float* response, int length)
{
    assert (length >= 1);
    responseLength = std::max (1, length);

    headTaps.assign ((size_t) B * 4, 0.0f);
    for (int m = 0; m < std::min (B, length); ++m)
        for (int lane = 0; lane < 4; ++lane)
            headTaps[(size_t) (4 * m + lane)] = response[m];

    // Each level covers the taps from where its output can be due up to where the next, eight times larger,
    // can take over; the largest takes the rest.
    int size = B, offset = B;
    while (offset < length)
    {
        const auto next = size * growth;
        const auto nextOffset = next >= spreadFrom ? 2 * next : next;
        if (next > largestPartition || nextOffset >= length)
        {
            addLevel (response, length, size, offset, (length - offset + size - 1) / size, size >= spreadFrom);
            break;
        }
        addLevel (response, length, size, offset, (nextOffset - offset) / size, size >= spreadFrom);
        size = next;
        offset = nextOffset;
    }

    int ring = 2 * B;
    for (const auto& level : levels)
        ring = std::max (ring, 2 * level.size);
    ringMask = ring - 1;
    outputMask = ring - 1;
    for (int ch = 0; ch < maxChannels; ++ch)
    {
        headHistory[ch].assign ((size_t) (2 * B + 4), 0.0f);
        inputRing[ch].assign ((size_t) ring, 0.0f);
        outputRing[ch].assign ((size_t) ring, 0.0f);
    }
    assert ((reinterpret_cast<std::uintptr_t> (headTaps.data()) & 15) == 0);
    reset();
}

void PartitionedConvolver::addLevel (const float* response, int length, int size, int offset, int partitions,
                                     bool spread)
{
    Level level;
    level.size = size;
    level.partitions = partitions;
    level.lead = spread ? size : 0;
    level.slots = spread ? size / B : 1;

    const auto bins = 2 * size;
    level.fft.prepare (bins);
    // Bin ranges of a multiple of eight, about as many as there are partitions: each costs about one pass.
    level.chunkBins = spread ? std::max (8, (bins / std::max (1, partitions) + 7) / 8 * 8) : bins;
    level.chunks = (bins + level.chunkBins - 1) / level.chunkBins;
    level.units = 2 * level.fft.getNumPasses() + level.chunks + 1;

    level.spectra.assign ((size_t) (partitions * 2 * bins), 0.0f);
    const auto scale = 1.0f / (float) bins;
    for (int p = 0; p < partitions; ++p)
    {
        auto* re = level.spectra.data() + (size_t) (p * 2 * bins);
        auto* im = re + bins;
        const auto first = offset + p * size;
        for (int i = 0; i < size && first + i < length; ++i)
            re[i] = response[first + i];
        level.fft.forward (re, im);
        for (int i = 0; i < 2 * bins; ++i)
            re[i] *= scale;
    }

    level.inputs.assign ((size_t) (partitions * 2 * bins), 0.0f);
    level.sum.assign ((size_t) (2 * bins), 0.0f);
    levels.push_back (std::move (level));
}

std::vector<int> PartitionedConvolver::getPartitionSizes() const
{
    std::vector<int> sizes;
    for (const auto& level : levels)
        sizes.push_back (level.size);
    return sizes;
}

void PartitionedConvolver::reset() noexcept
{
    clock = 0;
    for (int ch = 0; ch < maxChannels; ++ch)
    {
        clearSamples (headHistory[ch].data(), (int) headHistory[ch].size());
        clearSamples (inputRing[ch].data(), (int) inputRing[ch].size());
        clearSamples (outputRing[ch].data(), (int) outputRing[ch].size());
    }
    for (auto& level : levels)
    {
        clearSamples (level.inputs.data(), (int) level.inputs.size());
        clearSamples (level.sum.data(), (int) level.sum.size());
        level.newest = 0;
        level.nextUnit = level.units;
        level.blockEnd = 0;
    }
}

void PartitionedConvolver::process (const float* const* input, float* const* output, int numChannels,
                                    int numSamples) noexcept
{
    const auto channels = std::min (numChannels, (int) maxChannels);
    if (channels < 1 || numSamples < 1)
        return;
    channelsInUse = channels;

    for (int done = 0; done < numSamples;)
    {
        const auto phase = (int) (clock & (B - 1));
        const auto n = std::min (numSamples - done, B - phase);
        const auto at = (int) (clock & ringMask);

        // The input goes into the memories before any output is written over it.
        for (int ch = 0; ch < maxChannels; ++ch)
        {
            auto* history = headHistory[ch].data() + B + phase;
            auto* ring = inputRing[ch].data() + at;
            if (ch < channels)
            {
                copySamples (history, input[ch] + done, n);
                copySamples (ring, input[ch] + done, n);
            }
            else
            {
                clearSamples (history, n);
                clearSamples (ring, n);
            }
        }

        for (int ch = 0; ch < channels; ++ch)
        {
            headAndLevels (ch, output[ch] + done, phase, phase + n);
            // Read: the levels add the outputs of later times here.
            clearSamples (outputRing[ch].data() + (int) (clock & outputMask), n);
        }

        clock += n;
        done += n;
        if ((clock & (B - 1)) == 0)
            step();
    }
}

void PartitionedConvolver::headAndLevels (int channel, float* out, int from, int to) const noexcept
{
    // Whole groups of four samples from the start of the 32-sample block, so that a sample always comes out of
    // the same lane of the same operations however the block is cut: the levels' sum, then the taps in order.
    // Lanes outside [from, to) are worked out and left unused.
    const auto blockStart = clock - from;
    const auto* history = headHistory[channel].data() + B;
    const auto* levelSum = outputRing[channel].data() + (int) (blockStart & outputMask);
    const auto tap = [this] (int m) noexcept { return FloatQuad::loadAligned (headTaps.data() + 4 * m); };

    const auto emit = [&] (int group, FloatQuad sum) noexcept
    {
        if (group >= from && group + 4 <= to)
        {
            sum.store (out + group - from);
            return;
        }
        float lanes[4];
        sum.store (lanes);
        for (int lane = 0; lane < 4; ++lane)
            if (group + lane >= from && group + lane < to)
                out[group + lane - from] = lanes[lane];
    };

    int group = from & ~3;
    for (; group + 4 < to; group += 8)
    {
        // Two groups side by side: the four samples from x + o serve the first group's tap -o and the second's
        // tap 4 - o, so each is loaded once.
        auto sum0 = FloatQuad::load (levelSum + group), sum1 = FloatQuad::load (levelSum + group + 4);
        const auto* x = history + group;
        for (int o = 4; o > 0; --o)
            sum1 = sum1 + tap (4 - o) * FloatQuad::load (x + o);
#pragma GCC unroll 28
        for (int o = 0; o > 4 - B; --o)
        {
            const auto v = FloatQuad::load (x + o);
            sum0 = sum0 + tap (-o) * v;
            sum1 = sum1 + tap (4 - o) * v;
        }
        for (int o = 4 - B; o > -B; --o)
            sum0 = sum0 + tap (-o) * FloatQuad::load (x + o);
        emit (group, sum0);
        emit (group + 4, sum1);
    }

    for (; group < to; group += 4)
    {
        auto sum = FloatQuad::load (levelSum + group);
        for (int m = 0; m < B; ++m)
            sum = sum + tap (m) * FloatQuad::load (history + group - m);
        emit (group, sum);
    }
}

void PartitionedConvolver::step() noexcept
{
    for (int ch = 0; ch < maxChannels; ++ch)
        copySamples (headHistory[ch].data(), headHistory[ch].data() + B, B);

    for (auto& level : levels)
    {
        if ((clock & (level.size - 1)) == 0)
        {
            // A new block is complete; the last one's work is done by now (its last unit was due a step ago).
            while (level.nextUnit < level.units)
                runUnit (level, level.nextUnit++);
            level.blockEnd = clock;
            level.nextUnit = 0;
            level.newest = (level.newest + 1) % level.partitions;
            takeWindow (level);
        }

        const auto due = (int) ((clock - level.blockEnd) / B);
        while (level.nextUnit < level.units && (2 * level.nextUnit + 1) * level.slots / (2 * level.units) <= due)
            runUnit (level, level.nextUnit++);
    }
}

void PartitionedConvolver::takeWindow (Level& level) noexcept
{
    // The last two blocks, both channels, into the newest slot, before the ring moves on: overlap-save keeps
    // the second half of the circular result.
    const auto bins = 2 * level.size;
    auto* re = level.inputs.data() + (size_t) (level.newest * 2 * bins);
    auto* im = re + bins;
    const auto start = (int) ((level.blockEnd - bins) & ringMask);
    const auto first = std::min (bins, ringMask + 1 - start);
    copySamples (re, inputRing[0].data() + start, first);
    copySamples (re + first, inputRing[0].data(), bins - first);
    copySamples (im, inputRing[1].data() + start, first);
    copySamples (im + first, inputRing[1].data(), bins - first);
}

void PartitionedConvolver::runUnit (Level& level, int unit) noexcept
{
    const auto bins = 2 * level.size;
    const auto passes = level.fft.getNumPasses();
    auto* re = level.inputs.data() + (size_t) (level.newest * 2 * bins);
    auto* im = re + bins;

    if (unit < passes)
    {
        level.fft.forwardPass (re, im, unit);
        return;
    }

    unit -= passes;
    if (unit < level.chunks)
    {
        multiplyAndAdd (level, unit * level.chunkBins, std::min (bins, (unit + 1) * level.chunkBins));
        return;
    }

    unit -= level.chunks;
    if (unit < passes)
    {
        level.fft.inversePass (level.sum.data(), level.sum.data() + bins, unit);
        return;
    }

    // The real part holds the first channel's output, the imaginary part the second's; it joins what the other
    // levels left for the same times.
    const auto at = (int) ((level.blockEnd + level.lead) & outputMask);
    for (int ch = 0; ch < channelsInUse; ++ch)
    {
        auto* out = outputRing[ch].data() + at;
        const auto* in = level.sum.data() + ch * bins + level.size;
        for (int i = 0; i < level.size; ++i)
            out[i] += in[i];
    }
}

void PartitionedConvolver::multiplyAndAdd (Level& level, int from, int to) noexcept
{
    const auto bins = 2 * level.size;
    const auto slotLength = (size_t) (2 * bins);
    for (int b = from; b < to; b += 8)
    {
        auto r0 = FloatQuad::zero(), i0 = FloatQuad::zero(), r1 = FloatQuad::zero(), i1 = FloatQuad::zero();
        const auto* h = level.spectra.data() + b;

        // The newest input spectrum meets the first partition, the one before it the second, and so on.
        for (int slot = level.newest; slot >= 0; --slot, h += slotLength)
            multiplyEight (level.inputs.data() + (size_t) slot * slotLength + b, h, bins, r0, i0, r1, i1);
        for (int slot = level.partitions - 1; slot > level.newest; --slot, h += slotLength)
            multiplyEight (level.inputs.data() + (size_t) slot * slotLength + b, h, bins, r0, i0, r1, i1);

        r0.store (level.sum.data() + b);
        r1.store (level.sum.data() + b + 4);
        i0.store (level.sum.data() + bins + b);
        i1.store (level.sum.data() + bins + b + 4);
    }
}
