/*
 * Checks the host chunk: what getStateInformation writes, what setStateInformation and
 * LoadStateNode bring back, and which older layouts are still understood. A chunk is a "state"
 * root with preset data and a node named after the processor; the tests build such trees by hand
 * or take them from a source effect. A restore goes on after the call that starts it, so a test
 * notes scenesLoaded first, starts the restore and calls waitForRestore before looking at the
 * result. Where no restore may happen, it pumps for a while and expects the counter to stay at 0.
 */
#include <gtest/gtest.h>

#include "StateTestEffects.h"
#include "modulation/MetaMod.h"
#include "modulation/MidiMod.h"

using cantrel::test::bytesOf;
using cantrel::test::chunkOf;
using cantrel::test::numMods;
using cantrel::test::StateTestEffect;
using cantrel::test::treeOf;
using cantrel::test::withChild;

namespace
{
/** Two modulators: an LFO linked to Rate (0.5) and to a parameter the processor does not hold, and an empty slot. */
void setUpMods (StateTestEffect& effect, MidiParam& foreign)
{
    effect.setNumMods (2);
    effect.setMod (0, AutoMod::LFO);
    auto lfo = effect.getMod (0);
    // A failed ASSERT returns from this helper only; the calling test carries on.
    ASSERT_NE (lfo, nullptr);
    lfo->addLink (&effect.rate(), 0.5f);
    // This parameter has no index in the processor's list, so its link can't be described in the
    // chunk. The master chunk test expects a bare "link" node in its place.
    lfo->addLink (&foreign, 0.25f);
}
} // namespace

TEST (StateChunk, MasterChunkHoldsTheWholeTree)
{
    StateTestEffect effect;
    effect.initParams();
    effect.setAsMasterProcessor (true);
    MidiParam foreign ("Foreign", juce::NormalisableRange<float> (0.0f, 1.0f));
    setUpMods (effect, foreign);
    effect.addMetaMod();
    effect.meta.setProperty ("name", "Warm Ring", nullptr);
    effect.meta.setProperty ("author", "me", nullptr);
    // Index -1 appends the child at the end of the preset data.
    effect.meta.addChild (juce::ValueTree ("asset").setProperty ("id", 7, nullptr), -1, nullptr);

    const auto root = treeOf (chunkOf (effect));

    ASSERT_TRUE (root.hasType ("state"));
    EXPECT_EQ (root["name"].toString(), "Warm Ring");
    EXPECT_EQ (root["author"].toString(), "me");
    // The preset's own children come first and the processor's node last. The test for older
    // states further down picks the node by that position.
    ASSERT_EQ (root.getNumChildren(), 2);
    EXPECT_TRUE (root.getChild (0).hasType ("asset"));
    EXPECT_EQ ((int) root.getChild (0)["id"], 7);

    const auto node = root.getChild (1);
    ASSERT_TRUE (node.hasType ("StateTest"));
    for (const char* child : {"intPlugEnabled", "Depth", "Rate", "inNode", "outNode", "mod0", "mod1", "metaMod0"})
        EXPECT_TRUE (node.getChildWithName (child).isValid()) << child;

    // 0.25 is the value the constructor gives Depth, and it is exact in binary, so no tolerance is
    // needed after the change from float to double.
    EXPECT_DOUBLE_EQ ((double) node.getChildWithName ("Depth")["value"], 0.25);
    EXPECT_EQ ((int) node["numOfMods"], 2);
    EXPECT_EQ ((int) node["numOfMetaMods"], 1);
    EXPECT_EQ ((int) node["numOfMidiMods"], 0);
    // The preset name is stored twice, on the root and as loaded_preset in the node. colour comes
    // from the effect's own saveScene.
    EXPECT_EQ (node["loaded_preset"].toString(), "Warm Ring");
    EXPECT_EQ (node["colour"].toString(), "blue");

    const auto mod0 = node.getChildWithName ("mod0");
    EXPECT_EQ ((int) mod0["modType"], (int) AutoMod::LFO);
    const auto links = mod0.getChildWithName ("modLinks");
    ASSERT_EQ (links.getNumChildren(), 2);
    EXPECT_TRUE (links.getChild (0).hasType ("link"));
    // Links refer to parameters by position in params: Depth is 0, Rate is 1.
    EXPECT_EQ ((int) links.getChild (0)["paramIndex"], 1);
    EXPECT_DOUBLE_EQ ((double) links.getChild (0)["scalar"], 0.5);
    EXPECT_TRUE (links.getChild (1).hasType ("link"));
    EXPECT_EQ (links.getChild (1).getNumProperties(), 0);

    const auto mod1 = node.getChildWithName ("mod1");
    // An empty slot is still written, with its type but without a list of links, so the slots
    // after it would keep their numbers.
    EXPECT_EQ ((int) mod1["modType"], (int) AutoMod::NONE);
    EXPECT_FALSE (mod1.getChildWithName ("modLinks").isValid());
}

