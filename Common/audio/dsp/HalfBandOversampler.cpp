#include "audio/dsp/HalfBandOversampler.h"

#include <array>
#include <cstddef>
#include <utility>

#if JUCE_INTEL
#include <emmintrin.h>
#endif

namespace
{
using Vec = juce::dsp::SIMDRegister<float>;
using Mask = Vec::vMaskType;
static_assert (Vec::SIMDNumElements == 4, "the lanes hold two paths of two channels");

// The most allpass sections one path of one stage may have; the designs used here need far fewer.
constexpr int maxSections = 16;

// Lanes 0 and 1 carry the direct path of two channels, lanes 2 and 3 their delayed path.
Mask laneMask (bool direct)
{
    alignas (16) std::array<uint32_t, 4> bits{};
    for (size_t lane = 0; lane < 4; ++lane)
        bits[lane] = (lane < 2) == direct ? 0xffffffffu : 0u;
    return Mask::fromRawArray (bits.data());
}

/** One sample through both paths: a cascade of first-order allpass sections per lane, each written exactly as
    JUCE writes it, so that every lane rounds as JUCE's scalar code does. When the direct path has one section
    more than the delayed one, the delayed lanes keep their input through the last section. */
template <int Sections, bool DirectHasOneMore>
inline Vec runPaths (const Vec* alpha, Vec* state, Vec x, Mask direct, Mask delayed) noexcept
{
#pragma GCC unroll 16
    for (int k = 0; k < Sections; ++k)
    {
        const auto y = alpha[k] * x + state[k];
        state[k] = x - alpha[k] * y;

        if (DirectHasOneMore && k == Sections - 1)
            x = (y & direct) + (x & delayed);
        else
            x = y;
    }
    return x;
}

/** JUCE flushes filter states that have decayed to almost nothing after each block (on Intel builds), and so
    do we, in the same place, so that the outputs stay equal: a state is kept only where its magnitude lies above
    1e-8 (a NaN is flushed too, as JUCE's test flushes it), tested on all four lanes at once. */
inline Vec snappedToZero (Vec state) noexcept
{
#if JUCE_INTEL
    const auto magnitude = _mm_and_ps (state.value, _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff)));
    return Vec::fromNative (_mm_and_ps (state.value, _mm_cmplt_ps (_mm_set1_ps (1.0e-8f), magnitude)));
#else
    alignas (16) float lanes[4];
    state.copyToRawArray (lanes);
    for (auto& lane : lanes)
        juce::dsp::util::snapToZero (lane);
    return Vec::fromRawArray (lanes);
#endif
}

/* A pair's filter lives in one block the kernels read directly: the coefficients, then the states, then (for the
   way down) the delayed samples of the two channels in lanes 0 and 1. One pointer and the samples' pointers go
   in registers, so a short block pays little to get into the kernel and out again. */
constexpr int delaySlot (int sections) { return 2 * sections; }

// in1 is in0 again for a single channel, whose out1 is null. Flush: the states are flushed at the end of the
// call, as JUCE's filters flush them.
template <int Sections, bool DirectHasOneMore, bool Flush>
void upPair (Vec* pair, const float* in0, const float* in1, float* out0, float* out1, int numSamples) noexcept
{
    // The copies are unrolled in full so that the coefficients and states become registers: left as loops,
    // they go through a copy on the stack that is stored and loaded again around every block.
    Vec* stateIo = pair + Sections;
    Vec state[Sections];
    Vec alpha[Sections];
#pragma GCC unroll 16
    for (int k = 0; k < Sections; ++k)
    {
        alpha[k] = pair[k];
        state[k] = stateIo[k];
    }

    const auto direct = laneMask (true), delayed = laneMask (false);
    alignas (16) float lanes[4];

    for (int i = 0; i < numSamples; ++i)
    {
        lanes[0] = lanes[2] = in0[i];
        lanes[1] = lanes[3] = in1[i];
        const auto x = runPaths<Sections, DirectHasOneMore> (alpha, state, Vec::fromRawArray (lanes), direct, delayed);
        x.copyToRawArray (lanes);

        out0[2 * i] = lanes[0];
        out0[2 * i + 1] = lanes[2];
        if (out1 != nullptr)
        {
            out1[2 * i] = lanes[1];
            out1[2 * i + 1] = lanes[3];
        }
    }

#pragma GCC unroll 16
    for (int k = 0; k < Sections; ++k)
        stateIo[k] = Flush ? snappedToZero (state[k]) : state[k];
}

