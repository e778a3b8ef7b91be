/*
 * Builds the toolbar, preset bar, favourites row and modulation strip around an effect's panel and
 * arranges them. Toggle buttons hold the state of the optional rows, and their clicks only call
 * resized(), which reads that state, places the rows from top to bottom and finally sets the
 * layout's own size. That size change reaches the parent, which can fit its window to it. In
 * miniview the panel alone is placed, over everything else. A timer repaints when the effect's
 * state or the window's position changes, and the launch methods open account, audio, save and
 * browser panels in windows of their own.
 */
#include "editor/AP_Layout.h"

#include "account/AccountUI.h"
#include "account/AccountWindowLauncher.h"
#include "browser/PresetBrowserLayout.h"
#include "browser/PresetSavePanel.h"
#include "editor/AudioSettingsLayout.h"
#include "editor/NotificationScreen.h"
#include "editor/PresetQuickLaunch.h"
#include "editor/Screen.h"
#include "processor/InternalPlugin.h"
#include "strip/AutomationRecorder.h"
#include "strip/ModRow.h"
#include "ui/HM_Button.h"
#include "ui/LevelMeter.h"
#include "ui/PresetsComboBox.h"
#include "ui/SettingsWindow.h"

#include <algorithm>
#include <vector>

namespace
{
StyleSheet* styleSheet() { return dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel()); }

void setIcon (juce::DrawableButton& button, juce::DrawablePath StyleSheet::*icon, bool alsoWhenOn)
{
    if (auto* sheet = styleSheet())
    {
        // The member pointer picks one icon of the style sheet. The button makes its own copy of
        // it, and the fifth argument is the image for the toggled-on state. Without a StyleSheet
        // as default look-and-feel the button gets no image.
        auto& image = sheet->*icon;
        if (alsoWhenOn)
            button.setImages (&image, nullptr, nullptr, nullptr, &image);
        else
            button.setImages (&image);
    }
}

/** Opens a panel in a settings window on a desktop overlay; the overlay owns it from then on. */
void openInSettingsWindow (const juce::String& title, juce::Component* content, InternalPlugin* owner)
{
    auto* window = new SettingsWindow (title, content, 1.25f);
    window->setOwner (owner);
    // Neither the window nor the overlay is kept here, so the layout cannot reach or close them
    // later.
    new Screen (window);
}
} // namespace

