#pragma once

// The ADSR modulator's editor: the envelope graph over four knobs, and at the left edge the "Hit" strip
// that shows the level feeding the envelope against its trigger threshold and lets the user drag the
// threshold. The envelope's slopes are edited on the graph. Message thread.

#include "strip/ADSR_GenGraph.h"
#include "strip/AutoModUI.h"
#include "ui/HM_Slider.h"
#include "ui/ParameterWatch.h"

class ADSRModUI : public AutoModUI
{
public:
    explicit ADSRModUI (ADSRMod* mod);
    ~ADSRModUI() override;

    /** The trigger strip: a vertical slider whose drags set the envelope's trigger level from -60 dB at the
        bottom to 0 dB at the top; it draws the input level and the threshold itself. */
    class TriggerLevel : public juce::Slider, public juce::Timer
    {
    public:
        explicit TriggerLevel (ADSRMod* mod);
        ~TriggerLevel() override;

        /** A linear level as 0..1 of the -60..0 dB scale; negative for silence. */
        static float levelToProportion (float level);

        void paint (juce::Graphics&) override;
        /** Repaints when the input level or the threshold changed. */
        void timerCallback() override
        {
            if (watch.changed ({adsr->lastInputLevel.load(), adsr->triggerLevel.load()}))
                repaint();
        }

    private:
        ADSRMod* adsr;
        ValuesWatch<2> watch;
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TriggerLevel)
    };

    void paint (juce::Graphics&) override;
    void resized() override;
    void enablementChanged() override {}

    /** Where the "Hit" caption is drawn: the strip's column, widened to fit the word. */
    juce::Rectangle<int> captionArea() const;

    ADSRMod* adsr;
    ADSR_GenGraph graph;
    // Attack, decay, sustain, release, the three slopes (edited on the graph, never placed) and sync.
    HM_Slider attack, decay, sustain, release, attackSlope, decaySlope, releaseSlope, sync;
    TriggerLevel trigger;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ADSRModUI)
};
