#pragma once

// Reading and writing the WAV files the headless host takes and renders, and running the host itself. The host's
// path comes from the test target (CANTREL_HOST_PATH), so `runHost` exists only where a target defines it.

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace cantrel::test
{
/** The whole file as floats, and its sample rate; an empty buffer when it is missing or not a WAV file. */
inline juce::AudioBuffer<float> readWav (const juce::File& file, double& rate)
{
    juce::WavAudioFormat wav;
    auto stream = file.createInputStream();
    if (stream == nullptr)
        return {};
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (stream.release(), true));
    if (reader == nullptr)
        return {};

    juce::AudioBuffer<float> buffer ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
    rate = reader->sampleRate;
    return buffer;
}

inline juce::AudioBuffer<float> readWav (const juce::File& file)
{
    double rate = 0.0;
    return readWav (file, rate);
}

/** Writes 32-bit float samples, so that what the host reads back is exactly the buffer. */
inline bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double rate)
{
    file.deleteFile();
    std::unique_ptr<juce::OutputStream> stream (file.createOutputStream());
    if (stream == nullptr)
        return false;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), rate, (unsigned int) buffer.getNumChannels(), 32, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release();
    return writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
}

#ifdef CANTREL_HOST_PATH
/** Runs the headless host with the arguments; returns what it printed (both streams unless `streams` names one)
    and sets its exit code (-1 when it could not start). A debug build writes JUCE's own notes to the error
    stream, so a test that parses the output line by line reads the standard output alone. */
inline juce::String runHost (const juce::StringArray& args, int& exitCode,
                             int streams = juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr)
{
    juce::ChildProcess process;
    juce::StringArray command{CANTREL_HOST_PATH};
    command.addArray (args);
    exitCode = -1;
    if (!process.start (command, streams))
        return {};
    const auto output = process.readAllProcessOutput();
    process.waitForProcessToFinish (120000);
    exitCode = (int) process.getExitCode();
    return output;
}
#endif
} // namespace cantrel::test
