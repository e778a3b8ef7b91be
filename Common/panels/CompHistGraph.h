#pragma once

#include "ui/ColorShiftingComponent.h"
#include "ui/ParameterWatch.h"

class CompressorProcessor;

/** The scrolling history of a compressor, one pixel column per history point, newest at the right. The lower
    region plots input and output level on a curved decibel scale (0 dB at its top, -60 dB at the bottom); the
    upper region hangs the gain reduction from the top. A colour band behind shows where the compressor acts.
    The separator between the regions can be dragged; an information overlay adds grids, labels and, while the
    history stands still, a readout under the pointer. Only new columns are drawn per frame: the rest of the
    picture moves with one image-section move. Message thread; the processor's history queues are read here
    and nowhere else. */
class CompHistGraph : public SyncRepaintComponent
{
public:
    /** The magnifier in the header: dragging it right or up makes the history scroll faster. */
    class ZoomButton : public juce::Component
    {
    public:
        explicit ZoomButton (CompressorProcessor* processor);

        void paint (juce::Graphics&) override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;

        /** The rate a drag by (dx, dy) pixels from a press at rate `start` asks for. */
        static float rateForDrag (float start, float dx, float dy);

    private:
        CompressorProcessor* processor;
        float rateAtPress = 100.0f;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZoomButton)
    };

    explicit CompHistGraph (CompressorProcessor* processor);
    ~CompHistGraph() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    /** A frame for a full redraw, a moved setting (the band and the scales follow them), or new history while
        the transport plays. */
    bool hasNewFrame() override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void lookAndFeelChanged() override;

    float get_Y_for_dB (float dB) const;
    float get_dB_for_Y (int y) const;
    float getThresholdY() const;
    float get_Y_for_GR (float gainDb) const;

    /** The whole picture is redrawn at the next paint. */
    void triggerRefresh() { refreshFlag = true; }
    bool needsFullRedraw() const noexcept { return refreshFlag; }

    /** Brings the history image up to date; the first step of every paint. */
    void refreshGraph();
    /** The scales' lines, the threshold line and the separator, drawn under the edge fade. */
    void paintInfo (juce::Graphics&);
    /** The scales' labels and the readouts, drawn over the edge fade so that they read at full contrast up to
        the graph's edges. */
    void paintLabels (juce::Graphics&);

    /** The gain-reduction grid's values (dB) and the labelled ones, for the present threshold. */
    juce::Array<int> getReductionGridValues() const;
    juce::Array<int> getReductionLabelValues() const;
    /** The reduction at the top of the gain scale's range (a negative dB figure). */
    float getReductionFullScale() const;

    float getSeparatorProportion() const noexcept { return separatorProportion; }
    int getHistoryLength() const noexcept { return historyLength; }
    int getWriteIndex() const noexcept { return writeIndex; }
    const juce::Array<float>& getInputHistory() const noexcept { return inputLevels; }
    const juce::Array<float>& getOutputHistory() const noexcept { return outputLevels; }
    const juce::Array<float>& getGainHistory() const noexcept { return gainLevels; }
    const juce::Image& getHistoryImage() const noexcept { return historyImage; }
    /** Whether the picture stands still: a button held on the graph, or the shared transport stopped. */
    bool isFrozen() const;

    CompressorProcessor* processor;
    ZoomButton zoomButton;
    juce::TextButton infoButton{"i", "info"};

private:
    ParameterWatch settingsWatch;

    void drawNewColumns (int columns);
    void fillHistory();
    bool nearThreshold (float y) const;
    bool nearSeparator (juce::Point<float> p) const;
    float levelRegionTop() const;

    juce::Image historyImage;
    int historyLength = 500;
    juce::Array<float> inputLevels, outputLevels, gainLevels;
    int writeIndex = 0;
    float lastInputY = 100.0f, lastOutputY = 100.0f, lastGainY = 100.0f;
    bool refreshFlag = true;
    const float floorDb = -60.0f;
    float thresholdDragMarker = -1.0f;
    float separatorProportion = 0.33f;
    bool separatorDrag = false;
    juce::Point<int> hover{-1, -1};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CompHistGraph)
};
