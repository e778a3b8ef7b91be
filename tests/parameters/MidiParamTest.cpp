/*
 * Checks how a live MidiParam turns writes from the interface, the host, MIDI and the keyboard
 * into a stored position, a real value and notifications. A write passes through inversion,
 * modulation offset, skew, current range and quantisation, and the tests compare the outcome on
 * each side. Parameters that need a host are registered with a stub processor whose listener logs
 * values and gestures. Gesture tests set the global synchronous automation flag through a scope
 * object, and tests of deferred work have to pump the message loop before they look.
 */
#include <gtest/gtest.h>

#include "parameters/MidiParam.h"
#include "support/StubProcessor.h"
#include "support/TestHelpers.h"

#include <cmath>
#include <functional>
#include <thread>
#include <vector>

using juce::MidiMessage;

namespace
{
using HostStub = cantrel::test::StubProcessor;

// Records what a host would be told. The gesture callbacks store the time in milliseconds, so a
// test can measure how long after the last change a gesture ended.
struct HostLog : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float v) override { values.push_back (v); }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override
    {
        begins.push_back (juce::Time::getMillisecondCounter());
    }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override
    {
        ends.push_back (juce::Time::getMillisecondCounter());
    }

    std::vector<float> values;
    std::vector<juce::uint32> begins, ends;
};

/** A parameter registered with a host-side processor, which owns it as hosts' processors do. */
struct HostedParam
{
    HostedParam (juce::NormalisableRange<float> range = {0.0f, 100.0f})
    {
        param = new MidiParam ("Level", range);
        // The processor takes ownership here, so param is a plain pointer that must not be deleted
        // and is valid only as long as host.
        host.addParameter (param);
        host.addListener (&log);
    }
    // The log is destroyed before host, since members go in reverse order, so it has to be
    // unregistered first or the processor would keep a pointer to a dead listener.
    ~HostedParam() { host.removeListener (&log); }

    HostStub host;
    HostLog log;
    MidiParam* param = nullptr;
};

// Sets the process-wide automation flag for one scope and puts the old value back on every way
// out, including an early return from a failed ASSERT, so later tests are not affected.
struct SyncAutomationScope
{
    explicit SyncAutomationScope (bool on)
        : previous (DawSupportsSyncAutomation.load())
    {
        DawSupportsSyncAutomation = on;
    }
    ~SyncAutomationScope() { DawSupportsSyncAutomation = previous; }
    bool previous;
};

struct CountingListener : ParameterValueObject::Listener
{
    void PVO_Changed (ParameterValueObject&) override { ++calls; }
    int calls = 0;
};
} // namespace

TEST (MidiParam, ConstructionSetsIdsNamesAndTheFreeRange)
{
    MidiParam p ("Cut-off 1", {20.0f, 20000.0f, 0.0f, 0.3f});
    // The id drops the hyphen and the space, while the names and the parameter ID keep them. Scene
    // children are looked up by this shortened form.
    EXPECT_EQ (p.getId().toString(), "Cutoff1");
    EXPECT_EQ (p.getDisplayName(), "Cut-off 1");
    // The requested length of 4 is not applied.
    EXPECT_EQ (p.getName (4), "Cut-off 1");
    EXPECT_EQ (p.getParameterID(), "Cut-off 1");
    // The index stays -1 until a processor has taken the parameter.
    EXPECT_EQ (p.getParameterIndex(), -1);
    EXPECT_FLOAT_EQ (p.getMaxRange().end, 20000.0f);
    EXPECT_FLOAT_EQ (p.getCurrentRange().skew, 0.3f);
    EXPECT_TRUE (p.isEnabled());
    EXPECT_TRUE (p.isAutomatable());
    EXPECT_FALSE (p.isMetaParameter());
}

