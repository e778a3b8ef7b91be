#include "effects/Vocoder.h"

#include "core/PluginTypes.h"
#include "effects/dsp/ZeroedArrays.h"
#include "shared/MySharedData.h"

#include <cmath>

namespace
{
/** Two Hann windows at a quarter-frame hop overlap to 1.5. */
constexpr float overlapGain = 0.6666667f;

/** Copies n samples into a ring from pos, wrapping. */
void writeRing (float* ring, int length, int pos, const float* src, int n)
{
    const int first = juce::jmin (n, length - pos);
    juce::FloatVectorOperations::copy (ring + pos, src, first);
    juce::FloatVectorOperations::copy (ring, src + first, n - first);
}

/** Copies n samples out of a ring from pos, wrapping. */
void readRing (const float* ring, int length, int pos, float* dst, int n)
{
    const int first = juce::jmin (n, length - pos);
    juce::FloatVectorOperations::copy (dst, ring + pos, first);
    juce::FloatVectorOperations::copy (dst + first, ring, n - first);
}

MidiParam* addPitchParameter (juce::OwnedArray<MidiParam>& params, const juce::String& name)
{
    auto* p = params.add (new MidiParam (name, juce::NormalisableRange<float> (0.0f, 1.0f)));
    p->setRange (-24.0f, 24.0f);
    p->setDefaultValue (0.5f, true);
    p->setParamValue (0.0f);
    p->setUnits ("semis");
    return p;
}
} // namespace

Vocoder::Vocoder()
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    pluginType = VOCODER;

    const auto mixId = mixParam.getId().toString();
    params.add (new MidiParam (mixId.isNotEmpty() ? mixId : juce::String ("invalid"), mixParam));
    pitchShift = addPitchParameter (params, "Pitch Shift");
    addPitchParameter (params, "Pitch Shift 2");

    initParams();
}

Vocoder::~Vocoder() { saveSettingsAtTeardown(); }

void Vocoder::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    InternalPlugin::setPlayHead (newPlayHead);
    fftProcessor.setPlayHead (newPlayHead);
}

void Vocoder::parameterValueChanged (int, float)
{
    if (sharedData->deviceSetup.sampleRate != 0.0)
        sendChangeMessage();
}

void Vocoder::prepareToPlay_internal (double sampleRate, int blockSize)
{
    // A frame of one or two samples would make the hop 0, and the hop loop would never end.
    fftProcessor.prepareToPlay (sampleRate, blockSize);
    fftProcessor.setResolution (juce::jmax (smallestFrame, blockSize), true);

    for (auto* ring : {&inputRing, &outputRing})
    {
        if (ring->getNumChannels() != 2 || ring->getNumSamples() != ringLength)
            ring->setSize (2, ringLength);
        ring->clear();
    }

    const int n = fftProcessor.getFFTSize();

    // The output starts with one hop of silence: a hop is made only once a whole hop of input is in, so
    // without it the first block would play what whole hops it had and fall silent after them, and the
    // latency would be that silence more or less, by how the host cut its first blocks. With it, every block
    // finds its samples made and the output lags the input by the frame length, however the blocks come.
    inputWritePos = inputReadPos = pendingInput = 0;
    outputReadPos = 0;
    outputWritePos = outputReady = n / 4;

    for (auto& state : channelStates)
        state.resize (n);

    windowedFrame.resize (n);
    zeroArray (windowedFrame);
    frameTransform.prepare (n);

    // The frame follows the prepared block size, so the delay does too: the host hears of it at every prepare.
    dryAlignment.prepare (n, blockSize);
    setEffectLatency (n);
}

void Vocoder::processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    dryAlignment.process (buffer, dryBuffer, getFrameSize());
    phaseVocoder (buffer, midi);
}

