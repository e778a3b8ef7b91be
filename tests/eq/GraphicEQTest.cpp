/*
 * Checks the 31-band graphic equaliser in two ways: directly on a GraphicEQProcessor for its
 * parameter names and filter coefficients, and through host renders for the resulting sound. The
 * reference for the renders is bankMagnitude, which rebuilds the bank from JUCE's own low-pass and
 * high-pass designs and adds the bands as complex numbers. gainsState turns a choice of band gains
 * into a state file that a render job loads with --load-state. New coefficients arrive through the
 * message thread, so the tests that wait for them pump it before comparing. Render results are
 * read back by their position in the job list.
 */
#include <gtest/gtest.h>

#include "EqTestTools.h"
#include "core/SharedConstants.h"
#include "effects/GraphicEQProcessor.h"

using namespace cantrel::test::eq;

namespace
{
constexpr double rate = 48000.0;
constexpr int numBands = 31;

// Evaluates one biquad at z = e^(jw). JUCE stores five values per second-order section, b0, b1,
// b2, a1, a2, already divided by a0, which is why the denominator starts at a plain 1.0.
std::complex<double> sectionResponse (const juce::dsp::IIR::Coefficients<float>& c, double f)
{
    const auto* k = c.coefficients.getRawDataPointer();
    const auto w = juce::MathConstants<double>::twoPi * f / rate;
    const auto z1 = std::polar (1.0, -w), z2 = std::polar (1.0, -2.0 * w);
    return ((double) k[0] + (double) k[1] * z1 + (double) k[2] * z2) / (1.0 + (double) k[3] * z1 + (double) k[4] * z2);
}

/** The bank worked out from the framework's filter design: the sum over the bands of their gain (linear, unity
    unless given), high-pass at the edge below and low-pass at their own edge. */
double bankMagnitude (double f, double q, const std::function<double (int)>& gainOf = nullptr)
{
    std::vector<double> edges;
    // Edge k is the upper edge of band k, at (k + 1) / 31 of the scale: band 10 gets edges[9] =
    // 253 Hz below and edges[10] = 317 Hz above (rounded).
    for (int k = 0; k < numBands; ++k)
        edges.push_back (AudioSpectrumMel.convertFrom0to1 ((float) (k + 1) / (float) numBands));

    // The sum stays complex until the end, because neighbouring bands overlap with different
    // phases and adding their magnitudes would give too high a level.
    std::complex<double> sum{};
    for (int k = 0; k < numBands; ++k)
    {
        // An empty function compares equal to nullptr, so a call without gains takes the 1.0 and
        // never invokes it. The gain here is a linear factor, not decibels.
        std::complex<double> h (gainOf != nullptr ? gainOf (k) : 1.0, 0.0);
        // The outermost bands are open-ended: the last one has no low-pass and band 0 has no
        // high-pass.
        if (k + 1 < numBands)
            h *= sectionResponse (
                *juce::dsp::IIR::Coefficients<float>::makeLowPass (rate, (float) edges[(size_t) k], (float) q), f);
        if (k > 0)
            h *= sectionResponse (
                *juce::dsp::IIR::Coefficients<float>::makeHighPass (rate, (float) edges[(size_t) k - 1], (float) q), f);
        sum += h;
    }
    return std::abs (sum);
}

// The values go straight to setGain, where 0 means unity, unlike the linear factors that
// bankMagnitude takes.
juce::String gainsState (const juce::String& name, const std::function<float (int)>& gainOf)
{
    GraphicEQProcessor eq (numBands);
    for (int k = 0; k < numBands; ++k)
        eq.setGain (k, gainOf (k));
    return stateFile (name, eq);
}
} // namespace

TEST (GraphicEQ, BandsAreNamedByTheirEdgesAndResetToUnity)
{
    GraphicEQProcessor eq (numBands);
    const int edges[]{21,   25,   34,   47,   65,   88,   118,  155,  199,  253,  317,  394,  485,   595,   725,  881,
                      1068, 1294, 1567, 1899, 2305, 2804, 3421, 4189, 5150, 6362, 7901, 9869, 12404, 15695, 20000};
    for (int k = 0; k < numBands; ++k)
    {
        // Band parameters lie in one run from firstBandParam, so band 10 must carry the id
        // "10Band317" and the shown name "Freq 317".
        auto* p = eq.params[GraphicEQProcessor::firstBandParam + k];
        EXPECT_EQ (p->getId().toString(), juce::String (k) + "Band" + juce::String (edges[k]));
        EXPECT_EQ (p->getDisplayName(), "Freq " + juce::String (edges[k]));
        EXPECT_NEAR (p->convertFrom0to1 (p->getDefaultValue()), 0.0f, 1.0e-4f);
    }
}

