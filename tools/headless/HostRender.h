#pragma once

#include "HostOptions.h"

#include "processor/TransportFeed.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace cantrel::host
{
/** Levels of one buffer, per channel. */
/** Per channel: peak and rms of the finite samples, and how many samples are NaN or infinite (which a
    peak search over floats would pass over unseen). */
struct Levels
{
    juce::Array<float> peak;
    juce::Array<float> rms;
    juce::Array<int> notFinite;

    int totalNotFinite() const;
};

Levels measure (const juce::AudioBuffer<float>& buffer);

/** The transport settings the command line gives (tempo, signature, start, play state). */
TransportFeed::Settings transportSettings (const HostOptions& options);

/** Builds the input signal the options ask for (or reads the input file); empty on failure. */
juce::AudioBuffer<float> makeInput (const HostOptions& options, double& fileSampleRate, juce::String& error);

/** Reads a mono or stereo audio file of at most an hour; empty with `error` filled on failure. */
juce::AudioBuffer<float> readAudioFile (const juce::File& file, double& fileSampleRate, juce::String& error);

/** Writes a buffer as 32-bit float WAV. */
bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate, juce::String& error);

/** Runs `input` through the prepared processor in host blocks as the options say, into `output`, with
    `transport` as its play head. When `feedShared` is set (an effect built by type, which is not a master),
    the transport also feeds the process's shared transport before every block. A side-chain signal, when
    given, goes to the channels of the processor's second input bus (silence after its end). */
void render (juce::AudioProcessor& processor, const HostOptions& options, const juce::AudioBuffer<float>& input,
             juce::AudioBuffer<float>& output, TransportFeed& transport, bool feedShared,
             const juce::AudioBuffer<float>* sideChain = nullptr);

/** Finds a parameter by host name, ignoring case. */
juce::AudioProcessorParameter* findParameter (juce::AudioProcessor& processor, const juce::String& name);

/** Applies one command-line setting; false with `error` filled when the name or value is unusable. */
bool applySetting (juce::AudioProcessor& processor, const ParameterSetting& setting, juce::String& error);

/** One line per host parameter: index, host name, label, range, default and current value. */
juce::String describeParameters (juce::AudioProcessor& processor);
} // namespace cantrel::host