TEST (StateChunk, NamesWithBlanksAndNoPresetName)
{
    // A tree type becomes an XML tag name, which can't hold blanks, so the node's name is the
    // effect's name with the blanks taken out.
    StateTestEffect effect ("Stereo Width 2");
    effect.setNumMods (0);

    const auto root = treeOf (chunkOf (effect));
    ASSERT_EQ (root.getNumChildren(), 1);
    const auto node = root.getChildWithName ("StereoWidth2");
    ASSERT_TRUE (node.isValid());
    EXPECT_FALSE (node.hasProperty ("loaded_preset"));
    // The zero has to be written out: a node with no count at all is read as having four slots.
    EXPECT_EQ ((int) node["numOfMods"], 0);
    EXPECT_FALSE (node.getChildWithName ("mod0").isValid());
}

TEST (StateChunk, RoundTripThroughANewInstanceGivesTheSameTree)
{
    // Declared outside the scope so that the bytes outlive the source effect and nothing else is
    // carried over to the restored one.
    juce::MemoryBlock first;
    {
        StateTestEffect source;
        source.initParams();
        source.setAsMasterProcessor (true);
        MidiParam foreign ("Foreign", juce::NormalisableRange<float> (0.0f, 1.0f));
        // Only two of the three slots get a type, so a restore that counted the used ones would
        // give 2 instead of 3.
        source.setNumMods (3);
        source.setMod (0, AutoMod::LFO);
        source.setMod (1, AutoMod::ADSR);
        source.getMod (0)->addLink (&source.rate(), 0.5f);
        source.getMod (1)->addLink (&source.depth(), -0.75f);
        // Depth and colour are moved away from the constructor's 0.25 and "blue", otherwise a
        // restore that did nothing could pass.
        source.depth().setParamValue (0.6f);
        source.colour = "green";
        source.meta.setProperty ("name", "Round", nullptr);
        first = chunkOf (source);
    }

    StateTestEffect restored;
    restored.initParams();
    restored.setAsMasterProcessor (true);
    // The count must be taken before the restore starts. Taken later, it could already include the
    // new scene, and waitForRestore would run into its timeout.
    const int before = restored.scenesLoaded.load();
    restored.setStateInformation (first.getData(), (int) first.getSize());
    ASSERT_TRUE (restored.waitForRestore (before));

    EXPECT_EQ (numMods (restored), 3);
    EXPECT_EQ (restored.getMod (1)->getType(), AutoMod::ADSR);
    EXPECT_NEAR (restored.depth().getParamValue(), 0.6f, 1.0e-6f);
    EXPECT_EQ (restored.colour, "green");

    const auto second = treeOf (chunkOf (restored));
    // isEquivalentTo compares types, properties and children in depth, whereas operator== on two
    // ValueTrees only tells whether they share the same data.
    EXPECT_TRUE (second.isEquivalentTo (treeOf (first))) << treeOf (first).toXmlString() << second.toXmlString();
}

