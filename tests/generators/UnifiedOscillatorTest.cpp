/*
 * Renders short blocks through the oscillator and compares samples, voice phases and sync records
 * with values worked out by hand. Most tests use grids of constant rows, where a sample shows
 * which row and level were read whatever the phase is; sync tests use a saw or a sine instead.
 * Each test gives the oscillator a grid, makes a context that points into the voice arrays of a
 * Voices object, clears a buffer and renders into it. The voice states are written during
 * rendering, so they can be read afterwards and carry over into a second call with the same
 * context.
 */
#include <gtest/gtest.h>

#include "MarkedGrid.h"
#include "generators/WavetableManager.h"
#include "generators/dsp/UnifiedOscillator.h"

#include <cmath>
#include <vector>

namespace
{
using generators_test::markedGrid;

// The grid comes from the manager's own builder. The ready flag is set by hand, because the
// oscillator renders nothing from a grid without it.
std::shared_ptr<WavetableGrid> sawGrid()
{
    WavetableManager manager;
    auto grid = std::make_shared<WavetableGrid>();
    manager.buildAlgorithmicGrid (grid, 2);
    grid->ready = true;
    return grid;
}

// Owns the parameters and states of n voices. A context holds bare pointers into both vectors, so
// this object must outlive its contexts and the vectors must not be resized while one is in use.
struct Voices
{
    explicit Voices (int n)
        : params ((size_t) n)
        , states ((size_t) n)
    {
    }

    UnisonRenderContext context (double increment)
    {
        UnisonRenderContext c;
        c.numVoices = (int) params.size();
        c.masterIncrement = increment;
        c.baseIncrement = (float) increment;
        c.voiceParams = params.data();
        c.voiceStates = states.data();
        return c;
    }

    std::vector<UnisonVoiceParams> params;
    std::vector<UnisonOscillatorState> states;
};
} // namespace

TEST (UnifiedOscillator, FastLogIsExactAtPowersOfTwoAndLinearBetween)
{
    EXPECT_FLOAT_EQ (fastLog2 (1.0f), 0.0f);
    EXPECT_FLOAT_EQ (fastLog2 (128.0f), 7.0f);
    // 192 is 1.5 times 128, so the straight line between 7 and 8 gives 7.5, where the true
    // logarithm is about 7.585.
    EXPECT_FLOAT_EQ (fastLog2 (192.0f), 7.5f);
    EXPECT_FLOAT_EQ (fastLog2 (0.25f), -2.0f);
}

// Positions outside 0 to 1 stop at the first or last row: 1.2 reads row 4 and -0.3 reads row 0.
// Position 0.125 lies halfway between rows 0 and 1. An increment of 12 is 1.5 times 8, so it gives
// level 3.5 and the value 350. The offsets 12.5 and -3 stop at levels 10 and 0.
TEST (UnifiedOscillator, BlendsRowsAndLevelsByPositionAndRate)
{
    struct Case
    {
        float position;
        double increment;
        float levelOffset;
        float expected; // 100 x level + row, blended
    };

    // 5 rows: position p reads row 4p; the level is log2 of the increment plus the offset.
    const Case cases[] = {
        {0.5f, 1.0, 0.0f, 2.0f},   {1.2f, 1.0, 0.0f, 4.0f},    {-0.3f, 1.0, 0.0f, 0.0f},    {0.125f, 1.0, 0.0f, 0.5f},
        {0.0f, 8.0, 0.0f, 300.0f}, {0.0f, 12.0, 0.0f, 350.0f}, {0.0f, 1.0, 12.5f, 1000.0f}, {0.0f, 1.0, -3.0f, 0.0f},
    };

    for (const auto& c : cases)
    {
        UnifiedOscillator oscillator;
        oscillator.setGrid (markedGrid (5));
        Voices voices (1);
        auto context = voices.context (c.increment);
        context.noteTime = 0.0;
        context.position = c.position;
        context.levelOffset = c.levelOffset;

        juce::AudioBuffer<float> buffer (1, 16);
        buffer.clear();
        oscillator.getNextBlock (buffer, context);

        // One voice in a mono buffer plays at 0.5 / sqrt (1) with both pan shares.
        EXPECT_NEAR (buffer.getSample (0, 8), 0.5f * c.expected, 1.0e-3f) << c.position << " " << c.increment;
    }
}

