// What a processor does with the MIDI of a block: held-note counting, activity levels for the MIDI lights,
// program-change preset stepping and the MIDI monitor (master only), MIDI learn for every parameter and
// the output stage, and the master's MIDI out. Audio thread, except the posted preset steps.

#include "processor/InternalPlugin.h"

#include "shared/MySharedData.h"

#include <atomic>

namespace
{
constexpr int programStepWindow = 10;
}

void InternalPlugin::countHeldNotes (const juce::MidiBuffer& midi)
{
    for (const auto metadata : midi)
    {
        const auto message = metadata.getMessage();

        if (message.isNoteOn())
        {
            heldNotes.fetch_add (1);
        }
        else if (message.isNoteOff (true))
        {
            // An unmatched note-off (a note held before the plug-in started, or a stuck host) must not make the
            // count negative, or later notes would never count as held.
            int count = heldNotes.load();
            while (count > 0 && !heldNotes.compare_exchange_weak (count, count - 1))
            {
            }
        }
    }
}

float InternalPlugin::updateActivityLevel (float level, const juce::MidiBuffer& midi)
{
    if (midi.isEmpty())
    {
        if (level > 0.0f)
        {
            level *= 0.9f;
            if (level < 0.1f)
                level = 0.0f;
        }
        return level;
    }

    float candidate = 0.0f;
    for (const auto metadata : midi)
    {
        const auto message = metadata.getMessage();

        if (message.isNoteOn())
            candidate = message.getFloatVelocity();
        else if (message.isController())
            candidate = (float) message.getControllerValue() / 127.0f;
        else if (message.isPitchWheel())
            candidate = (float) message.getPitchWheelValue() / 16129.0f;
        else if (message.isAftertouch())
            candidate = (float) message.getAfterTouchValue() / 127.0f;
    }

    if (level < candidate)
        level = candidate;
    else
        level = 0.1f * candidate + 0.9f * level;

    return level < 0.05f ? 0.0f : level;
}

void InternalPlugin::processMidi (juce::AudioBuffer<float>&, juce::MidiBuffer& midi)
{
    // A block without MIDI after a quiet one changes nothing here: the learn buffers are empty already and the
    // activity level stays at rest.
    if (midi.isEmpty() && midiInLevel == 0.0f && midiLearnIn.isEmpty() && midiLearnOut.isEmpty())
        return;

    // Most blocks carry no MIDI, and adding the events of an empty buffer still costs a search.
    midiLearnIn.clear();
    if (!midi.isEmpty())
        midiLearnIn.addEvents (midi, 0, -1, 0);
    midiLearnOut.clear();

    outNode.processMidi (midiLearnIn, midiLearnOut);

    // The MIDI lights read the levels on the message thread, so they are published atomically; only this
    // thread writes them, so its own plain reads are never torn.
    std::atomic_ref<float> (midiInLevel).store (updateActivityLevel (midiInLevel, midi), std::memory_order_relaxed);

    if (isMaster)
    {
        for (const auto metadata : midi)
        {
            const auto message = metadata.getMessage();

            if (message.isProgramChange())
            {
                const int program = message.getProgramChangeNumber();
                if (lastProgramChange != -1)
                {
                    int step = 0;
                    if (program > lastProgramChange && program <= lastProgramChange + programStepWindow)
                        step = 1;
                    else if (program < lastProgramChange && program >= lastProgramChange - programStepWindow)
                        step = -1;

                    if (step != 0)
                    {
                        presetStepper.pendingSteps.fetch_add (step);
                        presetStepper.triggerAsyncUpdate();
                    }
                }
                lastProgramChange = program;
            }

            writeToMidiMonitor (message);
        }
    }

    if (!midi.isEmpty())
        for (auto* p : params)
            p->processMidi (midiLearnIn, midiLearnOut, {}, p->getValue());
}

void InternalPlugin::writeToMidiMonitor (const juce::MidiMessage& message)
{
    // The shared ring takes writers from every master's audio thread without locking or allocating.
    sharedData->pushMidiMonitorMessage (message);
}

void InternalPlugin::PresetStepper::handleAsyncUpdate()
{
    int steps = pendingSteps.exchange (0);
    for (; steps > 0; --steps)
        owner.nextPreset();
    for (; steps < 0; ++steps)
        owner.prevPreset();
}

void InternalPlugin::processMidiOut (juce::MidiBuffer& midi, juce::MidiBuffer& processed, int numSamples)
{
    midi.clear();
    if (!processed.isEmpty())
        midi.addEvents (processed, 0, numSamples, 0);
    std::atomic_ref<float> (midiOutLevel).store (updateActivityLevel (midiOutLevel, midi), std::memory_order_relaxed);
}
