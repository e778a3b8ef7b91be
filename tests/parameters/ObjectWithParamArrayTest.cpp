/*
 * These tests drive an array of parameters from outside: it grows on demand, answers group names
 * by index, links its values to another array's, and writes and reads value trees. Two linked
 * parameters stay separate objects but hold the same reference-counted value object, so many
 * checks compare getParam() pointers instead of numbers. The last test adds a master array,
 * through which a parameter built on a shared value finds the parameter that stores its MIDI and
 * key mappings.
 */
#include <gtest/gtest.h>

#include "parameters/ObjectWithParamArray.h"

namespace
{
// The position of a name becomes the parameter's index. The range ends at 10, which sets these
// parameters apart from placeholders, whose range ends at 1.
void fill (ObjectWithParamArray& array, std::initializer_list<const char*> names)
{
    for (auto* name : names)
        array.params.add (new MidiParam (name, {0.0f, 10.0f}));
}
} // namespace

TEST (ParamArray, GrowsWithPlaceholdersNamedByIndex)
{
    ObjectWithParamArray array;
    fill (array, {"A", "B", "C"});

    // Indices 0 to 2 exist, so asking for index 5 has to create 3, 4 and 5, and the count becomes
    // 6.
    auto* p = array.getMidiParam (5);
    ASSERT_EQ (array.getNumParams(), 6);
    EXPECT_EQ (p, array.params[5]);

    for (int i = 3; i <= 5; ++i)
    {
        SCOPED_TRACE (i);
        auto* placeholder = array.params[i];
        EXPECT_EQ (placeholder->getId().toString(), "Parameter" + juce::String (i));
        EXPECT_EQ (placeholder->getName (0), "Parameter" + juce::String (i));
        EXPECT_TRUE (placeholder->getDisplayName().isEmpty());
        EXPECT_FLOAT_EQ (placeholder->getMaxRange().end, 1.0f);
    }

    // A negative index gives null and must not make the array grow.
    EXPECT_EQ (array.getMidiParam (-1), nullptr);
    EXPECT_EQ (array.getNumParams(), 6);
    EXPECT_EQ (array.getMidiParam (1), array.params[1]);
    EXPECT_EQ (array.getParamAsValue (1), array.params[1]->getParam());
}

TEST (ParamArray, GroupsAnswerTheLastAddedThatHoldsTheIndex)
{
    ObjectWithParamArray array;
    // Both ends of a group belong to it, so 8 and 16 answer "Filter". "Cutoff" lies inside that
    // span and was added later, so it wins from 10 to 12, and 13 falls back to "Filter".
    array.addParamGroup (8, 16, "Filter");
    array.addParamGroup (10, 12, "Cutoff");

    struct Case
    {
        int index;
        const char* group;
    };

    const Case cases[] = {{8, "Filter"},  {10, "Cutoff"}, {12, "Cutoff"}, {13, "Filter"},
                          {16, "Filter"}, {17, ""},       {0, ""},        {-1, ""}};

    for (const auto& c : cases)
        EXPECT_EQ (array.getParameterGroup (c.index), c.group) << c.index;
}

TEST (ParamArray, LinkingSkipsTheOthersEnabledSwitch)
{
    ObjectWithParamArray other, mine;
    // A first parameter named "Enabled" shifts the pairing by one: index i of mine takes the value
    // of index i + 1 here.
    fill (other, {"Enabled", "Rate", "Depth", "Mix"});
    fill (mine, {"a", "b", "c", "d", "e"});

    ObjectWithParamArray earlier;
    fill (earlier, {"x", "y", "z", "w"});
    // This link is made first so that a parameter left alone can be told from one that was reset.
    // Index 3 would need index 4 of other, which does not exist, and it keeps this link. Index 4
    // of mine ends up disabled with no display name.
    mine.params[3]->linkToParam (earlier.params[3], true, true);

    mine.linkToOtherParamArray (&other);

    EXPECT_EQ (mine.params[0]->getParam(), other.params[1]->getParam());
    EXPECT_EQ (mine.params[1]->getParam(), other.params[2]->getParam());
    EXPECT_EQ (mine.params[2]->getParam(), other.params[3]->getParam());
    EXPECT_EQ (mine.params[0]->getDisplayName(), "Rate");
    EXPECT_EQ (mine.params[3]->getParam(), earlier.params[3]->getParam());
    EXPECT_FALSE (mine.params[4]->isEnabled());
    EXPECT_TRUE (mine.params[4]->getDisplayName().isEmpty());

    // Writing through one array and reading through the other shows that the value is shared and
    // not copied at link time.
    other.params[2]->setParamValue (7.0f);
    EXPECT_FLOAT_EQ (mine.params[1]->getParamValue(), 7.0f);
}

