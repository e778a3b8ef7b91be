#pragma once

// The user's trash as the desktops of this system keep it: a file moved there has an information file
// ("info/NAME.trashinfo" for "files/NAME") that says where it lay and when it went, which file managers need
// to show it in the trash and to put it back. JUCE's File::moveToTrash moves the file alone (and to ~/.Trash
// first, which no desktop here reads), so whatever the system puts in the trash goes through here.

#include <juce_core/juce_core.h>

namespace cantrel::trash
{
/** The user's trash folder: $XDG_DATA_HOME/Trash, or ~/.local/share/Trash when that variable is unset or not
    an absolute path. */
juce::File homeTrash();

/** Moves the file into the user's trash (made when it is missing, as desktops do), under a name that neither a
    file nor an information file in the trash has yet, and writes its information file first. Returns the
    file's place in the trash; an empty file when the trash cannot take it, and then the file stays where it
    was and no information file is left. Any thread. */
juce::File moveToTrash (const juce::File& file);

/** The information file of a file in the trash (one that moveToTrash returned): what goes with the file when
    it is taken back out. */
juce::File informationFileFor (const juce::File& fileInTrash);

/** The information file's "Path=" value for an absolute path: its UTF-8 bytes, each one outside the letters,
    digits, "-_.!~*'()" and "/" written as "%XX". */
juce::String escapedPath (const juce::String& absolutePath);
} // namespace cantrel::trash
