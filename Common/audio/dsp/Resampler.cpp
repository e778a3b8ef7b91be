#include "audio/dsp/Resampler.h"

#include "audio/dsp/FloatPair.h"
#include "audio/dsp/LinearInterpolation.h"

#include <cmath>

namespace
{
// Both filters are designed for this rate, so their cut-off is a fraction of the owner's real rate.
constexpr double nominalRate = 48000.0;
constexpr float fastSpeed = 1.0001f;

// The remainder is only needed once per lap; inside the source the index is its own answer.
int wrapIndex (int i, int n) noexcept
{
    if ((unsigned) i < (unsigned) n)
        return i;

    const auto r = i % n;
    return r < 0 ? r + n : r;
}

// The read position inside a wrapped source stays inside (-n, n), where fmod returns it unchanged; the
// library call is left for the step that crosses an end.
double wrapPosition (double position, double n) noexcept
{
    if (position > -n && position < n)
        return position;

    return std::fmod (position, n);
}

#if JUCE_USE_SSE_INTRINSICS
/** Four lanes: the two filter stages of a pair of channels side by side, with the lane operations of FloatPair, so
    that each lane rounds as the pair's does. */
struct StagePairs
{
    __m128 lanes; // the first stage's pair in the low two lanes, the second's in the high two

    static StagePairs of (cantrel::FloatPair first, cantrel::FloatPair second) noexcept
    {
        return {_mm_movelh_ps (first.lanes, second.lanes)};
    }

    cantrel::FloatPair first() const noexcept { return {_mm_movelh_ps (lanes, _mm_setzero_ps())}; }
    cantrel::FloatPair second() const noexcept { return {_mm_movehl_ps (_mm_setzero_ps(), lanes)}; }

    friend StagePairs operator+ (StagePairs x, StagePairs y) noexcept { return {_mm_add_ps (x.lanes, y.lanes)}; }
    friend StagePairs operator- (StagePairs x, StagePairs y) noexcept { return {_mm_sub_ps (x.lanes, y.lanes)}; }
    friend StagePairs operator* (StagePairs x, StagePairs y) noexcept { return {_mm_mul_ps (x.lanes, y.lanes)}; }
};
#endif

bool withinIntRange (double x) noexcept { return x > -1.0e9 && x < 1.0e9; }

int floorToInt (double x) noexcept
{
    if (withinIntRange (x))
    {
        const auto truncated = (int) x;
        return (double) truncated > x ? truncated - 1 : truncated;
    }

    // Far outside any source; keeps the conversion defined for runaway unwrapped positions.
    return (int) juce::jlimit (-1.0e9, 1.0e9, std::floor (x));
}
} // namespace

SimpleResampler::SimpleResampler()
{
    loopBuffer.ensureStorageAllocated (1024);

    // The design a fresh filter has before the first speed arrives.
    lowPasses.setCutoff (1000.0f, nominalRate);
}

void SimpleResampler::refreshCoefficients (float speed) { redesignIfMoved (speed); }

bool SimpleResampler::redesignIfMoved (float speed) noexcept
{
    if (!filterEnabled)
        return false;

    const auto s = juce::jmax (0.001, (double) speed);
    const auto tolerance = juce::jmin (0.05f * (float) ((lastSpeed + s) / 2.0), 0.01f);

    if ((double) tolerance > std::abs (lastSpeed - s))
        return false;

    lastSpeed = s;

    // The cut-off sits at the reduced Nyquist frequency of the read, in either direction.
    const auto c = juce::jlimit (0.0001f, 10000.0f, speed);
    const auto fraction = c > 1.0f ? 0.5f / c : 0.5f * c;
    designedCutoffHz = fraction < 0.025f ? 1200.0f : juce::jmin (fraction, 0.45f) * (float) nominalRate;

    lowPasses.setCutoff (designedCutoffHz, nominalRate);
    ellipticDesignPending = true;
    return true;
}

