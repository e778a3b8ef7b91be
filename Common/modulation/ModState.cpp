// Evaluation states and the per-block accumulation of modulator values into parameters.

#include "modulation/AutoMod.h"

#include "parameters/ParameterValueObject.h"

#include <cmath>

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

namespace
{
float finiteOrZero (float value) noexcept { return std::isfinite (value) ? value : 0.0f; }

// Adds scalar × values into `dest`, skipping any sample whose product or sum is not finite, so one bad value of a
// modulator costs that sample's modulation and nothing more.
void addFiniteProducts (float* dest, const float* values, float scalar, int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        const float sum = dest[i] + scalar * values[i];
        if (std::isfinite (sum))
            dest[i] = sum;
    }
}
} // namespace

template <typename Mods, typename States>
bool AutoMod::accumulateModValues (const Mods& mods, const States& states, const States& extraStates, int numSamples,
                                   bool resizeValues, bool writeBuffers, ParameterValueObject* onlyParam,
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
            // `links` is public: a scalar written past addLink / setLinkScalar is checked here too.
            if (link.scalar == 0.0f || !std::isfinite (link.scalar))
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
                addFiniteProducts (vo->getModBuffer(), state->values.getRawDataPointer(), link.scalar, n);
            }

            const float m = finiteOrZero (link.scalar * last);
            const float sum = vo->blockAccumulator + m;
            if (std::isfinite (sum))
                vo->blockAccumulator = sum;
            param->modColour = param->modColour.interpolatedWith (mod->colour, (float) (std::abs ((double) m) * 0.4));

            if (touched != nullptr && !touched->contains (link.param))
                touched->add (link.param);
        }
    }

    return allLinksRead;
}

template bool AutoMod::accumulateModValues (const ModList&, const StateList&, const StateList&, int, bool, bool,
                                            ParameterValueObject*, juce::Array<juce::WeakReference<MidiParam>>*);
template bool AutoMod::accumulateModValues (const SnapshotModList&, const SnapshotStateList&, const SnapshotStateList&,
                                            int, bool, bool, ParameterValueObject*,
                                            juce::Array<juce::WeakReference<MidiParam>>*);
