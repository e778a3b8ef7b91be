// Sample and track records: one node per audio file, in "Samples" for a file shorter than a minute and in
// "Tracks" for a longer one, keyed by the file's full path. The metadata of a file is read outside
// libraryLock; only the look-ups and edits of the trees happen inside it, so a lookup on the message thread
// waits for one insert at most, and a record added from the scanner and one added from the message thread
// never meet half-done: the insert looks the path up again, so one file never gets two records.

#include "library/LibraryManager.h"

#include "core/FileNaming.h"
#include "core/SafePaths.h"
#include "core/SharedConstants.h"
#include "online/DownloadPaths.h"

namespace
{
const juce::String nameCharacters{"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_"};

juce::String reducedName (const juce::File& file)
{
    return juce::File::createLegalFileName (file.getFileNameWithoutExtension()).retainCharacters (nameCharacters);
}

juce::ValueTree childWithPath (const juce::ValueTree& list, const juce::String& path)
{
    // The name is made once: made from text at every child, it is looked up in the shared pool of names each
    // time, which makes this walk (done under libraryLock, once or twice for each file a scan adds) several
    // times longer.
    static const juce::Identifier pathKey ("path");
    for (const auto& child : list)
        if (child.getProperty (pathKey).toString() == path)
            return child;
    return {};
}

void setWhenMissing (juce::ValueTree& record, const juce::Identifier& key, const juce::var& value)
{
    if (!record.hasProperty (key))
        record.setProperty (key, value, nullptr);
}

/** A path from a record, as a file: only absolute paths name one. */
juce::File fileOfPath (const juce::String& path)
{
    const auto cleaned = cleanFilePath (path);
    return juce::File::isAbsolutePath (cleaned) ? juce::File (cleaned) : juce::File();
}

std::unique_ptr<juce::Drawable> menuIcon (juce::Colour outline, bool list)
{
    juce::Path shape;
    if (list)
    {
        for (int row = 0; row < 3; ++row)
        {
            const auto y = 3.0f + 6.0f * (float) row;
            shape.addEllipse (0.0f, y - 1.0f, 2.0f, 2.0f);
            shape.addLineSegment ({5.0f, y, 18.0f, y}, 1.0f);
        }
    }
    else
    {
        shape.addTriangle (2.0f, 1.0f, 2.0f, 17.0f, 16.0f, 9.0f);
    }

    auto icon = std::make_unique<juce::DrawablePath>();
    icon->setPath (shape);
    icon->setFill (juce::Colours::transparentBlack);
    icon->setStrokeFill (outline);
    icon->setStrokeType (juce::PathStrokeType (1.5f));
    return icon;
}

/** Sub-menus of the sorted records by "artist": each record an item of its artist's sub-menu. */
juce::PopupMenu menuByArtist (const juce::ValueTree& list, int firstId, juce::Colour colour, juce::Colour iconColour,
                              bool listIcon)
{
    juce::PopupMenu result, pending;
    juce::String artist;

    const auto addPending = [&]
    {
        result.addSubMenu (artist, pending, true, menuIcon (iconColour, listIcon), false, 0);
        pending = {};
    };

    for (int i = 0; i < list.getNumChildren(); ++i)
    {
        const auto child = list.getChild (i);
        const auto childArtist = child.getProperty ("artist").toString();

        if (childArtist != artist && pending.getNumItems() > 0)
            addPending();

        artist = childArtist;
        pending.addColouredItem (firstId + i, child.getProperty ("title").toString(),
                                 colour.withRotatedHue ((float) i / 1000.0f), true, false, juce::Image());
    }

    if (pending.getNumItems() > 0)
        addPending();

    return result;
}
} // namespace

//==============================================================================
ValueTreeSorter::ValueTreeSorter (juce::String primaryKey, juce::String secondaryKey)
{
    if (primaryKey.isNotEmpty())
        primary = primaryKey;
    if (secondaryKey.isNotEmpty())
        secondary = secondaryKey;
}

