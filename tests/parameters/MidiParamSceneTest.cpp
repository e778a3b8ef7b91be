/*
 * Checks what a MidiParam writes into a juce::ValueTree and how it takes it back. Scenes carry the
 * ranges, quantisation, units and value in a child named after the parameter's id. Settings add
 * the inversion, the mapped key and the MIDI map, and saveClass decides whether the scene values
 * go with them. A typical test saves one parameter, or builds a child by hand, then loads it into
 * another parameter and reads the result. Two tests load from a second thread, because the value
 * mirror is also written on the message thread and the modulation buffers belong to the audio
 * thread.
 */
#include <gtest/gtest.h>

#include "parameters/MidiParam.h"
#include "support/TestHelpers.h"

#include <atomic>
#include <thread>

using juce::MidiMessage;

namespace
{
// The shared specimen has a free range of 0 to 20 Hz plus a beat and a pitch range, with no
// quantisation switched on. Its id is Rate, so the hand-built children below must use that name to
// be found.
std::unique_ptr<MidiParam> makeRate()
{
    auto p = std::make_unique<MidiParam> ("Rate", juce::NormalisableRange<float>{0.0f, 20.0f});
    p->setUnits ("Hz");
    p->setQProps (beatQuantize, {0.015625f, 4.0f}, 0, false);
    p->setQProps (pitchQuantize, {-12.0f, 12.0f}, 0, true);
    return p;
}

// Passes the tree through its binary form. A ValueTree is a handle to shared data, so loading the
// saved tree itself would not show whether the properties survive being written and read.
juce::ValueTree roundTrip (const juce::ValueTree& tree)
{
    juce::MemoryOutputStream out;
    tree.writeToStream (out);
    return juce::ValueTree::readFromData (out.getData(), out.getDataSize());
}
} // namespace

TEST (ParameterScene, SaveWritesTheSceneChild)
{
    auto p = makeRate();
    p->setRange (2.0f, 10.0f);
    p->setParamValue (5.0f);

    juce::ValueTree scene ("state");
    p->saveScene (scene);

    const auto child = scene.getChildWithName ("Rate");
    ASSERT_TRUE (child.isValid());
    EXPECT_DOUBLE_EQ ((double) child["UnQ_Prop_CurrentRange_min"], 2.0);
    EXPECT_DOUBLE_EQ ((double) child["UnQ_Prop_CurrentRange_max"], 10.0);
    EXPECT_DOUBLE_EQ ((double) child["UnQ_Prop_MaxRange_min"], 0.0);
    EXPECT_DOUBLE_EQ ((double) child["UnQ_Prop_MaxRange_max"], 20.0);
    // A current range that equals its maximum range is left out, and a missing pair is read back
    // as the full range.
    EXPECT_FALSE (child.hasProperty ("Beat_Prop_CurrentRange_min"));
    EXPECT_FALSE (child.hasProperty ("Pitch_Prop_CurrentRange_max"));
    EXPECT_EQ (child["units"].toString(), "Hz");
    EXPECT_EQ ((int) child["QIndex"], 0);
    // An untouched rate reports pitch index 1, not 0.
    EXPECT_EQ ((int) child["pitch_QIndex"], 1);
    // The scene stores real units: 5 Hz here, not the position 5 / 20 = 0.25.
    EXPECT_NEAR ((double) child["value"], 5.0, 1.0e-5);
    EXPECT_TRUE (child.getChildWithName ("Automator").isValid());
}

TEST (ParameterScene, SceneRoundTripRestoresRangesQuantisationUnitsAndValue)
{
    auto source = makeRate();
    // setRange acts on the range of the active quantisation. This call narrows the free range, and
    // the one after setPitchQuant narrows the pitch range, so the order of the calls decides which
    // range gets which limits.
    source->setRange (1.0f, 15.0f);
    source->setPitchQuant (MusicalScales::major);
    source->setRange (-5.0f, 7.0f);
    source->setParamValue (3.3f); // snaps up to 4 in C major

    juce::ValueTree scene ("state");
    source->saveScene (scene);
    scene = roundTrip (scene);

    auto restored = makeRate();
    restored->loadScene (scene);

    EXPECT_EQ (restored->getParam()->getPitchQuant(), (int) MusicalScales::major);
    EXPECT_TRUE (restored->getParam()->isQuantizingPitch());
    EXPECT_EQ (restored->getUnits(), "semis");
    EXPECT_FLOAT_EQ (restored->getCurrentRange().start, -5.0f);
    EXPECT_FLOAT_EQ (restored->getCurrentRange().end, 7.0f);
    EXPECT_FLOAT_EQ (restored->getParamValue(), 4.0f);

    // The inactive free range must come back as well, or switching the pitch grid off after a load
    // would lose the 1 to 15 limits.
    const auto unq = restored->getParam()->getQProps (noQuantize);
    EXPECT_FLOAT_EQ (unq.currentRange.start, 1.0f);
    EXPECT_FLOAT_EQ (unq.currentRange.end, 15.0f);
    EXPECT_TRUE (restored->isEnabled());
    EXPECT_EQ (restored->paramState.getType().toString(), "Rate");
    // The mirror holds the host's normalised value, while the scene child's property of the same
    // name holds real units.
    EXPECT_FLOAT_EQ ((float) restored->paramState["value"], restored->getValue());
}

