#include "audio/dsp/HalfBandOversampler.h"

#include <array>
#include <utility>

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
    do we, in the same place, so that the outputs stay equal: a state is kept only where it lies outside
    +-1e-8, tested on all four lanes at once as the kernel hands it back. */
inline Vec snappedToZero (Vec state) noexcept
{
#if JUCE_INTEL
    const auto above = Vec::expand (1.0e-8f), below = Vec::expand (-1.0e-8f);
    return state & (Vec::lessThan (state, below) | Vec::greaterThan (state, above));
#else
    alignas (16) float lanes[4];
    state.copyToRawArray (lanes);
    for (auto& lane : lanes)
        juce::dsp::util::snapToZero (lane);
    return Vec::fromRawArray (lanes);
#endif
}

struct Lanes
{
    const float* in0;
    const float* in1; // in0 again for a single channel
    float* out0;
    float* out1; // null for a single channel
};

template <int Sections, bool DirectHasOneMore>
void upPair (const Vec* alphaIn, Vec* stateIo, Lanes io, int numSamples) noexcept
{
    Vec alpha[Sections], state[Sections];
    for (int k = 0; k < Sections; ++k)
    {
        alpha[k] = alphaIn[k];
        state[k] = stateIo[k];
    }

    const auto direct = laneMask (true), delayed = laneMask (false);
    alignas (16) float lanes[4];

    for (int i = 0; i < numSamples; ++i)
    {
        lanes[0] = lanes[2] = io.in0[i];
        lanes[1] = lanes[3] = io.in1[i];
        const auto x = runPaths<Sections, DirectHasOneMore> (alpha, state, Vec::fromRawArray (lanes), direct, delayed);
        x.copyToRawArray (lanes);

        io.out0[2 * i] = lanes[0];
        io.out0[2 * i + 1] = lanes[2];
        if (io.out1 != nullptr)
        {
            io.out1[2 * i] = lanes[1];
            io.out1[2 * i + 1] = lanes[3];
        }
    }

    for (int k = 0; k < Sections; ++k)
        stateIo[k] = snappedToZero (state[k]);
}

template <int Sections, bool DirectHasOneMore>
void downPair (const Vec* alphaIn, Vec* stateIo, float* delays, Lanes io, int numSamples) noexcept
{
    Vec alpha[Sections], state[Sections];
    for (int k = 0; k < Sections; ++k)
    {
        alpha[k] = alphaIn[k];
        state[k] = stateIo[k];
    }

    const auto direct = laneMask (true), delayed = laneMask (false);
    alignas (16) float lanes[4];
    auto delay0 = delays[0], delay1 = delays[1];

    for (int i = 0; i < numSamples; ++i)
    {
        lanes[0] = io.in0[2 * i];
        lanes[1] = io.in1[2 * i];
        lanes[2] = io.in0[2 * i + 1];
        lanes[3] = io.in1[2 * i + 1];
        const auto x = runPaths<Sections, DirectHasOneMore> (alpha, state, Vec::fromRawArray (lanes), direct, delayed);
        x.copyToRawArray (lanes);

        io.out0[i] = (delay0 + lanes[0]) * 0.5f;
        delay0 = lanes[2];
        if (io.out1 != nullptr)
        {
            io.out1[i] = (delay1 + lanes[1]) * 0.5f;
            delay1 = lanes[3];
        }
    }

    delays[0] = delay0;
    delays[1] = delay1;
    for (int k = 0; k < Sections; ++k)
        stateIo[k] = snappedToZero (state[k]);
}

using UpKernel = void (*) (const Vec*, Vec*, Lanes, int) noexcept;
using DownKernel = void (*) (const Vec*, Vec*, float*, Lanes, int) noexcept;

// The section count is known only once the filters are designed; each count gets a kernel of its own so the
// states can live in registers.
template <size_t... S>
UpKernel pickUp (int sections, bool directHasOneMore, std::index_sequence<S...>)
{
    static constexpr UpKernel even[] = {&upPair<(int) S + 1, false>...};
    static constexpr UpKernel odd[] = {&upPair<(int) S + 1, true>...};
    return (directHasOneMore ? odd : even)[sections - 1];
}

template <size_t... S>
DownKernel pickDown (int sections, bool directHasOneMore, std::index_sequence<S...>)
{
    static constexpr DownKernel even[] = {&downPair<(int) S + 1, false>...};
    static constexpr DownKernel odd[] = {&downPair<(int) S + 1, true>...};
    return (directHasOneMore ? odd : even)[sections - 1];
}
} // namespace

//==============================================================================
struct HalfBandOversampler::Stage
{
    /** One direction's filter: JUCE's coefficient list split into a direct and a delayed path by count. */
    struct Filter
    {
        Filter (float transitionWidth, float stopbandDb, size_t numChannels)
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
            directHasOneMore = sections != delayedCount;
            jassert (sections >= 1 && sections <= maxSections);
            sections = juce::jlimit (1, maxSections, sections);

            for (int k = 0; k < sections; ++k)
            {
                alignas (16) float lanes[4] = {coefficients[(size_t) k], coefficients[(size_t) k],
                                               k < delayedCount ? coefficients[(size_t) (sections + k)] : 0.0f,
                                               k < delayedCount ? coefficients[(size_t) (sections + k)] : 0.0f};
                alphas.push_back (Vec::fromRawArray (lanes));
            }

            states.resize ((numChannels + 1) / 2 * (size_t) sections);
            up = pickUp (sections, directHasOneMore, std::make_index_sequence<maxSections>());
            down = pickDown (sections, directHasOneMore, std::make_index_sequence<maxSections>());
        }

