#pragma once

// The stand-alone application's audio and MIDI device page: the framework's device selector in the style
// sheet's colours, shown in a settings window. It works with no audio device at all (as on a build server):
// the selector then offers the device types and nothing else.

#include <juce_audio_utils/juce_audio_utils.h>

/** The device selector with the panel's explicit colours handed down to its parts. */
class HM_AudioDevSelector : public juce::AudioDeviceSelectorComponent
{
public:
    explicit HM_AudioDevSelector (juce::AudioDeviceManager& manager);

    void colourChanged() override;
};

class AudioSettingsLayout : public juce::Component
{
public:
    explicit AudioSettingsLayout (juce::AudioDeviceManager* manager);

    void resized() override;
    void paint (juce::Graphics&) override;

    HM_AudioDevSelector& getSelector() noexcept { return *selector; }

private:
    juce::AudioDeviceManager* deviceManager;
    std::unique_ptr<HM_AudioDevSelector> selector;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioSettingsLayout)
};
