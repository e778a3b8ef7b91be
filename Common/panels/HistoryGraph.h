#pragma once

#include "ui/ColorShiftingComponent.h"
#include "ui/ParameterWatch.h"

class SablewickAP;

/** The contour effect's scrolling level history: input and output levels (dB on a compressed scale, 0 dB at
    the top of the lower area, -60 dB at its bottom) and the gain change (a linear +-60 dB strip above a
    movable separator), newest on the right. Each repaint pulls what the processor queued and draws only the
    new columns into a persistent image that scrolls left; the picture freezes while a button is held on it or
    the transport stops. An info overlay adds scales, a readout under the mouse and the separator's grip; a
    small zoom button sets how much time one history step covers. Message thread; the audio thread fills the
    queues and this view is their single reader. */
class HistoryGraph : public SyncRepaintComponent
{
public:
    /** A magnifier whose drag (right or up) raises the processor's history zoom, 20 .. 2000. */
    class ZoomButton : public juce::Component
    {
    public:
        void paint (juce::Graphics&) override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;

        /** The zoom for a drag of dx, dy pixels from a press at the start value. */
        static float zoomFor (float start, float dx, float dy)
        {
            return juce::jlimit (20.0f, 2000.0f, start + 50.0f * dx - 50.0f * dy);
        }

        SablewickAP* processor = nullptr;
        float zoomAtStart = 0.0f;
    };

    /** The processor outlives the graph. */
    explicit HistoryGraph (SablewickAP* processor);
    ~HistoryGraph() override;

    /** Pulls queued values and draws the new columns into the image; only from paint. */
    void refreshGraph();

    void paint (juce::Graphics&) override;
    /** A frame for a full redraw, new history, a moved output level (the glow follows it) or a moved
        setting. */
    bool hasNewFrame() override;
    void paintInfo (juce::Graphics&);
    void resized() override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void lookAndFeelChanged() override { needsFullRedraw = true; }

    /** The view's level scale: the y of a level in dB, and the 0 dB line. */
    float levelY (float dB) const;
    /** The gain strip's scale: the y of a gain change in dB. */
    float gainY (float dB) const;

    /** The last sheen of every view of the contour panel. */
    static void paintShine (juce::Graphics& g, juce::Component* c);

    SablewickAP* processor;
    juce::Image historyImage;
    juce::Array<float> inHistory, outHistory, gainHistory;
    int historyLength = 500;
    int writeIndex = 0;
    float lastInY = 100.0f, lastOutY = 100.0f, lastGainY = 100.0f;
    bool needsFullRedraw = true;
    float floorDb = -60.0f;
    float separator = 0.15f;
    bool draggingSeparator = false;
    ZoomButton zoomButton;
    juce::TextButton infoButton{"i", "info"};

private:
    ParameterWatch settingsWatch;
    float outputLevelSeen = -1.0f;

    bool isFrozen() const;
    bool nearSeparator (juce::Point<int> p) const;
    void drawNewColumns (int n);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HistoryGraph)
};
