#pragma once

#include "modulation/AutoMod.h"
#include "parameters/ParameterValueObject.h"
#include "processor/InternalPlugin.h"
#include "shared/MySharedData.h"

#include <functional>

namespace cantrel::test
{
/** A minimal effect on the processor frame: passes its work buffer through unless `onBlock` changes it. */
class FrameTestEffect : public InternalPlugin
{
public:
    explicit FrameTestEffect (const juce::AudioChannelSet& channels = juce::AudioChannelSet::stereo(),
                              bool hasInput = true)
        : InternalPlugin (hasInput
                              ? BusesProperties().withInput ("In", channels, true).withOutput ("Out", channels, true)
                              : BusesProperties().withOutput ("Out", channels, true))
    {
        loadDefaultPresetOnPrepare = false;
    }

    // As a product does: the threads that read the processor end before this class goes.
    ~FrameTestEffect() override { saveSettingsAtTeardown(); }

    const juce::String getName() const override { return "FrameTest"; }

    void prepareToPlay_internal (double sampleRate, int blockSize) override
    {
        preparedRate = sampleRate;
        preparedBlock = blockSize;
    }

    void processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        longestBlock = juce::jmax (longestBlock, buffer.getNumSamples());
        ++blocksProcessed;
        if (onBlock)
            onBlock (buffer, midi);
        effectSettled = callsBlocksSettled;
    }

    /** Runs onBlock as any block does, so that the road's settled way differs from its short way only in what
        the road skips. */
    bool processSettledBlock_internal (juce::AudioBuffer<float>& buffer) override
    {
        if (!callsBlocksSettled)
            return false;

        ++settledBlocks;
        noMidi.clear();
        processBlock_internal (buffer, noMidi);
        return true;
    }

    juce::Component* createNativeUI() override { return nullptr; }

    /** Adds a plain parameter to the array (before `initParams`). */
    MidiParam& addTestParam (const juce::String& name, float start, float end, float value)
    {
        auto* p = params.add (new MidiParam (name, juce::NormalisableRange<float> (start, end)));
        p->setParamValue (value);
        return *p;
    }

    double preparedRate = 0.0;
    int preparedBlock = 0;
    int longestBlock = 0;
    int blocksProcessed = 0;
    std::function<void (juce::AudioBuffer<float>&, juce::MidiBuffer&)> onBlock;
    /** Whether every block calls itself settled (see processSettledBlock_internal), and how many blocks the road
        handed the settled way. */
    bool callsBlocksSettled = false;
    int settledBlocks = 0;

private:
    juce::MidiBuffer noMidi;
};

/** A modulator that puts out one fixed value on every sample. */
class ConstantMod : public AutoMod
{
public:
    explicit ConstantMod (float v, MOD_TYPE kind = LFO)
        : value (v)
    {
        type = kind;
    }

    void processAutomation (ModStatePtr s) override
    {
        s->values.resize (s->numSamples);
        juce::FloatVectorOperations::fill (s->values.getRawDataPointer(), value.load(), s->numSamples);
        ++evaluations;
        if (onEvaluate)
            onEvaluate();
    }

    std::atomic<float> value;
    std::atomic<int> evaluations{0};
    std::function<void()> onEvaluate;
};

/** Puts a modulator into a processor's list the way the list operations do: with its state, then dirty. */
inline void insertMod (InternalPlugin& p, AutoMod* mod, AutoMod::ModList& list, AutoMod::StateList& states, int bit)
{
    {
        const juce::ScopedLock a (list.getLock());
        const juce::ScopedLock b (states.getLock());
        list.add (mod);
        AutoMod::syncStatesArray (states, list);
    }
    p.markModsDirty (bit);
}

inline void insertMod (InternalPlugin& p, AutoMod* mod) { insertMod (p, mod, p.mods, p.modStates, 1); }

/** Runs `numSamples` of a constant signal through the processor in blocks of `blockSize`; returns the last block. */
inline juce::AudioBuffer<float> runConstant (InternalPlugin& p, float level, int numSamples, int blockSize,
                                             int channels = 2)
{
    juce::AudioBuffer<float> block (channels, blockSize);
    juce::MidiBuffer midi;
    for (int done = 0; done < numSamples; done += blockSize)
    {
        const int n = juce::jmin (blockSize, numSamples - done);
        block.setSize (channels, n, false, false, true);
        for (int ch = 0; ch < channels; ++ch)
            juce::FloatVectorOperations::fill (block.getWritePointer (ch), level, n);
        midi.clear();
        p.processBlock (block, midi);
    }
    return block;
}
} // namespace cantrel::test
