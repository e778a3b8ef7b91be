#include "effects/dsp/filters/CleanSVF.h"

#include "effects/dsp/filters/FilterMath.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>
#include <vector>

#if JUCE_USE_SSE_INTRINSICS
#include <xmmintrin.h>
#endif

namespace
{
template <typename V>
using StageCoefficients = StateVariableStages::Coefficients<V>;

constexpr float stateLeak = 0.999999f; // keeps the low-pass integrator from holding DC for ever

// Which terms a stage's output sums, as template flags: the filter types leave most mix weights at zero, and a
// stage that is whole needs no cross-fade with its input.
enum StageTerms
{
    inputTerm = 8,    // the input, at a weight of exactly one
    lowPassTerm = 4,  // the low-pass output times its weight
    bandPassTerm = 2, // the band-pass output times its weight (which holds the factor 2 r)
    highPassTerm = 1, // the high-pass output times its weight
    allTerms = 16,    // the general sum, for an input weight other than zero and one
    partialStage = 32 // a stage weight other than one
};

template <bool first, typename V>
inline V addTerm (V sum, V term) noexcept
{
    if constexpr (first)
        return term;
    else
        return sum + term;
}

/** One sample through a stage, with the same operations in the same order as processSample. The terms whose
    weight is zero are left out of the sum (and an input weight of one is not multiplied): a zero product added
    to a non-zero sum changes nothing, so every finite result stays as it was. A stage weight of one is not
    multiplied either, which is exact. */
template <int terms, typename V>
[[gnu::always_inline]] inline V stageStep (V x, V& s1, V& s2, const StageCoefficients<V>& c) noexcept
{
    const auto hp = (x - s2 - c.k * s1) * c.d;
    const auto bp = c.g * hp + s1;
    const auto lp = c.g * bp + s2;
    s1 = bp + bp - s1;
    s2 = (lp + lp - s2) * c.leak;

    // The input starts the sum where it belongs to it; otherwise the first output term replaces it.
    auto y = x;
    if constexpr ((terms & allTerms) != 0)
    {
        y = c.input * x + c.lowPass * lp + c.bandPass * bp + c.highPass * hp;
    }
    else
    {
        constexpr bool withInput = (terms & inputTerm) != 0, withLowPass = (terms & lowPassTerm) != 0,
                       withBandPass = (terms & bandPassTerm) != 0, withHighPass = (terms & highPassTerm) != 0;
        if constexpr (withLowPass)
            y = addTerm<!withInput> (y, c.lowPass * lp);
        if constexpr (withBandPass)
            y = addTerm<!(withInput || withLowPass)> (y, c.bandPass * bp);
        if constexpr (withHighPass)
            y = addTerm<!(withInput || withLowPass || withBandPass)> (y, c.highPass * hp);
    }

    if constexpr ((terms & partialStage) != 0)
        return x + c.weight * (y - x);
    else
        return x + (y - x);
}

/** The flags of a stage's mix; no output term at all takes the general sum. */
int stageTermsOf (const StageCoefficients<float>& c) noexcept
{
    auto terms = c.weight != 1.0f ? (int) partialStage : 0;
    if (c.input != 0.0f && c.input != 1.0f)
        return terms | allTerms;

    const auto outputs = (c.input == 1.0f ? (int) inputTerm : 0) | (c.lowPass != 0.0f ? (int) lowPassTerm : 0)
                         | (c.bandPass != 0.0f ? (int) bandPassTerm : 0)
                         | (c.highPass != 0.0f ? (int) highPassTerm : 0);
    return terms | (outputs != 0 ? outputs : (int) allTerms);
}

template <int terms>
void runStage (const StageCoefficients<float>& coefficients, float& s1, float& s2, float* samples,
               int numSamples) noexcept
{
    // Locals, so that the stores to the samples cannot be taken to change the coefficients or the state.
    const auto c = coefficients;
    auto state1 = s1, state2 = s2;

    for (int i = 0; i < numSamples; ++i)
        samples[i] = stageStep<terms> (samples[i], state1, state2, c);

    s1 = state1;
    s2 = state2;
}

using StageRunner = void (*) (const StageCoefficients<float>&, float&, float&, float*, int) noexcept;

/** A set of flags without any term of the sum stands for the general sum. */
constexpr int runnableTerms (int terms) noexcept
{
    return (terms & (allTerms | inputTerm | lowPassTerm | bandPassTerm | highPassTerm)) == 0 ? terms | allTerms : terms;
}

template <int... terms>
constexpr std::array<StageRunner, sizeof...(terms)> stageRunnerTable (std::integer_sequence<int, terms...>) noexcept
{
    return {runStage<runnableTerms (terms)>...};
}

// Indexed by the flags.
constexpr auto stageRunners = stageRunnerTable (std::make_integer_sequence<int, 64>());

#if JUCE_USE_SSE_INTRINSICS
/** Four lanes of one stage's arithmetic: the left and right channels of a stage in lanes 0 and 1, and those of
    the stage after it, one frame behind, in lanes 2 and 3 (or copies, never stored, where a stage runs alone).
    The packed operations give each lane exactly what the scalar ones give a channel. */
struct Lanes
{
    __m128 v;