TEST (StateChunk, MetaAndMidiModulatorsComeBackWithTheirLinksKnobsSourcesAndCurves)
{
    juce::MemoryBlock chunk;
    int bentNodes = 0;
    {
        StateTestEffect source;
        source.initParams();
        auto knob = source.addMetaMod();
        dynamic_cast<MetaMod&> (*knob).knob.setParamValue (40.0f);
        knob->addLink (&source.rate(), 0.5f);
        source.addMetaMod();
        // One modulator is added per type in ascending order, so an index in midiMods is also its
        // type. The checks on index 2 below rely on this.
        for (int type = 0; type < MidiMod::numMidiTypes; ++type)
            source.addMidiMod (type);

        auto& curve = dynamic_cast<MidiMod&> (*source.midiMods[2]).curve;
        {
            // The curve's lock is held while its node list changes, and is released before the
            // curve is refreshed.
            const juce::ScopedLock sl (curve.getLock());
            auto* node = new Curve::ControlNode();
            node->x = 0.4f;
            node->y = 0.8f;
            curve.nodes.add (node);
        }
        curve.refreshCurve (0.0f, 1.0f);
        // The count is read back instead of written as a number, since the curve may hold nodes
        // besides the one added here.
        bentNodes = curve.getNumNodes();
        source.midiMods[2]->addLink (&source.depth(), -0.25f);
        chunk = chunkOf (source);
    }

    StateTestEffect restored;
    restored.initParams();
    const int before = restored.scenesLoaded.load();
    restored.setStateInformation (chunk.getData(), (int) chunk.getSize());
    ASSERT_TRUE (restored.waitForRestore (before));

    ASSERT_EQ (restored.metaMods.size(), 2);
    auto* knob = dynamic_cast<MetaMod*> (restored.metaMods[0].get());
    ASSERT_NE (knob, nullptr);
    EXPECT_FLOAT_EQ (knob->knob.getParamValue(), 40.0f);
    ASSERT_EQ (knob->getNumLinks(), 1);
    // The link must point to the restored effect's own parameter; the source and its parameters no
    // longer exist.
    EXPECT_EQ (knob->getLinks()[0].param.get(), &restored.rate());
    EXPECT_FLOAT_EQ (knob->getLinks()[0].scalar, 0.5f);
    EXPECT_EQ (restored.metaMods[1]->getNumLinks(), 0);

    ASSERT_EQ (restored.midiMods.size(), MidiMod::numMidiTypes);
    for (int type = 0; type < MidiMod::numMidiTypes; ++type)
    {
        auto* midi = dynamic_cast<MidiMod*> (restored.midiMods[type].get());
        ASSERT_NE (midi, nullptr) << type;
        EXPECT_EQ (midi->midiType.load(), type);
        // Only the modulator of type 2 was linked, so a link that slipped to a neighbour would
        // show here.
        EXPECT_EQ (midi->getNumLinks(), type == 2 ? 1 : 0) << type;
    }
    auto& midi = dynamic_cast<MidiMod&> (*restored.midiMods[2]);
    EXPECT_EQ (midi.curve.getNumNodes(), bentNodes);
    EXPECT_EQ (midi.getLinks()[0].param.get(), &restored.depth());
    EXPECT_FLOAT_EQ (midi.getLinks()[0].scalar, -0.25f);
    EXPECT_TRUE (treeOf (chunkOf (restored)).isEquivalentTo (treeOf (chunk)));

    // A state from before the lists were stored leaves them as they are.
    auto older = treeOf (chunk);
    // The node is the last child of the root. It is a handle into older, so removing properties
    // through it changes the tree that is written out below.
    auto node = older.getChild (older.getNumChildren() - 1);
    node.removeProperty ("numOfMetaMods", nullptr);
    node.removeProperty ("numOfMidiMods", nullptr);
    const auto bytes = bytesOf (older);
    // A third knob makes the lists differ from the chunk, which still holds two metaMod children.
    // Ending with 3 shows that the children are ignored when the count is missing.
    restored.addMetaMod();
    const int again = restored.scenesLoaded.load();
    restored.setStateInformation (bytes.getData(), (int) bytes.getSize());
    ASSERT_TRUE (restored.waitForRestore (again));
    EXPECT_EQ (restored.metaMods.size(), 3);
    EXPECT_EQ (restored.midiMods.size(), MidiMod::numMidiTypes);
}

TEST (StateChunk, NonMasterRestoresEnabledAndMasterDoesNot)
{
    juce::ValueTree root ("state");
    juce::ValueTree node ("StateTest");
    // The parameter starts at 1, so a stored 0 makes the difference visible: the non-master ends
    // at 0 while the master keeps its 1.
    node.appendChild (juce::ValueTree ("intPlugEnabled").setProperty ("value", 0.0, nullptr), nullptr);
    node.setProperty ("numOfMods", 1, nullptr);
    root.appendChild (node, nullptr);
    const auto bytes = bytesOf (root);

    for (const bool master : {false, true})
    {
        StateTestEffect effect;
        effect.setAsMasterProcessor (master);
        effect.suspendProcessing (true);
        const int before = effect.scenesLoaded.load();
        effect.setStateInformation (bytes.getData(), (int) bytes.getSize());
        ASSERT_TRUE (effect.waitForRestore (before));
        EXPECT_EQ (effect.enabledParam.getParamValue(), master ? 1.0f : 0.0f) << (master ? "master" : "non-master");
    }
}

