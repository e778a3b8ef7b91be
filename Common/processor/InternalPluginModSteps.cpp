// The modulation clock of a road that drives modulators. Modulators are evaluated once per step and move their
// parameters from the next sample on, as they were once per host block; but the steps are of one fixed length,
// counted on the sample clock from prepare, so that where a parameter moves does not depend on how the host cuts
// its blocks. The effect runs in pieces that end where a step ends (and where the host's block ends), and every
// piece hears the parameters as the last step left them.

#include "processor/InternalPlugin.h"

#include <cmath>
#include <utility>

namespace
{
double squaresOf (const juce::AudioBuffer<float>& buffer, int start, int length)
{
    if (buffer.getNumChannels() == 0 || buffer.hasBeenCleared())
        return 0.0;

    double sum = 0.0;
    const float* data = buffer.getReadPointer (0, start);
    for (int i = 0; i < length; ++i)
        sum += (double) data[i] * (double) data[i];
    return sum;
}
} // namespace

void InternalPlugin::passModulationClock (int numSamples) noexcept
{
    modulationClock += numSamples;
    const auto filled = (juce::int64) stepFill + numSamples;

    // A step that no evaluation ends keeps nothing of what it heard: the next one starts afresh.
    if (filled >= modulationStep)
        stepSquares = 0.0;
    stepFill = (int) (filled % modulationStep);
}

void InternalPlugin::endModulationStep()
{
    touchedParams.clearQuick();
    linksBusyThisBlock = false;

    if (hasModulationToDrive())
    {
        // As inputLevelFor hears a block: the root mean square of the first input channel, or for an instrument
        // whether a note is held.
        const float level = getTotalNumInputChannels() == 0 || wrapperType == wrapperType_Standalone
                                ? (heldNotes.load() > 0 ? 1.0f : 0.0f)
                                : (float) std::sqrt (stepSquares / modulationStep);
        const double stepStart = (double) (modulationClock - modulationStep - transportClock);
        evaluateMods (modulationStep, level, preparedInternalRate > 0.0 ? stepStart / preparedInternalRate : 0.0);
    }

    stepSquares = 0.0;
    if (!touchedParams.isEmpty() || !previouslyTouchedParams.isEmpty())
        renderMods();
}

void InternalPlugin::driveModulatedEffect (juce::AudioBuffer<float>& work, const juce::MidiBuffer& midi,
                                           int hostSamples)
{
    const int n = work.getNumSamples();
    refreshModSnapshots();
    const bool modulating = hasModulationToDrive();

    // Nothing to drive, and no parameter left moved to give back: the effect takes the slice whole.
    if (!modulating && touchedParams.isEmpty() && previouslyTouchedParams.isEmpty())
    {
        linksBusyThisBlock = false;
        localMidi.clear();
        if (!midi.isEmpty())
            localMidi.addEvents (midi, 0, -1, 0);
        processBlock_internal (work, localMidi);
        if (modSnapshot.audioFollowers != 0)
            resetAudioModDisplays (n);
        passModulationClock (n);
        return;
    }

    const bool anyMods = modulating && !modSnapshot.mods.isEmpty();
    const bool silent = work.hasBeenCleared();
    piecesMidiOut.clear();

    for (int start = 0; start < n;)
    {
        const int length = juce::jmin (n - start, modulationStep - stepFill);
        juce::AudioBuffer<float> piece (work.getArrayOfWritePointers(), work.getNumChannels(), start, length);
        if (silent)
            piece.clear();

        if (modulating)
            stepSquares += squaresOf (piece, 0, length);

        if (anyMods)
            processAudioMods (piece);

        // The MIDI counts in samples of the host's rate; each event goes to the piece its sample lies in.
        const int hostStart = (int) ((juce::int64) start * hostSamples / n);
        const int hostEnd = (int) ((juce::int64) (start + length) * hostSamples / n);
        pieceMidi.clear();
        if (!midi.isEmpty())
            pieceMidi.addEvents (midi, hostStart, hostEnd - hostStart, -hostStart);

        // An effect that keeps the road's dry copy in time with its output writes the copy where its block lies:
        // for a piece further on, the copy is seen from the piece's start.
        const int dryRoom = dryBuffer.getNumSamples() - start;
        if (start > 0 && dryBuffer.getNumChannels() > 0)
        {
            // Write pointers: the effect may write the copy through the view, which the copy's clear mark
            // would not see.
            juce::AudioBuffer<float> dryOfPiece (dryBuffer.getArrayOfWritePointers(), dryBuffer.getNumChannels(),
                                                 dryRoom > 0 ? start : 0, juce::jmax (0, dryRoom));
            std::swap (dryBuffer, dryOfPiece);
            processBlock_internal (piece, pieceMidi);
            std::swap (dryBuffer, dryOfPiece);
        }
        else
        {
            processBlock_internal (piece, pieceMidi);
        }

        if (!pieceMidi.isEmpty())
            piecesMidiOut.addEvents (pieceMidi, 0, -1, hostStart);
        if (anyMods || modSnapshot.audioFollowers != 0)
            resetAudioModDisplays (length);

        start += length;
        modulationClock += length;
        stepFill += length;
        if (stepFill == modulationStep)
        {
            stepFill = 0;
            endModulationStep();
        }
    }

    localMidi.swapWith (piecesMidiOut);
}
