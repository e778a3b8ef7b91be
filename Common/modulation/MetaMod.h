#pragma once

#include "modulation/AutoMod.h"

/** A macro knob: its position, -100..100 %, is the modulator's output (-1..1) for every sample of the block.

    It is evaluated even when disabled (the knob panel shows it); only the accumulation leaves a disabled
    knob out. Its scene holds the knob, whose position the links make part of the sound. */
class MetaMod : public AutoMod, public juce::ChangeListener
{
public:
    MetaMod();
    ~MetaMod() override;

    void processAutomation (ModStatePtr state) override;
    void loadScene (juce::ValueTree tree) override;
    void saveScene (juce::ValueTree tree) override;
    juce::Component* getEditor() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    MidiParam knob{"Meta", juce::NormalisableRange<float> (0.0f, 1.0f)};

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MetaMod)
};
