#pragma once

// Artwork arrives by download and may be cut short; a picture that lacks its end marker is fetched again
// rather than shown half drawn.

#include <juce_core/juce_core.h>

struct ImageCheck
{
    /** False for a missing, empty or unreadable file and for a PNG without its "IEND" chunk or a JPEG without
        its end-of-image marker (FF D9); any other file counts as complete. Any thread. */
    static bool isImageComplete (const juce::File& file);
};
