#pragma once

// The content of every editor window: a toolbar row across the top (on/off and Live buttons, the modulation
// toggle, the preset bar, favourites and the menu), an optional row of favourite presets, the effect's own
// panel and the optional modulation strip (`ModRow`) under it. The layout sizes itself around the panel in
// unscaled pixels; the editor window scales it as a whole. It paints the background and the state overlays
// (disabled, live), opens the preset, save, account and audio windows and releases learned key shortcuts.
//
// Knobs find their processor through it (the nearest AP_Layout among their parents), to open link viewers
// and parameter windows.
//
// Sources: AP_Layout.cpp (building, the layout pass, keys, timer, buttons), AP_LayoutPaint.cpp (painting),
// AP_LayoutMenu.cpp (the main menu and its actions).

#include "editor/MetronomeWidget.h"
#include "ui/ColorShiftingComponent.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class InternalPlugin;
class ModRow;
class HM_Button;
class NotificationScreen;
class PresetQuickLaunch;
class PresetsComboBox;
class AudioLevelIndicator;
class AutomationRecorder;
class MidiParam;

class AP_Layout : public ColorShiftingComponent,
                  public juce::Button::Listener,
                  public juce::ComboBox::Listener,
                  public juce::AudioProcessorListener,
                  public juce::Timer
{
public:
    /** Takes ownership of the panel (may be null: then only keys are safe to route). */
    AP_Layout (juce::Component* panel, juce::AudioPluginInstance* processor);
    ~AP_Layout() override;

    InternalPlugin* getProcessor() const noexcept { return processor; }
    juce::Component* getPanel() const noexcept { return panel.get(); }
    ModRow* getModRow() const noexcept { return modRow.get(); }

    /** The height the modulation strip takes under the panel. */
    static constexpr int stripHeight = 150;
    /** The toolbar row's top and the height of its items. */
    static constexpr int toolbarY = 2, toolbarItemHeight = 21;
    /** The automation recorder's width in the toolbar (its wide form). */
    static constexpr int recorderWidth = 90;

    //==============================================================================
    void resized() override;
    /** The miniview layout: the panel alone over the whole parent. */
    void resized_mini();
    void childBoundsChanged (juce::Component*) override;
    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    bool keyStateChanged (bool isKeyDown) override;
    void timerCallback() override;
    void buttonClicked (juce::Button*) override;
    void comboBoxChanged (juce::ComboBox*) override {}
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    //==============================================================================
    /** Shows or hides the preset bar and the favourites toggle (not the menu, on/off, Live or modulation). */
    void setToolbarVisible (bool shouldBeVisible);
    /** Shows or hides the "Automation Tools" button. */
    void showRecMods (bool shouldShow);
    /** Sets the modulation strip's toggle (without notification) and lays out again. */
    void setModBarVisible (bool shouldBeVisible);
    /** Shows the modulation strip; the arguments are for callers that name what they record. */
    void showAutomation (MidiParam*, int);
    /** Adds an input and/or an output meter to the toolbar, each at most once. */
    void showAudioLevels (bool input, bool output);
    void launchAccountUI();
    /** Opens the audio and MIDI settings; only in a stand-alone application (no plug-in host). */
    void launchAudioSettings();
    void launchSavePanel();
    void launchPresetBrowser();
    void toggleDebugUI();
    /** Builds the main menu for this layout's processor and the current user. */
    juce::PopupMenu buildMainMenu();
    void calculateScaleFactor (juce::Graphics&);

    /** Whether audio settings can be opened: stand-alone or an undefined wrapper. */
    bool isStandaloneWrapper() const;

    /** Written by the editor: the panel alone, over the whole window. */
    bool miniview = false;
    /** The panel's size at construction, raised to at least 300 × 200. */
    float designWidth = 300.0f, designHeight = 200.0f;
    /** Set to render the background sheen again at the next paint. */
    bool sheenDirty = true;

    //==============================================================================
    // The toolbar, in stacking order.
    std::unique_ptr<NotificationScreen> notificationScreen;
    MetronomeWidget metronome;
    std::unique_ptr<HM_Button> enabledButton, liveButton;
    juce::DrawableButton automationButton{"Automation Tools", juce::DrawableButton::ImageFitted};
    juce::DrawableButton favoritesButton{"favorites", juce::DrawableButton::ImageFitted};
    juce::TextButton nextButton{">"}, prevButton{"<"};
    juce::DrawableButton saveButton{"save program", juce::DrawableButton::ImageFitted};
    juce::DrawableButton refreshButton{"Refresh", juce::DrawableButton::ImageFitted};
    juce::DrawableButton browseButton{"browse presets", juce::DrawableButton::ImageFitted};
    juce::DrawableButton menuButton{"menu", juce::DrawableButton::ImageFitted};
    juce::TextButton debugButton{"DEBUG"};

    std::unique_ptr<PresetQuickLaunch> quickLaunch;
    std::unique_ptr<PresetsComboBox> presetCombo;
    std::unique_ptr<AudioLevelIndicator> inputMeter, outputMeter;
    juce::Array<juce::Component*> extraItems;
    /** The automation recorder: the toolbar's last item, shown with the "Automation Tools" button. */
    std::unique_ptr<AutomationRecorder> recorder;

    int getOverlayState() const noexcept { return overlayState; }
    bool isToolbarVisible() const noexcept { return toolbarVisible; }
    const juce::Image& getSheen() const noexcept { return sheen; }

private:
    void renderSheen (int width, int height, float k);
    /** Places the preset bar and its buttons between x = left and x = right on the toolbar row. */
    void layoutPresetBar (int left, int right);

    InternalPlugin* processor = nullptr;
    std::unique_ptr<juce::Component> panel;
    std::unique_ptr<ModRow> modRow;
    std::unique_ptr<juce::TooltipWindow> tooltipWindow;

    bool toolbarVisible = true;
    int overlayState = 0;
    juce::Image sheen;
    /** The sheen stretched to the window's pixels, and the sheen it was stretched from. */
    juce::Image sheenPixels;
    const juce::ImagePixelData* sheenPixelsOf = nullptr;
    juce::Point<int> lastWindowPosition{-100000, -100000};
    float pixelScale = 1.0f;

    JUCE_DECLARE_WEAK_REFERENCEABLE (AP_Layout)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AP_Layout)
};

/** Handles a choice of the main menu: `result` is the item id (below 1 when the menu was dismissed). */
void myMenuCallback (int result, AP_Layout* layout);