TEST (ParamArray, LinkingGrowsToTheOthersSize)
{
    ObjectWithParamArray other, mine;
    fill (other, {"Rate", "Depth", "Mix", "Tone"});
    fill (mine, {"a", "b"});

    // The first name here is not "Enabled", so index 0 pairs with index 0, and mine grows from two
    // parameters to four.
    mine.linkToOtherParamArray (&other);
    ASSERT_EQ (mine.getNumParams(), 4);
    // Placeholders made by linking are numbered from one, so index 2 is "Parameter3". Those made
    // by getMidiParam carry the index itself.
    EXPECT_EQ (mine.params[2]->getId().toString(), "Parameter3");
    EXPECT_EQ (mine.params[3]->getId().toString(), "Parameter4");

    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (mine.params[i]->getParam(), other.params[i]->getParam()) << i;

    EXPECT_EQ (mine.params[3]->getDisplayName(), "Tone");
}

TEST (ParamArray, UnlinkingGivesEveryParameterAFreshDisabledValue)
{
    ObjectWithParamArray other, mine;
    fill (other, {"Rate", "Depth"});
    fill (mine, {"a", "b"});
    mine.linkToOtherParamArray (&other);
    // Passing null undoes the link: the parameters of mine get value objects of their own, which
    // start disabled, while those of other stay enabled.
    mine.linkToOtherParamArray (nullptr);

    for (int i = 0; i < 2; ++i)
    {
        EXPECT_NE (mine.params[i]->getParam(), other.params[i]->getParam());
        EXPECT_FALSE (mine.params[i]->isEnabled());
        EXPECT_TRUE (other.params[i]->isEnabled());
    }
}

TEST (ParamArray, SharedValuesOutliveTheArray)
{
    ObjectWithParamArray other;
    fill (other, {"Rate"});
    other.params[0]->setParamValue (3.0f);
    {
        // This array starts empty, so linking creates its one parameter, and the end of the block
        // destroys it.
        ObjectWithParamArray mine;
        mine.linkToOtherParamArray (&other);
        EXPECT_EQ (mine.getNumParams(), 1);
    }
    EXPECT_FLOAT_EQ (other.params[0]->getParamValue(), 3.0f);
    // A count of 1 means the destroyed array gave up its reference and only the parameter in other
    // still holds the value.
    EXPECT_EQ (other.params[0]->getParam()->getReferenceCount(), 1);
}

TEST (ParamArray, ScenesAndSettingsRunOverEveryParameter)
{
    ObjectWithParamArray source, target;
    fill (source, {"Rate", "Depth", "Mix"});
    fill (target, {"Rate", "Depth", "Mix"});
    source.params[0]->setParamValue (1.0f);
    source.params[1]->setParamValue (2.0f);
    source.params[2]->setParamValue (3.0f);
    source.params[2]->saveClass = 1;
    source.params[1]->setInverted (true);

    juce::ValueTree scene ("state"), settings ("settings");
    source.saveScene (scene);
    source.saveSettings (settings);
    EXPECT_EQ (scene.getNumChildren(), 3);
    EXPECT_EQ (settings.getNumChildren(), 3);

    // Source and target give their third parameter the same saveClass before loading, and its
    // value of 3 must come back like the others.
    target.params[2]->saveClass = 1;
    target.loadSettings (settings);
    target.loadScene (scene);
    EXPECT_TRUE (target.params[1]->isInverted());
    for (int i = 0; i < 3; ++i)
        EXPECT_FLOAT_EQ (target.params[i]->getParamValue(), (float) (i + 1)) << i;
}

TEST (ParamArray, NestedParametersFindTheMasterThatSharesTheirValue)
{
    ObjectWithParamArray master, nested;
    fill (master, {"Rate", "Depth"});
    master.setMasterParamArray (true);
    EXPECT_TRUE (master.isMasterParamArray());
    EXPECT_FALSE (nested.isMasterParamArray());

    // The nested parameter is built on the master's second parameter, and sharing that value is
    // what lets it find its master.
    nested.params.add (new MidiParam ("", *master.params[1]));
    auto* inner = nested.params[0];
    EXPECT_EQ (inner->getMasterParameter(), master.params[1]);
    EXPECT_TRUE (master.params[1]->isPrimaryProcessorParameter());
    EXPECT_FALSE (inner->isPrimaryProcessorParameter());

    MidiMessageParsed trigger (juce::MidiMessage::controllerEvent (1, 9, 0), juce::String());
    inner->mapMidiCommand (trigger);
    // The MidiLearner:: prefix asks the base class directly, so these two lines show which object
    // really stores the mapping. The master holds it, yet inner still reports itself as mapped.
    EXPECT_EQ (master.params[1]->MidiLearner::getMappedMessages().size(), 1);
    EXPECT_EQ (inner->MidiLearner::getMappedMessages().size(), 0);
    EXPECT_TRUE (inner->isMappedToMidi());

    inner->setMappedKey (juce::KeyPress ('d'));
    EXPECT_EQ (master.params[1]->MidiLearner::getMappedKey(), juce::KeyPress ('d'));

    master.setMasterParamArray (false);
    // The master is looked up again here, after the flag was cleared, and none is found although
    // the value is still shared.
    inner->resolveMasterParam();
    EXPECT_EQ (inner->getMasterParameter(), nullptr);
}