void SimpleResampler::designEllipticSections()
{
    if (!ellipticDesignPending)
        return;

    ellipticDesignPending = false;
    sectionCoefficients = juce::dsp::FilterDesign<float>::designIIRLowpassHighOrderEllipticMethod (
        designedCutoffHz, nominalRate, 0.025f, -1.0f, -48.0f);

    while (sections.size() < sectionCoefficients.size())
        sections.add (new juce::dsp::IIR::Filter<float>());

    sections.removeLast (sections.size() - sectionCoefficients.size());

    for (int k = 0; k < sections.size(); ++k)
        sections[k]->coefficients = sectionCoefficients[k];
}

void SimpleResampler::reset (float value)
{
    cacheIndexA = cacheIndexB = 0;
    cacheValueA = cacheValueB = value;

    for (auto* section : sections)
        section->reset (value);

    lowPasses.reset (value);

    filteredUntil = 0;
    lastSource = nullptr;
    endedFast = false;
}

float SimpleResampler::filterSample (float x)
{
    if (!filterEnabled)
        return x;

    return lowPasses.process (x);
}

forcedinline SimpleResampler::Taps SimpleResampler::tapsAt (double position, int n, bool wrap) noexcept
{
    const auto i = floorToInt (position);
    Taps taps;
    taps.base = withinIntRange (position) ? (double) i : std::floor (position);

    if (wrap)
    {
        taps.a = wrapIndex (i, n);
        taps.b = wrapIndex (i + 1, n);
    }
    else
    {
        // Beyond either end the end sample is held.
        taps.a = juce::jlimit (0, n - 1, i);
        taps.b = juce::jlimit (0, n - 1, i + 1);
        taps.outside = i < 0 || i + 1 >= n;
    }

    return taps;
}

void SimpleResampler::loadCache (const Taps& taps, const float* src) noexcept
{
    cacheIndexA = taps.a;
    cacheValueA = src[taps.a];
    cacheIndexB = taps.b;
    cacheValueB = src[taps.b];
}

void SimpleResampler::reloadChangedCache (const Taps& taps, const float* src) noexcept
{
    if (cacheIndexA != taps.a)
    {
        cacheIndexA = taps.a;
        cacheValueA = src[taps.a];
    }

    if (cacheIndexB != taps.b)
    {
        cacheIndexB = taps.b;
        cacheValueB = src[taps.b];
    }
}

float SimpleResampler::interpolate (const Taps& taps, double position) const noexcept
{
    if (taps.outside)
        return cacheValueA;

    const auto frac = (float) (position - taps.base);
    return cantrel::interpolateLinear (cacheValueA, cacheValueB, frac);
}

// One read along one trajectory for resamplers that have followed the same reads: the positions, the taps
// and the pre-filter walk are worked out once for all channels, and the channels' values and filter states
// travel as the lanes of one FloatPair (a single channel fills both lanes alike). The object lives for one
// call and every method the loop uses is inlined into it, so its state stays in registers: no store to an
// output sample can alias it. The one call out of the loop, the redesign, takes the resamplers, not this.
template <int numChannels, bool wrap, bool filtered>
struct SimpleResampler::InStepRead
{
    static_assert (numChannels == 1 || numChannels == 2, "a read carries one channel or a stereo pair");
    using Lanes = cantrel::FloatPair;

    InStepRead (SimpleResampler* const* resamplersToUse, const float* const* sources, int sourceLength) noexcept
        : resamplers (resamplersToUse)
        , firstSource (sources[0])
        , secondSource (sources[numChannels - 1])
        , n (sourceLength)
        , lead (*resamplersToUse[0])
    {
        const auto& partner = *resamplers[numChannels - 1];
        indexA = lead.cacheIndexA;
        indexB = lead.cacheIndexB;
        filteredUntil = lead.filteredUntil;
        lastForward = lead.lastForward;
        valueA = Lanes::of (lead.cacheValueA, partner.cacheValueA);
        valueB = Lanes::of (lead.cacheValueB, partner.cacheValueB);

        for (int stage = 0; stage < 2; ++stage)
        {
            const auto a = lead.lowPasses.getStage (stage);
            const auto b = partner.lowPasses.getStage (stage);
            s1[stage] = Lanes::of (a.s1, b.s1);
            s2[stage] = Lanes::of (a.s2, b.s2);
        }

        loadDesign();
    }

    static float lane (Lanes lanes, int channel) noexcept
    {
        return channel == 0 ? lanes.getFirst() : lanes.getSecond();
    }

