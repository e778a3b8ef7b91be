#pragma once

// One effect of the family driven as the headless host drives it: built by its factory number (or the product
// through the plug-in entry), given a stereo layout with every side bus off, prepared at 48 kHz, fed by a
// TransportFeed at 120 bpm in 4/4 that moves the shared transport before every block when the effect is not
// a master, and rendered offline in host blocks of a planned size.

#include "ContractTable.h"
#include "generators/WavetableManager.h"
#include "processor/InternalPlugin.h"
#include "processor/TransportFeed.h"
#include "support/TestHelpers.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace contract
{
constexpr double sampleRate = 48000.0;

/** The types the factory builds: every number that gives an effect. */
inline std::vector<int> factoryTypes()
{
    std::vector<int> types;
    for (int type = 0; type < 128; ++type)
        if (std::unique_ptr<InternalPlugin> effect (InternalPlugin::CreatePluginInstance ((INTERNAL_PLUGIN_TYPE) type));
            effect != nullptr)
            types.push_back (type);
    return types;
}

inline std::unique_ptr<juce::AudioProcessor> build (int type)
{
    if (type == productType)
        return std::unique_ptr<juce::AudioProcessor> (createPluginFilter());
    return std::unique_ptr<juce::AudioProcessor> (InternalPlugin::CreatePluginInstance ((INTERNAL_PLUGIN_TYPE) type));
}

/** How a render cuts the signal into host blocks. */
struct BlockPlan
{
    int size = 512; // the block size, or the largest size when random
    bool random = false;
    int seed = 1;

    juce::String describe() const
    {
        return random ? "random blocks up to " + juce::String (size) : "blocks of " + juce::String (size);
    }
};

/** Waits, pumping the message loop, until nothing of a restore or of the wavetable renders is pending and the
    loop has been quiet a while: as the headless host does before it renders, so that no render depends on
    thread timing. */
inline void settle (juce::AudioProcessor& processor, int quietMs = 60)
{
    auto* effect = dynamic_cast<InternalPlugin*> (&processor);
    const auto tables = WavetableManager::getInstance();
    const auto start = juce::Time::getMillisecondCounterHiRes();
    auto quietSince = start;

    while (juce::Time::getMillisecondCounterHiRes() - start < 30000.0)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        const auto now = juce::Time::getMillisecondCounterHiRes();
        if ((effect != nullptr && effect->isLoading()) || tables->getNumQueuedJobs() > 0)
            quietSince = now;
        else if (now - quietSince >= quietMs)
            return;
    }
}

/** One instance with its own transport. */
struct Rig
{
    explicit Rig (int t)
        : type (t)
        , processor (build (t))
        , effect (dynamic_cast<InternalPlugin*> (processor.get()))
    {
    }

    ~Rig()
    {
        if (processor != nullptr)
            processor->setPlayHead (nullptr);
    }

    bool valid() const { return processor != nullptr && effect != nullptr; }
    bool feedsShared() const { return !effect->isMasterProcessor(); }

    /** The stereo layout the host asks for, every side-chain bus off. */
    bool setStereoLayout()
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (juce::AudioChannelSet::stereo());
        layout.outputBuses.add (juce::AudioChannelSet::stereo());
        for (int i = 1; i < processor->getBusCount (true); ++i)
            layout.inputBuses.add (juce::AudioChannelSet::disabled());
        return processor->setBusesLayout (layout);
    }

    void prepare (int preparedBlock)
    {
        setStereoLayout();
        if (feedsShared())
            transport.takeOverSharedTransport();
        processor->setRateAndBufferSizeDetails (sampleRate, preparedBlock);
        processor->prepareToPlay (sampleRate, preparedBlock);
        prepared = true;
    }

    juce::MemoryBlock save()
    {
        juce::MemoryBlock chunk;
        processor->getStateInformation (chunk);
        return chunk;
    }

    void restore (const juce::MemoryBlock& chunk)
    {
        processor->setStateInformation (chunk.getData(), (int) chunk.getSize());
    }

    /** Renders the input from its first sample as the headless host does; the transport starts at bar 1. */
    juce::AudioBuffer<float> render (const juce::AudioBuffer<float>& input, const BlockPlan& plan)
    {
        const auto numSamples = input.getNumSamples();
        const auto channels =
            juce::jmax (processor->getTotalNumInputChannels(), processor->getTotalNumOutputChannels(), 1);
        const auto numOut = processor->getTotalNumOutputChannels();
        juce::AudioBuffer<float> output (numOut, numSamples);
        output.clear();

        juce::AudioBuffer<float> block (channels, plan.size);
        juce::MidiBuffer midi;
        processor->setNonRealtime (true);
        processor->setPlayHead (&transport);
        juce::Random random (plan.seed);

        for (int start = 0; start < numSamples;)
        {
            const auto wanted = plan.random ? 1 + random.nextInt (plan.size) : plan.size;
            const auto n = juce::jmin (wanted, numSamples - start);
            block.setSize (channels, n, false, false, true);
            block.clear();
            for (int ch = 0; ch < processor->getTotalNumInputChannels(); ++ch)
                block.copyFrom (ch, 0, input, juce::jmin (ch, input.getNumChannels() - 1), start, n);

            midi.clear();
            if (feedsShared())
                transport.beforeBlock();
            processor->processBlock (block, midi);
            if (ownerMixes)
                effect->mixToBuffer (block);
            for (int ch = 0; ch < numOut; ++ch)
                output.copyFrom (ch, start, block, ch, 0, n);
            transport.afterBlock (n);
            start += n;
        }

        processor->setPlayHead (nullptr);
        return output;
    }

    int type;
    std::unique_ptr<juce::AudioProcessor> processor;
    InternalPlugin* effect = nullptr;
    TransportFeed transport{{120.0, 4, 4, true, 0.0}, sampleRate};
    bool prepared = false;
    /** Blends each block with its input by Mix after the road, as an owner that runs the effect as a stage does
        (a master's road blends by itself). */
    bool ownerMixes = false;
};

