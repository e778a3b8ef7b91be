#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <atomic>

/** The chance pattern of the rhythm effects: sixteen step probabilities (0 never .. 1 always) with a random
    source of its own. The owner asks once per sixteenth-note step whether that step fires.

    Threads: the owner's audio thread draws steps and writes `currentStep`; a step view reads both and writes
    probabilities from the message thread. Every shared value is a single atomic, and the row never changes
    size, so a draw may see a pattern half old and half new but never a torn value. */
class ProbabilitySequencer
{
public:
    static constexpr int numSteps = 16;

    /** The seed of a sequencer made without one, and of every restart: the chances an effect takes are a
        function of its settings and the transport, the same in every instance and every run. */
    static constexpr juce::int64 defaultSeed = 0x5eed16;

    /** Sixteen silent steps on the default seed. */
    ProbabilitySequencer();
    /** The same with a chosen seed (tests, benchmarks). */
    explicit ProbabilitySequencer (juce::int64 seed);

    /** Starts the random source again from a seed (the owner's prepare, before any block). */
    void restart (juce::int64 seed = defaultSeed) noexcept { random.setSeed (seed); }

    float getStep (int index) const noexcept;
    /** Stores a probability as given (the view clamps what it paints); indices outside the row do nothing. */
    void setStep (int index, float probability) noexcept;
    void setAllSteps (float probability) noexcept;

    /** Draws step `stepNumber` (taken modulo the row with the dividend's sign, so a negative number never
        fires): one random draw in [0, 1) is consumed, and the step fires when its probability is above it.
        A fired step becomes `currentStep`. Audio thread. */
    bool drawStep (juce::int64 stepNumber) noexcept;

    /** Reads prob0 .. prob15 from the tree; a missing property resets its step to 0, others are ignored. */
    void loadScene (const juce::ValueTree& tree);
    /** Writes prob0 .. prob15 into the tree, zeros included. */
    void saveScene (juce::ValueTree& tree) const;

    static juce::Identifier propertyFor (int index);

    std::array<std::atomic<float>, numSteps> steps{};
    juce::Random random;
    /** The last step whose draw succeeded; -1 for none (the glitch effect clears it when a glitch ends). */
    std::atomic<int> currentStep{-1};
};