template <int Sections, bool DirectHasOneMore, bool Flush>
void downPair (Vec* pair, const float* in0, const float* in1, float* out0, float* out1, int numSamples) noexcept
{
    Vec* stateIo = pair + Sections;
    Vec state[Sections];
    Vec alpha[Sections];
#pragma GCC unroll 16
    for (int k = 0; k < Sections; ++k)
    {
        alpha[k] = pair[k];
        state[k] = stateIo[k];
    }

    const auto direct = laneMask (true), delayed = laneMask (false);
    alignas (16) float lanes[4];
    auto* delays = reinterpret_cast<float*> (pair + delaySlot (Sections));
    auto delay0 = delays[0], delay1 = delays[1];

    for (int i = 0; i < numSamples; ++i)
    {
        lanes[0] = in0[2 * i];
        lanes[1] = in1[2 * i];
        lanes[2] = in0[2 * i + 1];
        lanes[3] = in1[2 * i + 1];
        const auto x = runPaths<Sections, DirectHasOneMore> (alpha, state, Vec::fromRawArray (lanes), direct, delayed);
        x.copyToRawArray (lanes);

        out0[i] = (delay0 + lanes[0]) * 0.5f;
        delay0 = lanes[2];
        if (out1 != nullptr)
        {
            out1[i] = (delay1 + lanes[1]) * 0.5f;
            delay1 = lanes[3];
        }
    }

    delays[0] = delay0;
    delays[1] = delay1;
#pragma GCC unroll 16
    for (int k = 0; k < Sections; ++k)
        stateIo[k] = Flush ? snappedToZero (state[k]) : state[k];
}

using Kernel = void (*) (Vec*, const float*, const float*, float*, float*, int) noexcept;

// The section count is known only once the filters are designed; each count gets a kernel of its own so the
// states can live in registers.
template <bool Flush, size_t... S>
Kernel pickUp (int sections, bool directHasOneMore, std::index_sequence<S...>)
{
    static constexpr Kernel even[] = {&upPair<(int) S + 1, false, Flush>...};
    static constexpr Kernel odd[] = {&upPair<(int) S + 1, true, Flush>...};
    return (directHasOneMore ? odd : even)[sections - 1];
}

template <bool Flush, size_t... S>
Kernel pickDown (int sections, bool directHasOneMore, std::index_sequence<S...>)
{
    static constexpr Kernel even[] = {&downPair<(int) S + 1, false, Flush>...};
    static constexpr Kernel odd[] = {&downPair<(int) S + 1, true, Flush>...};
    return (directHasOneMore ? odd : even)[sections - 1];
}
} // namespace

//==============================================================================
struct HalfBandOversampler::Stage
{
    /** One direction's filter: JUCE's coefficient list split into a direct and a delayed path by count, and a
        block of coefficients and states for each pair of channels. */
    struct Filter
    {
        Filter (float transitionWidth, float stopbandDb, size_t numChannels, bool flush)
        {
            auto design = juce::dsp::FilterDesign<float>::designIIRLowpassHalfBandPolyphaseAllpassMethod (
                transitionWidth, stopbandDb);

            // The delayed path's first section is the pure delay that the interleaving stands for.
            std::vector<float> coefficients;
            for (auto* section : design.directPath)
                coefficients.push_back (section->coefficients[0]);
            for (int i = 1; i < design.delayedPath.size(); ++i)
                coefficients.push_back (design.delayedPath.getObjectPointer (i)->coefficients[0]);

            const auto total = (int) coefficients.size();
            const auto delayedCount = total / 2;
            sections = total - delayedCount;
            const auto directHasOneMore = sections != delayedCount;
            jassert (sections >= 1 && sections <= maxSections);
            sections = juce::jlimit (1, maxSections, sections);

            pairSize = (size_t) delaySlot (sections) + 1;
            pairs.resize ((numChannels + 1) / 2 * pairSize);
            for (size_t pair = 0; pair < pairs.size(); pair += pairSize)
                for (int k = 0; k < sections; ++k)
                {
                    alignas (16) float lanes[4] = {coefficients[(size_t) k], coefficients[(size_t) k],
                                                   k < delayedCount ? coefficients[(size_t) (sections + k)] : 0.0f,
                                                   k < delayedCount ? coefficients[(size_t) (sections + k)] : 0.0f};
                    pairs[pair + (size_t) k] = Vec::fromRawArray (lanes);
                }

            const auto all = std::make_index_sequence<maxSections>();
            up = flush ? pickUp<true> (sections, directHasOneMore, all)
                       : pickUp<false> (sections, directHasOneMore, all);
            down = flush ? pickDown<true> (sections, directHasOneMore, all)
                         : pickDown<false> (sections, directHasOneMore, all);
        }

