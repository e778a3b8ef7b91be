#include "library/PackArchive.h"

#include "core/FileNaming.h"
#include "core/SafePaths.h"
#include "core/SharedConstants.h"

#include <memory>
#include <set>
#include <vector>

namespace
{
constexpr int copyBlockBytes = 64 * 1024;

/** What is left free on the disk after an install, for everything else that writes there. */
constexpr juce::int64 spareDiskBytes = 1024 * 1024;

using StopQuery = std::function<bool()>;

// An entry name from an archive, with the separators of any system made ours.
juce::String normalisedEntryName (const juce::String& name) { return name.replaceCharacter ('\\', '/'); }

/** The name as a path, whether it names a folder ("a/b/") or a file ("a/b"): two entries of one path clash. */
juce::String pathOf (const juce::String& name) { return name.trimCharactersAtEnd ("/"); }

bool hasInvisibleControl (const juce::String& part)
{
    // The name rule refuses the C0 controls and DEL; the C1 controls are as invisible in a file name.
    for (auto p = part.getCharPointer(); !p.isEmpty(); ++p)
        if (*p >= 0x80 && *p <= 0x9f)
            return true;
    return false;
}

void refuse (PackArchive::Result& result, const juce::String& name)
{
    ++result.refused;
    if (result.refusedNames.size() < PackArchive::maxNamedRefusals)
        result.refusedNames.add (name);
}

bool asked (const StopQuery& shouldStop) { return shouldStop != nullptr && shouldStop(); }

/** True when the file holds exactly the entry's bytes. */
bool holdsEntry (juce::ZipFile& zip, int index, juce::int64 size, const juce::File& file, const StopQuery& shouldStop)
{
    if (!file.existsAsFile() || file.getSize() != size)
        return false;

    std::unique_ptr<juce::InputStream> in (zip.createStreamForEntry (index));
    juce::FileInputStream current (file);
    if (in == nullptr || !current.openedOk())
        return false;

    juce::HeapBlock<char> a (copyBlockBytes), b (copyBlockBytes);
    for (juce::int64 done = 0; done < size;)
    {
        if (asked (shouldStop))
            return false;
        const auto n = in->read (a.get(), (int) juce::jmin ((juce::int64) copyBlockBytes, size - done));
        if (n <= 0 || current.read (b.get(), n) != n || std::memcmp (a.get(), b.get(), (size_t) n) != 0)
            return false;
        done += n;
    }
    return true;
}

enum class Copy
{
    done,
    failed,
    stopped
};

/** Writes exactly the size the entry declares to the file: an entry whose data ends sooner is damaged. */
Copy copyEntry (juce::ZipFile& zip, int index, juce::int64 size, const juce::File& file, const StopQuery& shouldStop)
{
    std::unique_ptr<juce::InputStream> in (zip.createStreamForEntry (index));
    juce::FileOutputStream out (file);
    if (in == nullptr || !out.openedOk())
        return Copy::failed;

    juce::HeapBlock<char> block (copyBlockBytes);
    for (juce::int64 done = 0; done < size;)
    {
        if (asked (shouldStop))
            return Copy::stopped;
        const auto n = in->read (block.get(), (int) juce::jmin ((juce::int64) copyBlockBytes, size - done));
        if (n <= 0 || !out.write (block.get(), (size_t) n))
            return Copy::failed;
        done += n;
    }

    out.flush();
    return out.getStatus().wasOk() ? Copy::done : Copy::failed;
}

/** An allowed file entry and where it goes. */
struct FileEntry
{
    int index = 0;
    juce::int64 size = 0;
    juce::File target;
};

/** An entry written whole to its temporary file, waiting for its place. */
struct Staged
{
    juce::File destination;
    bool beside = false;
    std::unique_ptr<juce::TemporaryFile> temporary;
};

/** The writing of one archive: the entries staged beside their places, the names taken, the folders made. */
class Installation
{
public:
    Installation (juce::ZipFile& zipToUse, const juce::File& rootToUse, const StopQuery& stop)
        : zip (zipToUse)
        , root (rootToUse)
        , shouldStop (stop)
    {
    }

