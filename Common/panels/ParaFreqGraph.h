#pragma once

// ParaFreqGraph: the response of the parametric EQ over a mel frequency axis and a decibel axis that follows
// the curves: the combined curve, each active band's curve, two handles per placed band (where the user set
// it, where modulation has it now) and, behind the curves, the live spectra of the EQ's input, output or the
// difference between them. A press focuses a band and drags it in frequency and gain; a double-click on free
// space places the first free band; a right-click on a band opens its two parameters' menus.
//
// Message thread only; the spectra render on their views' threads.

#include "panels/FFTGraphView.h"
#include "ui/XYGraph.h"

#include <functional>

class TandryEQAP;

class ParaFreqGraph : public XY_Graph, public juce::ChangeBroadcaster
{
public:
    explicit ParaFreqGraph (TandryEQAP* processor);
    ~ParaFreqGraph() override;

    /** Focuses the band (or none for -1), selects it on the processor and links the axes to it. */
    void setFocusedFilter (int band);
    int getFocusedFilter() const noexcept { return focusedBand; }

    /** Where the band's handle stands: as the user set it (set) or as modulation has it now. */
    juce::Point<float> getFilterXY (int band, bool set);
    float getFilterY (int band);
    float getGainforY (float y) const;
    /** The y of a gain in dB in the present window. */
    float getYforGain (float gainDb) const;
    /** The x of a frequency in hertz. */
    float getXforFrequency (float hz) const;

    float pixelXToParam (float x) override;
    float pixelYToParam (float y) override;
    void refreshGraph() override;
    /** A new spectrum picture, a moved parameter, a band placed, switched or focused, or a decibel window
        still on its way to where the curves need it. */
    bool graphHasNewContent() override;
    void paintInfo (juce::Graphics&) override;
    void paintLabels (juce::Graphics&) override;

    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;

    /** One refresh's step of the decibel window towards what the curves and the placed bands need. */
    void updateWindow();
    float getWindowTop() const noexcept { return windowTop; }
    float getWindowBottom() const noexcept { return windowBottom; }
    int getHoldCount() const noexcept { return holdCount; }

    /** The spectrum options' choice reaches the three views. */
    void optionsChanged (int displayMode, int colourMode);

    /** The views a refresh paints for the options' display mode, in painting order. */
    juce::Array<FFTGraphView*> getPaintedViews();

    /** Selects a band on the EQ: an unplaced band is placed at 1000 Hz first; the EQ announces the change. */
    static void selectBand (TandryEQAP& processor, int band);

    /** The menus of the focused band's two parameters, as two submenus; empty without a focused band. */
    juce::PopupMenu buildParameterMenu();
    /** Shows that menu at the mouse. */
    void showParameterMenu();
    /** Acts on a result of that menu; each parameter's whole menu has its own id range. */
    void handleMenuResult (int result);
    /** The offset of the first and the second parameter's menu ids. */
    static constexpr int firstMenuBase = 100000, secondMenuBase = 200000;

    TandryEQAP* processor;
    int focusedBand = 0;
    juce::TextButton spectrumButton{"fft", "info"};
    juce::Path combinedCurve;
    FFTGraphView::GraphOptions options;
    std::function<void()> onFocusChange;
    FFTGraphView inputView, outputView, differenceView;

private:
    void renderInto (juce::Graphics& g, float width, float height);
    /** Where the decibel window is heading: its top and bottom. */
    std::pair<float, float> wantedWindow() const;
    int hitBand (juce::Point<float> p);

    float windowTop = 24.0f, windowBottom = -24.0f;
    int holdCount = 30;
    juce::uint32 picturesSeen = 0, bandsSeen = 0;
    /** Hidden knobs through which the parameters' menus act, one per axis. */
    std::unique_ptr<juce::Component> menuKnobs[2];

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParaFreqGraph)
};