TEST (ParameterScene, WidenedBeatRangeIsNotNarrowedAgainByAnOlderSave)
{
    auto p = makeRate();
    p->setBeatQuant (BeatQuantizations::straight);
    p->setRange (0.25f, 2.0f);

    juce::ValueTree scene ("state");
    p->saveScene (scene);
    EXPECT_DOUBLE_EQ ((double) scene.getChildWithName ("Rate")["Beat_Prop_CurrentRange_min"], 0.25);

    // Back at the full grid range the second save has to remove the two properties that the first
    // one left in the same child. If they stayed, the load below would narrow the range to 0.25 to
    // 2 again.
    p->setRange (0.015625f, 4.0f);
    p->saveScene (scene);
    EXPECT_FALSE (scene.getChildWithName ("Rate").hasProperty ("Beat_Prop_CurrentRange_min"));
    EXPECT_FALSE (scene.getChildWithName ("Rate").hasProperty ("Beat_Prop_CurrentRange_max"));

    auto narrowed = makeRate();
    narrowed->setBeatQuant (BeatQuantizations::straight);
    // Starting from 0.5 to 1 shows that missing properties widen the range on loading instead of
    // leaving it as it was.
    narrowed->setRange (0.5f, 1.0f);
    narrowed->loadScene (scene);
    EXPECT_FLOAT_EQ (narrowed->getCurrentRange().start, 0.015625f);
    EXPECT_FLOAT_EQ (narrowed->getCurrentRange().end, 4.0f);
    EXPECT_EQ (narrowed->getParam()->getBeatQuant(), (int) BeatQuantizations::straight);
}

TEST (ParameterScene, MissingFreeCurrentRangeFallsBackToTheMaxRange)
{
    MidiParam p ("Depth", {0.0f, 50.0f});
    p.setRange (10.0f, 20.0f);

    juce::ValueTree scene ("state");
    juce::ValueTree child ("Depth");
    // Only a value is stored. If the earlier 10 to 20 range were kept, 30 would be clamped to 20,
    // so the current range has to fall back to 0 to 50 before the value is applied.
    child.setProperty ("value", 30.0, nullptr);
    scene.appendChild (child, nullptr);

    p.loadScene (scene);
    EXPECT_FLOAT_EQ (p.getCurrentRange().start, 0.0f);
    EXPECT_FLOAT_EQ (p.getCurrentRange().end, 50.0f);
    EXPECT_FLOAT_EQ (p.getParamValue(), 30.0f);
}

