/*
 * Feeds malformed, oversized and randomly damaged state chunks to processors and checks that they
 * are refused or that their usable part still loads. Inputs are checked at two levels:
 * InternalPlugin::readChunk turns bytes into a tree or an invalid one, and offer() sends bytes
 * through setStateInformation and reports whether a scene was loaded. Chunks come from real
 * processors, from ValueTrees, or from the write helpers, which follow JUCE's ValueTree stream
 * order: type name, property count, properties, child count, children. Comparing fingerprint()
 * before and after shows that a refused chunk left no trace. The last part sweeps one set of
 * damaged forms over each plugin type that can be created, processing a block of audio after each
 * restore.
 */
#include <gtest/gtest.h>

#include "StateTestEffects.h"
#include "generators/WavetableManager.h"
#include "support/TestHelpers.h"

#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <vector>

using cantrel::test::bytesOf;
using cantrel::test::chunkOf;
using cantrel::test::numMods;
using cantrel::test::pumpFor;
using cantrel::test::StateTestEffect;
using cantrel::test::treeOf;
using cantrel::test::withChild;

namespace
{
// Copies just the first byte of each int as it lies in memory, which is its low byte on a
// little-endian machine, so values should stay within 0 to 255.
juce::MemoryBlock rawBytes (std::initializer_list<int> bytes)
{
    juce::MemoryBlock block;
    for (auto b : bytes)
        block.append (&b, 1);
    return block;
}

// JUCE writes such an int as a length byte followed by up to four value bytes, with the sign in
// the length byte's top bit: 0 becomes 00, 1 becomes 01 01 and -5 becomes 81 05. The hand-built
// streams below depend on these sizes.
void appendCompressedInt (juce::MemoryOutputStream& out, int value) { out.writeCompressedInt (value); }

/** Sets the chunk and lets whatever it posts run; returns whether a restore reached the effect's scene. */
bool offer (StateTestEffect& effect, const juce::MemoryBlock& chunk)
{
    // The counter is compared rather than reset, so one effect can be offered several chunks in a
    // row and each call reports on its own chunk alone.
    const int before = effect.scenesLoaded.load();
    effect.setStateInformation (chunk.getData(), (int) chunk.getSize());
    // The posted restore, if any, starts at the first dispatch; then it runs to its end.
    pumpFor (20);
    cantrel::test::pumpUntil ([&] { return !effect.isLoading(); });
    return effect.scenesLoaded.load() > before;
}

// Puts the node under a "state" root, the shape the processor restores from; the node's type has
// to be the processor's own, "StateTest" here.
juce::MemoryBlock chunkWithNode (const juce::ValueTree& node)
{
    return bytesOf (withChild (juce::ValueTree ("state"), node));
}

// Counts each node as one item and each property as another, through the whole tree. A "state"
// root holding a StateTest node with Depth and Rate, each with one value, gives 1 + 1 + 2 + 2 = 6.
int numItems (const juce::ValueTree& tree)
{
    int items = 1 + tree.getNumProperties();
    for (const auto& child : tree)
        items += numItems (child);
    return items;
}

// Writes only the head of a node without properties. The caller must then write exactly
// numChildren complete nodes, or the rest of the stream is read out of step.
void writeNode (juce::MemoryOutputStream& out, const char* type, int numChildren)
{
    out.writeString (type);
    appendCompressedInt (out, 0);
    appendCompressedInt (out, numChildren);
}

// Writes a complete leaf with one property, so nothing has to follow it. The var writes its own
// length and type before the number, and the closing 0 is the child count.
void writeValueNode (juce::MemoryOutputStream& out, const char* type, double value)
{
    out.writeString (type);
    appendCompressedInt (out, 1);
    out.writeString ("value");
    juce::var (value).writeToStream (out);
    appendCompressedInt (out, 0);
}

/** Every way the processor can be seen from outside, for checking that a rejected chunk changed nothing. */
juce::ValueTree fingerprint (StateTestEffect& effect) { return treeOf (chunkOf (effect)); }
} // namespace

