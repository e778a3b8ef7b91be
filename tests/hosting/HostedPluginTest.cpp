#include "hosting/CustomPluginScanner.h"
#include "hosting/HM_PluginFormatManager.h"
#include "pluginwindows/PluginWindow.h"
#include "shared/MySharedData.h"
#include "support/TestHelpers.h"
#include "support/WavFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

// These tests host plug-ins that the setup script installs from the distribution: ZamEQ2 as VST3 and the
// "Simple amplifier" of the SWH set as LV2.
namespace
{
const juce::String zamEq2 = "/usr/lib/vst3/ZamEQ2.vst3";
const juce::String simpleAmplifier = "http://plugin.org.uk/swh-plugins/amp";

using cantrel::test::runHost;

/** Scans one file or identifier through the scanner program, as the product's list does. */
std::unique_ptr<juce::PluginDescription> scanThroughWorker (juce::AudioPluginFormat& format, const juce::String& id)
{
    juce::KnownPluginList list;
    auto scanner = std::make_unique<CustomPluginScanner>();
    scanner->setWorkerExecutable (juce::File (CANTREL_SCANNER_PATH));
    list.setCustomScanner (std::move (scanner));

    juce::OwnedArray<juce::PluginDescription> found;
    list.scanAndAddFile (id, false, found, format);
    list.scanFinished();

    if (found.isEmpty() || list.getBlacklistedFiles().contains (id))
        return nullptr;

    return std::make_unique<juce::PluginDescription> (*found.getFirst());
}

juce::AudioProcessorParameter* findParameter (juce::AudioProcessor& processor, const juce::String& name)
{
    for (auto* parameter : processor.getParameters())
        if (parameter->getName (100).containsIgnoreCase (name))
            return parameter;
    return nullptr;
}

/** The steady-state gain of a 1 kHz sine through the plug-in, in blocks of the size it was prepared for.
    Settings are made once it is prepared, as a host does: an LV2 plug-in is made anew by its prepare, from
    its ports' values, and a change not yet passed to its ports would be lost. */
double sineGain (juce::AudioPluginInstance& plugin, double rate, int block, const std::function<void()>& settings = {})
{
    plugin.prepareToPlay (rate, block);
    if (settings)
        settings();
    const auto channels = juce::jmax (plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels());
    juce::AudioBuffer<float> buffer (channels, block);
    juce::MidiBuffer midi;
    double phase = 0.0, inSum = 0.0, outSum = 0.0;
    const auto totalBlocks = (int) std::ceil (rate / block); // one second

    for (int b = 0; b < totalBlocks; ++b)
    {
        buffer.clear();
        double blockIn = 0.0;

        for (int i = 0; i < block; ++i)
        {
            const auto x = (float) (0.5 * std::sin (phase));
            phase += juce::MathConstants<double>::twoPi * 1000.0 / rate;
            for (int ch = 0; ch < plugin.getTotalNumInputChannels(); ++ch)
                buffer.setSample (ch, i, x);
            blockIn += (double) x * x;
        }

        plugin.processBlock (buffer, midi);

        // The second half, once parameter smoothing and filter start-up have settled.
        if (b >= totalBlocks / 2)
        {
            inSum += blockIn;
            for (int i = 0; i < block; ++i)
                outSum += (double) buffer.getSample (0, i) * buffer.getSample (0, i);
        }
    }

    plugin.releaseResources();
    return std::sqrt (outSum / inSum);
}

class HostedPlugin : public ::testing::Test
{
protected:
    HostedPlugin()
    {
        // The rate and block size a master processor would have written after a prepare at 2x oversampling.
        shared->setInternalSampleRate (96000.0f);
        shared->setInternalBlockSize (256);
    }

    juce::AudioPluginFormat* formatNamed (const juce::String& name)
    {
        for (auto* format : hosting->getFormats())
            if (format->getName() == name)
                return format;
        return nullptr;
    }

    std::unique_ptr<juce::AudioPluginInstance> host (const juce::String& formatName, const juce::String& id)
    {
        auto* format = formatNamed (formatName);
        if (format == nullptr)
            return nullptr;

        const auto description = scanThroughWorker (*format, id);
        if (description == nullptr)
            return nullptr;

        juce::String error;
        auto instance = hosting->createPluginInstance (*description, error);
        EXPECT_TRUE (error.isEmpty()) << error;
        return instance;
    }

