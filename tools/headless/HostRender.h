#pragma once

#include "HostOptions.h"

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

/** The transport a host would give: tempo, signature and position, advanced after every block. */
class HostPlayHead final : public juce::AudioPlayHead
{
public:
    HostPlayHead (const HostOptions& options);

    juce::Optional<PositionInfo> getPosition() const override { return info; }

    /** Moves the position on by one block of `numSamples` at `sampleRate`. */
    void advance (int numSamples, double sampleRate);

private:
    PositionInfo info;
    double ppqPerSecond = 2.0;
    double quarterNotesPerBar = 4.0;
};

/** Builds the input signal the options ask for (or reads the input file); empty on failure. */
juce::AudioBuffer<float> makeInput (const HostOptions& options, double& fileSampleRate, juce::String& error);

/** Writes a buffer as 32-bit float WAV. */
bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate, juce::String& error);

/** Runs `input` through the prepared processor in host blocks as the options say, into `output`. */
void render (juce::AudioProcessor& processor, const HostOptions& options, const juce::AudioBuffer<float>& input,
             juce::AudioBuffer<float>& output);

/** Finds a parameter by host name, ignoring case. */
juce::AudioProcessorParameter* findParameter (juce::AudioProcessor& processor, const juce::String& name);

/** Applies one command-line setting; false with `error` filled when the name or value is unusable. */
bool applySetting (juce::AudioProcessor& processor, const ParameterSetting& setting, juce::String& error);

/** One line per host parameter: index, host name, label, range, default and current value. */
juce::String describeParameters (juce::AudioProcessor& processor);
} // namespace cantrel::host
