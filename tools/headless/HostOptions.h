#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace cantrel::host
{
/** A parameter assignment from the command line: host name and value, real units or normalised. */
struct ParameterSetting
{
    juce::String name;
    juce::String value;
    bool normalised = false;
};

/** Everything the command line can ask of the headless host. */
struct HostOptions
{
    bool list = false;
    bool help = false;
    /** An effect built by type runs as a master processor, as the product's own effect does. */
    bool master = false;
    int factoryType = -1; // -1: the product through createPluginFilter
    /** An external plug-in (VST3 file or LV2 identifier) to render through instead of the product. */
    juce::String plugin;
    /** List the external plug-ins that the scanner's worker finds in the standard folders, and exit. */
    bool scan = false;

    juce::File inputFile;
    juce::File sideChainFile;     // fed to the effect's second input bus
    juce::String signal = "sine"; // sine, dc, noise, impulse
    double signalFrequency = 440.0;
    float signalLevel = 0.5f;
    int channels = 2;
    double seconds = 5.0;

    double sampleRate = 48000.0;
    int blockSize = 512;
    bool randomBlocks = false;
    int maxBlockSize = 8192;
    juce::int64 seed = 1;

    double tempo = 120.0;
    int numerator = 4;
    int denominator = 4;
    bool playing = true;
    double startPpq = 0.0;

    juce::Array<ParameterSetting> settings;
    juce::File loadStateFile;
    juce::File saveStateFile;
    juce::File outputFile;
};

/** Parses argv; returns nothing and fills `error` when the arguments are unusable. */
std::optional<HostOptions> parseOptions (const juce::StringArray& args, juce::String& error);

juce::String usage();
} // namespace cantrel::host