AP_Layout::AP_Layout (juce::Component* p, juce::AudioPluginInstance* instance)
    : processor (dynamic_cast<InternalPlugin*> (instance))
    , panel (p)
{
    if (processor != nullptr)
        modRow = std::make_unique<ModRow> (processor);
    notificationScreen = std::make_unique<NotificationScreen> (processor);
    addChildComponent (*notificationScreen);

    // This button and the next are made even without a processor, with a null parameter, because
    // resized() places both without a check.
    enabledButton = std::make_unique<HM_Button> (processor != nullptr ? &processor->enabledParam : nullptr);
    addAndMakeVisible (*enabledButton);
    enabledButton->onClick = [this]
    {
        // A switched-off effect's panel takes no mouse input.
        if (panel != nullptr)
            panel->setEnabled (enabledButton->getMidiParam()->getValue() != 0.0f);
    };
    liveButton = std::make_unique<HM_Button> (processor != nullptr ? &processor->liveParam : nullptr);
    addAndMakeVisible (*liveButton);

    setIcon (automationButton, &StyleSheet::automationIcon, false);
    automationButton.setClickingTogglesState (true);
    automationButton.setToggleState (false, juce::dontSendNotification);
    automationButton.setColour (juce::TextButton::buttonOnColourId, juce::Colours::purple);
    automationButton.setColour (juce::TextButton::textColourOffId, juce::Colours::purple);
    automationButton.setColour (juce::TextButton::textColourOnId,
                                juce::Colours::purple.withLightness (juce::Colours::purple.getLightness() * 2.0f));
    automationButton.setTooltip ("Automation & Mods");
    // The button has already flipped its toggle state when this runs. That state is the only
    // record of whether the strip is open, and resized() reads it.
    automationButton.onClick = [this] { resized(); };
    addAndMakeVisible (automationButton);

    if (modRow != nullptr)
        addAndMakeVisible (*modRow);
    addChildComponent (metronome);
    if (processor != nullptr)
    {
        recorder = std::make_unique<AutomationRecorder> (processor);
        recorder->onShowAutomation = [this] { showAutomation (nullptr, -1); };
        addAndMakeVisible (*recorder);
    }

    // With no parent component the tips are desktop windows, shown after 700 ms, so they are not
    // cut off at the layout's edge.
    tooltipWindow = std::make_unique<juce::TooltipWindow> (nullptr, 700);
    tooltipWindow->setWantsKeyboardFocus (false);
    tooltipWindow->setOpaque (false);

    {
        juce::Path star;
        star.addStar ({10.0f, 10.0f}, 5, 5.0f, 10.0f);
        juce::DrawablePath image;
        image.setPath (star);
        image.setFill (juce::Colours::transparentBlack);
        image.setStrokeFill (juce::Colours::yellow);
        image.setStrokeType (juce::PathStrokeType (2.0f));
        favoritesButton.setImages (&image);
    }
    favoritesButton.setClickingTogglesState (true);
    favoritesButton.setToggleState (false, juce::dontSendNotification);
    favoritesButton.onClick = [this] { resized(); };
    addAndMakeVisible (favoritesButton);

    quickLaunch = std::make_unique<PresetQuickLaunch> (processor);
    // Starts hidden; resized() shows it while the star button is on.
    addChildComponent (*quickLaunch);
    setRepaintsOnMouseActivity (true);

    if (panel != nullptr)
        addAndMakeVisible (*panel);
    setWantsKeyboardFocus (false);

    presetCombo = std::make_unique<PresetsComboBox> (instance);
    addAndMakeVisible (*presetCombo);

    nextButton.setConnectedEdges (juce::Button::ConnectedOnLeft);
    nextButton.setTooltip ("Next Preset");
    prevButton.setConnectedEdges (juce::Button::ConnectedOnRight);
    prevButton.setTooltip ("Previous Preset");
    setIcon (saveButton, &StyleSheet::newFolderIcon, true);
    saveButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    saveButton.setTooltip ("Save preset");
    setIcon (refreshButton, &StyleSheet::refreshIcon, true);
    refreshButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    refreshButton.setColour (juce::TextButton::buttonOnColourId, juce::Colours::transparentBlack);
    refreshButton.setWantsKeyboardFocus (false);
    refreshButton.setTooltip ("Refresh\nRefresh this preset from the server");
    // The refresh is done here; buttonClicked() hears this button too, but does no more than
    // repaint for it.
    refreshButton.onClick = [this]
    {
        if (processor != nullptr)
            processor->refreshPreset();
    };
    setIcon (browseButton, &StyleSheet::searchIcon, true);
    browseButton.setConnectedEdges (juce::Button::ConnectedOnTop | juce::Button::ConnectedOnBottom);
    browseButton.setTooltip ("Browse presets");
    setIcon (menuButton, &StyleSheet::menuIcon, true);
    menuButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    menuButton.setColour (juce::TextButton::buttonOnColourId, juce::Colours::gold.withAlpha (0.0f));

    // These buttons are put in the on state without a notification and do not toggle when clicked,
    // which is why their icons were also given as the on image. The casts give the braced list a
    // single element type.
    for (juce::Button* b : {(juce::Button*) &nextButton, (juce::Button*) &prevButton, (juce::Button*) &saveButton,
                            (juce::Button*) &browseButton, (juce::Button*) &menuButton})
        b->setToggleState (true, juce::dontSendNotification);

    for (juce::Button* b : {(juce::Button*) &nextButton, (juce::Button*) &prevButton, (juce::Button*) &saveButton,
                            (juce::Button*) &refreshButton, (juce::Button*) &menuButton})
        addAndMakeVisible (b);
    addChildComponent (browseButton);

    for (juce::Button* b : {(juce::Button*) &nextButton, (juce::Button*) &prevButton, (juce::Button*) &saveButton,
                            (juce::Button*) &refreshButton, (juce::Button*) &menuButton, (juce::Button*) &browseButton,
                            (juce::Button*) &debugButton})
        b->addListener (this);
    debugButton.setColour (juce::TextButton::buttonColourId, juce::Colours::orange);
    debugButton.setColour (juce::TextButton::buttonOnColourId, juce::Colours::orange);

    setToolbarVisible (true);

    if (processor != nullptr)
        processor->addListener (this);
    setWantsKeyboardFocus (true);
    setFocusContainerType (juce::Component::FocusContainerType::keyboardFocusContainer);
    startTimer (100);

    if (panel != nullptr)
    {
        // The size must be read before the first resized(), which gives the panel these
        // dimensions. A panel of 250 by 400 is laid out as 300 by 400. Without a panel the members
        // keep their initial values.
        designWidth = (float) juce::jmax (panel->getWidth(), 300);
        designHeight = (float) juce::jmax (panel->getHeight(), 200);
    }
    // Comes last because it calls resized(), which uses the buttons, preset box, quick launch row
    // and notification screen without checks. For a panel of 600 by 400 the layout then corrects
    // itself to 608 by 429.
    setSize ((int) designWidth, (int) designHeight);
}

