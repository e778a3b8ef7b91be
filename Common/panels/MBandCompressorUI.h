#pragma once

#include "ui/ColorShiftingComponent.h"
#include "ui/HM_Slider.h"
#include "ui/ParameterWatch.h"

#include <memory>

class MBandCompressorProcessor;

/** Three rows, one per band (high at the top, low at the bottom): each row's bar starts at its band's
    threshold and runs to the right edge, shaded by the band's ratio. Dragging across a row sets that band's
    threshold from the pointer's x. The owner sets the processor and starts the 50 ms repaint timer. Message
    thread. */
class BandedAudioLevelIndicators : public ColorShiftingComponent, public juce::Timer
{
public:
    void paint (juce::Graphics&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    /** Repaints when a band's threshold or ratio moved. */
    void timerCallback() override;

    /** The compressor (0 high, 1 middle, 2 low) of the row under a height in a strip of height h; -1 outside
        the three rows. */
    static int bandAt (int y, int h);

    static constexpr int rowHeight = 30;
    static int rowTop (int row) { return 5 + 40 * row; }

    MBandCompressorProcessor* processor = nullptr;

private:
    ParameterWatch watch;
};

/** The multiband compressor's panel: the band strip with "Mid Mix", "Hi Mix" and "Lo Ratio" to its left.
    Message thread. */
class MBandCompressorUI : public ColorShiftingComponent
{
public:
    /** The processor outlives the panel. */
    explicit MBandCompressorUI (MBandCompressorProcessor* processor);
    ~MBandCompressorUI() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    MBandCompressorProcessor* processor;
    std::unique_ptr<HM_Slider> first, second, third;
    BandedAudioLevelIndicators strip;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MBandCompressorUI)
};
