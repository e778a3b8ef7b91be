#pragma once

// The two preset threads every processor owns: "Preset Searching" and the preset maintenance thread
// "HM Content RESCANNER", which has a web client of its own.

#include "core/InternalPlugin.h"

class InternalPlugin::PresetSearcher : public juce::Thread
{
public:
    explicit PresetSearcher (InternalPlugin* owner);
    ~PresetSearcher() override;

    /** Collects the names of the processor's preset files, user folder first; the result is handed to the
        processor on the message thread. */
    void run() override;

private:
    InternalPlugin* owner;
};

class InternalPlugin::Preset_Scanner : public juce::Thread
{
public:
    /** The job `run` performs, chosen before the thread starts. */
    enum Mode
    {
        refreshMetadata = 0,
        rescanPresets = 1,
        downloadPackPresets = 2,
        exportCurrentPreset = 3,
        exportAllPacks = 4
    };

    explicit Preset_Scanner (InternalPlugin* owner);
    ~Preset_Scanner() override;

    void run() override;

    int mode = refreshMetadata;
    API_Adaptor api;

private:
    InternalPlugin* owner;
};