TEST (HostileChunk, EmptyNullAndNegativeSizesAreIgnored)
{
    StateTestEffect effect;
    effect.depth().setParamValue (0.4f);
    const auto before = fingerprint (effect);

    const char byte = 0;
    effect.setStateInformation (nullptr, 0);
    effect.setStateInformation (nullptr, 100);
    effect.setStateInformation (&byte, 0);
    effect.setStateInformation (&byte, -7);
    effect.setStateInformation (&byte, 1);
    pumpFor (100);

    EXPECT_EQ (effect.scenesLoaded.load(), 0);
    EXPECT_TRUE (fingerprint (effect).isEquivalentTo (before));
}

TEST (HostileChunk, EveryTruncationOfAValidChunkIsRejected)
{
    StateTestEffect source;
    source.setNumMods (2);
    source.setMod (0, AutoMod::LFO);
    source.getMod (0)->addLink (&source.depth(), 0.5f);
    const auto chunk = chunkOf (source);

    // Stops one byte short of the full size, so each proper prefix is tried, starting with the
    // empty one. A prefix that ends between two nodes must be refused as well, because the counts
    // before it promise more data.
    for (size_t length = 0; length < chunk.getSize(); ++length)
        EXPECT_FALSE (InternalPlugin::readChunk (chunk.getData(), length).isValid()) << length;

    StateTestEffect effect;
    const auto before = fingerprint (effect);
    // The full restore path pumps messages on each offer, so it gets three cuts instead of all of
    // them.
    for (size_t length : {chunk.getSize() / 4, chunk.getSize() / 2, chunk.getSize() - 1})
        EXPECT_FALSE (offer (effect, juce::MemoryBlock (chunk.getData(), length)));
    EXPECT_TRUE (fingerprint (effect).isEquivalentTo (before));

    // The uncut chunk then loads into the same effect, which shows that the cuts caused the
    // refusals and that being refused does not block later restores.
    EXPECT_TRUE (offer (effect, chunk));
}

TEST (HostileChunk, RandomBytesNeverCrash)
{
    StateTestEffect effect;
    effect.depth().setParamValue (0.4f);
    const auto before = fingerprint (effect);

    // The fixed seed makes each run produce the same 2000 blocks, so an index printed by a failure
    // can be reproduced.
    juce::Random random (1234);
    int rejected = 0;
    for (int i = 0; i < 2000; ++i)
    {
        // Sizes run from 0 to 299, so empty blocks are part of the test.
        juce::MemoryBlock block ((size_t) random.nextInt (300));
        random.fillBitsRandomly (block.getData(), block.getSize());
        // A valid type name first, so the reader gets past the first byte more often than not.
        if (block.getSize() > 2)
            std::memcpy (block.getData(), "s\0", 2);

        const auto tree = InternalPlugin::readChunk (block.getData(), block.getSize());
        if (!tree.isValid())
        {
            ++rejected;
        }
        else
        {
            // What the reader accepts is a whole tree: written out again it reads back the same.
            const auto again = bytesOf (tree);
            EXPECT_TRUE (InternalPlugin::readChunk (again.getData(), again.getSize()).isEquivalentTo (tree)) << i;
        }

        // Accepted trees are sent as well as refused blocks, and neither may change the effect.
        // Messages are pumped once after the loop instead of through offer() for each block.
        effect.setStateInformation (block.getData(), (int) block.getSize());
    }

    // At most 99 of the 2000 blocks may pass as trees. A reader that patched over bad data instead
    // of refusing it would exceed that.
    EXPECT_GT (rejected, 1900);

    pumpFor (20);
    cantrel::test::pumpUntil ([&] { return !effect.isLoading(); });
    EXPECT_TRUE (fingerprint (effect).isEquivalentTo (before));
    EXPECT_FLOAT_EQ (effect.depth().getParamValue(), 0.4f);
}

