#include "effects/AudioVisualAP.h"

#include "core/PluginTypes.h"
#include "shared/MySharedData.h"

AudioVisualAP::AudioVisualAP()
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    analyser.setResolution (4000, true);
    analyser.captureSTFT = true;
    // The analyser's capture mixes channels 0 and 1; a mono layout reaches it on both.
    needsChannelPair = true;
    pluginType = AUDIOVISUAL;
    initParams();
}

AudioVisualAP::~AudioVisualAP()
{
    saveSettingsAtTeardown();
    frameHistory.stopThread (-1); // never killed: its pass ends at its next check of threadShouldExit
}

juce::AudioProcessorEditor* AudioVisualAP::createEditor() { return InternalPlugin::createEditor(); }

void AudioVisualAP::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    InternalPlugin::setPlayHead (newPlayHead);
    analyser.setPlayHead (newPlayHead);
}

void AudioVisualAP::prepareToPlay_internal (double sampleRate, int blockSize)
{
    analyser.prepareToPlay (sampleRate, blockSize);

    // Started here rather than from the audio callback: starting a thread allocates and waits for it.
    if (!frameHistory.isThreadRunning())
        frameHistory.startThread();
}

void AudioVisualAP::processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    if (sharedData->deviceSetup.sampleRate == 0.0)
        return;

    analyser.processBlock (buffer, midi);
    frameHistory.wake();
}

void AudioVisualAP::loadScene (juce::ValueTree) { sendChangeMessage(); }
