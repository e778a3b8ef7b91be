#include "effects/dsp/FlangerDelay.h"

#include "effects/dsp/WetMix.h"

#include <array>
#include <cmath>

#if JUCE_USE_SSE_INTRINSICS
#include <xmmintrin.h>
#endif

void FlangerDelay::prepare (double newSampleRate, int maxBlockSize)
{
    sampleRate = newSampleRate;
    halfDepth.reset (newSampleRate, depthRampSeconds);
    wet.setSize (2, juce::jmax (1, maxBlockSize));
    // Two seconds is far beyond the longest sweep (1.5 ms + 20 ms); the line never needs to grow while
    // audio runs.
    line.setSize (2, juce::jmax (4, (int) (2.0 * sampleRate)));
    reset();
}

void FlangerDelay::reset() noexcept
{
    line.clear();
    wet.clear();
    writeIndex = 0;
    halfDepth.setCurrentAndTargetValue (0.0f);
}

void FlangerDelay::process (const juce::AudioBuffer<float>& input, int numSamples, const float* lfo, float depthMs,
                            float feedbackPercent) noexcept
{
    jassert (numSamples <= wet.getNumSamples());
    numSamples = juce::jmin (numSamples, wet.getNumSamples());

    const auto sr = (float) sampleRate;
    const Sweep sweep{depthMs * sr / 1000.0f * 0.5f, sr * baseDelayMs / 1000.0f, feedbackPercent / 100.0f};
    const auto channels = juce::jmin (2, input.getNumChannels());

    // A channel the input lacks reads as silence; the others are written in full below.
    for (int c = channels; c < 2; ++c)
        wet.clear (c, 0, numSamples);

    const float* inputs[2] = {};
    for (int c = 0; c < channels; ++c)
        inputs[c] = input.getReadPointer (c);

    if (channels == 2)
        processChannels<2> (inputs, numSamples, lfo, sweep);
    else if (channels == 1)
        processChannels<1> (inputs, numSamples, lfo, sweep);
    else
        processChannels<0> (inputs, numSamples, lfo, sweep);
}

namespace
{
/** Where a read `delay` samples behind the write index `index` starts: the tap k before the read point and the
    weight f of the way back from it, split so that the fraction keeps its full precision whatever the index. */
inline void readPoint (float delay, int index, int length, int& k, float& f) noexcept
{
    const auto whole = (int) delay; // the delay is never negative, so truncation is the floor
    const auto part = delay - (float) whole;
    k = index - whole - (part > 0.0f ? 1 : 0);
    f = part > 0.0f ? 1.0f - part : 0.0f;
    while (k < 0)
        k += length;
}

/** The indices of the taps k - 1 .. k + 2 around a read point k of a line of `length` samples, wrapped at its
    ends. */
inline std::array<int, 4> tapsAround (int k, int length) noexcept
{
    return {k == 0 ? length - 1 : k - 1, k, k + 1 < length ? k + 1 : k + 1 - length,
            k + 2 < length ? k + 2 : k + 2 - length};
}

/** Catmull-Rom between p1 and p2 at f; every form below rounds in this order. */
template <typename Value>
inline Value interpolate (Value p0, Value p1, Value p2, Value p3, Value f) noexcept
{
    return p1 + f * 0.5f * (p2 - p0) + f * f * (p0 - 2.5f * p1 + 2.0f * p2 - 0.5f * p3)
           + f * f * f * (-0.5f * p0 + 1.5f * p1 - 1.5f * p2 + 0.5f * p3);
}

#if JUCE_USE_SSE_INTRINSICS
/** The taps k - 1 .. k + 2 of a line, wrapped at its ends. */
inline __m128 fourTaps (const float* data, int k, int length) noexcept
{
    if (k >= 1 && k + 2 < length)
        return _mm_loadu_ps (data + k - 1);

    const auto taps = tapsAround (k, length);
    return _mm_setr_ps (data[taps[0]], data[taps[1]], data[taps[2]], data[taps[3]]);
}

/** interpolate for four reads at once, with the scalar's operations in the scalar's order. */
inline __m128 interpolateFour (__m128 p0, __m128 p1, __m128 p2, __m128 p3, __m128 f) noexcept
{
    const auto half = _mm_set1_ps (0.5f);
    const auto ff = _mm_mul_ps (f, f);
    const auto a = _mm_add_ps (p1, _mm_mul_ps (_mm_mul_ps (f, half), _mm_sub_ps (p2, p0)));
    const auto second = _mm_sub_ps (
        _mm_add_ps (_mm_sub_ps (p0, _mm_mul_ps (_mm_set1_ps (2.5f), p1)), _mm_mul_ps (_mm_set1_ps (2.0f), p2)),
        _mm_mul_ps (half, p3));
    const auto third =
        _mm_add_ps (_mm_sub_ps (_mm_add_ps (_mm_mul_ps (_mm_set1_ps (-0.5f), p0), _mm_mul_ps (_mm_set1_ps (1.5f), p1)),
                                _mm_mul_ps (_mm_set1_ps (1.5f), p2)),
                    _mm_mul_ps (half, p3));
    return _mm_add_ps (_mm_add_ps (a, _mm_mul_ps (ff, second)), _mm_mul_ps (_mm_mul_ps (ff, f), third));
}
#endif

/** A run of reads whose taps all lie before its first write: every read first (four at a time), then every
    write. `count` is at most 64. */
template <int numChannels>
void readThenWrite (float* const* lines, float* const* wets, const float* const* inputs, const float* delays,
                    int offset, int count, int index, int length, float feedback) noexcept
{
    int ks[64];
    alignas (16) float fs[64];

    for (int j = 0; j < count; ++j)
    {
        auto at = index + j;
        if (at >= length)
            at -= length;
        readPoint (delays[j], at, length, ks[j], fs[j]);
    }

    for (int c = 0; c < numChannels; ++c)
    {
        const auto* data = lines[c];
        auto* out = wets[c] + offset;
        int j = 0;

#if JUCE_USE_SSE_INTRINSICS
        for (; j + 4 <= count; j += 4)
        {
            auto p0 = fourTaps (data, ks[j], length);
            auto p1 = fourTaps (data, ks[j + 1], length);
            auto p2 = fourTaps (data, ks[j + 2], length);
            auto p3 = fourTaps (data, ks[j + 3], length);
            _MM_TRANSPOSE4_PS (p0, p1, p2, p3);
            _mm_storeu_ps (out + j, interpolateFour (p0, p1, p2, p3, _mm_load_ps (fs + j)));
        }
#endif
        for (; j < count; ++j)
        {
            const auto taps = tapsAround (ks[j], length);
            out[j] = interpolate (data[taps[0]], data[taps[1]], data[taps[2]], data[taps[3]], fs[j]);
        }
    }

    // Then the run's writes, in at most two stretches where it crosses the end of the line.
    for (int c = 0; c < numChannels; ++c)
    {
        auto* data = lines[c];
        const auto* wet = wets[c] + offset;
        const auto* in = inputs[c] + offset;
        const auto first = juce::jmin (count, length - index);

        for (int j = 0; j < first; ++j)
            data[index + j] = wet[j] * feedback + in[j];
        for (int j = first; j < count; ++j)
            data[index + j - length] = wet[j] * feedback + in[j];
    }
}
} // namespace

