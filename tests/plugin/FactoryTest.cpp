/*
 * Checks the two ways an effect comes into being: InternalPlugin::CreatePluginInstance, called
 * with a type number through build(), and createPluginFilter(), the entry point of a JUCE plugin.
 * Effects built by number must carry that number, the expected name and parameter count, and must
 * not be masters; instances from the entry point must be masters. The tests own what they build
 * through unique_ptr, and ASSERT_NE against null ends a test before the pointer is used.
 */
#include <gtest/gtest.h>

#include "ProductNames.h"
#include "effects/CantrelProcessor.h"
#include "processor/GainProcessor.h"
#include "processor/InternalPlugin.h"
#include "shared/MySharedData.h"

#include <memory>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
std::unique_ptr<InternalPlugin> build (int type)
{
    return std::unique_ptr<InternalPlugin> (InternalPlugin::CreatePluginInstance ((INTERNAL_PLUGIN_TYPE) type));
}
} // namespace

TEST (EffectFactory, NumbersWithoutAnEffectBuildNothing)
{
    // Besides -1, 0 and a number far above those in use, the list takes direct neighbours of
    // numbers that do build something: 7 and 9 around 8, 34 and 36 around 35, 53 and 55 around 54.
    for (const auto type : {-1, 0, 7, 9, 13, 14, 16, 20, 22, 30, 33, 34, 36, 44, 51, 53, 55, 1000})
        EXPECT_EQ (build (type), nullptr) << "type " << type;
}

TEST (EffectFactory, GainIsBuiltWithItsParameterRegisteredAndIsNoMaster)
{
    const auto effect = build (43);
    ASSERT_NE (effect, nullptr);
    EXPECT_NE (dynamic_cast<GainProcessor*> (effect.get()), nullptr);
    EXPECT_EQ (effect->getName(), "Gain");
    EXPECT_EQ (effect->pluginType, 43);
    EXPECT_FALSE (effect->isMasterProcessor());

    const auto& hostParams = effect->getParameters();
    ASSERT_FALSE (hostParams.isEmpty());
    EXPECT_EQ (hostParams[0]->getName (64), "Gain");
}

TEST (EffectFactory, NamesBuildNothing)
{
    // The overload taking a string must return null even for the names of the effects that the
    // numbers 43 and 35 build.
    for (const auto* name : {"Gain", "Cantrel", ""})
        EXPECT_EQ (InternalPlugin::CreatePluginInstance (juce::String (name)), nullptr);
}

TEST (PluginEntry, TwoInstancesAreIndependentMastersSharingOneSharedData)
{
    std::unique_ptr<juce::AudioProcessor> first (createPluginFilter());
    std::unique_ptr<juce::AudioProcessor> second (createPluginFilter());

    auto* a = dynamic_cast<InternalPlugin*> (first.get());
    auto* b = dynamic_cast<InternalPlugin*> (second.get());
    ASSERT_NE (a, nullptr);
    ASSERT_NE (b, nullptr);
    EXPECT_NE (a, b);
    EXPECT_TRUE (a->isMasterProcessor());
    EXPECT_TRUE (b->isMasterProcessor());
    EXPECT_EQ (&a->sharedData.getObject(), &b->sharedData.getObject());
    EXPECT_FALSE (a->getParameters().isEmpty());

    // A parameter change on one instance leaves the other alone.
    auto* p = a->getParameters()[0];
    const auto before = b->getParameters()[0]->getValue();
    // The new value lies at least 0.4 from the old one, so the call really changes something: 0.2
    // goes to 0.9, and 0.5 goes to 0.1.
    p->setValueNotifyingHost (p->getValue() < 0.5f ? 0.9f : 0.1f);
    EXPECT_FLOAT_EQ (b->getParameters()[0]->getValue(), before);
}

TEST (PluginEntry, ReportsAValidCurrentProgram)
{
    std::unique_ptr<juce::AudioProcessor> plugin (createPluginFilter());
    EXPECT_GE (plugin->getCurrentProgram(), 0);
    EXPECT_LT (plugin->getCurrentProgram(), plugin->getNumPrograms());
}

TEST (EffectFactory, BuildsTheProductAndItsStagesWithTheirNumbersAndNames)
{
    struct Row
    {
        int type;
        const char* name;
        int numParams;
    };
    for (const auto row : {Row{8, "Flanger", 8}, Row{15, "Chorus", 5}, Row{35, "Cantrel", 20}, Row{37, "Tremolo", 4},
                           Row{38, "Vibrato", 5}, Row{54, "Widenor", 4}})
    {
        const auto effect = build (row.type);
        ASSERT_NE (effect, nullptr) << row.type;
        EXPECT_EQ (effect->getName(), row.name);
        EXPECT_EQ (effect->pluginType, row.type);
        EXPECT_EQ (effect->getParameters().size(), row.numParams) << row.name;
        // Built by number, even the product is no master; only the plugin entry makes it one.
        EXPECT_FALSE (effect->isMasterProcessor());
    }
}

TEST (PluginEntry, BuildsTheProductAsMasterWithItsTwentyParameters)
{
    std::unique_ptr<juce::AudioProcessor> plugin (createPluginFilter());
    auto* master = dynamic_cast<CantrelProcessor*> (plugin.get());
    ASSERT_NE (master, nullptr);
    EXPECT_TRUE (master->isMasterProcessor());

    juce::StringArray names;
    for (auto* parameter : plugin->getParameters())
        names.add (parameter->getName (1024));
    // Joining checks count, order and spelling at once, and a failure prints both whole lists.
    EXPECT_EQ (names.joinIntoString ("; "), cantrel::test::productParameterNames.joinIntoString ("; "));
}
