/*
 * Checks the stutter effect's defaults, the rules for starting a grain, recording, playback and
 * its independence of block sizes. Incoming audio is written into a ring one measure long at the
 * bar position. A grain is cut from it when the position parameter moves or startGrain is called,
 * and is then repeated over the through signal. Tests of the sound therefore record first and cut
 * afterwards, usually with recordAndCut, and then often feed silence so that only the grain is
 * heard. The last tests compare whole renders and check a scene load.
 */
#include <gtest/gtest.h>

#include "RhythmTestTools.h"
#include "effects/StutterProcessor.h"

#include <cmath>
#include <vector>

using cantrel::test::levelAt;
using cantrel::test::RhythmWorld;
using SP = StutterProcessor;

namespace
{
constexpr double rate = 44100.0;
constexpr int measure = 88200; // 4/4 at 120 bpm

// The base constructor prepares the effect before any test changes a parameter. The start position
// is in quarter notes, so 6.5 lies in the second bar.
struct StutterWorld : RhythmWorld<StutterProcessor>
{
    explicit StutterWorld (double startPpq = 0.0, bool playing = true)
        : RhythmWorld ({120.0, 4, 4, playing, startPpq}, rate, 512)
    {
    }

    // Takes the normalised 0 to 1 value, unlike setParamValue: a position of 0.5 is the middle of
    // the measure.
    void setNotifying (int index, float normalised) { effect.params[index]->setValueNotifyingHost (normalised); }

    void useMilliseconds (int index, float ms)
    {
        // The switch out of beat mode comes first, because the value that follows is meant as
        // milliseconds and not as a fraction of a measure.
        effect.params[index]->getParam()->setBeatQuant (BeatQuantizations::none);
        effect.params[index]->setParamValue (ms);
    }

    /** Records a measure and a half of the signal, then cuts the grain at the middle of the measure. */
    void recordAndCut (const std::function<float (juce::int64)>& signal)
    {
        // Whole blocks are played, so 132608 samples go in and the write head stops at 44408, just
        // past the cut at 44100. The grain of 11025 samples thus holds 308 new samples followed by
        // audio from the first measure.
        playSignal (measure + measure / 2, signal);
        setNotifying (SP::grainPositionIndex, 0.5f);
        // If this fails it leaves only this method, and the calling test goes on.
        ASSERT_EQ (effect.grainStart.load(), measure / 2);
    }
};

} // namespace

TEST (Stutter, ANewStutterHasItsParametersAtTheirStartingValues)
{
    StutterProcessor stutter;
    ASSERT_EQ (stutter.getParameters().size(), (int) SP::numParams);
    EXPECT_EQ (stutter.getName(), "Stutter");
    EXPECT_TRUE (stutter.isTriggered());
    EXPECT_EQ (stutter.params[SP::grainLengthIndex]->getUnits(), "meas");
    EXPECT_FLOAT_EQ (stutter.params[SP::grainLengthIndex]->getParamValue(), 0.125f);
    EXPECT_FLOAT_EQ (stutter.params[SP::grainWindowIndex]->getParamValue(), 0.125f);
    EXPECT_EQ (stutter.params[SP::grainFreqIndex]->getUnits(), "semis");
    EXPECT_FLOAT_EQ (stutter.params[SP::grainFreqIndex]->getParamValue(), 0.0f);
    EXPECT_FLOAT_EQ (stutter.getRateTarget(), 1.0f);
    EXPECT_FLOAT_EQ (stutter.params[SP::grainMoveIndex]->getParamValue(), 0.0f);
}

TEST (Stutter, GrainsOfAt256thOfAMeasureOrLessAreNeverStarted)
{
    StutterWorld world;
    auto& s = world.effect;
    ASSERT_EQ (s.getMeasureLength(), measure);

    struct Case
    {
        float ms;
        bool starts;
    };
    // The limit is 88200 / 256 = 344.53 samples: 7.8 ms is 343.98 and is refused, 7.9 ms is 348.39
    // and starts.
    for (const auto& c : {Case{7.8f, false}, Case{7.9f, true}})
    {
        // Both are reset before each case. A start inside the current grain is ignored, and a flag
        // left over from an earlier start would hide a refusal.
        s.grainStart = 0;
        s.rebuildPending = false;
        world.useMilliseconds (SP::grainLengthIndex, c.ms);
        s.startGrain (44100);
        EXPECT_EQ (s.rebuildPending.load(), c.starts) << c.ms << " ms";
    }

    // A 1/256 measure grain in beat mode is 344.53 samples: just long enough.
    StutterWorld beatWorld;
    auto& beat = beatWorld.effect;
    beat.params[SP::grainLengthIndex]->setParamValue (1.0f / 256.0f);
    beat.rebuildPending = false;
    beat.startGrain (44100);
    EXPECT_TRUE (beat.rebuildPending.load());
}

