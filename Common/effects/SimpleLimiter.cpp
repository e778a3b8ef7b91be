#include "effects/SimpleLimiter.h"

#include <cmath>
#include <limits>

namespace
{
// Peaks at or below silenceLevel count as -100 dB. The envelope works on linear levels: the decibel
// comparisons it stands for keep their order, and the gain that brings a peak to the threshold is a ratio.
constexpr float silenceLevel = 1.0e-7f;
constexpr float silencePeak = 1.0e-5f;

// Ramp lengths arrive from scenes and control strips as floats; beyond this they only risk overflowing the
// integer step count (it is about six hours at 48 kHz).
constexpr float longestRamp = 1.0e9f;

int rampSteps (float samples) { return (int) juce::jlimit (0.0f, longestRamp, samples); }

float finiteOr (const juce::var& value, float fallback)
{
    const auto v = (float) (double) value;
    return std::isfinite (v) ? v : fallback;
}
} // namespace

SimpleLimiter::SimpleLimiter() { gainRamp.setCurrentAndTargetValue (0.0f); }

SimpleLimiter::~SimpleLimiter() = default;

void SimpleLimiter::setAttack (float samples)
{
    attackSamples = samples;
    setHold (samples * 0.5f);
}

void SimpleLimiter::setHold (float samples) { holdSamples = (int) juce::jlimit (-longestRamp, longestRamp, samples); }

void SimpleLimiter::process (juce::AudioBuffer<float>& buffer)
{
    const auto numSamples = buffer.getNumSamples();

    if (!useLimiter.load() || numSamples <= 0)
        return;

    const auto numChannels = buffer.getNumChannels();
    auto* const* channels = buffer.getArrayOfWritePointers();

    const auto threshold = juce::Decibels::decibelsToGain (thresholdDb.load(), -1000.0f);
    const auto attackSteps = rampSteps (attackSamples.load());
    const auto releaseSteps = rampSteps (releaseSamples.load());
    const auto hold = holdSamples.load();

    // The envelope runs on locals: every store to a sample could otherwise alias the members, which would then
    // be written back and read again for every sample.
    auto ramp = gainRamp;
    auto gain = currentGain;
    auto isAttacking = attacking;
    auto held = heldPeak;
    auto counter = holdCounter;

    for (int j = 0; j < numSamples; ++j)
    {
        float peak = 0.0f;
        for (int c = 0; c < numChannels; ++c)
            peak = juce::jmax (peak, std::abs (channels[c][j]));

        const auto level = peak > silenceLevel ? peak : silencePeak;

        // A louder peak replaces the held one at once, a quieter one when the hold runs out. Written as selects:
        // on a noisy signal, whether this sample beats the held peak is a coin toss that a branch would lose.
        const auto next = counter + 1;
        const auto replace = (level > held) | (next >= hold);
        held = replace ? level : held;
        counter = replace ? 0 : next;

        const auto ratio = threshold / held;
        const auto target = held > threshold ? ratio : 1.0f;

        if (target < gain && !isAttacking)
        {
            isAttacking = true;
            ramp.reset (attackSteps);
            ramp.setCurrentAndTargetValue (gain);
        }
        else if (target >= gain && isAttacking)
        {
            isAttacking = false;
            ramp.reset (releaseSteps);
            ramp.setCurrentAndTargetValue (gain);
        }

        // Every new target restarts the ramp at its full length from wherever the gain is.
        if (!juce::approximatelyEqual (target, ramp.getTargetValue()))
            ramp.setTargetValue (target);

        gain = ramp.getNextValue();

        // Unity leaves a sample exactly as it is, and it is the gain almost all of the time.
        if (gain != 1.0f)
            for (int c = 0; c < numChannels; ++c)
                channels[c][j] *= gain;
    }

    gainRamp = ramp;
    currentGain = gain;
    attacking = isAttacking;
    heldPeak = held;
    holdCounter = counter;
}

void SimpleLimiter::loadScene (juce::ValueTree tree)
{
    // The attack is stored as it stands: the hold keeps what the owner set up.
    useLimiter = (bool) tree.getProperty ("useLimiter", true);
    thresholdDb = finiteOr (tree.getProperty ("limThreshold", -6.0), -6.0f);
    attackSamples = finiteOr (tree.getProperty ("limAtt", 250.0), 250.0f);
    releaseSamples = finiteOr (tree.getProperty ("limRel", 10000.0), 10000.0f);
    sendChangeMessage();
}

void SimpleLimiter::saveScene (juce::ValueTree tree)
{
    tree.setProperty ("useLimiter", useLimiter.load(), nullptr);
    tree.setProperty ("limThreshold", (double) thresholdDb.load(), nullptr);
    tree.setProperty ("limAtt", (double) attackSamples.load(), nullptr);
    tree.setProperty ("limRel", (double) releaseSamples.load(), nullptr);
}
