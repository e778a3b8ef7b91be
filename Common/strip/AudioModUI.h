#pragma once

// The audio-follower modulator's editor: six knobs, the attack/release shape control with its named
// anchors, the source chooser, and two bars that show what the modulator published for the last block:
// the level of the chosen source and the span of values it sent out. Message thread.

#include "modulation/AudioMod.h"
#include "strip/AutoModUI.h"
#include "ui/HM_ComboBox.h"
#include "ui/HM_Slider.h"
#include "ui/ParameterWatch.h"

class AudioModUI : public AutoModUI
{
public:
    explicit AudioModUI (AudioMod* mod);
    ~AudioModUI() override;

    /** A drawn rise-and-fall curve of the "Shape" balance that the user drags sideways; a press on its
        caption steps through the anchors "Punch", "Smooth" and "Bloom". */
    class ShapeControl : public juce::Component, public juce::SettableTooltipClient
    {
    public:
        explicit ShapeControl (AudioMod* mod);

        /** The anchor nearest to a shape value (-100..100); ties go to the lower anchor. */
        static int nearestAnchor (float shape);
        static juce::String anchorName (int anchor);
        /** Where the curve of a shape value peaks, 0..1. */
        static float peakPosition (float shape);

        void paint (juce::Graphics&) override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;

        bool dragging = false;
        float dragStartValue = -1.0f;

    private:
        AudioMod* audio;
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ShapeControl)
    };

    /** A bar of the chosen source's latest level. */
    class InputLevelMeter : public juce::Component, public juce::Timer, public juce::SettableTooltipClient
    {
    public:
        explicit InputLevelMeter (AudioMod* mod);
        ~InputLevelMeter() override;
        /** How much of the meter a published peak fills, 0..1. */
        static float fillFor (float peak, bool logMode);
        void paint (juce::Graphics&) override;
        /** Repaints when the input level or the scale changed. */
        void timerCallback() override
        {
            if (watch.changed ({audio->getLevels().inputPeak, audio->logMode.getParamValue()}))
                repaint();
        }

    private:
        AudioMod* audio;
        ValuesWatch<2> watch;
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InputLevelMeter)
    };

    /** A bar of the span of values the modulator sent out in the last block. */
    class OutputRangeIndicator : public juce::Component, public juce::Timer, public juce::SettableTooltipClient
    {
    public:
        explicit OutputRangeIndicator (AudioMod* mod);
        ~OutputRangeIndicator() override;
        /** The bar's top and bottom edges and the baseline, in pixels of a height H. */
        struct Bar
        {
            float top = 0.0f, bottom = 0.0f, baseline = 0.0f;
        };
        static Bar barFor (float low, float high, bool bipolar, float H);
        void paint (juce::Graphics&) override;
        /** Repaints when the span of values or the range changed. */
        void timerCallback() override
        {
            const auto levels = audio->getLevels();
            if (watch.changed ({levels.outputMin, levels.outputMax, audio->rangeParam.getValue()}))
                repaint();
        }

    private:
        AudioMod* audio;
        ValuesWatch<3> watch;
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OutputRangeIndicator)
    };

    /** Fills the chooser from the modulator's sources (or the default pair) and selects its source. */
    void fillSourceChooser();

    void paint (juce::Graphics&) override;
    void resized() override;

    AudioMod* audio;
    HM_Slider depth, range, skew, time, hold, transfer;
    ShapeControl shape;
    HM_IconComboBox source{"Source"};
    InputLevelMeter meter;
    OutputRangeIndicator indicator;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioModUI)
};
