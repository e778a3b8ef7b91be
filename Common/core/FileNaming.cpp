/*
 * Tidies paths and names given as text, and looks up, picks or makes files and folders on disk.
 * The text functions work on the string alone. The others ask the disk at the moment of the call,
 * and only makeFolder changes it. No state is kept between calls, and a failed search or creation
 * comes back as an empty File or false.
 */
#include "core/FileNaming.h"

#include "core/SafePaths.h"

#include <filesystem>

juce::String cleanFilePath (juce::String path)
{
    if (!path.containsChar ('\\'))
        return path;

    const auto separator = juce::File::getSeparatorChar();
    path = path.replaceCharacter ('\\', separator);

    // With "/" as separator, "C:\Sets\a" is "C:/Sets/a" by now and leaves as "/Sets/a". "C:a\b"
    // keeps its "C:", since no separator follows it.
    if (path.startsWith ("C:"))
        path = path.replace ("C:" + juce::String::charToString (separator), juce::String::charToString (separator));

    return path;
}

juce::String toProperName (const juce::String& name)
{
    if (name.isEmpty())
        return {};

    const auto isSeparator = [] (juce::juce_wchar c) { return c == '_' || juce::CharacterFunctions::isWhitespace (c); };

    juce::String result;
    auto p = name.getCharPointer();
    const auto first = *p;
    bool previousWasSeparator = isSeparator (first);
    if (!previousWasSeparator)
        result += juce::String::charToString (juce::CharacterFunctions::toUpperCase (first));

    for (++p; !p.isEmpty(); ++p)
    {
        const auto c = *p;
        // Taken from the result, not from the name, so a space already written counts as the last
        // character.
        const auto last = result.getLastCharacter();

        if (juce::CharacterFunctions::isUpperCase (c) && juce::CharacterFunctions::isLowerCase (last))
            result += " ";

        if (isSeparator (c))
        {
            // nothing: a run of separators becomes one space before the next word
        }
        else if (previousWasSeparator)
        {
            // In "my_Preset" the step from "y" to "P" has already added the space above; without
            // this test there would be two. A leading run still leaves one space: "_pad" gives "
            // Pad".
            if (!juce::CharacterFunctions::isWhitespace (result.getLastCharacter()) || result.isEmpty())
                result += " ";
            result += juce::String::charToString (juce::CharacterFunctions::toUpperCase (c));
        }
        else
        {
            result += juce::String::charToString (c);
        }

        previousWasSeparator = isSeparator (c);
    }

    return result;
}

namespace cantrel
{
bool isLegalNameSegment (const juce::String& segment)
{
    if (segment.isEmpty() || segment == "." || segment == ".." || segment.length() > 255)
        return false;

    for (auto p = segment.getCharPointer(); !p.isEmpty(); ++p)
        if (*p < 32 || *p == 127)
            return false;

    return !segment.containsAnyOf ("/\\\"*:<>?|");
}

juce::File freeSiblingOf (const juce::File& file)
{
    const auto stem = file.getFileNameWithoutExtension(), extension = file.getFileExtension();
    // The given name itself is not tried: for "Pad.wav" with "Pad (2).wav" present the answer is
    // "Pad (3).wav".
    for (int n = 2;; ++n)
    {
        const auto sibling = file.getSiblingFile (stem + " (" + juce::String (n) + ")" + extension);
        if (!sibling.exists())
            return sibling;
    }
}
} // namespace cantrel

namespace cantrel
{
juce::File findFileIgnoringCase (const juce::File& folder, const juce::String& fileName)
{
    if (fileName.isEmpty() || !folder.isDirectory())
        return {};

    juce::File newest;
    juce::Time newestTime;
    for (const auto& entry :
         juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles, juce::File::FollowSymlinks::noCycles))
    {
        const auto file = entry.getFile();
        // Links are followed, so a match may really lie elsewhere; the second test drops it.
        if (!file.getFileName().equalsIgnoreCase (fileName) || !isInsideFolder (file, folder))
            continue;

        // Of equal times the first found stays: only a strictly later copy wins.
        const auto time = file.getLastModificationTime();
        // The first match is taken whatever its time, even one equal to the default newestTime.
        if (newest == juce::File() || time > newestTime)
        {
            newest = file;
            newestTime = time;
        }
    }
    return newest;
}

bool makeFolder (const juce::File& folder)
{
    // Each try gets at least one level further than a maker that raced it, so the depth bounds the tries.
    for (int attempt = 0; attempt < 16 && !folder.isDirectory(); ++attempt)
    {
        // The error decides nothing: the loop and the result ask only whether the folder is there.
        std::error_code ignored;
        std::filesystem::create_directories (folder.getFullPathName().toStdString(), ignored);
    }
    return folder.isDirectory();
}
} // namespace cantrel