TEST (MidiParam, WritePathMapsThroughRangeSkewAndInversion)
{
    struct Case
    {
        float skew;
        bool inverted;
        float written;
        float real;
        float hostValue;
    };

    // For an inverted row the written 0.2 is stored as 1 - 0.2 = 0.8, which gives a real value of
    // 80, while the host still reads 0.2.
    const Case cases[] = {
        {1.0f, false, 0.25f, 25.0f, 0.25f}, {0.5f, false, 0.5f, 25.0f, 0.5f}, // real = 100 * p^(1/0.5)
        {2.0f, false, 0.25f, 50.0f, 0.25f},                                   // real = 100 * p^(1/2)
        {1.0f, true, 0.2f, 80.0f, 0.2f},    {0.5f, true, 0.5f, 25.0f, 0.5f},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "skew=" << c.skew << " inverted=" << c.inverted << " x=" << c.written);
        MidiParam p ("Level", {0.0f, 100.0f, 0.0f, c.skew});
        p.setInverted (c.inverted);
        p.updateValue (c.written, true, 0.0);
        EXPECT_NEAR (p.getParamValue(), c.real, 1.0e-4f);
        EXPECT_NEAR (p.getValue(), c.hostValue, 1.0e-6f);
        EXPECT_NEAR (p.getParam()->normalisedValue, c.inverted ? 1.0f - c.written : c.written, 1.0e-6f);
        EXPECT_NEAR (p.getParamValueProp(), c.inverted ? 1.0f - c.written : c.written, 1.0e-6f);
    }
}

TEST (MidiParam, FirstWriteOfTheStoredValueGoesThroughOnce)
{
    MidiParam p ("Freq", {10.0f, 20.0f});
    CountingListener listener;
    p.getParam()->add_PVO_Listener (&listener);

    // Writing 0 to a new parameter must not be dropped as no change, or the real value would never
    // be worked out from the range as 10. The same write again is a repeat and notifies nobody.
    p.updateValue (0.0f, true, 0.0);
    EXPECT_FLOAT_EQ (p.getParamValue(), 10.0f);
    EXPECT_EQ (listener.calls, 1);

    p.updateValue (0.0f, true, 0.0);
    EXPECT_EQ (listener.calls, 1);
    p.getParam()->remove_PVO_Listener (&listener);
}

TEST (MidiParam, ModulationOffsetIsAddedAndClippedButNotStored)
{
    MidiParam p ("Level", {0.0f, 100.0f});
    p.setModValue (0.25f);
    // The offset counts only for the real value: 0.9 + 0.25 is clipped to 1 and gives 100, while
    // the host keeps reading 0.9. If the sum were stored, the offset would add up with each write.
    p.updateValue (0.9f, true, 0.0);
    EXPECT_FLOAT_EQ (p.getParamValue(), 100.0f);
    EXPECT_FLOAT_EQ (p.getValue(), 0.9f);
    EXPECT_TRUE (p.isAutomating());

    p.setModValue (-0.5f);
    // Here 0.6 - 0.5 = 0.1, hence 10.
    p.updateValue (0.6f, true, 0.0);
    EXPECT_NEAR (p.getParamValue(), 10.0f, 1.0e-4f);
}

TEST (MidiParam, NarrowedCurrentRangeClampsTheRealValueOnly)
{
    MidiParam p ("Level", {0.0f, 100.0f});
    p.setRange (20.0f, 60.0f);
    EXPECT_FLOAT_EQ (p.getMaxRange().start, 0.0f);

    // Positions are measured across the maximum range: 0.9 means 90, which the current range
    // limits to 60. The host value stays at 0.9 so that it does not jump when the range is
    // narrowed.
    p.updateValue (0.9f, true, 0.0);
    EXPECT_FLOAT_EQ (p.getParamValue(), 60.0f);
    EXPECT_FLOAT_EQ (p.getValue(), 0.9f);

    p.updateValue (0.1f, true, 0.0);
    EXPECT_FLOAT_EQ (p.getParamValue(), 20.0f);
}

TEST (MidiParam, SetRangeWidensTheMaxRangeWhenNeeded)
{
    MidiParam p ("Amount", {0.0f, 1.0f});
    // The new range lies outside 0 to 1, so the maximum range moves with it. The value then
    // follows to the nearest limit, 10.
    p.setRange (10.0f, 20.0f);
    EXPECT_FLOAT_EQ (p.getMaxRange().start, 10.0f);
    EXPECT_FLOAT_EQ (p.getMaxRange().end, 20.0f);
    EXPECT_FLOAT_EQ (p.getParamValue(), 10.0f);

    p.setRange (12.0f, 18.0f);
    EXPECT_FLOAT_EQ (p.getMaxRange().start, 10.0f);
    EXPECT_FLOAT_EQ (p.getCurrentRange().start, 12.0f);
    EXPECT_FLOAT_EQ (p.getParamValue(), 12.0f);

    // A start below the maximum range replaces that range as a whole: the end becomes 18, not the
    // earlier 20.
    p.setRange (5.0f, 18.0f);
    EXPECT_FLOAT_EQ (p.getMaxRange().start, 5.0f);
    EXPECT_FLOAT_EQ (p.getMaxRange().end, 18.0f);
    EXPECT_FLOAT_EQ (p.getCurrentRange().start, 5.0f);
}

