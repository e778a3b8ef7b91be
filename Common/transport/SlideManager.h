#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

class HM_Synthesiser;

/** Makes chords glide into chords.

    Notes that arrive while earlier notes still sound in their release are gathered for a short collection
    window; when it closes, common tones stay on their voices, the lowest sounding voice goes to the lowest
    new note, the highest to the highest and inner voices to inner notes, each restarted on its new note with
    a glide from its old pitch. Pitches are in semitones (MIDI note numbers as floats).

    Runs on the synthesiser's rendering thread. Its lists are given their full capacity at construction, so
    gathering and pairing allocate nothing; beyond that capacity further notes or voices are left out.
*/
class SlideManager
{
public:
    struct VoiceState
    {
        int voiceIndex = 0;
        float pitch = 0.0f;
        bool isReleased = true;
    };

    struct IncomingNote
    {
        juce::MPENote note;
        float pitch = 0.0f;
    };

    struct GlideAssignment
    {
        int voiceIndex = 0;
        float fromPitch = 0.0f;
        float toPitch = 0.0f;
        juce::MPENote note;
    };

    SlideManager();

    /** Opens a collection window if none is open and gathers the note. */
    void noteOn (const juce::MPENote& note);

    /** Remembers that a note was released inside the window, so it never starts. */
    void noteOff (int noteID);

    /** Advances an open window by the elapsed time (milliseconds, as the owner counts it); when the window
        closes the gathered notes are paired and started. */
    void moveTimer (float elapsed);

    /** The released voices that may glide. */
    void updateActiveVoices (const std::vector<VoiceState>& voices);

    /** Pairs the gathered notes with the active voices and starts them. */
    void processCollection();

    /** Restarts common tones on their voices at once and removes both from the lists. */
    void isolateCommonTones (std::vector<VoiceState>& voices, std::vector<IncomingNote>& notes);

    /** Builds the pairing of voices and notes (both sorted by pitch) and starts the voices. */
    void computeGlideTrajectories (const std::vector<VoiceState>& voices, const std::vector<IncomingNote>& notes);

    /** Whether the spans of the two chords differ by at most maxBreadth semitones. */
    bool checkBreadthGate (const std::vector<VoiceState>& voices, const std::vector<IncomingNote>& notes) const;

    bool isCollecting() const noexcept { return collecting; }
    const std::vector<GlideAssignment>& getAssignments() const noexcept { return assignments; }

    static constexpr size_t capacity = 128;

    /** The synthesiser whose voices are restarted (not owned); set by its owner. */
    HM_Synthesiser* synthesiser = nullptr;
    float collectWindow = 15.0f;
    float maxBreadth = 24.0f;

private:
    void startVoice (int voiceIndex, const juce::MPENote& note);
    bool wasReleased (int noteID) const;

    bool collecting = false;
    float elapsed = 0.0f;
    std::vector<VoiceState> activeVoices;
    std::vector<IncomingNote> incomingNotes;
    std::vector<GlideAssignment> assignments;
    std::vector<int> releasedNoteIDs;

    // Working copies for processCollection.
    std::vector<VoiceState> voiceScratch;
    std::vector<IncomingNote> noteScratch;

    JUCE_LEAK_DETECTOR (SlideManager)
};
