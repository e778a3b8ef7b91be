#pragma once

// Pack archives: zip files whose entry paths are relative to the per-user folder. The library installs one
// when its download arrives, and the start-up installs those left waiting in the per-user folder. An archive
// is outside input: an entry is written only below one of the pack folders, never by an absolute path, a
// ".." part or a link, and never through a link already on disk that leads out of its folder; an archive
// with too many entries or more bytes than a pack can hold writes nothing. Nor does it ever replace a file
// already there, which may be the user's own work: an entry whose file exists with other content is
// written beside it under a free name ("Mine (2).fx"), and one whose file already holds its content is
// left as it is.

#include <juce_core/juce_core.h>

namespace PackArchive
{
/** The folders of the per-user folder an archive may write into. */
const juce::StringArray& folderNames();

/** True for a relative entry path ('/' separators) below one of folderNames(), with no empty, "." or ".."
    part. */
bool isEntryAllowed (const juce::String& name);

constexpr int maxEntries = 20000;
constexpr juce::int64 maxTotalBytes = (juce::int64) 4 * 1024 * 1024 * 1024;

struct Result
{
    bool opened = false;          // the archive could be read and is within the limits
    bool failed = false;          // an allowed entry could not be written
    int written = 0;              // files written (those beside an existing file included)
    int refused = 0;              // entries skipped by the rules
    int unchanged = 0;            // entries whose file already held exactly their content
    juce::StringArray keptBeside; // entries written under a free name beside a file of their name, as written

    /** Files of the archive that are on disk now, written or already there. */
    int installed() const { return written + unchanged; }

    /** Read whole, with every allowed entry written. */
    bool succeeded() const { return opened && !failed; }
};

/** Writes the allowed entries of the archive below root, each through a temporary file, never over a file
    that is there already. */
Result install (const juce::File& archive, const juce::File& root);
} // namespace PackArchive