    friend Lanes operator+ (Lanes a, Lanes b) noexcept { return {_mm_add_ps (a.v, b.v)}; }
    friend Lanes operator- (Lanes a, Lanes b) noexcept { return {_mm_sub_ps (a.v, b.v)}; }
    friend Lanes operator* (Lanes a, Lanes b) noexcept { return {_mm_mul_ps (a.v, b.v)}; }
};

Lanes lanesOf (float a, float b, float c, float d) noexcept { return {_mm_setr_ps (a, b, c, d)}; }

template <int lane>
float laneOf (Lanes v) noexcept
{
    return _mm_cvtss_f32 (_mm_shuffle_ps (v.v, v.v, _MM_SHUFFLE (lane, lane, lane, lane)));
}

/** One stage of a stereo filter: each channel's gathered coefficients and state. */
struct StereoStage
{
    const StageCoefficients<float>* left;
    const StageCoefficients<float>* right;
    float *leftState1, *leftState2, *rightState1, *rightState2;
    int leftTerms, rightTerms;
};

/** The coefficients of stage a in lanes 0 and 1 and of stage b in lanes 2 and 3. */
StageCoefficients<Lanes> coefficientLanes (const StereoStage& a, const StereoStage& b) noexcept
{
    const auto &w = *a.left, &x = *a.right, &y = *b.left, &z = *b.right;
    return {lanesOf (w.g, x.g, y.g, z.g),
            lanesOf (w.k, x.k, y.k, z.k),
            lanesOf (w.d, x.d, y.d, z.d),
            lanesOf (w.weight, x.weight, y.weight, z.weight),
            lanesOf (w.input, x.input, y.input, z.input),
            lanesOf (w.lowPass, x.lowPass, y.lowPass, z.lowPass),
            lanesOf (w.bandPass, x.bandPass, y.bandPass, z.bandPass),
            lanesOf (w.highPass, x.highPass, y.highPass, z.highPass),
            lanesOf (w.leak, x.leak, y.leak, z.leak)};
}

/** The terms that serve every lane. A term whose weight is zero in some lanes may be summed in them all, which
    changes no finite result; inputs of weight one in some lanes and zero in others take the general sum. */
int sharedTerms (const StereoStage& a, const StereoStage& b) noexcept
{
    auto terms = a.leftTerms | a.rightTerms | b.leftTerms | b.rightTerms;
    const auto inputs = ((a.left->input == 1.0f) ? 1 : 2) | ((a.right->input == 1.0f) ? 1 : 2)
                        | ((b.left->input == 1.0f) ? 1 : 2) | ((b.right->input == 1.0f) ? 1 : 2);

    if (inputs == 3)
        terms |= allTerms;
    return (terms & allTerms) != 0 ? (terms & partialStage) | allTerms : terms;
}

/** Runs stage a, then stage b, over a stereo block in one pass: at frame i the lanes hold a's input of frame i and
    b's input of frame i - 1, a's output of the frame before. The first frame runs a alone and the last runs b
    alone, each keeping the other stage's state as it was. */
template <int terms>
void runStagePipeline (const StageCoefficients<Lanes>& coefficients, Lanes& state1, Lanes& state2, float* left,
                       float* right, int numSamples) noexcept
{
    if (numSamples <= 0)
        return;

    const auto c = coefficients;
    auto s1 = state1, s2 = state2;
    constexpr auto firstHalf = _MM_SHUFFLE (3, 2, 1, 0);
    __m128 previous;
    auto i = 1;

    if (numSamples >= 4)
    {
        // The first four frames as the loop below takes four, but with a running alone at the first (b's lanes take
        // a copy of it, and b's state is put back after): b's outputs of frames 0 to 2 go out, and what lands in
        // frame 3 is written again by the next store, after its input was read.
        const auto l = _mm_loadu_ps (left), r = _mm_loadu_ps (right);
        const auto low = _mm_unpacklo_ps (l, r), high = _mm_unpackhi_ps (l, r);

        const auto y0 = stageStep<terms> (Lanes{_mm_movelh_ps (low, low)}, s1, s2, c);
        s1 = {_mm_shuffle_ps (s1.v, state1.v, firstHalf)};
        s2 = {_mm_shuffle_ps (s2.v, state2.v, firstHalf)};
        const auto y1 = stageStep<terms> (Lanes{_mm_shuffle_ps (low, y0.v, _MM_SHUFFLE (1, 0, 3, 2))}, s1, s2, c);
        const auto y2 = stageStep<terms> (Lanes{_mm_shuffle_ps (high, y1.v, _MM_SHUFFLE (1, 0, 1, 0))}, s1, s2, c);
        const auto y3 = stageStep<terms> (Lanes{_mm_shuffle_ps (high, y2.v, _MM_SHUFFLE (1, 0, 3, 2))}, s1, s2, c);
        previous = y3.v;

        const auto first = _mm_movehl_ps (y2.v, y1.v), second = _mm_movehl_ps (y3.v, y3.v);
        _mm_storeu_ps (left, _mm_shuffle_ps (first, second, _MM_SHUFFLE (2, 0, 2, 0)));
        _mm_storeu_ps (right, _mm_shuffle_ps (first, second, _MM_SHUFFLE (3, 1, 3, 1)));
        i = 4;
    }
    else
    {
        previous = stageStep<terms> (lanesOf (left[0], right[0], left[0], right[0]), s1, s2, c).v;
        s1 = {_mm_shuffle_ps (s1.v, state1.v, firstHalf)};
        s2 = {_mm_shuffle_ps (s2.v, state2.v, firstHalf)};
    }

    // Four frames at a time: the frames taken apart by unpacking, each joined to a's output of the frame before,
    // and b's four outputs (one frame behind) put back together by shuffles.
    for (; i + 4 <= numSamples; i += 4)
    {
        const auto l = _mm_loadu_ps (left + i), r = _mm_loadu_ps (right + i);
        const auto low = _mm_unpacklo_ps (l, r), high = _mm_unpackhi_ps (l, r);

        const auto y0 = stageStep<terms> (Lanes{_mm_shuffle_ps (low, previous, _MM_SHUFFLE (1, 0, 1, 0))}, s1, s2, c);
        const auto y1 = stageStep<terms> (Lanes{_mm_shuffle_ps (low, y0.v, _MM_SHUFFLE (1, 0, 3, 2))}, s1, s2, c);
        const auto y2 = stageStep<terms> (Lanes{_mm_shuffle_ps (high, y1.v, _MM_SHUFFLE (1, 0, 1, 0))}, s1, s2, c);
        const auto y3 = stageStep<terms> (Lanes{_mm_shuffle_ps (high, y2.v, _MM_SHUFFLE (1, 0, 3, 2))}, s1, s2, c);
        previous = y3.v;

        const auto first = _mm_movehl_ps (y1.v, y0.v), second = _mm_movehl_ps (y3.v, y2.v);
        _mm_storeu_ps (left + i - 1, _mm_shuffle_ps (first, second, _MM_SHUFFLE (2, 0, 2, 0)));
        _mm_storeu_ps (right + i - 1, _mm_shuffle_ps (first, second, _MM_SHUFFLE (3, 1, 3, 1)));
    }

    for (; i < numSamples; ++i)
    {
        const auto in = lanesOf (left[i], right[i], left[i], right[i]).v;
        const auto y = stageStep<terms> (Lanes{_mm_shuffle_ps (in, previous, _MM_SHUFFLE (1, 0, 1, 0))}, s1, s2, c);
        previous = y.v;
        _mm_store_ss (left + i - 1, _mm_movehl_ps (y.v, y.v));
        _mm_store_ss (right + i - 1, _mm_shuffle_ps (y.v, y.v, _MM_SHUFFLE (3, 3, 3, 3)));
    }

    const auto kept1 = s1, kept2 = s2;
    const auto y = stageStep<terms> (Lanes{_mm_shuffle_ps (previous, previous, _MM_SHUFFLE (1, 0, 1, 0))}, s1, s2, c);
    state1 = {_mm_shuffle_ps (kept1.v, s1.v, firstHalf)};
    state2 = {_mm_shuffle_ps (kept2.v, s2.v, firstHalf)};
    _mm_store_ss (left + numSamples - 1, _mm_movehl_ps (y.v, y.v));
    _mm_store_ss (right + numSamples - 1, _mm_shuffle_ps (y.v, y.v, _MM_SHUFFLE (3, 3, 3, 3)));
}

/** Runs one stage over a stereo block, the channels in lanes 0 and 1. */
template <int terms>
void runStagePair (const StageCoefficients<Lanes>& coefficients, Lanes& state1, Lanes& state2, float* left,
                   float* right, int numSamples) noexcept
{
    const auto c = coefficients;
    auto s1 = state1, s2 = state2;
    int i = 0;

    // Four frames at a time: two loads and two stores per channel, the frames taken apart and put back together
    // by shuffles.
    for (; i + 4 <= numSamples; i += 4)
    {
        const auto l = _mm_loadu_ps (left + i), r = _mm_loadu_ps (right + i);
        const auto low = _mm_unpacklo_ps (l, r), high = _mm_unpackhi_ps (l, r);

        const auto y0 = stageStep<terms> (Lanes{low}, s1, s2, c);
        const auto y1 = stageStep<terms> (Lanes{_mm_movehl_ps (low, low)}, s1, s2, c);
        const auto y2 = stageStep<terms> (Lanes{high}, s1, s2, c);
        const auto y3 = stageStep<terms> (Lanes{_mm_movehl_ps (high, high)}, s1, s2, c);

        const auto first = _mm_movelh_ps (y0.v, y1.v), second = _mm_movelh_ps (y2.v, y3.v);
        _mm_storeu_ps (left + i, _mm_shuffle_ps (first, second, _MM_SHUFFLE (2, 0, 2, 0)));
        _mm_storeu_ps (right + i, _mm_shuffle_ps (first, second, _MM_SHUFFLE (3, 1, 3, 1)));
    }

    for (; i < numSamples; ++i)
    {
        const auto y = stageStep<terms> (lanesOf (left[i], right[i], left[i], right[i]), s1, s2, c);
        _mm_store_ss (left + i, y.v);
        _mm_store_ss (right + i, _mm_shuffle_ps (y.v, y.v, _MM_SHUFFLE (1, 1, 1, 1)));
    }

    state1 = s1;
    state2 = s2;
}

/** Where the states of one stage of a stereo filter live: each channel's two integrator states. */
struct StatePlaces
{
    float *left1, *right1, *left2, *right2;
};

struct StagePass;
using PassRunner = void (*) (const StagePass&, float*, float*, int) noexcept;

/** One pass over a stereo block: stage a, then stage b in the same pass, their coefficients in lanes, where their
    states live and the runner for their terms. A stage that runs alone is its own b: its places twice, whose
    lanes 2 and 3 are never stored. */
struct StagePass
{
    StageCoefficients<Lanes> lanes;
    StatePlaces a, b;
    PassRunner runner;
};

/** The states of a pass: stage a's in lanes 0 and 1, stage b's in lanes 2 and 3 (a's again where it runs alone). */
inline void gatherPass (const StagePass& p, Lanes& s1, Lanes& s2) noexcept
{
    s1 = lanesOf (*p.a.left1, *p.a.right1, *p.b.left1, *p.b.right1);
    s2 = lanesOf (*p.a.left2, *p.a.right2, *p.b.left2, *p.b.right2);
}

inline void gatherAlonePass (const StagePass& p, Lanes& s1, Lanes& s2) noexcept
{
    const auto l1 = *p.a.left1, r1 = *p.a.right1, l2 = *p.a.left2, r2 = *p.a.right2;
    s1 = lanesOf (l1, r1, l1, r1);
    s2 = lanesOf (l2, r2, l2, r2);
}

/** Puts states back to a pass: lanes 2 and 3 to stage b unless it is a running alone, then lanes 0 and 1 to a (so
    that a's own lanes win where a is its own b). */
template <bool withB>
inline void scatterPass (const StagePass& p, Lanes s1, Lanes s2) noexcept
{
    if constexpr (withB)
    {
        *p.b.left1 = laneOf<2> (s1), *p.b.right1 = laneOf<3> (s1);
        *p.b.left2 = laneOf<2> (s2), *p.b.right2 = laneOf<3> (s2);
    }
    *p.a.left1 = laneOf<0> (s1), *p.a.right1 = laneOf<1> (s1);
    *p.a.left2 = laneOf<0> (s2), *p.a.right2 = laneOf<1> (s2);
}

/** Runs a pass: its states gathered, its stages over the block (a lone stage with the pair kernel, two with the
    pipeline) and the states put back. */
template <int terms, bool alone>
void runPass (const StagePass& p, float* left, float* right, int numSamples) noexcept
{
    Lanes s1, s2;
    if constexpr (alone)
    {
        gatherAlonePass (p, s1, s2);
        runStagePair<terms> (p.lanes, s1, s2, left, right, numSamples);
    }
    else
    {
        gatherPass (p, s1, s2);
        runStagePipeline<terms> (p.lanes, s1, s2, left, right, numSamples);
    }
    scatterPass<!alone> (p, s1, s2);
}

template <bool alone, int... terms>
constexpr std::array<PassRunner, sizeof...(terms)> passRunnerTable (std::integer_sequence<int, terms...>) noexcept
{
    return {runPass<runnableTerms (terms), alone>...};
}

// Indexed by the flags.
constexpr auto aloneRunners = passRunnerTable<true> (std::make_integer_sequence<int, 64>());
constexpr auto pipelineRunners = passRunnerTable<false> (std::make_integer_sequence<int, 64>());

/** The pass that runs stage a and then stage b, or a alone where b is a itself. */
StagePass passOf (const StereoStage& a, const StereoStage& b) noexcept
{
    const auto alone = &a == &b;
    const auto placesOf = [] (const StereoStage& s) -> StatePlaces {
        return {s.leftState1, s.rightState1, s.leftState2, s.rightState2};
    };
    return {coefficientLanes (a, b), placesOf (a), placesOf (b),
            (alone ? aloneRunners : pipelineRunners)[(size_t) sharedTerms (a, b)]};
}
#endif
} // namespace

