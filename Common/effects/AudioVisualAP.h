#pragma once

#include "effects/FFTProcessor.h"
#include "effects/FFT_History.h"
#include "processor/InternalPlugin.h"

/** The pass-through analyser effect (factory type 21): it leaves the audio untouched and feeds its analyser,
    whose one-measure capture the frame history turns into frames for an oscilloscope, a spectrum and a
    spectrogram. No parameters and no scene of its own.

    The history's thread starts at prepare, off the audio thread, and analyses nothing until the first
    processed block wakes it. */
class AudioVisualAP : public InternalPlugin
{
public:
    AudioVisualAP();
    ~AudioVisualAP() override;

    const juce::String getName() const override { return "AudioVisual"; }
    void releaseResources() override {}
    void reset() override {}
    juce::AudioProcessorEditor* createEditor() override;
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;
    void prepareToPlay_internal (double sampleRate, int blockSize) override;
    void processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    juce::Component* createNativeUI() override;
    void loadScene (juce::ValueTree) override;
    void saveScene (juce::ValueTree) override {}

    FFTProcessor analyser;
    FFT_History frameHistory{&analyser};

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioVisualAP)
};
