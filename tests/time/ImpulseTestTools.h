#pragma once

#include "TimeTestTools.h"
#include "effects/ConvolutionProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace cantrel::test
{
/** Writes a mono 32-bit float WAV of the samples at the rate; the file's parent is created. */
inline bool writeMonoWav (const juce::File& file, const std::vector<float>& samples, double rate = 48000.0)
{
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (file.createOutputStream().release(), rate, 1, 32, {}, 0));
    if (writer == nullptr)
        return false;
    juce::AudioBuffer<float> buffer (1, (int) samples.size());
    for (size_t i = 0; i < samples.size(); ++i)
        buffer.setSample (0, (int) i, samples[i]);
    return writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
}

/** The response [1, 0 ..., 0.5 at 1000]. */
inline std::vector<float> twoTapResponse()
{
    std::vector<float> ir (1001, 0.0f);
    ir[0] = 1.0f;
    ir[1000] = 0.5f;
    return ir;
}

/** Plays silent blocks (pumping messages) until the engine convolves with a response of exactly that many
    samples (or, with a negative count, more than minus that many) and its crossfade to it is over; false on
    the time-out. */
template <typename World>
bool waitForResponse (World& world, ConvolutionProcessor& stage, int samples)
{
    const auto silence = [] (juce::int64, int) { return 0.0f; };
    const auto ready = pumpUntil (
        [&]
        {
            world.render (world.blockSize, silence);
            const auto size = stage.getCurrentImpulseSize();
            return samples < 0 ? size > -samples : size == samples;
        },
        20000);
    world.render (9600, silence); // the engine's 50 ms crossfade from the old response
    return ready;
}
} // namespace cantrel::test
