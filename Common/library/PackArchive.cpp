#include "library/PackArchive.h"

#include "core/FileNaming.h"
#include "core/SafePaths.h"

namespace
{
// An entry name from an archive, with the separators of any system made ours.
juce::String normalisedEntryName (const juce::String& name) { return name.replaceCharacter ('\\', '/'); }

/** True when the file holds exactly the entry's bytes. */
bool holdsEntry (juce::ZipFile& zip, int index, const juce::File& file)
{
    const auto* entry = zip.getEntry (index);
    if (!file.existsAsFile() || file.getSize() != entry->uncompressedSize)
        return false;

    std::unique_ptr<juce::InputStream> in (zip.createStreamForEntry (index));
    juce::FileInputStream current (file);
    if (in == nullptr || !current.openedOk())
        return false;

    char a[8192], b[8192];
    for (;;)
    {
        const auto n = in->read (a, sizeof (a));
        if (n <= 0)
            return current.isExhausted();
        if (current.read (b, n) != n || std::memcmp (a, b, (size_t) n) != 0)
            return false;
    }
}

bool writeEntry (juce::ZipFile& zip, int index, const juce::File& target, const juce::File& root)
{
    const auto* entry = zip.getEntry (index);

    // The size an archive declares is outside input: an entry that would fill the disk is not written.
    if (entry->uncompressedSize < 0 || entry->uncompressedSize >= root.getBytesFreeOnVolume() - 1024 * 1024)
        return false;

    std::unique_ptr<juce::InputStream> in (zip.createStreamForEntry (index));

    if (in == nullptr || !target.getParentDirectory().createDirectory())
        return false;

    // Through a temporary file, so an entry that fails half-way leaves an earlier version of the file whole.
    juce::TemporaryFile temporary (target);
    {
        juce::FileOutputStream out (temporary.getFile());

        if (!out.openedOk())
            return false;

        out.writeFromInputStream (*in, entry->uncompressedSize);
        out.flush();

        if (out.getStatus().failed())
            return false;
    }

    return temporary.overwriteTargetFileWithTemporary();
}
} // namespace

namespace PackArchive
{
const juce::StringArray& folderNames()
{
    // Not "Library": its files are the catalogue that the library writes back at exit.
    static const juce::StringArray names{"Presets", "Samples", "Downloads"};
    return names;
}

bool isEntryAllowed (const juce::String& name)
{
    if (name.isEmpty() || name.startsWithChar ('/') || name.containsChar (':'))
        return false;

    auto parts = juce::StringArray::fromTokens (name, "/", "");

    if (name.endsWithChar ('/'))
        parts.remove (parts.size() - 1);

    if (parts.size() < 2 || !folderNames().contains (parts[0]))
        return false;

    for (const auto& part : parts)
        if (part.isEmpty() || part == "." || part == "..")
            return false;

    return true;
}

Result install (const juce::File& archive, const juce::File& root)
{
    Result result;
    juce::ZipFile zip (archive);

    const auto numEntries = zip.getNumEntries();
    if (numEntries == 0 || numEntries > maxEntries)
        return result;

    juce::int64 totalBytes = 0;
    for (int i = 0; i < numEntries; ++i)
        totalBytes += juce::jmax ((juce::int64) 0, zip.getEntry (i)->uncompressedSize);
    if (totalBytes > maxTotalBytes)
        return result;

    result.opened = true;

    for (int i = 0; i < numEntries; ++i)
    {
        const auto* entry = zip.getEntry (i);
        const auto name = normalisedEntryName (entry->filename);

        if (entry->isSymbolicLink || !isEntryAllowed (name))
        {
            ++result.refused;
            continue;
        }

        const auto target = root.getChildFile (name);
        const auto packFolder = root.getChildFile (name.upToFirstOccurrenceOf ("/", false, false));

        // A link already in the folders must not carry the write elsewhere.
        if (!cantrel::isInsideFolder (target, packFolder))
        {
            ++result.refused;
            continue;
        }

        if (name.endsWithChar ('/'))
        {
            if (!target.createDirectory())
                result.failed = true;
            continue;
        }

        if (target.exists() && holdsEntry (zip, i, target))
        {
            ++result.unchanged;
            continue;
        }

        // What is there may be the user's: the archive's file goes beside it.
        const auto destination = target.exists() ? cantrel::freeSiblingOf (target) : target;

        if (writeEntry (zip, i, destination, root))
        {
            ++result.written;
            if (destination != target)
                result.keptBeside.add (destination.getRelativePathFrom (root));
        }
        else
        {
            result.failed = true;
        }
    }

    return result;
}
} // namespace PackArchive
