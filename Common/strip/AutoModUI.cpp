/*
 * Stores the modulator reference by moving it, without another count change.
 */
#include "strip/AutoModUI.h"

AutoModUI::AutoModUI (juce::ReferenceCountedObjectPtr<AutoMod> m)
    : mod (std::move (m))
{
}

AutoModUI::~AutoModUI() = default;
