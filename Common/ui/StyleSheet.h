#pragma once

// The one look-and-feel of the program. A palette of 15 colours grows from one seed colour; the
// palette is published as the style colour ids below, mapped onto the framework's widget colour ids,
// and drives the vector icon set. All text is drawn in the two embedded typefaces.
//
// Strategy: StyleSheet.cpp holds the palette, the colour ids and the fonts; StyleSheetIcons.cpp
// builds the icons; StyleSheetButtons.cpp and StyleSheetWidgets.cpp hold the drawing overrides.
// A new drawing override goes into the file of its widget family and its declaration below.

#include "core/JuceCompat.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

/** The style colour ids every panel reads with findColour. Ids not listed here are never set. */
struct StyleColourIds
{
    enum : int
    {
        background = 10000,   // panel background (P2)
        tone1 = 10001,        // boxes, button faces, frames (P4)
        tone3 = 10002,        // strongest fills (P6)
        accent = 10005,       // complementary accent (P7)
        text = 10006,         // text, lines and icons (P8)
        text2 = 10007,        // second text colour (P9)
        textAccent25 = 10008, // text 25 % towards the accent
        textAccent50 = 10009, // text 50 % towards the accent
        textAccent75 = 10010, // text 75 % towards the accent
        tone1Dark = 10017,    // first tone, darker
        tone2 = 10020,        // outlines and secondary fills (P5)
        seed = 10021,         // the seed colour, opaque (P1)
        hyperlink = 10023,    // hyperlink text
        red = 10024,          // fixed signal colours, independent of the seed
        green = 10025,
        blue = 10026,
        grey = 10027,
        yellow = 10028,
        lightblue = 10029,
        orangered = 10030,
        accentWash = 10031,    // translucent accent wash
        paleHighlight = 10032, // pale highlight
        white = 10033,
        shade = 10034 // backgrounds of graphs, scopes and insets (P3)
    };
};

class StyleSheet : public juce::LookAndFeel_V4, public juce::DeletedAtShutdown
{
public:
    /** The 15 colours grown from a seed; entry k is called Pk in the comments. */
    struct ColorPalette
    {
        std::array<juce::Colour, 15> colours{};

        juce::Colour& operator[] (size_t i) { return colours[i]; }
        const juce::Colour& operator[] (size_t i) const { return colours[i]; }
        bool operator== (const ColorPalette& other) const { return colours == other.colours; }
    };

    /** The process-wide pair of embedded typefaces, shared by every style sheet. */
    struct Typefaces
    {
        Typefaces();
        juce::Typeface::Ptr regular, italic;
    };

    StyleSheet();
    ~StyleSheet() override = default;

    /** Grows the palette from the seed and republishes everything that derives from it. Repaints
        nothing: callers that want open components to follow send a look-and-feel change themselves. */
    void buildColors (juce::Colour seed);

    /** The palette a seed grows into; reads and changes no state. */
    static ColorPalette buildPalette (juce::Colour seed);

    /** Writes the framework's widget colour ids from the current palette. */
    void refreshComponentColors();

    /** (Re)builds every icon from the current palette. */
    void buildIcons();

    const ColorPalette& getPalette() const noexcept { return palette; }

    /** A font of the embedded typeface with an extra kerning factor. */
    static juce::Font getFont (juce::FontOptions options, float kerning);