/** A host parameter by its host name, as the headless host finds it; null when there is none. */
inline juce::AudioProcessorParameter* findParameter (juce::AudioProcessor& processor, const juce::String& name)
{
    for (auto* parameter : processor.getParameters())
        if (parameter->getName (1024) == name)
            return parameter;
    return nullptr;
}

//==============================================================================
// Signals and measures.

inline juce::AudioBuffer<float> sine (double hz, float amplitude, int numSamples)
{
    juce::AudioBuffer<float> buffer (2, numSamples);
    for (int i = 0; i < numSamples; ++i)
    {
        const auto value = amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * hz * i / sampleRate);
        buffer.setSample (0, i, value);
        buffer.setSample (1, i, value);
    }
    return buffer;
}

/** Uniform noise, a different sequence on each channel. */
inline juce::AudioBuffer<float> noise (float amplitude, int numSamples, int seed = 7)
{
    juce::AudioBuffer<float> buffer (2, numSamples);
    juce::Random random (seed);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (ch, i, amplitude * (random.nextFloat() * 2.0f - 1.0f));
    return buffer;
}

/** The rms of both channels together over [from, from + count). */
inline double rms (const juce::AudioBuffer<float>& buffer, int from, int count)
{
    double sum = 0.0;
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = from; i < from + count; ++i)
            sum += (double) buffer.getSample (ch, i) * buffer.getSample (ch, i);
    return std::sqrt (sum / juce::jmax (1, count * buffer.getNumChannels()));
}

/** The largest difference between two renders, and where it is; infinite when they differ in shape or either
    holds a sample that is not finite. */
struct Difference
{
    double largest = 0.0;
    int channel = -1, sample = -1;
    /** The first sample that differs at all. */
    int first = -1;

    juce::String describe() const
    {
        return juce::String (largest, 9) + " (channel " + juce::String (channel) + ", sample " + juce::String (sample)
               + "; the first difference at sample " + juce::String (first) + ")";
    }
};

inline Difference difference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    Difference d;
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
    {
        d.largest = INFINITY;
        return d;
    }

    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
        {
            const auto x = a.getSample (ch, i), y = b.getSample (ch, i);
            const auto diff = std::isfinite (x) && std::isfinite (y) ? std::abs ((double) x - y) : INFINITY;
            if (diff > 0.0 && (d.first < 0 || i < d.first))
                d.first = i;
            if (diff > d.largest || (d.channel < 0 && diff > 0.0))
            {
                d.largest = diff;
                d.channel = ch;
                d.sample = i;
            }
        }
    return d;
}

/** The largest magnitude of the finite samples, and how many are not finite. */
struct Peak
{
    float largest = 0.0f;
    int notFinite = 0;
};

inline Peak peakOf (const juce::AudioBuffer<float>& buffer)
{
    Peak p;
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const auto x = buffer.getSample (ch, i);
            if (!std::isfinite (x))
                ++p.notFinite;
            else
                p.largest = std::max (p.largest, std::abs (x));
        }
    return p;
}
} // namespace contract
