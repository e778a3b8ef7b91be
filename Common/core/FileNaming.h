#pragma once

// Name and path rules shared by the preset side, the clips and the web client's downloads.

#include <juce_core/juce_core.h>

/** A path in this platform's form: when it holds a backslash, every backslash becomes the separator and,
    when the result starts with "C:", each "C:" before a separator goes. Paths without a backslash come
    back unchanged. */
juce::String cleanFilePath (juce::String path);

/** The normalised name of a preset or clip: separators ("_" and white space) collapse to one space and the
    next letter is upper-cased, a lower-case letter followed by an upper-case one gets a space between, the
    first letter is upper-cased and trailing separators vanish ('my_preset' and 'MyPreset' give 'My Preset'). */
juce::String toProperName (const juce::String& name);

namespace cantrel
{
/** True when the text can stand as one file or folder name taken from outside: not empty, not "." or "..",
    no separator, no character the file systems refuse, no control character. */
bool isLegalNameSegment (const juce::String& segment);

/** The first of "name (2).ext", "name (3).ext", ... beside the file that does not exist yet: where a file
    that must not be replaced keeps its place and the newcomer goes beside it. */
juce::File freeSiblingOf (const juce::File& file);

/** The file of a preset below the folder (its pack folders and the folder itself, links followed but never out
    of the folder) whose name is fileName in any letter case: one preset has one file whatever the case of its
    name, on disks that tell case apart and on those that do not. Of several, the newest (of equal times the
    first found); juce::File() when none. It walks the folder: not for the audio thread. */
juce::File findFileIgnoringCase (const juce::File& folder, const juce::String& fileName);

/** Makes the folder and its missing parents; true when it is there. Another process or thread may make any of
    them at the same moment (two runs over one user folder, or a scan beside a save): that counts as made, where
    juce::File::createDirectory reports a failure. */
bool makeFolder (const juce::File& folder);
} // namespace cantrel