    /** Every file the archive names is taken from the start, so a copy that goes beside a file of the user's
        never takes the name of one of the archive's own files. */
    void claim (const juce::File& file) { taken.insert (file.getFullPathName()); }

    Copy stage (const FileEntry& entry, PackArchive::Result& result)
    {
        if (entry.target.exists() && holdsEntry (zip, entry.index, entry.size, entry.target, shouldStop))
        {
            ++result.unchanged;
            return Copy::done;
        }
        if (asked (shouldStop))
            return Copy::stopped;

        // What is there may be the user's: the archive's file goes beside it.
        Staged staged;
        staged.beside = entry.target.exists();
        staged.destination = staged.beside ? freeSiblingOf (entry.target) : entry.target;
        claim (staged.destination);

        if (!makeFolder (staged.destination.getParentDirectory()))
            return Copy::failed;

        // Hidden, and of a kind no listing or scan looks for, while it waits for its place.
        staged.temporary = std::make_unique<juce::TemporaryFile> (
            staged.destination.getSiblingFile (staged.destination.getFileName() + ".partial"),
            juce::TemporaryFile::useHiddenFile);
        const auto copy = copyEntry (zip, entry.index, entry.size, staged.temporary->getFile(), shouldStop);
        if (copy == Copy::done)
            waiting.push_back (std::move (staged));
        return copy;
    }

    /** Every staged file takes its place. */
    bool commit (const juce::StringArray& folders, PackArchive::Result& result)
    {
        bool ok = true;
        for (const auto& folder : folders)
            ok = root.getChildFile (folder).createDirectory().wasOk() && ok;

        for (auto& staged : waiting)
        {
            // A file that appeared meanwhile is not replaced either.
            if (!staged.beside && staged.destination.exists())
            {
                staged.beside = true;
                staged.destination = freeSiblingOf (staged.destination);
            }
            if (!staged.temporary->getFile().moveFileTo (staged.destination))
            {
                ok = false;
                continue;
            }
            ++result.written;
            if (staged.beside)
                result.keptBeside.add (staged.destination.getRelativePathFrom (root));
        }
        waiting.clear();
        madeFolders.clear();
        return ok;
    }

    /** Removes the temporary files and the folders this install made (those still empty). */
    void abandon()
    {
        waiting.clear();
        for (int i = madeFolders.size(); --i >= 0;)
            if (madeFolders[i].isDirectory())
                madeFolders[i].deleteFile();
        madeFolders.clear();
    }

    ~Installation() { abandon(); }

private:
    juce::File freeSiblingOf (const juce::File& file) const
    {
        const auto stem = file.getFileNameWithoutExtension(), extension = file.getFileExtension();
        for (int n = 2;; ++n)
        {
            const auto sibling = file.getSiblingFile (stem + " (" + juce::String (n) + ")" + extension);
            if (taken.count (sibling.getFullPathName()) == 0 && !sibling.exists())
                return sibling;
        }
    }

    bool makeFolder (const juce::File& folder)
    {
        juce::Array<juce::File> missing;
        for (auto f = folder; f.isAChildOf (root) && !f.exists(); f = f.getParentDirectory())
            missing.insert (0, f);
        madeFolders.addArray (missing);
        return folder.createDirectory().wasOk() && folder.isDirectory();
    }

    juce::ZipFile& zip;
    const juce::File root;
    const StopQuery& shouldStop;
    std::set<juce::String> taken;
    std::vector<Staged> waiting;
    juce::Array<juce::File> madeFolders;
};
} // namespace

