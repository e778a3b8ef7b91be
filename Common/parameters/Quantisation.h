#pragma once

#include <juce_core/juce_core.h>

#include <array>

/** Which of a value object's three range records is active: free values, beat lengths or pitches. */
enum QuantizeType : int
{
    noQuantize = 0,
    beatQuantize = 1,
    pitchQuantize = 2
};

namespace BeatQuantizations
{
/** How a length in measures snaps to the musical grid. The numbers are stored in scenes ("QIndex"). */
enum Beat : int
{
    none = 0,
    magnitude = 1,
    dotted = 2,
    straight = 3,
    triplets = 4,
    common = 5,
    allInts = 6,
    evenAbove = 7,
    oddSteps = 8,
    allIntsAlias = 9,
    integerRatio = 10,
    fivesPlusOne = 11
};

/** The kinds a beat menu offers, in menu order. */
inline constexpr std::array<Beat, 6> menuKinds{none, dotted, straight, triplets, common, allInts};

/** The menu text of a kind; empty for kinds that only a stored scene selects. */
juce::String getName (Beat kind);
} // namespace BeatQuantizations

namespace MusicalScales
{
/** A 12-bit mask, bit i set when the degree i semitones above the root belongs to the scale. 1 means off.
    The mask numbers are stored in scenes ("pitch_QIndex") and must never change. */
enum Scale : int
{
    none = 1,
    semis = 4095,
    major = 2741,
    minor = 1453,
    majorPentatonic = 661,
    minorPentatonic = 1193,
    majorBlues = 669,
    minorBlues = 1257,
    spanish = 1459,
    gypsy = 2483,
    mixolydian = 1717,
    dorian = 1709,
    phrygian = 1451,
    lydian = 2773,
    wholeTone = 1365,
    diminished = 2925,
    halfDiminished = 1755,
    melodicMinorAscending = 2733
};

struct ScaleEntry
{
    Scale mask;
    const char* name;
};

/** Every scale a pitch menu offers, in menu order. */
inline constexpr std::array<ScaleEntry, 18> menuScales{{
    {none, "none"},
    {semis, "semis"},
    {major, "major"},
    {minor, "minor"},
    {majorPentatonic, "maj pent"},
    {minorPentatonic, "min pent"},
    {majorBlues, "maj blue"},
    {minorBlues, "min blue"},
    {spanish, "spanish"},
    {gypsy, "gypsy"},
    {mixolydian, "mixolydian"},
    {dorian, "dorian"},
    {phrygian, "phrygian"},
    // Older releases labelled this mask "locrian", but its degrees 0 2 4 6 7 9 11 are the Lydian mode.
    // Stored scenes keep the mask; only the label tells the truth now.
    {lydian, "lydian"},
    {wholeTone, "whole tone"},
    {diminished, "diminished"},
    {halfDiminished, "half Dim"},
    {melodicMinorAscending, "Mel Minor Asc"},
}};

/** The menu text of a mask; empty for a mask no menu offers. */
juce::String getName (int mask);

/** Snaps x (semitones) up to the nearest degree of the mask above the root key (0..11). Masks of 0 or 1
    leave x unchanged. */
float snapToScale (float x, int mask, int key);
} // namespace MusicalScales

namespace Q_Functions
{
/** Snaps a length in measures to the grid of the given kind; the sign of x is kept. */
double Quantize (double x, BeatQuantizations::Beat kind);
} // namespace Q_Functions
