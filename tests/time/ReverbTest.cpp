/*
 * Tests ReverbProcessor from the outside: its controls, the settings it hands its engine, its
 * sound, its saved scene and its behaviour on odd block sizes. The noise tests feed a signal that
 * is a function of the sample index, so the dry input can be computed again and subtracted from
 * the output to leave the wet part. That part is held against a juce::Reverb run by itself or
 * against the same reverb at another mix. Parameters are set after TimeWorld has prepared the
 * effect, so the sound checks leave a settling stretch first. The last test drives the processor
 * by hand, because TimeWorld keeps to stereo and one block size.
 */
#include <gtest/gtest.h>

#include "TimeTestTools.h"
#include "effects/ReverbProcessor.h"
#include "modulation/WaveGenMod.h"
#include "support/AllocationCounter.h"

using cantrel::test::energy;
using cantrel::test::TimeWorld;
using cantrel::test::toDb;
using RP = ReverbProcessor;

namespace
{
// Counted in samples, not time: the lead is 100 ms at 48 kHz but 50 ms at 96 kHz.
constexpr juce::int64 quietStart = 4800; // past the load fade and the engine's settings ramp

// The value depends on nothing but index and channel, so a test can recompute the input at a given
// sample instead of storing it.
float noiseAt (juce::int64 i, int ch)
{
    // With zeros here, ramps in the reverb and in the bare engine run over silence and leave no
    // trace in either tail.
    if (i < quietStart)
        return 0.0f;
    // Index and channel share one seed without clashing: sample 10 takes seed 20 on the left and
    // 21 on the right.
    juce::Random r (i * 2 + ch);
    return r.nextFloat() - 0.5f;
}

/** The reverb with its filter stage switched off, so its wet path is the engine and the pre-delay alone. */
struct BareReverb : TimeWorld<ReverbProcessor>
{
    // The base class has already prepared the effect when the body runs, so these values take hold
    // as the first blocks play, while noiseAt is still silent.
    BareReverb (double rate, float preDelayMs)
        : TimeWorld (rate, 512)
    {
        // The filter stage's controls sit in the reverb's own list from filterFirstIndex on, so
        // the stage's index is added to that offset.
        effect.params[(int) RP::filterFirstIndex + (int) BrookwellProcessor::enabledIndex]->setParamValue (0.0f);
        effect.params[RP::preDelayIndex]->setParamValue (preDelayMs);
    }
};

/** The engine alone, set as a fresh reverb sets it: wet only, size, damping and width at one half. */
std::vector<float> engineAlone (double rate, int numSamples, int channel)
{
    // These settings must match the defaults checked in the first test; if the reverb's defaults
    // change, the reference has to change with them.
    juce::Reverb engine;
    engine.setSampleRate (rate);
    engine.reset();
    juce::Reverb::Parameters p;
    p.roomSize = p.damping = p.width = 0.5f;
    p.freezeMode = 0.0f;
    p.wetLevel = 1.0f;
    p.dryLevel = 0.0f;
    engine.setParameters (p);

    std::vector<float> left ((size_t) numSamples), right ((size_t) numSamples);
    for (int i = 0; i < numSamples; ++i)
    {
        left[(size_t) i] = noiseAt (i, 0);
        right[(size_t) i] = noiseAt (i, 1);
    }
    // Works in place: both inputs are overwritten with the wet signal. Both channels are needed
    // even though one is returned, since the engine mixes them.
    engine.processStereo (left.data(), right.data(), numSamples);
    return channel == 0 ? left : right;
}

/** The time the energy of the wet tail takes to fall by 60 dB, from the slope of its backward-integrated
    energy between -5 and -25 dB. */
double decaySeconds (const std::vector<float>& wet, size_t from, double rate)
{
    // One element more than the tail has samples: the last stays zero and starts the backward sum,
    // so integral[k] is the energy from sample from + k to the end.
    std::vector<double> integral (wet.size() - from + 1, 0.0);
    for (size_t i = wet.size(); i-- > from;)
        integral[i - from] = integral[i - from + 1] + (double) wet[i] * wet[i];

    const double total = integral[0];
    size_t a = 0, b = 0;
    for (size_t i = 0; i < integral.size(); ++i)
    {
        // The small constant keeps the logarithm finite at the last element, where the remaining
        // energy is zero.
        const double db = 10.0 * std::log10 (integral[i] / total + 1e-30);
        // Zero can stand for "not found yet" because the level at index 0 is 0 dB and never passes
        // -5.
        if (a == 0 && db <= -5.0)
            a = i;
        if (db <= -25.0)
        {
            b = i;
            break;
        }
    }
    // From a to b the level falls 20 dB, a third of 60, hence the factor 3: 9600 samples at 48 kHz
    // give 0.6 s. A tail that never reaches -25 dB gives 0.
    return b > a ? 3.0 * (double) (b - a) / rate : 0.0;
}
} // namespace