int ValueTreeSorter::compareElements (const juce::ValueTree& a, const juce::ValueTree& b) const
{
    // Both sides are treated alike, so that the sort gets a strict weak order whatever the trees hold.
    if (!a.isValid() || !b.isValid())
        return (a.isValid() ? 1 : 0) - (b.isValid() ? 1 : 0);

    if (primary.isNull())
        return 0;

    auto result = a.getProperty (primary).toString().compareNatural (b.getProperty (primary).toString(), false);

    if (result == 0 && !secondary.isNull())
        result = a.getProperty (secondary).toString().compareNatural (b.getProperty (secondary).toString(), false);

    return result;
}

//==============================================================================
juce::ValueTree LibraryManager::addAudio (juce::File& file, bool readTags)
{
    // A store preview, not the user's audio.
    if (file.getFileNameWithoutExtension().endsWith ("_p"))
        return {};

    std::unique_ptr<juce::AudioFormatReader> audio (audioFormats.createReaderFor (file));
    if (audio == nullptr || audio->sampleRate <= 0.0)
        return {};

    const auto seconds = (juce::int64) ((double) audio->lengthInSamples / audio->sampleRate);
    audio.reset();

    return seconds >= 60 ? addTrack (file, readTags) : addSample (file, readTags);
}

juce::ValueTree LibraryManager::addSample (juce::File& file, bool readTags)
{
    if (!file.existsAsFile())
        return {};

    const auto path = file.getFullPathName();
    const auto legalName = juce::File::createLegalFileName (file.getFileNameWithoutExtension());

    juce::ValueTree existing, record;
    {
        const juce::ScopedLock sl (libraryLock);
        existing = childWithPath (samples, path);
        record = existing.isValid() ? existing.createCopy() : juce::ValueTree ("Sample");
    }

    record.setProperty ("title", legalName, nullptr)
        .setProperty ("filename", legalName, nullptr)
        .setProperty ("path", path, nullptr)
        .setProperty ("source", path, nullptr)
        .setProperty ("originalFile", path, nullptr)
        .setProperty ("artist", file.getParentDirectory().getFileName(), nullptr);

    buildBasicMetaData (record, readTags);

    const juce::ScopedLock sl (libraryLock);

    if (!existing.isValid() || existing.getParent() != samples)
        existing = childWithPath (samples, path);

    // The record the library holds is edited in place; a new one is stored as a copy.
    if (existing.isValid())
    {
        existing.copyPropertiesFrom (record, nullptr);
        record = existing;
    }
    else
    {
        samples.appendChild (record.createCopy(), nullptr);
    }

    sendChangeMessage();
    return record;
}

juce::ValueTree LibraryManager::addTrack (juce::File& file, bool readTags)
{
    if (!file.existsAsFile())
        return {};

    if (std::unique_ptr<juce::AudioFormatReader> (audioFormats.createReaderFor (file)) == nullptr)
        return {};

    const auto path = file.getFullPathName();

    juce::ValueTree existing, record;
    {
        const juce::ScopedLock sl (libraryLock);
        existing = childWithPath (tracks, path);
        record = existing.isValid() ? existing.createCopy() : juce::ValueTree ("Track");
    }

    record.setProperty ("path", path, nullptr).setProperty ("originalFile", path, nullptr);
    buildBasicMetaData (record, readTags);
    record.setProperty ("artist", file.getParentDirectory().getFileName(), nullptr);

    const juce::ScopedLock sl (libraryLock);

    if (!existing.isValid() || existing.getParent() != tracks)
        existing = childWithPath (tracks, path);

    if (existing.isValid())
    {
        existing.copyPropertiesFrom (record, nullptr);
        record = existing;
    }
    else
    {
        tracks.appendChild (record.createCopy(), nullptr);
    }

    return record;
}