#if JUCE_USE_SSE_INTRINSICS
struct CleanSVF::StereoPlan
{
    // Stamps are never zero, so a new plan matches no pair.
    std::uint64_t leftStamp = 0, rightStamp = 0;
    /** None when the partner is no cascade of as many stages: the pair then runs through the general loops. */
    int numPasses = 0;
    StagePass passes[4];
};
#else
struct CleanSVF::StereoPlan
{
};
#endif

CleanSVF::CleanSVF()
    : stereoPlan (std::make_unique<StereoPlan>())
{
    mainParams[2] = {"Spread",
                     0.0f,
                     100.0f,
                     0.0f,
                     -1.0f,
                     "%",
                     "Spread\nStereo filter spread. Higher values create a wider stereo image by offsetting the "
                     "cutoff between left and right channels."};
    mainParams[3].helpText = "Slope\nControls the steepness of the filter roll-off. Higher values provide sharper "
                             "attenuation.";
    shelfParams[1].helpText = "Boost/Cut\nShelving boost or cut at the cutoff frequency.";
    shelfParams[2] = {
        "Spread", 0.0f, 100.0f, 0.0f, -1.0f, "%", "Spread\nStereo filter spread for the shelving filter."};
}

void CleanSVF::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = (float) spec.sampleRate;
    CleanSVF::setFilterType (filterType);
    reset();
}