TEST (Reverb, ANewReverbHasItsControlsTheLockedLfoAndAWetOnlyEngine)
{
    TimeWorld<ReverbProcessor> world;
    auto& reverb = world.effect;
    EXPECT_EQ (reverb.getName(), "Reverb");
    ASSERT_EQ (reverb.params.size(), (int) RP::numParams);
    EXPECT_FLOAT_EQ (reverb.mixParam.getParamValue(), 100.0f);
    // A new reverb starts fully wet although the parameter's own default is half way, so the
    // starting value and the default are checked apart.
    EXPECT_NEAR (reverb.params[RP::mixIndex]->getDefaultValue(), 0.5f, 1e-6f);
    EXPECT_NEAR (reverb.params[RP::preDelayIndex]->getParamValue(), 50.0f, 1e-3f);

    const auto& engine = reverb.getEngineParameters();
    EXPECT_FLOAT_EQ (engine.roomSize, 0.5f);
    EXPECT_FLOAT_EQ (engine.damping, 0.5f);
    EXPECT_FLOAT_EQ (engine.width, 0.5f);
    EXPECT_FLOAT_EQ (engine.freezeMode, 0.0f);
    EXPECT_FLOAT_EQ (engine.wetLevel, 1.0f);
    EXPECT_FLOAT_EQ (engine.dryLevel, 0.0f);

    // Names and indices pair up by position, so the two lists must keep the same order and length.
    const juce::StringArray shown{"Freq", "Q", "LFO F", "LFO %", "LFO Skew", "LFO Phase"};
    const int at[] = {RP::filterFreqIndex, RP::filterResIndex, RP::lfoFreqIndex,
                      RP::lfoAmpIndex,     RP::lfoSkewIndex,   RP::lfoPhaseIndex};
    for (int k = 0; k < shown.size(); ++k)
        EXPECT_EQ (reverb.params[at[k]]->getDisplayName(), shown[k]);

    // The LFO positions keep the identifiers of the stage controls they stood for, which stored scenes use.
    for (int k = RP::lfoFreqIndex; k <= RP::lfoPhaseIndex; ++k)
        EXPECT_EQ (reverb.params[k]->getParameterID(),
                   "Filter " + reverb.filterStage.params[k - RP::filterFirstIndex]->getName (1024));

    auto lfo = reverb.getFilterLfo();
    ASSERT_NE (lfo, nullptr);
    EXPECT_TRUE (lfo->isBuiltIn);
    auto* wave = dynamic_cast<WaveGenMod*> (lfo.get());
    ASSERT_NE (wave, nullptr);
    // The reverb's LFO controls must stand for the very parameters of the wave generator, so that
    // moving one moves the other.
    EXPECT_EQ (reverb.params[RP::lfoFreqIndex]->getParam(), wave->freq.getParam());
    EXPECT_EQ (reverb.params[RP::lfoAmpIndex]->getParam(), wave->amp.getParam());
    EXPECT_EQ (reverb.params[RP::lfoSkewIndex]->getParam(), wave->skew.getParam());
    EXPECT_EQ (reverb.params[RP::lfoPhaseIndex]->getParam(), wave->phase.getParam());
    juce::Array<float> scalars;
    for (const auto& link : lfo->getLinks())
        if (link.param != nullptr && link.param->getParam() == reverb.params[RP::filterFreqIndex]->getParam())
            scalars.add (link.scalar);
    // Array equality covers count and order: the filter frequency has exactly two links, first at
    // full depth, then at half.
    EXPECT_EQ (scalars, juce::Array<float> ({1.0f, 0.5f}));
}

