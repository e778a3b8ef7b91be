#pragma once

// Pack archives: zip files whose entry paths are relative to the per-user folder. The library installs one
// when its download arrives (on its installer's thread), and the start-up installs those left waiting in the
// per-user folder. An archive is outside input:
// - an entry is written only below the preset and sample folders, under names a user could type, never by an
//   absolute path, a ".." part or a link, and never through a link already on disk that leads out of its
//   folder; other entries are skipped;
// - an archive that names one entry twice, has too many entries, or would expand past what packs hold (per
//   kind of file, in total, or far beyond its own size) writes nothing;
// - it never replaces a file already there, which may be the user's own work: an entry whose file exists with
//   other content is written beside it under a free name ("Mine (2).fx"), and one whose file already holds
//   its content is left as it is;
// - every entry is first written whole to a hidden temporary file beside its place, and only once all of them
//   are do they take their places: an archive that fails or is stopped half-way leaves nothing behind.

#include <juce_core/juce_core.h>

#include <functional>

namespace PackArchive
{
/** The folders of the per-user folder an archive may write into: "Presets" and "Samples". */
const juce::StringArray& folderNames();

/** True for a relative entry path ('/' separators) below one of folderNames() whose every part is a name a
    user could type: not empty, "." or "..", no separator, no character the file systems refuse and no control
    character. */
bool isEntryAllowed (const juce::String& name);

//==============================================================================
// What a pack holds. Presets are small XML files, samples are audio, artwork is a picture; no real pack
// reaches these bounds, and an archive that does is refused whole.

constexpr int maxEntries = 20000;

/** A preset file (".fx"): the preset reader refuses larger ones. */
constexpr juce::int64 maxPresetBytes = (juce::int64) 8 * 1024 * 1024;

/** An audio file: the web client downloads nothing larger. */
constexpr juce::int64 maxAudioBytes = (juce::int64) 512 * 1024 * 1024;

/** A picture: the picture loader reads nothing larger. */
constexpr juce::int64 maxImageBytes = (juce::int64) 64 * 1024 * 1024;

/** Any other file (a note, a licence). */
constexpr juce::int64 maxOtherBytes = (juce::int64) 16 * 1024 * 1024;

/** The whole of what an archive writes. */
constexpr juce::int64 maxTotalBytes = (juce::int64) 2 * 1024 * 1024 * 1024;

/** Past this many bytes written, an archive may expand to no more than maxExpansion times its own size: audio
    and XML compress a few times over, only a crafted archive a hundred times. */
constexpr juce::int64 freeExpansionBytes = (juce::int64) 64 * 1024 * 1024;
constexpr int maxExpansion = 100;

/** The largest file an entry of that name may expand to, by its kind (its extension, any case). */
juce::int64 maxBytesFor (const juce::String& entryName);

/** How many skipped entries a result names (the rest are only counted). */
constexpr int maxNamedRefusals = 3;

//==============================================================================
/** Why an archive wrote nothing. */
enum class Refusal
{
    none,
    unreadable,     // not a zip archive, or one without entries
    tooManyEntries, // more than maxEntries
    repeatedName,   // two entries of the same name
    fileTooLarge,   // an entry larger than its kind allows
    tooLarge,       // more than maxTotalBytes in all, or more than maxExpansion times the archive
    noRoom          // more than the disk holds
};

struct Result
{
    bool opened = false;  // the archive could be read and is within the limits
    bool failed = false;  // an allowed entry could not be written: nothing was
    bool stopped = false; // asked to stop before its files took their places: nothing was written
    Refusal refusal = Refusal::none;
    int written = 0;                // files written (those beside an existing file included)
    int refused = 0;                // entries skipped by the rules
    juce::StringArray refusedNames; // the first maxNamedRefusals of them, as the archive names them
    int unchanged = 0;              // entries whose file already held exactly their content
    juce::StringArray keptBeside;   // entries written under a free name beside a file of their name, as written

    /** Files of the archive that are on disk now, written or already there. */
    int installed() const { return written + unchanged; }

    /** Read whole, with every allowed entry written. */
    bool succeeded() const { return opened && !failed && !stopped; }
};

/** Writes the allowed entries of the archive below root (see above). shouldStop, when given, is asked between
    entries and between blocks of a large entry; once it answers true the install ends writing nothing. Any
    thread; the library runs it on its installer's thread. */
Result install (const juce::File& archive, const juce::File& root, const std::function<bool()>& shouldStop = {});
} // namespace PackArchive
