#include "audio/SimpleLimiter.h"

#include <algorithm>
#include <cmath>
#include <limits>

#if JUCE_USE_SSE_INTRINSICS
#include <xmmintrin.h>
#endif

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

    // A NaN setting never equals what was seen, so it is converted every block as before.
    if (const auto dB = thresholdDb.load(); dB != thresholdDbSeen)
    {
        thresholdDbSeen = dB;
        thresholdGain = juce::Decibels::decibelsToGain (dB, -1000.0f);
    }
    const auto threshold = thresholdGain;
    // Read once for the block, but turned into step counts only where the ramp turns, which most blocks never do.
    const auto attack = attackSamples.load();
    const auto release = releaseSamples.load();
    const auto hold = holdSamples.load();

    // The envelope runs on locals: every store to a sample could otherwise alias the members, which would then
    // be written back and read again for every sample.
    auto ramp = gainRamp;
    auto gain = currentGain.load (std::memory_order_relaxed);
    auto isAttacking = attacking;
    auto held = heldPeak;
    auto counter = holdCounter;

    // The gain a held peak asks for; it changes only when the held peak does.
    const auto targetFor = [threshold] (float peak) { return peak > threshold ? threshold / peak : 1.0f; };
    auto target = targetFor (held);
    bool retarget = true;

    // One sample of the envelope in full: the held peak, the ramp's direction and target, the next gain.
    const auto fullStep = [&] (float level)
    {
        const auto heldBefore = held;
        const auto next = counter + 1;
        const auto replace = (level > held) | (next >= hold);
        held = replace ? level : held;
        counter = replace ? 0 : next;

        if (held != heldBefore)
        {
            target = targetFor (held);
            retarget = true;
        }

        if (target < gain && !isAttacking)
        {
            isAttacking = true;
            ramp.reset (rampSteps (attack));
            ramp.setCurrentAndTargetValue (gain);
            retarget = true;
        }
        else if (target >= gain && isAttacking)
        {
            isAttacking = false;
            ramp.reset (rampSteps (release));
            ramp.setCurrentAndTargetValue (gain);
            retarget = true;
        }

        // Every new target restarts the ramp at its full length from wherever the gain is. Neither side of the
        // comparison moves unless the held peak or the ramp's direction did.
        if (retarget && !juce::approximatelyEqual (target, ramp.getTargetValue()))
            ramp.setTargetValue (target);
        retarget = false;

        gain = ramp.getNextValue();
    };

    // In runs: the loudest channel of each sample first (independent from sample to sample, so it vectorises),
    // then the envelope, the one chain from sample to sample, then the gains onto every channel.
    constexpr int runLength = 64;
    float levels[runLength], gains[runLength];

    for (int start = 0; start < numSamples; start += runLength)
    {
        const auto n = juce::jmin (runLength, numSamples - start);

        // The first channel writes the levels over, rather than after a fill with zeros; its max with 0 keeps
        // what a NaN sample gave before (0, not NaN, for the next channel to compare with).
        if (numChannels > 0)
        {
            const auto* samples = channels[0] + start;
            for (int k = 0; k < n; ++k)
                levels[k] = juce::jmax (0.0f, std::abs (samples[k]));
        }
        else
            std::fill (levels, levels + n, 0.0f);

        for (int c = 1; c < numChannels; ++c)
        {
            const auto* samples = channels[c] + start;
            for (int k = 0; k < n; ++k)
                levels[k] = juce::jmax (levels[k], std::abs (samples[k]));
        }
        for (int k = 0; k < n; ++k)
            levels[k] = levels[k] > silenceLevel ? levels[k] : silencePeak;

        // At rest at unity (nothing ramping, no held peak over the threshold) a run that stays at or under the
        // threshold gives every sample the gain 1, and leaves the run as it is; only the held peak and its
        // counter move, as each sample's step would move them. (A pending retarget there could only set the
        // ramp to the 1 it already aims at.) The run's peak is looked for only at rest, so a limiter at work
        // pays nothing for the test.
        const auto runStaysUnder = [&levels, n, threshold]
        {
            auto peak = 0.0f;
            for (int k = 0; k < n; ++k)
                peak = juce::jmax (peak, levels[k]);
            return peak <= threshold;
        };

        if (gain == 1.0f && target == 1.0f && !isAttacking && !ramp.isSmoothing() && ramp.getTargetValue() == 1.0f
            && runStaysUnder())
        {
            for (int k = 0; k < n; ++k)
            {
                const auto next = counter + 1;
                const auto replace = (levels[k] > held) | (next >= hold);
                held = replace ? levels[k] : held;
                counter = replace ? 0 : next;
            }
            retarget = false;
            continue;
        }

        for (int k = 0; k < n; ++k)
        {
            const auto level = levels[k];
            const auto next = counter + 1;

            // Most samples neither move the held peak nor turn the ramp: they only count the hold down and take
            // the ramp's next step, which is all the full step would do for them.
            const auto holdMoves = (level > held) | (next >= hold);
            const auto turns = isAttacking ? target >= gain : target < gain;
            if (holdMoves || turns || retarget) [[unlikely]]
                fullStep (level);
            else
            {
                counter = next;
                gain = ramp.getNextValue();
            }

            gains[k] = gain;
        }

        // Unity leaves a run exactly as it is, and it is the gain almost all of the time.
        bool unity = true;
        int checked = 0;
#if JUCE_USE_SSE_INTRINSICS
        // Four gains at a time; a NaN compares unequal here as it does below.
        auto allUnity = _mm_cmpeq_ps (_mm_set1_ps (1.0f), _mm_set1_ps (1.0f));
        for (; checked + 4 <= n; checked += 4)
            allUnity = _mm_and_ps (allUnity, _mm_cmpeq_ps (_mm_loadu_ps (gains + checked), _mm_set1_ps (1.0f)));
        unity = _mm_movemask_ps (allUnity) == 0xf;
#endif
        for (; checked < n; ++checked)
            unity &= gains[checked] == 1.0f;

        if (!unity)
            for (int c = 0; c < numChannels; ++c)
            {
                auto* samples = channels[c] + start;
                for (int k = 0; k < n; ++k)
                    samples[k] *= gains[k];
            }
    }

    gainRamp = ramp;
    currentGain.store (gain, std::memory_order_relaxed);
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
