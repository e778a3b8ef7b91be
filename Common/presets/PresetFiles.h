#pragma once

// Reading ".fx" preset files, which come from disk, downloads and archives: outside input. A file is read only
// when it is of a size and a nesting depth the reader can take, and the store's ownership marks are never
// taken from a file (a file could otherwise claim a purchase).

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

namespace cantrel::presets
{
/** The largest ".fx" file that is read. */
inline constexpr juce::int64 maxPresetFileBytes = 8 * 1024 * 1024;

/** The deepest element nesting that is parsed (the parser recurses once per level). */
inline constexpr int maxPresetNesting = 96;

/** The parsed root element of a ".fx" file; null when the file is missing, too large, too deeply nested, not
    XML, or holds what the reader could expand or misread (a document type, an entity other than the standard
    ones and numeric characters, text after a processing instruction inside an element). */
std::unique_ptr<juce::XmlElement> readPresetXml (const juce::File& file);

/** The tree of a parsed preset, without any "owned" mark on the root or on its "asset" children. */
juce::ValueTree presetTreeFromXml (const juce::XmlElement& xml);

/** Removes "owned" from the tree and from each of its "asset" children. */
void stripOwnership (juce::ValueTree tree);

/** Where a ".fx" file is written before it is moved over its target: beside the target, under a name of this
    write alone that no listing of presets takes (it does not end in ".fx"). A scan running meanwhile, in this
    process or in another over the same folder, would otherwise take the half-saved file for a preset, rename
    it to its proper name or file it in a pack, and the save would lose it. */
juce::File temporaryFileFor (const juce::File& presetFile);

/** True when the text can be one file or folder name below the presets folder. */
bool isUsableFolderName (const juce::String& name);
} // namespace cantrel::presets
