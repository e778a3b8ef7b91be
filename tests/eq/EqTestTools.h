#pragma once

#include "support/TestHelpers.h"
#include "support/WavFiles.h"

#include "processor/InternalPlugin.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <complex>
#include <functional>
#include <memory>
#include <vector>

namespace cantrel::test::eq
{
struct Rendered
{
    int exitCode = -1;
    juce::String output;
    juce::AudioBuffer<float> audio;
    double sampleRate = 0.0;
};

using cantrel::test::readWav;
using cantrel::test::writeWav;

/** Runs the headless host with the arguments and reads back what it wrote. */
inline Rendered renderThroughHost (const juce::StringArray& args, const juce::String& outName)
{
    const auto out = testHome().getChildFile (outName + ".wav");
    out.deleteFile();

    Rendered r;
    juce::ChildProcess process;
    juce::StringArray command{CANTREL_HOST_PATH};
    command.addArray (args);
    command.addArray ({"--out", out.getFullPathName()});
    if (!process.start (command))
        return r;

    r.output = process.readAllProcessOutput();
    process.waitForProcessToFinish (120000);
    r.exitCode = (int) process.getExitCode();
    r.audio = readWav (out, r.sampleRate);
    return r;
}

/** Writes an input file into the test home and returns its path for --in. */
inline juce::String inputFile (const juce::String& name, const juce::AudioBuffer<float>& buffer, double rate)
{
    const auto file = testHome().getChildFile (name + ".wav");
    writeWav (file, buffer, rate);
    return file.getFullPathName();
}

/** Silence with one impulse of the given height at `at`, on every channel. */
inline juce::AudioBuffer<float> impulseAt (int channels, int length, int at, float height)
{
    juce::AudioBuffer<float> b (channels, length);
    b.clear();
    for (int ch = 0; ch < channels; ++ch)
        b.setSample (ch, at, height);
    return b;
}

inline juce::AudioBuffer<float> sine (int channels, int length, double hz, double rate, float level)
{
    juce::AudioBuffer<float> b (channels, length);
    for (int i = 0; i < length; ++i)
    {
        const auto v = level * (float) std::sin (juce::MathConstants<double>::twoPi * hz * i / rate);
        for (int ch = 0; ch < channels; ++ch)
            b.setSample (ch, i, v);
    }
    return b;
}

inline double rms (const juce::AudioBuffer<float>& audio, int channel, int from, int to)
{
    double sum = 0.0;
    for (int i = from; i < to; ++i)
        sum += (double) audio.getSample (channel, i) * audio.getSample (channel, i);
    return std::sqrt (sum / juce::jmax (1, to - from));
}

inline double toDb (double gain) { return 20.0 * std::log10 (juce::jmax (1.0e-30, gain)); }

/** Magnitude of the response at a frequency from the `length` samples of a channel that follow an impulse of
    the given height (a direct DFT at that one frequency). */
inline double responseAt (const juce::AudioBuffer<float>& audio, int channel, int from, int length, double hz,
                          double rate, double height)
{
    std::complex<double> sum{};
    const auto w = juce::MathConstants<double>::twoPi * hz / rate;
    for (int i = 0; i < length && from + i < audio.getNumSamples(); ++i)
        sum += (double) audio.getSample (channel, from + i) * std::polar (1.0, -w * i);
    return std::abs (sum) / height;
}

/** Log-spaced frequencies from lo to hi. */
inline juce::Array<double> logFrequencies (double lo, double hi, int count)
{
    juce::Array<double> f;
    for (int i = 0; i < count; ++i)
        f.add (lo * std::pow (hi / lo, i / (double) (count - 1)));
    return f;
}
} // namespace cantrel::test::eq

namespace cantrel::test::eq
{
/** Saves a processor's host state into a file of the test home and returns its path for --load-state. */
template <typename Processor>
juce::String stateFile (const juce::String& name, Processor& processor,
                        const std::function<void (juce::ValueTree&)>& edit = nullptr)
{
    juce::MemoryBlock chunk;
    processor.getStateInformation (chunk);
    if (edit != nullptr)
    {
        auto tree = juce::ValueTree::readFromData (chunk.getData(), chunk.getSize());
        edit (tree);
        chunk.reset();
        juce::MemoryOutputStream out (chunk, false);
        tree.writeToStream (out);
    }

    const auto file = testHome().getChildFile (name + ".state");
    file.replaceWithData (chunk.getData(), chunk.getSize());
    return file.getFullPathName();
}

/** Mean of a channel over a range: the level of a DC output. */
inline double mean (const juce::AudioBuffer<float>& audio, int channel, int from, int to)
{
    double sum = 0.0;
    for (int i = from; i < to; ++i)
        sum += audio.getSample (channel, i);
    return sum / juce::jmax (1, to - from);
}
} // namespace cantrel::test::eq