AP_Layout::~AP_Layout()
{
    // The timer and the processor's and buttons' calls are cut off first, so that none of them
    // reaches the layout while its parts are being deleted.
    stopTimer();
    if (processor != nullptr)
        processor->removeListener (this);
    for (juce::Button* b : {(juce::Button*) &nextButton, (juce::Button*) &prevButton, (juce::Button*) &saveButton,
                            (juce::Button*) &refreshButton, (juce::Button*) &menuButton, (juce::Button*) &browseButton,
                            (juce::Button*) &debugButton})
        b->removeListener (this);

    // The strip and the rows read the processor's lists; they go before the panel, and the panel, the
    // notification screen and the metronome go last.
    modRow.reset();
    recorder.reset();
    quickLaunch.reset();
    presetCombo.reset();
    inputMeter.reset();
    outputMeter.reset();
    panel.reset();
    notificationScreen.reset();
}

//==============================================================================
void AP_Layout::setToolbarVisible (bool shouldBeVisible)
{
    // Remembered because resized() applies the choice again at each full layout. The enabled,
    // live, automation and menu buttons are not part of it and stay as they are.
    toolbarVisible = shouldBeVisible;
    for (juce::Component* c :
         {(juce::Component*) presetCombo.get(), (juce::Component*) &nextButton, (juce::Component*) &prevButton,
          (juce::Component*) &refreshButton, (juce::Component*) &browseButton, (juce::Component*) &saveButton,
          (juce::Component*) &favoritesButton})
        if (c != nullptr)
            c->setVisible (shouldBeVisible);
}

void AP_Layout::showRecMods (bool shouldShow)
{
    // The button's visibility also serves as the record of this choice: resized() looks at it to
    // decide whether the recorder may show.
    automationButton.setVisible (shouldShow);
    if (recorder != nullptr)
        recorder->setVisible (shouldShow);
}

void AP_Layout::setModBarVisible (bool shouldBeVisible)
{
    // Sent without a notification so that the button's onClick does not run; the layout is
    // arranged once, by the call below.
    automationButton.setToggleState (shouldBeVisible, juce::dontSendNotification);
    resized();
}

// Both arguments are ignored: whatever parameter is asked for, the same strip opens.
void AP_Layout::showAutomation (MidiParam*, int) { setModBarVisible (true); }

void AP_Layout::showAudioLevels (bool input, bool output)
{
    if (processor == nullptr)
        return;

    // The unique_ptr owns the meter and extraItems only lists it, in the order in which resized()
    // places the items. The width of 7 is kept there, while the height is replaced by the
    // toolbar's.
    auto make = [this] (std::unique_ptr<AudioLevelIndicator>& meter, AudioNode& node, const char* name)
    {
        meter = std::make_unique<AudioLevelIndicator> (&node, name);
        meter->setSize (7, 20);
        meter->setVisible (true);
        extraItems.add (meter.get());
        addAndMakeVisible (*meter);
    };
    // Each meter is made once, so repeated calls are harmless to the list; passing false does not
    // take an existing meter away.
    if (input && inputMeter == nullptr)
        make (inputMeter, processor->inNode, "In");
    if (output && outputMeter == nullptr)
        make (outputMeter, processor->outNode, "Out");
    resized();
}

