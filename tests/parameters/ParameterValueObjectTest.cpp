/*
 * These tests cover a parameter's value object: storing and announcing values, its ranges,
 * modulation buffers, timed automation points, colours and unit text. The object keeps one record
 * of range, units and default for each quantize kind, and the active kind decides which record the
 * general getters read. Switching kinds therefore changes what they return without losing the
 * other records. Audio-rate modulation has a fixed order for each block: clear the buffer, write
 * offsets into it, then rescale once. Listeners are registered by raw pointer, so the tests remove
 * them before they go out of scope.
 */
#include <gtest/gtest.h>

#include "parameters/ParameterValueObject.h"

#include <functional>
#include <vector>

namespace
{
// Several listeners write to one log, so the order of the letters is the order of the calls. The
// log is held by reference and has to outlive the listener.
struct RecordingListener : ParameterValueObject::Listener
{
    RecordingListener (std::vector<char>& l, char n)
        : log (l)
        , name (n)
    {
    }
    void PVO_Changed (ParameterValueObject&) override { log.push_back (name); }
    std::vector<char>& log;
    char name;
};
} // namespace

TEST (ParameterValue, TinyValuesAndNaNStoreZero)
{
    struct Case
    {
        float in;
        float stored;
    };

    // A magnitude of 1.0e-8 still counts as zero, while 2.0e-8 is stored as it is. NaN becomes
    // zero too, so it cannot reach later arithmetic through the stored value.
    const Case cases[] = {{5.0e-9f, 0.0f},
                          {-1.0e-8f, 0.0f},
                          {2.0e-8f, 2.0e-8f},
                          {-0.5f, -0.5f},
                          {std::numeric_limits<float>::quiet_NaN(), 0.0f}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.in);
        ParameterValueObject v;
        // Starting from 1 makes sure that a zero read back was stored by the next call and is not
        // just the initial value.
        v.setValue (1.0f, false);
        v.setValue (c.in, true);
        EXPECT_EQ (v.getValue(), c.stored);
    }
}

TEST (ParameterValue, UnchangedValueStampsNothingAndCallsNoListener)
{
    ParameterValueObject v;
    std::vector<char> log;
    RecordingListener a (log, 'A');
    v.add_PVO_Listener (&a);

    v.setValue (1.0f, true);
    ASSERT_EQ (log.size(), 1u);
    const auto stamp = v.getTimeOfLastChange();

    // The pause gives the clock time to move on, so a stamp taken by the repeated call would
    // differ from the first.
    juce::Thread::sleep (3);
    v.setValue (1.0f, true);
    EXPECT_EQ (log.size(), 1u);
    EXPECT_EQ (v.getTimeOfLastChange(), stamp);

    // The input is reduced to 0, which differs from the stored 1, so this counts as a change and
    // the listener is called a second time.
    v.setValue (5.0e-9f, true);
    EXPECT_EQ (v.getValue(), 0.0f);
    EXPECT_EQ (log.size(), 2u);
    v.remove_PVO_Listener (&a);
}

TEST (ParameterValue, ListenersAreCalledMostRecentFirstAndOnlyOnce)
{
    ParameterValueObject v;
    std::vector<char> log;
    RecordingListener a (log, 'A'), b (log, 'B'), c (log, 'C');
    v.add_PVO_Listener (&a);
    v.add_PVO_Listener (&b);
    // Adding a listener that is already registered must not lead to a second call.
    v.add_PVO_Listener (&b);
    v.add_PVO_Listener (&c);

    v.setValue (0.5f, true);
    EXPECT_EQ (log, (std::vector<char>{'C', 'B', 'A'}));

    log.clear();
    v.remove_PVO_Listener (&b);
    // No value changes here: sendMessage (true) calls the listeners at once, before it returns.
    v.sendMessage (true);
    EXPECT_EQ (log, (std::vector<char>{'C', 'A'}));

    log.clear();
    v.setValue (0.25f, false);
    EXPECT_TRUE (log.empty());

    v.remove_PVO_Listener (&a);
    v.remove_PVO_Listener (&c);
}

