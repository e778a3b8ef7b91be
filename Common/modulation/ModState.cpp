// Evaluation states and the per-block accumulation of modulator values into parameters.

#include "modulation/AutoMod.h"

#include "parameters/ParameterValueObject.h"

void AutoMod::syncStatesArray (StateList& states, ModList& mods)
{
    const juce::ScopedLock modsLock (mods.getLock());
    const juce::ScopedLock statesLock (states.getLock());

    while (states.size() < mods.size())
    {
        ModStatePtr state (new ModState());
        states.add (state);

        if (auto mod = mods[states.size() - 1])
            mod->addState (state);
    }

    // Shrinking does not unregister: the processor unregisters a state before it removes its modulator.
    while (states.size() > mods.size())
        states.removeLast();
}

bool AutoMod::accumulateModValues (const ModList& mods, const StateList& states, const StateList& extraStates,
                                   int numSamples, bool resizeValues, bool writeBuffers,
                                   ParameterValueObject* onlyParam,
                                   juce::Array<juce::WeakReference<MidiParam>>* touched)
{
    bool allLinksRead = true;

    for (int i = 0; i < mods.size(); ++i)
    {
        const juce::ReferenceCountedObjectPtr<AutoMod> mod = mods[i];
        if (mod == nullptr || !mod->enabled || mod->type == NONE || mod->type == AUDIO)
            continue;

        ModStatePtr state;
        if (i < states.size())
            state = states[i];
        else if (i < extraStates.size())
            state = extraStates[i];

        if (state == nullptr)
            continue;

        // Blocks are sliced to at most 8192 samples and states hold 12296, so this never allocates.
        if (resizeValues && state->values.size() < numSamples)
            state->values.resize (numSamples);

        const LinkReader reader (*mod);
        if (!reader.isValid())
        {
            allLinksRead = false;
            continue;
        }

        const float last = state->values.isEmpty() ? 0.0f : state->values.getLast();

        for (const auto& link : reader.links())
        {
            if (link.scalar == 0.0f)
                continue;

            auto* param = link.param.get();
            if (param == nullptr)
                continue;

            auto* vo = param->getParam();
            if (vo == nullptr || (onlyParam != nullptr && vo != onlyParam))
                continue;

            if (writeBuffers && param->inMasterProcessor && state->values.size() >= numSamples)
            {
                const int n = juce::jmin (numSamples, ParameterValueObject::modBufferSize);
                juce::FloatVectorOperations::addWithMultiply (vo->getModBuffer(), state->values.getRawDataPointer(),
                                                              link.scalar, n);
            }

            const float m = link.scalar * last;
            param->modColour = param->modColour.interpolatedWith (mod->colour, (float) (std::abs ((double) m) * 0.4));
            vo->blockAccumulator += m;

            if (touched != nullptr && !touched->contains (link.param))
                touched->add (link.param);
        }
    }

    return allLinksRead;
}
