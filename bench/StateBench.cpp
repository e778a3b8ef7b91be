// Cost of restoring the product (as master) from hostile host chunks: wide, large and deep trees. One
// iteration is one setStateInformation call, reading the chunk included.

#include "effects/CantrelProcessor.h"

#include <benchmark/benchmark.h>

namespace
{
// Writes one node in the binary layout that juce::ValueTree reads: type, property count, the
// properties, child count. The children themselves are not written, so the caller must follow with
// exactly numChildren complete nodes, or the reader takes the wrong bytes for them.
void writeNode (juce::MemoryOutputStream& out, const juce::String& type, int numProperties, int numChildren)
{
    out.writeString (type);
    out.writeCompressedInt (numProperties);
    for (int i = 0; i < numProperties; ++i)
    {
        out.writeString ("p" + juce::String (i));
        // A value of length zero reads back as a void var, which keeps each property to its name
        // and one byte.
        out.writeCompressedInt (0);
    }
    out.writeCompressedInt (numChildren);
}

/** The product's own chunk with one more child in its node, written by `writeExtra`. */
template <typename Writer>
juce::MemoryBlock chunkWithExtra (CantrelProcessor& product, Writer&& writeExtra)
{
    juce::MemoryBlock own;
    product.getStateInformation (own);
    auto root = juce::ValueTree::readFromData (own.getData(), own.getSize());
    auto node = root.getChild (0);

    juce::MemoryOutputStream out;
    // The root is rebuilt with no properties and a single child, so only its first child is
    // carried over from the product's own chunk.
    writeNode (out, root.getType().toString(), 0, 1);
    // The node's header is written by hand, because its own writeToStream would store the old
    // child count and leave no room for the extra child.
    out.writeString (node.getType().toString());
    out.writeCompressedInt (node.getNumProperties());
    for (int i = 0; i < node.getNumProperties(); ++i)
    {
        out.writeString (node.getPropertyName (i).toString());
        node.getProperty (node.getPropertyName (i)).writeToStream (out);
    }
    out.writeCompressedInt (node.getNumChildren() + 1);
    for (const auto& child : node)
        child.writeToStream (out);
    // The count above already includes this child, so writeExtra must write exactly one complete
    // subtree.
    writeExtra (out, node);
    return out.getMemoryBlock();
}

juce::MemoryBlock hostileChunk (CantrelProcessor& product, int kind)
{
    switch (kind)
    {
        case 0: // 200,000 empty children
        case 1: // 16 million empty children (a 64 MB chunk)
            return chunkWithExtra (product,
                                   [kind] (juce::MemoryOutputStream& out, const juce::ValueTree&)
                                   {
                                       // Each empty "x" node takes 4 bytes: two for the string
                                       // with its terminator and one for each zero count.
                                       // 16,777,216 of them make 64 MiB, which the MB counter
                                       // shows as about 67.
                                       const int n = kind == 0 ? 200000 : 16 * 1024 * 1024;
                                       writeNode (out, "wide", 0, n);
                                       for (int i = 0; i < n; ++i)
                                           writeNode (out, "x", 0, 0);
                                   });
        case 2: // the product's own children repeated 200,000 times
            return chunkWithExtra (product,
                                   [] (juce::MemoryOutputStream& out, const juce::ValueTree& node)
                                   {
                                       writeNode (out, "copies", 0, 200000);
                                       // The total is 200,000, shared in turn among the children:
                                       // with four, each would be written 50,000 times. The node
                                       // must have at least one child for the remainder to be
                                       // defined.
                                       for (int i = 0; i < 200000; ++i)
                                           node.getChild (i % node.getNumChildren()).writeToStream (out);
                                   });
        case 3: // 200,000 distinct properties in one node
            return chunkWithExtra (product, [] (juce::MemoryOutputStream& out, const juce::ValueTree&)
                                   { writeNode (out, "many", 200000, 0); });
        case 4: // 63 levels deep, the deepest that is read
        case 5: // 200,000 levels deep
            return chunkWithExtra (product,
                                   [kind] (juce::MemoryOutputStream& out, const juce::ValueTree&)
                                   {
                                       // The root and the product's node are the first two levels,
                                       // so 61 more make 63.
                                       const int depth = kind == 4 ? 61 : 200000;
                                       // Every node but the last announces one child, and the node
                                       // written next becomes that child. A flat loop therefore
                                       // gives the nesting without recursing here.
                                       for (int i = 0; i < depth; ++i)
                                           writeNode (out, "n", 0, i + 1 < depth ? 1 : 0);
                                   });
        default:
            return {};
    }
}

void restoreHostileChunk (benchmark::State& state)
{
    CantrelProcessor product;
    product.setAsMasterProcessor (true);
    product.prepareToPlay (44100.0, 512);

    // Built once, outside the timing. The same product takes the chunk in every iteration, so
    // later restores start from the state the previous one left.
    const auto chunk = hostileChunk (product, (int) state.range (0));
    state.counters["MB"] = (double) chunk.getSize() / 1.0e6;

    for (auto _ : state)
        product.setStateInformation (chunk.getData(), (int) chunk.getSize());
}
} // namespace

// DenseRange includes both ends, so it runs kinds 0 to 5; a new case in hostileChunk also needs
// this range widened.
BENCHMARK (restoreHostileChunk)->DenseRange (0, 5)->Unit (benchmark::kMillisecond);
