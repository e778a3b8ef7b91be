#pragma once

#include "effects/WaveGenProcessor.h"
#include "processor/InternalPlugin.h"

class ChorusDelay;

/** An effect that runs an oscillator of its own once per block and works from its wave: the flanger, the
    chorus, the tremolo and the vibrato. This base owns the LFO, hands the host's play head on to it, prepares
    it, runs it over exactly the block's length, follows the on switch for effects that keep a history,
    restores the ranges an effect holds on the LFO's parameters after a scene load, and colours the editor.

    To add one: derive, register the parameters in the constructor (wrapping the LFO's own where the effect
    shows them), call prepareLfo from prepareToPlay_internal, and in processBlock_internal call
    followOnSwitch (when the effect keeps a history) and runLfo before reading lfo.waveBuffer. */
class LfoDrivenEffect : public InternalPlugin
{
public:
    /** How the effect's editor looks: the accent its colours are built from, whether its panel takes the fixed
        600 x 300 size, and whether the editor shows the automation tools. */
    struct EditorLook
    {
        juce::Colour accent;
        bool fixedSize = true;
        bool showsRecordTools = true;
    };

    ~LfoDrivenEffect() override;

    void releaseResources() override {}
    void setPlayHead (juce::AudioPlayHead* playHead) override;
    juce::AudioProcessorEditor* createEditor() override;
    void loadScene (juce::ValueTree state) override;
    void saveScene (juce::ValueTree state) override;

    /** Empties what the effect keeps of earlier blocks, so that switching it on again never replays it.
        Audio thread; allocates nothing. An effect without a history has nothing to empty. */
    virtual void clearHistory() noexcept {}

    /** The effect's own oscillator; after a block, its block buffer holds that block's wave. */
    WaveGenProcessor lfo;

protected:
    /** Stereo in and out, with the editor's look. Message thread. */
    explicit LfoDrivenEffect (EditorLook look);

    /** Message thread: takes on the rate and block size (the host's bus layout stays), prepares the LFO for
        them and notes the on switch. */
    void prepareLfo (double sampleRate, int blockSize);

    /** Audio thread, first in a block: notes the on switch and clears the history when it has just been
        thrown on. Returns whether the effect is on. */
    bool followOnSwitch() noexcept;

    /** Audio thread: runs the LFO over exactly numSamples, so the sweep advances by the block's own time
        whatever its length. Returns whether the block has samples to work on. */
    bool runLfo (int numSamples, juce::MidiBuffer& midi);

    /** Audio thread, the block of the effects that read a swept delay line (chorus, vibrato): follows the on
        switch, then runs the LFO and the line over the block with the centre delay (ms) and depth (0..1)
        given. Returns false, the block untouched, when the effect is off or the block is empty; otherwise the
        line's wet signal is the caller's to use. */
    bool runSweptDelay (ChorusDelay& line, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, float delayMs,
                        float depth);

    /** Sets again the ranges the effect keeps on its LFO's parameters, which loading the LFO's scene
        replaces. Message thread. */
    virtual void restoreLfoRanges() {}

private:
    EditorLook editorLook;
    bool wasEnabled = true;
};