        Vec* statesOfPair (size_t pair) noexcept { return states.data() + pair * (size_t) sections; }

        int sections = 0;
        bool directHasOneMore = false;
        std::vector<Vec> alphas, states;
        UpKernel up = nullptr;
        DownKernel down = nullptr;
    };

    Stage (size_t numChannels, size_t index)
        : upFilter (0.10f * (index == 0 ? 0.5f : 1.0f), -90.0f + 10.0f * (float) index, numChannels)
        , downFilter (0.12f * (index == 0 ? 0.5f : 1.0f), -75.0f + 10.0f * (float) index, numChannels)
        , delays ((numChannels + 1) / 2 * 2, 0.0f)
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
        std::fill (upFilter.states.begin(), upFilter.states.end(), Vec());
        std::fill (downFilter.states.begin(), downFilter.states.end(), Vec());
        std::fill (delays.begin(), delays.end(), 0.0f);

        // Zeroed sample by sample: the blocks write the buffer through the kept pointers, behind the back of
        // the buffer's own "cleared" mark, which would make a plain clear() skip the work.
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            juce::FloatVectorOperations::clear (buffer.getWritePointer (ch), buffer.getNumSamples());
    }

    /** One or two channels through the first stage: the pair's pointers straight from the caller. */
    void upPair (const float* in0, const float* in1, float* out0, float* out1, int numSamples) noexcept
    {
        upFilter.up (upFilter.alphas.data(), upFilter.states.data(), Lanes{in0, in1, out0, out1}, numSamples);
    }

    void downPair (const float* in0, const float* in1, float* out0, float* out1, int numSamples) noexcept
    {
        downFilter.down (downFilter.alphas.data(), downFilter.states.data(), delays.data(), Lanes{in0, in1, out0, out1},
                         numSamples);
    }

    /** Writes 2 * numSamples samples of each channel of `out` from numSamples of `in`. */
    void up (const float* const* in, float* const* out, size_t numChannels, int numSamples) noexcept
    {
        for (size_t ch = 0, pair = 0; ch < numChannels; ch += 2, ++pair)
        {
            const bool two = ch + 1 < numChannels;
            const Lanes io{in[ch], in[two ? ch + 1 : ch], out[ch], two ? out[ch + 1] : nullptr};
            upFilter.up (upFilter.alphas.data(), upFilter.statesOfPair (pair), io, numSamples);
        }
    }

    /** Writes numSamples samples of each channel of `out` from 2 * numSamples of `in`. */
    void down (const float* const* in, float* const* out, size_t numChannels, int numSamples) noexcept
    {
        for (size_t ch = 0, pair = 0; ch < numChannels; ch += 2, ++pair)
        {
            const bool two = ch + 1 < numChannels;
            const Lanes io{in[ch], in[two ? ch + 1 : ch], out[ch], two ? out[ch + 1] : nullptr};
            downFilter.down (downFilter.alphas.data(), downFilter.statesOfPair (pair), delays.data() + 2 * pair, io,
                             numSamples);
        }
    }

    Filter upFilter, downFilter;
    std::vector<float> delays;
    juce::AudioBuffer<float> buffer;
    float* const* channels = nullptr;
};

//==============================================================================
HalfBandOversampler::HalfBandOversampler (size_t channels, size_t numStages)
    : numChannels (juce::jmax ((size_t) 1, channels))
{
    jassert (numStages >= 1 && numStages <= 4);
    numStages = juce::jlimit ((size_t) 1, (size_t) 4, numStages);

    for (size_t n = 0; n < numStages; ++n)
        stages.push_back (std::make_unique<Stage> (numChannels, n));

    // JUCE's own figure for these filters: the phase of their equivalent transfer function near DC.
    juce::dsp::Oversampling<float> reference (numChannels, numStages,
                                              juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, false);
    latency = reference.getLatencyInSamples();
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
    HalfBandOversampler::processSamplesUp (const juce::dsp::AudioBlock<const float>& input) noexcept
{
    if (!ready)
        return {};

    const auto channels = juce::jmin (input.getNumChannels(), numChannels);
    const auto numSamples = (int) input.getNumSamples();
    jassert (numSamples * 2 <= stages.front()->buffer.getNumSamples());

    // By 2 with one or two channels, as a stereo master runs at 44.1 and 48 kHz: one pair through one stage,
    // without the general way's pointer tables, which cost more than the samples of a short block.
    if (stages.size() == 1 && channels > 0 && channels <= 2)
    {
        auto& stage = *stages.front();
        auto* const* out = stage.channels;
        const auto* in0 = input.getChannelPointer (0);
        stage.upPair (in0, channels > 1 ? input.getChannelPointer (1) : in0, out[0], channels > 1 ? out[1] : nullptr,
                      numSamples);
        return {out, numChannels, (size_t) numSamples * 2};
    }

    return upThroughAll (stages, numChannels, input, channels, numSamples);
}

void HalfBandOversampler::processSamplesDown (juce::dsp::AudioBlock<float>& output) noexcept
{
    if (!ready)
        return;

    // The pair of processSamplesUp's short way, back the same way.
    const auto channels = juce::jmin (output.getNumChannels(), numChannels);
    if (stages.size() == 1 && channels > 0 && channels <= 2)
    {
        auto& stage = *stages.front();
        auto* const* in = stage.channels;
        stage.downPair (in[0], channels > 1 ? in[1] : in[0], output.getChannelPointer (0),
                        channels > 1 ? output.getChannelPointer (1) : nullptr, (int) output.getNumSamples());
        return;
    }

    downThroughAll (stages, numChannels, output);
}
