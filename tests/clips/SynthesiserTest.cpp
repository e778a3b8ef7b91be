/*
 * Checks how notes are handed to voices, at three levels. The SlideManager tests pass it
 * hand-built voices and notes and read back its assignments. The HM_Synthesiser tests go through
 * SynthOwner, where each call to play renders one block of MIDI and then moves the glide window on
 * by that block's length, so time passes only when a test plays a block. GlideVoice logs what it
 * was told to start and glide, and the tests compare those logs. The HM_MPEInstrument tests feed
 * events straight to the instrument and watch its held notes and its listener calls.
 */
#include "transport/HM_Synthesiser.h"
#include "transport/SlideManager.h"

#include "support/StubProcessor.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// A voice that keeps sounding after its key is released until the test ends its tail, and logs its glides.
class GlideVoice : public HM_SynthVoice
{
public:
    // The target comes first, in the order both glide callbacks below fill it by position.
    // Swapping the fields would still compile and would silently reverse each logged glide.
    struct Glide
    {
        float to, from;
    };

    void noteStarted() override { started.push_back (getCurrentlyPlayingNote().initialNote); }
    // When a tail is allowed nothing happens here, so the voice keeps its note and counts as
    // playing but released. That is the state the chord glide tests need. A hard stop must clear
    // the note at once.
    void noteStopped (bool allowTailOff) override
    {
        if (!allowTailOff)
            clearCurrentNote();
    }
    void notePressureChanged() override {}
    void notePitchbendChanged() override {}
    void noteTimbreChanged() override {}
    void noteKeyStateChanged() override {}
    void renderNextBlock (juce::AudioBuffer<float>&, int, int) override {}

    void startLegatoGlide (float newNote, float previousNote) override { legato.push_back ({newNote, previousNote}); }
    void startChordGlide (float fromPitch, float toPitch) override { chord.push_back ({toPitch, fromPitch}); }

    void endTail() { clearCurrentNote(); }

    std::vector<int> started;
    std::vector<Glide> legato;
    std::vector<Glide> chord;
};

// The smallest owner: it holds the instrument, the glide manager and the synthesiser, and drives the
// manager's window in milliseconds after each block.
class SynthOwner : public cantrel::test::StubProcessor, public HM_SynthAP
{
public:
    explicit SynthOwner (int numVoices)
    {
        for (int i = 0; i < numVoices; ++i)
            synth.addVoice (new GlideVoice());

        // The manager keeps the address of a member of this object, so an owner has to stay where
        // it was built: a copy would point at the first owner's synthesiser.
        slides.synthesiser = &synth;
        synth.setCurrentPlaybackSampleRate (48000.0);
        instrument.enableLegacyMode();
    }

    bool isPolyMode() override { return poly; }
    float getChordGlideGate() override { return gate; }
    float getMasterPitchBend() override { return bend; }
    // The calls are counted as well as the value stored, because a repeated call with the same
    // value would not show in bend alone.
    void setMasterPitchBend (float newValue) override
    {
        bend = newValue;
        ++bendCalls;
    }
    juce::MPEInstrument& getInstrument() override { return instrument; }
    SlideManager& getSlideManager() override { return slides; }

    // The cast holds because the constructor adds nothing but GlideVoice objects. The index must
    // be below the numVoices given there.
    GlideVoice& voice (int i) { return *static_cast<GlideVoice*> (synth.getVoice (i)); }

    // Plays one block holding the given messages. An empty list is useful too: it starts nothing
    // and lets 10 ms go by.
    void play (std::initializer_list<juce::MidiMessage> messages)
    {
        juce::MidiBuffer midi;
        int position = 0;

        // Messages sit one sample apart, so they keep the order of the list even when a note's on
        // and off share a block. A list must be shorter than the 480 samples of the block.
        for (const auto& m : messages)
            midi.addEvent (m, position++);

        juce::AudioBuffer<float> audio (2, blockSize);
        processBlock (audio, midi);
    }

