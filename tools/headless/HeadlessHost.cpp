// The headless host: builds the product as a DAW would (createPluginFilter, bus layout, prepare,
// state restore, automation by host name) and renders audio through it without any plug-in host.

#include "HostOptions.h"
#include "HostPlugins.h"
#include "HostRender.h"

#include "generators/WavetableManager.h"
#include "processor/InternalPlugin.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <cstdlib>
#include <iostream>

namespace
{
using namespace cantrel::host;

/** A display name without a display number: Xlib refuses it before it opens any connection. */
constexpr const char* headlessDisplayName = "headless";

int fail (const juce::String& message)
{
    std::cerr << "cantrel-host: " << message << std::endl;
    return 1;
}

std::unique_ptr<juce::AudioProcessor>
    buildProcessor (const HostOptions& options, std::unique_ptr<HM_PluginFormatManager>& formats, juce::String& error)
{
    if (options.plugin.isNotEmpty())
    {
        formats = createSharedHostingFormatManager();
        return createHostedPlugin (*formats, options.plugin, options.sampleRate, options.blockSize, error);
    }

    if (options.factoryType < 0)
        return std::unique_ptr<juce::AudioProcessor> (createPluginFilter());

    return std::unique_ptr<juce::AudioProcessor> (
        InternalPlugin::CreatePluginInstance ((INTERNAL_PLUGIN_TYPE) options.factoryType));
}

/** A restore runs on the message thread and the effect's load threads (a nested effect's after a hand-over
    from its owner's), parameter changes reach some listeners through the message thread, and oscillators
    read tables that a shared thread renders after start-up: pump the message loop, as a host's UI loop
    would before the user presses play, until nothing of that has been pending for a while. Without this an
    offline render would depend on thread timing. */
void waitUntilSettled (juce::AudioProcessor& processor)
{
    auto* effect = dynamic_cast<InternalPlugin*> (&processor);
    const auto tables = WavetableManager::getInstance();
    constexpr double quietMs = 500.0, timeoutMs = 30000.0;
    const auto start = juce::Time::getMillisecondCounterHiRes();
    auto quietSince = start;

    while (juce::Time::getMillisecondCounterHiRes() - start < timeoutMs)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        const auto now = juce::Time::getMillisecondCounterHiRes();
        if ((effect != nullptr && effect->isLoading()) || tables->getNumQueuedJobs() > 0)
            quietSince = now;
        else if (now - quietSince >= quietMs)
            return;
    }
}

bool setLayout (juce::AudioProcessor& processor, int channels, int sideChainChannels)
{
    const auto setFor = [] (int n) { return n == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo(); };

    // A hosted plug-in whose ports name no speakers (an LV2 amplifier's one input, say) takes the same number
    // of discrete channels instead.
    for (const auto& main : {setFor (channels), juce::AudioChannelSet::discreteChannels (channels)})
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (main);
        layout.outputBuses.add (main);

        for (int i = 1; i < processor.getBusCount (true); ++i)
            layout.inputBuses.add (i == 1 && sideChainChannels > 0 ? setFor (sideChainChannels)
                                                                   : juce::AudioChannelSet::disabled());

        if (processor.setBusesLayout (layout))
            return true;
    }

    return false;
}

juce::String describeLevels (const char* what, const Levels& levels)
{
    juce::String text;
    for (int ch = 0; ch < levels.peak.size(); ++ch)
    {
        text << what << " ch" << ch << ": ";

        if (levels.notFinite[ch] > 0)
            text << "NOT FINITE: " << levels.notFinite[ch] << " samples are NaN or infinite; the others have ";

        text << "peak " << juce::String (juce::Decibels::gainToDecibels (levels.peak[ch]), 2) << " dBFS, rms "
             << juce::String (juce::Decibels::gainToDecibels (levels.rms[ch]), 2) << " dBFS\n";
    }
    return text;
}

