/*
 * Produces the samples to render, runs them through a processor block by block, and measures or
 * saves the result. makeInput supplies a buffer and its rate, render fills the output while
 * driving the transport, and measure and writeWav work on a finished buffer. render does not
 * prepare the processor, so that has to be done beforehand for blocks up to options.blockSize,
 * with the bus layout settled, as the channel counts are read once. The functions that can fail
 * put a message in error and return an empty buffer or false.
 */
#include "HostRender.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

namespace cantrel::host
{
Levels measure (const juce::AudioBuffer<float>& buffer)
{
    Levels levels;
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        const auto* samples = buffer.getReadPointer (ch);
        const auto n = buffer.getNumSamples();
        float peak = 0.0f;
        double sumOfSquares = 0.0;
        int notFinite = 0, finite = 0;

        for (int i = 0; i < n; ++i)
        {
            if (!std::isfinite (samples[i]))
            {
                ++notFinite;
                continue;
            }

            peak = std::max (peak, std::abs (samples[i]));
            sumOfSquares += (double) samples[i] * samples[i];
            ++finite;
        }

        levels.peak.add (peak);
        levels.rms.add (finite > 0 ? (float) std::sqrt (sumOfSquares / finite) : 0.0f);
        levels.notFinite.add (notFinite);
    }
    return levels;
}

int Levels::totalNotFinite() const
{
    int total = 0;
    for (const auto n : notFinite)
        total += n;
    return total;
}

TransportFeed::Settings transportSettings (const HostOptions& options)
{
    return {options.tempo, options.numerator, options.denominator, options.playing, options.startPpq};
}

juce::AudioBuffer<float> readAudioFile (const juce::File& file, double& fileSampleRate, juce::String& error)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

    if (reader == nullptr)
    {
        error = "cannot read " + file.getFullPathName();
        return {};
    }

    constexpr juce::int64 maxSamples = (juce::int64) 3600 * 768000;
    if (reader->numChannels < 1 || reader->numChannels > 2 || reader->lengthInSamples > maxSamples)
    {
        error = "the input must be a mono or stereo file of at most an hour";
        return {};
    }

    juce::AudioBuffer<float> buffer ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
    fileSampleRate = reader->sampleRate;
    return buffer;
}

juce::AudioBuffer<float> makeInput (const HostOptions& options, double& fileSampleRate, juce::String& error)
{
    fileSampleRate = options.sampleRate;

    if (options.inputFile != juce::File())
        return readAudioFile (options.inputFile, fileSampleRate, error);

    const auto numSamples = (int) std::llround (options.seconds * options.sampleRate);
    juce::AudioBuffer<float> buffer (options.channels, numSamples);
    buffer.clear();
    juce::Random random (options.seed);

    for (int i = 0; i < numSamples; ++i)
    {
        // The phase comes from i and not from a running sum, so rounding errors do not build up.
        // At 12000 Hz, 48000 samples a second and level 0.5, sample 1 is 0.5 * sin(pi / 2) = 0.5
        // and sample 3 is -0.5.
        float value = 0.0f;
        if (options.signal == "sine")
            value = options.signalLevel
                    * (float) std::sin (juce::MathConstants<double>::twoPi * options.signalFrequency * i
                                        / options.sampleRate);
        else if (options.signal == "dc")
            value = options.signalLevel;
        else if (options.signal == "noise")
            value = options.signalLevel * (random.nextFloat() * 2.0f - 1.0f);
        else if (options.signal == "impulse")
            value = i == 0 ? options.signalLevel : 0.0f;

        // Noise is drawn once per frame, so the channels are identical and the sequence for a seed
        // does not depend on their number. setSample also drops the buffer's cleared mark: a
        // signal at level 0 is ordinary input to render, not a silent one.
        for (int ch = 0; ch < options.channels; ++ch)
            buffer.setSample (ch, i, value);
    }

    return buffer;
}

bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate, juce::String& error)
{
    // Written beside the target and moved into place, so a failed render never leaves half a file.
    juce::TemporaryFile temp (file);
    {
        // This scope closes before the move because destroying the writer completes the WAV header
        // and closes the file. On the early returns temp deletes its file and the target stays as
        // it was.
        std::unique_ptr<juce::OutputStream> stream (temp.getFile().createOutputStream());
        if (stream == nullptr)
        {
            error = "cannot write " + file.getFullPathName();
            return false;
        }

        juce::WavAudioFormat wav;
        // 32 bits makes this format store floats, so samples beyond -1 to 1 are kept. Until a
        // writer exists the stream still belongs to its unique_ptr, which frees it if this fails.
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (stream.get(), sampleRate, (unsigned int) buffer.getNumChannels(), 32, {}, 0));
        if (writer == nullptr)
        {
            error = "cannot encode " + file.getFullPathName();
            return false;
        }
        stream.release(); // the writer owns it now

        if (!writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples()))
        {
            error = "writing " + file.getFullPathName() + " failed";
            return false;
        }
    }

    if (!temp.overwriteTargetFileWithTemporary())
    {
        error = "cannot replace " + file.getFullPathName();
        return false;
    }
    return true;
}

void render (juce::AudioProcessor& processor, const HostOptions& options, const juce::AudioBuffer<float>& input,
             juce::AudioBuffer<float>& output, TransportFeed& transport, bool feedShared,
             const juce::AudioBuffer<float>* sideChain)
{
    const auto* sideBus = processor.getBusCount (true) > 1 ? processor.getBus (true, 1) : nullptr;
    // This is 0 unless a side chain was passed and the processor has an enabled second input bus;
    // the copy loop below relies on that when it uses sideChain without a null test.
    const auto sideChannels =
        sideChain != nullptr && sideBus != nullptr && sideBus->isEnabled() ? sideBus->getNumberOfChannels() : 0;

    const auto numIn = processor.getTotalNumInputChannels();
    const auto numOut = processor.getTotalNumOutputChannels();
    const auto numSamples = input.getNumSamples();
    const auto workChannels = juce::jmax (numIn, numOut, 1);

    output.setSize (numOut, numSamples);

    // Where the processor's channels are the input's and the output's alike, the input is laid into the output
    // once and every block is processed where it lies there: a block is then only a view, with nothing to clear
    // or copy around it. Other layouts, a side chain and a silent input (which reaches the processor as a block
    // marked clear) take a work block.
    const auto inPlace = numIn == numOut && numOut == workChannels && sideChannels == 0 && !input.hasBeenCleared();
    if (inPlace)
        for (int ch = 0; ch < numOut; ++ch)
            output.copyFrom (ch, 0, input, juce::jmin (ch, input.getNumChannels() - 1), 0, numSamples);
    else
        output.clear();

    // For in-place rendering this becomes a view, so it needs no memory of its own. Otherwise
    // blockSize is the largest block, and setSize in the loop reuses this allocation.
    juce::AudioBuffer<float> block (workChannels, inPlace ? 0 : options.blockSize);
    juce::MidiBuffer midi;
    // A file render is offline: effects that react to wall-clock pauses between blocks must not.
    processor.setNonRealtime (true);
    processor.setPlayHead (&transport);
    juce::Random random (options.seed);
    auto* const* outputChannels = output.getArrayOfWritePointers();

    for (int start = 0; start < numSamples;)
    {
        // nextInt gives 0 to maxBlockSize - 1, hence the added 1. Both sizes must be at least 1,
        // as parseOptions ensures, or the loop would not advance. The last block is cut to fit:
        // 1000 samples at 512 run as 512 and 488.
        const auto wanted = options.randomBlocks ? 1 + random.nextInt (options.maxBlockSize) : options.blockSize;
        const auto n = juce::jmin (wanted, numSamples - start);

        if (inPlace)
        {
            block.setDataToReferTo (outputChannels, numOut, start, n);
        }
        else
        {
            block.setSize (workChannels, n, false, false, true);
            // Channels the input fills whole need no clearing first; a silent input still reaches the processor
            // as a block marked clear.
            if (numIn < workChannels || input.hasBeenCleared())
                block.clear();
            for (int ch = 0; ch < numIn; ++ch)
                block.copyFrom (ch, 0, input, juce::jmin (ch, input.getNumChannels() - 1), start, n);

            // numIn counts the side bus too, so the loop above has already written main input to
            // its channels; this copy has to come second.
            for (int k = 0; k < sideChannels; ++k)
            {
                const auto ch = processor.getChannelIndexInProcessBlockBuffer (true, 1, k);
                // With blocks of 512, a side chain of 700 samples gives 188 at start 512 and 0 at
                // start 1024, where the difference is negative.
                const auto available = juce::jlimit (0, n, sideChain->getNumSamples() - start);
                if (ch < workChannels && available > 0)
                    block.copyFrom (ch, 0, *sideChain, juce::jmin (k, sideChain->getNumChannels() - 1), start,
                                    available);
            }
        }

        // What the processor left in it last block; most blocks leave nothing, and clearing costs a call.
        if (!midi.data.isEmpty())
            midi.clear();
        if (feedShared)
            transport.beforeBlock();
        processor.processBlock (block, midi);

        // Inputs and outputs share the block from channel 0, so with 4 in and 2 out the result
        // lies in channels 0 and 1.
        if (!inPlace)
            for (int ch = 0; ch < numOut; ++ch)
                output.copyFrom (ch, start, block, ch, 0, n);

        transport.afterBlock (n);
        start += n;
    }

    // The transport belongs to the caller, so the processor must not keep a pointer to it.
    processor.setPlayHead (nullptr);
}