    const juce::String getName() const override { return "SynthOwner"; }
    // Rendering comes before the timer, so notes in this block reach the synthesiser first and the
    // whole block then counts towards a window they open. For 480 samples the step is 1000 * 480 /
    // 48000 = 10 ms.
    void processBlock (juce::AudioBuffer<float>& audio, juce::MidiBuffer& midi) override
    {
        audio.clear();
        synth.renderNextBlock (audio, midi, 0, audio.getNumSamples());
        slides.moveTimer (1000.0f * (float) audio.getNumSamples() / 48000.0f);
    }

    static constexpr int blockSize = 480; // 10 ms at 48 kHz

    bool poly = true;
    float gate = 1.0f;
    float bend = 0.5f;
    int bendCalls = 0;

    HM_MPEInstrument instrument;
    SlideManager slides;
    // Declared last, so the instrument and the manager are already built when the synthesiser's
    // constructor receives this owner, and it is destroyed before them.
    HM_Synthesiser synth{this};
};

juce::MidiMessage on (int note, int channel = 1)
{
    return juce::MidiMessage::noteOn (channel, note, (juce::uint8) 100);
}
juce::MidiMessage off (int note, int channel = 1) { return juce::MidiMessage::noteOff (channel, note); }

// Gives -1 for a voice without a valid note. A voice in its tail still reports the note it was
// released from, since GlideVoice does not clear it.
int playingNote (SynthOwner& owner, int voiceIndex)
{
    const auto note = owner.voice (voiceIndex).getCurrentlyPlayingNote();
    return note.isValid() ? note.initialNote : -1;
}

struct NoteLog : juce::MPEInstrument::Listener
{
    void noteAdded (juce::MPENote note) override { added.push_back (note); }
    std::vector<juce::MPENote> added;
};

// Voices are numbered from 0 in list order, so voicesAt ({48, 52, 55}) makes 55 voice 2. The
// expected pairs in the tests refer to these numbers.
std::vector<SlideManager::VoiceState> voicesAt (std::initializer_list<float> pitches)
{
    std::vector<SlideManager::VoiceState> voices;
    int index = 0;

    for (const auto pitch : pitches)
        voices.push_back ({index++, pitch, true});

    return voices;
}

// Each note gets its own ID, counting from 1, so that a test can later release it by ID. The key
// number is the pitch cut to a whole number, while the pitch itself is kept as given.
std::vector<SlideManager::IncomingNote> notesAt (std::initializer_list<float> pitches)
{
    std::vector<SlideManager::IncomingNote> notes;
    juce::uint16 id = 1;

    for (const auto pitch : pitches)
    {
        juce::MPENote note (1, (int) pitch, juce::MPEValue::from7BitInt (100), {}, {}, {});
        note.noteID = id++;
        notes.push_back ({note, pitch});
    }

    return notes;
}

// Here the start pitch comes before the target, the other way round from GlideVoice::Glide.
struct Pair
{
    int voice;
    float from, to;
};

// Compares in order, so a right set of pairs in another order fails. The size check returns from
// this helper before got[i] could run past the end, but the calling test goes on.
void expectAssignments (const SlideManager& slides, std::initializer_list<Pair> expected)
{
    const auto& got = slides.getAssignments();
    ASSERT_EQ (got.size(), expected.size());
    size_t i = 0;

    for (const auto& pair : expected)
    {
        EXPECT_EQ (got[i].voiceIndex, pair.voice) << "assignment " << i;
        EXPECT_FLOAT_EQ (got[i].fromPitch, pair.from) << "assignment " << i;
        EXPECT_FLOAT_EQ (got[i].toPitch, pair.to) << "assignment " << i;
        ++i;
    }
}
} // namespace

//==============================================================================
TEST (SlideManager, OuterVoicesGoToOuterNotesAndInnerToInner)
{
    SlideManager slides;
    // The outer pairs are listed first: 48 to 50 for the lowest voice, 55 to 57 for the highest,
    // and only then the inner 52 to 53.
    slides.computeGlideTrajectories (voicesAt ({48, 52, 55}), notesAt ({50, 53, 57}));
    expectAssignments (slides, {{0, 48, 50}, {2, 55, 57}, {1, 52, 53}});
}

