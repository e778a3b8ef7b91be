/*
 * Checks how product settings are loaded, shared and written, and how parameter gestures drive the
 * enabled parameter and modulation recording. The settings tests seed or inspect the file given by
 * MySharedData::getSettingsFileFor, hand an effect the master role and pump the message loop until
 * the load has filled its settings tree. Written files are read back only after the effect's scope
 * has ended. The gesture tests call parameterGestureChanged directly with a parameter index and a
 * start flag, so they need no host and no waiting.
 */
#include <gtest/gtest.h>

#include "StateTestEffects.h"

#include "core/TreeFile.h"
#include "modulation/SeqMod.h"

using cantrel::test::pumpUntil;
using cantrel::test::StateTestEffect;

namespace
{
/** Waits for the master's one settings load (posted by the master role) to have run. */
bool waitForSettings (StateTestEffect& effect)
{
    // isLoading() alone is not enough, as it can be false before the posted load has begun.
    // pluginName appearing in the settings shows that the load has delivered its result.
    return pumpUntil ([&] { return !effect.isLoading() && effect.settings.hasProperty ("pluginName"); });
}

/** A meta parameter: gestures on it are never recorded. */
class MetaParam : public MidiParam
{
public:
    MetaParam()
        : MidiParam ("MetaKnob", juce::NormalisableRange<float> (0.0f, 1.0f))
    {
    }
    bool isMetaParameter() const override { return true; }
};
} // namespace

TEST (ProcessorSettings, MasterLoadsItsProductSettingsOnce)
{
    // The file must be in place before the effect gets the master role, because that is what sets
    // off the load.
    juce::ValueTree stored ("SettingsLoad");
    stored.setProperty ("armToRec", true, nullptr);
    // Slots 0 and 9 are stored with a gap between them, so the list must place a name by the
    // number in its property: favorite9 has to land at index 9, not at index 1.
    stored.setProperty ("favorite0", "First", nullptr);
    stored.setProperty ("favorite9", "Last", nullptr);
    stored.appendChild (juce::ValueTree ("Live").setProperty ("value", 1.0, nullptr), nullptr);
    ASSERT_TRUE (TreeFile::write (stored, MySharedData::getSettingsFileFor ("SettingsLoad")));

    StateTestEffect effect ("SettingsLoad");
    effect.setAsMasterProcessor (true);
    ASSERT_TRUE (waitForSettings (effect));

    EXPECT_EQ (effect.settings["pluginName"].toString(), "SettingsLoad");
    EXPECT_TRUE (effect.armToRec);
    ASSERT_GE (effect.favorites.size(), 10);
    EXPECT_EQ (effect.favorites[0], "First");
    EXPECT_EQ (effect.favorites[3], "");
    EXPECT_EQ (effect.favorites[9], "Last");
    EXPECT_EQ (effect.liveParam.getParamValue(), 1.0f);
    // The stored tree says nothing about midiMode, so this value does not come from the file.
    EXPECT_EQ (effect.enabledParam.midiMode, 2);
    EXPECT_TRUE (effect.sharedData->settingsLoaded.load());

    // Marked as loaded: a second request starts nothing.
    effect.loadSettingsIfNeeded();
    EXPECT_FALSE (effect.isLoading());
    // A second load that appended its names would leave more than ten here.
    EXPECT_EQ (effect.favorites.size(), 10);
}

TEST (ProcessorSettings, NonMasterNeverLoadsSettings)
{
    StateTestEffect effect ("SettingsNonMaster");
    // The master role was never given, so even a direct request must be refused. An event that
    // should not happen can't be waited for, hence the fixed pumping time before the checks.
    effect.loadSettingsIfNeeded();
    cantrel::test::pumpFor (100);
    EXPECT_FALSE (effect.settings.hasProperty ("pluginName"));
    EXPECT_EQ (effect.settings.getNumProperties(), 0);
}

TEST (ProcessorSettings, MasterWritesItsSettingsThroughAWholeFileOnItsWay)
{
    const auto file = MySharedData::getSettingsFileFor ("SettingsSave");
    {
        // No save is requested in this scope, so the file must have been written by the time the
        // effect is destroyed.
        StateTestEffect effect ("SettingsSave");
        effect.setAsMasterProcessor (true);
        // Changing values before the load has ended would risk having them replaced by loaded
        // ones.
        ASSERT_TRUE (waitForSettings (effect));
        effect.favorites.set (2, "Chosen");
        effect.armToRec = true;
        effect.setSetting ("viewHistFull", 3);
        effect.setSetting ("", 1);
    }

    const auto written = TreeFile::read (file);
    ASSERT_TRUE (written.isValid());
    EXPECT_EQ (written["favorite2"].toString(), "Chosen");
    EXPECT_TRUE ((bool) written["armToRec"]);
    EXPECT_EQ ((int) written["viewHistFull"], 3);
    // Parameters are stored as child nodes, the same form the load test seeds, whereas favorites
    // and flags are properties of the root.
    EXPECT_TRUE (written.getChildWithName ("Live").isValid());
    // Nothing but the settings file itself is left beside it.
    EXPECT_EQ (file.getParentDirectory().findChildFiles (juce::File::findFiles, false, "*SettingsSave*").size(), 1);
}

TEST (ProcessorSettings, SettingsWithoutPluginNameWriteNoFile)
{
    // Without the master role no load runs, so pluginName is still absent when saveSettings is
    // called.
    StateTestEffect effect ("SettingsUnnamed");
    effect.saveSettings();
    EXPECT_FALSE (MySharedData::getSettingsFileFor ("SettingsUnnamed").exists());
}

