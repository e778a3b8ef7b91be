/*
 * Checks the four-band crossover on its own and inside the multi-band equaliser rendered by a
 * host. The expected values come from a closed formula: lr4LowPass gives one branch magnitude and
 * expectedBands combines the branches into four bands. crossoverImpulseResponses records what the
 * kernel itself does, one buffer channel per band plus one for their sum. The host tests then look
 * for the same behaviour from outside, as a flat response at unity gains and as the cut of single
 * tones. The last test ties the block versions of the kernel to its sample-by-sample version, bit
 * for bit.
 */
#include <gtest/gtest.h>

#include "EqTestTools.h"
#include "effects/dsp/FourBandCrossover.h"

using namespace cantrel::test::eq;

namespace
{
constexpr double rate = 48000.0;

/** The analogue magnitude of a fourth-order Linkwitz-Riley low-pass after the bilinear map the stages use. */
double lr4LowPass (double f, double fc)
{
    // The bilinear transform maps frequency through tan(pi f / rate), so the ratio of the two
    // tangents is the analogue frequency relative to the cutoff. At f = fc it is 1 and the
    // magnitude is 0.5, about -6 dB.
    const auto w =
        std::tan (juce::MathConstants<double>::pi * f / rate) / std::tan (juce::MathConstants<double>::pi * fc / rate);
    return 1.0 / (1.0 + w * w * w * w);
}

/** Expected band magnitudes: the low- and high-pass of each split are in phase and the compensating
    all-passes have unit magnitude, so a band is the product of its two branch magnitudes. */
std::array<double, 4> expectedBands (double f, double lo, double hi)
{
    // The first split lies at the geometric mean of the outer two: 200 and 8000 Hz give about 1265
    // Hz. Its low branch is split again at lo and its high branch at hi.
    const auto fm = std::sqrt (lo * hi);
    const auto lFm = lr4LowPass (f, fm), lLo = lr4LowPass (f, lo), lHi = lr4LowPass (f, hi);
    // Each high-pass is one minus its low-pass, so the four values, ordered from lowest to highest
    // band, add up to 1 at any frequency.
    return {lFm * lLo, lFm * (1.0 - lLo), (1.0 - lFm) * lHi, (1.0 - lFm) * (1.0 - lHi)};
}

juce::AudioBuffer<float> crossoverImpulseResponses (float lo, float hi, int length)
{
    FourBandCrossover crossover;
    crossover.prepare (rate);
    crossover.setFrequencies (lo, hi);

    juce::AudioBuffer<float> bands (5, length); // four bands and their sum, channel 0 of the kernel
    for (int i = 0; i < length; ++i)
    {
        float out[4], unused[4];
        // A unit impulse goes into channel 0 while channel 1 is stepped along on silence, its
        // output discarded.
        crossover.processSample (0, i == 0 ? 1.0f : 0.0f, out);
        crossover.processSample (1, 0.0f, unused);
        for (int b = 0; b < 4; ++b)
            bands.setSample (b, i, out[b]);
        // The sum is formed from the floats of the same sample, so channel 4 is the recombined
        // signal at equal gains.
        bands.setSample (4, i, out[0] + out[1] + out[2] + out[3]);
    }
    return bands;
}
} // namespace

TEST (FourBandCrossover, EachBandIsTheProductOfItsLinkwitzRileyBranches)
{
    const auto ir = crossoverImpulseResponses (200.0f, 8000.0f, 1 << 15);

    for (const auto f : {40.0, 150.0, 200.0, 500.0, 1265.0, 3000.0, 8000.0, 12000.0})
    {
        const auto expected = expectedBands (f, 200.0, 8000.0);
        for (int b = 0; b < 4; ++b)
        {
            // Bands expected below 0.001, or -60 dB, are skipped, since a tiny absolute error
            // there would be a large one in decibels. At 40 Hz, for example, the top band is far
            // below that.
            if (expected[(size_t) b] > 1.0e-3)
            {
                EXPECT_NEAR (toDb (responseAt (ir, b, 0, ir.getNumSamples(), f, rate, 1.0)),
                             toDb (expected[(size_t) b]), 0.05)
                    << "band " << b << " at " << f << " Hz";
            }
        }
    }
}