TEST (ParameterScene, MixAndPanRangesAreFixedWhateverTheSceneSays)
{
    struct Case
    {
        const char* name;
        const char* units;
        float start, end;
    };

    // The name decides the range, whatever its letter case: the mix rows end at 0 to 100 and the
    // pan rows at -100 to 100, although the constructor and the scene both say 0 to 1.
    const Case cases[] = {
        {"Dry/Wet MIX", "%", 0.0f, 100.0f},
        {"mix", "%", 0.0f, 100.0f},
        {"PAN", "", -100.0f, 100.0f},
        {"Pan", "dB", -100.0f, 100.0f},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        MidiParam p (c.name, {0.0f, 1.0f});
        p.setUnits (c.units);
        p.setQProps (beatQuantize, {0.25f, 4.0f}, 0, false);

        juce::ValueTree scene ("state");
        // The child is named by getId because a display name such as Dry/Wet MIX holds characters
        // that do not belong in a tree type.
        juce::ValueTree child (p.getId());
        child.setProperty ("UnQ_Prop_MaxRange_min", 0.0, nullptr);
        child.setProperty ("UnQ_Prop_MaxRange_max", 1.0, nullptr);
        // A beat index is stored and a beat range exists, yet these parameters must come out
        // unquantised.
        child.setProperty ("QIndex", 3, nullptr);
        child.setProperty ("units", c.units, nullptr);
        child.setProperty ("value", 50.0, nullptr);
        scene.appendChild (child, nullptr);

        p.loadScene (scene);
        EXPECT_FLOAT_EQ (p.getMaxRange().start, c.start);
        EXPECT_FLOAT_EQ (p.getMaxRange().end, c.end);
        EXPECT_FLOAT_EQ (p.getCurrentRange().end, c.end);
        EXPECT_EQ (p.getParam()->getBeatQuant(), 0);
        // Under the stored maximum of 1 this value could not be 50, so the fixed range must be in
        // place before the value is applied.
        EXPECT_FLOAT_EQ (p.getParamValue(), 50.0f);
    }
}

TEST (ParameterScene, SettingsClassTwoRestoresOnlyTheValue)
{
    auto source = makeRate();
    source->setRange (1.0f, 5.0f);
    source->setParamValue (4.0f);
    juce::ValueTree scene ("state");
    source->saveScene (scene);

    auto target = makeRate();
    // saveClass has to be set before the load, which consults it. With 2 the target keeps its own
    // 0 to 20 instead of taking the source's 1 to 5, and only the 4 is restored.
    target->saveClass = 2;
    target->loadScene (scene);
    EXPECT_FLOAT_EQ (target->getCurrentRange().start, 0.0f);
    EXPECT_FLOAT_EQ (target->getCurrentRange().end, 20.0f);
    EXPECT_FLOAT_EQ (target->getParamValue(), 4.0f);
}

TEST (ParameterScene, InvertedParameterRoundTripsItsStoredPosition)
{
    MidiParam p ("Tilt", {0.0f, 10.0f});
    p.setInverted (true);
    p.setValue (0.7f); // stores normalised 0.3

    ASSERT_FLOAT_EQ (p.getParam()->normalisedValue, 0.3f);
    juce::ValueTree scene ("state");
    p.saveScene (scene);
    // For an inverted parameter the scene stores the host's position in units, 0.7 * 10 = 7, and
    // not the 3 that the stored position 0.3 stands for. Loading turns 7 into 0.7 and inverts it
    // back to 0.3, so saving and loading must agree on this side of the inversion.
    EXPECT_NEAR ((double) scene.getChildWithName ("Tilt")["value"], 7.0, 1.0e-5);

    MidiParam q ("Tilt", {0.0f, 10.0f});
    q.setInverted (true);
    q.loadScene (scene);
    EXPECT_NEAR (q.getParam()->normalisedValue, 0.3f, 1.0e-6f);
}

TEST (ParameterScene, MeasuresAreRefusedWithoutTheBeatGrid)
{
    MidiParam p ("Delay", {0.0f, 1000.0f});
    p.setUnits ("ms");

    juce::ValueTree scene ("state");
    juce::ValueTree child ("Delay");
    // No beat range was ever set on this parameter, so the unit is refused and ms stays, while the
    // value beside it still loads.
    child.setProperty ("units", "meas", nullptr);
    child.setProperty ("value", 250.0, nullptr);
    scene.appendChild (child, nullptr);

    p.loadScene (scene);
    EXPECT_EQ (p.getUnits(), "ms");
    EXPECT_FLOAT_EQ (p.getParamValue(), 250.0f);
}