namespace PackArchive
{
const juce::StringArray& folderNames()
{
    // The content a pack brings: its presets (and their artwork) and its samples. Not the downloads, where a
    // file would stand in for one the store has yet to send (another user's picture, a clip), nor the
    // library's catalogue, the settings or anything else of the per-user folder.
    static const juce::StringArray names{"Presets", "Samples"};
    return names;
}

bool isEntryAllowed (const juce::String& name)
{
    if (name.isEmpty() || name.startsWithChar ('/'))
        return false;

    auto parts = juce::StringArray::fromTokens (name, "/", "");

    if (name.endsWithChar ('/'))
        parts.remove (parts.size() - 1);

    if (parts.size() < 2 || !folderNames().contains (parts[0]))
        return false;

    for (const auto& part : parts)
        if (!cantrel::isLegalNameSegment (part) || hasInvisibleControl (part))
            return false;

    return true;
}

juce::int64 maxBytesFor (const juce::String& entryName)
{
    const auto extension = juce::File::createFileWithoutCheckingPath (entryName).getFileExtension().toLowerCase();
    if (extension == ".fx")
        return maxPresetBytes;
    if (audio_exts.contains (extension))
        return maxAudioBytes;
    if (image_exts.contains (extension))
        return maxImageBytes;
    return maxOtherBytes;
}

Result install (const juce::File& archive, const juce::File& root, const std::function<bool()>& shouldStop)
{
    Result result;
    juce::ZipFile zip (archive);

    const auto numEntries = zip.getNumEntries();
    if (numEntries == 0)
        result.refusal = Refusal::unreadable;
    else if (numEntries > maxEntries)
        result.refusal = Refusal::tooManyEntries;

    // Everything is weighed before anything is written.
    std::set<juce::String> names;
    std::vector<FileEntry> files;
    juce::StringArray folders;
    juce::int64 totalBytes = 0;

    for (int i = 0; i < numEntries && result.refusal == Refusal::none; ++i)
    {
        const auto* entry = zip.getEntry (i);
        const auto name = normalisedEntryName (entry->filename);

        // A repeated name is no pack's: the second copy could only go beside the first, as if it were the user's.
        if (!names.insert (pathOf (name)).second)
        {
            result.refusal = Refusal::repeatedName;
            break;
        }

        if (entry->isSymbolicLink || !isEntryAllowed (name))
        {
            refuse (result, name);
            continue;
        }

        const auto target = root.getChildFile (name);

        // A link already in the folders must not carry the write elsewhere.
        if (!cantrel::isInsideFolder (target, root.getChildFile (name.upToFirstOccurrenceOf ("/", false, false))))
        {
            refuse (result, name);
            continue;
        }

        if (name.endsWithChar ('/'))
        {
            folders.add (pathOf (name));
            continue;
        }

        // A size of 4 GB or more reads as negative.
        const auto size = entry->uncompressedSize;
        if (size < 0 || size > maxBytesFor (name))
        {
            result.refusal = Refusal::fileTooLarge;
            break;
        }

        totalBytes += size;
        files.push_back ({i, size, target});
    }

    if (result.refusal == Refusal::none
        && (totalBytes > maxTotalBytes
            || (totalBytes > freeExpansionBytes
                && totalBytes > maxExpansion * juce::jmax ((juce::int64) 1, archive.getSize()))))
        result.refusal = Refusal::tooLarge;

    if (result.refusal == Refusal::none && totalBytes > root.getBytesFreeOnVolume() - spareDiskBytes)
        result.refusal = Refusal::noRoom;

    if (result.refusal != Refusal::none)
        return result;

    result.opened = true;

    Installation installation (zip, root, shouldStop);
    for (const auto& file : files)
        installation.claim (file.target);

    for (const auto& file : files)
    {
        const auto copy = installation.stage (file, result);
        result.stopped = copy == Copy::stopped;
        result.failed = copy == Copy::failed;
        if (result.stopped || result.failed)
            break;
    }

    result.stopped = result.stopped || asked (shouldStop);
    if (result.stopped || result.failed)
    {
        installation.abandon();
        result.unchanged = 0;
        return result;
    }

    result.failed = !installation.commit (folders, result);
    return result;
}
} // namespace PackArchive