TEST (GraphicEQ, ANewQIsDesignedOnTheMessageThreadForEveryBand)
{
    GraphicEQProcessor eq (numBands);
    eq.prepareToPlay (rate, 256);
    eq.params[1]->setParamValue (4.0f);

    // Low-pass k belongs to band k and sits at that band's own edge, so the expected design for
    // entry 5 uses edge 5.
    const auto expected =
        juce::dsp::IIR::Coefficients<float>::makeLowPass (rate, GraphicEQProcessor::edgeFrequency (5, numBands), 4.0f);
    // Only the first coefficient is polled, and the assertion stops the test if it never arrives.
    // The loop below then compares all five.
    ASSERT_TRUE (cantrel::test::pumpUntil (
        [&] { return std::abs (eq.getCoefficients().lowPass[5][0] - expected->coefficients[0]) < 1.0e-6f; }));

    for (int i = 0; i < 5; ++i)
        EXPECT_NEAR (eq.getCoefficients().lowPass[5][(size_t) i], expected->coefficients[i], 1.0e-6f);
    // Band 0 needs no high-pass, so there is one fewer than there are bands: 30 for 31.
    EXPECT_EQ ((int) eq.getCoefficients().highPass.size(), numBands - 1);
}

TEST (GraphicEQ, AQSetWithoutANotificationIsDesignedAllTheSame)
{
    // A restore sets values without telling the processor; the message thread still finds the new "Q".
    GraphicEQProcessor eq (numBands);
    eq.prepareToPlay (rate, 256);
    auto& q = *eq.params[1];
    // setValue takes the normalised 0 to 1 position, hence the conversion. The assertion after it
    // makes sure the new Q was really stored before anything waits for its design.
    q.setValue (q.convertTo0to1 (2.5f));
    ASSERT_NEAR (q.getParamValue(), 2.5f, 1.0e-3f);

    // The design uses the value read back rather than 2.5, since the trip through the normalised
    // range may round it. High-pass entry 9 sits at edge 9, the lower edge of band 10.
    const auto expected = juce::dsp::IIR::Coefficients<float>::makeHighPass (
        rate, GraphicEQProcessor::edgeFrequency (9, numBands), q.getParamValue());
    ASSERT_TRUE (cantrel::test::pumpUntil (
        [&] { return std::abs (eq.getCoefficients().highPass[9][0] - expected->coefficients[0]) < 1.0e-6f; }));
    for (int i = 0; i < 5; ++i)
        EXPECT_NEAR (eq.getCoefficients().highPass[9][(size_t) i], expected->coefficients[i], 1.0e-6f);
}

