#pragma once

#include "generators/Curve.h"
#include "ui/ColorShiftingComponent.h"
#include "ui/ParameterWatch.h"

class SablewickAP;

/** Draws and edits one of the contour effect's two transfer curves: input level across, output level up, both
    from -60 to 0 dB on the history graph's compressed scale. Drag a node to move it, double-click empty space
    to add one, double-click a node (or press Delete or Backspace on the grabbed one) to remove it, and drag
    between two nodes to bend their segment. Behind the curve a fading trail of level dots and two edge strips
    show where the signal sits; with morphing on, the other bank's curve and the morphed response lie in
    front. A curve keeps at least two nodes. Message thread; the audio thread fills the level queues. */
class CurveGraph : public SyncRepaintComponent,
                   public juce::ChangeListener,
                   public juce::AsyncUpdater,
                   public juce::KeyListener
{
public:
    /** The processor outlives the editor. */
    explicit CurveGraph (SablewickAP* processor);
    ~CurveGraph() override;

    /** Sorts the bank's nodes, has the processor rebuild its table, and rebuilds the curve's path. */
    void refreshCurve();
    void setSelectedBank (int bank);
    int getSelectedBank() const noexcept { return selectedBank; }

    void paint (juce::Graphics&) override;
    /** A frame when level pairs wait or a setting moved, and while the trail of the last ones still fades. */
    bool hasNewFrame() override;
    void paintMorphPath (juce::Graphics&);
    void paintInfo (juce::Graphics&);
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override {}
    void mouseDoubleClick (const juce::MouseEvent&) override;
    using juce::Component::keyPressed;
    bool keyPressed (const juce::KeyPress&, juce::Component*) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override { triggerAsyncUpdate(); }
    void handleAsyncUpdate() override { refreshCurve(); }

    /** The pixel position of node i of the selected bank (i clamped to the last node). */
    float get_control_x (int i);
    float get_control_y (int i);

    /** The depth of a level on the scale: 0 at 0 dB and above, 1 at -60 dB and below. */
    float depthOf (float dB) const;
    /** The level under a pixel x (input) or y (output). */
    float levelForX (float x) const;
    float levelForY (float y) const;

    /** The fewest nodes a curve keeps: a stored curve with fewer would not load as a transfer curve. */
    static constexpr int minimumNodes = 2;
    /** Segments flatter than this cannot be bent (their bend ratio has no denominator). */
    static constexpr float flatSegment = 1.0e-6f;

    SablewickAP* processor;
    Curve::ControlNode* grabbedNode = nullptr;
    int selectedBank = -1;
    juce::Point<float> mouseDownPosition;
    juce::Image trailImage;
    juce::Path curvePath, otherCurvePath, morphPath;
    juce::Array<float> inLevels, outLevels;
    int levelIndex = 0;
    juce::Array<float> inBins, outBins;
    juce::ColourGradient inStrip, outStrip;
    float floorDb = -60.0f;
    float scalePower = 1.5f;

private:
    ParameterWatch settingsWatch;

    Curve* bankCurve();
    juce::Point<float> controlPoint (int i);
    Curve::ControlNode* nodeAt (juce::Point<float> pixel);
    void removeGrabbedNode();
    void paintLevels (juce::Graphics&);
    void paintNodes (juce::Graphics&);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CurveGraph)
};
