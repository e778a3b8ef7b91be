/*
 * Checks the glitch effect by recording a known signal into it, switching on sequencer steps and
 * examining what it replays. Most signals are pure functions of the absolute sample index, so the
 * expected output can be computed instead of stored. The usual order is to play more than two
 * measures to fill the recording, set a step, and then either play on to that step or stop the
 * transport, which freezes the recording. Silence fed in afterwards leaves the glitch alone in the
 * output.
 */
#include <gtest/gtest.h>

#include "RhythmTestTools.h"
#include "effects/JitterboxProcessor.h"

#include <cmath>
#include <vector>

using cantrel::test::levelAt;
using cantrel::test::RhythmWorld;
using JB = JitterboxProcessor;

namespace
{
constexpr double rate = 44100.0;
constexpr int measure = 88200;
// 88200 / 16 is 5512.5 and is cut to 5512, so a multiple of this lies up to a few samples before
// the true start of a step.
constexpr int sixteenth = measure / 16;

struct GlitchWorld : RhythmWorld<JitterboxProcessor>
{
    // The base constructor has already prepared the effect when this body runs, so preparation
    // cannot undo these settings. setValue takes the normalised 0 to 1 value, setParamValue the
    // parameter's own units.
    GlitchWorld()
        : RhythmWorld ({120.0, 4, 4, true, 0.0}, rate, 512)
    {
        // The filter passes the glitch unchanged; the envelope opens at once and holds full level.
        effect.params[JB::filterEnabledIndex]->setParamValue (0.0f);
        effect.params[JB::attackIndex]->setValue (0.0f);
        effect.params[JB::sustainIndex]->setParamValue (100.0f);
    }
};

} // namespace

// Other tests rely on these starting values: the decay test leaves repeats at 8 and decay at 0.2,
// and the pitch test leaves the length at half a measure.
TEST (Jitterbox, ANewGlitchEffectHasItsParametersFilterAndLockedLfo)
{
    JitterboxProcessor box;
    ASSERT_EQ (box.getParameters().size(), 26);
    EXPECT_EQ (box.getName(), "Jitterbox");
    EXPECT_FLOAT_EQ (box.params[JB::lengthIndex]->getParamValue(), 0.5f);
    EXPECT_EQ (box.params[JB::lengthIndex]->getUnits(), "meas");
    EXPECT_FLOAT_EQ (box.params[JB::repeatsIndex]->getParamValue(), 8.0f);
    EXPECT_FLOAT_EQ (box.params[JB::decayIndex]->getParamValue(), 0.2f);
    EXPECT_FLOAT_EQ (box.params[JB::reverseChanceIndex]->getParamValue(), 0.0f);
    EXPECT_FLOAT_EQ (box.params[JB::pitchChanceIndex]->getParamValue(), 0.0f);
    EXPECT_FLOAT_EQ (box.params[JB::pitchShiftIndex]->getParamValue(), 0.0f);
    EXPECT_FLOAT_EQ (box.params[JB::pitchRampIndex]->getParamValue(), 50.0f);
    EXPECT_EQ (box.filter.filter.getFilterType(), FilterTypes::bandPass);
    EXPECT_NE (box.filter.enabledParam.getParamValue(), 0.0f);
    EXPECT_EQ (box.getTailLengthSeconds(), 0.0);

    auto lfo = box.getFilterLfo();
    ASSERT_NE (lfo, nullptr);
    EXPECT_TRUE (lfo->isBuiltIn);
    EXPECT_EQ (box.params[JB::lfoFreqIndex]->getDisplayName(), "Freq");
    EXPECT_EQ (box.params[JB::lfoPhaseIndex]->getDisplayName(), "Phase");
    EXPECT_EQ (box.params[JB::attackIndex]->getDisplayName(), "Attack");
}

TEST (Jitterbox, WithAnEmptyPatternTheOutputIsTheDryPath)
{
    GlitchWorld world;
    auto noise = [] (juce::int64 i) { return (float) ((i * 7919) % 1000) / 1000.0f - 0.5f; };
    const auto out = world.playSignal (2 * measure, noise);
    // The first 4410 samples, 100 ms, are left out so that gains can settle. After that each
    // output sample must equal the input at the same index, so the dry path may add neither delay
    // nor gain.
    for (size_t i = 4410; i < out.size(); ++i)
        ASSERT_FLOAT_EQ (out[i], noise ((juce::int64) i)) << i;
}