TEST (MidiParam, SkewChangesKeepThePosition)
{
    MidiParam p ("Level", {0.0f, 100.0f});
    p.updateValue (0.5f, true, 0.0);
    p.setSkewFactor (1.0);
    EXPECT_FLOAT_EQ (p.getParamValue(), 50.0f);

    // The host position stays at 0.5 and the real value moves instead, to 100 * 0.5^2 = 25.
    p.setSkewFactor (0.5);
    EXPECT_FLOAT_EQ (p.getValue(), 0.5f);
    EXPECT_FLOAT_EQ (p.getParamValue(), 25.0f);

    // Solves for the skew that puts 10 at the middle position: log 0.5 / log 0.1, about 0.301.
    p.setSkewFactorFromMidPoint (10.0);
    EXPECT_NEAR (p.getMaxRange().skew, std::log (0.5) / std::log (0.1), 1.0e-5);
    EXPECT_NEAR (p.getParamValue(), 10.0f, 1.0e-3f);
}

TEST (MidiParam, SkewedAndUnskewedProportions)
{
    MidiParam p ("Level", {0.0f, 100.0f, 0.0f, 0.5f});
    // With skew 0.5 the position 0.5 maps to the linear proportion 0.5^2 = 0.25, and
    // getUnskewedValue goes the other way.
    EXPECT_FLOAT_EQ (p.getSkewedValue (0.5f), 0.25f);
    EXPECT_FLOAT_EQ (p.getUnskewedValue (0.25f), 0.5f);
    EXPECT_FLOAT_EQ (p.getSkewedValue (0.0f), 0.0f);
    EXPECT_FLOAT_EQ (p.getUnskewedValue (2.0f), 1.0f);

    MidiParam linear ("Level", {0.0f, 100.0f});
    // The two directions differ outside 0 to 1: on a linear range getSkewedValue passes 1.5
    // through, while getUnskewedValue limits it to 1.
    EXPECT_FLOAT_EQ (linear.getSkewedValue (1.5f), 1.5f);
    EXPECT_FLOAT_EQ (linear.getUnskewedValue (1.5f), 1.0f);

    // A range with mapping functions of its own (here: real = 100 × position³): the linear proportion 0.125,
    // 12.5 of 100, sits at position 0.5.
    juce::NormalisableRange<float> cubic (
        0.0f, 100.0f, [] (float, float, float x) { return 100.0f * x * x * x; },
        [] (float, float, float v) { return std::cbrt (v / 100.0f); });
    MidiParam mapped ("Level", cubic);
    EXPECT_NEAR (mapped.getUnskewedValue (0.125f), 0.5f, 1.0e-6f);
}

TEST (MidiParam, SwitchingToBeatsKeepsTheHostValueOnTheRealOne)
{
    // A rate set in hertz, then switched to measures on a skewed beat range: what the host sees (and a save
    // stores) must name the value the audio uses.
    MidiParam rate ("Freq", {0.0f, 1.0f});
    rate.setMaxRange (0.1f, 10.0f);
    rate.setRange (0.1f, 10.0f);
    rate.setParamValue (0.5f);
    rate.setQProps (beatQuantize, juce::NormalisableRange<float> (1.0f / 64.0f, 4.0f, 0.0f, 0.25f), 0, true);
    rate.setBeatQuant (BeatQuantizations::straight);

    EXPECT_EQ (rate.getUnits(), "meas");
    EXPECT_NEAR (rate.getParamValue(), 0.5f, 1.0e-6f);
    // The real value 0.5 sits at position (0.5 - 0.1) / 9.9, about 0.04, on the first range, but
    // at about 0.59 on the skewed beat range, so the position must be worked out again at the
    // switch.
    EXPECT_NEAR (rate.convertFrom0to1 (rate.getValue()), 0.5f, 1.0e-4f);
}

