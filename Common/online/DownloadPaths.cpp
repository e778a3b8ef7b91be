#include "online/DownloadPaths.h"

#include "core/FileNaming.h"
#include "core/SafePaths.h"
#include "core/SharedConstants.h"
#include "online/WebApiSettings.h"

namespace cantrel
{
juce::File childFileFromSegments (const juce::File& root, const juce::String& relativePath)
{
    const auto segments = juce::StringArray::fromTokens (relativePath, "/", "");
    if (segments.isEmpty())
        return {};

    auto file = root;
    for (const auto& segment : segments)
    {
        if (!isLegalNameSegment (segment))
            return {};
        file = file.getChildFile (segment);
    }

    return isInsideFolder (file, root) ? file : juce::File();
}

juce::File presetFileIn (const juce::File& folder, const juce::String& presetName)
{
    if (folder == juce::File() || !isLegalNameSegment (presetName) || !isLegalNameSegment (presetName + ".fx"))
        return {};

    const auto file = folder.getChildFile (presetName + ".fx");
    return isInsideFolder (file, folder) ? file : juce::File();
}
} // namespace cantrel

juce::File getLocalFileForDownload (const juce::URL& url, bool)
{
    if (url.toString (false) == WebApiSettings::apiRoot() + "presets/download_preset/")
    {
        const auto names = url.getParameterNames();
        const auto values = url.getParameterValues();
        const auto product = values[names.indexOf ("product_name")];
        const auto preset = values[names.indexOf ("preset_name")];
        if (!cantrel::isLegalNameSegment (product))
            return {};
        return cantrel::presetFileIn (cantrel::childFileFromSegments (presetDir(), product), preset);
    }

    auto path = juce::URL::removeEscapeChars (cleanFilePath (url.getSubPath()));
    path = path.replaceCharacter ('_', ' ').replaceCharacter ('+', ' ').replace ("/5462/", "/1/");

    return cantrel::childFileFromSegments (downloadDirectory(), path);
}
