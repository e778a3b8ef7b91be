#pragma once

#include "panels/CurveGraph.h"
#include "panels/HistoryGraph.h"
#include "panels/LimiterControl.h"
#include "ui/ColorShiftingComponent.h"
#include "ui/HM_Button.h"
#include "ui/HM_Slider.h"
#include "ui/LevelMeter.h"

class SablewickAP;

/** The contour shaper's panel: the band selector across the top, the level history filling the main area with
    the transfer-curve editor laid over its level area (both level scales line up), and a 60-pixel column on the
    right with the meters and their gain faders, auto make-up, Mix and the limiter strip. Two small boxes float
    over the graphs and can be dragged anywhere: "Morph" (bank A/B, morph on/off, the Morph knob) and
    "Controls" (Drive, Attack, Release, Smooth). Below 700 x 400 only the two graphs are laid out. Message
    thread. */
class SablewickUI : public ColorShiftingComponent, public juce::ChangeListener, public juce::AsyncUpdater
{
public:
    /** The strip along the top: the live input spectrum on a mel axis, and the band the shaper works on as a
        clear window between two shaded regions. Drag an edge to move it, or the inside to move both (up
        narrows, down widens); the edges stay at least 0.01 apart. */
    class FFTBand : public SyncRepaintComponent, private juce::ChangeListener
    {
    public:
        /** The processor outlives the strip. */
        explicit FFTBand (SablewickAP* processor);
        ~FFTBand() override;

        void resized() override;
        void paint (juce::Graphics&) override;
        /** A frame when the analyser has samples to analyse, and while the held peaks still fall. */
        bool hasNewFrame() override;
        void paint_line_at (juce::Graphics&, float frequency, bool withLabel);
        void paint_label_at (juce::Graphics&, float frequency);
        void mouseMove (const juce::MouseEvent&) override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;

        /** The label of a frequency line: "100", "1k", "10k". */
        static juce::String labelFor (float frequency);

        juce::Array<float> spectrum, peakHold;
        float holdDecay = 0.66f;
        SablewickAP* processor;
        float loAtDragStart = 0.0f, hiAtDragStart = 0.0f;

    private:
        void changeListenerCallback (juce::ChangeBroadcaster*) override;
        void requestResolution();
        MidiParam* lo() const;
        MidiParam* hi() const;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FFTBand)
    };

    /** The floating "Controls" box. */
    class ControlContainer : public ColorShiftingComponent
    {
    public:
        explicit ControlContainer (SablewickAP* processor);
        void paint (juce::Graphics&) override;
        void resized() override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;

        juce::ComponentDragger dragger;
        juce::OwnedArray<HM_Slider> knobs;
    };

    /** The floating "Morph" box; a change message tells the panel that the bank changed. */
    class MorphContainer : public ColorShiftingComponent, public juce::ChangeBroadcaster
    {
    public:
        explicit MorphContainer (SablewickAP* processor);
        void paint (juce::Graphics&) override;
        void resized() override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;

        /** 0 while "A" is on, else 1. */
        int getSelectedBank() const { return aButton.getToggleState() ? 0 : 1; }
        /** Morphing on or off, as the "enabled" button does. */
        void setMorphEnabled (bool enabled);

        SablewickAP* processor;
        juce::ComponentDragger dragger;
        HM_Slider morphKnob;
        juce::TextButton aButton{"A"}, bButton{"B"};
        juce::DrawableButton enabledButton{"enabled", juce::DrawableButton::ImageFitted};
    };

    /** The processor outlives the panel. */
    explicit SablewickUI (SablewickAP* processor);
    ~SablewickUI() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    /** Brings the controls in line with the processor; only once the panel is on screen. */
    void refreshUI();
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void handleAsyncUpdate() override;

    SablewickAP* processor;
    juce::OwnedArray<HM_Slider> knobs;
    CurveGraph curveEditor;
    HistoryGraph historyGraph;
    AudioLevelIndicator inputMeter, outputMeter;
    HM_Button autoReleaseButton;
    juce::TextButton peakButton{"Peak"}, rmsButton{"Rms"};
    HM_Button autoMakeupButton;
    juce::DrawableButton speakerButton{"audition", juce::DrawableButton::ImageFitted};
    LimiterControl limiterStrip;
    ControlContainer controls;
    MorphContainer morph;
    FFTBand bandSelector;
    bool needsRefresh = false, bankChanged = false;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SablewickUI)
};
