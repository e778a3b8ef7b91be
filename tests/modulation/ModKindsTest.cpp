/*
 * Runs the modulators one block at a time and checks the samples and the state they leave behind.
 * ModWorld supplies the sample rate, tempo, time signature and host position in quarter notes,
 * while ModWorld::block makes a state with a length and an input level. processAutomation reads
 * these, writes the state's values and keeps stage, position and counters there, so calling it
 * again with the same state continues where the last block ended. AudioMod instead takes an audio
 * buffer and writes into the audio-rate buffers of its linked parameters. Scene tests save into a
 * ValueTree and load that into a second modulator.
 */
#include "ModTestWorld.h"

#include "modulation/ADSRMod.h"
#include "modulation/AudioMod.h"
#include "modulation/CurveMod.h"
#include "modulation/EnvFollMod.h"
#include "modulation/MetaMod.h"
#include "modulation/MidiMod.h"
#include "modulation/SeqMod.h"
#include "parameters/ParameterValueObject.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using cantrel::test::ModWorld;

//==============================================================================
TEST (EnvFollModTest, AttackCoefficientAtTheShortestAttack)
{
    ModWorld world (44100.0f);
    EnvFollMod mod;
    mod.attack.setParamValue (0.1f);
    auto state = ModWorld::block (2, 1.0f);

    mod.processAutomation (state);

    // An attack of 0.1 ms is 4.41 samples at 44.1 kHz, so the first step towards 1 covers 1 -
    // exp(-1 / 4.41), about 0.203.
    const auto a = 1.0f - std::exp (-1.0f / 4.41f);
    EXPECT_NEAR (state->values[0], a, 1e-4f);
    // phase keeps the follower's last output, which is where the next block starts from; the
    // tolerance of zero asks for the same number.
    EXPECT_NEAR (state->phase, state->values[1], 0.0f);
    EXPECT_FLOAT_EQ (state->heldLevel, 1.0f);
}

TEST (EnvFollModTest, HoldCarriesAcrossBlocksInTheState)
{
    ModWorld world (44100.0f);
    EnvFollMod mod;
    mod.attack.setParamValue (0.1f);
    mod.hold.setParamValue (0.1f); // 4 samples at 44.1 kHz
    auto state = ModWorld::block (4000, 1.0f);
    // 4000 samples are far more than the attack needs, so the follower sits at its peak before the
    // input drops.
    mod.processAutomation (state);

    // Only the level and length change; the hold belongs to the state, so it has to outlast the
    // block border. The first four samples of silence stay at the peak and the fall shows by the
    // sixth.
    state->level = 0.0f;
    state->numSamples = 6;
    const auto peak = state->phase;
    mod.processAutomation (state);

    for (int i = 0; i < 4; ++i)
        EXPECT_GE (state->values[i], peak * 0.999f) << i;

    EXPECT_LT (state->values[5], state->values[3]);
}

TEST (EnvFollModTest, StoredWindowOfZeroWidthIsWidened)
{
    ModWorld world;
    EnvFollMod mod;
    juce::ValueTree scene ("mod0");
    scene.setProperty ("envRange_min", 10.0, nullptr);
    scene.setProperty ("envRange_max", 0.0, nullptr);

    mod.loadScene (scene);

    EXPECT_FLOAT_EQ (mod.envRangeMin.load(), 10.0f);
    // The stored maximum lies below the minimum, so loading moves it to one above: 10 + 1 = 11.
    // The level mapping then has a window with some width to work on.
    EXPECT_FLOAT_EQ (mod.envRangeMax.load(), 11.0f);

    auto state = ModWorld::block (16, 0.5f);
    mod.processAutomation (state);

    for (auto v : state->values)
        EXPECT_TRUE (std::isfinite (v));
}

TEST (EnvFollModTest, SceneRoundTrip)
{
    ModWorld world;
    EnvFollMod source;
    source.setEnvRange (-40.0f, -6.0f);
    source.release.setParamValue (250.0f);
    juce::ValueTree scene ("mod0");
    source.saveScene (scene);

    EnvFollMod copy;
    copy.loadScene (scene);

    EXPECT_FLOAT_EQ (copy.envRangeMin.load(), -40.0f);
    EXPECT_FLOAT_EQ (copy.envRangeMax.load(), -6.0f);
    EXPECT_NEAR (copy.release.getParamValue(), 250.0f, 0.01f);
}