bool AP_Layout::isStandaloneWrapper() const
{
    if (processor == nullptr)
        return false;
    // JUCE reports the undefined type for a processor that no plugin wrapper created, and that
    // counts as standalone here. Without a processor the answer is false.
    const auto type = processor->wrapperType;
    return type == juce::AudioProcessor::wrapperType_Standalone || type == juce::AudioProcessor::wrapperType_Undefined;
}

void AP_Layout::launchAccountUI() { openInSettingsWindow ("My Account", new AccountUI (processor), processor); }

namespace
{
// Views of the account (the user strip) open the account window of the editor frame they sit in.
[[maybe_unused]] const bool accountOpenerInstalled = []
{
    // Runs once, during static initialisation, and the constant exists only to make that happen.
    // The opener captures nothing: it finds the frame by walking up from the view it is given, so
    // it picks the right one when several editors are open.
    AccountWindowLauncher::setOpener (
        [] (juce::Component& view)
        {
            auto* frame = view.findParentComponentOfClass<AP_Layout>();
            if (frame != nullptr)
                frame->launchAccountUI();
            // False tells the caller that the view sits in no layout and no window was opened.
            return frame != nullptr;
        });
    return true;
}();
} // namespace

void AP_Layout::launchAudioSettings()
{
    // In a plugin host the host owns the audio device, so the window is limited to the standalone
    // case.
    if (!isStandaloneWrapper())
        return;
    openInSettingsWindow ("Audio & Midi", new AudioSettingsLayout (&sharedData->getDeviceManager()), nullptr);
}

void AP_Layout::launchSavePanel()
{
    openInSettingsWindow ("Save Preset", new PresetSavePanel (processor), processor);
    resized();
}

void AP_Layout::launchPresetBrowser()
{
    const auto name = processor != nullptr ? processor->getName() : juce::String();
    openInSettingsWindow (name + " Presets", new PresetBrowserLayout (processor), processor);
}

void AP_Layout::toggleDebugUI()
{
    // The flag lives in the shared data, so other editors in the process see it too, at their next
    // resized().
    sharedData->showDebug = !sharedData->showDebug;
    if (panel != nullptr)
        panel->resized();
    resized();
}

//==============================================================================
void AP_Layout::resized_mini()
{
    if (panel == nullptr)
        return;
    // The panel takes the parent's size, not the layout's. The layout keeps its full size in
    // miniview because the editor divides its own width by it to find out when the window is large
    // enough for the full layout again.
    if (auto* parent = getParentComponent())
        panel->setBounds (0, 0, parent->getWidth(), parent->getHeight());
    panel->toFront (false);
    // The recorder stays above its siblings (its menus open from it), so bringing the panel forward does not
    // cover it; the full layout shows it again.
    if (recorder != nullptr)
        recorder->setVisible (false);
}

