/*
 * Maps names and addresses from the web to local files, and gives a null file whenever a name is
 * not acceptable. Names are checked as single path segments before they are joined, and the joined
 * path is then checked to lie inside its folder. getLocalFileForDownload sends preset addresses to
 * downloadedPresetFile and treats others as a path below the download folder.
 */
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
        // Checked before joining, because getChildFile would resolve a ".." segment to the parent
        // folder.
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

juce::File downloadedPresetFile (const juce::String& product, const juce::String& presetName, const juce::String& pack)
{
    const auto name = toProperName (presetName);
    const auto packFolder = pack.isEmpty() ? juce::String ("User") : pack;
    if (!isLegalNameSegment (product) || !isLegalNameSegment (packFolder) || name.trim().isEmpty())
        return {};

    const auto productFolder = childFileFromSegments (presetDir(), product);
    const auto target = presetFileIn (productFolder.getChildFile (packFolder), name);
    if (target == juce::File())
        return {};

    // A preset already here is fetched again into its own file, whatever the case of its name: a second file
    // of the name would hide one of the two.
    const auto existing =
        findFileIgnoringCase (pack.isEmpty() ? productFolder : target.getParentDirectory(), target.getFileName());
    // With no pack named, the search starts at the product folder. If nothing is found, the new
    // file goes into "User".
    return existing != juce::File() && isInsideFolder (existing, productFolder) ? existing : target;
}
} // namespace cantrel

juce::File getLocalFileForDownload (const juce::URL& url, bool)
{
    // toString (false) leaves out the parameters, so only the address itself is compared.
    if (url.toString (false) == WebApiSettings::apiRoot() + "presets/download_preset/")
    {
        const auto names = url.getParameterNames();
        const auto values = url.getParameterValues();
        return cantrel::downloadedPresetFile (values[names.indexOf ("product_name")],
                                              values[names.indexOf ("preset_name")], {});
    }

    // Escapes are removed before the path is split, so an encoded slash counts as a separator and
    // both sides of it are checked.
    auto path = juce::URL::removeEscapeChars (cleanFilePath (url.getSubPath()));
    path = path.replaceCharacter ('_', ' ').replaceCharacter ('+', ' ').replace ("/5462/", "/1/");

    return cantrel::childFileFromSegments (downloadDirectory(), path);
}