// Changes a few bytes of a real chunk, so much of its structure stays readable. Either result of
// offer() is acceptable; what has to hold is the bound on the modulator count. The effect is
// reused, so each chunk meets whatever state the earlier ones left.
TEST (HostileChunk, MutatedValidChunksLoadPartlyOrNotAtAll)
{
    StateTestEffect source;
    source.setNumMods (3);
    source.setMod (0, AutoMod::LFO);
    source.setMod (1, AutoMod::SEQ);
    source.setMod (2, AutoMod::CURVE);
    source.getMod (0)->addLink (&source.depth(), 0.5f);
    const auto chunk = chunkOf (source);

    StateTestEffect effect;
    juce::Random random (99);
    for (int i = 0; i < 60; ++i)
    {
        juce::MemoryBlock mutated (chunk);
        // The limit is drawn again on each pass: the first always runs and a fifth never does, so
        // one to four bytes are written. A written byte may happen to equal the old one.
        for (int flips = 0; flips < 1 + random.nextInt (4); ++flips)
            static_cast<juce::uint8*> (mutated.getData())[random.nextInt ((int) mutated.getSize())] =
                (juce::uint8) random.nextInt (256);
        offer (effect, mutated);
        EXPECT_LE (numMods (effect), InternalPlugin::maxStoredMods);
    }
}

// Each stream announces far more than it contains, or a negative amount. The reader has to compare
// a count with the bytes that remain before it reserves memory or loops on that count.
TEST (HostileChunk, HugeCountsInTheStreamAreRejectedWithoutAllocating)
{
    juce::MemoryOutputStream hugeChildren;
    hugeChildren.writeString ("state");
    appendCompressedInt (hugeChildren, 0);
    // Promises 2147483647 children and then ends.
    appendCompressedInt (hugeChildren, std::numeric_limits<int>::max());

    juce::MemoryOutputStream hugeProperties;
    hugeProperties.writeString ("state");
    appendCompressedInt (hugeProperties, std::numeric_limits<int>::max());

    juce::MemoryOutputStream hugeBinary;
    hugeBinary.writeString ("state");
    appendCompressedInt (hugeBinary, 1);
    hugeBinary.writeString ("blob");
    // Here the count is the byte length of a single value, with just the type byte behind it.
    appendCompressedInt (hugeBinary, std::numeric_limits<int>::max());
    hugeBinary.writeByte (8);

    juce::MemoryOutputStream hugeArray;
    hugeArray.writeString ("state");
    appendCompressedInt (hugeArray, 1);
    hugeArray.writeString ("list");
    // The value's own length is correct: one type byte plus five bytes for the compressed maximum
    // int make 6. Only the element count inside the value is false, so checking the outer length
    // does not catch it.
    appendCompressedInt (hugeArray, 6);
    hugeArray.writeByte (7);
    appendCompressedInt (hugeArray, std::numeric_limits<int>::max());
    appendCompressedInt (hugeArray, 0);

    juce::MemoryOutputStream negativeCount;
    negativeCount.writeString ("state");
    appendCompressedInt (negativeCount, 0);
    appendCompressedInt (negativeCount, -5);

    StateTestEffect effect;
    for (auto* stream : {&hugeChildren, &hugeProperties, &hugeBinary, &hugeArray, &negativeCount})
    {
        EXPECT_FALSE (InternalPlugin::readChunk (stream->getData(), stream->getDataSize()).isValid());
        EXPECT_FALSE (offer (effect, stream->getMemoryBlock()));
    }

    // The length byte 0x85 announces a negative number of five bytes, more than the four an int
    // can have. The five bytes are present, so the stream does not simply run out at that point.
    EXPECT_FALSE (InternalPlugin::readChunk (rawBytes ({'s', 0, 0x85, 1, 2, 3, 4, 5}).getData(), 8).isValid());
}

// The nodes are written straight to the stream, because a ValueTree nested this deep would itself
// recurse 200000 levels when written or destroyed.
TEST (HostileChunk, DeepNestingIsRejectedWithoutRecursingThroughIt)
{
    constexpr int depth = 200000;
    juce::MemoryOutputStream out;
    for (int i = 0; i < depth; ++i)
    {
        out.writeString ("n");
        appendCompressedInt (out, 0);
        // The innermost node declares no children, so the stream is complete and its depth is the
        // only ground for refusing it. At five bytes a level, less one for the last, it is 999999
        // bytes long.
        appendCompressedInt (out, i + 1 < depth ? 1 : 0);
    }

    EXPECT_FALSE (InternalPlugin::readChunk (out.getData(), out.getDataSize()).isValid());

    // The same depth hidden in hexadecimal text inside an otherwise valid chunk.
    juce::ValueTree root ("state");
    // Group size 0 puts no spaces between the digits, giving two characters for each byte.
    root.setProperty ("state", juce::String::toHexString (out.getData(), (int) out.getDataSize(), 0), nullptr);
    StateTestEffect effect;
    EXPECT_FALSE (offer (effect, bytesOf (root)));
}