//==============================================================================
TEST (MetaModTest, KnobPositionIsTheOutput)
{
    struct Case
    {
        float knob, expected;
    };

    // The knob is a signed percentage, so -100 becomes -1 and 50 becomes 0.5, the same for each
    // sample of the block.
    for (auto c : {Case{0.0f, 0.0f}, Case{-100.0f, -1.0f}, Case{50.0f, 0.5f}})
    {
        MetaMod mod;
        mod.knob.setParamValue (c.knob);
        auto state = ModWorld::block (8);
        mod.processAutomation (state);

        for (auto v : state->values)
            EXPECT_FLOAT_EQ (v, c.expected) << c.knob;
    }
}

TEST (MetaModTest, DisabledKnobStillFillsItsState)
{
    MetaMod mod;
    mod.enabled = false;
    mod.knob.setParamValue (25.0f);
    auto state = ModWorld::block (4);

    // Unlike MidiMod, which leaves the state alone when disabled, this one still writes its
    // values: 25 % gives 0.25.
    mod.processAutomation (state);

    ASSERT_EQ (state->values.size(), 4);
    EXPECT_FLOAT_EQ (state->values[3], 0.25f);
}

//==============================================================================
namespace
{
// A parameter prepared as an audio-rate target: it has to accept such modulation, and its buffer
// is cleared over the longest block so that the test starts from known contents. The range of 0 to
// 1 keeps the expected numbers free of scaling.
struct AudioTarget
{
    AudioTarget()
    {
        param.getParam()->acceptsAudioRateModulation = true;
        param.getParam()->clearAudioModBuffer (AudioMod::maxBlock);
    }

    MidiParam param{"Target", juce::NormalisableRange<float> (0.0f, 1.0f)};
};

juce::AudioBuffer<float> constant (float value, int numSamples, int channels = 2)
{
    juce::AudioBuffer<float> buffer (channels, numSamples);

    for (int ch = 0; ch < channels; ++ch)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), value, numSamples);

    return buffer;
}
} // namespace

TEST (AudioModTest, ConstantInputReachesTheAudioRateBufferCentred)
{
    struct Case
    {
        float input, range, expectedBuffer, expectedMin, expectedMax;
    };

    // Depth and link amount are both full, so the buffer shows the shaped input directly. With
    // range 1 the sign passes through and both output extremes read 0. With range 0 an input of
    // -0.5 arrives as 0.5, and the extremes read 0.5 as well.
    for (auto c : {Case{0.5f, 1.0f, 0.5f, 0.0f, 0.0f}, Case{0.5f, 0.0f, 0.5f, 0.5f, 0.5f},
                   Case{-0.5f, 0.0f, 0.5f, 0.5f, 0.5f}, Case{-0.5f, 1.0f, -0.5f, 0.0f, 0.0f}})
    {
        ModWorld world;
        AudioMod mod;
        AudioTarget target;
        mod.depth.setParamValue (100.0f);
        mod.rangeParam.setParamValue (c.range);
        mod.addLink (&target.param, 1.0f);
        const auto buffer = constant (c.input, 64);

        mod.processAudioModulation (buffer, 48000.0, 120.0);

        const auto* written = target.param.getParam()->getAudioModBuffer();

        for (int i = 0; i < 64; ++i)
            ASSERT_FLOAT_EQ (written[i], c.expectedBuffer) << i;

        EXPECT_TRUE (target.param.getParam()->audioModWritten);
        EXPECT_FLOAT_EQ (mod.outputMin.load(), c.expectedMin);
        EXPECT_FLOAT_EQ (mod.outputMax.load(), c.expectedMax);
        EXPECT_TRUE (mod.processedThisBlock);
    }
}

TEST (AudioModTest, LogModeAndDepthScaleTheWrite)
{
    ModWorld world;
    AudioMod mod;
    AudioTarget target;
    mod.depth.setParamValue (50.0f);
    mod.logMode.setParamValue (1.0f);
    mod.addLink (&target.param, 0.5f);

    mod.processAudioModulation (constant (0.1f, 16), 48000.0, 120.0);

    // In log mode an input of 0.1, which is -20 dB, maps to 0.75. Depth 50 % and link amount 0.5
    // then halve it twice: 0.1875.
    EXPECT_NEAR (target.param.getParam()->getAudioModBuffer()[0], 0.75f * 0.5f * 0.5f, 1e-5f);
    // The peak is taken before depth and link amount, so it still shows 0.75.
    EXPECT_NEAR (mod.inputPeak.load(), 0.75f, 1e-5f);
}