TEST (Reverb, TheEngineTakesTheControlsAtTheNextBlockAndAgainAfterAPrepare)
{
    struct Step
    {
        float size, damping, width, freeze;
        bool prepareFirst;
    };
    // One reverb goes through all the rows, so each starts from the state the row before left.
    // Freeze goes on and off again, two rows prepare before rendering, and the last repeats its
    // values to show that an unchanged block keeps them.
    const Step steps[] = {{80.0f, 20.0f, 100.0f, 0.0f, false}, {80.0f, 20.0f, 100.0f, 1.0f, false},
                          {80.0f, 20.0f, 100.0f, 0.0f, false}, {10.0f, 90.0f, 0.0f, 0.0f, true},
                          {50.0f, 50.0f, 50.0f, 0.0f, true},   {50.0f, 50.0f, 50.0f, 0.0f, false}};

    TimeWorld<ReverbProcessor> world;
    auto& reverb = world.effect;
    for (const auto& step : steps)
    {
        reverb.params[RP::sizeIndex]->setParamValue (step.size);
        reverb.params[RP::dampingIndex]->setParamValue (step.damping);
        reverb.params[RP::widthIndex]->setParamValue (step.width);
        reverb.params[RP::freezeIndex]->setParamValue (step.freeze);
        // Preparing between the change and the block checks that the new settings survive it.
        if (step.prepareFirst)
            reverb.prepareToPlay (48000.0, 512);
        world.render (512, [] (juce::int64, int) { return 0.0f; });

        const auto& engine = reverb.getEngineParameters();
        // Controls run from 0 to 100 and the engine from 0 to 1, so a size of 80 must arrive as
        // 0.8; freeze is passed on undivided.
        EXPECT_FLOAT_EQ (engine.roomSize, step.size / 100.0f) << step.size;
        EXPECT_FLOAT_EQ (engine.damping, step.damping / 100.0f) << step.damping;
        EXPECT_FLOAT_EQ (engine.width, step.width / 100.0f) << step.width;
        EXPECT_FLOAT_EQ (engine.freezeMode, step.freeze);
        EXPECT_FLOAT_EQ (engine.wetLevel, 1.0f);
        EXPECT_FLOAT_EQ (engine.dryLevel, 0.0f);
    }
}

TEST (Reverb, TheWetPathIsHalfTheEngineAtTheRenderRateDelayedByThePreDelay)
{
    // 5 ms is shorter than a block; 100 ms at 48 kHz is 4800 samples.
    for (const auto& [rate, preDelayMs, delaySamples] :
         {std::tuple{48000.0, 0.0f, 0}, std::tuple{48000.0, 100.0f, 4800}, std::tuple{48000.0, 5.0f, 240},
          std::tuple{96000.0, 0.0f, 0}, std::tuple{44100.0, 200.0f, 8820}})
    {
        BareReverb world (rate, preDelayMs);
        const int length = 24000;
        const auto out = world.render (length, noiseAt);
        for (int ch = 0; ch < 2; ++ch)
        {
            const auto reference = engineAlone (rate, length, ch);
            double worst = 0.0;
            // The delayed noise first reaches the engine at quietStart + delaySamples; with 100 ms
            // at 48 kHz, output sample 9600 is compared with engine sample 4800.
            for (int i = (int) quietStart + delaySamples; i < length; ++i)
            {
                // At the starting mix of 100 the dry signal still passes at full level, so taking
                // the input away leaves the wet part.
                const double wet = out[(size_t) ch][(size_t) i] - noiseAt (i, ch);
                worst = std::max (worst, std::abs (wet - 0.5 * reference[(size_t) (i - delaySamples)]));
            }
            EXPECT_LT (worst, 1.0e-6) << rate << " Hz, " << preDelayMs << " ms, channel " << ch;
        }
    }
}

TEST (Reverb, MixZeroIsTheDrySignalBitForBitOnceSettled)
{
    TimeWorld<ReverbProcessor> world;
    world.effect.params[RP::mixIndex]->setParamValue (0.0f);
    const auto out = world.render (48000, noiseAt);
    // The noise begins at 4800, so the change of mix has 9600 samples in all to settle before
    // exact equality is asked for.
    for (int ch = 0; ch < 2; ++ch)
        for (juce::int64 i = 9600; i < 48000; ++i)
            ASSERT_EQ (out[(size_t) ch][(size_t) i], noiseAt (i, ch)) << ch << ", " << i;
}

TEST (Reverb, TheWetLevelFollowsMixLinearly)
{
    auto wetOf = [] (float mix)
    {
        TimeWorld<ReverbProcessor> world;
        world.effect.params[RP::mixIndex]->setParamValue (mix);
        auto out = world.render (24000, noiseAt)[0];
        for (size_t i = 0; i < out.size(); ++i)
            out[i] -= noiseAt ((juce::int64) i, 0);
        return out;
    };
    const auto full = wetOf (100.0f), half = wetOf (50.0f);
    // Without this floor two silent outputs would satisfy the comparison below.
    ASSERT_GT (energy (full, 9600, 14400), 1.0);
    for (size_t i = 9600; i < full.size(); ++i)
        ASSERT_NEAR (full[i], 2.0f * half[i], 1.0e-5f) << i;
}

TEST (Reverb, TheTailDecaysInTheSameTimeAtEveryRate)
{
    auto decayAt = [] (double rate)
    {
        TimeWorld<ReverbProcessor> world (rate, 512);
        world.effect.params[RP::preDelayIndex]->setParamValue (0.0f);
        const auto start = (juce::int64) (0.1 * rate);
        const auto out =
            world.render ((int) (3.0 * rate), [=] (juce::int64 i, int) { return i == start ? 1.0f : 0.0f; });
        // Starting one sample after the impulse leaves out its dry copy, whose energy would
        // otherwise swamp the tail and shorten the measured decay.
        return decaySeconds (out[0], (size_t) start + 1, rate);
    };

    const auto at48 = decayAt (48000.0);
    // Also rules out the 0 that decaySeconds returns when it finds no slope, before at48 is used
    // as a divisor.
    ASSERT_GT (at48, 0.2);
    EXPECT_NEAR (decayAt (44100.0) / at48, 1.0, 0.1);
    EXPECT_NEAR (decayAt (96000.0) / at48, 1.0, 0.1);
}