// Pairs stored values of numOfMods with the modulator count the restore must end with. Finite
// numbers are cut to whole ones and clamped, so -5 gives 0 and 7.9 gives 7, while values that
// yield no finite number give 4.
TEST (HostileChunk, ModulatorCountsAreClampedWhateverTheirType)
{
    juce::MemoryBlock binary ("xyz", 3);
    const struct
    {
        juce::var stored;
        int expected;
    } cases[] = {
        {1000000000, InternalPlugin::maxStoredMods},
        {(juce::int64) 1 << 40, InternalPlugin::maxStoredMods},
        {1.0e300, InternalPlugin::maxStoredMods},
        {std::numeric_limits<double>::quiet_NaN(), 4},
        {std::numeric_limits<double>::infinity(), 4},
        {-5, 0},
        {"999999999999999999999", InternalPlugin::maxStoredMods},
        {"abc", 4},
        {true, 1},
        {juce::Array<juce::var>{1, 2}, 4},
        {binary, 4},
        {7.9, 7},
    };

    for (const auto& c : cases)
    {
        // A new effect for each case keeps one case's modulator count from passing for the result
        // of the next.
        StateTestEffect effect;
        juce::ValueTree node ("StateTest");
        node.setProperty ("numOfMods", c.stored, nullptr);
        // Gives the node content besides the count. A node holding nothing but numOfMods is not
        // restored, and offer() would then return false.
        node.appendChild (juce::ValueTree ("Depth").setProperty ("value", 0.5, nullptr), nullptr);
        ASSERT_TRUE (offer (effect, chunkWithNode (node))) << c.stored.toString();
        EXPECT_EQ (numMods (effect), c.expected) << c.stored.toString();
    }
}

// Unusable entries are dropped one at a time while their neighbours load. Six stored kinds still
// give six modulators, with NONE where the kind is out of range or not a number; "1" and 1.7 both
// read as kind 1, LFO.
TEST (HostileChunk, WrongKindsIndicesAndScalarsAreSkipped)
{
    juce::ValueTree node ("StateTest");
    node.setProperty ("numOfMods", 6, nullptr);

    const juce::var kinds[] = {99, -3, "1", 1.7, std::numeric_limits<double>::quiet_NaN(), "LFO"};
    const AutoMod::MOD_TYPE expectedKinds[] = {AutoMod::NONE, AutoMod::NONE, AutoMod::LFO,
                                               AutoMod::LFO,  AutoMod::NONE, AutoMod::NONE};

    for (int i = 0; i < 6; ++i)
        node.appendChild (juce::ValueTree ("mod" + juce::String (i)).setProperty ("modType", kinds[i], nullptr),
                          nullptr);

    // Links on the first LFO: only the two with a usable index and scalar survive.
    juce::ValueTree links ("modLinks");
    auto addLink = [&] (const juce::var& index, const juce::var& scalar)
    {
        links.appendChild (
            juce::ValueTree ("link").setProperty ("paramIndex", index, nullptr).setProperty ("scalar", scalar, nullptr),
            nullptr);
    };
    addLink (std::numeric_limits<double>::quiet_NaN(), 0.5);
    addLink (1.0e300, 0.5);
    addLink (-1.0e300, 0.5);
    // Numeric text counts as an index, so this link goes to parameter 1, Rate.
    addLink ("1", 0.5);
    addLink (0, std::numeric_limits<double>::quiet_NaN());
    addLink (0, std::numeric_limits<double>::infinity());
    addLink (0, 1.0e300);
    // Numeric text counts as a scalar too, so this link to parameter 0, Depth, survives with 0.75.
    addLink (0, "0.75");
    addLink (0, "abc");
    // getChildWithName returns a handle to the same node rather than a copy, so appending here
    // changes the tree under node. mod2 holds kind "1", the first entry that becomes an LFO.
    node.getChildWithName ("mod2").appendChild (links, nullptr);

    StateTestEffect effect;
    ASSERT_TRUE (offer (effect, chunkWithNode (node)));
    ASSERT_EQ (numMods (effect), 6);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (effect.getMod (i)->getType(), expectedKinds[i]) << i;

    // Nine links were stored and two remain, in stored order: Rate from the fourth entry, Depth
    // from the eighth.
    const auto restored = effect.getMod (2)->getLinks();
    ASSERT_EQ (restored.size(), 2);
    EXPECT_EQ (restored[0].param.get(), &effect.rate());
    EXPECT_FLOAT_EQ (restored[0].scalar, 0.5f);
    EXPECT_EQ (restored[1].param.get(), &effect.depth());
    EXPECT_FLOAT_EQ (restored[1].scalar, 0.75f);
}