    //==============================================================================
    // Fonts
    juce::Typeface::Ptr getTypefaceForFont (const juce::Font&) override;
    juce::Font getLabelFont (juce::Label&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    juce::Font getPopupMenuFont() override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void playAlertSound() override {}

    // Buttons
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour&, bool highlighted,
                               bool down) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool highlighted, bool down) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool highlighted, bool down) override;
    void drawDrawableButton (juce::Graphics&, juce::DrawableButton&, bool highlighted, bool down) override;

    // Sliders
    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minPos,
                           float maxPos, juce::Slider::SliderStyle, juce::Slider&) override;
    void drawLinearSliderBackground (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                                     float minPos, float maxPos, juce::Slider::SliderStyle, juce::Slider&) override;
    void drawLinearSliderThumb (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minPos,
                                float maxPos, juce::Slider::SliderStyle, juce::Slider&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float startAngle,
                           float endAngle, juce::Slider&) override;

    // Text
    void drawLabel (juce::Graphics&, juce::Label&) override;
    void drawLabelRoundingNumeric (juce::Graphics&, juce::Label&);
    void fillTextEditorBackground (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawComboBox (juce::Graphics&, int width, int height, bool down, int buttonX, int buttonY, int buttonW,
                       int buttonH, juce::ComboBox&) override;

    // Menus and tooltips
    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    void drawPopupMenuSectionHeader (juce::Graphics&, const juce::Rectangle<int>& area,
                                     const juce::String& name) override;
    juce::Rectangle<int> getTooltipBounds (const juce::String& text, juce::Point<int> screenPos,
                                           juce::Rectangle<int> parentArea) override;
    void drawTooltip (juce::Graphics&, const juce::String& text, int width, int height) override;

    // Tables, trees, tabs, windows and scroll bars
    void drawTableHeaderBackground (juce::Graphics&, juce::TableHeaderComponent&) override;
    void drawTableHeaderColumn (juce::Graphics&, juce::TableHeaderComponent&, const juce::String& columnName,
                                int columnId, int width, int height, bool mouseOver, bool mouseDown,
                                int columnFlags) override;
    void drawTreeviewPlusMinusBox (juce::Graphics&, const juce::Rectangle<float>& area, juce::Colour background,
                                   bool isOpen, bool isMouseOver) override;
    int getTabButtonBestWidth (juce::TabBarButton&, int tabDepth) override;
    void drawCornerResizer (juce::Graphics&, int width, int height, bool mouseOver, bool mouseDragging) override;
    void drawResizableFrame (juce::Graphics&, int width, int height, const juce::BorderSize<int>&) override;
    void drawScrollbar (juce::Graphics&, juce::ScrollBar&, int x, int y, int width, int height, bool isVertical,
                        int thumbStart, int thumbSize, bool mouseOver, bool mouseDown) override;
    int getDefaultScrollbarWidth() override { return 10; }

    //==============================================================================
    // Never read by the style sheet; the editor stores them with the product settings.
    float contrast = 0.0f, saturation = 0.0f;

    juce::SharedResourcePointer<Typefaces> typefaces;

    // The icon set, in declaration order. Users scale them into their own areas; only proportions matter.
    juce::DrawablePath powerOffIcon, powerOnIcon, liveIcon, recordIcon, recordOnIcon, bigCircleIcon, bigCircleOnIcon,
        layersIcon, playIcon, pauseIcon, playOnIcon, playOutlineIcon, ringsIcon, stopIcon, crossIcon, skipForwardIcon,
        skipBackIcon, stopOnIcon, uploadIcon, downloadIcon, newFolderIcon, shareIcon, trayArrowRightIcon,
        trayArrowLeftIcon, clearIcon, cycleDarkIcon, cycleIcon, cycleOnIcon, targetIcon, targetTextIcon, targetOnIcon,
        bypassIcon, muteIcon, rampIcon, rampGoldIcon, swapIcon, fastForwardIcon, fastForwardBlueIcon, rewindIcon,
        rewindBlueIcon, popOutIcon, listIcon, listOnIcon, layoutIcon, pianoIcon, menuIcon, packIcon, packOnIcon,
        arrowUpIcon, arrowRightIcon, arrowUpGoldIcon, arrowDownIcon, arrowDownGoldIcon, homeIcon, homeOnIcon, globeIcon,
        globeOnIcon, starIcon, keyboardIcon, speakerIcon, gridIcon, plusIcon, smallCrossIcon, diagonalArrowIcon,
        folderIcon, documentIcon, metronomeIcon, faderBankIcon, lockIcon, pinIcon, velocityIcon, aftertouchIcon,
        mpeXIcon, mpeYIcon, noteIcon, releaseIcon, dollarIcon, tickIcon, searchIcon, zoomInIcon, cameraIcon, cloudIcon,
        pagesIcon, userIcon, adsrIcon, mixerIcon, noiseIcon, sineIcon, swatchIcon, gearIcon, linkIcon, refreshIcon,
        stepsIcon, envelopeFollowerIcon, automationIcon, lowPassIcon, highPassIcon, bandPassIcon, notchIcon,
        lowShelfIcon, highShelfIcon, peakIcon, bandPassWideIcon, notchWideIcon, peakWideIcon;

    /** The icon of filter type t (1 LP, 2 HP, 3 BP, 4 Notch, 5 LS, 6 HS, 7 Peak, 10 wide notch, 11 wide peak);
        null for any other type. */
    juce::DrawablePath* getFilterIcon (int type);

    /** Every icon with its member name, in declaration order (for galleries and tests). */
    std::vector<std::pair<const char*, juce::DrawablePath*>> getAllIcons();

private:
    ColorPalette palette;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StyleSheet)
};

/** Paints a button face: a translucent vertical gradient in the button's colours. */
void paintAsButton (juce::Graphics&, juce::Component&, bool highlighted, bool down, bool toggled);

/** Rotates a colour's hue by the small amount that makes neighbouring widgets differ. */
inline juce::Colour withPositionalHue (juce::Colour c, float shift) { return c.withRotatedHue (shift); }
