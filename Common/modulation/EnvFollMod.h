#pragma once

#include "modulation/AutoMod.h"

/** The envelope-follower modulator: the block's input level, mapped from a window of the decibel scale
    onto 0..1 and followed with attack, release and a peak hold. Unipolar output.

    The running values (output, held target, hold samples left) live in each evaluation state, so every
    list position follows its own level. The window edges are plain fields the editor sets; evaluation
    never divides by a window of zero width. */
class EnvFollMod : public AutoMod
{
public:
    EnvFollMod();
    ~EnvFollMod() override;

    void processAutomation (ModStatePtr state) override;
    void loadScene (juce::ValueTree tree) override;
    void saveScene (juce::ValueTree tree) override;
    juce::Component* getEditor() override;

    /** Sets the decibel window, keeping it at least one decibel wide. Message thread. */
    void setEnvRange (float minDb, float maxDb);

    std::atomic<float> envRangeMin{-60.0f};
    std::atomic<float> envRangeMax{0.0f};

    MidiParam attack{"Attack", juce::NormalisableRange<float> (0.0f, 1.0f)};
    MidiParam release{"Release", juce::NormalisableRange<float> (0.0f, 1.0f)};
    MidiParam attackSlope{"Attack Slope", juce::NormalisableRange<float> (0.0f, 1.0f)};
    MidiParam releaseSlope{"Release Slope", juce::NormalisableRange<float> (0.0f, 1.0f)};
    MidiParam hold{"Hold", juce::NormalisableRange<float> (0.0f, 1.0f)};

protected:
    void fillReading (const ModState&, DisplayReading&) override;

private:
    // Keeps the private state alive when the display moves to a list state, so that move never frees it on
    // the audio thread.
    ModStatePtr privateState;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EnvFollMod)
};
