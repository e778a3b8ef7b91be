#pragma once

// Two small meters drawn on the display's vertical blank. AudioLevelIndicator shows an AudioNode's two
// channels as RMS bars with a peak-hold marker and a red warning near full scale, with a parameter knob
// (by default the node's "Volume", drawn as a fader) lying over it, so the meter doubles as a fader.
// MidiLevelIndicator shows a processor's MIDI activity as a column of dots.

#include "audio/AudioNode.h"
#include "ui/ColorShiftingComponent.h"
#include "ui/HM_Slider.h"

#include <array>
#include <memory>

class InternalPlugin;

class AudioLevelIndicator : public SyncRepaintComponent
{
public:
    /** node is not owned and must outlive the meter. */
    AudioLevelIndicator (AudioNode* node, juce::String name);
    ~AudioLevelIndicator() override;

    void setAudioNode (AudioNode* node);

    /** Replaces the knob over the meter by one for param; with followRange the bars span its range (dB). */
    void addSliderParam (MidiParam* param, bool followRange);
    void setSliderVisible (bool visible);

    void resized() override;
    void paint (juce::Graphics&) override;

    /** A frame when the node's levels moved, and while the held peaks still fall. */
    bool hasNewFrame() override;

    /** A linear level in dB, -100 for silence. */
    static float toDb (float linear);

    /** The top of a bar of height h for a linear RMS level over the range. */
    static float barTop (float rms, float minDb, float maxDb, float h);

    /** The peak position 0..1 over the range. */
    static float peakPosition (float peak, float minDb, float maxDb);

    /** The next held peak position: up at once, down by 5 % of the distance per repaint. */
    static float nextHold (float hold, float peak) { return peak > hold ? peak : 0.95f * hold + 0.05f * peak; }

    /** The warning overlay's alpha for a peak position (0 up to 97.5 %, 0.33 at full scale). */
    static float warningAlpha (float peak);

    HM_Slider* getSlider() const noexcept { return slider.get(); }
    const juce::ColourGradient& getGradient() const noexcept { return gradient; }

    float minDb = -80.0f;
    float maxDb = 0.0f;
    std::array<float, 2> peakHold{0.0f, 0.0f};

private:
    AudioNode* node = nullptr;
    std::array<float, 4> levelsSeen{};
    juce::ColourGradient gradient;
    std::unique_ptr<HM_Slider> slider;
    bool showSlider = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioLevelIndicator)
};

class MidiLevelIndicator : public SyncRepaintComponent
{
public:
    /** source is not owned; levelIndex 0 shows incoming MIDI, 1 outgoing. */
    MidiLevelIndicator (InternalPlugin* source, int levelIndex);

    void paint (juce::Graphics&) override;

    /** A frame when the level moved. */
    bool hasNewFrame() override;

    /** The number of dots for a meter of that size. */
    static int numDots (int width, int height);

    /** The brightness factor of dot k of n at level L. */
    static float dotBrightness (float level, int k, int n);

    /** The level shown: the source's activity level, 0 without a source. */
    float getLevel() const;

    juce::WeakReference<InternalPlugin> source;
    int levelIndex = 0;

    /** Replaces the source's level (for displays that have none). */
    std::function<float()> levelOverride;

private:
    float levelSeen = -1.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiLevelIndicator)
};