void Vocoder::phaseVocoder (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const int n = buffer.getNumSamples();
    const int channels = juce::jmin (buffer.getNumChannels(), 2);
    const int hop = getFrameSize() / 4;

    if (hop <= 0 || windowedFrame.size() != getFrameSize() || frameTransform.getSize() != getFrameSize())
        return;

    // A block longer than the rings keeps only what they hold; the road never hands one over.
    const int accepted = juce::jmin (n, ringLength);
    const int skipped = n - accepted;

    for (int ch = 0; ch < channels; ++ch)
    {
        auto* ring = inputRing.getWritePointer (ch);
        if (buffer.hasBeenCleared())
        {
            const int first = juce::jmin (accepted, ringLength - inputWritePos);
            juce::FloatVectorOperations::clear (ring + inputWritePos, first);
            juce::FloatVectorOperations::clear (ring, accepted - first);
        }
        else
        {
            writeRing (ring, ringLength, inputWritePos, buffer.getReadPointer (ch, skipped), accepted);
        }
    }

    inputWritePos = (inputWritePos + accepted) % ringLength;
    pendingInput = juce::jmin (pendingInput + accepted, ringLength);

    while (pendingInput >= hop)
    {
        processHop (channels);

        inputReadPos = (inputReadPos + hop) % ringLength;
        pendingInput -= hop;
        outputWritePos = (outputWritePos + hop) % ringLength;
        outputReady = juce::jmin (outputReady + hop, ringLength);
    }

    buffer.clear();
    const int m = juce::jmin (outputReady, n);

    for (int ch = 0; ch < channels; ++ch)
        readRing (outputRing.getReadPointer (ch), ringLength, outputReadPos, buffer.getWritePointer (ch), m);

    outputReadPos = (outputReadPos + m) % ringLength;
    outputReady -= m;
}

void Vocoder::processHop (int channels)
{
    const int n = getFrameSize();
    const int hop = n / 4;
    const float* window = fftProcessor.getWindow().getRawDataPointer();
    auto* windowed = windowedFrame.getRawDataPointer();

    for (int ch = 0; ch < channels; ++ch)
    {
        auto& state = channelStates[(size_t) ch];
        auto* frame = state.inputFrame.getRawDataPointer();

        std::memmove (frame, frame + hop, sizeof (float) * (size_t) (n - hop));
        readRing (inputRing.getReadPointer (ch), ringLength, inputReadPos, frame + n - hop, hop);

        // The bins from 0 to N/2 are all the alteration reads and all the inverse takes.
        juce::FloatVectorOperations::multiply (windowed, frame, window, n);
        frameTransform.forward (windowed, state.spectrum.getRawDataPointer());
        alterFFT (state.spectrum, ch);

        auto* output = state.outputFrame.getRawDataPointer();
        frameTransform.inverse (state.synthesisSpectrum.getRawDataPointer(), output);
        juce::FloatVectorOperations::multiply (output, window, n);
        juce::FloatVectorOperations::multiply (output, overlapGain, n);

        auto* accumulator = state.overlapAdd.getRawDataPointer();
        juce::FloatVectorOperations::add (accumulator, output, n);
        writeRing (outputRing.getWritePointer (ch), ringLength, outputWritePos, accumulator, hop);
        std::memmove (accumulator, accumulator + hop, sizeof (float) * (size_t) (n - hop));
        juce::FloatVectorOperations::clear (accumulator + n - hop, hop);
    }
}

void Vocoder::alterFFT (juce::Array<std::complex<float>>& spectrum, int channel)
{
    auto& state = channelStates[(size_t) juce::jlimit (0, 1, channel)];
    const int n = getFrameSize();
    const float ratio = (float) std::pow (2.0, (double) pitchShift->getParamValue() / 12.0);

    // The analysis spectrum is the channel's own array; another spectrum is taken in first.
    if (&spectrum != &state.spectrum)
        for (int i = 0; i < juce::jmin (spectrum.size(), state.spectrum.size()); ++i)
            state.spectrum.set (i, spectrum[i]);

    alterVocoderSpectrum (state, n, n / 4, ratio);
}