TEST (ParameterValue, AsynchronousMessageArrivesOnTheMessageThread)
{
    ParameterValueObject v;
    std::vector<char> log;
    RecordingListener a (log, 'A');
    v.add_PVO_Listener (&a);

    v.sendMessage (false);
    EXPECT_TRUE (log.empty());
    // The asynchronous message is delivered only when the message loop runs, so the test runs it
    // for 20 ms.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (log, (std::vector<char>{'A'}));
    v.remove_PVO_Listener (&a);
}

TEST (ParameterValue, RangesFollowTheActiveKind)
{
    ParameterValueObject v;
    v.setMaxRange (0.0f, 10.0f);
    EXPECT_FLOAT_EQ (v.getCurrentRange().start, 0.0f);
    EXPECT_FLOAT_EQ (v.getCurrentRange().end, 10.0f);

    // setRange narrows the current range only, and the maximum range still ends at 10.
    v.setRange (2.0f, 5.0f);
    EXPECT_FLOAT_EQ (v.getMaxRange().end, 10.0f);
    EXPECT_FLOAT_EQ (v.getCurrentRange().start, 2.0f);

    // The getters now read the beat record, which runs from 1/64 to 4. getBaseRange keeps reading
    // the free record and still ends at 10.
    v.setBeatQuant (BeatQuantizations::straight);
    EXPECT_FLOAT_EQ (v.getMaxRange().start, 0.015625f);
    EXPECT_FLOAT_EQ (v.getMaxRange().end, 4.0f);
    EXPECT_FLOAT_EQ (v.getBaseRange().end, 10.0f);

    v.setBeatQuant (BeatQuantizations::none);
    v.resetToMaxRange();
    EXPECT_FLOAT_EQ (v.getCurrentRange().start, 0.0f);
}

TEST (ParameterValue, ResetRangesTouchesOnlyTheFreeRecord)
{
    ParameterValueObject v;
    v.setMaxRange (5.0f, 50.0f);
    v.setPitchQuant (MusicalScales::major);
    // Besides putting the free range back to 0 to 1, this call leaves the pitch kind that was
    // switched on above. The pitch record keeps its -24 to 24.
    v.resetRanges();

    EXPECT_EQ (v.getActiveKind(), noQuantize);
    EXPECT_FLOAT_EQ (v.getMaxRange().start, 0.0f);
    EXPECT_FLOAT_EQ (v.getCurrentRange().end, 1.0f);
    EXPECT_FLOAT_EQ (v.getQProps (pitchQuantize).maxRange.start, -24.0f);
    EXPECT_FLOAT_EQ (v.getQProps (pitchQuantize).maxRange.end, 24.0f);
}

TEST (ParameterValue, ValuePropIsLinearOverTheCurrentRange)
{
    ParameterValueObject v;
    v.setMaxRange (0.0f, 100.0f);
    v.setSkewFactor (0.3);
    v.setRange (20.0f, 60.0f);

    // The position is taken over the current range of 20 to 60: 20 + 0.25 * 40 = 30. The skew of
    // 0.3 belongs to the maximum range and plays no part.
    v.setValueProp (0.25f);
    EXPECT_FLOAT_EQ (v.getValue(), 30.0f);
    EXPECT_FLOAT_EQ (v.getValueProp(), 0.25f);
    EXPECT_FLOAT_EQ (v.getMaxRange().skew, 0.3f);
    EXPECT_FLOAT_EQ (v.getCurrentRange().skew, 1.0f);
}

TEST (ParameterValue, DefaultIsStoredInTheRecordItIsReadFrom)
{
    ParameterValueObject v;
    v.setMaxRange (0.0f, 10.0f);
    // With false the argument is a real value, so 5 in a range of 0 to 10 reads back as position
    // 0.5. With true, as used below, it already is a position.
    v.setDefaultValue (5.0f, false);
    EXPECT_FLOAT_EQ (v.getDefaultValue(), 0.5f);

    v.setBeatQuant (BeatQuantizations::straight);
    EXPECT_FLOAT_EQ (v.getDefaultValue(), 0.0f);
    v.setDefaultValue (0.75f, true);
    EXPECT_FLOAT_EQ (v.getDefaultValue(), 0.75f);

    // Going back to the free record brings back its own 0.5, untouched by the 0.75 stored in the
    // beat record.
    v.setBeatQuant (BeatQuantizations::none);
    EXPECT_FLOAT_EQ (v.getDefaultValue(), 0.5f);
}

