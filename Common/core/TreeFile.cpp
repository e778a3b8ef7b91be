#include "core/TreeFile.h"

namespace
{
// Checks a tree stream the way the framework reads it, but against the bytes that are really there.
class TreeStreamChecker
{
public:
    TreeStreamChecker (const void* data, size_t numBytes)
        : bytes (static_cast<const juce::uint8*> (data))
        , end (numBytes)
    {
    }

    bool checkWholeStream() { return checkTree (0) && position == end; }

    /** Builds the tree from the stream as far as it is whole: every property and child read before the first
        damaged byte is kept, and `damaged` tells whether anything was lost (trailing bytes included). */
    juce::ValueTree salvage (bool& damaged)
    {
        auto tree = salvageTree (0);
        damaged = salvageFailed || position != end;
        return tree;
    }

private:
    // Deep enough for any real settings; a chain deeper than this is damage, and following it would
    // exhaust the stack of the recursive reader.
    static constexpr int maxDepth = 64;

    enum VarMarker
    {
        intMarker = 1,
        boolTrueMarker = 2,
        boolFalseMarker = 3,
        doubleMarker = 4,
        stringMarker = 5,
        int64Marker = 6,
        arrayMarker = 7,
        binaryMarker = 8,
        undefinedMarker = 9
    };

    size_t remaining() const { return end - position; }

    bool readByte (juce::uint8& result)
    {
        if (remaining() < 1)
            return false;

        result = bytes[position++];
        return true;
    }

    bool readCompressedInt (int& result)
    {
        juce::uint8 sizeByte = 0;

        if (!readByte (sizeByte))
            return false;

        const auto numBytes = (size_t) (sizeByte & 0x7f);

        if (numBytes > 4 || remaining() < numBytes)
            return false;

        juce::uint32 value = 0;

        for (size_t i = 0; i < numBytes; ++i)
            value |= (juce::uint32) bytes[position++] << (8 * i);

        result = (sizeByte & 0x80) != 0 ? -(int) value : (int) value;
        return true;
    }

    bool readNonEmptyString()
    {
        const auto start = position;

        while (position < end && bytes[position] != 0)
            ++position;

        if (position == end)
            return false;

        ++position;
        return position - start > 1;
    }

    bool checkVar (int depth)
    {
        int numBytes = 0;

        if (!readCompressedInt (numBytes) || numBytes < 0 || (size_t) numBytes > remaining())
            return false;

        if (numBytes == 0)
            return true;

        const auto varEnd = position + (size_t) numBytes;
        const auto marker = bytes[position++];

        switch (marker)
        {
            case intMarker:
                return numBytes == 5 && skipTo (varEnd);
            case int64Marker:
            case doubleMarker:
                return numBytes == 9 && skipTo (varEnd);
            case boolTrueMarker:
            case boolFalseMarker:
            case undefinedMarker:
                return numBytes == 1;
            case arrayMarker:
            {
                if (depth >= maxDepth)
                    return false;

                int count = 0;

                if (!readCompressedInt (count) || count < 0 || (size_t) count > varEnd - position)
                    return false;

                for (int i = 0; i < count; ++i)
                    if (position > varEnd || !checkVar (depth + 1))
                        return false;

                return position == varEnd;
            }
            case stringMarker:
            case binaryMarker:
            default:
                return skipTo (varEnd);
        }
    }

    bool skipTo (size_t newPosition)
    {
        if (newPosition > end)
            return false;

        position = newPosition;
        return true;
    }