TEST (Stutter, StartsSnapToTheWindowGridAndPositionsWrapIntoTheMeasure)
{
    StutterWorld world;
    auto& s = world.effect;
    const int window = measure / 8;

    struct Case
    {
        double offset;
        int expected;
    };
    // With a window of 11025 samples, 44100 + 5512 and 44100 + 8820 go back to 44100, while 44100
    // + 9371 goes up to 55125. So 0.8 of a window is the last point that goes back. This case has
    // to stay at the end of the list: it leaves the grain at 4 * window, which the check after the
    // loop relies on.
    for (const auto& c : {Case{0.5, 4 * window}, Case{0.85, 5 * window}, Case{0.8, 4 * window}})
    {
        s.grainStart = 0;
        s.startGrain (4 * window + (int) (c.offset * window));
        EXPECT_EQ (s.grainStart.load(), c.expected) << c.offset;
        // The snapped start is also written back to the position parameter, so 55125 shows as
        // 0.625.
        EXPECT_NEAR (s.params[SP::grainPositionIndex]->getValue(), (float) c.expected / measure, 1.0e-6f);
    }

    // A start inside the current grain does not restart it.
    s.rebuildPending = false;
    s.startGrain (4 * window + 100);
    EXPECT_FALSE (s.rebuildPending.load());

    // 100 % is the start of the measure, not one past its end.
    s.grainStart = 3 * window;
    world.setNotifying (SP::grainPositionIndex, 1.0f);
    EXPECT_EQ (s.grainStart.load(), 0);

    // A window under one sample has no grid: the start is taken as asked.
    world.useMilliseconds (SP::grainWindowIndex, 0.01f);
    s.grainStart = 0;
    s.startGrain (50001);
    EXPECT_EQ (s.grainStart.load(), 50001);
}

TEST (Stutter, TheBlockIsRecordedAtTheBarPositionTheHostReports)
{
    // Quarter 6.5 is 2.5 quarters into its bar, and 2.5 / 4 = 0.625 of the measure, or sample
    // 55125.
    StutterWorld world (6.5, false);
    world.playSignal (512, [] (juce::int64) { return 1.0f; });

    const int at = (int) (0.625 * measure);
    const auto& ring = world.effect.measureRing;
    ASSERT_EQ (ring.getNumSamples(), measure);
    // The whole ring is compared, so a write outside the block's 512 places fails as well as a
    // missing one.
    for (int i = 0; i < measure; ++i)
        ASSERT_EQ (ring.getSample (1, i), (i >= at && i < at + 512) ? 1.0f : 0.0f) << i;
    EXPECT_EQ (world.effect.writePosition.load(), at + 512);
}

TEST (Stutter, AnEighthMeasureGrainOfAClickRepeatsEveryEighthOfTheMeasure)
{
    StutterWorld world;
    // The click is recorded once, at 45100, 1000 samples into the grain. The next one would come
    // at 133300, after recording has ended.
    world.recordAndCut ([] (juce::int64 i) { return i % measure == measure / 2 + 1000 ? 1.0f : 0.0f; });

    // This silence is recorded too and soon passes over the click's place in the ring, so the
    // later repeats have to come from what the grain kept when it was cut.
    const auto out = world.playSignal (measure, [] (juce::int64) { return 0.0f; });

    std::vector<int> clicks;
    // A click counts at a local peak above 0.3. Using >= on the left and > on the right counts two
    // equal neighbouring samples once.
    for (int i = 1; i + 1 < (int) out.size(); ++i)
        if (out[(size_t) i] > 0.3f && out[(size_t) i] >= out[(size_t) i - 1] && out[(size_t) i] > out[(size_t) i + 1])
            clicks.push_back (i);

    // Eight grains fit in the measure, and six clicks are enough to allow for losses at the edges.
    // One sample of play in the spacing covers rounding.
    ASSERT_GE (clicks.size(), 6u);
    for (size_t k = 1; k < clicks.size(); ++k)
        EXPECT_NEAR (clicks[k] - clicks[k - 1], measure / 8, 1) << k;
}