    forcedinline void store() noexcept
    {
        for (int c = 0; c < numChannels; ++c)
        {
            auto& r = *resamplers[c];
            r.cacheIndexA = indexA;
            r.cacheIndexB = indexB;
            r.filteredUntil = filteredUntil;
            r.lastForward = lastForward;
            r.cacheValueA = lane (valueA, c);
            r.cacheValueB = lane (valueB, c);

            for (int stage = 0; stage < 2; ++stage)
                r.lowPasses.setStage (stage, {lane (s1[stage], c), lane (s2[stage], c)});

            if (c > 0)
            {
                r.lastSpeed = lead.lastSpeed;
                r.designedCutoffHz = lead.designedCutoffHz;
                r.ellipticDesignPending = r.ellipticDesignPending || redesigned;
            }
        }
    }

    forcedinline void loadDesign() noexcept
    {
        const auto a = lead.lowPasses.getDesign();
        const auto b = resamplers[numChannels - 1]->lowPasses.getDesign();
        g = Lanes::of (a.g, b.g);
        gPlusR2 = Lanes::of (a.gPlusR2, b.gPlusR2);
        h = Lanes::of (a.h, b.h);
    }

    // The speeds the design check is sure to pass over, so that the loop only makes the check outside them:
    // from a design speed of 0.25 on the tolerance is 0.01, so a speed within 0.009 of it never redesigns
    // (the margin covers the rounding of the band's ends to float, up to a design speed of 1000).
    forcedinline void findSteadyBand() noexcept
    {
        const auto designed = lead.lastSpeed;
        const auto banded = designed >= 0.25 && designed <= 1000.0;
        steadyLow = banded ? (float) (designed - 0.009) : 1.0f;
        steadyHigh = banded ? (float) (designed + 0.009) : 0.0f;
    }

    // Every channel follows the lead's design.
    static bool redesignAll (SimpleResampler* const* all, float speed) noexcept
    {
        auto& leader = *all[0];

        if (!leader.redesignIfMoved (speed))
            return false;

        for (int c = 1; c < numChannels; ++c)
            all[c]->lowPasses.setCutoff (leader.designedCutoffHz, nominalRate);

        return true;
    }

    forcedinline void refreshCoefficients (float speed) noexcept
    {
        if (!redesignAll (resamplers, speed))
            return;

        redesigned = true;
        loadDesign();
        findSteadyBand();
    }

    forcedinline Lanes sourceAt (int index) const noexcept
    {
        return Lanes::of (firstSource[index], secondSource[index]);
    }

    forcedinline Lanes filter (Lanes x) noexcept
    {
        x = TptLowPassPair::processStage (x, s1[0], s2[0], g, gPlusR2, h);
        return TptLowPassPair::processStage (x, s1[1], s2[1], g, gPlusR2, h);
    }

    forcedinline void loadCache (const Taps& taps) noexcept
    {
        indexA = taps.a;
        indexB = taps.b;
        valueA = sourceAt (taps.a);
        valueB = sourceAt (taps.b);
    }

    forcedinline void reloadChangedCache (const Taps& taps) noexcept
    {
        if (indexA != taps.a)
        {
            indexA = taps.a;
            valueA = sourceAt (taps.a);
        }

        if (indexB != taps.b)
        {
            indexB = taps.b;
            valueB = sourceAt (taps.b);
        }
    }

    // Runs the pre-filter over the source samples from the last filtered one to target.
    forcedinline void walkPreFilter (int target, bool forward) noexcept
    {
        const auto step = forward ? 1 : -1;

        if (wrap)
            target = wrapIndex (target, n);

        // Every index is visited at most once per walk, so a target the walk cannot reach ends it at the
        // source's end (unwrapped) or after one lap (wrapped).
        for (int visited = 0; filteredUntil != target && visited < n; ++visited)
        {
            auto next = filteredUntil + step;

            if (wrap)
                next = wrapIndex (next, n);
            else if (next < 0 || next >= n)
                break;

            filteredUntil = next;
            indexA = indexB;
            indexB = next;
            valueA = valueB;
            valueB = filter (sourceAt (next));
        }
    }