void CleanSVF::reset()
{
    std::fill (std::begin (s1), std::end (s1), 0.0f);
    std::fill (std::begin (s2), std::end (s2), 0.0f);
}

void CleanSVF::setFilterParams (float newCutoff, float newResonance, float drive, float order)
{
    cutoff = newCutoff;
    resonance = newResonance;

    if (updateCounter == 0)
    {
        spread = drive * 0.01f;
        // The stage slots and the Q table end at eight stages.
        stageCount = FilterMath::stageCountForSlope (order * 0.0833333f, filterType, peakQ);
        boost = FilterTypes::isShelf (filterType) ? newResonance : 0.0f;
        updateSlowCoefficients();
    }

    computeCoefficients();
    updateCounter = updateCounter + 1 < updatePeriod ? updateCounter + 1 : 0;
}

void CleanSVF::markCoefficientsChanged() noexcept
{
    blockCoefficientsStale = true;
    markChanged();
}

void CleanSVF::updateSlowCoefficients()
{
    markCoefficientsChanged();
    const auto layout = FilterMath::stageLayout (stageCount);
    inverseStageCount = layout.inverseCount;
    activeStages = layout.active;
    FilterMath::fadeSilentStages (s1, s2, activeStages);

    spreadFactor = std::exp2 ((2.0f * stereoSide - 1.0f) * spread * 0.5f);

    const auto stageGainValue = FilterMath::perStageGain (boost, layout.count);
    const auto lp = (float) (mix[lowPassMix] + mix[lowPassSlope] * (stageGainValue - 1.0));
    const auto bp = (float) (mix[bandPassMix] + mix[bandPassSlope] * (stageGainValue - 1.0));
    const auto hp = (float) (mix[highPassMix] + mix[highPassSlope] * (stageGainValue - 1.0));

    FilterMath::interpolateButterworthQ (layout.count, stageQ);
    FilterMath::stageWeights (layout.count, stageWeight);

    for (int j = 0; j < 8; ++j)
    {
        gain[j] = stageGainValue;
        lowPassCoefficient[j] = lp;
        bandPassCoefficient[j] = bp;
        highPassCoefficient[j] = hp;
    }
}