TEST (AudioModTest, StepIsCountedInMeasures)
{
    ModWorld world (48000.0f, 120.0, 4, 4);
    AudioMod mod;
    mod.step.setParamValue (0.25f); // a quarter of a 4/4 measure: one beat, 24000 samples at 120 bpm
    // The sample positions below rest on a step of exactly a quarter measure, so the test stops
    // here if the parameter holds another value.
    ASSERT_NEAR (mod.step.getParamValue(), 0.25f, 1e-6f);

    juce::AudioBuffer<float> block (1, AudioMod::maxBlock);
    float firstHeld = 0.0f, lastInStep = 0.0f, afterStep = 0.0f;
    int sample = 0;

    // Four blocks have to reach past sample 26000, which needs a maxBlock above 6500; otherwise
    // afterStep would stay 0 and the last check would fail.
    for (int b = 0; b < 4; ++b)
    {
        // A ramp that runs on across the blocks makes each held value tell which sample it was
        // taken from: sample n carries n / 40000.
        for (int i = 0; i < AudioMod::maxBlock; ++i)
            block.setSample (0, i, static_cast<float> (sample + i) / 40000.0f);

        mod.processAudioModulation (block, 48000.0, 120.0);

        // The output is read before the next call replaces it, while sample keeps counting over
        // the block borders.
        for (int i = 0; i < AudioMod::maxBlock; ++i, ++sample)
        {
            if (sample == 1000)
                firstHeld = mod.getOutput()[i];
            if (sample == 23999)
                lastInStep = mod.getOutput()[i];
            if (sample == 26000)
                afterStep = mod.getOutput()[i];
        }
    }

    // The value taken at sample 0 is held through sample 23999, although the ramp itself has
    // climbed to almost 0.6 by then. At 24000 a new value is taken, 24000 / 40000 = 0.6, and it
    // still stands at 26000.
    EXPECT_NEAR (firstHeld, 0.0f, 1e-4f);
    EXPECT_NEAR (lastInStep, 0.0f, 1e-4f);
    EXPECT_NEAR (afterStep, 24000.0f / 40000.0f, 1e-3f);
}

TEST (AudioModTest, TargetsThatRefuseAudioRateGetNothing)
{
    ModWorld world;
    AudioMod mod;
    MidiParam plain ("Plain", juce::NormalisableRange<float> (0.0f, 1.0f));
    // A full link amount isn't enough: the parameter doesn't have acceptsAudioRateModulation set,
    // so it is passed over and its written flag stays off.
    mod.addLink (&plain, 1.0f);

    mod.processAudioModulation (constant (0.5f, 16), 48000.0, 120.0);

    EXPECT_FALSE (plain.getParam()->audioModWritten);
}

TEST (AudioModTest, SceneKeepsDepthAndSource)
{
    ModWorld world;
    AudioMod source;
    source.depth.setParamValue (80.0f);
    source.sourceIndex = 1;
    juce::ValueTree scene ("mod0");
    source.saveScene (scene);

    AudioMod copy;
    copy.loadScene (scene);
    EXPECT_NEAR (copy.depth.getParamValue(), 80.0f, 1e-3f);
    EXPECT_EQ (copy.sourceIndex, 1);
}

//==============================================================================
namespace
{
// Sets 10 ms attack, 20 ms decay, 50 % sustain and 100 ms release, the numbers that the stage
// tests below are traced with. syncParams derives the times and levels from the parameters at
// once, so the tests needn't wait for the message loop.
void setUpEnvelope (ADSRMod& mod)
{
    mod.attack.setParamValue (10.0f);
    mod.decay.setParamValue (20.0f);
    mod.sustain.setParamValue (50.0f);
    mod.release.setParamValue (100.0f);
    mod.syncParams();
}
} // namespace

