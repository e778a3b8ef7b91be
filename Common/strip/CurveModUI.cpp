/*
 * Binds a curve editor and four knobs to the modulator's own curve and parameters, so the
 * modulator passed in must not be null. A timer copies the modulator's latest position into the
 * curve's marker, and the curve editor then decides whether a repaint is due.
 */
#include "strip/CurveModUI.h"

juce::Component* CurveMod::getEditor() { return new CurveModUI (this); }

CurveModUI::CurveModUI (CurveMod* mod)
    : AutoModUI (mod)
    , curveMod (mod)
    , curveEditor (&mod->curve)
    , length (&mod->length)
    , loop (&mod->loopModeParam)
    , sync (&mod->syncParam)
    , mode (&mod->rangeParam)
{
    for (juce::Component* c : {(juce::Component*) &curveEditor, (juce::Component*) &length, (juce::Component*) &loop,
                               (juce::Component*) &sync, (juce::Component*) &mode})
        addAndMakeVisible (c);
    // These three show no name, so the label is refreshed only where one has to be cleared.
    for (auto* knob : {&sync, &mode, &loop})
        if (knob->getName().isNotEmpty())
        {
            knob->setName ({});
            knob->refreshLabel();
        }
    length.labelOnly = true;
    length.setTooltip ("Length: Adjust the duration of the curve sweep (bars/beats).");
    loop.setTooltip ("Loop: repeat the curve continuously, or play once (one-shot).");
    sync.setTooltip ("Sync: Lock the curve to host tempo.");
    mode.setTooltip ("Mode: +/- for bipolar output, + for unipolar output.");
    startTimerHz (30);
}

CurveModUI::~CurveModUI() { stopTimer(); }

void CurveModUI::timerCallback()
{
    if (curveMod != nullptr)
        curveMod->curve.markerPosition = curveMod->getReading().position;
    // The editor repaints itself when the marker moved (and for every edit).
    if (curveEditor.hasNewFrame())
        curveEditor.repaint();
}

void CurveModUI::resized()
{
    const auto W = (float) getWidth(), H = (float) getHeight();
    curveEditor.setBounds (4, 0, (int) (W - 8.0f), (int) (0.6f * H));
    // Below this width the knobs keep their earlier bounds and only the curve is resized.
    if (W < 40.0f)
        return;
    // At 200 by 100 the curve ends at 60 and the knobs start at 64 with a side of 36: length at x
    // 0, loop at 128, and sync above mode at 164, each 18 high.
    const auto top = (float) curveEditor.getBottom() + 4.0f;
    const auto s = H - top;
    const auto d = (int) s;
    length.setBounds (0, (int) top, d, d);
    loop.setBounds ((int) (W - 2.0f * s), (int) top, d, d);
    sync.setBounds ((int) (W - s), (int) top, d, (int) (0.5f * s));
    mode.setBounds ((int) (W - s), (int) (0.5f * s + top), d, (int) (0.5f * s));
}