TEST (ParameterScene, NoChildMeansTheDefaultAndLeavesAnEmptyChild)
{
    MidiParam p ("Tone", {0.0f, 10.0f});
    // The flag tells how the default is given: false means real units, true means a normalised
    // position.
    p.setDefaultValue (4.0f, false);
    p.setParamValue (9.0f);
    p.setModValue (0.2f);

    juce::ValueTree scene ("state");
    p.loadScene (scene);
    // A scene without the child resets the value to the default and clears the modulation offset.
    // This differs from loadSettings, which leaves the value alone when nothing was stored.
    EXPECT_FLOAT_EQ (p.getParamValue(), 4.0f);
    EXPECT_EQ (p.getModValue(), 0.0f);
    const auto child = scene.getChildWithName ("Tone");
    ASSERT_TRUE (child.isValid());
    EXPECT_EQ (child.getNumProperties(), 0);

    MidiParam skewed ("Skewed", {0.0f, 100.0f, 0.0f, 0.5f});
    skewed.setDefaultValue (25.0f, false);
    skewed.setParamValue (90.0f);
    // The scene now holds a child for Tone but none for Skewed, so this load takes the default
    // path too.
    skewed.loadScene (scene);
    EXPECT_NEAR (skewed.getParamValue(), 25.0f, 1.0e-3f);

    // A default given as a position stays that position on a skewed range.
    MidiParam positioned ("Positioned", {0.0f, 100.0f, 0.0f, 0.5f});
    positioned.setDefaultValue (0.5f, true);
    positioned.setParamValue (90.0f);
    positioned.loadScene (scene);
    EXPECT_NEAR (positioned.getValue(), 0.5f, 1.0e-5f);
    EXPECT_NEAR (positioned.getParamValue(), 25.0f, 1.0e-3f);
}

TEST (ParameterScene, CorruptStoredValuesAreIgnoredAndTheRestLoads)
{
    auto p = makeRate();
    p->setParamValue (6.0f);

    juce::ValueTree scene ("state");
    juce::ValueTree child ("Rate");
    // Start above end makes the maximum range invalid, so the pair is dropped and the parameter's
    // own 0 to 20 remains.
    child.setProperty ("UnQ_Prop_MaxRange_min", 30.0, nullptr);
    child.setProperty ("UnQ_Prop_MaxRange_max", 10.0, nullptr);
    // The limits are judged one by one here: the NaN start falls back to 0 while the valid end of
    // 8 is kept.
    child.setProperty ("UnQ_Prop_CurrentRange_min", std::numeric_limits<double>::quiet_NaN(), nullptr);
    child.setProperty ("UnQ_Prop_CurrentRange_max", 8.0, nullptr);
    // An index of 99 leaves the beat grid off, and a stored pitch index of 0 reads back as 1.
    child.setProperty ("QIndex", 99, nullptr);
    child.setProperty ("pitch_QIndex", 0, nullptr);
    // An infinite value is skipped, not clamped: the earlier 6 lies inside 0 to 8 and stays, where
    // clamping would have given 8.
    child.setProperty ("value", std::numeric_limits<double>::infinity(), nullptr);
    child.setProperty ("units", "Hz", nullptr);
    scene.appendChild (child, nullptr);

    p->loadScene (scene);
    EXPECT_FLOAT_EQ (p->getMaxRange().start, 0.0f);
    EXPECT_FLOAT_EQ (p->getMaxRange().end, 20.0f);
    EXPECT_FLOAT_EQ (p->getCurrentRange().start, 0.0f);
    EXPECT_FLOAT_EQ (p->getCurrentRange().end, 8.0f);
    EXPECT_EQ (p->getParam()->getBeatQuant(), 0);
    EXPECT_EQ (p->getParam()->getPitchQuant(), 1);
    EXPECT_FALSE (p->isQuantizing());
    EXPECT_FLOAT_EQ (p->getParamValue(), 6.0f);
}

TEST (ParameterScene, LoadingIgnoresAnInvalidTree)
{
    MidiParam p ("Gain", {0.0f, 1.0f});
    p.setParamValue (0.5f);
    // A default-constructed ValueTree is invalid and can hold neither children nor properties, so
    // all four calls must return without touching the value.
    p.loadScene (juce::ValueTree());
    p.saveScene (juce::ValueTree());
    p.loadSettings (juce::ValueTree());
    p.saveSettings (juce::ValueTree());
    EXPECT_FLOAT_EQ (p.getParamValue(), 0.5f);
}

TEST (ParameterSettings, SettingsThatNeverStoredTheParameterLeaveItsValue)
{
    // A product's first start has no settings yet; the load that follows construction must not throw a
    // switch that was turned meanwhile back to its default.
    for (const auto saveClass : {1, 2})
    {
        SCOPED_TRACE (saveClass);
        MidiParam p ("Enabled", {0.0f, 1.0f});
        p.saveClass = saveClass;
        p.setDefaultValue (1.0f, false);
        p.setParamValue (0.0f);

        // The settings tree is valid but has no child for this parameter, which is the case that
        // must not fall back to the default of 1.
        juce::ValueTree settings ("Cantrel");
        p.loadSettings (settings);
        EXPECT_EQ (p.getParamValue(), 0.0f);
    }
}