void CleanSVF::computeCoefficients()
{
    markCoefficientsChanged();
    const auto gValue = FilterMath::cutoffCoefficient (cutoff * spreadFactor, sampleRate);

    if (filterType == FilterTypes::peak)
    {
        const auto rValue = std::max (0.5f / (peakQ * FilterMath::peakBoostFactor (boost)), 0.01f);
        std::fill (std::begin (r), std::end (r), rValue);
    }
    else
    {
        // The resonance reads as a gain of 2.7 res - 3 dB at the cutoff, plus the 3 dB the Butterworth Qs
        // lose there, spread evenly over the stages.
        const auto isPlainShelf = filterType == FilterTypes::lowShelf || filterType == FilterTypes::highShelf
                                  || filterType == FilterTypes::morphShelfPeakShelf;
        const auto scale =
            isPlainShelf
                ? 1.0f
                : std::exp2 (((resonance * 0.1f * 27.0f - 3.0f) / 20.0f + 0.150515f) * inverseStageCount * 3.321928f);

        for (int j = 0; j < 8; ++j)
            r[j] = std::max (0.5f / (scale * stageQ[j]), 0.01f);
    }

    for (int j = 0; j < 8; ++j)
    {
        g[j] = gValue;
        k[j] = gValue + 2.0f * r[j];
        d[j] = 1.0f / (1.0f + gValue * k[j]);
    }
}