TEST (MidiParam, StepsIntegersAndBooleans)
{
    MidiParam integer ("Voices", {0.0f, 10.0f});
    integer.setBeatQuant (BeatQuantizations::allInts);
    // Both ends count, so 0 to 10 has 11 steps.
    EXPECT_EQ (integer.getNumSteps(), 11);
    EXPECT_TRUE (integer.isDiscrete());
    EXPECT_FALSE (integer.isBoolean());
    // Position 0.34 means 3.4, which rounds to 3, and the host then reads the snapped 0.3 and not
    // the 0.34 it was given.
    integer.updateValue (0.34f, true, 0.0);
    EXPECT_FLOAT_EQ (integer.getParamValue(), 3.0f);
    EXPECT_FLOAT_EQ (integer.getValue(), 0.3f);

    MidiParam flag ("Enabled", {0.0f, 1.0f});
    flag.setBeatQuant (BeatQuantizations::allInts);
    EXPECT_TRUE (flag.isBoolean());
    EXPECT_EQ (flag.getNumSteps(), 2);

    MidiParam rate ("Rate", {0.0f, 10.0f});
    rate.setQProps (beatQuantize, {0.015625f, 4.0f}, 0, false);
    rate.setBeatQuant (BeatQuantizations::straight);
    // The straight grid counts as discrete yet reports 32767 steps, so a large step count does not
    // mean a continuous parameter.
    EXPECT_EQ (rate.getNumSteps(), 32767);
    EXPECT_TRUE (rate.isDiscrete());

    MidiParam free ("Free", {0.0f, 10.0f});
    EXPECT_FALSE (free.isDiscrete());
    EXPECT_EQ (free.getNumSteps(), juce::AudioProcessor::getDefaultNumParameterSteps());
}

TEST (MidiParam, BeatQuantisedWritesSnapToMeasures)
{
    MidiParam rate ("Rate", {0.0f, 10.0f});
    rate.setUnits ("Hz");
    rate.setQProps (beatQuantize, {0.015625f, 4.0f}, 0, false);
    rate.setBeatQuant (BeatQuantizations::straight);
    EXPECT_EQ (rate.getLabel(), "meas");

    // 0.7 is 0.2 away from 0.5 and 0.3 away from 1, and 3.1 is 0.9 away from 4 and 1.1 away from
    // 2.
    rate.setParamValue (0.7f);
    EXPECT_FLOAT_EQ (rate.getParamValue(), 0.5f);
    rate.setParamValue (3.1f);
    EXPECT_FLOAT_EQ (rate.getParamValue(), 4.0f);

    // The unit given for the free range survives the time on the grid and returns with it.
    rate.setBeatQuant (BeatQuantizations::none);
    EXPECT_EQ (rate.getLabel(), "Hz");
}

TEST (MidiParam, UnitsRefuseMeasuresWithoutTheBeatGrid)
{
    MidiParam p ("Time", {0.0f, 10.0f});
    p.setUnits ("ms");
    p.setUnits ("meas");
    EXPECT_EQ (p.getUnits(), "ms");

    // Setting up a beat range is enough for the unit to be accepted. The grid itself need not be
    // switched on.
    p.setQProps (beatQuantize, {0.25f, 4.0f}, 0, false);
    p.setUnits ("meas");
    EXPECT_EQ (p.getUnits(), "meas");
}

TEST (MidiParam, HostTextsAreRealUnitsAndTypedTextGivesTheNormalisedValue)
{
    MidiParam gain ("Gain", {-60.0f, 6.0f});
    gain.setUnits ("dB");

    struct Case
    {
        const char* text;
        float real;
    };

    // The last row lies above the range: 20 dB has to end at the upper limit of 6, with a
    // normalised value still within 0 to 1.
    const Case cases[] = {{"-6", -6.0f}, {"0", 0.0f}, {"6", 6.0f}, {"-60", -60.0f}, {"20", 6.0f}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        const auto normalised = gain.getValueForText (c.text);
        EXPECT_GE (normalised, 0.0f);
        EXPECT_LE (normalised, 1.0f);
        gain.setValue (normalised);
        EXPECT_NEAR (gain.getParamValue(), c.real, 1.0e-4f);
        EXPECT_NEAR (gain.getText (gain.getValue(), 10).getFloatValue(), c.real, 1.0e-4f);
    }

    gain.setParamValue (-6.0f);
    EXPECT_EQ (gain.getCurrentValueAsText(), "-6.00");
    EXPECT_EQ (gain.getLabel(), "dB");

    MidiParam inverted ("Depth", {0.0f, 100.0f});
    inverted.setInverted (true);
    EXPECT_TRUE (inverted.isOrientationInverted());
    // Typed text means real units even when inverted: 30 becomes the host value 0.7, which is
    // stored as 0.3 and reads as 30 again.
    inverted.setValue (inverted.getValueForText ("30"));
    EXPECT_NEAR (inverted.getParamValue(), 30.0f, 1.0e-4f);
    EXPECT_NEAR (inverted.getText (inverted.getValue(), 10).getFloatValue(), 30.0f, 1.0e-4f);
}