    juce::SharedResourcePointer<MySharedData> shared;
    std::unique_ptr<HM_PluginFormatManager> hosting = createSharedHostingFormatManager();
};
} // namespace

TEST_F (HostedPlugin, TheSimpleAmplifierAtMinusSixDecibelsHalvesASine)
{
    auto amp = host ("LV2", simpleAmplifier);
    ASSERT_NE (amp, nullptr);
    EXPECT_EQ (amp->getName(), "Simple amplifier");
    // The manager creates plug-ins at the shared object's internal rate and block size.
    EXPECT_EQ (hosting->getHostingSampleRate(), 96000.0);
    EXPECT_EQ (hosting->getHostingBlockSize(), 256);

    auto* gain = findParameter (*amp, "gain");
    ASSERT_NE (gain, nullptr);
    const auto setGain = [gain]
    {
        gain->setValueNotifyingHost (gain->getValueForText ("-6"));
        EXPECT_NEAR (gain->getCurrentValueAsText().getDoubleValue(), -6.0, 0.01);
    };

    EXPECT_NEAR (sineGain (*amp, 96000.0, 256, setGain), std::pow (10.0, -6.0 / 20.0), 0.002);
}

TEST_F (HostedPlugin, TheAmplifierOpensInAWindowOfItsOwnWithItsParameters)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "needs the test display (scripts/with-display.sh)";

    auto amp = host ("LV2", simpleAmplifier);
    ASSERT_NE (amp, nullptr);

    // The amplifier has no editor of its own: its window shows the framework's view of its parameters.
    auto* window = PluginWindow::getWindowFor (amp.get(), false);
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getName(), "Simple amplifier");
    EXPECT_NE (dynamic_cast<juce::GenericAudioProcessorEditor*> (window->getContentComponent()), nullptr);
    EXPECT_EQ (PluginWindow::getWindowFor (amp.get(), false), window);

    cantrel::test::pumpFor (300);
    EXPECT_TRUE (cantrel::test::saveScreenshot (*window, "plugin-window-hosted").existsAsFile());
    PluginWindow::closeAllCurrentlyOpenWindows();
    EXPECT_TRUE (PluginWindow::getOpenWindows().isEmpty());
}

TEST_F (HostedPlugin, ZamEq2AtItsDefaultsPassesASine)
{
    auto eq = host ("VST3", zamEq2);
    ASSERT_NE (eq, nullptr);
    EXPECT_TRUE (eq->getName().contains ("ZamEQ2")) << eq->getName();

    EXPECT_NEAR (juce::Decibels::gainToDecibels (sineGain (*eq, 96000.0, 256)), 0.0, 0.1);
}

TEST (HeadlessHost, ScanListsWhatTheWorkerFindsInTheStandardFolders)
{
    int exitCode = -1;
    const auto output = runHost ({"--scan"}, exitCode);
    ASSERT_EQ (exitCode, 0) << output;

    const auto lines = juce::StringArray::fromLines (output);
    const auto has = [&] (const juce::String& format, const juce::String& name)
    {
        for (const auto& line : lines)
            if (line.startsWith (format + "\t" + name + "\t"))
                return true;
        return false;
    };

    EXPECT_TRUE (has ("VST3", "ZamEQ2")) << output;
    EXPECT_TRUE (has ("LV2", "Simple amplifier")) << output;
}

TEST (HeadlessHost, RendersThroughHostedPlugins)
{
    // The generated 1 kHz sine's level in and out, from the host's report.
    const auto rmsOf = [] (const juce::String& output, const juce::String& which)
    {
        for (const auto& line : juce::StringArray::fromLines (output))
            if (line.startsWith (which + " ch0:"))
                return line.fromFirstOccurrenceOf ("rms ", false, false).getDoubleValue();
        return 1000.0;
    };

    struct Case
    {
        juce::StringArray args;
        double expectedDb;
    };

    for (const auto& c :
         {Case{{"--plugin", simpleAmplifier, "--set", "Amps gain (dB)=-6"}, -6.0}, Case{{"--plugin", zamEq2}, 0.0}})
    {
        auto args = c.args;
        args.addArray ({"--channels", "1", "--freq", "1000", "--seconds", "1"});
        int exitCode = -1;
        const auto output = runHost (args, exitCode);
        ASSERT_EQ (exitCode, 0) << output;
        EXPECT_NEAR (rmsOf (output, "out") - rmsOf (output, "in "), c.expectedDb, 0.1) << output;
    }
}
