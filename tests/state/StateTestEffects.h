/*
 * Provides a small concrete InternalPlugin for the state tests, plus helpers that turn its state
 * into bytes and trees and back. The effect's loadScene counts each restored scene, and
 * waitForRestore watches that counter, so tests can follow a restore that runs on the load thread.
 */
#pragma once

#include "modulation/AutoMod.h"
#include "parameters/ParameterValueObject.h"
#include "processor/InternalPlugin.h"
#include "shared/MySharedData.h"
#include "support/TestHelpers.h"

#include <atomic>
#include <functional>

namespace cantrel::test
{
/** An effect with a name of the test's choosing, two plain parameters and a scene key of its own. */
class StateTestEffect : public InternalPlugin
{
public:
    explicit StateTestEffect (juce::String effectName = "StateTest")
        : InternalPlugin (BusesProperties()
                              .withInput ("In", juce::AudioChannelSet::stereo(), true)
                              .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
        , name (std::move (effectName))
    {
        // Keeps prepare from loading a preset over the values a test has set.
        loadDefaultPresetOnPrepare = false;
        // The order is fixed: depth(), rate() and the link indexes in the tests rely on positions
        // 0 and 1.
        params.add (new MidiParam ("Depth", juce::NormalisableRange<float> (0.0f, 1.0f)))->setParamValue (0.25f);
        params.add (new MidiParam ("Rate", juce::NormalisableRange<float> (0.0f, 1.0f)))->setParamValue (0.75f);
    }

    // The threads must end while this class's members still exist, since a running restore may
    // call loadScene, which uses them.
    ~StateTestEffect() override { stopLoadThreads(); }

    const juce::String getName() const override { return name; }
    void prepareToPlay_internal (double, int) override {}
    void processBlock_internal (juce::AudioBuffer<float>&, juce::MidiBuffer&) override { effectBlocks.fetch_add (1); }
    juce::Component* createNativeUI() override { return nullptr; }

    void saveScene (juce::ValueTree tree) override { tree.setProperty ("colour", colour, nullptr); }

    void loadScene (juce::ValueTree tree) override
    {
        if (onLoadScene)
            onLoadScene();
        // A scene without a colour keeps the present one.
        colour = tree.getProperty ("colour", colour).toString();
        // Counted last, so whoever sees the new count also finds the colour set.
        scenesLoaded.fetch_add (1);
    }

    MidiParam& depth() { return *params[0]; }
    MidiParam& rate() { return *params[1]; }

    /** Pumps the message loop until a restore has run its effect-scene step and the thread has ended. */
    bool waitForRestore (int scenesBefore, int timeoutMs = 10000)
    {
        // The scene step is not the end of the thread, so both are waited for.
        return pumpUntil ([&] { return scenesLoaded.load() > scenesBefore && !loadSaveThread->isThreadRunning(); },
                          timeoutMs);
    }

    juce::String name;
    juce::String colour{"blue"};
    std::atomic<int> scenesLoaded{0};
    std::atomic<int> effectBlocks{0};
    std::function<void()> onLoadScene;
};

/** The bytes of the host chunk the processor writes now. */
inline juce::MemoryBlock chunkOf (InternalPlugin& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

inline juce::ValueTree treeOf (const juce::MemoryBlock& block)
{
    return juce::ValueTree::readFromData (block.getData(), block.getSize());
}

inline juce::MemoryBlock bytesOf (const juce::ValueTree& tree)
{
    // Passing false makes the stream start afresh instead of appending to the block.
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    tree.writeToStream (out);
    return block;
}

inline juce::ValueTree withChild (juce::ValueTree parent, const juce::ValueTree& child)
{
    parent.appendChild (child, nullptr);
    return parent;
}

inline int numMods (InternalPlugin& p)
{
    // Holds the list's own lock so that the size is not read during a change made under it.
    const juce::ScopedLock sl (p.mods.getLock());
    return p.mods.size();
}
} // namespace cantrel::test
