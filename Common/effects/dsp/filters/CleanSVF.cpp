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

using LaneRunner = void (*) (const StageCoefficients<Lanes>&, Lanes&, Lanes&, float*, float*, int) noexcept;

template <int... terms>
constexpr std::array<LaneRunner, sizeof...(terms)> pairRunnerTable (std::integer_sequence<int, terms...>) noexcept
{
    return {runStagePair<runnableTerms (terms)>...};
}

template <int... terms>
constexpr std::array<LaneRunner, sizeof...(terms)> pipelineRunnerTable (std::integer_sequence<int, terms...>) noexcept
{
    return {runStagePipeline<runnableTerms (terms)>...};
}

constexpr auto pairRunners = pairRunnerTable (std::make_integer_sequence<int, 64>());
constexpr auto pipelineRunners = pipelineRunnerTable (std::make_integer_sequence<int, 64>());

/** The states of stage a in lanes 0 and 1 and of stage b in lanes 2 and 3 (a's again where it runs alone). */
void gatherStates (const StereoStage& a, const StereoStage& b, Lanes& s1, Lanes& s2) noexcept
{
    s1 = lanesOf (*a.leftState1, *a.rightState1, *b.leftState1, *b.rightState1);
    s2 = lanesOf (*a.leftState2, *a.rightState2, *b.leftState2, *b.rightState2);
}

/** Puts states back: lanes 0 and 1 to stage a, lanes 2 and 3 to stage b when there is one. */
void scatterStates (const StereoStage& a, const StereoStage* b, Lanes s1, Lanes s2) noexcept
{
    float out[4];
    _mm_storeu_ps (out, s1.v);
    *a.leftState1 = out[0], *a.rightState1 = out[1];
    if (b != nullptr)
        *b->leftState1 = out[2], *b->rightState1 = out[3];
    _mm_storeu_ps (out, s2.v);
    *a.leftState2 = out[0], *a.rightState2 = out[1];
    if (b != nullptr)
        *b->leftState2 = out[2], *b->rightState2 = out[3];
}

/** Runs stages one after another over a stereo block, two at a time in one pass, a last odd one alone, with the
    lanes and terms gathered for each pair. Where kept is given, the states each pair starts from are kept there
    (two entries a pair). */
void runStereoStages (const StereoStage* stages, int count, const StageCoefficients<Lanes>* lanes, const int* terms,
                      float* left, float* right, int numSamples, Lanes* kept) noexcept
{
    for (int k = 0; k < count; k += 2)
    {
        const auto& a = stages[k];
        const auto* b = k + 1 < count ? stages + k + 1 : nullptr;
        Lanes s1, s2;
        gatherStates (a, b != nullptr ? *b : a, s1, s2);
        if (kept != nullptr)
        {
            kept[k] = s1;
            kept[k + 1] = s2;
        }

        const auto& runners = b != nullptr ? pipelineRunners : pairRunners;
        runners[(size_t) terms[k / 2]](lanes[k / 2], s1, s2, left, right, numSamples);
        scatterStates (a, b, s1, s2);
    }
}

/** Puts back the states runStereoStages kept. */
void restoreStereoStages (const StereoStage* stages, int count, const Lanes* kept) noexcept
{
    for (int k = 0; k < count; k += 2)
        scatterStates (stages[k], k + 1 < count ? stages + k + 1 : nullptr, kept[k], kept[k + 1]);
}
#endif
} // namespace

CleanSVF::CleanSVF()
    : ownChain (std::make_unique<Chain> (1))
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

void CleanSVF::processStereoBlock (FilterTopology& rightChannel, float* left, float* right, int numSamples)
{
    // The two channels of one filter differ only in their cutoffs (the spread): run them side by side in the
    // lanes of one register, two stages at a time.
    FilterTopology* lefts[] = {this};
    FilterTopology* rights[] = {&rightChannel};
    if (ownChain->process (lefts, rights, 1, left, right, numSamples, false) == notRun)
        FilterTopology::processStereoBlock (rightChannel, left, right, numSamples);
}

//==============================================================================
#if JUCE_USE_SSE_INTRINSICS
struct CleanSVF::Chain::Plan
{
    explicit Plan (int maxFilters)
        : filters ((size_t) maxFilters)
        , stages ((size_t) (8 * maxFilters))
        , lanes ((size_t) (4 * maxFilters))
        , terms ((size_t) (4 * maxFilters))
        , kept ((size_t) (8 * maxFilters + 2))
    {
    }

    struct Member
    {
        std::uint64_t leftStamp = 0, rightStamp = 0;
    };

    std::vector<Member> filters;
    std::vector<StereoStage> stages;
    std::vector<StageCoefficients<Lanes>> lanes; // one per pair of stages, and one for a last odd stage
    std::vector<int> terms;
    std::vector<Lanes> kept; // the two states each pair started the block from
    int numFilters = 0, numStages = 0;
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

    for (int k = 0, pair = 0; k < numStages; k += 2, ++pair)
    {
        const auto& a = plan->stages[(size_t) k];
        const auto& b = k + 1 < numStages ? plan->stages[(size_t) k + 1] : a;
        plan->lanes[(size_t) pair] = coefficientLanes (a, b);
        plan->terms[(size_t) pair] = sharedTerms (a, b);
    }

    plan->numStages = numStages;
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

    const auto numStages = plan->numStages;
    const auto* stages = plan->stages.data();

    // The states are kept, so that a block that goes non-finite can be taken back and run filter by filter.
    auto* kept = checkFinite ? plan->kept.data() : nullptr;
    runStereoStages (stages, numStages, plan->lanes.data(), plan->terms.data(), left, right, numSamples, kept);

    if (!checkFinite || allFinite (left, right, numSamples))
        return finite;

    restoreStereoStages (stages, numStages, kept);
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
