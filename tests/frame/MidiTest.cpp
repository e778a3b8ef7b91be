/*
 * Checks how a processor reacts to incoming MIDI: its activity level, its count of held notes,
 * preset steps by program change, and what a master sends out and records in the shared monitor.
 * The level tests call the static updateActivityLevel directly and need no processor. The others
 * prepare a FrameTestEffect first, send messages through processBlock and then read the effect's
 * fields, so state carried from one block to the next is part of what they check.
 */
#include <gtest/gtest.h>

#include "FrameTestEffects.h"
#include "core/SharedConstants.h"
#include "support/TestHelpers.h"

using cantrel::test::FrameTestEffect;

namespace
{
// Puts the messages at samples 0, 1, 2 and so on, which keeps their order. A list passed on to
// runBlock must stay shorter than the block.
juce::MidiBuffer bufferOf (std::initializer_list<juce::MidiMessage> messages)
{
    juce::MidiBuffer midi;
    int position = 0;
    for (const auto& m : messages)
        midi.addEvent (m, position++);
    return midi;
}

// Takes the buffer by value, so whatever processBlock does to it is lost to the caller. A test
// that looks at the outgoing MIDI has to call processBlock itself.
void runBlock (InternalPlugin& p, juce::MidiBuffer midi, int numSamples = 64)
{
    juce::AudioBuffer<float> block (2, numSamples);
    block.clear();
    p.processBlock (block, midi);
}
} // namespace

// An empty block leaves nine tenths of the level, and a level below 0.1 drops to zero: 0.9^21 is
// about 0.109 and still counts, 0.9^22 is about 0.098 and ends the decay.
TEST (ProcessorMidi, ActivityLevelJumpsUpAndDecaysToZeroIn22EmptyBlocks)
{
    float level =
        InternalPlugin::updateActivityLevel (0.0f, bufferOf ({juce::MidiMessage::controllerEvent (1, 7, 127)}));
    EXPECT_EQ (level, 1.0f);

    const juce::MidiBuffer empty;
    int blocks = 0;
    // The limit of 100 turns a level that never reaches zero into a failed count instead of an
    // endless loop.
    while (level > 0.0f && blocks < 100)
    {
        level = InternalPlugin::updateActivityLevel (level, empty);
        ++blocks;
    }
    EXPECT_EQ (blocks, 22);
}

TEST (ProcessorMidi, ActivityLevelOfEachKindOfMessage)
{
    struct Case
    {
        const char* name;
        juce::MidiMessage message;
        float expected;
    };

    // Levels are values over 127, while the wheel's 14-bit value is divided by 127 × 127 = 16129.
    // Its top therefore gives about 1.016, so a level can pass 1.
    const Case cases[] = {
        {"note on", juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127), 1.0f},
        {"controller", juce::MidiMessage::controllerEvent (1, 1, 64), 64.0f / 127.0f},
        {"pitch wheel at its top", juce::MidiMessage::pitchWheel (1, 16383), 16383.0f / 16129.0f},
        {"aftertouch", juce::MidiMessage::aftertouchChange (1, 60, 100), 100.0f / 127.0f},
        {"note off", juce::MidiMessage::noteOff (1, 60), 0.0f},
    };

    // From a level of 0 a rise is taken at once, without smoothing, so the result is the message's
    // own level.
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (InternalPlugin::updateActivityLevel (0.0f, bufferOf ({c.message})), c.expected) << c.name;

    // The last message decides, not the loudest: 127 followed by 64 gives 64 / 127.
    const auto lastControllerWins =
        bufferOf ({juce::MidiMessage::controllerEvent (1, 1, 127), juce::MidiMessage::controllerEvent (1, 1, 64)});
    EXPECT_FLOAT_EQ (InternalPlugin::updateActivityLevel (0.0f, lastControllerWins), 64.0f / 127.0f);

    // Falling levels are smoothed: 0.1 × new + 0.9 × old.
    EXPECT_FLOAT_EQ (
        InternalPlugin::updateActivityLevel (1.0f, bufferOf ({juce::MidiMessage::controllerEvent (1, 1, 0)})), 0.9f);
}

TEST (ProcessorMidi, HeldNoteCountNeverGoesBelowZero)
{
    FrameTestEffect effect;
    effect.prepareToPlay (44100.0, 64);

    // Without a floor at zero these two would leave -2, and the note on that follows would give -1
    // instead of 1.
    runBlock (effect, bufferOf ({juce::MidiMessage::noteOff (1, 60), juce::MidiMessage::noteOff (1, 61)}));
    EXPECT_EQ (effect.heldNotes.load(), 0);

    runBlock (effect, bufferOf ({juce::MidiMessage::noteOn (1, 62, 0.5f)}));
    EXPECT_EQ (effect.heldNotes.load(), 1);

    // A note on with velocity 0 counts as a note off, as MIDI defines it.
    runBlock (effect, bufferOf ({juce::MidiMessage::noteOn (1, 62, (juce::uint8) 0)}));
    EXPECT_EQ (effect.heldNotes.load(), 0);
}