TEST (Jitterbox, AFiredStepReplaysThatSixteenthOfTheOtherMeasure)
{
    GlitchWorld world;
    world.effect.params[JB::dryIndex]->setValue (0.0f);
    world.effect.params[JB::lengthIndex]->setParamValue (1.0f / 64.0f);
    world.effect.params[JB::repeatsIndex]->setParamValue (1.0f);

    // A ramp that names its own recording position.
    auto ramp = [] (juce::int64 i) { return (float) (i % (2 * measure)) / (float) (2 * measure); };
    // Whole blocks are played, 388 of them or 198656 samples, which leaves the write head 22256
    // samples into the measure: past the start of step 4 and well before step 6 at about 33075.
    // The step can therefore be set before it is reached.
    world.playSignal (2 * measure + 4 * sixteenth, ramp);

    world.effect.sequencer.setStep (6, 1.0f);
    // The signal is indexed from the start of the world, so the position is kept before the next
    // call advances it.
    const auto from = world.played;
    const auto out = world.playSignal (4 * sixteenth, ramp);

    // The write head is in the ring's first measure again, so step 6 replays step 6 of the second: the ramp's
    // values there are the ones recorded a measure ago, not the ones being recorded now.
    const auto stepStart = 6 * sixteenth + measure;
    const auto window = (int) std::trunc (measure / 64.0f);
    float loudest = 0.0f;
    for (size_t i = 0; i < out.size(); ++i)
        loudest = juce::jmax (loudest, out[i] - 1.0e-4f * ramp (from + (juce::int64) i));
    // The replayed slice is 1378 samples long and the ramp rises through it, so its peak is near
    // (121272 + 1378) / 176400, about 0.695. The same step of the measure being recorded would
    // give only about 0.195. The 300 samples of slack leave room for the level to fall at the end
    // of the slice.
    EXPECT_GT (loudest, (float) (stepStart + window - 300) / (float) (2 * measure));
    EXPECT_LT (loudest, (float) (stepStart + window + 1) / (float) (2 * measure));
}

TEST (Jitterbox, EachPassIsQuieterByTheDecayAndTheGlitchEndsAfterItsRepeats)
{
    GlitchWorld world;
    auto& box = world.effect;
    box.params[JB::lengthIndex]->setParamValue (1.0f / 64.0f);
    const int pass = (int) std::trunc (measure / 64.0f);

    // A constant recording makes the output level show the gain of each pass directly.
    world.playSignal (2 * measure + 3 * sixteenth, [] (juce::int64) { return 0.5f; });

    // Stopped, the recording freezes and the write head rests at step 0, which is drawn once.
    box.sequencer.setStep (0, 1.0f);
    world.transport.setPlaying (false);
    const auto out = world.playSignal (12 * pass, [] (juce::int64) { return 0.0f; });

    std::vector<float> peaks;
    // The input is silent and the glitch need not start on the first sample, so the passes are
    // counted from the first sample above zero.
    const auto firstPass =
        (size_t) std::distance (out.begin(), std::find_if (out.begin(), out.end(), [] (float v) { return v > 0.0f; }));
    for (int k = 0; k < 8; ++k)
    {
        // The middle of a pass is read, away from any fade at its ends.
        const auto middle = firstPass + (size_t) (k * pass + pass / 2);
        peaks.push_back (out[middle]);
    }
    // The default decay of 0.2 is a drop in dB per pass: the first pass plays at 0.5 and the
    // eighth, seven drops or 1.4 dB later, at about 0.426.
    for (int k = 1; k < 8; ++k)
        EXPECT_NEAR (20.0 * std::log10 (peaks[(size_t) k] / peaks[(size_t) k - 1]), -0.2, 0.005) << "pass " << k;
    EXPECT_NEAR (peaks[0], 0.5f, 0.01f);

    // The transport still rests on the lit step, so exact silence here also shows that the step
    // does not fire again. Ten samples are allowed for the end of the last pass.
    for (size_t i = firstPass + 8 * (size_t) pass + 10; i < out.size(); ++i)
        ASSERT_EQ (out[i], 0.0f) << i;
}