TEST (ParameterSettings, SettingsRoundTripPerSaveClass)
{
    struct Case
    {
        int saveClass;
        bool sceneInSettings;
    };

    // Only saveClass 0 keeps the value out of the settings. The inversion, key and MIDI map are
    // stored for all three.
    const Case cases[] = {{0, false}, {1, true}, {2, true}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.saveClass);
        juce::ValueTree settings ("Cantrel");

        MidiParam source ("Enabled", {0.0f, 1.0f});
        source.saveClass = c.saveClass;
        source.loadSettings (settings);
        source.setInverted (true);
        source.setValue (0.25f);
        MidiMessageParsed trigger (MidiMessage::controllerEvent (3, 20, 0), juce::String());
        source.mapMidiCommand (trigger);
        source.setMappedKey (juce::KeyPress ('e'));
        source.saveSettings (settings);

        const auto child = settings.getChildWithName ("Enabled");
        EXPECT_TRUE ((bool) child["inverted"]);
        // The settings nest two children of the same name: the outer one holds the inversion, the
        // inner one the MIDI map and, for classes 1 and 2, the scene values.
        const auto entry = child.getChildWithName ("Enabled");
        EXPECT_EQ (entry.getChildWithName ("midiMap").getNumChildren(), 1);
        EXPECT_EQ (entry.hasProperty ("value"), c.sceneInSettings);

        const auto reloaded = roundTrip (settings);
        MidiParam restored ("Enabled", {0.0f, 1.0f});
        restored.saveClass = c.saveClass;
        // Sets a position the source never had. For class 0 it stays at 1 and the restored
        // inversion makes the host value 1 - 1 = 0, while the other classes must show the loaded
        // 0.25.
        restored.setParamValue (1.0f);
        restored.loadSettings (reloaded);

        EXPECT_TRUE (restored.isInverted());
        EXPECT_EQ (restored.getMappedKey(), juce::KeyPress ('e'));
        ASSERT_EQ (restored.getMappedMessages().size(), 1);
        EXPECT_TRUE (restored.getMappedMessages()[0]->message.isControllerOfType (20));
        EXPECT_NEAR (restored.getValue(), c.sceneInSettings ? 0.25f : 0.0f, 1.0e-6f);
    }
}

TEST (ParameterScene, ALoadOnAnotherThreadWhileTheMessageThreadMirrorsValuesIsSafe)
{
    // A scene load on the loading thread replaces the parameter's mirror tree while value changes made off
    // the message thread are written into the mirror there. Run under the address sanitizer this catches
    // the mirror being freed under the writer.
    MidiParam p ("Rate", {0.0f, 1.0f});
    juce::ValueTree scene ("state");
    scene.appendChild (juce::ValueTree ("Rate").setProperty ("value", 0.25, nullptr), nullptr);

    std::atomic<bool> done{false};
    std::thread loader (
        [&]
        {
            for (int i = 0; i < 2000; ++i)
            {
                p.loadScene (scene);
                // The written values run from 0.0 to 0.9 and none equals the loaded 0.25, so every
                // pass makes a real change that has to reach the mirror just after the load
                // replaced it.
                p.setParamValue ((float) (i % 10) / 10.0f);
            }
            done = true;
        });

    // The mirror writes run while this thread pumps messages. Joining first would block that
    // thread for the whole loop, and the load and the writes would never overlap.
    cantrel::test::pumpUntil ([&] { return done.load(); }, 60000);
    loader.join();
    // Handles writes still queued when the loader finished, while the parameter is alive.
    cantrel::test::pumpFor (20);
    EXPECT_TRUE (done.load());
    EXPECT_TRUE (p.paramState.hasType ("Rate"));
}