TEST (ADSRModTest, StagesFollowTheGateAtTheInternalRate)
{
    // The stages are given in milliseconds, so doubling the rate must double their length in
    // samples and leave the values at the same moments unchanged.
    for (float rate : {48000.0f, 96000.0f})
    {
        ModWorld world (rate);
        ADSRMod mod;
        setUpEnvelope (mod);
        const auto perMs = static_cast<int> (rate / 1000.0f);

        // 5 of the 10 ms of attack bring a straight rise to 0.5.
        auto state = ModWorld::block (5 * perMs, 1.0f);
        mod.processAutomation (state);
        EXPECT_NEAR (state->values.getLast(), 0.5f, 1e-3f) << rate;
        EXPECT_EQ (state->stage, ADSRMod::EnvPhase::attack);

        state->numSamples = 15 * perMs; // 5 ms of attack left, then 10 of the 20 ms decay
        mod.processAutomation (state);
        EXPECT_EQ (state->stage, ADSRMod::EnvPhase::decay);
        EXPECT_NEAR (state->values[state->numSamples - 1], 0.75f, 1e-3f) << rate;

        // The first 10 ms finish the decay and the other 10 ms lie in the sustain, so the block
        // crosses a stage border and ends at exactly the sustain level.
        state->numSamples = 20 * perMs;
        mod.processAutomation (state);
        EXPECT_EQ (state->stage, ADSRMod::EnvPhase::sustain);
        EXPECT_NEAR (state->values[state->numSamples - 1], 0.5f, 1e-6f);

        // A level below the trigger closes the gate. The release starts from the sustain value 0.5
        // and is half done after 50 of its 100 ms, at 0.25.
        state->level = 0.0f;
        state->numSamples = 50 * perMs;
        mod.processAutomation (state);
        EXPECT_EQ (state->stage, ADSRMod::EnvPhase::release);
        EXPECT_NEAR (state->values[state->numSamples - 1], 0.25f, 1e-3f) << rate;

        // 50 ms of release are left, so the envelope runs out inside this block, and the remaining
        // 10 ms must be zeros with playing switched off.
        state->numSamples = 60 * perMs;
        mod.processAutomation (state);
        EXPECT_EQ (state->stage, ADSRMod::EnvPhase::idle);
        EXPECT_FALSE (state->playing);
        EXPECT_FLOAT_EQ (state->values[state->numSamples - 1], 0.0f);
    }
}

TEST (ADSRModTest, LevelEqualToTheTriggerChangesNothing)
{
    ModWorld world;
    ADSRMod mod;
    // The level 0.5 equals the trigger level the modulator starts with, so it neither opens nor
    // closes the gate.
    auto state = ModWorld::block (64, 0.5f);

    mod.processAutomation (state);
    EXPECT_FALSE (state->playing);
    EXPECT_EQ (state->stage, 0);

    state->level = 1.0f;
    mod.processAutomation (state);
    // Back at the trigger level the gate must stay open. The two blocks since the start last 128
    // samples, about 2.7 ms, so the default attack has to be longer than that for the stage to
    // read attack.
    state->level = 0.5f;
    mod.processAutomation (state);
    EXPECT_EQ (state->stage, ADSRMod::EnvPhase::attack);
}

TEST (ADSRModTest, BentAttackStartsSlowly)
{
    ModWorld world;
    ADSRMod mod;
    setUpEnvelope (mod);
    mod.attackSlope.setParamValue (100.0f); // normalised 1: bend(x, 0) = x^2

    auto state = ModWorld::block (240, 1.0f); // 5 of 10 ms
    mod.processAutomation (state);

    // Half way through the attack 0.5 squared gives 0.25, where a straight attack would stand at
    // 0.5. The slope is set after setUpEnvelope has synced, and still takes effect.
    EXPECT_NEAR (state->values.getLast(), 0.25f, 1e-3f);
}

TEST (ADSRModTest, NoDecayGoesStraightToSustain)
{
    ModWorld world;
    ADSRMod mod;
    setUpEnvelope (mod);
    mod.hasDecay = false;

    // 11 ms cover the 10 ms attack and 1 ms more. With the decay in place the last value would
    // still be near 0.975; without it the sustain level of 0.5 applies right after the attack.
    auto state = ModWorld::block (48 * 11, 1.0f);
    mod.processAutomation (state);

    EXPECT_EQ (state->stage, ADSRMod::EnvPhase::sustain);
    EXPECT_FLOAT_EQ (state->values.getLast(), 0.5f);
}

