#pragma once

// The value record of one search: its text, filters, paging, sources and kind. The search panel edits it,
// every web client keeps the last one it was given and turns it into search requests, and the preset
// searcher and the library pass it by value.

#include <juce_core/juce_core.h>

/** Which kinds of result a search covers. Any other value searches nothing. */
enum SearchType : int
{
    audioClipsAndPacks = 0,
    audioPacksOnly = 1,
    presetsAndPacks = 2,
    presetPacksOnly = 3
};

struct SearchParameters
{
    SearchParameters() = default;

    /** Restores every field to its default. */
    void reset() { *this = SearchParameters(); }

    bool operator== (const SearchParameters& other) const;
    bool operator!= (const SearchParameters& other) const { return !operator== (other); }

    juce::String search;
    juce::String auxText; // carried with every copy, read by nothing
    juce::String platform;
    juce::String artist;
    int artistId = -1;
    juce::String genre;
    juce::String packName;
    int packId = -1;
    float auxLow = 0.0f; // carried with every copy, read by nothing
    float auxHigh = 100.0f;
    float bpmLow = 0.0f;
    float bpmHigh = 0.0f;
    juce::String type;
    bool online = true;
    bool local = true;
    bool ownedOnly = false;
    int page = 1;
    int pages = 1;
    int searchType = audioClipsAndPacks;
};
