/*
 * Tests two comb filters: pitch and delay, feedback limits, ringing, pitch changes and the
 * response curve. Both are built by one helper from four numbers, whose meaning depends on the
 * class: CombResonator takes its pitch from the cutoff, AdvancedComb from the fourth number. Some
 * checks read getters straight after construction, others feed an impulse or a quiet sine and look
 * at what the loop returns.
 */
#include <gtest/gtest.h>

#include "effects/dsp/filters/CombResonator.h"
#include "tests/filters/FilterTestTools.h"

#include <cmath>

using namespace cantrel::test;

namespace
{
template <typename Filter>
std::unique_ptr<Filter> makeFilter (FilterType type, float cutoff, float second, float third, float fourth,
                                    double rate = 44100.0)
{
    return makeTopology<Filter> (type, cutoff, second, third, fourth, rate);
}
} // namespace

TEST (CombResonator, CutoffIsThePitch)
{
    struct Case
    {
        float cutoff, pitch;
    };

    // The pitch is held between 20 Hz and 0.45 of the rate, 0.45 × 44100 = 19845 Hz, and the delay
    // is one period of it.
    for (const auto& c : {Case{440.0f, 440.0f}, Case{10.0f, 20.0f}, Case{30000.0f, 19845.0f}})
    {
        const auto f = makeFilter<CombResonator> (FilterTypes::lowPass, c.cutoff, 1.0f, 50.0f, 100.0f);
        EXPECT_NEAR (f->getPitch(), c.pitch, 1e-3) << c.cutoff;
        EXPECT_NEAR (f->getDelay(), 44100.0 / c.pitch, 1e-3) << c.cutoff;
    }

    EXPECT_NEAR (makeFilter<CombResonator> (FilterTypes::lowPass, 440.0f, 1.0f, 50.0f, 100.0f)->getDelay(), 100.23,
                 0.005);
}

TEST (CombResonator, ResonanceSetsTheFeedbackAndTheRinging)
{
    // Feedback rises in a straight line from 0 at a resonance of 0.1 to 0.999 at 20; 0.05 lies
    // below that range and is held at 0 instead of going negative.
    EXPECT_EQ (makeFilter<CombResonator> (FilterTypes::lowPass, 440.0f, 0.05f, 50.0f, 100.0f)->getFeedback(), 0.0f);
    EXPECT_NEAR (makeFilter<CombResonator> (FilterTypes::lowPass, 440.0f, 20.0f, 50.0f, 100.0f)->getFeedback(), 0.999f,
                 1e-6);
    EXPECT_FLOAT_EQ (makeFilter<CombResonator> (FilterTypes::lowPass, 440.0f, 1.0f, 50.0f, 100.0f)->getInputGain(),
                     1.0f);

    // An impulse rings at the pitch's period, longer as the resonance grows.
    const auto ringEnergy = [] (float resonance)
    {
        auto f = makeFilter<CombResonator> (FilterTypes::lowPass, 441.0f, resonance, 50.0f, 100.0f);
        const auto response = impulseResponse (*f, 44100);
        return rms (response, 4410, 8820);
    };
    EXPECT_GT (ringEnergy (18.0f), 10.0 * ringEnergy (5.0f));

    auto f = makeFilter<CombResonator> (FilterTypes::lowPass, 441.0f, 15.0f, 50.0f, 100.0f);
    const auto response = impulseResponse (*f, 4410);
    // One period of 441 Hz is 100 samples. Starting at 20 skips the impulse itself and stopping
    // before 200 leaves out the second echo.
    auto strongest = 20;
    for (int n = 20; n < 200; ++n)
        if (std::abs (response[(size_t) n]) > std::abs (response[(size_t) strongest]))
            strongest = n;
    EXPECT_NEAR (strongest, 100, 2);
}

TEST (CombResonator, SmallPitchMovesGlideAndJumpsClear)
{
    auto f = makeFilter<CombResonator> (FilterTypes::lowPass, 440.0f, 19.0f, 50.0f, 100.0f);
    for (int n = 0; n < 2000; ++n)
        f->processSample (n == 0 ? 1.0f : 0.0f);

    f->setTargetPitch (460.0f);
    auto glided = 0.0;
    for (int n = 0; n < 500; ++n)
        glided += std::abs (f->processSample (0.0f));
    EXPECT_GT (glided, 0.1);

    // From 440 to 460 Hz the loop kept ringing; from 460 to 500 Hz it is emptied. With a feedback
    // near 0.95, the five periods in between would still leave about three quarters of the level,
    // so a drop below 5% cannot be plain decay.
    f->setTargetPitch (500.0f);
    auto jumped = 0.0;
    for (int n = 0; n < 500; ++n)
        jumped += std::abs (f->processSample (0.0f));
    EXPECT_LT (jumped, 0.05 * glided);
}