void AP_Layout::layoutPresetBar (int left, int right)
{
    constexpr int y = toolbarY, h = toolbarItemHeight, icon = 21, wideCombo = 100, narrowCombo = 60;

    // Where the row has no room for all of the preset bar, the preset box narrows down to what still shows a
    // name, then the least used buttons step out: refresh, the favourites star, save, browse. Nothing is stacked
    // over its neighbours.
    std::vector<juce::Component*> icons{&browseButton, &saveButton, &refreshButton};
    bool star = true;
    // With everything shown this is 42 for the two arrows, 4 for the gap, 63 for three icons and
    // 29 for the star with its gap, 138 in all. The bar therefore takes from 198 to 238 pixels,
    // depending on the preset box.
    auto fixedWidth = [&] { return 2 * icon + 4 + (int) icons.size() * icon + (star ? 8 + icon : 0); };
    const auto room = right - left;
    // With a room of 150, the full 138 leave 12 for the box. Without refresh 33 are left, without
    // the star 62, which is enough, so save and browse stay and the box becomes 62 wide.
    if (room - fixedWidth() < narrowCombo)
    {
        icons.pop_back();
        refreshButton.setVisible (false);
    }
    if (room - fixedWidth() < narrowCombo)
    {
        star = false;
        favoritesButton.setVisible (false);
    }
    // Takes icons from the back of the list, so save goes before browse. The arrows and the preset
    // box are never dropped.
    while (!icons.empty() && room - fixedWidth() < narrowCombo)
    {
        icons.back()->setVisible (false);
        icons.pop_back();
    }
    const auto comboWidth = juce::jlimit (narrowCombo, wideCombo, room - fixedWidth());
    const auto barWidth = fixedWidth() + comboWidth;

    // Centred on the layout where it fits, else as near to that as the neighbours allow.
    const auto centredLeft = getWidth() / 2 - comboWidth / 2 - icon;
    // It is the preset box that is centred, not the whole bar: on a layout 608 wide with a box of
    // 100 the bar starts at 304 - 50 - 21 = 233 and the box spans 254 to 354. The left limit is
    // applied last and wins when the two limits conflict.
    const auto barLeft = juce::jmax (left, juce::jmin (centredLeft, right - barWidth));
    prevButton.setBounds (barLeft, y, icon, h);
    presetCombo->setBounds (prevButton.getRight(), y, comboWidth, h);
    nextButton.setBounds (presetCombo->getRight(), y, icon, h);
    auto x = nextButton.getRight() + 4;
    for (auto* button :
         {(juce::Component*) &browseButton, (juce::Component*) &saveButton, (juce::Component*) &refreshButton})
    {
        // A button that stepped out gets no width and does not advance x, so those after it close
        // up.
        const bool shown = std::find (icons.begin(), icons.end(), button) != icons.end();
        button->setBounds (x, y, shown ? icon : 0, h);
        x += shown ? icon : 0;
    }
    favoritesButton.setBounds (x + 8, y, star ? icon : 0, h);
}

void AP_Layout::resized()
{
    if (miniview)
    {
        resized_mini();
        return;
    }
    if (panel == nullptr)
        return;

    // layoutPresetBar() hides what does not fit, so the bar is first put back to its chosen
    // visibility. Without this a button dropped on a narrow layout would stay hidden on a wide
    // one.
    setToolbarVisible (toolbarVisible);

    const int width = getWidth();
    constexpr int y = toolbarY, h = toolbarItemHeight;
    enabledButton->setBounds (4, y, h, h);
    liveButton->setBounds (25, y, h, h);
    menuButton.setBounds (width - 25, y, 21, h);
    if (metronome.isVisible())
        metronome.setBounds (menuButton.getX() - 130, y, 130, h);
    automationButton.setBounds (liveButton->getRight() + 16, y, 21, h);
    int x = automationButton.getRight() + 8;
    for (auto* item : extraItems)
    {
        item->setBounds (x, y, item->getWidth(), h);
        x += item->getWidth();
    }
    // Must run before the recorder is placed, since the recorder's room is measured up to the new
    // position of prevButton.
    layoutPresetBar (x, (metronome.isVisible() ? metronome.getX() : menuButton.getX()) - 4);

    if (sharedData->showDebug)
    {
        addAndMakeVisible (debugButton);
        debugButton.setBounds (width - 40, 30, 35, 21);
        debugButton.setAlwaysOnTop (true);
        panel->resized();
    }

    if (recorder != nullptr)
    {
        // On a layout too narrow for it beside the preset bar, the recorder steps aside rather than covering it.
        const bool room = !toolbarVisible || x + recorderWidth <= prevButton.getX();
        recorder->setVisible (automationButton.isVisible() && room);
        recorder->setBounds (x, y, recorderWidth, h);
    }

    int panelTop = 25;
    const bool favourites = favoritesButton.getToggleState();
    quickLaunch->setVisible (favourites);
    if (favourites)
    {
        // The row spans 25 to 60, which moves the top of the panel from 25 to 62.
        quickLaunch->setBounds (4, 25, width - 8, 35);
        panelTop = quickLaunch->getBottom() + 2;
    }

    // The panel gets its design size whatever the window's size, as the editor scales the layout
    // as a whole. A size the panel gives itself is put back here by way of childBoundsChanged(),
    // so a lasting change has to go through designWidth and designHeight.
    panel->setBounds (4, panelTop, (int) designWidth, (int) designHeight);

    int bottom = panel->getBottom() + 4;
    const bool strip = modRow != nullptr && automationButton.getToggleState();
    if (modRow != nullptr)
        modRow->setVisible (strip);
    if (strip)
    {
        modRow->setBounds (4, panel->getBottom() + 6, width - 8, stripHeight);
        bottom = modRow->getBottom() + 2;
    }

    if (notificationScreen->isVisible())
        notificationScreen->setBounds (getLocalBounds());

    // Setting the size calls this method again; the second pass computes the same values and
    // stops. A panel of 600 by 400 with no extra rows ends at 25 + 400 + 4 = 429, and its width
    // plus both margins is 608.
    if (getHeight() != bottom || getWidth() != panel->getWidth() + 8)
        setSize (panel->getWidth() + 8, bottom);
}