TEST (SlideManager, MoreNotesThanVoicesShareTheInnerVoices)
{
    SlideManager slides;
    slides.computeGlideTrajectories (voicesAt ({40, 50}), notesAt ({41, 45, 48, 52}));
    // Lowest to lowest, highest to highest, then both inner notes to voice 0: it ends on the third-lowest.
    expectAssignments (slides, {{0, 40, 41}, {1, 50, 52}, {0, 40, 45}, {0, 40, 48}});

    // A single voice is both lowest and highest. It takes the lowest note and then the inner 45,
    // and the top note 48 is left without an assignment.
    slides.computeGlideTrajectories (voicesAt ({40}), notesAt ({41, 45, 48}));
    expectAssignments (slides, {{0, 40, 41}, {0, 40, 45}});

    slides.computeGlideTrajectories (voicesAt ({30, 40, 50, 60}), notesAt ({31, 41, 45, 51, 61}));
    // Inner notes 1..3 go to voices min (i, nV - 2): 1, 2, 2.
    expectAssignments (slides, {{0, 30, 31}, {3, 60, 61}, {1, 40, 41}, {2, 50, 45}, {2, 50, 51}});
}

TEST (SlideManager, CommonTonesStayAndTheRestGlide)
{
    SlideManager slides;
    auto voices = voicesAt ({60, 64});
    auto notes = notesAt ({60, 65, 67});
    // Edits both lists in place: 60 is in each and leaves both. The remaining voice keeps its
    // index 1, which is why the pair expected below names voice 1 though it is now the first in
    // the list.
    slides.isolateCommonTones (voices, notes);

    ASSERT_EQ (voices.size(), 1u);
    EXPECT_FLOAT_EQ (voices[0].pitch, 64.0f);
    ASSERT_EQ (notes.size(), 2u);
    EXPECT_FLOAT_EQ (notes[0].pitch, 65.0f);

    slides.computeGlideTrajectories (voices, notes);
    expectAssignments (slides, {{1, 64, 65}});
}

TEST (SlideManager, BreadthGateComparesChordSpans)
{
    SlideManager slides;
    // The voices span 30 semitones against 4 for the notes, which is refused; 24 against 4 passes.
    // With either side empty there is no span to compare and the gate lets the chord through.
    EXPECT_FALSE (slides.checkBreadthGate (voicesAt ({40, 70}), notesAt ({60, 64})));
    EXPECT_TRUE (slides.checkBreadthGate (voicesAt ({40, 64}), notesAt ({60, 64})));
    EXPECT_TRUE (slides.checkBreadthGate ({}, notesAt ({60, 64})));
    EXPECT_TRUE (slides.checkBreadthGate (voicesAt ({40, 70}), {}));
}

TEST (SlideManager, AWindowOfReleasedNotesStartsNothingAndTimerIdlesOutsideAWindow)
{
    SlideManager slides;
    slides.moveTimer (100.0f);
    EXPECT_FALSE (slides.isCollecting());

    // One voice is there to glide from, so the empty result at the end comes from the released
    // notes and not from a lack of voices.
    slides.updateActiveVoices (voicesAt ({60}));
    const auto notes = notesAt ({62, 64});
    slides.noteOn (notes[0].note);
    slides.noteOn (notes[1].note);
    slides.noteOff (notes[0].note.noteID);
    slides.noteOff (notes[1].note.noteID);
    // Releasing the last collected note does not close the window; only time does.
    EXPECT_TRUE (slides.isCollecting());

    // The window is still open at 10 ms and closed at 15 ms. The block tests rely on this: one
    // block of 10 ms leaves it open and a second closes it.
    slides.moveTimer (10.0f);
    EXPECT_TRUE (slides.isCollecting());
    slides.moveTimer (5.0f);
    EXPECT_FALSE (slides.isCollecting());
    EXPECT_TRUE (slides.getAssignments().empty());
}

