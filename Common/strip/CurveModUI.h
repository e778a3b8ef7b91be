#pragma once

// The curve modulator's editor: the curve editor over the top 60 % with the moving play position, the
// curve length as a caption at the bottom left, and loop, sync and output-mode controls at the bottom
// right. Message thread.

#include "modulation/CurveMod.h"
#include "strip/AutoModUI.h"
#include "ui/CurveEditor.h"
#include "ui/HM_Slider.h"

class CurveModUI : public AutoModUI, public juce::Timer
{
public:
    explicit CurveModUI (CurveMod* mod);
    ~CurveModUI() override;

    /** Moves the curve editor's marker to where the modulator's displayed state has got. */
    void timerCallback() override;
    void paint (juce::Graphics&) override {}
    void resized() override;

    CurveMod* curveMod;
    CurveEditor curveEditor;
    HM_Slider length, loop, sync, mode;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CurveModUI)
};