TEST (Jitterbox, AnOctaveUpPitchChanceDoublesTheWetFrequency)
{
    GlitchWorld world;
    auto& box = world.effect;
    box.params[JB::dryIndex]->setValue (0.0f);
    // A chance of 100 takes the randomness out of the test. Reversal is forced as well, because a
    // sine played backwards keeps its frequency and so the measurement covers that path too.
    box.params[JB::pitchChanceIndex]->setParamValue (100.0f);
    box.params[JB::pitchShiftIndex]->setParamValue (12.0f);
    box.params[JB::pitchRampIndex]->setParamValue (0.0f);
    box.params[JB::reverseChanceIndex]->setParamValue (100.0f);

    auto sine = [] (juce::int64 i)
    { return 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * 441.0 * (double) i / rate); };
    world.playSignal (2 * measure + 3 * sixteenth, sine);
    box.sequencer.setStep (0, 1.0f);
    world.transport.setPlaying (false);
    const auto out = world.playSignal (measure / 4, [] (juce::int64) { return 0.0f; });

    // 8000 samples hold 80 periods of 441 Hz and 160 of 882 Hz, so neither tone leaks into the
    // other's reading. The glitch is half a measure long, 44100 samples, so even at double speed
    // the stretch lies within its first pass.
    EXPECT_GT (levelAt (out, 2000, 8000, 882.0, rate), 0.3);
    EXPECT_LT (levelAt (out, 2000, 8000, 441.0, rate), 0.02);
}

TEST (Jitterbox, TheStateBringsBackThePatternTheFilterAndTheFixedSettings)
{
    JitterboxProcessor source;
    source.sequencer.setStep (2, 0.25f);
    source.filter.setFilterType (FilterTypes::highPass);
    source.params[JB::repeatsIndex]->setParamValue (5.0f);

    juce::ValueTree scene ("scene");
    source.saveScene (scene);

    JitterboxProcessor restored;
    // The range is narrowed on purpose: an upper end of 16 after loading shows that loadScene puts
    // the fixed range back instead of keeping the one it finds.
    restored.params[JB::repeatsIndex]->setRange (1.0f, 4.0f);
    restored.loadScene (scene);
    // The filter type is waited for, not read straight after loadScene, so the test also holds if
    // it arrives later than the call returns.
    ASSERT_TRUE (
        cantrel::test::pumpUntil ([&] { return restored.filter.filter.getFilterType() == FilterTypes::highPass; }));
    EXPECT_FLOAT_EQ (restored.sequencer.getStep (2), 0.25f);
    EXPECT_FLOAT_EQ (restored.params[JB::repeatsIndex]->getCurrentRange().end, 16.0f);
    EXPECT_TRUE (restored.params[JB::repeatsIndex]->getParam()->integerRounding);
    EXPECT_EQ (restored.params[JB::pitchShiftIndex]->getUnits(), "semis");
    EXPECT_EQ (restored.params[JB::lengthIndex]->getUnits(), "meas");
}

TEST (Jitterbox, ThePlayPositionIsAFractionOfTheMeasure)
{
    JitterboxProcessor box;
    EXPECT_EQ (box.getPlayPosPercent(), 0.0f);

    GlitchWorld world;
    world.effect.sequencer.setAllSteps (1.0f);
    world.effect.params[JB::reverseChanceIndex]->setParamValue (50.0f);
    // 400 blocks are 204800 samples, about 2.3 measures, so every step and two bar lines are
    // crossed, with passes drawn in both directions. The upper bound is strict because 1 would
    // already be the start of the measure.
    for (int b = 0; b < 400; ++b)
    {
        world.playSignal (512, [] (juce::int64) { return 0.1f; });
        const auto p = world.effect.getPlayPosPercent();
        ASSERT_GE (p, 0.0f);
        ASSERT_LT (p, 1.0f);
    }
}