void LibraryManager::buildBasicMetaData (juce::ValueTree& record, bool readTags)
{
    const auto file = fileOfPath (record.getProperty ("path").toString());
    if (file == juce::File() || !file.exists())
        return;

    std::unique_ptr<juce::AudioFormatReader> audio (audioFormats.createReaderFor (file));
    if (audio == nullptr || audio->sampleRate <= 0.0)
        return;

    const auto name = file.getFileNameWithoutExtension();
    const auto seconds = (double) (float) audio->lengthInSamples / audio->sampleRate;

    setWhenMissing (record, "filename", name);
    setWhenMissing (record, "name", name);
    setWhenMissing (record, "title", name);
    setWhenMissing (record, "source", file.getFullPathName());
    setWhenMissing (record, "length", seconds);
    setWhenMissing (record, "duration", seconds);
    setWhenMissing (record, "artist", file.getParentDirectory().getFileName());

    if (!readTags)
        return;

    const auto& tags = audio->metadataValues;
    if (tags.size() > 0)
    {
        const std::pair<const char*, juce::String> fields[] = {{"title", tags.getValue ("TIT2", name)},
                                                               {"artist", tags.getValue ("TPE1", "unknown")},
                                                               {"album", tags.getValue ("TALB", "unknown")},
                                                               {"genre", tags.getValue ("genre", {})}};
        for (const auto& [key, value] : fields)
            if (value.isNotEmpty())
                record.setProperty (key, value, nullptr);
    }

    if (record.getProperty ("artist").toString().isEmpty())
        record.setProperty ("artist", "unknown", nullptr);
}

void LibraryManager::updateTrackFileInfo (juce::ValueTree& track, juce::ValueTree& info)
{
    const auto file = fileOfPath (track.getProperty ("path").toString());
    if (file == juce::File() || !file.existsAsFile())
        return;

    std::unique_ptr<juce::AudioFormatReader> audio (audioFormats.createReaderFor (file));
    if (audio == nullptr || audio->sampleRate <= 0.0)
        return;

    // Milliseconds at the file's own rate.
    const auto durationMs = (double) audio->lengthInSamples / audio->sampleRate * 1000.0;
    const auto name = reducedName (file);

    const juce::ScopedLock sl (libraryLock);
    track.setProperty ("duration", durationMs, nullptr);

    if (info.isValid())
    {
        for (int i = info.getNumProperties(); --i >= 0;)
        {
            const auto key = info.getPropertyName (i);
            if (key != juce::Identifier ("path"))
                track.setProperty (key, info.getProperty (key).toString(), nullptr);
        }

        // The server's track fields; its duration is in seconds. The record itself is left as it came, so a
        // second call gives the same result.
        const auto fields = info.getChildWithName ("track");
        for (int i = fields.getNumChildren(); --i >= 0;)
        {
            const auto field = fields.getChild (i);
            const auto type = field.getType();
            if (type == juce::Identifier ("path"))
                continue;

            if (type == juce::Identifier ("duration"))
                track.setProperty (type, (double) field.getProperty ("value") * 1000.0, nullptr);
            else
                track.setProperty (type, field.getProperty ("value"), nullptr);
        }
    }
    else if (audio->metadataValues.size() > 0)
    {
        const auto& tags = audio->metadataValues;
        track.setProperty ("filename", name, nullptr)
            .setProperty ("title", tags.getValue ("TIT2", name), nullptr)
            .setProperty ("artist", tags.getValue ("TPE1", "unknown"), nullptr)
            .setProperty ("album", tags.getValue ("TALB", "unknown"), nullptr);
    }

    sendChangeMessage();
}

juce::ValueTree LibraryManager::getOrCreateTrackWithPath (juce::String path)
{
    path = cleanFilePath (path).replace ("file://localhost", {}).replace ("file:///", "/");
    path = juce::URL::removeEscapeChars (path);

    if (juce::URL::isProbablyAWebsiteURL (path) || !juce::File::isAbsolutePath (path))
        return {};

    const juce::File file (path);
    if (!file.exists())
        return {};

    const juce::ScopedLock sl (libraryLock);

    for (const auto& list : {samples, tracks})
        if (auto found = childWithPath (list, path); found.isValid())
            return found;

    juce::ValueTree track ("Track");
    track.setProperty ("path", path, nullptr)
        .setProperty ("artist", "unknown", nullptr)
        .setProperty ("filename", reducedName (file), nullptr);
    tracks.appendChild (track, nullptr);
    return track;
}