namespace cantrel::test::eq
{
/** Host renders four at a time (their outputs are small, so none blocks on its pipe while another is read). */
inline std::vector<Rendered> renderAllThroughHost (const std::vector<std::pair<juce::StringArray, juce::String>>& jobs)
{
    constexpr size_t atOnce = 4;
    std::vector<Rendered> results (jobs.size());

    for (size_t first = 0; first < jobs.size(); first += atOnce)
    {
        const auto last = std::min (jobs.size(), first + atOnce);
        std::vector<std::unique_ptr<juce::ChildProcess>> processes;
        std::vector<juce::File> outs;

        for (auto i = first; i < last; ++i)
        {
            const auto out = testHome().getChildFile (jobs[i].second + ".wav");
            out.deleteFile();
            juce::StringArray command{CANTREL_HOST_PATH};
            command.addArray (jobs[i].first);
            command.addArray ({"--out", out.getFullPathName()});
            auto process = std::make_unique<juce::ChildProcess>();
            if (!process->start (command))
                process.reset();
            processes.push_back (std::move (process));
            outs.push_back (out);
        }

        for (auto i = first; i < last; ++i)
        {
            auto& process = processes[i - first];
            if (process == nullptr)
                continue;
            results[i].output = process->readAllProcessOutput();
            process->waitForProcessToFinish (120000);
            results[i].exitCode = (int) process->getExitCode();
            results[i].audio = readWav (outs[i - first], results[i].sampleRate);
        }
    }
    return results;
}
} // namespace cantrel::test::eq

namespace cantrel::test::eq
{
/** A processor on a stereo main bus (any further input bus off), prepared at 48 kHz for blocks of `block`. */
inline void prepareStereo (InternalPlugin& processor, int block)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::stereo());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    for (int i = 1; i < processor.getBusCount (true); ++i)
        layout.inputBuses.add (juce::AudioChannelSet::disabled());
    processor.setBusesLayout (layout);
    processor.prepareToPlay (48000.0, block);
}

/** Processes the audio in place in blocks whose lengths `nextSize` hands out one after another. */
inline void processInSlices (InternalPlugin& processor, juce::AudioBuffer<float>& audio,
                             const std::function<int()>& nextSize)
{
    juce::MidiBuffer midi;
    for (int start = 0; start < audio.getNumSamples();)
    {
        const auto n = juce::jmin (juce::jmax (1, nextSize()), audio.getNumSamples() - start);
        juce::AudioBuffer<float> slice (audio.getArrayOfWritePointers(), audio.getNumChannels(), start, n);
        midi.clear();
        processor.processBlock (slice, midi);
        start += n;
    }
}

/** Stereo noise whose level jumps every 50 ms between loud and quiet, so that attack and release both act. */
inline juce::AudioBuffer<float> steppedNoise (int length, int seed)
{
    juce::Random random (seed);
    juce::AudioBuffer<float> b (2, length);
    for (int i = 0; i < length; ++i)
    {
        const auto level = (i / 2400) % 2 == 0 ? 0.8f : 0.05f;
        for (int ch = 0; ch < 2; ++ch)
            b.setSample (ch, i, level * (random.nextFloat() * 2.0f - 1.0f));
    }
    return b;
}

/** The largest difference between two buffers of one shape. */
inline float largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    float largest = 0.0f;
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            largest = juce::jmax (largest, std::abs (a.getSample (ch, i) - b.getSample (ch, i)));
    return largest;
}

/** The block patterns every slicing check runs, each against blocks of 512 at one prepared size of 512. */
struct Slicing
{
    const char* name;
    std::function<int()> sizes;
};

inline std::vector<Slicing> slicings()
{
    auto random = std::make_shared<juce::Random> (7);
    return {{"1", [] { return 1; }},
            {"7", [] { return 7; }},
            {"64", [] { return 64; }},
            {"4096", [] { return 4096; }},
            {"random", [random] { return 1 + random->nextInt (4096); }}};
}
} // namespace cantrel::test::eq