    bool checkTree (int depth)
    {
        if (depth >= maxDepth || !readNonEmptyString())
            return false;

        int numProperties = 0;

        // Every property needs at least a one-character name, its terminator and a size byte.
        if (!readCompressedInt (numProperties) || numProperties < 0 || (size_t) numProperties > remaining() / 3)
            return false;

        for (int i = 0; i < numProperties; ++i)
            if (!readNonEmptyString() || !checkVar (depth))
                return false;

        int numChildren = 0;

        // Every child needs at least a one-character type, its terminator and two count bytes.
        if (!readCompressedInt (numChildren) || numChildren < 0 || (size_t) numChildren > remaining() / 4)
            return false;

        for (int i = 0; i < numChildren; ++i)
            if (!checkTree (depth + 1))
                return false;

        return true;
    }

public:
    /** The tree, or an invalid one on damage, with what lies beyond the bounds checked but not built. */
    juce::ValueTree readBounded (const TreeFile::Bounds& limits, bool& trimmed)
    {
        bounds = limits;
        auto tree = boundedTree (0);
        trimmed = wasTrimmed;
        return !boundedFailed && position == end ? tree : juce::ValueTree();
    }

private:
    juce::ValueTree boundedTree (int depth)
    {
        const auto typeStart = position;

        if (depth >= maxDepth || !readNonEmptyString())
            return boundedFailed = true, juce::ValueTree();

        juce::ValueTree tree{juce::Identifier (stringAt (typeStart))};
        ++itemsBuilt;
        int numProperties = 0;

        if (!readCompressedInt (numProperties) || numProperties < 0 || (size_t) numProperties > remaining() / 3)
            return boundedFailed = true, juce::ValueTree();

        for (int i = 0; i < numProperties; ++i)
        {
            const auto nameStart = position;

            if (!readNonEmptyString())
                return boundedFailed = true, juce::ValueTree();

            const auto varStart = position;

            if (!checkVar (depth))
                return boundedFailed = true, juce::ValueTree();

            if (i >= bounds.maxProperties || itemsBuilt >= bounds.maxItems)
            {
                wasTrimmed = true;
                continue;
            }

            juce::MemoryInputStream in (bytes + varStart, position - varStart, false);
            const auto name = juce::String::fromUTF8 (reinterpret_cast<const char*> (bytes + nameStart),
                                                      (int) (varStart - nameStart - 1));
            tree.setProperty (name, juce::var::readFromStream (in), nullptr);
            ++itemsBuilt;
        }

        int numChildren = 0;

        if (!readCompressedInt (numChildren) || numChildren < 0 || (size_t) numChildren > remaining() / 4)
            return boundedFailed = true, juce::ValueTree();

        for (int i = 0; i < numChildren; ++i)
        {
            if (i >= bounds.maxChildren || itemsBuilt >= bounds.maxItems)
            {
                wasTrimmed = true;

                if (!checkTree (depth + 1))
                    return boundedFailed = true, juce::ValueTree();

                continue;
            }

            auto child = boundedTree (depth + 1);

            if (boundedFailed)
                return {};

            tree.appendChild (child, nullptr);
        }

        return tree;
    }

    juce::String stringAt (size_t start) const
    {
        return juce::String::fromUTF8 (reinterpret_cast<const char*> (bytes + start), (int) (position - start - 1));
    }

    juce::ValueTree salvageTree (int depth)
    {
        const auto typeStart = position;

        if (depth >= maxDepth || !readNonEmptyString())
            return salvageFailed = true, juce::ValueTree();

        juce::ValueTree tree{juce::Identifier (stringAt (typeStart))};
        int numProperties = 0;

        if (!readCompressedInt (numProperties) || numProperties < 0 || (size_t) numProperties > remaining() / 3)
            return salvageFailed = true, tree;

        for (int i = 0; i < numProperties; ++i)
        {
            const auto nameStart = position;

            if (!readNonEmptyString())
                return salvageFailed = true, tree;

            const auto name = stringAt (nameStart);
            const auto varStart = position;

            if (!checkVar (depth))
                return salvageFailed = true, tree;

            juce::MemoryInputStream in (bytes + varStart, position - varStart, false);
            tree.setProperty (name, juce::var::readFromStream (in), nullptr);
        }

        int numChildren = 0;

        if (!readCompressedInt (numChildren) || numChildren < 0 || (size_t) numChildren > remaining() / 4)
            return salvageFailed = true, tree;

        for (int i = 0; i < numChildren; ++i)
        {
            auto child = salvageTree (depth + 1);

            if (child.isValid())
                tree.appendChild (child, nullptr);

            if (salvageFailed)
                return tree;
        }

        return tree;
    }

    const juce::uint8* bytes;
    size_t position = 0;
    size_t end;
    bool salvageFailed = false;