TEST (MidiParam, HostWritesAreSilentAndDroppedDuringOurGestures)
{
    HostedParam hosted;
    auto& p = *hosted.param;
    CountingListener listener;
    p.getParam()->add_PVO_Listener (&listener);

    // A write that comes from the host must not be reported back to it, and the listener is not
    // called either.
    p.setValue (0.5f);
    EXPECT_FLOAT_EQ (p.getParamValue(), 50.0f);
    EXPECT_EQ (listener.calls, 0);
    EXPECT_TRUE (hosted.log.values.empty());

    {
        SyncAutomationScope sync (true);
        p.startGesture();
        // While our own gesture is open the host's write is dropped, so playback cannot pull the
        // value away from the user's hand.
        p.setValue (0.9f);
        EXPECT_FLOAT_EQ (p.getParamValue(), 50.0f);
        p.endGesture();
    }

    p.updateValue (0.75f, true, 0.0);
    EXPECT_EQ (listener.calls, 1);
    ASSERT_EQ (hosted.log.values.size(), 1u);
    EXPECT_FLOAT_EQ (hosted.log.values[0], 0.75f);

    // The second argument decides whether the host is told, so the log stays at one entry.
    p.updateValue (0.25f, false, 0.0);
    EXPECT_EQ (hosted.log.values.size(), 1u);
    p.getParam()->remove_PVO_Listener (&listener);
}

TEST (MidiParam, SynchronousGesturesBracketTheHostDirectly)
{
    SyncAutomationScope sync (true);
    HostedParam hosted;
    auto& p = *hosted.param;

    p.startGesture();
    // Nested starts are counted: the host gets one begin for the first start and one end for the
    // last end, and a second begin inside the first would leave it with an unbalanced pair.
    p.startGesture();
    EXPECT_TRUE (p.isGesturing());
    p.updateValue (0.3f, true, 0.0);
    p.endGesture();
    p.endGesture();

    EXPECT_EQ (hosted.log.begins.size(), 1u);
    EXPECT_EQ (hosted.log.ends.size(), 1u);
    EXPECT_FALSE (p.isGesturing());

    // Without a processor there is no host to notify, but the write itself must still work.
    MidiParam unregistered ("Loose", {0.0f, 1.0f});
    unregistered.setWithGesture (0.5f);
    EXPECT_FLOAT_EQ (unregistered.getParamValue(), 0.5f);
}

TEST (MidiParam, AsynchronousGesturesEndOneHostGesturePerBurstAfterTheTail)
{
    SyncAutomationScope async (false);
    HostedParam hosted;
    auto& p = *hosted.param;

    for (int i = 1; i <= 5; ++i)
    {
        // The five writes come about 20 ms apart, less than the tail that closes a gesture, so
        // they have to share one gesture.
        p.setWithGesture ((float) i / 10.0f);
        cantrel::test::pumpFor (20);
    }

    const auto lastChange = p.lastChangeMs.load();
    EXPECT_TRUE (hosted.log.begins.size() == 1u);
    // The end is sent later from the message loop, so it only arrives while messages are pumped.
    ASSERT_TRUE (cantrel::test::pumpUntil ([&hosted] { return !hosted.log.ends.empty(); }, 3000));
    EXPECT_EQ (hosted.log.begins.size(), 1u);
    EXPECT_EQ (hosted.log.ends.size(), 1u);
    // The tail runs from the last change, not from the begin.
    EXPECT_GE (hosted.log.ends[0] - lastChange, 100u);

    // Pumps past the tail once more to catch a second end from an earlier write in the burst.
    cantrel::test::pumpFor (150);
    EXPECT_EQ (hosted.log.ends.size(), 1u);
    EXPECT_FLOAT_EQ (p.getParamValue(), 50.0f);
}