juce::AudioProcessorParameter* findParameter (juce::AudioProcessor& processor, const juce::String& name)
{
    // The long limit keeps names from being cut before the comparison. Case is ignored, and the
    // first of several equal names wins.
    for (auto* parameter : processor.getParameters())
        if (parameter->getName (1024).equalsIgnoreCase (name))
            return parameter;

    return nullptr;
}

bool applySetting (juce::AudioProcessor& processor, const ParameterSetting& setting, juce::String& error)
{
    auto* parameter = findParameter (processor, setting.name);
    if (parameter == nullptr)
    {
        error = "no parameter named '" + setting.name + "' (see --list)";
        return false;
    }

    float normalised = 0.0f;
    if (setting.normalised)
    {
        // getFloatValue gives 0 for text it cannot read, which would pass the range test below.
        if (!setting.value.containsOnly ("0123456789.-+e"))
        {
            error = "--set-norm takes a number from 0 to 1";
            return false;
        }
        normalised = setting.value.getFloatValue();
    }
    else
    {
        // As a host does with typed text: the parameter turns the text into its normalised value.
        normalised = parameter->getValueForText (setting.value);
    }

    // NaN fails both comparisons, so isfinite is what catches it. A refused value leaves the
    // parameter as it was.
    if (!std::isfinite (normalised) || normalised < 0.0f || normalised > 1.0f)
    {
        error = "value '" + setting.value + "' is outside " + setting.name + "'s range";
        return false;
    }

    parameter->setValueNotifyingHost (normalised);
    return true;
}

juce::String describeParameters (juce::AudioProcessor& processor)
{
    juce::String text;
    for (auto* parameter : processor.getParameters())
    {
        // Stays for a parameter that is not a RangedAudioParameter and so has no range in real
        // units to show.
        juce::String range = "0..1";
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
        {
            const auto& r = ranged->getNormalisableRange();
            range = juce::String (r.start, 6) + ".." + juce::String (r.end, 6);
        }

        const auto label = parameter->getLabel();
        auto withUnits = [&label] (const juce::String& value) { return label.isEmpty() ? value : value + " " + label; };

        text << parameter->getParameterIndex() << "\t" << parameter->getName (1024) << "\t" << parameter->getName (16)
             << "\trange " << range << "\tdefault " << withUnits (parameter->getText (parameter->getDefaultValue(), 64))
             << "\tvalue " << withUnits (parameter->getCurrentValueAsText()) << "\n";
    }
    return text;
}
} // namespace cantrel::host
