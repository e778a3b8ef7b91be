#pragma once

// The envelope follower's editor: at the left the "Range" strip (the input level as a bar and two lines for
// the ends of the decibel window), at the top a scrolling history of the mapped input and of the output,
// and knobs for attack, release and smoothing with small slope knobs under them. Message thread.

#include "modulation/EnvFollMod.h"
#include "strip/AutoModUI.h"
#include "ui/HM_Slider.h"
#include "ui/ParameterWatch.h"

class EnvFollModUI : public AutoModUI
{
public:
    explicit EnvFollModUI (EnvFollMod* mod);
    ~EnvFollModUI() override;

    /** The scrolling history: each repaint moves the image 2 px left and draws the newest step at the right. */
    class HistGraph : public SyncRepaintComponent
    {
    public:
        explicit HistGraph (EnvFollMod* mod);
        void paint (juce::Graphics&) override;
        void resized() override;
        /** A frame when the follower's reading moved, and until a steady reading has scrolled across the whole
            history (each frame moves it by two pixels). */
        bool hasNewFrame() override;

        juce::Image image;
        float previousOutput = 0.0f, previousInput = 0.0f;

    private:
        EnvFollMod* follower;
        ReadingWatch readingWatch;
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HistGraph)
    };

    /** A two-thumb vertical slider over -60..0 dB whose drags set the follower's window, kept 1 dB wide. */
    class RangeTrigger : public juce::Slider, public juce::Timer
    {
    public:
        explicit RangeTrigger (EnvFollMod* mod);
        ~RangeTrigger() override;
        /** The window a pair of thumbs stands for: equal thumbs are pulled 1 dB apart inside -60..0. */
        static std::pair<float, float> windowFor (float lo, float hi);
        void paint (juce::Graphics&) override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        /** Repaints when the follower's input level changed. */
        void timerCallback() override
        {
            if (watch.changed ({follower != nullptr ? follower->getReading().inputLevel : 0.0f}))
                repaint();
        }

    private:
        void applyThumbs();

        EnvFollMod* follower;
        ValuesWatch<1> watch;
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RangeTrigger)
    };

    void paint (juce::Graphics&) override;
    void resized() override;
    void enablementChanged() override {}

    EnvFollMod* follower;
    HM_Slider attack, release, attackSlope, releaseSlope, sync, hold;
    HistGraph history;
    RangeTrigger range;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EnvFollModUI)
};