TEST (UnifiedOscillator, VoicesStartAtTheAutomaticPhasesScaledByPhaseLock)
{
    for (float lock : {0.0f, 0.5f, 1.0f})
    {
        UnifiedOscillator oscillator;
        oscillator.setGrid (markedGrid (1));
        Voices voices (4);
        auto context = voices.context (1.0);
        context.noteTime = 0.0;
        context.phaseLock = lock;

        juce::AudioBuffer<float> buffer (2, 10);
        buffer.clear();
        oscillator.getNextBlock (buffer, context);

        for (int v = 0; v < 4; ++v)
        {
            // Voice 1 at lock 0.5 starts at 0.404 x 0.5 x 2048 = 413.696 and stands at 423.696
            // after ten samples of increment 1. A full lock starts each voice at 0.
            const auto expected = (0.267 + 0.137 * v) * (1.0 - lock) * 2048.0 + 10.0;
            // The phase is an integer with 32 fractional bits, so dividing by 2 to the power 32
            // gives the position in table samples.
            EXPECT_NEAR ((double) voices.states[(size_t) v].phase / 4294967296.0, expected, 1.0e-3)
                << "voice " << v << " lock " << lock;
        }
    }
}

TEST (UnifiedOscillator, ExplicitStartPhasesOverrideTheSpread)
{
    UnifiedOscillator oscillator;
    oscillator.setGrid (markedGrid (1));
    Voices voices (2);
    voices.params[1].phaseDegrees = 90.0f;
    auto context = voices.context (2.0);
    context.noteTime = 0.0;

    juce::AudioBuffer<float> buffer (1, 4);
    buffer.clear();
    oscillator.getNextBlock (buffer, context);
    // 90 degrees are a quarter of the 2048 samples, 512, and four samples at increment 2 add 8,
    // which makes 520. Nothing of the automatic spread is added.
    EXPECT_NEAR ((double) voices.states[1].phase / 4294967296.0, 0.25 * 2048.0 + 8.0, 1.0e-3);
}

TEST (UnifiedOscillator, HardSyncStartsJustAboveTheThreshold)
{
    struct Case
    {
        float ratio;
        int syncEvents;
    };

    // The master wraps every 2048 / 20 = 102.4 samples: five times in 512 samples. (Higher ratios
    // shorten the slave period until sync is smoothed by crossfades, which leave no records.)
    for (const auto& c : {Case{1.0f, 0}, Case{1.001f, 0}, Case{1.0011f, 5}, Case{1.4f, 5}})
    {
        // A new oscillator for each ratio keeps the records of one case out of the count of the
        // next.
        UnifiedOscillator oscillator;
        oscillator.setGrid (sawGrid());
        Voices voices (1);
        auto context = voices.context (20.0);
        context.syncRatio = c.ratio;

        juce::AudioBuffer<float> buffer (2, 512);
        buffer.clear();
        oscillator.getNextBlock (buffer, context);
        EXPECT_EQ (oscillator.getNumSyncRecords(), c.syncEvents) << c.ratio;
    }
}

TEST (UnifiedOscillator, SyncRestartsTheSlaveAtItsResetPhaseOnEveryMasterWrap)
{
    // Ratio 2 over a marked one-row grid whose samples hold their own index: right after each
    // master wrap the voice reads near its reset index again instead of continuing its ramp.
    auto grid = std::make_shared<WavetableGrid>();
    grid->allocate (1, 2048);
    // Each level gets the same sine cycle, so the level the oscillator picks has no influence on
    // the result.
    for (int level = 0; level < 11; ++level)
        for (int i = 0; i < 2048; ++i)
            grid->getRow (level, 0)[i] = std::sin (juce::MathConstants<float>::twoPi * (float) i / 2048.0f);
    grid->ready = true;

    UnifiedOscillator oscillator;
    oscillator.setGrid (grid);
    Voices voices (1);
    auto context = voices.context (2048.0 / 200.0); // master period 200 samples, too slow for a crossfade
    context.syncRatio = 2.0f;
    // Without the correction the output is the bare table read, which can be compared with a plain
    // sine.
    context.useBlep = false;
    context.phaseLock = 1.0f; // no automatic spread: reset phase 0

    juce::AudioBuffer<float> buffer (1, 800);
    buffer.clear();
    oscillator.getNextBlock (buffer, context);

    // The slave runs two cycles per master period, restarting at 0 at samples 200, 400 and 600.
    for (int i = 0; i < 800; ++i)
    {
        // Sample 225 is 25 samples into its master period: 0.25 of a slave cycle, where the sine
        // is 1 and the output 0.5. The factor 0.5 is the level of a single voice.
        const auto slaveCycles = 2.0 * std::fmod ((double) i, 200.0) / 200.0;
        const auto expected = 0.5 * std::sin (juce::MathConstants<double>::twoPi * slaveCycles);
        ASSERT_NEAR (buffer.getSample (0, i), expected, 2.0e-3) << i;
    }
}

