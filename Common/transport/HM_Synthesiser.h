#pragma once

#include "transport/SlideManager.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

/** A voice of HM_Synthesiser: an MPE voice that can glide into a note. The product's voices derive from it. */
class HM_SynthVoice : public juce::MPESynthesiserVoice
{
public:
    /** Monophonic legato: the voice moves from the previous note (-1 for none) to the new one. */
    virtual void startLegatoGlide (float newNoteNumber, float previousNoteNumber) = 0;

    /** Chord glide: the voice moves from one pitch to another (semitones); the glide manager calls it. */
    virtual void startChordGlide (float fromPitch, float toPitch) = 0;

    /** The voice's current deviation from its playing note, in semitones. */
    float pitchOffset = 0.0f;
};

/** What the synthesiser needs of the processor that owns it. The owner also owns the instrument and the
    glide manager, points the manager at the synthesiser and drives the manager's timer. */
class HM_SynthAP
{
public:
    virtual ~HM_SynthAP() = default;

    /** True: polyphonic note handling; false: monophonic legato on the first voice. */
    virtual bool isPolyMode() = 0;

    /** Chords glide only while this is below 1. */
    virtual float getChordGlideGate() = 0;

    /** The owner's master pitch bend, 0 to 1. */
    virtual float getMasterPitchBend() = 0;
    virtual void setMasterPitchBend (float newValue) = 0;

    /** The instrument the synthesiser is built on; asked for while the synthesiser is constructed. */
    virtual juce::MPEInstrument& getInstrument() = 0;

    virtual SlideManager& getSlideManager() = 0;
};

/** An MPE synthesiser with two ways of starting notes besides the ordinary one: monophonic legato on the
    first voice, and polyphonic chord glide, which hands notes arriving while other notes ring out to the
    glide manager. It also forwards the master channel's pitch wheel to its owner as a 0-to-1 value.

    Its voices must be HM_SynthVoice objects. All of it runs on the rendering thread, as the base does.
*/
class HM_Synthesiser : public juce::MPESynthesiser
{
public:
    /** The owner must outlive the synthesiser and already answer getInstrument. */
    explicit HM_Synthesiser (HM_SynthAP* owner);

    /** As the framework's, but takes the instrument's lock and the voices' one after the other, never the
        first inside the second: every note event holds the instrument's lock while it takes the voices'. */
    void setCurrentPlaybackSampleRate (double newRate) override;

    void noteAdded (juce::MPENote newNote) override;
    void noteReleased (juce::MPENote finishedNote) override;
    void handleProgramChange (int midiChannel, int programNumber) override;
    void handleMidiEvent (const juce::MidiMessage& message) override;

    /** Restarts the voice at that index on the note; false when there is no such voice. For the glide manager. */
    bool startVoiceAt (int voiceIndex, juce::MPENote note);

    /** The voice at that index as a gliding voice, or null. */
    HM_SynthVoice* getSynthVoice (int voiceIndex) const;

    float getLastNoteNumber() const noexcept { return lastNoteNumber; }

private:
    HM_SynthAP* owner;
    float lastNoteNumber = -1.0f;
    std::vector<SlideManager::VoiceState> releasedVoices;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HM_Synthesiser)
};

/** An MPE instrument with a held-note stack: in monophonic use, releasing the newest note brings back the
    one held before it (last-note priority). */
class HM_MPEInstrument : public juce::MPEInstrument
{
public:
    HM_MPEInstrument();
    ~HM_MPEInstrument() override;

    void noteOn (int midiChannel, int midiNoteNumber, juce::MPEValue midiNoteOnVelocity) override;
    void noteOff (int midiChannel, int midiNoteNumber, juce::MPEValue midiNoteOffVelocity) override;
    void pitchbend (int midiChannel, juce::MPEValue value) override;

    struct HeldNote
    {
        int noteNumber = 0;
        float velocity = 0.0f;
    };

    /** Notes held in monophonic use, oldest first. */
    juce::Array<HeldNote> heldNotes;

    /** When true no stack is kept and the instrument behaves as its base. */
    bool polyphonic = false;
};
