#pragma once

// HM_Slider: the one control through which panels show and edit a parameter. It is not a framework
// slider but a plain component bound to a MidiParam by weak reference, so it never keeps a parameter
// alive and goes inert when the parameter is deleted. It draws itself as a rotary knob, a horizontal or
// vertical bar, a linear fader or a two-state switch, chosen from its bounds and settings, and shows
// modulation live (the modulated position and the trail of audio-rate modulation).
//
// Sources: HM_Slider.cpp (binding, captions, timer), HM_SliderMouse.cpp (mouse and typed values),
// HM_SliderMenus.cpp (context and choice menus), HM_SliderPaint.cpp (knob painter and overlays),
// BarDrawing.cpp (bar, fader and switch painters).

#include "parameters/MidiParam.h"
#include "ui/ColorShiftingComponent.h"
#include "ui/KnobImages.h"
#include "ui/NameAndValueLabel.h"
#include "ui/ParameterMenu.h"

#include <array>

class HM_Slider : public ColorShiftingComponent,
                  public juce::ChangeListener,
                  public ParamLinkableComponent,
                  public juce::SettableTooltipClient,
                  public juce::Timer,
                  public juce::Label::Listener,
                  public juce::AsyncUpdater
{
public:
    /** param may be null. */
    explicit HM_Slider (MidiParam* param);
    ~HM_Slider() override;

    MidiParam* getMidiParam() const { return param.get(); }
    void setMidiParam (MidiParam* newParam, bool rename);
    void referTo (ParameterValueObject* value);

    /** Follows the parameter's name and repaints; only once the interface can be painted (see canRefresh). */
    void refreshUI();

    /** The periodic-refresh guard: on a native window, past the first 500 ms of uptime, with a top-level
        component, after the first vertical blank, with a size and a live parameter with a value. */
    bool canRefresh() const;

    void refreshLabel();
    void hideLabels();

    void setSkewFactor (double skew);
    double valueToProportionOfLength (double value) const;
    double proportionOfLengthToValue (double proportion) const;
    double snapValue (double normalised, juce::Slider::DragMode);

    juce::String getCustomPrefix() const;
    juce::String getUnits() const;
    bool isButtonMode() const;
    void toggleInverted();

    /** The drag mapping: sets the value from the mouse position (absolute on bars, relative on knobs). */
    void updateValue (const juce::MouseEvent&);

    void refreshSVGs (bool force) { images.refreshSVGs (force); }

    /** Opens the parameter's link viewer 2 px below the knob, for the processor of the editor layout that
        holds the knob; nothing outside one. */
    void openLinkViewer();

    //==============================================================================
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override {}
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void setVisible (bool shouldBeVisible) override;
    void lookAndFeelChanged() override;
    void enablementChanged() override;
    void paint (juce::Graphics&) override;
    void focusLost (FocusChangeType) override;
    void resized() override;
    void moved() override;

    void editorHidden (juce::Label*, juce::TextEditor&) override;
    void labelTextChanged (juce::Label*) override {}
    void timerCallback() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void handleAsyncUpdate() override;

private:
    // Declared before the caption, which reads it while it is built.
    juce::WeakReference<MidiParam> param;

public:
    //==============================================================================
    // Settings the panels write directly.
    int style = juce::Slider::RotaryHorizontalVerticalDrag;
    bool drawAsKnob = false;
    bool labelOnly = false;
    bool showLabel = true;
    /** The pixels between this knob and the knobs beside it in its row, where a panel sets them closer than
        their captions' own clearance: the caption keeps that much less room from its edges. */
    int captionGap = 0;
    bool followParamName = false;
    bool invertDisplay = false;

    /** How the caption writes the value: "1/" a note fraction, ":1" a ratio (typed values are ratios too). */
    juce::String customPrefix;

    NameAndValueLabel label{this, "name"};

    /** The trail of audio-rate modulation: the last extremes per tick, and a frozen copy that fades out
        after the modulation stops. */
    struct ModTrail
    {
        static constexpr int size = 48;
        std::array<float, size> upper{}, lower{}, frozenUpper{}, frozenLower{};
        int writeCount = 0;
        int frozenCount = 0;
        float frozenAlpha = 0.0f;
    };
    const ModTrail& getModTrail() const noexcept { return trail; }

    /** Rotary drags span the whole range over this many pixels. */
    static constexpr float dragPixels = 300.0f;
    static constexpr int timerMs = 33;

    juce::Colour knobColour, knobMidColour, knobDarkColour;

private:
    friend struct SliderPainters;

    void copyColoursToLabel();
    void showContextMenu();
    void showChoiceMenu();
    void applyDragValue (float proportion, bool fine);
    bool isLive() const { return param != nullptr && param->getParam() != nullptr; }
    juce::Colour outermostMasterColour() const;

    void paintKnob (juce::Graphics&);
    void paintLinkOverlay (juce::Graphics&, bool hover);
    void fillTrail (juce::Graphics&, float modulated, float innerFraction, juce::Rectangle<float> square);

    float dragStartValue = 0.0f;
    juce::Point<int> pressScreenPosition;

    KnobImages images;

    juce::Path valueArc;
    float arcAngle = -1.0f, arcX = 0.0f, arcY = 0.0f, arcSize = 0.0f;

    /** The parameter's enablement as the knob last took it on. */
    bool followedParamEnabled = true;

    float lastScreenX = 0.0f, lastScreenY = 0.0f;
    ModTrail trail;

    JUCE_DECLARE_WEAK_REFERENCEABLE (HM_Slider)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HM_Slider)
};

/** Acts on the knob's context menu result (learn, quantisation, links, inversion). */
void myMenuCallback (int result, HM_Slider* knob);

/** Acts on the knob's choice menu result. */
void enumMenuCallback (int result, HM_Slider* knob);

/** Opens the parameter's MIDI-map editor in a "Parameter" settings window on a dimmed overlay. `from`, when
    given, names the component whose editor layout owns the window. */
void openParameterEditor (MidiParam* param, juce::Component* from);

/** The knob's context menu: learning, quantisation and root key, modulation and inversion. */
juce::PopupMenu getMidiParamMenu (MidiParam* param, bool admin);