TEST (MidiParam, ToggleModeFlipsOnPressesOnly)
{
    MidiParam p ("Bypass", {0.0f, 1.0f});
    p.midiMode = MidiParam::toggleMode;
    // The start at 0.5 counts as on, so the first press switches to 0.
    p.updateValue (0.5f, true, 0.0);

    p.onMidiMatched (1.0f, 0.0);
    EXPECT_FLOAT_EQ (p.getParamValue(), 0.0f);
    // A trigger value of 0 is a release and changes nothing.
    p.onMidiMatched (0.0f, 0.0);
    EXPECT_FLOAT_EQ (p.getParamValue(), 0.0f);
    // Any value above 0 is a press: 0.3 flips the switch to the full 1 and is not used as a
    // position.
    p.onMidiMatched (0.3f, 0.0);
    EXPECT_FLOAT_EQ (p.getParamValue(), 1.0f);
    EXPECT_FALSE (p.isGesturing());
}

TEST (MidiParam, DirectModeFollowsTheTrigger)
{
    MidiParam p ("Level", {0.0f, 100.0f});
    p.onMidiMatched (0.5f, 0.0);
    EXPECT_FLOAT_EQ (p.getParamValue(), 50.0f);
    // Unlike toggle mode, direct mode takes 0 as a value, so a release returns the parameter to
    // its minimum.
    p.onMidiMatched (0.0f, 0.0);
    EXPECT_FLOAT_EQ (p.getParamValue(), 0.0f);
}

TEST (MidiParam, HeldModeKeepsTheValueWhileAnotherTriggerIsHeld)
{
    MidiParam p ("Hold", {0.0f, 1.0f});
    p.midiMode = MidiParam::heldMode;

    juce::ValueTree settings ("settings");
    p.loadSettings (settings);
    for (auto note : {60, 62})
    {
        MidiMessageParsed trigger (MidiMessage::noteOn (1, note, 1.0f), juce::String());
        p.mapMidiCommand (trigger);
    }

    // Sends one message through the MIDI path as a block of its own, with the present value as the
    // starting point.
    auto play = [&p] (const MidiMessage& m)
    {
        juce::MidiBuffer in, out;
        in.addEvent (m, 0);
        p.processMidi (in, out, {}, p.getValue());
    };

    play (MidiMessage::noteOn (1, 60, 1.0f));
    EXPECT_FLOAT_EQ (p.getParamValue(), 1.0f);
    play (MidiMessage::noteOn (1, 62, 1.0f));
    // Note 60 is still down, so releasing 62 must not end the hold. Only the last release brings
    // the value back to 0.
    play (MidiMessage::noteOff (1, 62));
    EXPECT_FLOAT_EQ (p.getParamValue(), 1.0f);
    play (MidiMessage::noteOff (1, 60));
    EXPECT_FLOAT_EQ (p.getParamValue(), 0.0f);
}

TEST (MidiParam, MappedKeysTriggerByTheirModifierRule)
{
    MidiParam plain ("Go", {0.0f, 1.0f});
    plain.setMappedKey (juce::KeyPress ('g'));
    // A key mapped without modifiers also answers with shift held, but a key mapped with ctrl
    // needs ctrl.
    EXPECT_TRUE (plain.handleKeyPress (juce::KeyPress ('g', juce::ModifierKeys::shiftModifier, 0), true));
    EXPECT_FLOAT_EQ (plain.getParamValue(), 1.0f);
    // Outside toggle mode the key up acts as the release and returns the value to 0.
    EXPECT_TRUE (plain.handleKeyPress (juce::KeyPress ('g'), false));
    EXPECT_FLOAT_EQ (plain.getParamValue(), 0.0f);
    EXPECT_FALSE (plain.handleKeyPress (juce::KeyPress ('h'), true));

    MidiParam chord ("Stop", {0.0f, 1.0f});
    chord.setMappedKey (juce::KeyPress ('s', juce::ModifierKeys::ctrlModifier, 0));
    EXPECT_FALSE (chord.handleKeyPress (juce::KeyPress ('s'), true));
    EXPECT_TRUE (chord.handleKeyPress (juce::KeyPress ('s', juce::ModifierKeys::ctrlModifier, 0), true));

    MidiParam toggle ("Mute", {0.0f, 1.0f});
    toggle.midiMode = MidiParam::toggleMode;
    toggle.setMappedKey (juce::KeyPress ('m'));
    toggle.handleKeyPress (juce::KeyPress ('m'), true);
    EXPECT_FLOAT_EQ (toggle.getParamValue(), 1.0f);
    // The key up is reported as handled but does not flip the value, otherwise each press would
    // undo itself.
    EXPECT_TRUE (toggle.handleKeyPress (juce::KeyPress ('m'), false));
    EXPECT_FLOAT_EQ (toggle.getParamValue(), 1.0f);
    toggle.handleKeyPress (juce::KeyPress ('m'), true);
    EXPECT_FLOAT_EQ (toggle.getParamValue(), 0.0f);

    MidiParam unmapped ("None", {0.0f, 1.0f});
    EXPECT_FALSE (unmapped.handleKeyPress (juce::KeyPress ('x'), true));
}