TEST (ParameterScene, AStoredRangeNarrowsButNeverWidensTheParametersOwn)
{
    // Each row pairs the limits and value stored in the scene with what the parameter must read
    // afterwards.
    struct Case
    {
        const char* name;
        double maxStart, maxEnd, currentStart, currentEnd, value;
        float expectedMaxStart, expectedMaxEnd, expectedCurrentStart, expectedCurrentEnd, expectedValue;
    };

    // The rate's own range is 0..20 Hz.
    const Case cases[] = {
        {"widened both ways", -100.0, 200.0, -100.0, 200.0, 120.0, 0.0f, 20.0f, 0.0f, 20.0f, 20.0f},
        {"widened upwards", 0.0, 1.0e30, 0.0, 1.0e30, 1.0e30, 0.0f, 20.0f, 0.0f, 20.0f, 20.0f},
        {"narrowed", 2.0, 10.0, 4.0, 8.0, 6.0, 2.0f, 10.0f, 4.0f, 8.0f, 6.0f},
        {"current beyond the stored max", 2.0, 10.0, 0.0, 50.0, 9.0, 2.0f, 10.0f, 2.0f, 10.0f, 9.0f},
        {"value below everything", 0.0, 20.0, 0.0, 20.0, -1.0e30, 0.0f, 20.0f, 0.0f, 20.0f, 0.0f},
        {"beyond float", -1.0e300, 1.0e300, -1.0e300, 1.0e300, 1.0e300, 0.0f, 20.0f, 0.0f, 20.0f, 6.0f},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto p = makeRate();
        // The preset 6 tells ignoring from clamping. A stored 1.0e30 fits a float and is clamped
        // to 20, whereas 1.0e300 does not fit, so it is ignored and 6 remains.
        p->setParamValue (6.0f);

        juce::ValueTree scene ("state");
        juce::ValueTree child ("Rate");
        child.setProperty ("UnQ_Prop_MaxRange_min", c.maxStart, nullptr);
        child.setProperty ("UnQ_Prop_MaxRange_max", c.maxEnd, nullptr);
        child.setProperty ("UnQ_Prop_CurrentRange_min", c.currentStart, nullptr);
        child.setProperty ("UnQ_Prop_CurrentRange_max", c.currentEnd, nullptr);
        child.setProperty ("units", "Hz", nullptr);
        child.setProperty ("value", c.value, nullptr);
        scene.appendChild (child, nullptr);

        p->loadScene (scene);
        // Stored limits are cut to the parameter's own range, and the current range is then cut to
        // the resulting maximum: a current range of 0 to 50 under a maximum of 2 to 10 becomes 2
        // to 10.
        EXPECT_FLOAT_EQ (p->getMaxRange().start, c.expectedMaxStart);
        EXPECT_FLOAT_EQ (p->getMaxRange().end, c.expectedMaxEnd);
        EXPECT_FLOAT_EQ (p->getCurrentRange().start, c.expectedCurrentStart);
        EXPECT_FLOAT_EQ (p->getCurrentRange().end, c.expectedCurrentEnd);
        EXPECT_NEAR (p->getParamValue(), c.expectedValue, 1.0e-3f);
    }
}

TEST (ParameterScene, ARestoreLeavesTheAudioRateModulationBuffersToTheAudioThread)
{
    auto p = makeRate();
    auto& values = *p->getParam();
    values.acceptsAudioRateModulation = true;

    // The audio thread's block: a follower wrote its offsets and the panel's history holds them.
    values.clearAudioModBuffer (64);
    // The value 0.25 marks the buffer, so any write by the restore would show up.
    std::fill (values.getAudioModBuffer(), values.getAudioModBuffer() + 64, 0.25f);
    values.rescaleAudioModArray (64);
    values.audioModWritten = true;
    // Without history at this point the later check that the restore left it alone would prove
    // nothing.
    ASSERT_GT (values.audioModHistoryCounter, 0);

    // A restore on a host's thread while that block may still be reading its buffers.
    juce::ValueTree tree ("state");
    p->saveScene (tree);
    std::thread restore ([&] { p->loadScene (tree); });
    // Joining before the checks makes the result repeatable: what is checked is which data the
    // restore may write, not the timing.
    restore.join();

    // The restore resets only the atomic flag and peak. The plain buffers and the history counter
    // stay as they are until the audio thread clears them itself at its next block.
    EXPECT_FALSE (values.audioModWritten.load()) << "the restored parameter follows no offset any more";
    EXPECT_EQ (values.audioModPeakMax.load(), 0.0f);
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ (values.getAudioModBuffer()[i], 0.25f) << "the restore wrote into the audio thread's buffer, " << i;
    EXPECT_GT (values.audioModHistoryCounter, 0);

    // The audio thread's next block forgets the old modulation before it writes any.
    values.clearAudioModBuffer (64);
    EXPECT_EQ (values.audioModHistoryCounter, 0);
    for (int i = 0; i < ParameterValueObject::modHistorySize; ++i)
        ASSERT_EQ (values.getAudioModHistory()[i], 0.0f) << i;
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ (values.getAudioModBuffer()[i], 0.0f) << i;
}