TEST (UnifiedOscillator, MonoBufferTakesBothPanSharesAtFullLevel)
{
    for (float pan : {-1.0f, 0.0f, 0.7f})
    {
        UnifiedOscillator oscillator;
        oscillator.setGrid (markedGrid (1));
        Voices voices (1);
        // The pan moves level between the channels but keeps their sum: at 0.7 the left gets 15
        // and the right 85, and mono the full 100.
        voices.params[0].pan = pan;
        auto context = voices.context (1.0);
        context.noteTime = 0.0;
        context.stereoSpread = 1.0f;
        context.levelOffset = 2.0f; // level 2: every sample 200

        juce::AudioBuffer<float> mono (1, 8);
        mono.clear();
        oscillator.getNextBlock (mono, context);
        EXPECT_NEAR (mono.getSample (0, 3), 100.0f, 1.0e-3f) << pan;

        // The voice has already started in the mono render. With constant rows its phase makes no
        // difference here.
        juce::AudioBuffer<float> stereo (2, 8);
        stereo.clear();
        oscillator.getNextBlock (stereo, context);
        EXPECT_NEAR (stereo.getSample (0, 3), 100.0f * (1.0f - pan) / 2.0f, 1.0e-3f) << pan;
        EXPECT_NEAR (stereo.getSample (1, 3), 100.0f * (1.0f + pan) / 2.0f, 1.0e-3f) << pan;
    }
}

TEST (UnifiedOscillator, FeedbackPassesSamplesThroughTheRationalShaper)
{
    // The second amount is too small to shift the read noticeably, but any amount other than 0
    // switches the shaper in, so the two outputs differ by the shaper alone: 0.5 against about
    // 0.378.
    for (float feedback : {0.0f, 1.0e-6f})
    {
        UnifiedOscillator oscillator;
        oscillator.setGrid (markedGrid (1));
        Voices voices (1);
        auto context = voices.context (1.0);
        context.noteTime = 0.0;
        context.feedback = feedback;
        context.levelOffset = 0.0f; // every sample 0... use a value of 1 instead
        context.levelBias = 0.0f;

        // A table of ones replaces the marked grid, whose row 0 at level 0 holds zeros and would
        // hide the shaper.
        auto grid = markedGrid (1);
        std::fill (grid->data.begin(), grid->data.end(), 1.0f);
        oscillator.setGrid (grid);

        juce::AudioBuffer<float> buffer (1, 4);
        buffer.clear();
        oscillator.getNextBlock (buffer, context);

        // y (y^2 + 27) / (y^4 + 9 y^2 + 27) at y = 1 is 28 / 37.
        const auto expected = feedback == 0.0f ? 0.5f : 0.5f * 28.0f / 37.0f;
        EXPECT_NEAR (buffer.getSample (0, 2), expected, 1.0e-5f) << feedback;
    }
}

TEST (UnifiedOscillator, NoVoicesStillFinishesRunningCorrections)
{
    UnifiedOscillator oscillator;
    oscillator.setGrid (sawGrid());
    Voices voices (1);
    auto context = voices.context (20.0);
    context.syncRatio = 1.5f;

    juce::AudioBuffer<float> buffer (2, 512);
    buffer.clear();
    oscillator.getNextBlock (buffer, context);
    // The second half proves something only if corrections are still running when the first block
    // ends.
    ASSERT_GT (oscillator.getNumActiveBleps(), 0);

    context.numVoices = 0;
    context.syncRatio = 1.0f;
    // With the buffer cleared and no voices, whatever sounds in the next block comes from the
    // corrections left over.
    buffer.clear();
    oscillator.getNextBlock (buffer, context);
    EXPECT_GT (buffer.getMagnitude (0, 0, 512), 0.0f);
}

TEST (UnifiedOscillator, UnreadyGridRendersNothing)
{
    UnifiedOscillator oscillator;
    auto grid = markedGrid (1);
    grid->ready = false;
    oscillator.setGrid (grid);
    Voices voices (1);
    auto context = voices.context (1.0);

    juce::AudioBuffer<float> buffer (1, 8);
    buffer.clear();
    oscillator.getNextBlock (buffer, context);
    EXPECT_EQ (buffer.getMagnitude (0, 0, 8), 0.0f);
    // The voice must stay unstarted as well, so that it still gets its start phase once a grid is
    // ready.
    EXPECT_EQ (voices.states[0].phase, UnisonOscillatorState::notStarted);
}