TEST (MidiParam, KeyLearnTakesTheNextKeyDown)
{
    MidiParam p ("Learn", {0.0f, 1.0f});
    p.enableKeyLearn (true);
    // A key up does not end learning, so releasing a key that was already down cannot be learned
    // by mistake.
    EXPECT_FALSE (p.handleKeyPress (juce::KeyPress ('k'), false));
    EXPECT_TRUE (p.handleKeyPress (juce::KeyPress ('k'), true));
    EXPECT_FALSE (p.isKeyLearnEnabled());
    EXPECT_EQ (p.getMappedKey(), juce::KeyPress ('k'));
    // The key down that is learned only makes the mapping and does not trigger the parameter.
    EXPECT_FLOAT_EQ (p.getParamValue(), 0.0f);
}

TEST (MidiParam, ReferenceParametersShareTheValueAndName)
{
    MidiParam source ("Drive", {0.0f, 10.0f});
    source.saveClass = 1;
    // With an empty name the reference takes its name and id from the source, and both use one
    // value object.
    MidiParam reference ("", source);

    EXPECT_EQ (reference.getParam(), source.getParam());
    EXPECT_EQ (reference.getId().toString(), "Drive");
    EXPECT_EQ (reference.getDisplayName(), "Drive");
    EXPECT_EQ (reference.saveClass, 1);

    source.setParamValue (4.0f);
    EXPECT_FLOAT_EQ (reference.getParamValue(), 4.0f);

    // Unlinking gives the reference a value object of its own and disables it. The source must
    // keep its 4.
    reference.linkToParam (nullptr, true, true);
    EXPECT_NE (reference.getParam(), source.getParam());
    EXPECT_FALSE (reference.isEnabled());
    EXPECT_EQ (reference.getDisplayName(), "");
    EXPECT_FLOAT_EQ (source.getParamValue(), 4.0f);
}

TEST (MidiParam, WrappingAValueObjectKeepsItsState)
{
    ParameterValueObject::Ptr shared (new ParameterValueObject());
    shared->setQProps (noQuantize, {0.0f, 2.0f}, 0, false);
    shared->setValue (1.5f, false);

    {
        MidiParam wrapper ("", shared);
        // Neither the wrapper nor the shared object has a name here, so the id falls back to none.
        EXPECT_EQ (wrapper.getId().toString(), "none");
        EXPECT_FLOAT_EQ (wrapper.getParamValue(), 1.5f);
        EXPECT_FLOAT_EQ (wrapper.getMaxRange().end, 2.0f);
    }

    // The wrapper's reference is gone with it, which leaves only the one held by shared.
    EXPECT_EQ (shared->getReferenceCount(), 1);
}

TEST (MidiParam, OnChangeRunsAfterEveryStoredChange)
{
    MidiParam p ("Live", {0.0f, 1.0f});
    int calls = 0;
    p.onChange = [&calls] { ++calls; };
    // The callback runs even though the host is not told. The next write repeats the value and is
    // not counted, which makes two calls for three writes.
    p.updateValue (1.0f, false, 0.0);
    p.updateValue (1.0f, true, 0.0);
    p.updateValue (0.0f, true, 0.0);
    EXPECT_EQ (calls, 2);
}

TEST (MidiParam, RecordingStoresAutomationPoints)
{
    MidiParam p ("Rec", {0.0f, 1.0f});
    p.getParam()->recording = true;
    // Each of the two writes changes the value while recording is on and leaves one point.
    p.updateValue (0.25f, true, 12.0);
    p.updateValue (0.5f, true, 20.0);
    EXPECT_EQ (p.getParam()->getNumRealTimePoints(), 2);
}

TEST (MidiParam, ParamStateMirrorsTheHostValue)
{
    MidiParam p ("Mirror", {0.0f, 10.0f});
    // On the message thread the mirror is written at once, so it can be read without pumping.
    p.updateValue (0.4f, false, 0.0);
    EXPECT_FLOAT_EQ ((float) p.paramState["value"], 0.4f);

    // A write from another thread reaches the mirror later, on the message thread, so the check
    // below must pump for it.
    std::thread worker ([&p] { p.updateValue (0.6f, false, 0.0); });
    worker.join();
    EXPECT_TRUE (cantrel::test::pumpUntil ([&p] { return std::abs ((float) p.paramState["value"] - 0.6f) < 1.0e-6f; }));
}

