/*
 * Tests what the processor base class provides to every effect, using a minimal effect as the
 * subject: accepted bus layouts, parameter registration, the common parameters, the link to a
 * master processor and the description given to a host. No audio is run here. The tests rely on
 * effects of plain construction, since the master link and the starting values must be in place as
 * soon as the constructor returns.
 */
#include <gtest/gtest.h>

#include "FrameTestEffects.h"
#include "processor/MasterPluginScope.h"

using cantrel::test::FrameTestEffect;

namespace
{
struct LayoutCase
{
    const char* name;
    juce::AudioChannelSet in;
    juce::AudioChannelSet out;
    bool accepted;
};
} // namespace

TEST (ProcessorFrame, AcceptsEqualMonoOrStereoLayoutsOnly)
{
    FrameTestEffect effect;
    const LayoutCase cases[] = {
        {"mono/mono", juce::AudioChannelSet::mono(), juce::AudioChannelSet::mono(), true},
        {"stereo/stereo", juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo(), true},
        {"mono/stereo", juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo(), false},
        {"stereo/mono", juce::AudioChannelSet::stereo(), juce::AudioChannelSet::mono(), false},
        {"three channels", juce::AudioChannelSet::createLCR(), juce::AudioChannelSet::createLCR(), false},
        {"no input", juce::AudioChannelSet::disabled(), juce::AudioChannelSet::stereo(), false},
        {"nothing", juce::AudioChannelSet::disabled(), juce::AudioChannelSet::disabled(), false},
    };

    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        // Each case has exactly one bus per direction. A disabled set is a bus without channels,
        // not a lacking bus.
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (effect.checkBusesLayoutSupported (layout), c.accepted) << c.name;
    }
}

TEST (ProcessorFrame, InitParamsTwiceRegistersEachParameterOnce)
{
    FrameTestEffect effect;
    effect.addTestParam ("First", 0.0f, 1.0f, 0.5f);
    effect.addTestParam ("Second", 0.0f, 10.0f, 2.0f);

    effect.initParams();
    // A repeated call must skip what is registered already. The later call with a third parameter
    // shows that it still appends new ones, in the order of the params array.
    effect.initParams();

    ASSERT_EQ (effect.getParameters().size(), 2);
    EXPECT_EQ (effect.getParameters()[0], effect.params[0]);
    EXPECT_EQ (effect.getParameters()[1], effect.params[1]);

    effect.addTestParam ("Third", 0.0f, 1.0f, 0.0f);
    effect.initParams();
    ASSERT_EQ (effect.getParameters().size(), 3);
    EXPECT_EQ (effect.getParameters()[2], effect.params[2]);
}

TEST (ProcessorFrame, CommonParametersStartAtTheirValuesOutsideTheArray)
{
    FrameTestEffect effect;
    EXPECT_EQ (effect.enabledParam.getParamValue(), 1.0f);
    EXPECT_EQ (effect.mixParam.getParamValue(), 100.0f);
    EXPECT_EQ (effect.liveParam.getParamValue(), 0.0f);
    EXPECT_EQ (effect.mixParam.getUnits(), "%");
    EXPECT_EQ (effect.enabledParam.midiMode, 1);
    EXPECT_EQ (effect.enabledParam.saveClass, 1);
    // The common parameters are members of their own and do not count in this array, so an
    // effect's own parameters start at index 0.
    EXPECT_EQ (effect.params.size(), 0);
    EXPECT_EQ (effect.getTailLengthSeconds(), 1.0);
    EXPECT_TRUE (effect.acceptsMidi());
    EXPECT_FALSE (effect.producesMidi());
    EXPECT_EQ (effect.getCurrentProgram(), 0); // the one program there is
}

TEST (ProcessorFrame, LiveMakesEnabledFollowAHeldTriggerAndBack)
{
    FrameTestEffect effect;

    // Setting the parameter is enough to switch the mode of enabledParam: 2 while live is on, and
    // 1 again once it is off.
    effect.liveParam.setParamValue (1.0f);
    EXPECT_EQ (effect.enabledParam.midiMode, 2);
    EXPECT_EQ (effect.liveParam.getValue(), 1.0f);

    effect.liveParam.setParamValue (0.0f);
    EXPECT_EQ (effect.enabledParam.midiMode, 1);
    EXPECT_EQ (effect.enabledParam.getParam()->getColor(), juce::Colours::gold);
}

TEST (ProcessorFrame, ProcessorsBuiltInsideAMasterScopeRecordTheirMaster)
{
    FrameTestEffect master;
    {
        // The master is recorded during construction, so the scope has to be declared before the
        // effects it should cover.
        const MasterPluginScope scope (&master);
        FrameTestEffect stage;
        EXPECT_EQ (stage.masterPlugin.get(), &master);
        {
            // An inner scope with null hides the outer master. When it ends the outer one applies
            // again, which the effect named second shows.
            const MasterPluginScope inner (nullptr);
            FrameTestEffect loose;
            EXPECT_EQ (loose.masterPlugin.get(), nullptr);
        }
        FrameTestEffect second;
        EXPECT_EQ (second.masterPlugin.get(), &master);
    }
    FrameTestEffect after;
    EXPECT_EQ (after.masterPlugin.get(), nullptr);
}

TEST (ProcessorFrame, DescribesItselfToTheHost)
{
    FrameTestEffect effect;
    // The type number is set by hand because the description reports it as the unique id.
    effect.pluginType = 35;
    juce::PluginDescription d;
    effect.fillInPluginDescription (d);
    EXPECT_EQ (d.name, "FrameTest");
    EXPECT_EQ (d.uniqueId, 35);
    EXPECT_EQ (d.manufacturerName, "Haldenmoor Software");
    EXPECT_EQ (d.version, "9.37");
    EXPECT_EQ (d.numInputChannels, 2);
    EXPECT_FALSE (d.isInstrument);
    EXPECT_FLOAT_EQ (effect.getPlugVersion(), 9.37f);
    EXPECT_EQ (effect.getPlugID(), "FrameTest");
}
