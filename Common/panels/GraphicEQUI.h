#pragma once

#include "panels/FFTGraphView.h"
#include "ui/ColorShiftingComponent.h"
#include "ui/HM_Slider.h"

class GraphicEQProcessor;

/** One band of the graphic EQ drawn as a bar as high as its gain; it ignores the mouse itself, so that a drag
    across the row reaches the panel and draws the curve band by band. */
class EQSlider : public HM_Slider
{
public:
    explicit EQSlider (MidiParam* param);

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override {}
    void mouseDrag (const juce::MouseEvent&) override {}

    /** The top of a bar of height h for a normalised value v (kept one pixel of bar visible at the bottom). */
    static float barTop (float v, float h) { return juce::jlimit (0.0f, h - 2.0f, h * (1.0f - v)); }

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EQSlider)
};

/** The graphic EQ's panel: one bar per band in a bevelled frame over the spectrum of the output. A click or
    drag sets the band under the pointer to the pointer's height: the top is the largest gain, the bottom the
    smallest. Message thread. */
class GraphicEQUI : public ColorShiftingComponent, private juce::Timer
{
public:
    /** The processor outlives the panel. */
    explicit GraphicEQUI (GraphicEQProcessor* processor);
    ~GraphicEQUI() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;

    /** Sets the band under a point of the panel from the point's height. */
    void handleMouse (juce::Point<int> position);

    /** The list position of the band under x in a panel of width w holding n sliders (n >= 3). */
    static int bandPositionAt (float x, int w, int n);

    GraphicEQProcessor* processor;
    FFTGraphView spectrum;
    juce::OwnedArray<EQSlider> bars;

private:
    void timerCallback() override;

    juce::uint32 picturesShown = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GraphicEQUI)
};
