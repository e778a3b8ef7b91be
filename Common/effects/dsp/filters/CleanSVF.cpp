#include "effects/dsp/filters/CleanSVF.h"

#include "effects/dsp/filters/FilterMath.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <typeinfo>
#include <utility>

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
inline V stageStep (V x, V& s1, V& s2, const StageCoefficients<V>& c) noexcept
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
/** The left channel in lane 0 and the right one in lane 1; lanes 2 and 3 carry what the shuffles leave there and
    are never stored. The packed operations give each lane exactly what the scalar ones give a channel. */
struct Lanes
{
    __m128 v;

    friend Lanes operator+ (Lanes a, Lanes b) noexcept { return {_mm_add_ps (a.v, b.v)}; }
    friend Lanes operator- (Lanes a, Lanes b) noexcept { return {_mm_sub_ps (a.v, b.v)}; }
    friend Lanes operator* (Lanes a, Lanes b) noexcept { return {_mm_mul_ps (a.v, b.v)}; }
};

Lanes lanesOf (float left, float right) noexcept { return {_mm_setr_ps (left, right, left, right)}; }

StageCoefficients<Lanes> pairedCoefficients (const StageCoefficients<float>& l,
                                             const StageCoefficients<float>& r) noexcept
{
    return {lanesOf (l.g, r.g),
            lanesOf (l.k, r.k),
            lanesOf (l.d, r.d),
            lanesOf (l.weight, r.weight),
            lanesOf (l.input, r.input),
            lanesOf (l.lowPass, r.lowPass),
            lanesOf (l.bandPass, r.bandPass),
            lanesOf (l.highPass, r.highPass),
            lanesOf (l.leak, r.leak)};
}

template <int terms>
void runStagePair (const StageCoefficients<Lanes>& coefficients, float (&s1)[2], float (&s2)[2], float* left,
                   float* right, int numSamples) noexcept
{
    const auto c = coefficients;
    auto state1 = lanesOf (s1[0], s1[1]), state2 = lanesOf (s2[0], s2[1]);
    int i = 0;

    // Four frames at a time: two loads and two stores per channel, the frames taken apart and put back together
    // by shuffles.
    for (; i + 4 <= numSamples; i += 4)
    {
        const auto l = _mm_loadu_ps (left + i), r = _mm_loadu_ps (right + i);
        const auto low = _mm_unpacklo_ps (l, r), high = _mm_unpackhi_ps (l, r);

        const auto y0 = stageStep<terms> (Lanes{low}, state1, state2, c);
        const auto y1 = stageStep<terms> (Lanes{_mm_movehl_ps (low, low)}, state1, state2, c);
        const auto y2 = stageStep<terms> (Lanes{high}, state1, state2, c);
        const auto y3 = stageStep<terms> (Lanes{_mm_movehl_ps (high, high)}, state1, state2, c);

        const auto first = _mm_movelh_ps (y0.v, y1.v), second = _mm_movelh_ps (y2.v, y3.v);
        _mm_storeu_ps (left + i, _mm_shuffle_ps (first, second, _MM_SHUFFLE (2, 0, 2, 0)));
        _mm_storeu_ps (right + i, _mm_shuffle_ps (first, second, _MM_SHUFFLE (3, 1, 3, 1)));
    }

    for (; i < numSamples; ++i)
    {
        const auto y = stageStep<terms> (lanesOf (left[i], right[i]), state1, state2, c);
        _mm_store_ss (left + i, y.v);
        _mm_store_ss (right + i, _mm_shuffle_ps (y.v, y.v, _MM_SHUFFLE (1, 1, 1, 1)));
    }

    float out[4];
    _mm_storeu_ps (out, state1.v);
    s1[0] = out[0];
    s1[1] = out[1];
    _mm_storeu_ps (out, state2.v);
    s2[0] = out[0];
    s2[1] = out[1];
}

using PairRunner = void (*) (const StageCoefficients<Lanes>&, float (&)[2], float (&)[2], float*, float*, int) noexcept;

template <int... terms>
constexpr std::array<PairRunner, sizeof...(terms)> pairRunnerTable (std::integer_sequence<int, terms...>) noexcept
{
    return {runStagePair<runnableTerms (terms)>...};
}

constexpr auto pairRunners = pairRunnerTable (std::make_integer_sequence<int, 64>());
#endif
} // namespace

CleanSVF::CleanSVF()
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

void CleanSVF::updateSlowCoefficients()
{
    blockCoefficientsStale = true;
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
    blockCoefficientsStale = true;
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
#if JUCE_USE_SSE_INTRINSICS
    // The two channels of one filter differ only in their cutoffs (the spread): run them side by side in the
    // lanes of one register, stage by stage, when their stages sum the same terms (they always do, as the two
    // instances share every setting but the stereo side).
    if (typeid (rightChannel) == typeid (*this))
    {
        auto& partner = static_cast<CleanSVF&> (rightChannel);
        if (blockCoefficientsStale)
            refreshBlockCoefficients();
        if (partner.blockCoefficientsStale)
            partner.refreshBlockCoefficients();

        auto sameTerms = partner.activeStages == activeStages;
        for (int j = 0; sameTerms && j < activeStages; ++j)
            sameTerms = blockTerms[j] == partner.blockTerms[j];

        if (sameTerms)
        {
            for (int j = 0; j < activeStages; ++j)
            {
                float first[2] = {s1[j], partner.s1[j]}, second[2] = {s2[j], partner.s2[j]};
                pairRunners[(size_t) blockTerms[j]](
                    pairedCoefficients (blockCoefficients[j], partner.blockCoefficients[j]), first, second, left, right,
                    numSamples);
                s1[j] = first[0];
                partner.s1[j] = first[1];
                s2[j] = second[0];
                partner.s2[j] = second[1];
            }
            return;
        }
    }
#endif

    FilterTopology::processStereoBlock (rightChannel, left, right, numSamples);
}

void CleanSVF::setFilterType (FilterType type)
{
    blockCoefficientsStale = true;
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