//==============================================================================
TEST (StateLegacy, HexStateRootPropertyIsUsedWhenNoChildNamesTheProcessor)
{
    // The type matches no processor on purpose: a node found through the hex property is taken
    // whatever its name.
    juce::ValueTree node ("Whatever");
    node.appendChild (juce::ValueTree ("Depth").setProperty ("value", 0.9, nullptr), nullptr);
    node.setProperty ("numOfMods", 2, nullptr);
    const auto nodeBytes = bytesOf (node);

    juce::ValueTree root ("state");
    // A group size of 0 puts no blanks between the bytes, giving one unbroken run of two digits
    // per byte.
    root.setProperty ("state", juce::String::toHexString (nodeBytes.getData(), (int) nodeBytes.getSize(), 0), nullptr);
    const auto bytes = bytesOf (root);

    StateTestEffect effect;
    const int before = effect.scenesLoaded.load();
    effect.setStateInformation (bytes.getData(), (int) bytes.getSize());
    ASSERT_TRUE (effect.waitForRestore (before));
    EXPECT_NEAR (effect.depth().getParamValue(), 0.9f, 1.0e-6f);
    EXPECT_EQ (numMods (effect), 2);
}

TEST (StateLegacy, ChildWinsOverHexPropertyWhichIsRemoved)
{
    // The two sources disagree, 0.1 here and 0.8 in the child, so the restored Depth tells which
    // one was used.
    juce::ValueTree hexNode ("StateTest");
    hexNode.appendChild (juce::ValueTree ("Depth").setProperty ("value", 0.1, nullptr), nullptr);
    const auto hexBytes = bytesOf (hexNode);

    juce::ValueTree root ("state");
    root.setProperty ("state", juce::String::toHexString (hexBytes.getData(), (int) hexBytes.getSize(), 0), nullptr);
    juce::ValueTree node ("StateTest");
    node.appendChild (juce::ValueTree ("Depth").setProperty ("value", 0.8, nullptr), nullptr);
    root.appendChild (node, nullptr);

    StateTestEffect effect;
    const int before = effect.scenesLoaded.load();
    // The tree is passed directly instead of as bytes, because the test must see the property
    // vanish from its own root. That has happened by the time the call returns, before the restore
    // is waited for.
    effect.LoadStateNode (root, false);
    EXPECT_FALSE (root.hasProperty ("state"));
    ASSERT_TRUE (effect.waitForRestore (before));
    EXPECT_NEAR (effect.depth().getParamValue(), 0.8f, 1.0e-6f);
}

TEST (StateLegacy, BrookwellRestoresAVennacrestChild)
{
    juce::ValueTree root ("state");
    juce::ValueTree node ("Vennacrest");
    node.appendChild (juce::ValueTree ("Rate").setProperty ("value", 0.2, nullptr), nullptr);
    root.appendChild (node, nullptr);
    const auto bytes = bytesOf (root);

    // The chunk holds no node with this effect's name, only the Vennacrest one, which this
    // processor accepts as its own.
    StateTestEffect effect ("Brookwell");
    const int before = effect.scenesLoaded.load();
    effect.setStateInformation (bytes.getData(), (int) bytes.getSize());
    ASSERT_TRUE (effect.waitForRestore (before));
    EXPECT_NEAR (effect.rate().getParamValue(), 0.2f, 1.0e-6f);

    // Another processor does not take the older name for its own.
    StateTestEffect other;
    other.LoadStateNode (root, false);
    cantrel::test::pumpFor (100);
    EXPECT_EQ (other.scenesLoaded.load(), 0);
}