// Stores three times the allowed number of links and a list of 100000 scalars for a single
// modulator. The links are identical, so the result also shows that duplicates count towards the
// cap one by one.
TEST (HostileChunk, LinkAndScalarListsAreBounded)
{
    juce::ValueTree node ("StateTest");
    node.setProperty ("numOfMods", 1, nullptr);
    juce::ValueTree mod ("mod0");
    mod.setProperty ("modType", (int) AutoMod::LFO, nullptr);
    juce::ValueTree links ("modLinks");
    for (int i = 0; i < 3 * InternalPlugin::maxStoredLinksPerMod; ++i)
        links.appendChild (
            juce::ValueTree ("link").setProperty ("paramIndex", 0, nullptr).setProperty ("scalar", 0.1, nullptr),
            nullptr);
    mod.appendChild (links, nullptr);
    node.appendChild (mod, nullptr);

    juce::MemoryOutputStream manyScalarsText;
    for (int i = 0; i < 100000; ++i)
        manyScalarsText << "0.5 ";
    const auto manyScalars = manyScalarsText.toString();
    node.appendChild (juce::ValueTree ("Rate").setProperty ("mod_scalars", manyScalars, nullptr), nullptr);

    StateTestEffect effect;
    ASSERT_TRUE (offer (effect, chunkWithNode (node)));
    ASSERT_EQ (numMods (effect), 1);
    // The capped stored links, plus the one older-form link to Rate.
    EXPECT_EQ (effect.getMod (0)->getNumLinks(), InternalPlugin::maxStoredLinksPerMod + 1);
}

// Each misshapen part costs only itself. Two modulators exist although mod1 has no child node, and
// mod0 keeps its LFO kind without links.
TEST (HostileChunk, WrongShapesLoadWhatIsUsable)
{
    juce::ValueTree node ("StateTest");
    node.setProperty ("numOfMods", 2, nullptr);
    // "modLinks" as a property instead of a child, a "mod" child that is a property, a parameter child
    // with a text value.
    node.appendChild (
        juce::ValueTree ("mod0").setProperty ("modType", 1, nullptr).setProperty ("modLinks", "x", nullptr), nullptr);
    node.setProperty ("mod1", 5, nullptr);
    node.appendChild (juce::ValueTree ("Depth").setProperty ("value", "not a number", nullptr), nullptr);
    // Stored after the unreadable Depth value, so reading it correctly shows that a bad parameter
    // does not end the loop over the others.
    node.appendChild (juce::ValueTree ("Rate").setProperty ("value", 0.125, nullptr), nullptr);
    node.appendChild (juce::ValueTree ("inNode").setProperty ("value", juce::Array<juce::var>{1, 2}, nullptr), nullptr);

    StateTestEffect effect;
    ASSERT_TRUE (offer (effect, chunkWithNode (node)));
    EXPECT_EQ (numMods (effect), 2);
    EXPECT_EQ (effect.getMod (0)->getType(), AutoMod::LFO);
    EXPECT_EQ (effect.getMod (0)->getNumLinks(), 0);
    EXPECT_NEAR (effect.rate().getParamValue(), 0.125f, 1.0e-6f);
    // No particular value is required for the text, only that no NaN or infinity reaches the
    // parameter.
    EXPECT_TRUE (std::isfinite (effect.depth().getParamValue()));
}

