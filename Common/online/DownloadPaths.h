#pragma once

// Every download lands in a local file that follows from its address alone, so a part that wants a file can
// tell whether it is there and the part that downloads knows where to put it. Addresses come from replies:
// a path that would leave its folder maps to no file, and nothing is fetched for it.

#include <juce_core/juce_core.h>

/** The local file of a download address: presets/download_preset/ of the web API gives the preset's file by
    the one rule of cantrel::downloadedPresetFile, with no pack (an address names none); any other address gives its
   sub-path below Downloads, unescaped, with "_" and "+" read as spaces and "/5462/" as "/1/". juce::File() when a
   segment is not a legal name ("." and ".." included) or the result would lie outside its folder. The flag is not
   consulted. */
juce::File getLocalFileForDownload (const juce::URL& url, bool = false);

namespace cantrel
{
/** The file below root reached by the segments of a relative path ('/'-separated), or juce::File() when a
    segment is empty or not a legal name, or the file would lie outside root. */
juce::File childFileFromSegments (const juce::File& root, const juce::String& relativePath);

/** The file of the preset of that name in the folder (name + ".fx"): the one rule for every preset file named by
    a record or an address. juce::File() when the name is not a single legal name ("a/b", "..", "." and "" are
    not), when the name with its ending is too long for one, or when the file would lie outside the folder. */
juce::File presetFileIn (const juce::File& folder, const juce::String& presetName);

/** Where a downloaded preset lives: the one rule for downloads by address and by record. The name is taken as
    its proper name (toProperName), and names that differ only in letter case are one preset with one file:
    the file of that name in any case already in the pack folder (in any pack folder of the product when the
    pack is empty, as for an address, which names none) is the file, else Presets / product / pack (or "User")
    / proper name + ".fx". juce::File() when the product, the pack or the proper name is not one legal name
    (an empty proper name, as that of " ", included). */
juce::File downloadedPresetFile (const juce::String& product, const juce::String& presetName, const juce::String& pack);
} // namespace cantrel