TEST (ADSRModTest, PlainEnvelopeCarriesOverStagesAndResumesFromItsValue)
{
    ADSRMod mod;
    setUpEnvelope (mod);
    // At 1000 Hz one sample is one millisecond, so the counts given to getValueAfter read as
    // times. A rate of 0 is ignored, which keeps later conversions from milliseconds meaningful.
    mod.setSampleRate (1000);
    mod.setSampleRate (0);
    EXPECT_FLOAT_EQ (mod.sampleRate.load(), 1000.0f);

    mod.startPlaying (true);
    EXPECT_NEAR (mod.getValueAfter (35), 0.5f, 1e-6f); // 10 ms attack, 20 ms decay, 5 ms into sustain
    EXPECT_EQ (mod.currentState->stage, ADSRMod::EnvPhase::sustain);

    // Passing true lets the release run: 50 of its 100 ms take the value from 0.5 to 0.25.
    mod.stopPlaying (true);
    EXPECT_TRUE (mod.isInRelease());
    EXPECT_NEAR (mod.getValueAfter (50), 0.25f, 1e-5f);

    // Resuming during the release continues the attack from the current value, without a jump.
    mod.startPlaying (false);
    // On a straight 10 ms attack the value 0.25 belongs to 2.5 ms, so the attack continues from
    // there. One more millisecond adds 0.1 and gives 0.35.
    EXPECT_NEAR (mod.currentState->position, 2.5f, 0.01f);
    EXPECT_NEAR (mod.getValueAfter (1), 0.35f, 0.01f);

    // Passing false skips the release, so the envelope stops at once and its value drops to 0.
    mod.stopPlaying (false);
    EXPECT_FALSE (mod.isPlaying());
    EXPECT_FLOAT_EQ (mod.getCurrentEnvelopValue(), 0.0f);
}

TEST (ADSRModTest, ApplyToBlockSilencesAnIdleEnvelope)
{
    ADSRMod mod;
    auto buffer = constant (1.0f, 32);

    mod.applyToBlock (buffer);

    // hasBeenCleared is JUCE's mark for a buffer cleared as a whole. constant() filled this one
    // through write pointers, which takes the mark away, so it can only come from applyToBlock.
    EXPECT_TRUE (buffer.hasBeenCleared());
    EXPECT_FLOAT_EQ (buffer.getSample (1, 31), 0.0f);
}

TEST (ADSRModTest, SceneRestoresSustainAsPercentAndKeepsAMissingTrigger)
{
    ModWorld world;
    ADSRMod source;
    source.triggerLevel = 0.2f;
    source.sustain.setParamValue (30.0f);
    juce::ValueTree scene ("mod0");
    source.saveScene (scene);

    ADSRMod copy;
    copy.loadScene (scene);
    EXPECT_FLOAT_EQ (copy.triggerLevel.load(), 0.2f);
    // The parameter holds 30 as a percentage, while the envelope works with the gain 0.3. The
    // units have to survive the load, since they decide how the number is read.
    EXPECT_NEAR (copy.sustainLevel.load(), 0.3f, 1e-4f);
    EXPECT_EQ (copy.sustain.getUnits(), "%");

    // Older settings must not be reset by a gap in the scene: with the property gone, the 0.7 set
    // just before the load has to remain.
    scene.removeProperty ("triggerLevel", nullptr);
    copy.triggerLevel = 0.7f;
    copy.loadScene (scene);
    EXPECT_FLOAT_EQ (copy.triggerLevel.load(), 0.7f);
}

TEST (ADSRModTest, ParameterChangesRederiveTheTimesOnceRegistered)
{
    ADSRMod mod;
    // The modulator starts listening to its parameters only once the message loop has run, so a
    // change made before that would go unseen. syncParams isn't called here; the update has to
    // come from the listener.
    cantrel::test::pumpFor (50);
    mod.attack.setParamValue (40.0f);

    EXPECT_TRUE (cantrel::test::pumpUntil ([&] { return std::abs (mod.attackTime.load() - 40.0f) < 0.01f; }));
}

TEST (ADSRModTest, AChangeOfUnitsIsReadAtTheNextSync)
{
    ADSRMod mod;
    mod.sustain.setParamValue (50.0f);
    mod.attack.setParamValue (40.0f);
    // The sync reads each number together with its units, so 50 % becomes a gain of 0.5 and 40 ms
    // a time of 40.
    mod.syncParams();
    EXPECT_NEAR (mod.sustainLevel.load(), 0.5f, 1e-6f);
    EXPECT_NEAR (mod.attackTime.load(), 40.0f, 1e-3f);

    // 50 read as decibels is a gain far above unity, which the sustain limits to 1.
    mod.sustain.setUnits ("dB");
    mod.syncParams();
    EXPECT_FLOAT_EQ (mod.sustainLevel.load(), 1.0f);

    mod.sustain.setUnits ("%");
    mod.syncParams();
    EXPECT_NEAR (mod.sustainLevel.load(), 0.5f, 1e-6f);

    // A time in units the envelope does not know keeps the time it had.
    mod.attack.setUnits ("Hz");
    mod.attack.setParamValue (80.0f);
    mod.syncParams();
    EXPECT_NEAR (mod.attackTime.load(), 40.0f, 1e-3f);

    // The parameter held 80 all along and only its units kept it from being used, so the next sync
    // takes it over.
    mod.attack.setUnits ("ms");
    mod.syncParams();
    EXPECT_NEAR (mod.attackTime.load(), 80.0f, 1e-3f);
}

