/*
 * Checks the values, rate, phase and saved settings of a wave modulator under a known sample rate
 * and host transport. ModWorld puts both into the shared data, a ModState carries the block length
 * in, and processAutomation fills its values and moves its phase on. Each test makes its world
 * before its modulators, so they are destroyed first and the world then sets the shared rate back
 * to 0.
 */
#include "ModTestWorld.h"

#include "generators/WaveGenerator.h"
#include "modulation/ModKindSupport.h"
#include "modulation/WaveGenMod.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using cantrel::test::ModWorld;

namespace
{
constexpr float pi = 3.14159265f;

// The block holds one cycle only while the modulator runs at 1 Hz, so the caller asserts that rate
// first.
std::pair<float, float> rangeOfOneCycle (WaveGenMod& mod)
{
    auto state = ModWorld::block (48000); // 1 Hz at 48 kHz: one whole cycle
    mod.processAutomation (state);
    const auto* v = state->values.begin();
    return {*std::min_element (v, v + 48000), *std::max_element (v, v + 48000)};
}
} // namespace

TEST (WaveGenModTest, RangeOnIsBipolarAndRangeOffUnipolar)
{
    // With range 1 the wave swings amp / 200 to either side of zero, so 50 gives -0.25 to 0.25.
    // With range 0 an amp of 100 runs from 0 to 1.
    struct Case
    {
        float range, amp, expectedMin, expectedMax;
    };

    for (auto c : {Case{1.0f, 100.0f, -0.5f, 0.5f}, Case{0.0f, 100.0f, 0.0f, 1.0f}, Case{1.0f, 50.0f, -0.25f, 0.25f},
                   Case{1.0f, 0.0f, 0.0f, 0.0f}})
    {
        ModWorld world;
        WaveGenMod mod;
        mod.rangeParam.setParamValue (c.range);
        mod.amp.setParamValue (c.amp);
        ASSERT_NEAR (mod.getFrequency (cantrel::mod::readTransport (*world.shared)), 1.0f, 1e-5f);

        const auto [low, high] = rangeOfOneCycle (mod);
        EXPECT_NEAR (low, c.expectedMin, 2e-3f) << c.range << " " << c.amp;
        EXPECT_NEAR (high, c.expectedMax, 2e-3f) << c.range << " " << c.amp;
    }
}

// At 120 BPM a beat lasts 0.5 s. Four beats to the measure take 2 s, which is 0.5 Hz; six take 3
// s, which is a third of a hertz.
TEST (WaveGenModTest, MeasureRatesFollowTempoAndSignature)
{
    ModWorld world (48000.0f, 120.0, 4, 4);
    WaveGenMod mod;
    mod.freq.setBeatQuant (BeatQuantizations::straight);
    mod.freq.setParamValue (1.0f);
    ASSERT_EQ (mod.freq.getUnits(), "meas");

    EXPECT_NEAR (mod.getFrequency (cantrel::mod::readTransport (*world.shared)), 0.5f, 1e-6f);

    world.setTransport (120.0, 6, 8, 0.0);
    EXPECT_NEAR (mod.getFrequency (cantrel::mod::readTransport (*world.shared)), 1.0f / 3.0f, 1e-6f);
}

TEST (WaveGenModTest, SyncStartsEachBlockAtTheHostPhase)
{
    ModWorld world (48000.0f, 120.0, 4, 4, 3.0);
    WaveGenMod mod;
    mod.syncParam.setParamValue (1.0f);
    // No samples are rendered, so the phase read afterwards is the one sync set, with no advance
    // added. The 1.0 put in first must be overwritten.
    auto state = ModWorld::block (0);
    state->phase = 1.0f;

    mod.processAutomation (state);

    // 2 beats per second at 1 Hz: a cycle is 2 beats, position 3 beats is half a cycle.
    EXPECT_NEAR (state->phase, pi, 1e-5f);
}

// A 90 degree offset puts the first value at the peak, 0.5, while the stored phase moves only by
// one sample's step, 2 pi / 48000.
TEST (WaveGenModTest, PhaseOffsetShiftsTheWaveNotTheRunningPhase)
{
    ModWorld world;
    WaveGenMod mod;
    mod.amp.setParamValue (100.0f);
    mod.phase.setParamValue (90.0f);
    auto state = ModWorld::block (1);

    mod.processAutomation (state);

    EXPECT_NEAR (state->values[0], 0.5f, 2e-3f);
    EXPECT_NEAR (state->phase, 2.0f * pi / 48000.0f, 1e-6f);
}

// The child's 3 wins over the 1 on the modulator's own tree; with no child, the property on the
// tree itself counts.
TEST (WaveGenModTest, GeneratorLoadsFromItsChildOrFromTheModulatorTree)
{
    ModWorld world;
    WaveGenMod mod;

    juce::ValueTree withChild ("mod0");
    juce::ValueTree child ("WaveGenProcessor");
    child.setProperty ("waveType", 3, nullptr);
    withChild.setProperty ("waveType", 1, nullptr);
    withChild.appendChild (child, nullptr);
    mod.loadScene (withChild);
    EXPECT_EQ (static_cast<int> (mod.generator->waveType), 3);

    juce::ValueTree inPlace ("mod0");
    inPlace.setProperty ("waveType", 4, nullptr);
    mod.loadScene (inPlace);
    EXPECT_EQ (static_cast<int> (mod.generator->waveType), 4);
}

TEST (WaveGenModTest, SceneRoundTrip)
{
    ModWorld world;
    WaveGenMod source;
    source.amp.setParamValue (80.0f);
    source.generator->waveType = 2;
    juce::ValueTree scene ("mod0");
    source.saveScene (scene);

    WaveGenMod copy;
    copy.loadScene (scene);
    EXPECT_NEAR (copy.amp.getParamValue(), 80.0f, 1e-3f);
    EXPECT_EQ (static_cast<int> (copy.generator->waveType), 2);
}
