#pragma once

#include "modulation/AutoMod.h"
#include "modulation/dsp/ModMath.h"
#include "modulation/dsp/SeqPoints.h"

#include <atomic>

/** The step-sequencer modulator: a ring of automation points played once per "Length" measures, locked to
    the host position ("Sync") or free-running. The points can be drawn, cleared, or recorded from a
    parameter's movement and replayed as modulation.

    The points live in a fixed-capacity ring (`SeqPoints`) that the audio thread only try-locks, so neither
    playback nor recording ever waits on the editor, and a stored point list of any size loads without
    unbounded allocation. */
class SeqMod : public AutoMod, public juce::ChangeListener
{
public:
    SeqMod();
    ~SeqMod() override;

    float getCurrentPercentage (ModStatePtr state);
    float getCurrentPercentage();
    float getAutoVal (float position) { return points.getAutoVal (position); }

    /** Writes a step value (with the drawing fill while gesturing), then rebuilds. Message thread. */
    void setAutomationData (float position, float value);
    void rebuildAutomation();
    int getKeyIndexForPerc (float position);
    void clearAutomation (float value) { points.clear (value); }

    /** Starts recording the parameter's movement, or stops with null. Message thread. */
    void setRecording (MidiParam* param);
    bool isRecording() const noexcept { return recording.load(); }
    void setGesturing (bool isGesturing);
    void setWasRecorded (bool was) { wasRecorded = was; }

    void processAutomation (ModStatePtr state) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    juce::Component* getEditor() override;
    void loadScene (juce::ValueTree tree) override;
    void saveScene (juce::ValueTree tree) override;

    /** The shaping parameters as the point ring reads them. */
    cantrel::mod::SeqPoints::Shaping getShaping() const;

    std::atomic<bool> wasRecorded{false};
    std::atomic<bool> gesturing{false};
    std::atomic<float> valueAtRecordStart{-1.0f};
    cantrel::mod::SeqPoints points;

    MidiParam steps{"Steps", juce::NormalisableRange<float> (0.0f, 1.0f)};
    MidiParam shape{"Shape", juce::NormalisableRange<float> (0.0f, 1.0f)};
    MidiParam skew{"Skew", juce::NormalisableRange<float> (0.0f, 1.0f)};
    MidiParam dest{"Dest", juce::NormalisableRange<float> (0.0f, 1.0f)};
    MidiParam amt{"Amt", juce::NormalisableRange<float> (0.0f, 1.0f)};
    MidiParam length{"Length", juce::NormalisableRange<float> (0.0f, 1.0f)};

protected:
    void fillReading (const ModState&, DisplayReading&) override;

private:
    float percentageAt (const AutoMod::ModState& state, double measureLength, bool sync, float sampleRate,
                        const cantrel::mod::TransportInfo& transport) const;
    void registerAsListener();

    std::atomic<bool> recording{false};
    std::atomic<MidiParam*> recordTarget{nullptr};
    ModStatePtr privateState;

    JUCE_DECLARE_WEAK_REFERENCEABLE (SeqMod)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SeqMod)
};
