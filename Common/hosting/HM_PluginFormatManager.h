#pragma once

// The plug-in format manager of the process: it hosts external plug-ins at the rate and block size the
// product itself processes at, so a hosted plug-in sees what an internal effect would.

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

class HM_PluginFormatManager : public juce::AudioPluginFormatManager
{
public:
    /** The two sources are asked at every instantiation (message thread); a value that is not positive
        stands for "not prepared yet" and gives 44100 Hz or 512 samples. */
    HM_PluginFormatManager (std::function<double()> sampleRateSource, std::function<int()> blockSizeSource);

    /** Creates the plug-in at the current internal rate and block size; null with the framework's message in
        `error` when it cannot be created. */
    std::unique_ptr<juce::AudioPluginInstance> createPluginInstance (const juce::PluginDescription& description,
                                                                     juce::String& error);
    using juce::AudioPluginFormatManager::createPluginInstance;

    double getHostingSampleRate() const;
    int getHostingBlockSize() const;

    /** The formats this platform hosts, in the order every format manager of the system lists them. Also
        used by the scanner's worker process, so both sides know the same format names. */
    static void addHostedFormats (juce::AudioPluginFormatManager& manager);

private:
    std::function<double()> sampleRate;
    std::function<int()> blockSize;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HM_PluginFormatManager)
};

/** A format manager (VST3, LV2) that creates plug-ins at the shared object's current internal rate and block
    size, holding the shared object while it lives. Defined with the shared object's plug-in list, in
    shared/MySharedDataPlugins.cpp. Message thread. */
std::unique_ptr<HM_PluginFormatManager> createSharedHostingFormatManager();
