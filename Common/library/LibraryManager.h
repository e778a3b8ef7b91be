#pragma once

// The content library of the process: one instance, created and destroyed by MySharedData and reached
// through MySharedData::getLibrary. It announces every change of its catalogue through its change broadcaster.

#include <juce_events/juce_events.h>

class LibraryManager : public juce::ChangeBroadcaster
{
public:
    LibraryManager();
    ~LibraryManager() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LibraryManager)
};