    forcedinline void write (float* const* dst, int k, Lanes out) noexcept
    {
        dst[0][k] = out.getFirst();

        if constexpr (numChannels == 2)
            dst[1][k] = out.getSecond();
    }

    // One output sample once the cache (and for a fast read the pre-filter) stands at its taps; returns the
    // position of the next.
    forcedinline double readOne (float* const* dst, int k, double position, float speed, const Taps& taps, bool fast,
                                 double length) noexcept
    {
        const auto frac = (float) (position - taps.base);
        position = wrap ? wrapPosition (position + speed, length) : position + speed;

        // Beyond an end of an unwrapped source the end sample is held.
        auto out = taps.outside ? valueA : interpolateLinear (valueA, valueB, frac);

        if (filtered && !fast)
            out = filter (out);

        write (dst, k, out);
        return position;
    }

    // Whether a sample reads as the last one did: in its direction, on its side of unity, and (filtered) inside
    // the band where the design check passes.
    forcedinline bool continuesRun (float speed, bool forward, bool fast) const noexcept
    {
        if ((speed >= 0.0f) != forward)
            return false;

        if constexpr (filtered)
        {
            const auto magnitude = std::abs (speed);
            return magnitude >= steadyLow && magnitude <= steadyHigh && (magnitude > fastSpeed) == fast;
        }

        return true;
    }

    // From sample k on, the samples of a run that continues the last one. At or below unity the cache follows the
    // taps and the output is filtered; above it the pre-filter walks on to each sample's taps. Returns where the
    // run ended.
    template <bool fast>
    forcedinline int runOn (float* const* dst, int k, int numSpeeds, double& position, const float* speeds,
                            bool forward, double& moved, double length) noexcept
    {
#if JUCE_USE_SSE_INTRINSICS
        if constexpr (filtered && !fast)
            return runOnSlowFiltered (dst, k, numSpeeds, position, speeds, forward, moved, length);
#endif

        for (; k < numSpeeds; ++k)
        {
            const auto speed = speeds[k];
            if (!continuesRun (speed, forward, fast))
                break;

            const auto taps = tapsAt (position, n, wrap);
            if constexpr (fast)
            {
                walkPreFilter (taps.b, forward);
            }
            else
            {
                filteredUntil = taps.b;
                reloadChangedCache (taps);
            }
            position = readOne (dst, k, position, speed, taps, fast, length);
            moved += speed;
        }

        return k;
    }

#if JUCE_USE_SSE_INTRINSICS
    // A slow run's sample as runOn<false> reads it, before the filter: the cache follows the taps and the value is
    // interpolated there. Moves the position on by the speed.
    forcedinline Lanes readUnfiltered (double& position, float speed, double length) noexcept
    {
        const auto taps = tapsAt (position, n, wrap);
        filteredUntil = taps.b;
        reloadChangedCache (taps);

        const auto frac = (float) (position - taps.base);
        position = wrap ? wrapPosition (position + speed, length) : position + speed;
        return taps.outside ? valueA : interpolateLinear (valueA, valueB, frac);
    }

    // runOn<false> with the filter: the second stage of each sample runs beside the first stage of the next, in
    // the four lanes of one step, so a sample costs one stage step instead of two. Each lane takes the operations
    // filter() gives it, one sample apart; the run's first sample takes its first stage alone and its last
    // sample its second stage alone.
    forcedinline int runOnSlowFiltered (float* const* dst, int k, int numSpeeds, double& position, const float* speeds,
                                        bool forward, double& moved, double length) noexcept
    {
        if (k >= numSpeeds || !continuesRun (speeds[k], forward, false))
            return k;

        auto pending =
            TptLowPassPair::processStage (readUnfiltered (position, speeds[k], length), s1[0], s2[0], g, gPlusR2, h);
        moved += speeds[k];

        auto states1 = StagePairs::of (s1[0], s1[1]), states2 = StagePairs::of (s2[0], s2[1]);
        const auto g4 = StagePairs::of (g, g), gPlusR24 = StagePairs::of (gPlusR2, gPlusR2), h4 = StagePairs::of (h, h);

        for (++k; k < numSpeeds; ++k)
        {
            const auto speed = speeds[k];
            if (!continuesRun (speed, forward, false))
                break;

            const auto x = readUnfiltered (position, speed, length);
            moved += speed;

            const auto y =
                TptLowPassPair::processStage (StagePairs::of (x, pending), states1, states2, g4, gPlusR24, h4);
            write (dst, k - 1, y.second());
            pending = y.first();
        }

        s1[0] = states1.first();
        s1[1] = states1.second();
        s2[0] = states2.first();
        s2[1] = states2.second();
        write (dst, k - 1, TptLowPassPair::processStage (pending, s1[1], s2[1], g, gPlusR2, h));
        return k;
    }
#endif

