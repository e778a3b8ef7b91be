#pragma once

#include "effects/FFTProcessor.h"
#include "effects/dsp/PhaseVocoder.h"
#include "processor/DryAlignment.h"
#include "processor/InternalPlugin.h"

#include <array>

/** The phase-vocoder pitch shifter (factory type 31): frames of N samples (the prepared block size rounded up
    to a power of two, at least 64) every N/4 samples, each bin moved to the bin of its frequency times the
    pitch ratio with continuous phases, Hann-windowed twice and overlap-added at 2/3. Input and output pass
    through rings of 32768 samples, so host blocks of any length are processed hop by hop; the output lags the
    input by one frame, N samples, for any slicing. That lag is the reported latency, and the dry share of Mix
    is delayed to match. All on the audio thread; "Pitch Shift" is read once per frame and channel. */
class Vocoder : public InternalPlugin
{
public:
    static constexpr int ringLength = 32768;
    static constexpr int smallestFrame = 64;

    Vocoder();
    ~Vocoder() override;

    const juce::String getName() const override { return "Vocoder"; }
    juce::AudioProcessorEditor* createEditor() override;
    juce::Component* createNativeUI() override;
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;
    void releaseResources() override {}
    void prepareToPlay_internal (double sampleRate, int blockSize) override;
    void processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void keepDryInTimeWhileLoading (const juce::AudioBuffer<float>& input) override
    {
        dryAlignment.process (input, dryBuffer, getFrameSize());
    }
    void parameterValueChanged (int parameterIndex, float newValue) override;
    void loadScene (juce::ValueTree) override {}
    void saveScene (juce::ValueTree) override {}

    /** The whole processing of one block, in place. */
    void phaseVocoder (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);
    /** Turns the channel's analysis spectrum into its synthesis spectrum. */
    void alterFFT (juce::Array<std::complex<float>>& spectrum, int channel);

    int getFrameSize() const noexcept { return fftProcessor.getFFTSize(); }

    FFTProcessor fftProcessor;
    std::array<VocoderChannelState, 2> channelStates;

private:
    void processHop (int channels);

    juce::AudioBuffer<float> inputRing, outputRing;
    int inputWritePos = 0, inputReadPos = 0, pendingInput = 0;
    int outputWritePos = 0, outputReadPos = 0, outputReady = 0;
    juce::Array<float> windowedFrame;
    RealFFT frameTransform; // of one frame, the transform the analyser would lend, without its full mirror
    MidiParam* pitchShift = nullptr;
    DryAlignment dryAlignment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Vocoder)
};
