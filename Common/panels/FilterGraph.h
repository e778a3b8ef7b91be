#pragma once

// FilterGraph: the interactive picture of a filter stage (a BrookwellProcessor): the magnitude response of
// its current topology and filter type, a point to drag whose horizontal position is the cutoff and whose
// vertical position is the resonance, a topology menu and a filter-type menu that fade in while the mouse is
// over the graph, and a frequency and decibel grid. The vertical axis is a decibel window that eases towards
// the response's extremes, so a resonant peak stays in view. The live spectrum of the filter's input is drawn
// over the curve.
//
// Message thread only. The processor computes the response on the message thread when the graph asks; the
// spectrum renders on its own thread.

#include "panels/FFTGraphView.h"
#include "ui/HM_ComboBox.h"
#include "ui/XYGraph.h"

#include <juce_gui_basics/juce_gui_basics.h>

class BrookwellProcessor;

class FilterGraph : public XY_Graph, public juce::ChangeListener
{
public:
    explicit FilterGraph (BrookwellProcessor* processor);
    ~FilterGraph() override;

    /** Brings the menus in line with the processor and repaints; only once the graph is showing. */
    void refreshUI();

    /** Rebuilds the filter-type menu for the processor's topology (ordinary or morphing types). */
    void topologyChanged();

    /** Follows another filter stage; the linked parameters stay those of the first. */
    void setFilter (BrookwellProcessor* newProcessor);

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void resized() override;
    void refreshGraph() override;
    /** A new spectrum picture, a moved parameter, a response not yet redrawn, or a decibel window whose top is
        still on its way to where the curve needs it. */
    bool graphHasNewContent() override;
    void paintInfo (juce::Graphics&) override;
    void paintLabels (juce::Graphics&) override;
    float pixelYToParam (float y) override;
    float paramToPixelY (float v) override;

    /** Draws the response over a cleared picture of the graph's size; refreshGraph draws into its back buffer
        with it, and an image of any owner's can be drawn the same way. Steps the decibel window by one frame. */
    void renderResponse (juce::Image& image);

    /** The window the decibel axis is heading for: its top and bottom in dB. */
    std::pair<float, float> targetWindow() const;

    float getWindowTop() const noexcept { return windowTop; }
    float getWindowBottom() const noexcept { return windowBottom; }

    /** Shows or hides the spectrum options beside the FFT button, as the button's toggle says. */
    void showOptions();
    /** The options' choice: difference mode for "Diff", and the rainbow (colour mode 0) or one hue. */
    void optionsChanged (int displayMode, int colourMode);

    juce::uint32 spectrumPicturesSeen = 0;
    BrookwellProcessor* processor = nullptr;
    FFTGraphView spectrumView;
    juce::TextButton fftButton{"FFT", "FFT options"};
    HM_IconComboBox typeBox{"type"};
    HM_ComboBox topologyBox{"topology", nullptr};
    int lastTopology = -1;
    bool fadeControls = true;
    bool showInfoButton = true;
    bool infoShown = true;

private:
    bool canRender() const;
    int shownTopology() const;
    void fillTypeBox (bool morph, bool firstFill);
    void stepWindow();
    void drawCurve (juce::Graphics& g, const juce::Path& curve, int count);
    float levelToPixelY (float levelDb) const;

    juce::ComponentAnimator animator;
    float windowTop = 24.0f, windowBottom = -24.0f;
    int hold = 10;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FilterGraph)
};