//==============================================================================
TEST (SeqModTest, PlaysKeyPointsLockedToTheHost)
{
    // Sync on: position = fmod(ppq / 4, length) / length; one measure of 16 steps.
    ModWorld world (48000.0f, 120.0, 4, 4, 4.0 + 1.0);
    SeqMod mod;
    mod.syncParam.setParamValue (1.0f);
    // 128 points over 16 steps make 8 points per step, so step 4 starts at point 32. The other
    // points are 0, so a wrong position would show in the value.
    std::vector<float> points (128, 0.0f);
    points[32] = 0.6f; // key point of step 4, a quarter through the measure
    mod.points.setPoints (points.data(), 128);

    auto state = ModWorld::block (8);
    mod.processAutomation (state);

    // Host position 5 is 1.25 measures; the whole measure drops out and 0.25 is left, which lands
    // exactly on point 32.
    EXPECT_NEAR (state->position, 0.25f, 1e-6f);
    EXPECT_FLOAT_EQ (state->values[0], 0.6f);

    // Range 0 maps -1..1 onto 0..1, so 0.6 becomes (0.6 + 1) / 2 = 0.8.
    mod.rangeParam.setParamValue (0.0f);
    mod.processAutomation (state);
    EXPECT_FLOAT_EQ (state->values[0], 0.8f);
}

TEST (SeqModTest, FreeRunningPositionCountsSamples)
{
    // One measure of 4/4 at 120 bpm and 48 kHz is 96000 samples.
    ModWorld world;
    SeqMod mod;
    auto state = ModWorld::block (24000);

    // Sync stays off, so the position follows the sample count and describes the end of the block:
    // 24000 / 96000 = 0.25.
    mod.processAutomation (state);

    EXPECT_EQ (state->sampleCount, 24000);
    EXPECT_NEAR (state->position, 0.25f, 1e-6f);
}

TEST (SeqModTest, RecordedGestureBecomesModulation)
{
    ModWorld world (48000.0f, 120.0, 4, 4, 0.0);
    SeqMod mod;
    mod.syncParam.setParamValue (1.0f);
    MidiParam target ("Cutoff", juce::NormalisableRange<float> (0.0f, 1.0f));
    target.setParamValue (0.25f);

    // Recording switches the range to 1, where points pass to the output unscaled, so what is
    // recorded is also what plays back.
    mod.setRecording (&target);
    EXPECT_TRUE (mod.wasRecorded.load());
    EXPECT_FLOAT_EQ (mod.rangeParam.getValue(), 1.0f);

    target.startGesture();
    target.updateValue (0.75f, false, 0.0);
    auto state = ModWorld::block (16);
    mod.processAutomation (state);

    // The point stores the distance from the value the parameter had before the gesture: 0.75 -
    // 0.25 = 0.5. The host stands at 0, so it goes into point 0.
    EXPECT_FLOAT_EQ (mod.points.getPoint (0), 0.5f);

    target.endGesture();
    // Once the gesture is over, the parameter is back at its starting value of 0.25 and the
    // recorded offset plays from the sequence. Without the return the movement would count twice.
    mod.processAutomation (state);
    EXPECT_FLOAT_EQ (target.getValue(), 0.25f);
    EXPECT_FLOAT_EQ (state->values[0], 0.5f);

    mod.setRecording (nullptr);
    EXPECT_FALSE (mod.isRecording());
}

TEST (SeqModTest, EmptyBlockRecordsIntoTwoSteps)
{
    ModWorld world (48000.0f, 120.0, 4, 4, 0.0);
    SeqMod mod;
    mod.syncParam.setParamValue (1.0f);
    MidiParam target ("Cutoff", juce::NormalisableRange<float> (0.0f, 1.0f));
    mod.setRecording (&target);
    target.startGesture();
    target.updateValue (0.5f, false, 0.0);

    // A block of no samples covers no stretch of the sequence, yet the gesture still reaches the
    // key point it stands on and the next one, 8 points further.
    mod.processAutomation (ModWorld::block (0));

    EXPECT_FLOAT_EQ (mod.points.getPoint (0), 0.5f);
    EXPECT_FLOAT_EQ (mod.points.getPoint (8), 0.5f);
}

