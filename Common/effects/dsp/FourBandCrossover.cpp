#include "effects/dsp/FourBandCrossover.h"

#include <juce_core/juce_core.h>

#if JUCE_USE_SSE_INTRINSICS
#include <xmmintrin.h>
#endif

namespace
{
#if JUCE_USE_SSE_INTRINSICS
/** Four stages of the tree stepped at once, one per lane, each with the scalar stage's operations in the
    scalar's order: the same bits in every lane as StereoSVF::tick. */
struct FourStages
{
    __m128 g, h, a, s1, s2;

    /** Lane i runs stage stages[i] on channel channels[i]. */
    static FourStages load (const StereoSVF* const (&stages)[4], const int (&channels)[4]) noexcept
    {
        FourStages f;
        f.g = _mm_setr_ps (stages[0]->g, stages[1]->g, stages[2]->g, stages[3]->g);
        f.h = _mm_setr_ps (stages[0]->h, stages[1]->h, stages[2]->h, stages[3]->h);
        f.a = _mm_setr_ps (2.0f * stages[0]->R + stages[0]->g, 2.0f * stages[1]->R + stages[1]->g,
                           2.0f * stages[2]->R + stages[2]->g, 2.0f * stages[3]->R + stages[3]->g);
        f.s1 = _mm_setr_ps (stages[0]->s1[channels[0]], stages[1]->s1[channels[1]], stages[2]->s1[channels[2]],
                            stages[3]->s1[channels[3]]);
        f.s2 = _mm_setr_ps (stages[0]->s2[channels[0]], stages[1]->s2[channels[1]], stages[2]->s2[channels[2]],
                            stages[3]->s2[channels[3]]);
        return f;
    }

    void store (StereoSVF* const (&stages)[4], const int (&channels)[4]) const noexcept
    {
        alignas (16) float first[4], second[4];
        _mm_store_ps (first, s1);
        _mm_store_ps (second, s2);
        for (int i = 0; i < 4; ++i)
        {
            stages[i]->s1[channels[i]] = first[i];
            stages[i]->s2[channels[i]] = second[i];
        }
    }

    struct Outputs
    {
        __m128 lp, bp, hp;
    };

    [[gnu::always_inline]] Outputs tick (__m128 x) noexcept
    {
        const auto hp = _mm_mul_ps (_mm_sub_ps (_mm_sub_ps (x, _mm_mul_ps (a, s1)), s2), h);
        const auto ghp = _mm_mul_ps (g, hp);
        const auto bp = _mm_add_ps (ghp, s1);
        const auto gbp = _mm_mul_ps (g, bp);
        const auto lp = _mm_add_ps (gbp, s2);
        s1 = _mm_add_ps (ghp, bp);
        s2 = _mm_add_ps (gbp, lp);
        return {lp, bp, hp};
    }
};

/** Runs the tree over a block, two channels and the parallel branches at once (the stages' states are read
    before and written back after), and hands each sample's bands to the sink as two vectors: Low and Mid Hi
    of both channels (L, R, L, R), then Mid and Hi. */
template <typename Sink>
void runTree (StereoSVF (&sections)[FourBandCrossover::numSections], StereoSVF (&compensation)[2], const float* inL,
              const float* inR, int n, Sink&& sink) noexcept
{
    // The fm split (its upper lanes idle at silence), the two halves' second stages, the all-passes, the lo and
    // hi splits, and their second stages: Low with Mid Hi, then Mid with Hi.
    StereoSVF* const halves[4]{&sections[1], &sections[1], &sections[2], &sections[2]};
    StereoSVF* const allPasses[4]{&compensation[0], &compensation[0], &compensation[1], &compensation[1]};
    StereoSVF* const splits[4]{&sections[3], &sections[3], &sections[6], &sections[6]};
    StereoSVF* const lowPasses[4]{&sections[4], &sections[4], &sections[7], &sections[7]};
    StereoSVF* const highPasses[4]{&sections[5], &sections[5], &sections[8], &sections[8]};
    const int pairs[4]{0, 1, 0, 1};

    StereoSVF idle;
    idle.setGain (sections[0].g);
    StereoSVF* const first[4]{&sections[0], &sections[0], &idle, &idle};

    auto a = FourStages::load (first, pairs);
    auto b = FourStages::load (halves, pairs);
    auto c = FourStages::load (allPasses, pairs);
    auto d = FourStages::load (splits, pairs);
    auto e = FourStages::load (lowPasses, pairs);
    auto f = FourStages::load (highPasses, pairs);

    alignas (16) float fourR[4];
    for (int i = 0; i < 4; ++i)
        fourR[i] = 4.0f * allPasses[i]->R;
    const auto allPassScale = _mm_load_ps (fourR);

    for (int j = 0; j < n; ++j)
    {
        const auto top = a.tick (_mm_setr_ps (inL[j], inR[j], 0.0f, 0.0f));
        const auto half = b.tick (_mm_movelh_ps (top.lp, top.hp));
        const auto lowerAndUpper = _mm_shuffle_ps (half.lp, half.hp, _MM_SHUFFLE (3, 2, 1, 0));
        const auto turned = _mm_sub_ps (lowerAndUpper, _mm_mul_ps (allPassScale, c.tick (lowerAndUpper).bp));
        const auto quarter = d.tick (turned);
        sink (j, e.tick (quarter.lp).lp, f.tick (quarter.hp).hp);
    }

    a.store (first, pairs);
    b.store (halves, pairs);
    c.store (allPasses, pairs);
    d.store (splits, pairs);
    e.store (lowPasses, pairs);
    f.store (highPasses, pairs);
}
#endif
} // namespace