//==============================================================================
TEST (HM_Synthesiser, MonophonicNotesGlideOnTheFirstVoice)
{
    SynthOwner owner (3);
    owner.poly = false;
    owner.play ({on (60)});
    owner.play ({on (64)});

    auto& first = owner.voice (0);
    ASSERT_EQ (first.legato.size(), 2u);
    EXPECT_FLOAT_EQ (first.legato[0].to, 60.0f);
    // The first note has nothing to glide from, which is reported as -1.
    EXPECT_FLOAT_EQ (first.legato[0].from, -1.0f);
    EXPECT_FLOAT_EQ (first.legato[1].to, 64.0f);
    EXPECT_FLOAT_EQ (first.legato[1].from, 60.0f);
    EXPECT_EQ (first.started, (std::vector<int>{60, 64}));
    EXPECT_TRUE (owner.voice (1).started.empty());
    EXPECT_TRUE (owner.voice (2).started.empty());
}

TEST (HM_Synthesiser, PolyphonicNotesStartAtOnceWithoutChordGlide)
{
    for (const auto gate : {1.0f, 0.5f})
    {
        SynthOwner owner (3);
        owner.gate = gate;

        // With the gate open (1) a note during a release still starts at once; with no voice in release,
        // so does every note whatever the gate.
        owner.play ({on (60)});
        owner.play ({on (64), on (67)});

        EXPECT_EQ (playingNote (owner, 0), 60) << gate;
        EXPECT_EQ (playingNote (owner, 1), 64) << gate;
        EXPECT_EQ (playingNote (owner, 2), 67) << gate;

        if (gate >= 1.0f)
        {
            // Key 60 is up but voice 0 still sounds, so 72 arrives during a release. With the gate
            // at 1 that must not open a window.
            owner.play ({off (60)});
            owner.play ({on (72)});
            EXPECT_TRUE (owner.slides.getAssignments().empty());
            EXPECT_FALSE (owner.slides.isCollecting());
        }
    }
}

TEST (HM_Synthesiser, ChordsGlideIntoChordsAfterTheWindow)
{
    SynthOwner owner (2);
    owner.gate = 0.5f;
    owner.play ({on (60), on (64)});
    owner.play ({off (60), off (64)});
    ASSERT_TRUE (owner.voice (0).isPlayingButReleased());
    ASSERT_TRUE (owner.voice (1).isPlayingButReleased());

    // Voices in release and a gate below 1 make these notes wait. Voice 0 therefore still has only
    // its first start in the log.
    owner.play ({on (60), on (65), on (67)});
    EXPECT_TRUE (owner.slides.isCollecting());
    EXPECT_EQ (owner.voice (0).started.size(), 1u);

    owner.play ({}); // 20 ms since the window opened: it closes after this block
    EXPECT_FALSE (owner.slides.isCollecting());

    // The voice at 60 plays 60 again without a glide; the voice at 64 glides to 65; 67 gets no voice.
    EXPECT_EQ (playingNote (owner, 0), 60);
    EXPECT_TRUE (owner.voice (0).chord.empty());
    EXPECT_EQ (playingNote (owner, 1), 65);
    ASSERT_EQ (owner.voice (1).chord.size(), 1u);
    EXPECT_FLOAT_EQ (owner.voice (1).chord[0].from, 64.0f);
    EXPECT_FLOAT_EQ (owner.voice (1).chord[0].to, 65.0f);
    EXPECT_FALSE (owner.voice (0).isPlayingButReleased());
}

TEST (HM_Synthesiser, ANoteReleasedInsideTheWindowNeverStarts)
{
    SynthOwner owner (2);
    owner.gate = 0.0f;
    owner.play ({on (60)});
    owner.play ({off (60)});
    // The tail of 60 makes 62 wait in a window, and its release comes one sample later. The two
    // empty blocks then carry the time well past the window's end.
    owner.play ({on (62), off (62)});
    owner.play ({});
    owner.play ({});

    EXPECT_EQ (owner.voice (0).started, (std::vector<int>{60}));
    EXPECT_TRUE (owner.voice (1).started.empty());
}

