#pragma once

#include "ui/ColorShiftingComponent.h"
#include "ui/ParameterWatch.h"

#include <array>
#include <tuple>

class CompressorProcessor;

/** The square graph of a compressor's static law: output level against input level on one curved decibel scale
    from 0 dB down to -60 dB (p = (dB / -60)^(1 / 1.5), so the upper 6 dB take a fifth of each axis). Over the
    curve it shows the processor's recent input/output level pairs as fading dots, histograms of recent input
    and output levels along the left and right edges, a ring on the newest pair with its gain reduction, and
    the threshold. Pressing and dragging sets the threshold (height, on the graph's scale) and the ratio
    (across). Repainted from the vertical blank; every paint recomputes the curve. Message thread. */
class TransferCurve : public SyncRepaintComponent
{
public:
    explicit TransferCurve (CompressorProcessor* processor);
    ~TransferCurve() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    /** A frame when level pairs wait or a setting moved, and while the trail of the last ones still fades. */
    bool hasNewFrame() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    /** The proportion of the scale for a level: 0 at 0 dB and above, 1 at -60 dB and below. */
    float get_prop_for_db (float dB) const;
    float get_dB_for_prop (float p) const;
    float get_X_for_db (float dB) const;
    float get_dB_for_X (float x) const;
    float get_Y_for_db (float dB) const;
    float get_dB_for_Y (float y) const;

    /** Rebuilds the curve from the processor's mode, threshold, ratio and knee. */
    void refreshCurve();

    const juce::Path& getCurve() const noexcept { return curve; }
    const std::array<float, 60>& getInputHistogram() const noexcept { return inputHistogram; }
    const std::array<float, 60>& getOutputHistogram() const noexcept { return outputHistogram; }

    CompressorProcessor* processor;
    const float floorDb = -60.0f;
    const float scaleExponent = 1.5f;

private:
    ParameterWatch settingsWatch;

    /** Sets the threshold from a height on the graph's own scale. */
    void setThresholdFromY (float y);

    std::array<juce::Image, 2> trails;
    bool flip = false;
    juce::Array<float> inputSamples, outputSamples;
    int readIndex = 0;
    std::array<float, 60> inputHistogram{}, outputHistogram{};
    juce::ColourGradient inputStrip, outputStrip;
    float newestX = 0.0f, newestY = 0.0f;
    juce::Path curve;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TransferCurve)
};