// A chunk may carry any text as its preset name. The names here include relative paths, an
// absolute path, a wildcard and another product's plain name; the state must load with each of
// them while the other product's settings file stays as it was.
TEST (HostileChunk, PresetNamesInAChunkNeverReachOtherFiles)
{
    const auto other = MySharedData::getSettingsFileFor ("OtherProduct");
    ASSERT_TRUE (other.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (other.replaceWithText ("precious"));
    const auto otherTime = other.getLastModificationTime();

    for (const char* name : {"../Settings/OtherProduct", "../../../../Settings/OtherProduct.settings", "/etc/passwd",
                             "..", "*", "OtherProduct"})
    {
        StateTestEffect effect;
        juce::ValueTree node ("StateTest");
        node.setProperty ("loaded_preset", name, nullptr);
        node.appendChild (juce::ValueTree ("Depth").setProperty ("value", 0.5, nullptr), nullptr);
        juce::ValueTree root ("state");
        // The name is stored in both places, on the root and as the node's loaded_preset, so
        // either route to a file would be exercised.
        root.setProperty ("name", name, nullptr);
        root.appendChild (node, nullptr);
        EXPECT_TRUE (offer (effect, bytesOf (root))) << name;
    }

    EXPECT_EQ (other.loadFileAsString(), "precious");
    // Rewriting the file with the same text would pass the content check, so the modification time
    // is compared too.
    EXPECT_EQ (other.getLastModificationTime(), otherTime);
}

// Unlike the huge counts above, these counts are honest: all announced nodes are in the stream.
// Such a tree is trimmed to the storage limits instead of being refused, and the parameters beside
// it still load.
TEST (HostileChunk, WideAndLargeTreesBuildOnlyTheirFirstPartsAndTheRestLoads)
{
    using Writer = std::function<void (juce::MemoryOutputStream&)>;
    const struct
    {
        const char* name;
        // Has to write exactly one complete node, because the StateTest node declares three
        // children and two of them are Depth and Rate.
        Writer writeJunk;
        std::function<bool (const juce::ValueTree&)> bounded;
    } cases[] = {
        {"200000 children",
         [] (juce::MemoryOutputStream& out)
         {
             writeNode (out, "wide", 200000);
             for (int i = 0; i < 200000; ++i)
                 writeNode (out, "x", 0);
         },
         [] (const juce::ValueTree& node)
         { return node.getChildWithName ("wide").getNumChildren() == InternalPlugin::maxStoredChildren; }},
        {"200000 properties",
         [] (juce::MemoryOutputStream& out)
         {
             out.writeString ("many");
             appendCompressedInt (out, 200000);
             for (int i = 0; i < 200000; ++i)
             {
                 // The names differ because a ValueTree keeps one value per name, and repeated
                 // names would collapse into a single property.
                 out.writeString ("p" + juce::String (i));
                 // A value of length 0 is how JUCE stores an empty var.
                 appendCompressedInt (out, 0);
             }
             appendCompressedInt (out, 0);
         },
         [] (const juce::ValueTree& node)
         { return node.getChildWithName ("many").getNumProperties() == InternalPlugin::maxStoredProperties; }},
        {"64 x 4096 nodes",
         [] (juce::MemoryOutputStream& out)
         {
             // Makes 64 * 4096 = 262144 leaves. This case is about the total: fewer than 64
             // branches may remain.
             writeNode (out, "large", 64);
             for (int i = 0; i < 64; ++i)
             {
                 writeNode (out, "w", 4096);
                 for (int j = 0; j < 4096; ++j)
                     writeNode (out, "x", 0);
             }
         },
         [] (const juce::ValueTree& node) { return node.getChildWithName ("large").getNumChildren() < 64; }},
    };

    for (const auto& c : cases)
    {
        juce::MemoryOutputStream out;
        writeNode (out, "state", 1);
        out.writeString ("StateTest");
        appendCompressedInt (out, 0);
        appendCompressedInt (out, 3);
        writeValueNode (out, "Depth", 0.5);
        writeValueNode (out, "Rate", 0.125);
        c.writeJunk (out);

        const auto tree = InternalPlugin::readChunk (out.getData(), out.getDataSize());
        ASSERT_TRUE (tree.isValid()) << c.name;
        EXPECT_LE (numItems (tree), InternalPlugin::maxStoredItems) << c.name;
        EXPECT_TRUE (c.bounded (tree.getChildWithName ("StateTest"))) << c.name;

        StateTestEffect effect;
        ASSERT_TRUE (offer (effect, out.getMemoryBlock())) << c.name;
        EXPECT_NEAR (effect.depth().getParamValue(), 0.5f, 1.0e-6f) << c.name;
        EXPECT_NEAR (effect.rate().getParamValue(), 0.125f, 1.0e-6f) << c.name;
    }
}

namespace
{
// Shared by the tree walk below, with 17 entries: extremes of int, int64 and double, non-finite
// numbers, texts, an array, binary data, a bool and an empty var. The binary block gives its
// length because it contains a zero byte.
const juce::var replacementValues[] = {
    std::numeric_limits<int>::max(),
    std::numeric_limits<int>::min(),
    std::numeric_limits<juce::int64>::max(),
    std::numeric_limits<juce::int64>::min(),
    1.0e300,
    -1.0e300,
    std::numeric_limits<double>::quiet_NaN(),
    std::numeric_limits<double>::infinity(),
    -std::numeric_limits<double>::infinity(),
    -1,
    "1e999",
    "abc",
    "",
    juce::Array<juce::var>{1.0e300, "x"},
    juce::var (juce::MemoryBlock ("\xff\x00\x7f", 3)),
    true,
    juce::var(),
};

/** Every property of every node replaced: property j of the walk gets replacement value j + shift. */
void replaceEveryProperty (juce::ValueTree tree, int shift, int& j)
{
    // The counter j is passed by reference so that it runs on across child nodes. With 17 values,
    // property 3 under shift 15 gets entry 18 % 17 = 1, and over shifts 0 to 16 each property
    // meets each value once.
    constexpr auto numValues = (int) std::size (replacementValues);
    for (int i = 0; i < tree.getNumProperties(); ++i)
        tree.setProperty (tree.getPropertyName (i), replacementValues[(j++ + shift) % numValues], nullptr);
    for (auto child : tree)
        replaceEveryProperty (child, shift, j);
}

// Builds 36 variants of one valid chunk: 4 truncations, 12 with altered bytes, 17 with replaced
// properties, 2 with deep nesting and 1 with too many children. The fixed seed gives the same
// variants for the same chunk.
std::vector<juce::MemoryBlock> damagedForms (const juce::MemoryBlock& chunk)
{
    std::vector<juce::MemoryBlock> forms;
    const auto size = chunk.getSize();

    for (const auto length : {size / 4, size / 2, size - size / 4, size - 1})
        forms.emplace_back (chunk.getData(), length);

    juce::Random random (65);
    for (int i = 0; i < 12; ++i)
    {
        juce::MemoryBlock flipped (chunk);
        // XOR with a value from 1 to 255 cannot leave a byte as it was, so each single flip really
        // changes something. The number of flips cycles through 1 to 4.
        for (int flips = 0; flips < 1 + i % 4; ++flips)
            static_cast<juce::uint8*> (flipped.getData())[random.nextInt ((int) size)] ^=
                (juce::uint8) (1 + random.nextInt (255));
        forms.push_back (flipped);
    }

    const auto tree = treeOf (chunk);
    for (int shift = 0; shift < (int) std::size (replacementValues); ++shift)
    {
        auto replaced = tree.createCopy();
        int j = 0;
        replaceEveryProperty (replaced, shift, j);
        forms.push_back (bytesOf (replaced));
    }

    for (const int deepest : {63, 70})
    {
        auto deep = tree.createCopy();
        auto end = deep.getChild (0);
        // The root is level 1 and its first child level 2, so adding deepest - 2 nodes puts the
        // last one at level 63 or 70.
        for (int depth = 2; depth < deepest; ++depth)
        {
            juce::ValueTree next ("n" + juce::String (depth % 3));
            end.appendChild (next, nullptr);
            end = next;
        }
        forms.push_back (bytesOf (deep));
    }

    auto wide = tree.createCopy();
    auto node = wide.getChild (0);
    const auto numOwn = node.getNumChildren();
    // Repeats the node's own children in turn until they exceed the limit by at least 64. The test
    // on numOwn prevents a modulo by zero, and the copy is needed because a ValueTree node can
    // have only one parent.
    for (int i = 0; numOwn > 0 && i < InternalPlugin::maxStoredChildren + 64; ++i)
        node.appendChild (node.getChild (i % numOwn).createCopy(), nullptr);
    forms.push_back (bytesOf (wide));

    return forms;
}

// Refills the buffer with the same noise, from -0.5 up to 0.5, on each call, because processBlock
// overwrites it and one block's output would otherwise feed the next.
bool processesFinite (InternalPlugin& effect, juce::AudioBuffer<float>& buffer)
{
    juce::Random random (7);
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (ch, i, random.nextFloat() - 0.5f);

    juce::MidiBuffer midi;
    effect.processBlock (buffer, midi);

    return cantrel::test::allFinite (buffer);
}
} // namespace

// Gives the effect four modulators of different kinds so that the saved chunk has much to damage.
// The damaged forms are then applied one after another without a reset, so each restore starts
// from what the previous one left.
void sweepDamagedStates (InternalPlugin& effect, const juce::String& label)
{
    effect.setNumMods (4);
    effect.setMod (0, AutoMod::LFO);
    effect.setMod (1, AutoMod::SEQ);
    effect.setMod (2, AutoMod::CURVE);
    effect.setMod (3, AutoMod::ADSR);
    if (!effect.params.isEmpty())
        effect.getMod (0)->addLink (effect.params[0], 0.5f);

    // A plugin may report no channels at all, so the buffer gets at least one.
    const auto channels = juce::jmax (1, effect.getTotalNumInputChannels(), effect.getTotalNumOutputChannels());
    juce::AudioBuffer<float> buffer (channels, 256);
    // prepareToPlay does not itself set the rate and block size that JUCE's getters return, so
    // they are set first.
    effect.setRateAndBufferSizeDetails (44100.0, 256);
    effect.prepareToPlay (44100.0, 256);

    const auto chunk = chunkOf (effect);
    for (const auto& form : damagedForms (chunk))
    {
        effect.setStateInformation (form.getData(), (int) form.getSize());
        EXPECT_TRUE (processesFinite (effect, buffer)) << label;
    }

    // After all the damage the untouched chunk is restored, and the effect must still produce
    // finite output.
    effect.setStateInformation (chunk.getData(), (int) chunk.getSize());
    EXPECT_TRUE (processesFinite (effect, buffer)) << label;
    // Lets posted messages run while the effect is still prepared.
    pumpFor (10);
    effect.releaseResources();
}

// Tries the numbers 0 to 63 as plugin types and skips those for which no instance is created, so a
// new type within that range is swept without changing the test.
TEST (HostileChunk, DamagedStatesOfEveryTypeAndTheProductRestoreSafely)
{
    const auto wavetables = WavetableManager::getInstance();
    int numTypes = 0;

    for (int type = 0; type < 64; ++type)
    {
        std::unique_ptr<InternalPlugin> effect (InternalPlugin::CreatePluginInstance ((INTERNAL_PLUGIN_TYPE) type));
        if (effect == nullptr)
            continue;

        ++numTypes;
        sweepDamagedStates (*effect, "type " + juce::String (type));
    }

    // Without this the test would pass even if no type could be created.
    ASSERT_GT (numTypes, 2);

    std::unique_ptr<InternalPlugin> product (InternalPlugin::CreatePluginInstance (CANTREL));
    // Set before the sweep, so that preparing, restoring and processing all happen in the master
    // role.
    product->setAsMasterProcessor (true);
    sweepDamagedStates (*product, "the product as master");
}