TEST (FourBandCrossover, BandsAtEqualGainSumFlatHoweverTheCrossoversAreSpaced)
{
    struct Case
    {
        float lo, hi;
    };

    // The pairs cover a wide, a medium and a nearly closed spacing, and the two ends of the range.
    // With 1000 and 1100 Hz the middle split falls at about 1049 Hz, so all three splits interact,
    // yet the sum must stay within 0.01 dB of flat.
    for (const auto c : {Case{200.0f, 8000.0f}, Case{500.0f, 2000.0f}, Case{1000.0f, 1100.0f}, Case{20.0f, 20000.0f}})
    {
        const auto ir = crossoverImpulseResponses (c.lo, c.hi, 1 << 15);
        for (const auto f : logFrequencies (20.0, 20000.0, 60))
            EXPECT_NEAR (toDb (responseAt (ir, 4, 0, ir.getNumSamples(), f, rate, 1.0)), 0.0, 0.01)
                << c.lo << "/" << c.hi << " Hz at " << f << " Hz";
    }
}

TEST (FourBandCrossover, ClampsTheCrossoversAndTheCutoffs)
{
    // Both inputs are too low here and are raised separately, 5 to 20 Hz and 10 to 30 Hz, which
    // keeps lo below hi.
    const auto a = FourBandCrossover::clampSplits (5.0f, 10.0f);
    EXPECT_EQ (a.lo, 20.0f);
    EXPECT_EQ (a.hi, 30.0f);
    const auto b = FourBandCrossover::clampSplits (19000.0f, 30000.0f);
    EXPECT_EQ (b.lo, 18000.0f);
    EXPECT_EQ (b.hi, 20000.0f);
    // The middle split follows the clamped values, not the requested ones: about 18974 Hz from
    // 18000 and 20000.
    EXPECT_NEAR (b.fm, std::sqrt (18000.0f * 20000.0f), 0.01f);
    // The cutoff is held to 0.45 of the sample rate: at 44.1 kHz, 20000 Hz becomes 19845 Hz. At a
    // rate of 20 that limit would be 9 Hz, and the lower bound of 20 Hz wins.
    EXPECT_EQ (StereoSVF::clampCutoff (20000.0f, 44100.0), 0.45f * 44100.0f);
    EXPECT_EQ (StereoSVF::clampCutoff (20000.0f, 20.0), 20.0f);
}

TEST (MultiBandEQHostRender, AtUnityGainsTheEffectIsFlatFromThirtyHertzToFifteenKilohertz)
{
    const int at = (int) (0.25 * rate), length = 1 << 14;
    const auto in = inputFile ("mbeq-impulse", impulseAt (2, at + length, at, 0.5f), rate);

    // No band gain is set, so the renders use the defaults. The output name takes in the lower
    // frequency, which keeps the two renders apart.
    for (const auto& [lo, hi] : {std::pair{"200", "8000"}, std::pair{"500", "2000"}})
    {
        const auto r = renderThroughHost ({"--type", "5", "--in", in, "--set", juce::String ("Freq Lo=") + lo, "--set",
                                           juce::String ("Freq Hi=") + hi},
                                          juce::String ("mbeq-flat-") + lo);
        ASSERT_EQ (r.exitCode, 0) << r.output;
        ASSERT_EQ (r.audio.getNumChannels(), 2);

        for (int ch = 0; ch < 2; ++ch)
            for (const auto f : logFrequencies (30.0, 15000.0, 40))
                EXPECT_NEAR (toDb (responseAt (r.audio, ch, at, length, f, rate, 0.5)), 0.0, 0.5)
                    << lo << "/" << hi << " Hz, channel " << ch << " at " << f << " Hz";
    }
}

