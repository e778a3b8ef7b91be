#include "HostPlugins.h"

#include "hosting/CustomPluginScanner.h"
#include "shared/MySharedData.h"

#include <iostream>

namespace cantrel::host
{
namespace
{
/** A list of its own, so that what is printed is exactly what the worker found now. */
std::unique_ptr<juce::KnownPluginList> makeList()
{
    auto list = std::make_unique<juce::KnownPluginList>();
    list->setCustomScanner (std::make_unique<CustomPluginScanner>());
    return list;
}
} // namespace

int printScan()
{
    juce::SharedResourcePointer<MySharedData> shared;
    auto list = makeList();
    juce::StringArray failed;

    for (auto* format : shared->getFormatManager().getFormats())
    {
        juce::PluginDirectoryScanner scanner (*list, *format, format->getDefaultLocationsToSearch(), true, {}, true);
        juce::String name;
        const auto failedBefore = list->getBlacklistedFiles().size();

        while (scanner.scanNextFile (true, name))
        {
        }

        // Files that gave no types, and files whose scan crashed, hung or answered nonsense.
        auto failedHere = scanner.getFailedFiles();
        const auto blacklisted = list->getBlacklistedFiles();
        for (int i = failedBefore; i < blacklisted.size(); ++i)
            failedHere.addIfNotAlreadyThere (blacklisted[i]);

        for (const auto& file : failedHere)
            failed.add (format->getName() + "\t" + file);
    }

    for (const auto& type : list->getTypes())
        std::cout << type.pluginFormatName << "\t" << type.name << "\t" << type.manufacturerName << "\t"
                  << type.fileOrIdentifier << "\n";

    for (const auto& file : failed)
        std::cout << "failed\t" << file << "\n";

    return 0;
}

std::unique_ptr<juce::AudioPluginInstance> createHostedPlugin (HM_PluginFormatManager& formats,
                                                               const juce::String& fileOrIdentifier, double sampleRate,
                                                               int blockSize, juce::String& error)
{
    juce::SharedResourcePointer<MySharedData> shared;
    auto list = makeList();
    juce::OwnedArray<juce::PluginDescription> found;

    for (auto* format : formats.getFormats())
        if (format->fileMightContainThisPluginType (fileOrIdentifier))
            list->scanAndAddFile (fileOrIdentifier, false, found, *format);

    list->scanFinished();

    if (found.isEmpty())
    {
        error = "no plug-in found in " + fileOrIdentifier;
        return nullptr;
    }

    // Hosted plug-ins are made at the product's internal rate and block size; here those are the render's.
    shared->setInternalSampleRate ((float) sampleRate);
    shared->setInternalBlockSize (blockSize);
    return formats.createPluginInstance (*found.getFirst(), error);
}
} // namespace cantrel::host