    forcedinline double run (float* const* dst, double position, const float* speeds, int numSpeeds) noexcept
    {
        const auto length = (double) n;
        double moved = 0.0;
        bool lastWasFast = false;

        if constexpr (filtered)
            findSteadyBand();

        for (int k = 0; k < numSpeeds;)
        {
            const auto speed = speeds[k];
            const auto forward = speed >= 0.0f;
            const auto taps = tapsAt (position, n, wrap);
            const auto magnitude = std::abs (speed);

            if constexpr (filtered)
            {
                if (!(magnitude >= steadyLow && magnitude <= steadyHigh))
                    refreshCoefficients (magnitude);
            }

            // Above unity the source is filtered before interpolation; at or below, the interpolated output.
            const auto fast = filtered && magnitude > fastSpeed;

            if (fast)
            {
                if (forward != lastForward)
                {
                    filteredUntil = taps.b;
                    loadCache (taps);
                }

                walkPreFilter (taps.b, forward);
            }
            else
            {
                filteredUntil = taps.b;

                if (forward != lastForward)
                    loadCache (taps);
                else
                    reloadChangedCache (taps);
            }

            position = readOne (dst, k, position, speed, taps, fast, length);

            lastForward = forward;
            moved += speed;
            lastWasFast = fast;
            ++k;

            // The samples that follow in the same direction, on the same side of unity and inside the band the
            // design holds for take the step above without any of its checks: a run of them goes at once.
            k = fast ? runOn<true> (dst, k, numSpeeds, position, speeds, forward, moved, length)
                     : runOn<false> (dst, k, numSpeeds, position, speeds, forward, moved, length);
        }

        store();

        // The pre-filter is walked on to the next read when the next call starts: at once when it starts
        // elsewhere, by its own first sample when it goes on from here, as one long read would.
        for (int c = 0; c < numChannels; ++c)
        {
            resamplers[c]->lowPasses.snapToZero();
            resamplers[c]->endPosition = position;
            resamplers[c]->endedFast = lastWasFast;
        }

        return moved;
    }

    SimpleResampler* const* resamplers;
    const float* firstSource;
    const float* secondSource; // the first again when there is one channel
    const int n;
    SimpleResampler& lead; // whose design speed and cut-off every channel follows
    int indexA = 0, indexB = 0, filteredUntil = 0;
    bool lastForward = true;
    bool redesigned = false;
    Lanes valueA, valueB;
    Lanes s1[2], s2[2]; // per filter stage
    Lanes g, gPlusR2, h;
    float steadyLow = 1.0f, steadyHigh = 0.0f;
};

void SimpleResampler::preFilterUntil (int target, const float* src, int n, bool forward, bool wrap)
{
    if (!filterEnabled || n < 1)
        return;

    SimpleResampler* const self[] = {this};
    const float* const sources[] = {src};

    if (wrap)
    {
        InStepRead<1, true, true> read (self, sources, n);
        read.walkPreFilter (target, forward);
        read.store();
    }
    else
    {
        InStepRead<1, false, true> read (self, sources, n);
        read.walkPreFilter (target, forward);
        read.store();
    }
}

void SimpleResampler::primeAfterFastRead (double position, const float* src, int n, bool forward, bool wrap)
{
    // Walk the pre-filter up to the next read so that the following call starts from a primed filter.
    auto target = floorToInt (position) + 1;

    if (wrap)
        target = wrapIndex (target, n);

    if (filteredUntil != target)
        preFilterUntil (target, src, n, forward, wrap);
}