template <int numChannels>
void FlangerDelay::processChannels (const float* const* inputs, int numSamples, const float* lfo,
                                    const Sweep& sweep) noexcept
{
    const auto length = line.getNumSamples();

    float* lines[2] = {};
    float* wets[2] = {};
    for (int c = 0; c < numChannels; ++c)
    {
        lines[c] = line.getWritePointer (c);
        wets[c] = wet.getWritePointer (c);
    }

    // Locals, since every store to the line could otherwise alias them. Everything below follows the
    // sample clock: the depth ramps per sample, and each read is placed by the whole write index and the
    // delay, so a sample sounds the same however the host cut the blocks around it.
    auto depth = halfDepth;
    depth.setTargetValue (sweep.halfDepth);
    auto index = writeIndex;

    // The sweep's delays are worked out a chunk ahead, in a loop the compiler can run several lanes wide
    // once the depth has stopped ramping. A band-limited wave with skew or tear rings past +1 near its peaks;
    // taken as +1 there, no delay is shorter than the base, which the runs below rely on: a shorter one would
    // read taps the run has not written yet, and so sound different wherever the host's blocks start a run.
    constexpr int chunk = 64;
    float delays[chunk];

    // No read reaches back less than the base delay, so a run shorter than that reads only samples written
    // before it starts: its reads can all go first (four at a time), then its writes. Whole samples of the base,
    // less a few for the taps after the read point and the rounding of the delay, bound the run.
    const auto readsAhead = juce::jmin (chunk, (int) sweep.base - 4);

    for (int start = 0; start < numSamples; start += chunk)
    {
        const auto count = juce::jmin (chunk, numSamples - start);

        if (depth.isSmoothing())
        {
            for (int j = 0; j < count; ++j)
            {
                const auto hd = depth.getNextValue();
                delays[j] = sweep.base + hd - hd * juce::jmin (1.0f, lfo[start + j]);
            }
        }
        else
        {
            const auto hd = depth.getTargetValue();
            for (int j = 0; j < count; ++j)
                delays[j] = sweep.base + hd - hd * juce::jmin (1.0f, lfo[start + j]);
        }

        for (int done = 0; done < count;)
        {
            if (readsAhead > 0)
            {
                const auto run = juce::jmin (readsAhead, count - done);
                readThenWrite<numChannels> (lines, wets, inputs, delays + done, start + done, run, index, length,
                                            sweep.feedback);
                index += run;
                if (index >= length)
                    index -= length;
                done += run;
                continue;
            }

            // A rate so low that the base delay is a few samples: each read follows the write before it.
            const auto i = start + done;
            int k;
            float f;
            readPoint (delays[done], index, length, k, f);

            const auto taps = tapsAround (k, length);

            for (int c = 0; c < numChannels; ++c)
            {
                auto* data = lines[c];
                const auto y = interpolate (data[taps[0]], data[taps[1]], data[taps[2]], data[taps[3]], f);
                wets[c][i] = y;
                data[index] = y * sweep.feedback + inputs[c][i];
            }

            if (++index == length)
                index = 0;
            ++done;
        }
    }

    halfDepth = depth;
    writeIndex = index;
}

void FlangerDelay::applySpread (float v, int numSamples) noexcept
{
    auto* l = wet.getWritePointer (0);
    auto* r = wet.getWritePointer (1);
    for (int i = 0; i < juce::jmin (numSamples, wet.getNumSamples()); ++i)
    {
        const auto mid = (l[i] + r[i]) * 0.5f;
        const auto side = (r[i] - l[i]) * 0.5f;
        l[i] = mid - 2.0f * v * side;
        r[i] = mid + 2.0f * v * side;
    }
}

void FlangerDelay::mixInto (juce::AudioBuffer<float>& buffer, int numSamples) const noexcept
{
    mixWetInto (buffer, wet, numSamples, 0.5f);
}
