#pragma once

// Reading and writing a ValueTree as the framework's binary tree stream, the format of the settings and
// user-data files. Both ends treat the disk as unreliable: a write goes to a temporary file beside the
// target that replaces it only once every byte is out, so a failed write leaves the old file whole; a read
// checks the whole structure against the file's size before the framework builds a tree from it, so a
// truncated or corrupt file reads as nothing instead of as half a tree, a huge allocation or a crash.

#include <juce_data_structures/juce_data_structures.h>

struct TreeFile
{
    /** Files above this size are not settings or user data; they read as nothing. */
    static constexpr juce::int64 maxFileBytes = 64 * 1024 * 1024;

    /** Writes the tree to the file through a temporary file; false when any step failed, in which case the
        target is as it was before. A target that exists but cannot be opened for reading is left alone.
        Creates the target's folder when missing. A target that is a symbolic link stays one: the file it
        leads to is replaced. */
    static bool write (const juce::ValueTree& tree, const juce::File& target);

    /** The tree stored in the file, or an invalid tree when the file is missing, unreadable, too large or
        not exactly one well-formed tree stream. */
    static juce::ValueTree read (const juce::File& source);

    /** As much of the tree as the file holds whole: every property and child before the first damaged byte
        (of the first maxFileBytes of an oversized file). `damaged` is set when anything could not be read,
        trailing bytes after a whole tree included. A missing or empty file is not damaged: it reads as an
        invalid tree. */
    static juce::ValueTree readSalvaging (const juce::File& source, bool& damaged);

    /** readSalvaging for a file that is written back later: when it is damaged, a copy of it is kept beside
        it as "<name>.damaged" first, and a file that cannot be opened at all is moved aside as
        "<name>.unreadable" (or a free name next to it), so that what could not be read is never lost to the
        next write. */
    static juce::ValueTree readKeepingDamaged (const juce::File& source);

    static juce::File damagedCopyOf (const juce::File& file);
    static juce::File unreadableCopyOf (const juce::File& file);

    /** True when the bytes hold exactly one well-formed tree stream, with every count and size inside the data. */
    static bool isWellFormed (const void* data, size_t numBytes);

    /** How much of a tree from outside is built: at most maxChildren children and maxProperties properties in
        any one node, and at most maxItems nodes and properties in all. */
    struct Bounds
    {
        int maxChildren, maxProperties, maxItems;
    };

    /** The tree of a well-formed stream with whatever lies beyond `bounds` skipped (checked, never built), so
        that neither the read nor anything done with the tree afterwards grows with the size of the stream;
        `trimmed` says whether anything was skipped. An invalid tree when the bytes are not exactly one
        well-formed tree stream. */
    static juce::ValueTree readBounded (const void* data, size_t numBytes, const Bounds& bounds, bool& trimmed);
};