float CleanSVF::processSample (float x)
{
    const auto in = (float) mix[inputMix];

    for (int j = 0; j < activeStages; ++j)
    {
        const auto hp = (x - s2[j] - k[j] * s1[j]) * d[j];
        const auto bp = g[j] * hp + s1[j];
        const auto lp = g[j] * bp + s2[j];
        s1[j] = 2.0f * bp - s1[j];
        s2[j] = (2.0f * lp - s2[j]) * stateLeak;

        const auto y = in * x + lowPassCoefficient[j] * lp + bandPassCoefficient[j] * 2.0f * r[j] * bp
                       + highPassCoefficient[j] * hp;
        x += stageWeight[j] * (y - x);
    }

    return x;
}

void CleanSVF::refreshBlockCoefficients() noexcept
{
    for (int j = 0; j < activeStages; ++j)
    {
        auto& c = blockCoefficients[j];
        c = {g[j],
             k[j],
             d[j],
             stageWeight[j],
             (float) mix[inputMix],
             lowPassCoefficient[j],
             bandPassCoefficient[j] * 2.0f * r[j],
             highPassCoefficient[j],
             stateLeak};
        blockTerms[j] = stageTermsOf (c);
    }

    blockCoefficientsStale = false;
}

void CleanSVF::processBlock (float* samples, int numSamples)
{
    if (blockCoefficientsStale)
        refreshBlockCoefficients();

    // Stage by stage over the whole block: each stage only feeds the next, so the order of the loops does not
    // change a single operation, and a stage's coefficients and state stay in registers.
    for (int j = 0; j < activeStages; ++j)
        stageRunners[(size_t) blockTerms[j]](blockCoefficients[j], s1[j], s2[j], samples, numSamples);
}