        Vec* pair (size_t index) noexcept { return pairs.data() + index * pairSize; }

        /** Clears the states and delays, and keeps the coefficients. */
        void reset() noexcept
        {
            for (size_t pair = 0; pair < pairs.size(); pair += pairSize)
                std::fill (pairs.begin() + (std::ptrdiff_t) (pair + (size_t) sections),
                           pairs.begin() + (std::ptrdiff_t) (pair + pairSize), Vec());
        }

        int sections = 0;
        size_t pairSize = 0;
        std::vector<Vec> pairs;
        Kernel up = nullptr;
        Kernel down = nullptr;
    };

    Stage (size_t numChannels, size_t index, bool flush)
        : upFilter (0.10f * (index == 0 ? 0.5f : 1.0f), -90.0f + 10.0f * (float) index, numChannels, flush)
        , downFilter (0.12f * (index == 0 ? 0.5f : 1.0f), -75.0f + 10.0f * (float) index, numChannels, flush)
    {
    }

    /** Sizes the buffer and keeps its channel pointers, which stay put until the next resize. */
    void setBufferSize (int numChannels, int numSamples)
    {
        buffer.setSize (numChannels, numSamples, false, false, true);
        channels = buffer.getArrayOfWritePointers();
    }

    void reset() noexcept
    {
        upFilter.reset();
        downFilter.reset();

        // Zeroed sample by sample: the blocks write the buffer through the kept pointers, behind the back of
        // the buffer's own "cleared" mark, which would make a plain clear() skip the work.
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            juce::FloatVectorOperations::clear (buffer.getWritePointer (ch), buffer.getNumSamples());
    }

    /** Writes 2 * numSamples samples of each channel of `out` from numSamples of `in`. */
    void up (const float* const* in, float* const* out, size_t numChannels, int numSamples) noexcept
    {
        for (size_t ch = 0, pair = 0; ch < numChannels; ch += 2, ++pair)
        {
            const bool two = ch + 1 < numChannels;
            upFilter.up (upFilter.pair (pair), in[ch], in[two ? ch + 1 : ch], out[ch], two ? out[ch + 1] : nullptr,
                         numSamples);
        }
    }

    /** Writes numSamples samples of each channel of `out` from 2 * numSamples of `in`. */
    void down (const float* const* in, float* const* out, size_t numChannels, int numSamples) noexcept
    {
        for (size_t ch = 0, pair = 0; ch < numChannels; ch += 2, ++pair)
        {
            const bool two = ch + 1 < numChannels;
            downFilter.down (downFilter.pair (pair), in[ch], in[two ? ch + 1 : ch], out[ch],
                             two ? out[ch + 1] : nullptr, numSamples);
        }
    }

    Filter upFilter, downFilter;
    juce::AudioBuffer<float> buffer;
    float* const* channels = nullptr;
};

//==============================================================================
HalfBandOversampler::HalfBandOversampler (size_t channels, size_t numStages, StateFlush flush)
    : numChannels (juce::jmax ((size_t) 1, channels))
{
    jassert (numStages >= 1 && numStages <= 4);
    numStages = juce::jlimit ((size_t) 1, (size_t) 4, numStages);

    for (size_t n = 0; n < numStages; ++n)
        stages.push_back (std::make_unique<Stage> (numChannels, n, flush == StateFlush::atEveryCallsEnd));

    latency = latencyForStages (numStages);
}

