/*
 * Gathers the notes of a new chord and lets voices that are still sounding glide into it. The
 * first noteOn opens a window, moveTimer runs it down, and at its end processCollection drops
 * released notes, takes out common tones, sorts what is left by pitch and hands it to
 * computeGlideTrajectories. The voices are read only when the window closes, so updateActiveVoices
 * must have delivered them by then.
 */
#include "transport/SlideManager.h"

#include "transport/HM_Synthesiser.h"

#include <algorithm>
#include <cmath>

namespace
{
// A stable insertion sort: the lists are short, and std::stable_sort may allocate on the audio thread.
template <typename Item>
void sortByPitch (std::vector<Item>& items)
{
    // The strict comparison stops at equal pitches, so items of the same pitch keep their order of
    // arrival.
    for (size_t i = 1; i < items.size(); ++i)
        for (size_t j = i; j > 0 && items[j].pitch < items[j - 1].pitch; --j)
            std::swap (items[j], items[j - 1]);
}
} // namespace

SlideManager::SlideManager()
{
    for (auto* list : {&activeVoices, &voiceScratch})
        list->reserve (capacity);

    for (auto* list : {&incomingNotes, &noteScratch})
        list->reserve (capacity);

    // Pairing adds at most one assignment per gathered note, so this capacity is enough.
    assignments.reserve (capacity);
    releasedNoteIDs.reserve (capacity);
}

void SlideManager::noteOn (const juce::MPENote& note)
{
    // Only the first note of a chord resets the time; later ones join without extending the
    // window. The lists are emptied here because processCollection works on copies and leaves the
    // last chord in incomingNotes.
    if (!collecting)
    {
        collecting = true;
        elapsed = 0.0f;
        incomingNotes.clear();
        releasedNoteIDs.clear();
    }

    if (incomingNotes.size() < capacity)
        incomingNotes.push_back ({note, (float) note.initialNote});
}

void SlideManager::noteOff (int noteID)
{
    // Only releases inside an open window matter: opening a window forgets the earlier ones.
    if (collecting && !wasReleased (noteID) && releasedNoteIDs.size() < capacity)
        releasedNoteIDs.push_back (noteID);
}

bool SlideManager::wasReleased (int noteID) const
{
    return std::find (releasedNoteIDs.begin(), releasedNoteIDs.end(), noteID) != releasedNoteIDs.end();
}

void SlideManager::moveTimer (float elapsedTime)
{
    if (!collecting)
        return;

    elapsed += elapsedTime;

    // Time advances in the caller's steps, so the window closes on the first step that reaches the
    // limit: with steps of 6 and a window of 15, on the third, at 18.
    if (elapsed >= collectWindow)
    {
        collecting = false;
        processCollection();
    }
}

void SlideManager::updateActiveVoices (const std::vector<VoiceState>& voices)
{
    activeVoices.assign (voices.begin(), voices.begin() + (std::ptrdiff_t) std::min (voices.size(), capacity));
}

void SlideManager::processCollection()
{
    if (incomingNotes.empty())
        return;

    // Released notes go first, so that none of them can claim a common tone or take a voice from a
    // held note.
    incomingNotes.erase (std::remove_if (incomingNotes.begin(), incomingNotes.end(),
                                         [this] (const IncomingNote& n) { return wasReleased (n.note.noteID); }),
                         incomingNotes.end());
    releasedNoteIDs.clear();

    if (incomingNotes.empty())
    {
        collecting = false;
        return;
    }

    // The following steps erase and reorder, so they work on copies and activeVoices stays as
    // delivered.
    voiceScratch.assign (activeVoices.begin(), activeVoices.end());
    noteScratch.assign (incomingNotes.begin(), incomingNotes.end());

    // Common tones must leave before the pairing, since removing them changes which voice and note
    // are outermost. The pairing uses list positions as pitch ranks, so both lists must be sorted
    // by then.
    isolateCommonTones (voiceScratch, noteScratch);
    sortByPitch (voiceScratch);
    sortByPitch (noteScratch);
    computeGlideTrajectories (voiceScratch, noteScratch);
}

void SlideManager::isolateCommonTones (std::vector<VoiceState>& voices, std::vector<IncomingNote>& notes)
{
    for (size_t n = 0; n < notes.size();)
    {
        // The tolerance is a hundredth of a semitone. A matched voice is erased, so a second note
        // of the same pitch needs another voice.
        const auto match =
            std::find_if (voices.begin(), voices.end(),
                          [&] (const VoiceState& v) { return std::abs (v.pitch - notes[n].pitch) <= 0.01f; });

        if (match == voices.end())
        {
            ++n;
            continue;
        }

        // A common tone stays where it is: its voice simply plays the new note, without a glide.
        startVoice (match->voiceIndex, notes[n].note);
        // Both erasures come after the start, which still needs the iterator and the note. The
        // index stays put because the next note moves into this place.
        voices.erase (match);
        notes.erase (notes.begin() + (std::ptrdiff_t) n);
    }
}

void SlideManager::computeGlideTrajectories (const std::vector<VoiceState>& voices,
                                             const std::vector<IncomingNote>& notes)
{
    assignments.clear();

    if (voices.empty() || notes.empty())
        return;

    const auto nV = (int) voices.size();
    const auto nN = (int) notes.size();

    auto assign = [&] (int v, int n)
    {
        const auto& voice = voices[(size_t) v];
        const auto& note = notes[(size_t) n];
        assignments.push_back ({voice.voiceIndex, voice.pitch, note.pitch, note.note});
    };

    // Outer voices go to outer notes, inner voices to inner notes in order. With more notes than voices
    // the inner notes share the inner voices, and the later note wins.
    assign (0, 0);

    if (nN >= 2 && nV >= 2)
        assign (nV - 1, nN - 1);

    for (int i = 1; i <= nN - 2; ++i)
    {
        // Five voices and three notes pair 0 to 0, 4 to 2 and 1 to 1, leaving voices 2 and 3
        // alone. Three voices and five notes send notes 1, 2 and 3 all to voice 1, which ends on
        // note 3.
        if (nN <= nV)
            assign (i, i);
        else
            assign (nV < 3 ? 0 : juce::jmin (i, nV - 2), i);
    }

    for (const auto& glide : assignments)
    {
        // Without a synthesiser the pairing is still built and can be read through getAssignments.
        if (synthesiser == nullptr)
            break;

        if (auto* voice = synthesiser->getSynthVoice (glide.voiceIndex))
        {
            voice->startChordGlide (glide.fromPitch, glide.toPitch);
            synthesiser->startVoiceAt (glide.voiceIndex, glide.note);
        }
    }
}

void SlideManager::startVoice (int voiceIndex, const juce::MPENote& note)
{
    if (synthesiser != nullptr)
        synthesiser->startVoiceAt (voiceIndex, note);
}

bool SlideManager::checkBreadthGate (const std::vector<VoiceState>& voices,
                                     const std::vector<IncomingNote>& notes) const
{
    // An empty list has no lowest or highest item to dereference, so it passes before the spans
    // are taken.
    if (voices.empty() || notes.empty())
        return true;

    auto spanOf = [] (const auto& items)
    {
        const auto [low, high] = std::minmax_element (items.begin(), items.end(),
                                                      [] (const auto& a, const auto& b) { return a.pitch < b.pitch; });
        return high->pitch - low->pitch;
    };

    // A chord from 60 to 67 spans 7 and one from 48 to 79 spans 31; the difference of 24 just
    // passes the default limit.
    return std::abs (spanOf (voices) - spanOf (notes)) <= maxBreadth;
}
