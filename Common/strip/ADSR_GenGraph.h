#pragma once

// The envelope graph: the shape of an ADSR envelope (attack, decay, sustain plateau, release) with a marker
// at the envelope's current position. Dragging vertically inside a segment bends its curve or, on the
// plateau, moves the sustain level. The paths are rebuilt only after the envelope reports a change; each
// frame reads the envelope's published position once. Message thread.

#include "modulation/ADSRMod.h"
#include "ui/ColorShiftingComponent.h"
#include "ui/ParameterWatch.h"

#include <juce_gui_basics/juce_gui_basics.h>

class ADSR_GenGraph : public SyncRepaintComponent, public juce::ChangeListener
{
public:
    /** The envelope is not owned and must outlive the graph (null draws nothing). */
    explicit ADSR_GenGraph (ADSRMod* mod);
    ~ADSR_GenGraph() override;

    /** Follows another envelope; the next change message of the new one rebuilds the shape. */
    void setADSR (ADSRMod* mod);
    ADSRMod* getADSR() const noexcept { return adsr; }

    void rebuildPath();

    static juce::Point<float> evalBezier (juce::Point<float> p0, juce::Point<float> p1, juce::Point<float> p2, float t);

    /** The marker's centre and radius for the envelope's published position; radius 0 when there is no dot. */
    std::pair<juce::Point<float>, float> markerDot() const;

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void paint (juce::Graphics&) override;
    /** A frame when the envelope's reading (its marker) moved. */
    bool hasNewFrame() override;
    void resized() override {}
    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override {}

    // The shape as last rebuilt: shares of the width, the plateau height and the fitted path.
    float fa = 0.0f, fd = 0.0f, fs = 0.0f, fr = 0.0f;
    float sustainHeight = 0.0f;
    float totalTime = 0.0f;
    bool needsRebuild = true;
    int hoveredSegment = 0;
    juce::Path rawPath, fittedPath;
    juce::AffineTransform fitTransform;

private:
    ADSRMod* adsr = nullptr;
    ReadingWatch readingWatch;
    float attackMs = 0.0f, decayMs = 0.0f, releaseMs = 0.0f;
    float attackSlope = 0.0f, decaySlope = 0.0f, releaseSlope = 0.0f;
    float startAttackSlope = 0.0f, startDecaySlope = 0.0f, startSustain = 0.0f, startReleaseSlope = 0.0f;
    int lastHoveredSegment = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ADSR_GenGraph)
};
