/*
 * Holds a row of step probabilities and decides, one random draw per call, whether a step fires.
 * Views and scene loading write the row through setStep, and drawStep reads it back through
 * getStep, so both share one bounds check.
 */
#include "effects/ProbabilitySequencer.h"

ProbabilitySequencer::ProbabilitySequencer()
    : ProbabilitySequencer (defaultSeed)
{
}

ProbabilitySequencer::ProbabilitySequencer (juce::int64 seed)
    : random (seed)
{
    setAllSteps (0.0f);
}

float ProbabilitySequencer::getStep (int index) const noexcept
{
    return juce::isPositiveAndBelow (index, numSteps) ? steps[(size_t) index].load (std::memory_order_relaxed) : 0.0f;
}

void ProbabilitySequencer::setStep (int index, float probability) noexcept
{
    if (juce::isPositiveAndBelow (index, numSteps))
        steps[(size_t) index].store (probability, std::memory_order_relaxed);
}

void ProbabilitySequencer::setAllSteps (float probability) noexcept
{
    for (auto& step : steps)
        step.store (probability, std::memory_order_relaxed);
}

bool ProbabilitySequencer::drawStep (juce::int64 stepNumber) noexcept
{
    const auto index = (int) (stepNumber % numSteps);
    const auto probability = getStep (index);
    // Drawn even when the probability is 0, so editing one step doesn't shift the random numbers
    // later steps get.
    const auto draw = random.nextFloat();

    // Strictly greater: a draw of exactly 0 can't fire a step at 0. Step 35 tests index 3; step -1
    // gives index -1, which getStep reads as 0.
    if (!(probability > draw))
        return false;

    currentStep.store (index, std::memory_order_relaxed);
    return true;
}

juce::Identifier ProbabilitySequencer::propertyFor (int index)
{
    return juce::Identifier ("prob" + juce::String (index));
}

void ProbabilitySequencer::loadScene (const juce::ValueTree& tree)
{
    for (int i = 0; i < numSteps; ++i)
    {
        const auto stored = (double) tree.getProperty (propertyFor (i), 0.0);
        // A stored value is outside input: a probability that is not a number reads as never.
        setStep (i, std::isfinite (stored) ? (float) stored : 0.0f);
    }
}

void ProbabilitySequencer::saveScene (juce::ValueTree& tree) const
{
    // The null undo manager keeps saving out of any undo history.
    for (int i = 0; i < numSteps; ++i)
        tree.setProperty (propertyFor (i), (double) getStep (i), nullptr);
}