TEST (MidiParam, EnabledStateIsSharedAndGesturesCountAsEnabled)
{
    MidiParam a ("A", {0.0f, 1.0f});
    MidiParam b ("B", a);
    a.setEnabled (false);
    EXPECT_FALSE (b.isEnabled());
    SyncAutomationScope sync (true);
    // Both parameters share one value object, so a gesture on b makes a read as enabled despite
    // setEnabled (false). The flag itself is not changed and shows again once the gesture ends.
    b.startGesture();
    EXPECT_TRUE (a.isEnabled());
    EXPECT_TRUE (a.isGesturing());
    b.endGesture();
    EXPECT_FALSE (a.isEnabled());
}

TEST (MidiParam, TriggersOnTheAudioThreadReachTheHostAndTheMirror)
{
    SyncAutomationScope sync (true);
    HostedParam hosted;
    auto& p = *hosted.param;
    juce::ValueTree settings ("settings");
    p.loadSettings (settings);
    // The learned value 0 does not matter: the trigger matches every value of controller 7 on
    // channel 1.
    MidiMessageParsed trigger (MidiMessage::controllerEvent (1, 7, 0), juce::String());
    p.mapMidiCommand (trigger);

    std::thread audio (
        [&p]
        {
            // Sweeps the whole controller range as 128 separate blocks, ending at 127, which has
            // to give the full 100.
            for (int v = 0; v <= 127; ++v)
            {
                juce::MidiBuffer in, out;
                in.addEvent (MidiMessage::controllerEvent (1, 7, v), 0);
                p.processMidi (in, out, {}, p.getValue());
            }
        });

    // Pumping while the audio thread runs lets deferred work overlap with the writes. The join
    // comes after it so that the final values can be checked.
    cantrel::test::pumpUntil ([&p] { return p.getParamValue() >= 100.0f; });
    audio.join();
    EXPECT_FLOAT_EQ (p.getParamValue(), 100.0f);
    EXPECT_TRUE (cantrel::test::pumpUntil ([&p] { return (float) p.paramState["value"] == 1.0f; }));
    EXPECT_FALSE (hosted.log.values.empty());
    // Every gesture opened from the MIDI path must also be closed, or a host would keep the
    // parameter in its touched state.
    EXPECT_EQ (hosted.log.begins.size(), hosted.log.ends.size());
}

TEST (MidiParam, EveryWriteThatChangesWhatAParameterReadsAsMovesTheWriteCount)
{
    struct Case
    {
        const char* name;
        std::function<void (MidiParam&)> write;
        bool moves;
    };

    // The rows cover ways in which the readable value can change, including inversion, units and a
    // swapped value object. Only the row that writes the same value again must leave the count
    // alone.
    const Case cases[] = {
        {"value", [] (MidiParam& p) { p.setParamValue (7.0f); }, true},
        {"the same value", [] (MidiParam& p) { p.setParamValue (p.getParamValue()); }, false},
        {"value through the object", [] (MidiParam& p) { p.getParam()->setValue (3.0f, false); }, true},
        {"normalised value", [] (MidiParam& p) { p.updateValue (0.25f, false, 0.0); }, true},
        {"inversion", [] (MidiParam& p) { p.setInverted (true); }, true},
        {"units", [] (MidiParam& p) { p.setUnits ("Hz"); }, true},
        {"value object", [] (MidiParam& p) { p.setParam (new ParameterValueObject(), false); }, true},
        {"real-time point", [] (MidiParam& p) { p.getParam()->addRealTimePoint (4.0f, 1.0f); }, true},
    };

    for (const auto& c : cases)
    {
        MidiParam p ("Knob", juce::NormalisableRange<float> (0.0f, 10.0f));
        // Moves the value off its initial state before the count is read, so this write is not
        // part of the comparison.
        p.setParamValue (5.0f);
        // The counter is static and shared by all parameters, so only the difference across one
        // write has a meaning. The check asks whether it moved, not by how much.
        const auto before = ParameterValueObject::valueWrites.load();
        c.write (p);
        EXPECT_EQ (ParameterValueObject::valueWrites.load() != before, c.moves) << c.name;
    }
}