    TreeFile::Bounds bounds{};
    int itemsBuilt = 0;
    bool wasTrimmed = false, boundedFailed = false;
};

juce::File resolvedLinks (juce::File file)
{
    // A settings file the user made a link (to a synchronised folder, say) stays a link: the write goes to
    // what it points at. A bounded walk, so a loop of links ends.
    for (int i = 0; i < 16 && file.isSymbolicLink(); ++i)
        file = file.getLinkedTarget();

    return file;
}
} // namespace

bool TreeFile::isWellFormed (const void* data, size_t numBytes)
{
    return data != nullptr && TreeStreamChecker (data, numBytes).checkWholeStream();
}

juce::ValueTree TreeFile::readBounded (const void* data, size_t numBytes, const Bounds& bounds, bool& trimmed)
{
    trimmed = false;

    // Checked whole first, so that damage anywhere, in a skipped part too, refuses the stream as a whole.
    if (!isWellFormed (data, numBytes))
        return {};

    return TreeStreamChecker (data, numBytes).readBounded (bounds, trimmed);
}

bool TreeFile::write (const juce::ValueTree& tree, const juce::File& givenTarget)
{
    const auto target = resolvedLinks (givenTarget);

    if (target == juce::File() || target.isDirectory() || !target.getParentDirectory().createDirectory().wasOk())
        return false;

    // What cannot be read here could not have been read back either: it is left as it is.
    if (target.existsAsFile() && target.getSize() > 0 && !juce::FileInputStream (target).openedOk())
        return false;

    // Serialised first, so that the file write is one block whose every byte can be accounted for: the
    // stream reports a short write (a full disk, a size limit) only through its return value.
    juce::MemoryOutputStream bytes;
    tree.writeToStream (bytes);

    juce::TemporaryFile temporary (target);

    {
        juce::FileOutputStream stream (temporary.getFile(), 16384);

        if (!stream.openedOk() || !stream.write (bytes.getData(), bytes.getDataSize()))
            return false;

        stream.flush();

        if (stream.getStatus().failed())
            return false;
    }

    // A half-written temporary file is deleted with `temporary`, and the target stays as it was.
    if (temporary.getFile().getSize() != (juce::int64) bytes.getDataSize())
        return false;

    return temporary.overwriteTargetFileWithTemporary();
}

juce::ValueTree TreeFile::readSalvaging (const juce::File& source, bool& damaged)
{
    damaged = false;

    if (!source.existsAsFile() || source.getSize() == 0)
        return {};

    // Only the first bytes of an oversized file are looked at: a whole tree there is still read, and the
    // file counts as damaged.
    const auto size = source.getSize();
    juce::MemoryBlock data;
    {
        juce::FileInputStream in (source);

        if (!in.openedOk())
            return damaged = true, juce::ValueTree();

        in.readIntoMemoryBlock (data, (ssize_t) juce::jmin (size, maxFileBytes));
    }

    auto tree = TreeStreamChecker (data.getData(), data.getSize()).salvage (damaged);
    damaged = damaged || size > maxFileBytes;
    return tree;
}

juce::ValueTree TreeFile::readKeepingDamaged (const juce::File& source)
{
    // A file that cannot even be opened (its permissions, say) cannot be copied either: it is moved aside
    // whole, so the write that follows makes a new file rather than replacing what nobody could read.
    if (source.existsAsFile() && source.getSize() > 0 && !juce::FileInputStream (source).openedOk())
    {
        auto aside = unreadableCopyOf (source);
        if (aside.exists())
            aside = aside.getNonexistentSibling (false);

        source.moveFileTo (aside);
        return {};
    }

    bool damaged = false;
    auto tree = readSalvaging (source, damaged);

    if (damaged)
        source.copyFileTo (damagedCopyOf (source));

    return tree;
}

juce::File TreeFile::damagedCopyOf (const juce::File& file)
{
    return file.getSiblingFile (file.getFileName() + ".damaged");
}

juce::File TreeFile::unreadableCopyOf (const juce::File& file)
{
    return file.getSiblingFile (file.getFileName() + ".unreadable");
}

juce::ValueTree TreeFile::read (const juce::File& source)
{
    if (!source.existsAsFile() || source.getSize() > maxFileBytes)
        return {};

    juce::MemoryBlock data;

    if (!source.loadFileAsData (data) || !isWellFormed (data.getData(), data.getSize()))
        return {};

    return juce::ValueTree::readFromData (data.getData(), data.getSize());
}