TEST (ProcessorSettings, AForeignNameInTheSettingsNeverWritesAnotherProductsFile)
{
    const auto other = MySharedData::getSettingsFileFor ("SomeoneElse");
    ASSERT_TRUE (other.getParentDirectory().createDirectory().wasOk());
    // Plain text serves as a marker: any settings write to this path would replace it.
    ASSERT_TRUE (other.replaceWithText ("theirs"));

    juce::ValueTree stored ("SettingsForeign");
    stored.setProperty ("pluginName", "SomeoneElse", nullptr);
    ASSERT_TRUE (TreeFile::write (stored, MySharedData::getSettingsFileFor ("SettingsForeign")));

    {
        StateTestEffect effect ("SettingsForeign");
        effect.setAsMasterProcessor (true);
        ASSERT_TRUE (waitForSettings (effect));
        // The stored foreign name was tried by the load; this one adds path parts. Neither may
        // steer where the settings go when the effect ends.
        effect.settings.setProperty ("pluginName", "../Settings/SomeoneElse", nullptr);
    }

    EXPECT_EQ (other.loadFileAsString(), "theirs");
    EXPECT_TRUE (TreeFile::read (MySharedData::getSettingsFileFor ("SettingsForeign")).isValid());
}

TEST (ProcessorSettings, TwoMastersShareOneProductTree)
{
    StateTestEffect first ("SettingsShared");
    StateTestEffect second ("SettingsShared");
    first.setAsMasterProcessor (true);
    second.setAsMasterProcessor (true);
    ASSERT_TRUE (waitForSettings (first));
    ASSERT_TRUE (waitForSettings (second));

    // A ValueTree is a handle to shared data, so the second effect sees the change at once,
    // without pumping, only if both hold the same tree.
    first.setSetting ("infoEnabled", true);
    EXPECT_TRUE ((bool) second.settings["infoEnabled"]);
}

//==============================================================================
TEST (ProcessorGestures, LiveModeSwitchesEnabledWhileAParameterIsTouched)
{
    StateTestEffect effect;
    effect.liveParam.setParamValue (1.0f);
    effect.enabledParam.setParamValue (0.0f);

    // Enabled stays at 1 while at least one gesture is open: ending 0 leaves it at 1 because 1 is
    // still held, and ending 1 drops it to 0. Index 5 was never started, so its end must not upset
    // the bookkeeping, and the next start must give 1 again.
    const struct
    {
        int index;
        bool starting;
        float enabledAfter;
    } steps[] = {
        {0, true, 1.0f}, {1, true, 1.0f}, {0, false, 1.0f}, {1, false, 0.0f}, {5, false, 0.0f}, {1, true, 1.0f},
    };

    for (const auto& step : steps)
    {
        effect.parameterGestureChanged (step.index, step.starting);
        EXPECT_EQ (effect.enabledParam.getParamValue(), step.enabledAfter)
            << step.index << (step.starting ? " start" : " end");
    }
}

TEST (ProcessorGestures, WithoutLiveGesturesLeaveEnabledAlone)
{
    StateTestEffect effect;
    effect.enabledParam.setParamValue (0.0f);
    effect.parameterGestureChanged (0, true);
    EXPECT_EQ (effect.enabledParam.getParamValue(), 0.0f);
    effect.parameterGestureChanged (0, false);
    EXPECT_EQ (effect.enabledParam.getParamValue(), 0.0f);
    EXPECT_TRUE (effect.gesturesInProgress.isEmpty());
}

TEST (ProcessorGestures, ArmedRecordingReusesOneSequencerPerParameter)
{
    StateTestEffect effect;
    effect.setNumMods (1);
    effect.setRecordMods (true);
    effect.recordLengthParam.setParamValue (2.0f);

    // The first gesture turns the free slot into a sequencer linked to parameter 0. Its end does
    // not stop the recording; only disarming does, further down.
    effect.parameterGestureChanged (0, true);
    effect.parameterGestureChanged (0, false);

    auto* seq = dynamic_cast<SeqMod*> (effect.getMod (0).get());
    ASSERT_NE (seq, nullptr);
    EXPECT_TRUE (seq->isRecording());
    EXPECT_NEAR (seq->length.getParamValue(), 2.0f, 1.0e-3f);
    ASSERT_EQ (seq->getNumLinks(), 1);

    // The scalar is moved off 1.0 so that the next gesture's reset shows. The same pointer and a
    // single link prove that the sequencer was reused.
    seq->setLinkScalar (0, 0.3f);
    effect.parameterGestureChanged (0, true);
    EXPECT_EQ (effect.getMod (0).get(), seq);
    ASSERT_EQ (seq->getNumLinks(), 1);
    EXPECT_EQ (seq->getLinks()[0].scalar, 1.0f);

    effect.setRecordMods (false);
    EXPECT_FALSE (seq->isRecording());
    effect.parameterGestureChanged (1, true);
    EXPECT_EQ (cantrel::test::numMods (effect), 1);
}

TEST (ProcessorGestures, MetaParametersAreNeverRecorded)
{
    StateTestEffect effect;
    // Depth and Rate hold indexes 0 and 1, so this parameter gets index 2.
    effect.params.add (new MetaParam());
    effect.setNumMods (1);
    effect.setRecordMods (true);

    effect.parameterGestureChanged (2, true);
    EXPECT_EQ (effect.getMod (0)->getType(), AutoMod::NONE);
    EXPECT_EQ (effect.getMod (0)->getNumLinks(), 0);
}
