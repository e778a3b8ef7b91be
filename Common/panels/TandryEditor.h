#pragma once

// TandryEditor: the parametric EQ's panel (800 x 400): the response graph over the whole panel, a narrow
// column on the right (dry/wet, output meter with its gain, limiter strip) that a button widens and narrows
// with a short glide, and a floating box with the selected band's controls. The box and the band selector
// are also used on their own (the compressor's side-chain EQ holds a graph and a box).
//
// Sources: TandryEditor.cpp (the panel), FilterBandControls.cpp (the box, its channel button, the selector).
// Message thread only.

#include "panels/LimiterControl.h"
#include "panels/ParaFreqGraph.h"
#include "ui/HM_ComboBox.h"
#include "ui/HM_Slider.h"
#include "ui/LevelMeter.h"

class TandryEQAP;

class TandryEditor : public ColorShiftingComponent, public juce::ChangeListener, private juce::Timer
{
public:
    /** A floating box with the controls of the EQ's selected band: enable, topology, filter type, channels,
        remove, and four knobs whose captions follow the band's topology and type. It can be dragged inside
        its parent, always keeping a part of itself in view. */
    class FilterBandControls : public ColorShiftingComponent, public juce::ChangeListener
    {
    public:
        /** Cycles a band between left only (0), right only (1) and both channels (2); drawn as two circles. */
        class ChannelModeButton : public juce::TextButton
        {
        public:
            ChannelModeButton();
            void paint (juce::Graphics&) override;

            int mode = 2;
        };

        explicit FilterBandControls (TandryEQAP* processor);
        ~FilterBandControls() override;

        /** Shows the selected band; only once the box is on screen (it always lays out and repaints). */
        void refreshUI();
        /** Refills the type menu for the band's topology (ordinary or morphing types). */
        void topologyChanged();

        void paint (juce::Graphics&) override;
        void resized() override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void changeListenerCallback (juce::ChangeBroadcaster*) override { refreshUI(); }

        /** The band whose controls the box shows, or -1. */
        int selectedBand() const;

        TandryEQAP* processor;
        StyleSheet styleSheet;
        HM_Slider frequencyKnob, secondKnob, thirdKnob, fourthKnob;
        juce::DrawableButton enableButton{"enable", juce::DrawableButton::ImageFitted};
        HM_IconComboBox typeMenu{""};
        HM_ComboBox topologyMenu{"topology", nullptr};
        int cachedTopology = -1;
        ChannelModeButton channelButton;
        juce::TextButton removeButton{"X"};
        juce::ComponentDragger dragger;
        juce::ComponentBoundsConstrainer constrainer;

    private:
        void refreshCurves (int points);

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FilterBandControls)
    };

    /** A small box listing the ten bands with their colours and filter-type icons; choosing one selects it. */
    class FilterSelectorCombo : public HM_ComboBox
    {
    public:
        explicit FilterSelectorCombo (TandryEQAP* processor);

        void showPopup() override;
        void paint (juce::Graphics&) override;

        /** The band menu: item i + 1 for band i, ticked for the selected band. */
        juce::PopupMenu createBandMenu() const;
        /** Acts on a choice of the band menu. */
        static void handleResult (int result, FilterSelectorCombo* combo);

        TandryEQAP* processor;
    };

    explicit TandryEditor (TandryEQAP* processor);
    ~TandryEditor() override;

    /** Shows the band box once a band is selected and lays out; only once the panel is on screen. */
    void refreshUI();

    void paint (juce::Graphics&) override {}
    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    float getColumnWidth() const noexcept { return columnWidth; }
    float getColumnTarget() const noexcept { return columnTarget; }
    bool isGliding() const { return isTimerRunning(); }
    /** One step of the column's glide. */
    void timerCallback() override;

    TandryEQAP* processor;
    ParaFreqGraph graph;
    HM_Slider mixKnob;
    int lastBand = -1;
    FilterSelectorCombo bandSelector;
    LimiterControl limiterStrip;
    FilterBandControls bandBox;
    AudioLevelIndicator outputMeter;
    juce::TextButton columnButton{"<<"};

private:
    float columnWidth = 48.0f, columnTarget = 48.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TandryEditor)
};