CleanSVF::~CleanSVF() = default;

void CleanSVF::processStereoBlock (FilterTopology& rightChannel, float* left, float* right, int numSamples)
{
#if JUCE_USE_SSE_INTRINSICS
    // The two channels of one filter differ only in their cutoffs (the spread): run them side by side in the
    // lanes of one register, two stages at a time, as a chain of this one filter would. The passes are gathered
    // when a stamp moved and kept otherwise: the same stamps are the same two instances (so the states are where
    // they were) with the same coefficients.
    // Most cascades run in one pass (one or two stages), which needs nothing more than its runner.
    const auto& plan = *stereoPlan;
    if (plan.leftStamp == getStamp() && plan.rightStamp == rightChannel.getStamp() && plan.numPasses == 1)
        return plan.passes[0].runner (plan.passes[0], left, right, numSamples);
#endif
    processStereoPasses (rightChannel, left, right, numSamples);
}

// Apart, so that the one-pass block above needs no frame of its own.
[[gnu::noinline]] void CleanSVF::processStereoPasses (FilterTopology& rightChannel, float* left, float* right,
                                                      int numSamples)
{
#if JUCE_USE_SSE_INTRINSICS
    auto& plan = *stereoPlan;
    if (plan.leftStamp != getStamp() || plan.rightStamp != rightChannel.getStamp())
        planStereo (rightChannel);

    if (plan.numPasses > 0)
    {
        for (const auto *pass = plan.passes, *end = pass + plan.numPasses; pass != end; ++pass)
            pass->runner (*pass, left, right, numSamples);
        return;
    }
#endif
    FilterTopology::processStereoBlock (rightChannel, left, right, numSamples);
}

void CleanSVF::planStereo (FilterTopology& rightChannel) noexcept
{
#if JUCE_USE_SSE_INTRINSICS
    auto& plan = *stereoPlan;
    plan.leftStamp = getStamp();
    plan.rightStamp = rightChannel.getStamp();
    plan.numPasses = 0;
    auto* other = rightChannel.asCascade();
    if (other == nullptr || other->activeStages != activeStages)
        return;

    if (blockCoefficientsStale)
        refreshBlockCoefficients();
    if (other->blockCoefficientsStale)
        other->refreshBlockCoefficients();

    StereoStage stages[8];
    for (int j = 0; j < activeStages; ++j)
        stages[j] = {&blockCoefficients[j], &other->blockCoefficients[j], &s1[j], &s2[j], &other->s1[j], &other->s2[j],
                     blockTerms[j],         other->blockTerms[j]};

    for (int j = 0; j < activeStages; j += 2)
        plan.passes[plan.numPasses++] = passOf (stages[j], stages[j + 1 < activeStages ? j + 1 : j]);
#else
    juce::ignoreUnused (rightChannel);
#endif
}

//==============================================================================
#if JUCE_USE_SSE_INTRINSICS
struct CleanSVF::Chain::Plan
{
    explicit Plan (int maxFilters)
        : filters ((size_t) maxFilters)
        , stages ((size_t) (8 * maxFilters))
        , passes ((size_t) (4 * maxFilters))
        , kept ((size_t) (8 * maxFilters))
    {
    }

    struct Member
    {
        std::uint64_t leftStamp = 0, rightStamp = 0;
    };

    std::vector<Member> filters;
    std::vector<StereoStage> stages;
    std::vector<StagePass> passes; // one per pair of stages, and one for a last odd stage
    std::vector<Lanes> kept;       // the two states each pass started the block from
    int numFilters = 0, numPasses = 0;
};
#else
struct CleanSVF::Chain::Plan
{
    explicit Plan (int) {}
};
#endif

CleanSVF::Chain::Chain (int maximum)
    : maxFilters (std::max (1, maximum))
    , plan (std::make_unique<Plan> (maxFilters))
{
}

CleanSVF::Chain::~Chain() = default;

bool CleanSVF::Chain::isCurrent (FilterTopology* const* lefts, FilterTopology* const* rights, int count) const noexcept
{
#if JUCE_USE_SSE_INTRINSICS
    if (count != plan->numFilters)
        return false;

    // No other instance, nor this one after a change, carries the stamp an instance had when it was gathered: the
    // same stamps are the same instances (at the same addresses) with the same coefficients.
    const auto* members = plan->filters.data();
    auto same = true;
    for (int f = 0; f < count; ++f)
        same &= (lefts[f]->getStamp() == members[f].leftStamp) & (rights[f]->getStamp() == members[f].rightStamp);
    return same;
#else
    juce::ignoreUnused (lefts, rights, count);
    return false;
#endif
}