TEST (HM_Synthesiser, MasterChannelPitchWheelReachesTheOwner)
{
    SynthOwner owner (1);
    juce::MPEZoneLayout layout;
    // A lower zone with 15 member channels makes channel 1 the master and 2 to 16 the members. The
    // wheel on channel 2 thus bends single notes and must not reach the owner.
    layout.setLowerZone (15);
    owner.synth.setZoneLayout (layout);

    owner.play ({juce::MidiMessage::pitchWheel (2, 12000)});
    EXPECT_EQ (owner.bendCalls, 0);

    owner.play ({juce::MidiMessage::pitchWheel (1, 12000)});
    EXPECT_EQ (owner.bendCalls, 1);
    EXPECT_FLOAT_EQ (owner.bend, 12000.0f / 16383.0f);

    owner.play ({juce::MidiMessage::pitchWheel (1, 12000)});
    EXPECT_EQ (owner.bendCalls, 1);

    // One step of the 14-bit wheel is enough to count as a change, while the repeat of 12000 above
    // was not passed on.
    owner.play ({juce::MidiMessage::pitchWheel (1, 12001)});
    EXPECT_EQ (owner.bendCalls, 2);
}

TEST (HM_MPEInstrument, ReleasingTheNewestNoteBringsBackThePreviousOne)
{
    HM_MPEInstrument instrument;
    instrument.enableLegacyMode();
    NoteLog log;
    instrument.addListener (&log);

    instrument.processNextMidiEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90));
    instrument.processNextMidiEvent (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100));
    instrument.processNextMidiEvent (juce::MidiMessage::noteOn (1, 67, (juce::uint8) 110));
    // A second note-on for a held key must not add a second entry: 60, 64 and 67 make three.
    instrument.processNextMidiEvent (juce::MidiMessage::noteOn (1, 67, (juce::uint8) 110));
    EXPECT_EQ (instrument.heldNotes.size(), 3);
    log.added.clear();

    // The note below the released one on the stack sounds again with its own velocity, 100, and
    // not the 110 of the key just let go.
    instrument.processNextMidiEvent (juce::MidiMessage::noteOff (1, 67));
    ASSERT_EQ (log.added.size(), 1u);
    EXPECT_EQ (log.added[0].initialNote, 64);
    EXPECT_EQ (log.added[0].noteOnVelocity.as7BitInt(), 100);

    // Key 60 is not the newest, so it only leaves the stack: 64 keeps sounding and no note is
    // added.
    instrument.processNextMidiEvent (juce::MidiMessage::noteOff (1, 60));
    EXPECT_EQ (log.added.size(), 1u);
    ASSERT_EQ (instrument.heldNotes.size(), 1);
    EXPECT_EQ (instrument.heldNotes[0].noteNumber, 64);

    instrument.processNextMidiEvent (juce::MidiMessage::noteOff (1, 64));
    EXPECT_TRUE (instrument.heldNotes.isEmpty());
    EXPECT_EQ (instrument.getNumPlayingNotes(), 0);
    // The log is declared after the instrument and so destroyed before it. Without this call the
    // instrument would be left with a pointer to a dead listener.
    instrument.removeListener (&log);
}

TEST (HM_MPEInstrument, PolyphonicUseKeepsNoStack)
{
    HM_MPEInstrument instrument;
    instrument.enableLegacyMode();
    instrument.polyphonic = true;
    instrument.processNextMidiEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90));
    instrument.processNextMidiEvent (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 90));
    EXPECT_TRUE (instrument.heldNotes.isEmpty());
    instrument.processNextMidiEvent (juce::MidiMessage::noteOff (1, 64));
    EXPECT_EQ (instrument.getNumPlayingNotes(), 1);
}