float HalfBandOversampler::latencyForStages (size_t numStages)
{
    // JUCE's own figure for these filters: the phase of their equivalent transfer function near DC. It does not
    // depend on the channel count.
    juce::dsp::Oversampling<float> reference (1, juce::jlimit ((size_t) 1, (size_t) 4, numStages),
                                              juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, false);
    return reference.getLatencyInSamples();
}

HalfBandOversampler::~HalfBandOversampler() = default;

void HalfBandOversampler::initProcessing (size_t maxSamples)
{
    auto samples = maxSamples;
    for (auto& stage : stages)
    {
        samples *= 2;
        stage->setBufferSize ((int) numChannels, (int) samples);
    }

    ready = true;

    if (stages.size() == 1)
    {
        auto& stage = *stages.front();
        pairUp = stage.upFilter.up;
        pairDown = stage.downFilter.down;
        pairUpBlock = stage.upFilter.pairs.data();
        pairDownBlock = stage.downFilter.pairs.data();
        pairChannels = stage.channels;
    }

    reset();
}

void HalfBandOversampler::reset() noexcept
{
    for (auto& stage : stages)
        stage->reset();
}

namespace
{
using Stages = std::vector<std::unique_ptr<HalfBandOversampler::Stage>>;

// The general ways (more stages, more channels) are kept out of line, so that the short way of the two calls
// below saves no registers and sets up no pointer tables for them.
[[gnu::noinline]] juce::dsp::AudioBlock<float> upThroughAll (Stages& stages, size_t numChannels,
                                                             const juce::dsp::AudioBlock<const float>& input,
                                                             size_t channels, int numSamples) noexcept
{
    // Only the pointers of the channels given are read; clearing all 32 would cost more than a short block.
    const float* in[32];
    jassert (numChannels <= std::size (in));
    for (size_t ch = 0; ch < juce::jmin (channels, std::size (in)); ++ch)
        in[ch] = input.getChannelPointer (ch);

    stages.front()->up (in, stages.front()->buffer.getArrayOfWritePointers(), juce::jmin (channels, std::size (in)),
                        numSamples);
    numSamples *= 2;

    for (size_t n = 1; n < stages.size(); ++n)
    {
        stages[n]->up (stages[n - 1]->buffer.getArrayOfReadPointers(), stages[n]->buffer.getArrayOfWritePointers(),
                       numChannels, numSamples);
        numSamples *= 2;
    }

    return juce::dsp::AudioBlock<float> (stages.back()->buffer).getSubBlock (0, (size_t) numSamples);
}

[[gnu::noinline]] void downThroughAll (Stages& stages, size_t numChannels,
                                       juce::dsp::AudioBlock<float>& output) noexcept
{
    const auto hostSamples = (int) output.getNumSamples();
    auto numSamples = hostSamples << (stages.size() - 1);

    // Each inner stage filters its own buffer down into the buffer of the stage before it.
    for (auto n = stages.size() - 1; n > 0; --n)
    {
        stages[n]->down (stages[n]->buffer.getArrayOfReadPointers(), stages[n - 1]->buffer.getArrayOfWritePointers(),
                         numChannels, numSamples);
        numSamples /= 2;
    }

    float* out[32];
    const auto channels = juce::jmin (output.getNumChannels(), numChannels, std::size (out));
    for (size_t ch = 0; ch < channels; ++ch)
        out[ch] = output.getChannelPointer (ch);

    stages.front()->down (stages.front()->buffer.getArrayOfReadPointers(), out, channels, hostSamples);
}
} // namespace

juce::dsp::AudioBlock<float>
    HalfBandOversampler::processSamplesUpThroughAll (const juce::dsp::AudioBlock<const float>& input) noexcept
{
    if (!ready)
        return {};

    const auto numSamples = (int) input.getNumSamples();
    jassert (numSamples * 2 <= stages.front()->buffer.getNumSamples());
    return upThroughAll (stages, numChannels, input, juce::jmin (input.getNumChannels(), numChannels), numSamples);
}

void HalfBandOversampler::processSamplesDownThroughAll (juce::dsp::AudioBlock<float>& output) noexcept
{
    if (ready)
        downThroughAll (stages, numChannels, output);
}