TEST (StateLegacy, OlderModulatorFormsAndScalarLists)
{
    juce::ValueTree node ("StateTest");
    // No "numOfMods": four slots.
    node.appendChild (withChild (juce::ValueTree ("mod0"), juce::ValueTree ("Phase")), nullptr);
    // None of these nodes has a modType, so the type follows from a child: Phase gives LFO, Attack
    // gives ADSR and Steps gives SEQ. There is no mod3 node, so that slot stays empty.
    juce::ValueTree mod1 ("mod1");
    mod1.appendChild (juce::ValueTree ("Attack"), nullptr);
    node.appendChild (mod1, nullptr);
    juce::ValueTree mod2 ("mod2");
    mod2.appendChild (juce::ValueTree ("Steps"), nullptr);
    node.appendChild (mod2, nullptr);
    // The position in the list is the slot number: Depth is linked to slot 0 with 0.5, slot 2 with
    // 0.25 and slot 3 with 0.125. The zero for slot 1 makes no link, and the two entries of 0.3
    // fall beyond the four slots and are dropped.
    node.appendChild (juce::ValueTree ("Depth").setProperty ("mod_scalars", "0.5 0 0.25 0.125 0.3 0.3", nullptr),
                      nullptr);
    // The same list may also be a real array. Here the zero skips slot 0 and 0.75 links Rate to
    // slot 1.
    juce::Array<juce::var> rateScalars{0.0, 0.75};
    node.appendChild (juce::ValueTree ("Rate").setProperty ("mod_scalars", rateScalars, nullptr), nullptr);

    StateTestEffect effect;
    const int before = effect.scenesLoaded.load();
    effect.LoadStateNode (withChild (juce::ValueTree ("state"), node), false);
    ASSERT_TRUE (effect.waitForRestore (before));

    ASSERT_EQ (numMods (effect), 4);
    EXPECT_EQ (effect.getMod (0)->getType(), AutoMod::LFO);
    EXPECT_EQ (effect.getMod (1)->getType(), AutoMod::ADSR);
    EXPECT_EQ (effect.getMod (2)->getType(), AutoMod::SEQ);
    EXPECT_EQ (effect.getMod (3)->getType(), AutoMod::NONE);

    auto linksOf = [&] (int i) { return effect.getMod (i)->getLinks(); };
    ASSERT_EQ (linksOf (0).size(), 1);
    EXPECT_EQ (linksOf (0)[0].param.get(), &effect.depth());
    EXPECT_FLOAT_EQ (linksOf (0)[0].scalar, 0.5f);
    ASSERT_EQ (linksOf (1).size(), 1);
    EXPECT_EQ (linksOf (1)[0].param.get(), &effect.rate());
    EXPECT_FLOAT_EQ (linksOf (1)[0].scalar, 0.75f);
    ASSERT_EQ (linksOf (2).size(), 1);
    EXPECT_FLOAT_EQ (linksOf (2)[0].scalar, 0.25f);
    // A slot without a modulator type still keeps its link.
    ASSERT_EQ (linksOf (3).size(), 1);
    EXPECT_FLOAT_EQ (linksOf (3)[0].scalar, 0.125f);
}

TEST (StateLegacy, LinkChildrenOutsideTheArrayOrWithoutScalar)
{
    juce::ValueTree node ("StateTest");
    node.setProperty ("numOfMods", 1, nullptr);
    juce::ValueTree mod ("mod0");
    mod.setProperty ("modType", (int) AutoMod::LFO, nullptr);
    juce::ValueTree links ("modLinks");
    // With two parameters the valid indexes are 0 and 1, so -1 and 2 lie just outside each end.
    // The third link has no index at all, the form written for a parameter the processor does not
    // hold. Only the last one survives, and its missing scalar is read as 0.
    links.appendChild (juce::ValueTree ("link").setProperty ("paramIndex", -1, nullptr), nullptr);
    links.appendChild (juce::ValueTree ("link").setProperty ("paramIndex", 2, nullptr), nullptr);
    links.appendChild (juce::ValueTree ("link"), nullptr);
    links.appendChild (juce::ValueTree ("link").setProperty ("paramIndex", 0, nullptr), nullptr);
    mod.appendChild (links, nullptr);
    node.appendChild (mod, nullptr);

    StateTestEffect effect;
    const int before = effect.scenesLoaded.load();
    effect.LoadStateNode (withChild (juce::ValueTree ("state"), node), false);
    ASSERT_TRUE (effect.waitForRestore (before));

    const auto restored = effect.getMod (0)->getLinks();
    ASSERT_EQ (restored.size(), 1);
    EXPECT_EQ (restored[0].param.get(), &effect.depth());
    EXPECT_EQ (restored[0].scalar, 0.0f);
}

TEST (StateLegacy, ChunkWithoutANodeLeavesTheProcessorAsItIs)
{
    StateTestEffect effect;
    effect.setNumMods (2);
    // Both values differ from those of a fresh effect, so a reset would be noticed as well as a
    // restore.
    effect.depth().setParamValue (0.4f);

    juce::ValueTree root ("state");
    // The count of 9 would show up in numMods if the node of another effect were taken.
    root.appendChild (juce::ValueTree ("SomeOtherEffect").setProperty ("numOfMods", 9, nullptr), nullptr);
    const auto bytes = bytesOf (root);
    effect.setStateInformation (bytes.getData(), (int) bytes.getSize());
    cantrel::test::pumpFor (200);

    EXPECT_EQ (effect.scenesLoaded.load(), 0);
    EXPECT_EQ (numMods (effect), 2);
    EXPECT_NEAR (effect.depth().getParamValue(), 0.4f, 1.0e-6f);
}