TEST (SeqModTest, AutoDataSceneAndLegacyLength)
{
    ModWorld world;
    SeqMod source;
    source.length.setParamValue (2.0f);
    const float three[] = {0.0f, 0.5f, -1.0f};
    source.points.setPoints (three, 3);
    juce::ValueTree scene ("mod0");
    source.saveScene (scene);

    // Points are stored as text with four decimals and single spaces between them, so scenes
    // compare and load by this exact form.
    EXPECT_EQ (scene["autoData"].toString(), "0.0000 0.5000 -1.0000");

    // A ValueTree refers to shared data, so the changes below are made on a deep copy and leave
    // the saved scene as it was.
    auto legacy = scene.createCopy();
    auto length = legacy.getChildWithName ("Length");
    legacy.removeChild (length, nullptr);
    // The same length setting is stored under the child name Len instead of Length, and loading
    // has to accept either.
    juce::ValueTree len ("Len");
    len.copyPropertiesAndChildrenFrom (length, nullptr);
    legacy.appendChild (len, nullptr);

    SeqMod copy;
    copy.loadScene (legacy);
    EXPECT_NEAR (copy.length.getParamValue(), 2.0f, 1e-4f);
    // The list decides the size: the sequence shrinks to the three stored points.
    EXPECT_EQ (copy.points.size(), 3);
    EXPECT_FLOAT_EQ (copy.points.getPoint (2), -1.0f);
}

TEST (SeqModTest, StoredPointListsOfAnySizeStaySafe)
{
    ModWorld world;
    SeqMod mod;
    juce::ValueTree scene ("mod0");
    // Here autoData is an array and not text, so loading has to handle both forms. An empty array
    // leaves the sequence at 128 points, since playback needs some to read.
    scene.setProperty ("autoData", juce::var (juce::Array<juce::var>()), nullptr);

    mod.loadScene (scene);
    EXPECT_EQ (mod.points.size(), 128);

    juce::Array<juce::var> huge;
    for (int i = 0; i < 100000; ++i)
        huge.add (0.25);

    scene.setProperty ("autoData", huge, nullptr);
    mod.loadScene (scene);
    // A list of 100000 entries is cut at the limit, and the sequence must still play afterwards.
    EXPECT_EQ (mod.points.size(), cantrel::mod::SeqPoints::maxPoints);

    auto state = ModWorld::block (32);
    mod.processAutomation (state);
    EXPECT_TRUE (std::isfinite (state->values[31]));
}

//==============================================================================
TEST (CurveModTest, OneShotRunsOnceHoldsAndRearms)
{
    // Length 1/8 measure at 120 bpm in 4/4: 250 ms, 12000 samples at 48 kHz.
    ModWorld world;
    CurveMod mod;
    mod.loopModeParam.setParamValue (0.0f);
    mod.length.setParamValue (0.125f);
    ASSERT_NEAR (mod.getOneShotLengthMs(), 250.0f, 1e-3f);

    // The block is 100 samples longer than the run, so one call can show the start, the middle and
    // the held end. A level of 0.4 is below the trigger and leaves the run armed.
    auto state = ModWorld::block (12100, 0.4f);
    mod.processAutomation (state);
    EXPECT_EQ (state->stage, CurveMod::armed);

    state->level = 1.0f;
    mod.processAutomation (state);
    // The new curve is the diagonal and the output is spread over -1..1, so the run starts at -1,
    // passes 0 half way at sample 6000 and holds 1 after sample 12000.
    EXPECT_NEAR (state->values[0], -1.0f, 1e-5f);
    EXPECT_NEAR (state->values[6000], 0.0f, 1e-3f);
    EXPECT_FLOAT_EQ (state->values[12099], 1.0f);
    EXPECT_EQ (state->stage, CurveMod::finished);

    state->level = 0.5f; // equal to the trigger level: re-arms a finished run
    mod.processAutomation (state);
    EXPECT_EQ (state->stage, CurveMod::armed);
    // Re-arming doesn't move the output: it holds the end value of the last run until a new one
    // starts.
    EXPECT_FLOAT_EQ (state->values[0], 1.0f);

    // The same level re-arms but can't start a run, so a second block leaves the stage as it is.
    mod.processAutomation (state);
    EXPECT_EQ (state->stage, CurveMod::armed);
}