TEST (ParameterValue, ARealDefaultReadsAsThePositionOfThatValueWhateverTheSkew)
{
    // What a host shows for the default and where a reset lands are both read from this position.
    struct Case
    {
        float skew;
        bool skewBeforeDefault;
    };

    for (const auto& c : {Case{1.0f, true}, Case{0.5f, true}, Case{3.0f, true}, Case{0.5f, false}, Case{3.0f, false}})
    {
        SCOPED_TRACE (juce::String (c.skew) + (c.skewBeforeDefault ? " before" : " after"));
        ParameterValueObject v;
        v.setMaxRange (-80.0f, 6.0f);
        if (c.skewBeforeDefault)
            v.setSkewFactor (c.skew);
        v.setDefaultValue (0.0f, false);
        if (!c.skewBeforeDefault)
            v.setSkewFactor (c.skew);

        // The check goes through the range and back, because the position itself depends on the
        // skew. With skew 1 it is 80 / 86, about 0.93, and another skew moves it, even one set
        // after the default.
        EXPECT_NEAR (v.getMaxRange().convertFrom0to1 (v.getDefaultValue()), 0.0f, 1.0e-3f);
    }
}

TEST (ParameterValue, CopyRangesCopiesRecordsButNotTheChoice)
{
    ParameterValueObject a, b;
    b.setQProps (noQuantize, {-5.0f, 5.0f}, 0, false);
    b.setQProps (beatQuantize, {0.5f, 2.0f}, 0, false);
    b.setCurrentUnits ("dB");
    b.setBeatQuant (BeatQuantizations::dotted);
    b.setValue (1.0f, false);

    // Ranges, units and the enabled marks of the records come across. The active kind, the beat
    // choice, the current units and the value of a stay as they were.
    a.copyRanges (b);
    EXPECT_EQ (a.getActiveKind(), noQuantize);
    EXPECT_FLOAT_EQ (a.getMaxRange().start, -5.0f);
    EXPECT_EQ (a.getQProps (noQuantize).units, "dB");
    EXPECT_TRUE (a.getQProps (beatQuantize).enabled);
    EXPECT_FLOAT_EQ (a.getQProps (beatQuantize).maxRange.end, 2.0f);
    EXPECT_EQ (a.getBeatQuant(), (int) BeatQuantizations::none);
    EXPECT_TRUE (a.getCurrentUnits().isEmpty());
    EXPECT_EQ (a.getValue(), 0.0f);
}

TEST (ParameterValue, GestureStartedSetsTheSharedFlag)
{
    ParameterValueObject v;
    EXPECT_FALSE ((bool) v.gesturing.getValue());
    v.gestureStarted();
    EXPECT_TRUE ((bool) v.gesturing.getValue());
    // Ending a gesture leaves the flag set, so a true flag says that a gesture has begun, not that
    // one is still running.
    v.gestureEnded();
    EXPECT_TRUE ((bool) v.gesturing.getValue());
    EXPECT_TRUE ((bool) v.enabled.getValue());
}

TEST (ParameterValue, ModulationBufferClearsAtMostItsSize)
{
    ParameterValueObject v;
    auto* buffer = v.getModBuffer();
    std::fill (buffer, buffer + ParameterValueObject::modBufferSize, 1.0f);
    v.modulationOffset = 0.3f;
    v.commitVisualModulation (0);
    EXPECT_FLOAT_EQ (v.visualModValue.load(), 0.3f);

    // The count covers samples 0 to 99, so sample 100 keeps its 1. The value shown for the
    // modulation is reset by the same call.
    v.clearModBuffer (100);
    EXPECT_EQ (buffer[99], 0.0f);
    EXPECT_EQ (buffer[100], 1.0f);
    EXPECT_EQ (v.visualModValue.load(), 0.0f);

    v.clearModBuffer (10000);
    for (int i = 0; i < ParameterValueObject::modBufferSize; ++i)
        ASSERT_EQ (buffer[i], 0.0f) << i;

    // Nothing can be checked after a negative count; the call just has to return.
    v.clearModBuffer (-5);
}