void SimpleResampler::beginRead (const float* src, int n, double position, bool wrap) noexcept
{
    // A read that starts exactly where the last one stopped goes on as one long read: its first sample walks
    // the filter and moves the cache itself, so the output does not depend on where the calls were cut.
    const bool continues = src == lastSource && position == endPosition;
    const bool endedFastBefore = endedFast;
    endedFast = false;

    if (continues)
        return;

    // Otherwise a fast read's pre-filter is first walked on to where it stopped, so that a read close by
    // starts from a primed filter.
    if (endedFastBefore && src == lastSource)
        primeAfterFastRead (endPosition, src, n, lastForward, wrap);

    const auto taps = tapsAt (position, n, wrap);

    // A read that goes on in the same source where the last call stopped keeps its cache and pre-filter walk,
    // which a fast read has already filtered up to here; reloading raw source samples would put unfiltered
    // values into the first outputs of every block. A read that starts elsewhere reloads.
    if (src != lastSource || taps.a != cacheIndexA || taps.b != cacheIndexB)
    {
        loadCache (taps, src);
        filteredUntil = taps.b;
    }
    lastSource = src;
}

template <int numChannels>
double SimpleResampler::readInStep (SimpleResampler* const* resamplers, float* const* dst, const float* const* src,
                                    int n, double position, std::span<const float> speeds, bool wrap) noexcept
{
    const auto* speedData = speeds.data();
    const auto count = (int) speeds.size();

    // The switches hold for the whole call, so each combination gets a loop of its own.
    if (wrap)
    {
        if (resamplers[0]->filterEnabled)
            return InStepRead<numChannels, true, true> (resamplers, src, n).run (dst, position, speedData, count);

        return InStepRead<numChannels, true, false> (resamplers, src, n).run (dst, position, speedData, count);
    }

    if (resamplers[0]->filterEnabled)
        return InStepRead<numChannels, false, true> (resamplers, src, n).run (dst, position, speedData, count);

    return InStepRead<numChannels, false, false> (resamplers, src, n).run (dst, position, speedData, count);
}

double SimpleResampler::resample (float* dst, const float* src, int n, double startPos, juce::Array<float>& speeds,
                                  bool wrap)
{
    return resample (dst, src, n, startPos, std::span<const float> (speeds.begin(), (size_t) speeds.size()), wrap);
}

double SimpleResampler::resample (float* dst, const float* src, int n, double startPos, std::span<const float> speeds,
                                  bool wrap)
{
    if (n < 1 || src == nullptr || dst == nullptr)
        return 0.0;

    beginRead (src, n, startPos, wrap);

    SimpleResampler* const self[] = {this};
    float* const outputs[] = {dst};
    const float* const sources[] = {src};
    return readInStep<1> (self, outputs, sources, n, startPos, speeds, wrap);
}

bool SimpleResampler::followsSameReadAs (const SimpleResampler& other) const noexcept
{
    // Equal cut-offs mean equal filter designs: the filters are only ever designed from that value.
    return filterEnabled == other.filterEnabled && cacheIndexA == other.cacheIndexA && cacheIndexB == other.cacheIndexB
           && filteredUntil == other.filteredUntil && lastForward == other.lastForward && lastSpeed == other.lastSpeed
           && designedCutoffHz == other.designedCutoffHz;
}

double SimpleResampler::resamplePair (SimpleResampler& first, SimpleResampler& second, float* firstDst,
                                      float* secondDst, const float* firstSrc, const float* secondSrc, int n,
                                      double startPos, juce::Array<float>& speeds, bool wrap)
{
    return resamplePair (first, second, firstDst, secondDst, firstSrc, secondSrc, n, startPos,
                         std::span<const float> (speeds.begin(), (size_t) speeds.size()), wrap);
}

double SimpleResampler::resamplePair (SimpleResampler& first, SimpleResampler& second, float* firstDst,
                                      float* secondDst, const float* firstSrc, const float* secondSrc, int n,
                                      double startPos, std::span<const float> speeds, bool wrap)
{
    if (n < 1 || firstSrc == nullptr || secondSrc == nullptr || firstDst == nullptr || secondDst == nullptr
        || !first.followsSameReadAs (second) || (firstSrc == first.lastSource) != (secondSrc == second.lastSource))
    {
        first.resample (firstDst, firstSrc, n, startPos, speeds, wrap);
        return second.resample (secondDst, secondSrc, n, startPos, speeds, wrap);
    }

    first.beginRead (firstSrc, n, startPos, wrap);
    second.beginRead (secondSrc, n, startPos, wrap);

    SimpleResampler* const pair[] = {&first, &second};
    float* const outputs[] = {firstDst, secondDst};
    const float* const sources[] = {firstSrc, secondSrc};
    return readInStep<2> (pair, outputs, sources, n, startPos, speeds, wrap);
}

