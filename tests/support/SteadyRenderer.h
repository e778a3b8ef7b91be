#pragma once

#include "generators/WaveGenRenderer.h"
#include "generators/WaveGenerator.h"

#include <juce_events/juce_events.h>

#include <memory>

namespace cantrel::test
{
/** The grid of a wave shape, once the manager's render thread has made it: the message loop is pumped
    until it is there or the time is up (then the manager's fallback comes back). Message thread. */
inline std::shared_ptr<WavetableGrid> waitForRenderedGrid (WaveGenerator& generator, int waveType,
                                                           int timeoutMs = 20000)
{
    generator.waveType = waveType;
    generator.triggerRefresh();

    const auto name = WavetableManager::getAlgorithmicGridName (waveType);
    for (int waited = 0; waited < timeoutMs && !generator.manager->hasGrid (name); waited += 10)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);

    return generator.manager->getGrid (name);
}

/** What a steady wave needs besides its grid. */
struct SteadyWave
{
    double hertz = 220.0;
    double sampleRate = 48000.0;
    float tear = 0.0f; // semitones; above about 0.02 the wave is hard-synced
    float correctionLevel = 6.0f;
    float gain = 1.0f;
};

/** Prepares a renderer for a wave with no ramp running (its rate and gains already at their targets, so the
    first block is as steady as the thousandth), tells the generator the rate, and gives the block settings
    to render it with. */
inline WaveGenRenderer::BlockSettings prepareSteady (WaveGenRenderer& renderer, WaveGenerator& generator,
                                                     const SteadyWave& wave)
{
    WaveGenRenderer::BlockSettings settings;
    settings.angleDeltaTarget = WaveGenMaths::angleDeltaFor (wave.hertz, wave.sampleRate);
    settings.tearRatio = WaveGenMaths::tearRatio (wave.tear);
    settings.correctionLevel = wave.correctionLevel;
    settings.gainTarget = wave.gain;
    settings.sampleRate = wave.sampleRate;

    renderer.prepare (wave.sampleRate);
    renderer.angleDelta.setCurrentAndTargetValue (settings.angleDeltaTarget);
    for (auto& gain : renderer.channelGain)
        gain.setCurrentAndTargetValue (wave.gain);

    generator.setCurrentFreq (settings.angleDeltaTarget);
    return settings;
}
} // namespace cantrel::test
