#pragma once

// The base of the per-kind modulator editors hosted in the modulation strip's slots. It keeps its
// modulator alive for as long as it exists; derived editors keep a typed pointer besides.

#include "modulation/AutoMod.h"
#include "ui/ColorShiftingComponent.h"

class AutoModUI : public ColorShiftingComponent
{
public:
    explicit AutoModUI (juce::ReferenceCountedObjectPtr<AutoMod> mod);
    ~AutoModUI() override;

    AutoMod* getMod() const noexcept { return mod.get(); }

protected:
    juce::ReferenceCountedObjectPtr<AutoMod> mod;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AutoModUI)
};
