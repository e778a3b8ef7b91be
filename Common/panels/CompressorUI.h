#pragma once

#include "panels/CompHistGraph.h"
#include "panels/PanelHeader2.h"
#include "panels/TandryEditor.h"
#include "panels/TransferCurve.h"
#include "ui/HM_Button.h"
#include "ui/HM_Slider.h"
#include "ui/LevelMeter.h"

class CompressorProcessor;

/** The compressor's panel (715 x 520), built around its scrolling history. Two view buttons switch between
    three views of the same panel: the history alone with the four main knobs on it; the static curve with
    knee, look-ahead, mode and detector controls ("response"); the detector's input with side-chain source,
    audition and mid/side routing ("input"). Input and output meters with their gains stay at the sides.
    Smaller than its nominal size it shows only the history and the curve. The view choice is kept in the
    processor's settings. Message thread. */
class CompressorUI : public ColorShiftingComponent, public juce::ChangeListener
{
public:
    explicit CompressorUI (CompressorProcessor* processor);
    ~CompressorUI() override;

    /** Brings visibility, enablement, toggles and texts in line with the processor and the view, then lays
        out and repaints; only once the panel is on screen. */
    void refreshUI();

    void paint (juce::Graphics&) override;
    void resized() override;
    /** The compact layout: the history over the whole panel with the curve over its level region. */
    void resized_mini();
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    /** Whether a panel of that size shows the compact layout. */
    static bool isCompactSize (int width, int height) { return width < 715 || height < 520; }

    HM_Slider& slider (int index) const { return *sliders.getUnchecked (index); }

    CompressorProcessor* processor;
    CompHistGraph histGraph;
    std::unique_ptr<TransferCurve> transferCurve;
    juce::OwnedArray<HM_Slider> sliders;
    std::unique_ptr<AudioLevelIndicator> inMeter, outMeter;

    juce::DrawableButton historyButton{"history", juce::DrawableButton::ImageOnButtonBackground};
    juce::DrawableButton responseButton{"response", juce::DrawableButton::ImageOnButtonBackground};
    juce::DrawableButton inputButton{"input", juce::DrawableButton::ImageOnButtonBackground};

    std::unique_ptr<HM_Button> autoReleaseButton, enableEQButton, autoMakeupButton;

    juce::TextButton peakButton{"Peak"}, rmsButton{"Rms"};
    juce::TextButton compressButton{"Compress"}, expandButton{"Expand"}, upButton{"Up"}, downButton{"Down"};
    /** Rows of the mid/side routing: which signal compresses mid (first row) and side (second row). */
    juce::TextButton midByMidButton{"M"}, midBySideButton{"S"}, sideByMidButton{"M"}, sideBySideButton{"S"};
    juce::TextButton stereoModeButton;
    juce::TextButton auditionButton{"audition"};
    juce::ComboBox sideChainBox;
    /** The detector's EQ: its response graph and the selected band's controls. */
    std::unique_ptr<ParaFreqGraph> eqGraph;
    std::unique_ptr<TandryEditor::FilterBandControls> eqBandControls;

private:
    void setMode (int mode);
    void setRouting (std::atomic<int>& target, bool on, int value);
    void showView (juce::Button& clicked);
    void layoutHistoryView (float u);
    void layoutResponseView (float u);
    void layoutInputView (float u);
    /** Shows the controls the current view uses and hides the rest (the full layout). */
    void showControlsOfView();
    void placeAutoRelease();

    /** The children this panel made, in the order added: what the compact layout hides and the full one shows. */
    juce::Array<juce::Component*> ownChildren;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CompressorUI)
};