void FourBandCrossover::processBlock (const float* inL, const float* inR, float* const (&bandsL)[numBands],
                                      float* const (&bandsR)[numBands], int n) noexcept
{
#if JUCE_USE_SSE_INTRINSICS
    runTree (sections, compensation, inL, inR, n,
             [&] (int j, __m128 lowAndMidHi, __m128 midAndHi)
             {
                 alignas (16) float bands[8];
                 _mm_store_ps (bands, lowAndMidHi);
                 _mm_store_ps (bands + 4, midAndHi);
                 bandsL[0][j] = bands[0];
                 bandsR[0][j] = bands[1];
                 bandsL[2][j] = bands[2];
                 bandsR[2][j] = bands[3];
                 bandsL[1][j] = bands[4];
                 bandsR[1][j] = bands[5];
                 bandsL[3][j] = bands[6];
                 bandsR[3][j] = bands[7];
             });
#else
    for (int j = 0; j < n; ++j)
    {
        float l[numBands], r[numBands];
        processSample (0, inL[j], l);
        processSample (1, inR[j], r);
        for (int b = 0; b < numBands; ++b)
        {
            bandsL[b][j] = l[b];
            bandsR[b][j] = r[b];
        }
    }
#endif
}

void FourBandCrossover::processBlockSummed (const float* inL, const float* inR, const float (&gains)[numBands],
                                            float* outL, float* outR, int n) noexcept
{
#if JUCE_USE_SSE_INTRINSICS
    // Per channel ((Low g0 + Mid g1) + Mid Hi g2) + Hi g3, in that order.
    const auto lowAndMidHiGains = _mm_setr_ps (gains[0], gains[0], gains[2], gains[2]);
    const auto midAndHiGains = _mm_setr_ps (gains[1], gains[1], gains[3], gains[3]);
    runTree (sections, compensation, inL, inR, n,
             [&] (int j, __m128 lowAndMidHi, __m128 midAndHi)
             {
                 const auto first = _mm_mul_ps (lowAndMidHi, lowAndMidHiGains);
                 const auto second = _mm_mul_ps (midAndHi, midAndHiGains);
                 const auto sum = _mm_add_ps (_mm_add_ps (_mm_add_ps (first, second), _mm_movehl_ps (first, first)),
                                              _mm_movehl_ps (second, second));
                 alignas (16) float out[4];
                 _mm_store_ps (out, sum);
                 outL[j] = out[0];
                 outR[j] = out[1];
             });
#else
    for (int j = 0; j < n; ++j)
    {
        float l[numBands], r[numBands];
        processSample (0, inL[j], l);
        processSample (1, inR[j], r);
        outL[j] = ((l[0] * gains[0] + l[1] * gains[1]) + l[2] * gains[2]) + l[3] * gains[3];
        outR[j] = ((r[0] * gains[0] + r[1] * gains[1]) + r[2] * gains[2]) + r[3] * gains[3];
    }
#endif
}