TEST (ProcessorMidi, ProgramChangesStepPresetsWithinTenAfterTheFirst)
{
    struct Case
    {
        const char* name;
        std::vector<int> programs;
        int expectedIndex;
    };

    // Starting at index 10, a program number is compared with the one before it. A difference of 1
    // to 10 moves a single step in its direction, so 5 to 15 gives 11; a difference of 15 or of 0
    // moves nothing.
    const Case cases[] = {
        {"first message only sets the reference", {6}, 10},
        {"up by one", {5, 6}, 11},
        {"down by one", {6, 5}, 9},
        {"up by ten", {5, 15}, 11},
        {"too far", {5, 20}, 10},
        {"same", {5, 5}, 10},
        {"two steps", {5, 6, 7}, 12},
    };

    for (const auto& c : cases)
    {
        // A new effect for each case, since the last program number is kept between blocks and
        // would serve as the next case's reference.
        FrameTestEffect effect;
        effect.setAsMasterProcessor (true);
        effect.oversampleBelowRate = 0;
        effect.prepareToPlay (44100.0, 64);
        for (int i = 0; i < 30; ++i)
        {
            // Stepping goes only to presets that have a file.
            const auto name = "Preset " + juce::String (i);
            const auto file = presetDir().getChildFile ("FrameTest/User/" + name + ".fx");
            file.getParentDirectory().createDirectory();
            file.replaceWithText ("<Preset name=\"" + name + "\"/>");
            effect.presetList.add (name);
        }
        effect.currentPresetIndex = 10;

        for (int program : c.programs)
            runBlock (effect, bufferOf ({juce::MidiMessage::programChange (1, program)}));

        cantrel::test::pumpFor (50);
        EXPECT_EQ (effect.currentPresetIndex, c.expectedIndex) << c.name;
    }
}

// A processor that is not the master does not even note the program numbers: lastProgramChange is
// still -1 after two of them.
TEST (ProcessorMidi, OnlyTheMasterStepsPresets)
{
    FrameTestEffect effect;
    effect.prepareToPlay (44100.0, 64);
    effect.presetList.add ("A");
    effect.presetList.add ("B");
    effect.currentPresetIndex = 0;

    runBlock (effect, bufferOf ({juce::MidiMessage::programChange (1, 1)}));
    runBlock (effect, bufferOf ({juce::MidiMessage::programChange (1, 2)}));
    cantrel::test::pumpFor (50);

    EXPECT_EQ (effect.currentPresetIndex, 0);
    EXPECT_EQ (effect.lastProgramChange, -1);
}

TEST (ProcessorMidi, TheMasterSendsTheEffectsMidiOutAndFeedsTheMonitor)
{
    FrameTestEffect effect;
    effect.setAsMasterProcessor (true);
    effect.oversampleBelowRate = 0;
    effect.prepareToPlay (44100.0, 64);
    // The effect swaps the incoming note for a controller, so the checks can tell what was
    // measured before it ran (input level, monitor) from what was measured after it (output level,
    // outgoing buffer).
    effect.onBlock = [] (juce::AudioBuffer<float>&, juce::MidiBuffer& midi)
    {
        midi.clear();
        midi.addEvent (juce::MidiMessage::controllerEvent (2, 20, 100), 3);
    };

    const int before = effect.sharedData->getMidiMonitorIndex();
    juce::MidiBuffer midi = bufferOf ({juce::MidiMessage::noteOn (1, 60, 0.5f)});
    juce::AudioBuffer<float> block (2, 64);
    block.clear();
    effect.processBlock (block, midi);

    ASSERT_EQ (midi.getNumEvents(), 1);
    const auto out = (*midi.begin()).getMessage();
    EXPECT_TRUE (out.isController());
    EXPECT_EQ (out.getControllerNumber(), 20);
    EXPECT_FLOAT_EQ (effect.midiOutLevel, 100.0f / 127.0f);
    // A velocity is stored in 7 bits, so 0.5 does not come back exactly; the expected value goes
    // through the same rounding.
    EXPECT_FLOAT_EQ (effect.midiInLevel, juce::MidiMessage::noteOn (1, 60, 0.5f).getFloatVelocity());

    const int index = effect.sharedData->getMidiMonitorIndex();
    EXPECT_EQ (index, (before + 1) % MySharedData::midiMonitorSize);
    // The index is that of the next slot to write, so the newest message lies one behind it.
    // Adding the size less one before the modulo keeps the result from going negative when the
    // index is 0.
    const auto monitored = effect.sharedData->getMidiMonitorMessage ((index + MySharedData::midiMonitorSize - 1)
                                                                     % MySharedData::midiMonitorSize);
    EXPECT_TRUE (monitored.isNoteOn());
    EXPECT_EQ (monitored.getNoteNumber(), 60);
}
