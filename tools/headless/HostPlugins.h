#pragma once

// The headless host's view of external plug-ins: a scan of the formats' standard folders through the
// scanner's worker process, and a hosted plug-in to render through.

#include "hosting/HM_PluginFormatManager.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace cantrel::host
{
/** Prints one line per plug-in type that the worker finds in the standard folders of every hosted format,
    then one line per file that failed. Returns the process's exit code. */
int printScan();

/** Scans the plug-in file or identifier through the worker and creates its first type through the hosting
    format manager (which must outlive it) at the given rate and block size. Null with `error` filled when
    that fails. */
std::unique_ptr<juce::AudioPluginInstance> createHostedPlugin (HM_PluginFormatManager& formats,
                                                               const juce::String& fileOrIdentifier, double sampleRate,
                                                               int blockSize, juce::String& error);
} // namespace cantrel::host
