#pragma once

#include "panels/ChanceSequenceUI.h"
#include "panels/FilterGraph.h"
#include "strip/ADSR_ControlUI.h"
#include "ui/HM_Slider.h"
#include "ui/LevelMeter.h"

class JitterboxProcessor;

/** The glitch effect's timeline: the level of its two-measure recording across the width, with the glitch
    window and the read position placed within one measure. Repaints ten times a second. Message thread; it
    reads what the audio thread writes without locks, so a frame may show values one block old. */
class StutterViewer : public ColorShiftingComponent, public juce::Timer
{
public:
    /** The processor outlives the view. */
    explicit StutterViewer (JitterboxProcessor* processor);
    ~StutterViewer() override;

    void paint (juce::Graphics&) override;
    void timerCallback() override { repaint(); }

    /** The outline of the recording's level for a view of w × h pixels: flat at h / 2 where nothing is
        recorded, or where the recording is shorter than the width. */
    juce::Path levelOutline (int w, int h, juce::ColourGradient* gradient) const;

    JitterboxProcessor* processor;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StutterViewer)
};

/** The glitch effect's panel: the dry meter with its "Thru" fader at the left; the timeline over the step
    pattern and the "Grain" and "Pitch Shift" knobs in the middle; the glitch envelope over the filter graph and
    the "Filter" knobs at the right; the glitch meter with its "Glitches" fader at the right edge. The filter
    knobs take the names of the filter's current topology. Message thread. */
class JitterboxUI : public ColorShiftingComponent,
                    public juce::SettableTooltipClient,
                    public juce::ChangeListener,
                    public juce::AsyncUpdater
{
public:
    /** The processor outlives the panel. */
    explicit JitterboxUI (JitterboxProcessor* processor);
    ~JitterboxUI() override;

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    /** Names the filter knobs after the filter's topology. */
    void handleAsyncUpdate() override;

    JitterboxProcessor* processor;
    StutterViewer timeline;
    ChanceSequenceUI stepView;
    /** Knob i edits parameter i; only the laid-out ones have a size. */
    juce::OwnedArray<HM_Slider> knobs;
    AudioLevelIndicator dryMeter, wetMeter;
    FilterGraph filterGraph;
    ADSR_ControlUI envelopePanel;

private:
    void showGraphMenus();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JitterboxUI)
};