TEST (ParameterValue, AudioRateModulationRescalesToRealUnitsWithinTheRange)
{
    ParameterValueObject v;
    // Without this flag rescaling produces no output buffer, as the next test shows.
    v.acceptsAudioRateModulation = true;
    v.setQProps (noQuantize, {0.0f, 100.0f}, 0, false);
    v.setValue (50.0f, false);

    v.clearAudioModBuffer (64);
    // With no modulation written, the output is the plain value of 50 in every sample.
    v.rescaleAudioModArray (64);
    const auto* out = v.getRescaledBuffer();
    ASSERT_NE (out, nullptr);
    for (int i = 0; i < 64; ++i)
        ASSERT_FLOAT_EQ (out[i], 50.0f) << i;
    EXPECT_EQ (v.audioModPeakMax.load(), 0.0f);
    EXPECT_EQ (v.audioModPeakMin.load(), 0.0f);
    EXPECT_EQ (v.audioModHistoryCounter, 8);

    // A second rescale in the same block does nothing.
    v.getAudioModBuffer()[0] = 0.1f;
    v.rescaleAudioModArray (64);
    EXPECT_FLOAT_EQ (out[0], 50.0f);
    EXPECT_EQ (v.audioModHistoryCounter, 8);

    // Clearing starts a new block, and without it the next rescale would be ignored like the one
    // above.
    v.clearAudioModBuffer (64);
    auto* mod = v.getAudioModBuffer();
    mod[0] = 0.1f;
    mod[1] = -0.2f;
    mod[2] = 1.0f;
    mod[3] = -2.0f;
    mod[4] = std::numeric_limits<float>::infinity();
    v.rescaleAudioModArray (64);
    // Offsets are fractions of the range, which is 100 wide, added to the value of 50. So 0.1
    // gives 60 and -0.2 gives 30, while 1 and -2 would give 150 and -150 and are held at 100 and
    // 0. Infinity counts as no modulation and leaves 50.
    EXPECT_FLOAT_EQ (out[0], 60.0f);
    EXPECT_FLOAT_EQ (out[1], 30.0f);
    EXPECT_FLOAT_EQ (out[2], 100.0f);
    EXPECT_FLOAT_EQ (out[3], 0.0f);
    EXPECT_FLOAT_EQ (out[4], 50.0f);
    // The peaks keep the offsets as written, before the output is limited to the range, and the
    // infinite sample is left out.
    EXPECT_FLOAT_EQ (v.audioModPeakMax.load(), 1.0f);
    EXPECT_FLOAT_EQ (v.audioModPeakMin.load(), -2.0f);

    v.clearAudioModState();
    EXPECT_EQ (v.audioModHistoryCounter, 0);
    EXPECT_EQ (v.audioModPeakMin.load(), 0.0f);
    EXPECT_EQ (v.getAudioModBuffer()[2], 0.0f);
}

TEST (ParameterValue, AudioRateModulationIsIgnoredWhereNotAccepted)
{
    ParameterValueObject v;
    v.clearAudioModBuffer (10000);
    ASSERT_NE (v.getAudioModBuffer(), nullptr);
    v.rescaleAudioModArray (64);
    EXPECT_EQ (v.getRescaledBuffer(), nullptr);
}

TEST (ParameterValue, RealTimePointsKeepTheLatestTimeAsValue)
{
    ParameterValueObject v;
    v.addRealTimePoint (0.3f, 10.0f);
    // The second argument is the time. This point is added last but lies earlier, at 5 against 10,
    // so the value stays 0.3.
    v.addRealTimePoint (0.7f, 5.0f);
    EXPECT_FLOAT_EQ (v.getValue(), 0.3f);

    // Time 10 is already taken, so this point changes neither the count nor the value.
    v.addRealTimePoint (0.9f, 10.0f);
    EXPECT_EQ (v.getNumRealTimePoints(), 2);
    EXPECT_FLOAT_EQ (v.getValue(), 0.3f);
}