TEST (MultiBandEQHostRender, BandGainsCutTonesAsTheCrossoverResponsesPredict)
{
    struct Case
    {
        juce::StringArray settings;
        double toneHz;
        double lo, hi;
        std::array<double, 4> bandDb;
        // Bounds on the measured cut in dB, on top of the match with the prediction. The first
        // case, with 0 to 100, leaves the work to the prediction.
        double lowestCutDb, highestCutDb;
    };

    const auto level = 0.5f;
    for (const auto& c :
         {Case{{"Mid=-12"}, 500.0, 200.0, 8000.0, {0.0, -12.0, 0.0, 0.0}, 0.0, 100.0},
          Case{{"Mid=-12", "Freq Lo=150", "Freq Hi=20000"}, 500.0, 150.0, 20000.0, {0.0, -12.0, 0.0, 0.0}, 11.5, 12.5},
          Case{{"Low=-80"}, 50.0, 200.0, 8000.0, {-80.0, 0.0, 0.0, 0.0}, 40.0, 400.0}})
    {
        juce::StringArray args{"--type",    "5",
                               "--signal",  "sine",
                               "--freq",    juce::String (c.toneHz),
                               "--level",   juce::String (level),
                               "--seconds", "1",
                               "--rate",    juce::String (rate)};
        for (const auto& s : c.settings)
            args.addArray ({"--set", s});

        const auto r = renderThroughHost (args, "mbeq-tone-" + juce::String ((int) c.toneHz));
        ASSERT_EQ (r.exitCode, 0) << r.output;

        const auto bands = expectedBands (c.toneHz, c.lo, c.hi);
        double expected = 0.0;
        // The bands are in phase, so their magnitudes may be added as plain numbers after each is
        // scaled by its gain.
        for (int b = 0; b < 4; ++b)
            expected += bands[(size_t) b] * std::pow (10.0, c.bandDb[(size_t) b] / 20.0);

        for (int ch = 0; ch < 2; ++ch)
        {
            const auto cut =
                -toDb (rms (r.audio, ch, (int) (0.2 * rate), r.audio.getNumSamples()) / (level / std::sqrt (2.0)));
            EXPECT_NEAR (cut, -toDb (expected), 0.2) << c.settings.joinIntoString (" ");
            EXPECT_GE (cut, c.lowestCutDb) << c.settings.joinIntoString (" ");
            EXPECT_LE (cut, c.highestCutDb) << c.settings.joinIntoString (" ");
        }
    }
}

TEST (FourBandCrossover, ABlockGivesTheBandsOfSampleBySampleBitForBit)
{
    juce::Random random (5);
    std::vector<float> inL (3000), inR (3000);
    for (size_t i = 0; i < inL.size(); ++i)
    {
        inL[i] = random.nextFloat() * 2.0f - 1.0f;
        inR[i] = random.nextFloat() * 2.0f - 1.0f;
    }
    // The gains are powers of two, so multiplying by them is exact and only the additions can
    // round. That makes a bit-for-bit comparison of the weighted sum meaningful.
    const float gains[4]{0.5f, 1.0f, 2.0f, 0.125f};

    // Three instances receive the same input and the same frequency changes, because each call
    // advances the filter state and one instance could not serve two methods.
    FourBandCrossover bySample, byBlock, summed;
    for (auto* c : {&bySample, &byBlock, &summed})
        c->prepare (rate);

    std::vector<float> bands[2][4], sums[2];
    for (int ch = 0; ch < 2; ++ch)
    {
        sums[ch].resize (inL.size());
        for (auto& band : bands[ch])
            band.resize (inL.size());
    }

    // Blocks of odd lengths, the crossovers moved between two of them.
    for (int start = 0, block = 1; start < (int) inL.size(); start += block, block = block * 3 % 997 + 1)
    {
        const auto n = juce::jmin (block, (int) inL.size() - start);
        const auto lo = start < 1500 ? 200.0f : 350.0f, hi = start < 1500 ? 8000.0f : 3000.0f;
        for (auto* c : {&bySample, &byBlock, &summed})
            c->setFrequencies (lo, hi);

        float* const left[4]{&bands[0][0][start], &bands[0][1][start], &bands[0][2][start], &bands[0][3][start]};
        float* const right[4]{&bands[1][0][start], &bands[1][1][start], &bands[1][2][start], &bands[1][3][start]};
        byBlock.processBlock (&inL[start], &inR[start], left, right, n);
        summed.processBlockSummed (&inL[start], &inR[start], gains, &sums[0][start], &sums[1][start], n);

        for (int i = start; i < start + n; ++i)
        {
            float expected[2][4];
            bySample.processSample (0, inL[i], expected[0]);
            bySample.processSample (1, inR[i], expected[1]);
            for (int ch = 0; ch < 2; ++ch)
            {
                for (int b = 0; b < 4; ++b)
                    ASSERT_EQ (bands[ch][b][i], expected[ch][b]) << "band " << b << " channel " << ch << " at " << i;
                const auto* e = expected[ch];
                // The brackets fix the order of the additions. Float addition is not associative,
                // so processBlockSummed has to add the bands from lowest to highest to match
                // exactly.
                ASSERT_EQ (sums[ch][i], ((e[0] * gains[0] + e[1] * gains[1]) + e[2] * gains[2]) + e[3] * gains[3])
                    << "channel " << ch << " at " << i;
            }
        }
    }
}