TEST (Stutter, TwelveSemitonesUpPlaysTheGrainAnOctaveHigher)
{
    StutterWorld world;
    // The pitch is set before the cut, because the stretch of recording a grain needs grows with
    // the rate: at rate 2 the absolute length is twice the relative one.
    world.effect.params[SP::grainFreqIndex]->setParamValue (12.0f);
    world.setNotifying (SP::grainFreqIndex, world.effect.params[SP::grainFreqIndex]->getValue());
    EXPECT_FLOAT_EQ (world.effect.getRateTarget(), 2.0f);
    EXPECT_FLOAT_EQ (world.effect.getAbsGrainLength(), 2.0f * world.effect.getRelGrainLength());

    world.recordAndCut (
        [] (juce::int64 i)
        { return 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * 441.0 * (double) i / rate); });
    const auto out = world.playSignal (measure / 2, [] (juce::int64) { return 0.0f; });

    // A 441 Hz period is 100 samples, so 8000 samples hold whole periods of both tones and neither
    // leaks into the other's reading. The first 4000 samples skip the start of the grain.
    EXPECT_GT (levelAt (out, 4000, 8000, 882.0, rate), 0.3);
    EXPECT_LT (levelAt (out, 4000, 8000, 441.0, rate), 0.02);
}

TEST (Stutter, LevelMatchingFollowsTheInputWithinItsRampAndStopsAtEight)
{
    StutterWorld world;
    auto sine = [] (float level)
    {
        return [level] (juce::int64 i)
        { return level * (float) std::sin (juce::MathConstants<double>::twoPi * 441.0 * (double) i / rate); };
    };
    world.recordAndCut (sine (0.25f));
    // The grain plays at the level it was recorded with before matching is switched on.
    world.playSignal (4096, sine (0.25f));

    world.effect.dynamicsEnabled = true;
    world.playSignal (2 * 2205 + 512, sine (0.5f));
    // The grain holds a level of 0.25 and the input is now 0.5, so the gain should settle near 2.
    // The 5120 samples played are a little over two stretches of 2205 samples, or 50 ms.
    EXPECT_NEAR (world.effect.getLevelMatchGain(), 2.0f, 0.1f);

    world.playSignal (4 * 2205, sine (5.0f));
    // 5.0 against 0.25 would ask for a gain of 20, which is held at 8.
    EXPECT_FLOAT_EQ (world.effect.getLevelMatchGain(), 8.0f);
}

TEST (Stutter, WithTheTriggerOffOnlyTheThroughSignalIsHeard)
{
    StutterWorld world;
    world.recordAndCut ([] (juce::int64 i) { return (float) ((i * 7919) % 1000) / 1000.0f - 0.5f; });
    world.setNotifying (SP::triggerIndex, 0.0f);
    ASSERT_FALSE (world.effect.isTriggered());

    // The noise differs from the recorded one, so any grain still sounding would break the
    // equality.
    auto noise = [] (juce::int64 i) { return (float) ((i * 104729) % 2000) / 2000.0f - 0.5f; };
    const auto from = world.played;
    const auto out = world.playSignal (measure / 2, noise);
    // Past the 50 ms fade tail of the grain that was playing.
    for (size_t i = 4410; i < out.size(); ++i)
        ASSERT_FLOAT_EQ (out[i], noise (from + (juce::int64) i)) << i;
}

TEST (Stutter, GrainMoveStepsTheGrainOnByItsLengthAtEveryRepetition)
{
    StutterWorld world;
    world.effect.params[SP::grainMoveIndex]->setParamValue (1.0f);
    world.recordAndCut ([] (juce::int64) { return 0.1f; });

    std::vector<int> starts{world.effect.grainStart.load()};
    // 200 blocks are 102400 samples, a little over nine grains. A grain lasts more than 21 blocks,
    // so looking once per block misses no step.
    for (int b = 0; b < 200; ++b)
    {
        world.playSignal (512, [] (juce::int64) { return 0.1f; });
        if (world.effect.grainStart.load() != starts.back())
            starts.push_back (world.effect.grainStart.load());
    }

    ASSERT_GE (starts.size(), 5u);
    // The start wraps inside the measure: after 77175 comes 88200, which is 0.
    for (size_t k = 1; k < starts.size(); ++k)
        EXPECT_EQ (starts[k], (starts[k - 1] + measure / 8) % measure) << k;
}