TEST (ParameterValue, AutomationCurveRampsBetweenPointsOverHalfAMillisecond)
{
    ParameterValueObject v;
    v.addRealTimePoint (1.0f, 0.0f);
    // A point at a negative time must leave no trace. The first ramp still starts from 0, the
    // value of a new object, and not from -1.
    v.addRealTimePoint (-1.0f, -3.0f);
    v.addRealTimePoint (0.5f, 100.0f);

    // 0.5 ms at 8 kHz is 4 samples.
    const auto* curve = v.buildAutomationCurve (128, 8000);
    // Each ramp is spread over 4 samples. From 0 to 1 the step is 0.25, so sample 3 reaches the
    // target. From 1 to 0.5 it is -0.125, which gives 0.875 at sample 100 and 0.5 at sample 103.
    EXPECT_FLOAT_EQ (curve[0], 0.25f);
    EXPECT_FLOAT_EQ (curve[3], 1.0f);
    EXPECT_FLOAT_EQ (curve[99], 1.0f);
    EXPECT_FLOAT_EQ (curve[100], 0.875f);
    EXPECT_FLOAT_EQ (curve[103], 0.5f);
    EXPECT_FLOAT_EQ (curve[127], 0.5f);
    // Building the curve uses up the points, so the next block starts without them.
    EXPECT_EQ (v.getNumRealTimePoints(), 0);
}

TEST (ParameterValue, IconsAndColourFollowTheirSetters)
{
    ParameterValueObject v;
    juce::Path p;
    p.addEllipse (0, 0, 10, 10);
    v.setIconPath (p);
    v.setColor (juce::Colours::red.withAlpha (0.5f), false);

    // getColor returns the colour fully opaque. The transparency goes into the fills: 0.5 * 0.33 =
    // 0.165 for the normal stroke and the full 0.5 for the "on" stroke.
    EXPECT_EQ (v.getColor(), juce::Colours::red);
    EXPECT_EQ (v.getIcon().getPath().getBounds(), p.getBounds());
    EXPECT_NEAR (v.getIcon().getStrokeType().getStrokeThickness(), 1.75f, 1.0e-6f);
    EXPECT_NEAR (v.iconStrokeFill.colour.getFloatAlpha(), 0.5f * 0.33f, 0.01f);
    EXPECT_EQ (v.onIconStrokeFill.colour, juce::Colours::red.withAlpha (0.5f));
    EXPECT_TRUE (v.getOnIcon().getPath().isEmpty());
}

TEST (ParameterValue, WeakReferencesClearWithTheObject)
{
    juce::WeakReference<ParameterValueObject> weak;
    {
        // This pointer is the only owner, so the end of the block deletes the object, and the weak
        // reference must then read null.
        ParameterValueObject::Ptr v (new ParameterValueObject());
        weak = v.get();
        EXPECT_EQ (weak.get(), v.get());
    }
    EXPECT_EQ (weak.get(), nullptr);
}

TEST (ParameterValue, TheUnitsSerialMovesWhenTheCurrentUnitsChange)
{
    ParameterValueObject v;
    v.setCurrentUnits ("Hz");

    struct Step
    {
        const char* what;
        std::function<void()> change;
        const char* units;
    };

    // The steps share one object and depend on their order: each "off" step has to bring back the
    // "Hz" set at the start.
    const Step steps[] = {{"beat grid on", [&] { v.setBeatQuant (BeatQuantizations::straight); }, "meas"},
                          {"beat grid off", [&] { v.setBeatQuant (BeatQuantizations::none); }, "Hz"},
                          {"scale on", [&] { v.setPitchQuant (MusicalScales::major); }, "semis"},
                          {"scale off", [&] { v.setPitchQuant (MusicalScales::none); }, "Hz"},
                          {"new base units", [&] { v.setCurrentUnits ("ms"); }, "ms"}};

    for (const auto& step : steps)
    {
        const auto before = v.getUnitsSerial();
        step.change();
        EXPECT_EQ (v.getCurrentUnits(), juce::String (step.units)) << step.what;
        // The serial is tested only for being different, so a reader should compare it with the
        // last one seen and not expect a certain step.
        EXPECT_NE (v.getUnitsSerial(), before) << step.what;
    }

    // Units set to what they already are change nothing.
    const auto settled = v.getUnitsSerial();
    v.setCurrentUnits ("ms");
    EXPECT_EQ (v.getUnitsSerial(), settled);
}