TEST (CurveModTest, LoopingFreeRunsOverTheLength)
{
    // One measure at 120 bpm in 4/4 and 48 kHz loops every 96000 samples.
    ModWorld world;
    CurveMod mod;
    mod.rangeParam.setParamValue (0.0f);
    auto state = ModWorld::block (48000);

    mod.processAutomation (state);

    // Range 0 leaves the diagonal unscaled, so sample 24000 of 96000 reads 0.25. The stored
    // position is that of the block's end, 48000 / 96000.
    EXPECT_NEAR (state->values[24000], 0.25f, 1e-5f);
    EXPECT_NEAR (state->position, 0.5f, 1e-6f);

    // The second block completes the loop at 96000 samples, so the third has to begin again at 0.
    mod.processAutomation (state);
    mod.processAutomation (state);
    EXPECT_NEAR (state->values[0], 0.0f, 1e-5f);
}

TEST (CurveModTest, LoopingLockedToTheHostPosition)
{
    ModWorld world (48000.0f, 120.0, 4, 4, 6.0);
    CurveMod mod;
    mod.rangeParam.setParamValue (0.0f);
    mod.syncParam.setParamValue (1.0f);
    auto state = ModWorld::block (16);

    mod.processAutomation (state);

    // Host position 6 is 1.5 measures, which leaves 0.5 in a loop of one measure. The sample count
    // stays 0 because the host sets the position and not the counter.
    EXPECT_NEAR (state->values[0], 0.5f, 1e-5f);
    EXPECT_EQ (state->sampleCount, 0);
}

TEST (CurveModTest, SceneKeepsCurveAndTrigger)
{
    ModWorld world;
    CurveMod source;
    source.triggerLevel = 0.1f;
    source.curve.resetTo (0.3f);
    juce::ValueTree scene ("mod0");
    source.saveScene (scene);

    CurveMod copy;
    copy.loadScene (scene);
    EXPECT_FLOAT_EQ (copy.triggerLevel.load(), 0.1f);
    EXPECT_FLOAT_EQ (copy.curve.getValueAt (0.8f, false), 0.3f);

    // A scene with neither a trigger nor a curve must leave both as they were, so a partial scene
    // doesn't wipe the settings.
    juce::ValueTree bare ("mod0");
    copy.loadScene (bare);
    EXPECT_FLOAT_EQ (copy.triggerLevel.load(), 0.1f);
    EXPECT_FLOAT_EQ (copy.curve.getValueAt (0.8f, false), 0.3f);
}

//==============================================================================
TEST (MidiModTest, CurveValueOfTheMidiLevelHeldForTheBlock)
{
    MidiMod mod;
    auto state = ModWorld::block (8, 0.3f);

    mod.processAutomation (state);

    for (auto v : state->values)
        EXPECT_FLOAT_EQ (v, 0.3f);

    // The marker shows the level that was looked up on the curve, so a display can follow the
    // incoming MIDI value.
    EXPECT_FLOAT_EQ (mod.curve.markerPosition.load(), 0.3f);

    // A level beyond the last node gets that node's value, so 4 comes out as 1 and not as 4.
    state->level = 4.0f;
    mod.processAutomation (state);
    EXPECT_FLOAT_EQ (state->values[0], 1.0f);
}

TEST (MidiModTest, DisabledLeavesTheStateUntouched)
{
    MidiMod mod;
    mod.enabled = false;
    auto state = ModWorld::block (8, 0.3f);
    mod.processAutomation (state);
    // The call returns before it sizes the values, so a reader has to expect an empty array from a
    // disabled modulator.
    EXPECT_TRUE (state->values.isEmpty());
}

TEST (MidiModTest, SceneDefaults)
{
    MidiMod mod (MidiMod::aftertouch, nullptr);
    mod.curve.resetTo (0.6f);

    juce::ValueTree bare ("midiMod0");
    mod.loadScene (bare);
    // A missing type falls back to velocity, even though this modulator was made for aftertouch,
    // while a missing curve keeps the one it has.
    EXPECT_EQ (mod.midiType.load(), MidiMod::velocity);
    EXPECT_FLOAT_EQ (mod.curve.getValueAt (0.1f, false), 0.6f);

    juce::ValueTree stored ("midiMod0");
    stored.setProperty ("midiType", 3, nullptr);
    mod.loadScene (stored);
    EXPECT_EQ (mod.midiType.load(), MidiMod::mpeY);

    // 42 names no known type. The modulator stands at mpeY before this load, so the result shows a
    // fallback to velocity and not the old type being kept.
    stored.setProperty ("midiType", 42, nullptr);
    mod.loadScene (stored);
    EXPECT_EQ (mod.midiType.load(), MidiMod::velocity);
}