TEST (GraphicEQHostRender, GainsShapeTheBankAsItsFiltersPredict)
{
    // The impulse lands at sample 12000, and the 16384 samples from there on are what the response
    // is measured over.
    const int at = (int) (0.25 * rate), length = 1 << 14;
    const auto impulse = inputFile ("geq-impulse", impulseAt (2, at + length, at, 0.5f), rate);

    // A fixed seed gives the same noise in each run, so a failure can be reproduced.
    juce::Random random (4);
    juce::AudioBuffer<float> noise (2, (int) rate);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < noise.getNumSamples(); ++i)
            noise.setSample (ch, i, 0.3f * (random.nextFloat() * 2.0f - 1.0f));
    const auto noiseFile = inputFile ("geq-noise", noise, rate);

    const auto silent = gainsState ("geq-silent", [] (int) { return -100.0f; });
    // Band 0 alone is a low-pass at about 21 Hz: it passes DC at unity, while a second-order slope
    // leaves 1 kHz about 67 dB down, under the -60 dB limit checked below.
    const auto firstOnly = gainsState ("geq-first", [] (int k) { return k == 0 ? 0.0f : -100.0f; });

    // The order of the jobs matters, as the checks address them by index: 0 unity, 1 silent, 2 DC,
    // 3 the 1 kHz sine.
    const auto results = renderAllThroughHost (
        {{{"--type", "42", "--in", impulse}, "geq-unity"},
         {{"--type", "42", "--in", noiseFile, "--load-state", silent}, "geq-silent"},
         {{"--type", "42", "--load-state", firstOnly, "--signal", "dc", "--level", "0.5", "--seconds", "1"}, "geq-dc"},
         {{"--type", "42", "--load-state", firstOnly, "--signal", "sine", "--freq", "1000", "--level", "0.5",
           "--seconds", "1"},
          "geq-1k"}});
    for (const auto& r : results)
        ASSERT_EQ (r.exitCode, 0) << r.output;

    for (int ch = 0; ch < 2; ++ch)
    {
        for (const auto f : logFrequencies (30.0, 15000.0, 10))
            EXPECT_NEAR (toDb (responseAt (results[0].audio, ch, at, length, f, rate, 0.5)),
                         toDb (bankMagnitude (f, 0.70710677)), 0.3)
                << "at " << f << " Hz";

        // After the first 0.1 s each sample must be exactly zero. A gain of -100 dB applied as a
        // plain factor of 0.00001 would leave tiny non-zero samples and fail.
        int loud = 0;
        for (int i = (int) (0.1 * rate); i < results[1].audio.getNumSamples(); ++i)
            loud += results[1].audio.getSample (ch, i) != 0.0f ? 1 : 0;
        EXPECT_EQ (loud, 0);

        // Both levels are taken over the second half of the one-second render, clear of the start.
        // A sine of peak 0.5 has an RMS of 0.5 / sqrt(2), which is the 0 dB reference.
        EXPECT_NEAR (mean (results[2].audio, ch, (int) (0.5 * rate), (int) rate), 0.5, 1.0e-3);
        EXPECT_LE (toDb (rms (results[3].audio, ch, (int) (0.5 * rate), (int) rate) / (0.5 / std::sqrt (2.0))), -60.0);
    }
}

TEST (GraphicEQHostRender, AMonoLayoutIsEqualisedLikeEachChannelOfStereo)
{
    const auto results = renderAllThroughHost ({{{"--type", "42", "--signal", "sine", "--freq", "300", "--channels",
                                                  "1", "--seconds", "0.5", "--set", "10Band 317=-12"},
                                                 "geq-mono"},
                                                {{"--type", "42", "--signal", "sine", "--freq", "300", "--channels",
                                                  "2", "--seconds", "0.5", "--set", "10Band 317=-12"},
                                                 "geq-stereo"}});
    ASSERT_EQ (results[0].exitCode, 0) << results[0].output;
    ASSERT_EQ (results[1].exitCode, 0) << results[1].output;
    ASSERT_EQ (results[0].audio.getNumChannels(), 1);

    int differing = 0;
    // Mono is compared with the left channel of stereo by exact equality, so even a rounding
    // difference between the two layouts counts.
    for (int i = 0; i < results[0].audio.getNumSamples(); ++i)
        differing += results[0].audio.getSample (0, i) != results[1].audio.getSample (0, i) ? 1 : 0;
    EXPECT_EQ (differing, 0);

    // 300 Hz lies between the edges of band 10 (253 and 317 Hz), but its neighbours' slopes pass it too: the
    // cut there is the bank's summed response with that one band at -12 dB.
    const auto expectedDb = toDb (bankMagnitude (
        300.0, 0.70710677, [] (int k) { return k == 10 ? juce::Decibels::decibelsToGain (-12.0) : 1.0; }));
    // Guards the test itself: the prediction must lie more than 3 dB below the flat bank, or the
    // check that follows could pass with the band gain ignored.
    EXPECT_LT (expectedDb, toDb (bankMagnitude (300.0, 0.70710677)) - 3.0);
    // Samples 12000 to 24000 hold exactly 75 cycles of 300 Hz at 160 samples each, so the RMS does
    // not depend on the phase of the tone.
    EXPECT_NEAR (toDb (rms (results[0].audio, 0, 12000, 24000) / (0.5 / std::sqrt (2.0))), expectedDb, 0.3);
}