int run (const HostOptions& options)
{
    // Held for the whole run: a hosted plug-in must not outlive the formats that made it.
    std::unique_ptr<HM_PluginFormatManager> formats;
    juce::String error;
    auto processor = buildProcessor (options, formats, error);
    if (processor == nullptr)
        return fail (error.isNotEmpty() ? error
                                        : "factory type " + juce::String (options.factoryType) + " builds no effect");

    double inputRate = options.sampleRate;
    juce::AudioBuffer<float> input;

    if (!options.list)
    {
        input = makeInput (options, inputRate, error);
        if (error.isNotEmpty())
            return fail (error);
    }

    juce::AudioBuffer<float> sideChain;
    if (options.sideChainFile != juce::File())
    {
        if (processor->getBusCount (true) < 2)
            return fail ("the effect has no side-chain input");

        double sideRate = 0.0;
        sideChain = readAudioFile (options.sideChainFile, sideRate, error);
        if (error.isNotEmpty())
            return fail (error);
        if (sideRate != inputRate)
            return fail ("the side-chain file must have the input's sample rate");
    }

    auto runOptions = options;
    runOptions.sampleRate = inputRate;
    const auto channels = options.list ? 2 : input.getNumChannels();

    if (!setLayout (*processor, channels, sideChain.getNumChannels()))
        return fail ("the effect refuses a " + juce::String (channels) + "-channel layout"
                     + (sideChain.getNumChannels() > 0 ? " with this side chain" : ""));

    // An effect built by type is not a master: the host moves the shared transport for it, at the render rate,
    // as a DAW's master processor would.
    auto* effect = dynamic_cast<InternalPlugin*> (processor.get());
    if (effect != nullptr && options.master && options.factoryType >= 0)
        effect->setAsMasterProcessor (true);
    const bool feedShared = effect != nullptr && !effect->isMasterProcessor();
    TransportFeed transport (transportSettings (runOptions), runOptions.sampleRate);
    if (feedShared)
        transport.takeOverSharedTransport();

    // Our own processors as a host opening a project: the state and the settings first, then prepare, so that
    // a render from a saved state and one from the same settings typed in start alike. A hosted plug-in is
    // prepared first, as its format may reset what it was given before.
    auto prepare = [&]
    {
        processor->setRateAndBufferSizeDetails (runOptions.sampleRate, runOptions.blockSize);
        processor->prepareToPlay (runOptions.sampleRate, runOptions.blockSize);
    };
    if (effect == nullptr)
        prepare();

    if (options.loadStateFile != juce::File())
    {
        juce::MemoryBlock state;
        if (!options.loadStateFile.loadFileAsData (state))
            return fail ("cannot read state " + options.loadStateFile.getFullPathName());

        processor->setStateInformation (state.getData(), (int) state.getSize());
    }

    for (const auto& setting : options.settings)
        if (!applySetting (*processor, setting, error))
            return fail (error);

    waitUntilSettled (*processor);
    if (effect != nullptr)
    {
        prepare();
        waitUntilSettled (*processor);
    }

    if (options.list)
    {
        std::cout << describeParameters (*processor);
        return 0;
    }

    juce::AudioBuffer<float> output;
    const auto started = juce::Time::getMillisecondCounterHiRes();
    render (*processor, runOptions, input, output, transport, feedShared,
            sideChain.getNumChannels() > 0 ? &sideChain : nullptr);
    const auto wallSeconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
    const auto audioSeconds = input.getNumSamples() / runOptions.sampleRate;

    processor->releaseResources();

    std::cout << "rendered " << juce::String (audioSeconds, 3) << " s of " << channels << "-channel audio at "
              << runOptions.sampleRate << " Hz through " << processor->getName() << " in "
              << (options.randomBlocks ? juce::String ("random blocks up to ") + juce::String (options.maxBlockSize)
                                       : juce::String ("blocks of ") + juce::String (options.blockSize))
              << "\n";
    const auto outputLevels = measure (output);
    std::cout << describeLevels ("in ", measure (input)) << describeLevels ("out", outputLevels);
    std::cout << "real-time factor: " << juce::String (wallSeconds > 0.0 ? audioSeconds / wallSeconds : 0.0, 1)
              << "x\n";

    if (options.outputFile != juce::File())
    {
        if (!writeWav (options.outputFile, output, runOptions.sampleRate, error))
            return fail (error);
        std::cout << "wrote " << options.outputFile.getFullPathName() << "\n";
    }

    if (options.saveStateFile != juce::File())
    {
        juce::MemoryBlock state;
        processor->getStateInformation (state);
        if (!options.saveStateFile.replaceWithData (state.getData(), state.getSize()))
            return fail ("cannot write state " + options.saveStateFile.getFullPathName());
        std::cout << "saved state to " << options.saveStateFile.getFullPathName() << "\n";
    }

    // A render with NaN or infinite samples has failed, however it went otherwise.
    if (const auto bad = outputLevels.totalNotFinite(); bad > 0)
        return fail ("the output holds " + juce::String (bad) + " samples that are NaN or infinite");

    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    juce::String error;
    const auto options = parseOptions (args, error);
    if (!options)
        return fail (error + "\n\n" + usage());

    if (options->help)
    {
        std::cout << usage();
        return 0;
    }

    // The host shows no window, yet the framework's shared data makes JUCE's desktop (through its command manager and
    // its look-and-feel), and the desktop's window system connects to the X server that DISPLAY names, or to ":0.0"
    // when none is named. A render would then live and die with whatever display answers: one that goes away ends
    // the process. A name that no display can have makes the window system find none without connecting anywhere;
    // the worker processes the host starts inherit it and show no window either.
    ::setenv ("DISPLAY", headlessDisplayName, 1);

    juce::ScopedJuceInitialiser_GUI juce;
    const auto result = options->scan ? printScan() : run (*options);
    juce::DeletedAtShutdown::deleteAll();
    return result;
}