bool LibraryManager::existsInLibrary (const juce::String& title)
{
    const juce::ScopedLock sl (libraryLock);
    for (int i = library.getNumChildren(); --i >= 0;)
        for (const auto& child : library.getChild (i))
            if (child.getProperty ("title").toString() == title)
                return true;
    return false;
}

bool LibraryManager::existsInLibrary (const juce::File& file)
{
    const auto path = file.getFullPathName();
    const juce::ScopedLock sl (libraryLock);
    for (int i = library.getNumChildren(); --i >= 0;)
        if (childWithPath (library.getChild (i), path).isValid())
            return true;
    return false;
}

bool LibraryManager::existsInLibrary (const juce::File& file, const juce::String&) { return existsInLibrary (file); }

void LibraryManager::deleteItem (juce::ValueTree record)
{
    // Records come from files and replies: only the system's own per-user files are ever deleted.
    const auto file = fileOfPath (record.getProperty ("path").toString());
    if (file.existsAsFile() && cantrel::isInsideFolder (file, appDir()))
        file.deleteFile();

    if (record.hasProperty ("preview_link"))
    {
        const auto preview = getLocalFileForDownload (juce::URL (record.getProperty ("preview_link").toString()));
        if (preview != juce::File() && preview.existsAsFile() && cantrel::isInsideFolder (preview, appDir()))
            preview.deleteFile();
    }
    else if (record.hasProperty ("id"))
    {
        getAsset ((int) record.getProperty ("id"));
    }

    {
        const juce::ScopedLock sl (libraryLock);
        auto parent = record.getParent();
        parent.removeChild (record, nullptr);
    }

    sendChangeMessage();
}

void LibraryManager::addOrUpdateClip (juce::ValueTree clip)
{
    // A store record names no local file of its own: its file is where its link downloads to.
    clip = clip.createCopy();
    clip.removeProperty ("path", nullptr);

    const auto link = clip.hasProperty ("preview_link") ? clip.getProperty ("preview_link").toString()
                                                        : clip.getProperty ("download_link").toString();
    if (link.isEmpty())
        return;

    const auto local = getLocalFileForDownload (juce::URL (link));
    if (local == juce::File() || !local.existsAsFile())
        return;

    const auto path = local.getFullPathName();
    clip.setProperty ("path", path, nullptr);

    const double length = clip.getProperty ("length", 0.0);

    const juce::ScopedLock sl (libraryLock);
    auto list = length >= 60.0 ? tracks : samples;
    if (auto found = childWithPath (list, path); found.isValid())
    {
        for (int i = 0; i < clip.getNumProperties(); ++i)
            found.setProperty (clip.getPropertyName (i), clip.getProperty (clip.getPropertyName (i)), nullptr);
    }
    else
    {
        list.appendChild (clip, nullptr);
    }
}

void LibraryManager::sortSamples()
{
    // A scan or the reader holds the lock for a long time: the menu then follows the stored order.
    const juce::ScopedTryLock sl (libraryLock);
    if (!sl.isLocked())
        return;

    ValueTreeSorter sorter ("artist", "title");
    samples.sort (sorter, nullptr, false);
}

juce::PopupMenu LibraryManager::getSamplesMenu()
{
    sortSamples();

    // While a scan holds the lock the records are changing under it: no menu until it is done, rather than
    // the message thread waiting for the whole walk or reading a tree another thread edits.
    const juce::ScopedTryLock sl (libraryLock);
    if (!sl.isLocked())
        return {};

    return menuByArtist (samples, 100000, juce::Colours::lightblue, juce::Colours::lightgrey, false);
}

juce::PopupMenu LibraryManager::getTracksMenu()
{
    const juce::ScopedLock sl (libraryLock);
    ValueTreeSorter sorter ("artist", "title");
    tracks.sort (sorter, nullptr, false);
    return menuByArtist (tracks, 1, juce::Colours::lightseagreen, juce::Colours::grey, true);
}

juce::StringArray LibraryManager::getArtistList()
{
    juce::StringArray artists;
    const juce::ScopedLock sl (libraryLock);
    for (const auto& track : tracks)
        artists.addIfNotAlreadyThere (track.getProperty ("artist").toString(), false);
    return artists;
}