void AP_Layout::childBoundsChanged (juce::Component* child)
{
    // The setBounds() calls in resized() also arrive here. The recursion ends because a component
    // whose bounds stay the same sends no message.
    if (child != nullptr && (child == panel.get() || child == quickLaunch.get()))
        resized();
}

//==============================================================================
bool AP_Layout::keyPressed (const juce::KeyPress& key) { return panel != nullptr && panel->keyPressed (key); }

bool AP_Layout::keyStateChanged (bool isKeyDown)
{
    // Typing into a text field never releases a learned shortcut.
    if (dynamic_cast<juce::TextEditor*> (juce::Component::getCurrentlyFocusedComponent()) != nullptr)
        return false;

    // The callback does not say which key changed, so each parameter whose learned key is not down
    // is told of a release, even if that key was up before. Key code 0 means that no key is
    // learned.
    if (processor != nullptr)
        for (auto* param : processor->params)
            if (param != nullptr)
                if (const auto key = param->getMappedKey();
                    key.getKeyCode() != 0 && !juce::KeyPress::isKeyCurrentlyDown (key.getKeyCode()))
                    param->handleKeyPress (key, false);

    return panel != nullptr && panel->keyStateChanged (isKeyDown);
}

void AP_Layout::timerCallback()
{
    const float live = liveButton->getMidiParam()->getValue();
    const float enabled = enabledButton->getMidiParam()->getValue();
    const bool recording = processor != nullptr && processor->recordMods;
    // Live mode outranks the switched-off state, and recording shows only when the effect is on
    // and not in Live mode. Comparing with the last state avoids a repaint on each tick, ten times
    // a second.
    const int state = live != 0.0f ? 2 : (enabled == 0.0f ? 1 : (recording ? 3 : 0));
    if (state != overlayState)
    {
        overlayState = state;
        repaint();
    }

    setWantsKeyboardFocus (true);
    setFocusContainerType (juce::Component::FocusContainerType::keyboardFocusContainer);

    if (auto* top = getTopLevelComponent(); top != nullptr && top->isOnDesktop())
    {
        // Moving the window does not resize the layout, so the position is compared on each tick
        // instead.
        const auto position = top->getScreenPosition();
        if (position != lastWindowPosition)
        {
            lastWindowPosition = position;
            sheenDirty = true;
            repaint();
        }
    }
}

void AP_Layout::buttonClicked (juce::Button* b)
{
    if (b == &menuButton)
    {
        // The menu returns at once and reports later, when the editor may already be closed. The
        // safe pointer is null by then and the choice is dropped. A dismissed menu reports 0,
        // which is passed on as well.
        juce::Component::SafePointer<AP_Layout> safe (this);
        buildMainMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&menuButton),
                                       [safe] (int result)
                                       {
                                           if (auto* layout = safe.getComponent())
                                               myMenuCallback (result, layout);
                                       });
    }
    else if (b == &saveButton)
    {
        launchSavePanel();
    }
    else if (b == &browseButton)
    {
        launchPresetBrowser();
    }
    else if (b == &nextButton)
    {
        if (processor != nullptr)
            processor->nextPreset();
    }
    else if (b == &prevButton)
    {
        if (processor != nullptr)
            processor->prevPreset();
    }
    repaint();
}
