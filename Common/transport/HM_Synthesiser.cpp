#include "transport/HM_Synthesiser.h"

#include <cmath>

HM_Synthesiser::HM_Synthesiser (HM_SynthAP* ownerToUse)
    : juce::MPESynthesiser (ownerToUse->getInstrument())
    , owner (ownerToUse)
{
    setMinimumRenderingSubdivisionSize (32, false);
    releasedVoices.reserve (SlideManager::capacity);
}

void HM_Synthesiser::setCurrentPlaybackSampleRate (double newRate)
{
    juce::MPESynthesiserBase::setCurrentPlaybackSampleRate (newRate);

    // Unlike the framework's version, the voices' lock is not held around turnOffAllVoices, which releases the
    // instrument's notes (taking the instrument's lock) after it lets go of the voices' lock.
    turnOffAllVoices (false);

    const juce::ScopedLock sl (voicesLock);
    for (auto* voice : voices)
        voice->setCurrentSampleRate (newRate);
}

void HM_Synthesiser::noteAdded (juce::MPENote newNote)
{
    const juce::ScopedLock sl (voicesLock);

    if (!owner->isPolyMode())
    {
        if (voices.isEmpty())
            return;

        auto* first = voices.getUnchecked (0);

        if (auto* glider = dynamic_cast<HM_SynthVoice*> (first))
            glider->startLegatoGlide ((float) newNote.initialNote, lastNoteNumber);

        lastNoteNumber = (float) newNote.initialNote;
        startVoice (first, newNote);
        return;
    }

    const auto gate = owner->getChordGlideGate();
    releasedVoices.clear();

    for (int i = 0; i < voices.size() && releasedVoices.size() < SlideManager::capacity; ++i)
    {
        auto* voice = voices.getUnchecked (i);

        if (voice->isPlayingButReleased())
        {
            const auto* glider = dynamic_cast<HM_SynthVoice*> (voice);
            const auto offset = glider != nullptr ? glider->pitchOffset : 0.0f;
            releasedVoices.push_back ({i, (float) voice->getCurrentlyPlayingNote().initialNote + offset, true});
        }
    }

    if (gate < 1.0f && !releasedVoices.empty())
    {
        // The note waits for the glide manager's window to close, which starts it with the rest of its chord.
        auto& slides = owner->getSlideManager();
        slides.updateActiveVoices (releasedVoices);
        slides.noteOn (newNote);
        return;
    }

    juce::MPESynthesiser::noteAdded (newNote);
}

void HM_Synthesiser::noteReleased (juce::MPENote finishedNote)
{
    owner->getSlideManager().noteOff ((int) finishedNote.noteID);
    juce::MPESynthesiser::noteReleased (finishedNote);
}

void HM_Synthesiser::handleProgramChange (int, int) {}

void HM_Synthesiser::handleMidiEvent (const juce::MidiMessage& message)
{
    juce::MPESynthesiser::handleMidiEvent (message);

    if (!message.isPitchWheel())
        return;

    if (!instrument.isLegacyModeEnabled() && !instrument.isMasterChannel (message.getChannel()))
        return;

    // A change of one wheel step (1 / 16383) or more is passed on. The comparison runs in double with room
    // for the rounding of the owner's stored float, so a single step is never lost to it.
    const auto value = (double) message.getPitchWheelValue() / 16383.0;

    if (std::abs (value - (double) owner->getMasterPitchBend()) >= 6.103888e-05 - 1.0e-7)
        owner->setMasterPitchBend ((float) value);
}

bool HM_Synthesiser::startVoiceAt (int voiceIndex, juce::MPENote note)
{
    const juce::ScopedLock sl (voicesLock);

    if (!juce::isPositiveAndBelow (voiceIndex, voices.size()))
        return false;

    startVoice (voices.getUnchecked (voiceIndex), note);
    return true;
}

HM_SynthVoice* HM_Synthesiser::getSynthVoice (int voiceIndex) const
{
    return dynamic_cast<HM_SynthVoice*> (getVoice (voiceIndex));
}

//==============================================================================
HM_MPEInstrument::HM_MPEInstrument()
{
    // One entry per MIDI note at most, so holding notes never allocates on the rendering thread.
    heldNotes.ensureStorageAllocated (128);
}

HM_MPEInstrument::~HM_MPEInstrument() { heldNotes.clear(); }

void HM_MPEInstrument::noteOn (int midiChannel, int midiNoteNumber, juce::MPEValue midiNoteOnVelocity)
{
    juce::MPEInstrument::noteOn (midiChannel, midiNoteNumber, midiNoteOnVelocity);

    if (polyphonic)
        return;

    for (const auto& held : heldNotes)
        if (held.noteNumber == midiNoteNumber)
            return;

    heldNotes.add ({midiNoteNumber, midiNoteOnVelocity.asUnsignedFloat()});
}

void HM_MPEInstrument::noteOff (int midiChannel, int midiNoteNumber, juce::MPEValue midiNoteOffVelocity)
{
    juce::MPEInstrument::noteOff (midiChannel, midiNoteNumber, midiNoteOffVelocity);

    if (polyphonic)
        return;

    for (int i = heldNotes.size(); --i >= 0;)
    {
        if (heldNotes.getReference (i).noteNumber != midiNoteNumber)
            continue;

        const auto wasNewest = i == heldNotes.size() - 1;
        heldNotes.remove (i);

        if (!wasNewest)
            return;

        if (heldNotes.isEmpty())
        {
            releaseAllNotes();
        }
        else
        {
            // Last-note priority: the note held before the released one sounds again, at its own velocity.
            // The stored 0-to-1 value is the 14-bit value over 16383, so that is how it converts back.
            const auto previous = heldNotes.getLast();
            juce::MPEInstrument::noteOn (
                midiChannel, previous.noteNumber,
                juce::MPEValue::from14BitInt (juce::roundToInt (previous.velocity * 16383.0f)));
        }

        return;
    }
}

void HM_MPEInstrument::pitchbend (int midiChannel, juce::MPEValue value)
{
    juce::MPEInstrument::pitchbend (midiChannel, value);
}