bool CleanSVF::Chain::gather (FilterTopology* const* lefts, FilterTopology* const* rights, int count) noexcept
{
#if JUCE_USE_SSE_INTRINSICS
    plan->numFilters = 0;
    auto numStages = 0;

    for (int f = 0; f < count; ++f)
    {
        auto* l = lefts[f]->asCascade();
        auto* r = rights[f]->asCascade();
        if (l == nullptr || r == nullptr || l->activeStages != r->activeStages)
            return false;

        if (l->blockCoefficientsStale)
            l->refreshBlockCoefficients();
        if (r->blockCoefficientsStale)
            r->refreshBlockCoefficients();

        plan->filters[(size_t) f] = {l->getStamp(), r->getStamp()};
        for (int j = 0; j < l->activeStages; ++j)
            plan->stages[(size_t) numStages++] = {
                &l->blockCoefficients[j], &r->blockCoefficients[j], &l->s1[j], &l->s2[j], &r->s1[j], &r->s2[j],
                l->blockTerms[j],         r->blockTerms[j]};
    }

    plan->numPasses = 0;
    for (int k = 0; k < numStages; k += 2)
    {
        const auto& a = plan->stages[(size_t) k];
        plan->passes[(size_t) plan->numPasses++] = passOf (a, k + 1 < numStages ? plan->stages[(size_t) k + 1] : a);
    }

    plan->numFilters = count;
    return true;
#else
    juce::ignoreUnused (lefts, rights, count);
    return false;
#endif
}

CleanSVF::ChainResult CleanSVF::Chain::process (FilterTopology* const* lefts, FilterTopology* const* rights, int count,
                                                float* left, float* right, int numSamples, bool checkFinite) noexcept
{
#if JUCE_USE_SSE_INTRINSICS
    if (count < 1 || count > maxFilters)
        return notRun;

    if (!isCurrent (lefts, rights, count) && !gather (lefts, rights, count))
    {
        plan->numFilters = 0;
        return notRun;
    }

    const auto* passes = plan->passes.data();
    const auto numPasses = plan->numPasses;

    if (!checkFinite)
    {
        for (int k = 0; k < numPasses; ++k)
            passes[k].runner (passes[k], left, right, numSamples);
        return finite;
    }

    // The states are kept, so that a block that goes non-finite can be taken back and run filter by filter.
    auto* kept = plan->kept.data();
    for (int k = 0; k < numPasses; ++k)
    {
        gatherPass (passes[k], kept[2 * k], kept[2 * k + 1]);
        passes[k].runner (passes[k], left, right, numSamples);
    }

    if (allFinite (left, right, numSamples))
        return finite;

    for (int k = 0; k < numPasses; ++k)
        scatterPass<true> (passes[k], kept[2 * k], kept[2 * k + 1]);
    return notFinite;
#else
    juce::ignoreUnused (lefts, rights, count, left, right, numSamples, checkFinite);
    return notRun;
#endif
}

void CleanSVF::setFilterType (FilterType type)
{
    markCoefficientsChanged();
    filterType = type;
    loadStateVariableMix (type);
}

float CleanSVF::displayCoefficient (int stage, float) const { return g[stage]; }

float CleanSVF::getMagnitudeForFrequency (float frequency, float rate) const
{
    if (rate <= 0.0f)
        return 1.0f;

    const auto t = FilterMath::displayFrequency (frequency, rate);
    float shownG[8];
    for (int j = 0; j < 8; ++j)
        shownG[j] = displayCoefficient (j, rate);

    return (float) FilterMath::stateVariableCascadeMagnitude (filterType, t, shownG, r, gain, stageWeight);
}

void LinearSVF::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = (float) spec.sampleRate;
    CleanSVF::setFilterType (filterType);
    updateSlowCoefficients();
    computeCoefficients();
    reset();
}

void LinearSVF::setFilterType (FilterType type)
{
    CleanSVF::setFilterType (type);
    updateSlowCoefficients();
}

float LinearSVF::displayCoefficient (int, float rate) const { return FilterMath::displayFrequency (cutoff, rate); }
