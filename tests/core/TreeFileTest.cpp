/*
 * Checks how value trees are kept on disk: writing and reading back, telling complete streams from
 * cut ones, and refusing files that are missing or too big. One sample tree with many property
 * types and nested children serves both the round trip and the truncation test. Failure shows as
 * an invalid tree from read() and as false from write() and isWellFormed().
 */
#include "core/TreeFile.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

namespace
{
juce::ValueTree everyKindOfValue()
{
    juce::ValueTree tree ("Settings");
    tree.setProperty ("int", 42, nullptr);
    // The cast applies before the shift, so the shift is done in 64 bits; the result doesn't fit a
    // 32-bit int.
    tree.setProperty ("int64", (juce::int64) 1 << 40, nullptr);
    tree.setProperty ("double", 0.125, nullptr);
    tree.setProperty ("yes", true, nullptr);
    tree.setProperty ("no", false, nullptr);
    // CharPointer_UTF8 is needed because juce::String expects a plain char pointer to hold ASCII.
    tree.setProperty ("text", juce::String (juce::CharPointer_UTF8 ("gr\xc3\xbc\xc3\x9f dich")), nullptr);
    tree.setProperty ("empty", juce::String(), nullptr);
    // The length is passed explicitly because the data contains a zero byte.
    tree.setProperty ("binary", juce::var (juce::MemoryBlock ("\x01\x02\x00\x03", 4)), nullptr);
    tree.setProperty ("array", juce::Array<juce::var>{1, "two", juce::Array<juce::var>{3.0}}, nullptr);
    tree.setProperty ("void", juce::var(), nullptr);

    juce::ValueTree child ("midiMap");
    child.setProperty ("cc", 7, nullptr);
    child.appendChild (juce::ValueTree ("entry"), nullptr);
    tree.appendChild (child, nullptr);
    return tree;
}

juce::MemoryBlock streamOf (const juce::ValueTree& tree)
{
    juce::MemoryOutputStream out;
    tree.writeToStream (out);
    // Copies just the bytes written, not spare capacity, so the block's size is the exact stream
    // length.
    return out.getMemoryBlock();
}
} // namespace

TEST (TreeFile, EveryKindOfValueRoundTrips)
{
    // The test doesn't create a/b itself, so write() has to make missing parent folders.
    const auto file = cantrel::test::testHome().getChildFile ("a/b/tree.settings");
    ASSERT_TRUE (TreeFile::write (everyKindOfValue(), file));

    const auto read = TreeFile::read (file);
    EXPECT_TRUE (read.isEquivalentTo (everyKindOfValue()));
}

TEST (TreeFile, WellFormedStreamsPassAndEveryShorterPrefixFails)
{
    const auto data = streamOf (everyKindOfValue());
    ASSERT_TRUE (TreeFile::isWellFormed (data.getData(), data.getSize()));

    // Runs from the empty stream to one byte short of the end, so even the loss of the last byte
    // has to be noticed.
    for (size_t length = 0; length < data.getSize(); ++length)
        EXPECT_FALSE (TreeFile::isWellFormed (data.getData(), length)) << length;
}

TEST (TreeFile, ReplacingWritesLeaveNoTemporaryFiles)
{
    const auto folder = cantrel::test::testHome().getChildFile ("replace");
    const auto file = folder.getChildFile ("tree");

    for (int i = 0; i < 3; ++i)
    {
        juce::ValueTree tree ("T");
        tree.setProperty ("round", i, nullptr);
        ASSERT_TRUE (TreeFile::write (tree, file));
        EXPECT_EQ (TreeFile::read (file).getProperty ("round"), juce::var (i));
    }

    // Hidden entries count too. The folder is used by this test alone, so files of the others
    // don't disturb the count.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
}

TEST (TreeFile, MissingOrOversizedFilesReadAsNothing)
{
    EXPECT_FALSE (TreeFile::read (cantrel::test::testHome().getChildFile ("missing")).isValid());
    EXPECT_FALSE (TreeFile::read (juce::File()).isValid());
    EXPECT_FALSE (TreeFile::write (juce::ValueTree ("T"), juce::File()));

    const auto big = cantrel::test::testHome().getChildFile ("big");
    {
        // The inner scope closes and so flushes the stream before read(). Seeking to the limit and
        // adding one byte gives a file of maxFileBytes + 1 bytes without writing the rest.
        juce::FileOutputStream out (big);
        ASSERT_TRUE (out.openedOk());
        ASSERT_TRUE (out.setPosition (TreeFile::maxFileBytes));
        out.writeByte (0);
    }

    EXPECT_FALSE (TreeFile::read (big).isValid());
}