TEST (AdvancedComb, TuningCoversSevenOctaves)
{
    struct Case
    {
        float tuning, pitch;
    };

    // Tuning 0 to 10 covers C1 to C8 evenly in octaves, pitch = 32.703 × 2^(0.7 × tuning): tuning
    // 5 gives 32.703 × 11.31 = 370 Hz.
    for (const auto& c : {Case{0.0f, 32.703f}, Case{5.0f, 369.99f}, Case{10.0f, 4186.0f}, Case{1.0f, 53.13f}})
        EXPECT_NEAR (makeFilter<AdvancedComb> (FilterTypes::lowPass, 1000.0f, 66.0f, 1.0f, c.tuning)->getPitch(),
                     c.pitch, c.pitch * 2e-3)
            << c.tuning;
}

TEST (AdvancedComb, LoopGainStaysBelowTheFilterPeak)
{
    const auto open = makeFilter<AdvancedComb> (FilterTypes::lowPass, 1000.0f, 100.0f, 0.1f, 5.0f);
    EXPECT_NEAR (open->getFeedback(), open->getMaximumFeedback(), 1e-6);
    EXPECT_NEAR (open->getMaximumFeedback(), 0.99f, 1e-6);

    // A resonance of 10 makes the filter inside the loop peak ten times as high, so the feedback
    // falls to 0.99 / 10 = 0.099 and the loop gain stays under 1.
    const auto peaky = makeFilter<AdvancedComb> (FilterTypes::lowPass, 1000.0f, 100.0f, 10.0f, 5.0f);
    EXPECT_NEAR (peaky->getFeedback(), 0.099f, 1e-3);

    EXPECT_NEAR (makeFilter<AdvancedComb> (FilterTypes::lowPass, 1000.0f, 66.0f, 1.0f, 5.0f)->getMaximumFeedback(),
                 0.2846f, 1e-3);
}

TEST (CombResonator, ResponseCurvePredictsTheMeasuredGain)
{
    // A quiet sine keeps the output saturator in its linear region.
    constexpr double level = 0.01;
    // The sine is scaled down on the way in and back up on the way out; the reset drops the
    // ringing of an earlier measurement.
    const auto quietGain = [] (CombResonator& f, double hz)
    {
        f.reset();
        return measureSineGainOf ([&f] (float x) { return f.processSample ((float) (level * x)) / (float) level; }, hz,
                                  44100.0);
    };

    // Brightness fully open and unity input gain: peaks of 1 / (1 - fb) on the harmonics, troughs of
    // 1 / (1 + fb) half-way between, with fb = (10 - 0.1) × 0.999 / 19.9 = 0.497.
    {
        auto f = makeFilter<CombResonator> (FilterTypes::lowPass, 441.0f, 10.0f, 50.0f, 100.0f);
        const auto fb = 9.9 * 0.999 / 19.9;
        EXPECT_NEAR (quietGain (*f, 441.0), 1.0 / (1.0 - fb), 0.1);
        EXPECT_NEAR (quietGain (*f, 661.5), 1.0 / (1.0 + fb), 0.05);
    }

    struct Case
    {
        float pitch, resonance, drive, brightness, frequency;
    };

    const Case cases[] = {
        {441.0f, 10.0f, 50.0f, 100.0f, 441.0f}, {441.0f, 10.0f, 50.0f, 100.0f, 661.5f},
        {441.0f, 15.0f, 50.0f, 40.0f, 300.0f},  {441.0f, 15.0f, 50.0f, 40.0f, 882.0f},
        {1000.0f, 0.707f, 1.0f, 12.0f, 440.0f}, {1000.0f, 0.707f, 3.0f, 48.0f, 1000.0f},
        {220.0f, 18.0f, 80.0f, 70.0f, 110.0f},  {3000.0f, 5.0f, 20.0f, 100.0f, 5000.0f},
    };

    for (const auto& c : cases)
    {
        auto f = makeFilter<CombResonator> (FilterTypes::lowPass, c.pitch, c.resonance, c.drive, c.brightness);
        const auto predicted = (double) f->getMagnitudeForFrequency (c.frequency, 44100.0f);
        EXPECT_NEAR (quietGain (*f, c.frequency), predicted, 0.05 * predicted)
            << c.pitch << " Hz, res " << c.resonance << ", drive " << c.drive << ", brightness " << c.brightness
            << ", at " << c.frequency << " Hz";
    }
}

TEST (CombResonator, TheLoopNeverReadsTheSlotAboutToBeWritten)
{
    // The top pitch with the brightness lag taken off would read 1.87 samples back.
    const auto f = makeFilter<CombResonator> (FilterTypes::lowPass, 30000.0f, 10.0f, 50.0f, 100.0f);
    // 30000 Hz is first held at 19845 Hz, a period of 2.22 samples. Less the lag, that falls below
    // 2, where the floor takes over. With brightness 0 the lag eats up at least 42 of the 44.1
    // samples of 1000 Hz and the same floor holds.
    EXPECT_GE (f->readDelay(), 2.0f);
    EXPECT_EQ (makeFilter<CombResonator> (FilterTypes::lowPass, 1000.0f, 1.0f, 50.0f, 0.0f)->readDelay(), 2.0f);
}
