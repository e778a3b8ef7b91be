#pragma once

#include "effects/dsp/StereoSVF.h"

/** The four-band crossover tree: fourth-order Linkwitz-Riley splits at the geometric mean fm of the two
    crossover frequencies, then at lo in the lower half and at hi in the upper half. Each half also runs
    through the all-pass of the other half's split, so every band sees the same phase turn and the four
    bands at equal gain sum to an all-pass: flat magnitude whatever the spacing of the crossovers.

    A plain kernel for one thread: `prepare`, then `setFrequencies` whenever the crossovers move (it
    recomputes only what changed) and `processSample` for each stereo sample, or a block at a time while they
    stand still. */
class FourBandCrossover
{
public:
    static constexpr int numBands = 4;
    static constexpr int numSections = 9;

    /** Crossover frequencies after the clamps: lo within 20..18000, hi at least lo + 10 and at most 20000,
        fm their geometric mean. */
    struct Splits
    {
        float lo, hi, fm;
    };

    static Splits clampSplits (float freqLo, float freqHi) noexcept
    {
        const auto lo = freqLo < 20.0f ? 20.0f : std::fmin (freqLo, 18000.0f);
        const auto hi = freqHi < lo + 10.0f ? lo + 10.0f : std::fmin (freqHi, 20000.0f);
        return {lo, hi, std::sqrt (lo * hi)};
    }

    void prepare (double sampleRate) noexcept
    {
        for (auto& s : sections)
            s.sampleRate = sampleRate;
        for (auto& s : compensation)
            s.sampleRate = sampleRate;
        lastLo = lastHi = -1.0f;
        reset();
    }

    void reset() noexcept
    {
        for (auto& s : sections)
            s.reset();
        for (auto& s : compensation)
            s.reset();
    }

    /** Sets the two crossover frequencies in Hz (clamped); nothing to do when they are unchanged. */
    void setFrequencies (float freqLo, float freqHi) noexcept
    {
        if (freqLo == lastLo && freqHi == lastHi)
            return;
        lastLo = freqLo;
        lastHi = freqHi;

        const auto splits = clampSplits (freqLo, freqHi);
        const auto rate = sections[0].sampleRate;
        const auto gm = StereoSVF::gainFor (splits.fm, rate);
        const auto gl = StereoSVF::gainFor (splits.lo, rate);
        const auto gh = StereoSVF::gainFor (splits.hi, rate);

        for (int i = 0; i < 3; ++i)
        {
            sections[i].setGain (gm);
            sections[3 + i].setGain (gl);
            sections[6 + i].setGain (gh);
        }
        compensation[0].setGain (gh);
        compensation[1].setGain (gl);
    }

    /** One sample of channel c: writes the Low, Mid, Mid Hi and Hi bands. */
    inline void processSample (int c, float x, float (&bands)[numBands]) noexcept
    {
        const auto split = sections[0].tick (c, x);
        const auto lower = compensation[0].allPass (c, sections[1].tick (c, split.lp).lp);
        const auto upper = compensation[1].allPass (c, sections[2].tick (c, split.hp).hp);

        const auto low = sections[3].tick (c, lower);
        bands[0] = sections[4].tick (c, low.lp).lp;
        bands[1] = sections[5].tick (c, low.hp).hp;

        const auto high = sections[6].tick (c, upper);
        bands[2] = sections[7].tick (c, high.lp).lp;
        bands[3] = sections[8].tick (c, high.hp).hp;
    }

    /** A block of both channels at the present crossovers: the same bands, bit for bit, as processSample
        sample by sample, but worked out for the two channels and the tree's parallel branches at once. Writes
        Low, Mid, Mid Hi and Hi of each channel into bandsL[b] and bandsR[b]. */
    void processBlock (const float* inL, const float* inR, float* const (&bandsL)[numBands],
                       float* const (&bandsR)[numBands], int n) noexcept;

    /** The same, with the bands summed at fixed gains per channel as ((Low g0 + Mid g1) + Mid Hi g2) + Hi g3;
        an output may be its own input. */
    void processBlockSummed (const float* inL, const float* inR, const float (&gains)[numBands], float* outL,
                             float* outR, int n) noexcept;

    /** The crossover stages, in the order of the tree: 0-2 at fm, 3-5 at lo, 6-8 at hi. */
    StereoSVF sections[numSections];
    /** The phase compensation: [0] the all-pass at hi on the lower half, [1] the all-pass at lo on the upper. */
    StereoSVF compensation[2];

private:
    float lastLo = -1.0f, lastHi = -1.0f;
};
