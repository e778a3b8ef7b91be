#pragma once

// Checks for paths that come from outside (scenes, archives): a file counts as inside a folder only when it
// still is once every link on the way has been followed, so a link planted inside a folder cannot lead a
// read, a write or a delete out of it.

#include <juce_core/juce_core.h>

#include <filesystem>

namespace cantrel
{
/** The path with every link followed as far as the path exists, the rest kept as written; juce::File() when
    the path cannot be worked out. */
inline juce::File resolvedPath (const juce::File& file)
{
    if (file == juce::File())
        return {};

    std::error_code error;
    const auto path = std::filesystem::weakly_canonical (file.getFullPathName().toStdString(), error);
    return error ? juce::File() : juce::File (juce::String (path.string()));
}

/** True when the file lies below the folder (not the folder itself), links followed on both sides. */
inline bool isInsideFolder (const juce::File& file, const juce::File& folder)
{
    const auto target = resolvedPath (file);
    const auto root = resolvedPath (folder);
    return target != juce::File() && root != juce::File() && target.isAChildOf (root);
}
} // namespace cantrel
