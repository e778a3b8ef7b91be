/*
 * Asks two callbacks for the rate and block size at each plug-in creation, swaps unusable answers
 * for defaults and hands both to the JUCE base class; a static helper registers the formats on any
 * manager.
 */
#include "hosting/HM_PluginFormatManager.h"

HM_PluginFormatManager::HM_PluginFormatManager (std::function<double()> sampleRateSource,
                                                std::function<int()> blockSizeSource)
    : sampleRate (std::move (sampleRateSource))
    , blockSize (std::move (blockSizeSource))
{
}

double HM_PluginFormatManager::getHostingSampleRate() const
{
    // Calling an empty std::function throws, so a missing source counts as 0.0 and takes the
    // fallback below.
    const auto rate = sampleRate != nullptr ? sampleRate() : 0.0;
    return rate > 0.0 ? rate : 44100.0;
}

int HM_PluginFormatManager::getHostingBlockSize() const
{
    // A source answering 0 or -64 gives 512, while 256 passes through unchanged.
    const auto size = blockSize != nullptr ? blockSize() : 0;
    return size > 0 ? size : 512;
}

std::unique_ptr<juce::AudioPluginInstance>
    HM_PluginFormatManager::createPluginInstance (const juce::PluginDescription& description, juce::String& error)
{
    return juce::AudioPluginFormatManager::createPluginInstance (description, getHostingSampleRate(),
                                                                 getHostingBlockSize(), error);
}

void HM_PluginFormatManager::addHostedFormats (juce::AudioPluginFormatManager& manager)
{
    // Linux hosts VST3 and LV2; the other formats of the product's platforms cannot be built here.
    manager.addFormat (new juce::VST3PluginFormat());
    // The manager takes ownership of each format passed to addFormat, so nothing here deletes
    // them.
    manager.addFormat (new juce::LV2PluginFormat());
}