double SimpleResampler::resampleConstantRate (float* dst, const float* src, int n, float startPos, int numOut,
                                              float speed, bool wrap)
{
    if (n < 1 || src == nullptr || dst == nullptr || numOut <= 0)
        return numOut > 0 ? (double) numOut * (double) speed : 0.0;

    const auto magnitude = std::abs (speed);
    refreshCoefficients (magnitude);

    const auto fast = magnitude > fastSpeed;
    const auto forward = speed >= 0.0f;
    const auto length = (double) n;

    double position = startPos;
    auto taps = tapsAt (position, n, wrap);
    loadCache (taps, src);
    filteredUntil = taps.b;

    for (int k = 0; k < numOut; ++k)
    {
        taps = tapsAt (position, n, wrap);

        if (fast && filterEnabled)
        {
            preFilterUntil (taps.b, src, n, forward, wrap);
        }
        else
        {
            filteredUntil = taps.b;
            reloadChangedCache (taps, src);
        }

        auto out = interpolate (taps, position);

        position = wrap ? wrapPosition (position + speed, length) : position + speed;

        if (!fast && filterEnabled)
            out = lowPasses.process (out);

        dst[k] = out;
    }

    if (fast && filterEnabled)
        primeAfterFastRead (position, src, n, forward, wrap);

    lowPasses.snapToZero();
    return (double) numOut * (double) speed;
}

void SimpleResampler::runThroughSections (juce::Array<float>& data)
{
    for (auto* section : sections)
    {
        for (auto& sample : data)
            sample = section->processSample (sample);

        section->snapToZero();
    }
}

double SimpleResampler::resampleBuffer (juce::Array<float>& out, juce::Array<float>& in)
{
    if (in.isEmpty())
        return 0.0;

    if (out.isEmpty())
        return 0.0;

    // The interpolator answers with a lead-in of its own latency (in input samples), so the loop is repeated
    // until one whole period lies beyond that lead-in and the filters' settling, and the output period is
    // taken from there. Every value is shifted so that the loop starts at 0.
    const auto inLength = in.size();
    const auto outLength = out.size();
    const auto ratio = (double) inLength / (double) outLength;
    const auto latency = (double) juce::Interpolators::WindowedSinc::getBaseLatency();
    const auto settlingPeriods = (int) std::ceil (latency / inLength) + 1;
    const auto copies = 2 * settlingPeriods + 2;

    const auto first = in.getFirst();
    loopBuffer.clearQuick();
    for (int copy = 0; copy < copies; ++copy)
        for (auto sample : in)
            loopBuffer.add (sample - first);

    const auto offset = settlingPeriods * outLength + juce::roundToInt (latency / ratio);
    loopOutput.resize (offset + outLength);

    // The exact length ratio, not the last design speed: a design is skipped for small changes and never
    // made with the filter off, and reading at another ratio would not close the loop.
    refreshCoefficients ((float) ratio);
    designEllipticSections();

    const auto readsFast = lastSpeed > (double) fastSpeed;

    if (filterEnabled && readsFast)
    {
        reset (0.0f);
        runThroughSections (loopBuffer);
    }

    juce::Interpolators::WindowedSinc interpolator;
    interpolator.process (ratio, loopBuffer.getRawDataPointer(), loopOutput.getRawDataPointer(), loopOutput.size(),
                          loopBuffer.size(), 0);

    if (filterEnabled && !readsFast)
        runThroughSections (loopOutput);

    float sum = 0.0f;
    for (int i = 0; i < outLength; ++i)
    {
        out.set (i, loopOutput[offset + i]);
        sum += out[i];
    }

    const auto mean = sum / (float) outLength;
    for (auto& sample : out)
        sample -= mean;

    return (double) outLength;
}