TEST (Reverb, FreezeHoldsTheTail)
{
    TimeWorld<ReverbProcessor> world;
    world.effect.params[RP::preDelayIndex]->setParamValue (0.0f);
    world.render (48000, noiseAt);
    // Set between two renders, so the engine freezes with the noise's tail still in it.
    world.effect.params[RP::freezeIndex]->setParamValue (1.0f);
    const auto silence = [] (juce::int64, int) { return 0.0f; };
    const auto tail = world.render (4 * 48000, silence);

    // Both channels over a second each, a second and two seconds on: the frozen tail's level stays put.
    const auto level = [&] (const std::vector<std::vector<float>>& x, size_t from)
    { return cantrel::test::energy (x[0], from, 48000) + cantrel::test::energy (x[1], from, 48000); };
    // The windows are samples 48000 to 95999 and 144000 to 191999, so their starts lie two seconds
    // apart.
    const auto early = level (tail, 48000), late = level (tail, 3 * 48000);
    ASSERT_GT (early, 1.0e-2);
    EXPECT_NEAR (10.0 * std::log10 (late / early), 0.0, 1.0);

    world.effect.params[RP::freezeIndex]->setParamValue (0.0f);
    const auto released = world.render (3 * 48000, silence);
    // The third second after the release must be at least 30 dB below the frozen level.
    EXPECT_LT (level (released, 2 * 48000), 1.0e-3 * early);
}

TEST (Reverb, ASavedSceneCarriesTheFilterStage)
{
    ReverbProcessor reverb;
    reverb.filterStage.setFilterType (FilterTypes::highPass);
    juce::ValueTree scene ("scene");
    reverb.saveScene (scene);
    ASSERT_TRUE (scene.getChildWithName (reverb.filterStage.getPlugID()).isValid());

    ReverbProcessor restored;
    restored.loadScene (scene);
    // Loading may still be going on when loadScene returns, so messages are pumped until it is
    // over.
    ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return !restored.isLoading(); }, 10000));
    EXPECT_EQ (restored.filterStage.filter.getFilterType(), FilterTypes::highPass);
    // Two calls must hand out the same LFO, not a new one per call.
    EXPECT_EQ (restored.getFilterLfo(), restored.getFilterLfo());
}

TEST (Reverb, HostileBlocksAndLayoutsGiveFiniteOutputWithoutAllocating)
{
    for (const int channels : {1, 2})
    {
        TransportFeed transport ({120.0, 4, 4, true, 0.0}, 44100.0);
        transport.takeOverSharedTransport();
        ReverbProcessor reverb;
        juce::AudioProcessor::BusesLayout layout;
        const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        layout.inputBuses.add (set);
        layout.outputBuses.add (set);
        reverb.setBusesLayout (layout);
        reverb.setPlayHead (&transport);
        reverb.prepareToPlay (44100.0, 8192);
        // 8820 samples at this rate, longer than the largest block, so the delay has to reach back
        // across blocks.
        reverb.params[RP::preDelayIndex]->setParamValue (200.0f);

        juce::Random random (channels);
        juce::MidiBuffer midi;
        juce::AudioBuffer<float> buffer (channels, 8192);
        int allocations = 0;
        bool finite = true;
        // No length exceeds the 8192 promised to prepareToPlay; tiny and full blocks are mixed so
        // that the delay line is met at uneven positions.
        for (const int n : {1, 8192, 7, 512, 3000, 8192})
        {
            // Refers to the memory of buffer instead of owning any, so the length can change from
            // block to block.
            juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), channels, n);
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < n; ++i)
                    block.setSample (c, i, random.nextFloat() - 0.5f);
            // A new size before each block makes the engine take new settings inside the counted
            // call.
            reverb.params[RP::sizeIndex]->setParamValue (random.nextFloat() * 100.0f);
            transport.beforeBlock();
            {
                // The count covers processBlock alone; filling the block and setting the parameter
                // stay outside it.
                cantrel::test::ScopedAllocationCount count;
                reverb.processBlock (block, midi);
                allocations += count.count();
            }
            transport.afterBlock (n);
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < n; ++i)
                    finite = finite && std::isfinite (block.getSample (c, i));
        }
        EXPECT_TRUE (finite) << channels;
        EXPECT_EQ (allocations, 0) << channels;
        reverb.setPlayHead (nullptr);
    }
}