namespace
{
/** One stutter with settings (index, value in the parameter's units) on its own transport, fed the input in
    blocks of the sizes given, taken in turn; returns the output. */
juce::AudioBuffer<float> renderStutter (const std::vector<std::pair<int, float>>& settings,
                                        TransportFeed::Settings transportSettings, double sampleRate,
                                        const juce::AudioBuffer<float>& input, const std::vector<int>& sizes)
{
    TransportFeed transport (transportSettings, sampleRate);
    transport.takeOverSharedTransport();
    StutterProcessor stutter;
    stutter.setPlayHead (&transport);
    // Settings go in before prepareToPlay here, unlike in StutterWorld. Each is sent a second time
    // through the notifying setter, so that values derived from a parameter change, such as the
    // rate, follow it.
    for (const auto& [index, value] : settings)
    {
        stutter.params[index]->setParamValue (value);
        stutter.params[index]->setValueNotifyingHost (stutter.params[index]->getValue());
    }
    stutter.prepareToPlay (sampleRate, 512);

    // The output begins as a copy of the input and is processed in place: each block points into
    // it at its own start.
    auto output = input;
    juce::MidiBuffer midi;
    for (int start = 0, k = 0; start < output.getNumSamples(); ++k)
    {
        // The sizes are used in a cycle and the last block is cut to what is left. No size may
        // exceed the 512 given to prepareToPlay.
        const auto n = juce::jmin (sizes[(size_t) k % sizes.size()], output.getNumSamples() - start);
        juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), 2, start, n);
        transport.beforeBlock();
        stutter.processBlock (block, midi);
        transport.afterBlock (n);
        start += n;
    }
    stutter.setPlayHead (nullptr);
    return output;
}
} // namespace

TEST (Stutter, MovingGrainsSoundTheSameHoweverTheBlocksAreCut)
{
    struct Transport
    {
        TransportFeed::Settings settings;
        double rate;
    };
    // The second measure is no whole number of samples.
    const Transport transports[] = {{{120.0, 4, 4, true, 0.0}, 48000.0}, {{130.0, 4, 4, true, 0.0}, 44100.0}};

    juce::Random random (5);
    std::vector<int> randomSizes;
    for (int i = 0; i < 4096; ++i)
        randomSizes.push_back (1 + random.nextInt (512));
    const std::pair<const char*, std::vector<int>> cuts[] = {{"1", {1}}, {"7", {7}}, {"random", randomSizes}};

    using Settings = std::vector<std::pair<int, float>>;
    // The rows move the grain forwards, then backwards by half its length at a raised pitch, then
    // by two lengths with short grains at a lowered pitch. At 48 kHz the short grain is 3000
    // samples, which is no multiple of 512, so repetitions begin inside blocks.
    const Settings rows[] = {
        {{SP::grainMoveIndex, 1.0f}},
        {{SP::grainMoveIndex, -0.5f}, {SP::grainFreqIndex, 5.0f}},
        {{SP::grainMoveIndex, 2.0f}, {SP::grainFreqIndex, -7.0f}, {SP::grainLengthIndex, 0.03125f}}};

    for (const auto& transport : transports)
    {
        juce::Random noise (17);
        // 2.6 seconds are 1.3 measures of the first transport and about 1.4 of the second, so the
        // ring is filled and the grains replay recorded sound.
        juce::AudioBuffer<float> input (2, (int) (2.6 * transport.rate));
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < input.getNumSamples(); ++i)
                input.setSample (ch, i, 0.5f * (2.0f * noise.nextFloat() - 1.0f));

        for (size_t row = 0; row < std::size (rows); ++row)
        {
            const auto reference = renderStutter (rows[row], transport.settings, transport.rate, input, {512});
            // Past the first measure the grains carry what was recorded.
            ASSERT_GT (reference.getMagnitude (0, input.getNumSamples() - 8192, 8192), 0.6f) << row;

            for (const auto& [name, sizes] : cuts)
            {
                const auto sliced = renderStutter (rows[row], transport.settings, transport.rate, input, sizes);
                float largest = 0.0f;
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < input.getNumSamples(); ++i)
                        largest =
                            juce::jmax (largest, std::abs (sliced.getSample (ch, i) - reference.getSample (ch, i)));
                EXPECT_LT (largest, 1.0e-6f)
                    << transport.settings.tempo << " bpm, row " << row << ", blocks of " << name;
            }
        }
    }
}

TEST (Stutter, AfterASceneLoadGrainMoveSpansItsWholeRange)
{
    StutterProcessor stutter;
    auto* move = stutter.params[SP::grainMoveIndex];
    // The scene loaded next holds nothing, so the return to the full range has to come from
    // loadScene itself and not from saved values.
    move->setRange (-1.0f, 1.0f);
    stutter.loadScene (juce::ValueTree ("scene"));
    EXPECT_FLOAT_EQ (move->getCurrentRange().start, move->getMaxRange().start);
    EXPECT_FLOAT_EQ (move->getCurrentRange().end, move->getMaxRange().end);
}
