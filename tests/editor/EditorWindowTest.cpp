/*
 * Exercises the plug-in editor from its layout and toolbar up to the scaled window, the menu, the
 * metronome, the preset quick launch row and the notification overlay. Most tests build a layout
 * or a single widget round a small test effect, call its handlers or timer by hand and compare
 * pixel positions. The window tests wrap the same layout in an editor, and those that need real
 * windows or real pointer input are skipped without a display. Settings, tempo and menu rights
 * live in shared data, with settings kept per product name. That is why the effects mostly have
 * names of their own, and why tests put shared values back.
 */
#include "EditorTestWorld.h"
#include "editor/AP_Editor.h"
#include "editor/ColorShifter.h"
#include "editor/NotificationScreen.h"
#include "editor/PresetQuickLaunch.h"
#include "strip/AutomationRecorder.h"
#include "ui/HM_Button.h"
#include "ui/HM_ComboBox.h"
#include "ui/LevelMeter.h"
#include "ui/PresetsComboBox.h"

// Last: it brings the window system's declarations.
#include "ScreenDesk.h"

using namespace editor_test;

namespace
{
/** An effect whose panel has a chosen size, whose name the test picks (so its stored settings are its own) and
    whose saving state the test sets. */
struct PanelEffect : LinkEffect
{
    PanelEffect (juce::String productName, int w, int h, bool miniview = false)
        : name (std::move (productName))
        , panelWidth (w)
        , panelHeight (h)
        , panelMiniview (miniview)
    {
    }
    // The name is the key of the stored settings, so two effects with one name share their width,
    // colours and favourites.
    const juce::String getName() const override { return name; }
    juce::Component* createNativeUI() override
    {
        // Each call makes a new panel. The tests hand it straight to a layout or an editor and
        // never delete it themselves.
        auto* panel = new juce::Component ("panel");
        panel->setSize (panelWidth, panelHeight);
        // The window finds out from this property whether the panel may be shown alone at a small
        // size.
        if (panelMiniview)
            panel->getProperties().set ("miniview", true);
        return panel;
    }
    // Lets the notification test switch the saving state without saving anything.
    bool isSaving() override { return savingNow; }

    juce::String name;
    int panelWidth, panelHeight;
    bool panelMiniview;
    bool savingNow = false;
};

juce::ValueTree settingsOf (const juce::String& product)
{
    // The returned tree shares its data with the stored settings, so a property set on it is what
    // the next editor of that product reads.
    juce::SharedResourcePointer<MySharedData> shared;
    return shared->getSettingsFor (product);
}

std::unique_ptr<AP_Layout> layoutFor (PanelEffect& effect)
{
    // The layout is given a plain pointer to the effect. The tests declare the effect first, so
    // that it is destroyed after its layout.
    return std::make_unique<AP_Layout> (effect.createNativeUI(), &effect);
}

juce::Array<int> menuIds (const juce::PopupMenu& menu)
{
    juce::Array<int> ids;
    // The iterator also goes into submenus. Entries with id 0, such as separators, cannot be
    // chosen and are left out.
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        if (it.getItem().itemID != 0)
            ids.add (it.getItem().itemID);
    return ids;
}

void makeMaintainer (bool maintainer)
{
    juce::SharedResourcePointer<MySharedData> shared;
    // The email is set in both cases. Only the identities of the \"Maintainers\" product decide
    // whether that user counts as a maintainer, so the caller has to undo both.
    shared->getUserData().setProperty ("email", "keeper@example.org", nullptr);
    settingsOf ("Maintainers").setProperty ("identities", maintainer ? "keeper@example.org" : "", nullptr);
}
} // namespace

TEST (EditorLayout, SizesItselfAroundThePanelAndItsOptionalRows)
{
    // Declared first in each test, so it is destroyed after the effect and the components that use
    // its colours.
    widgets_test::StyleScope style;
    PanelEffect effect ("LayoutSizes", 620, 420);
    auto layout = layoutFor (effect);

    // The panel has a margin of 4 at the sides and below and the toolbar's 25 above: 620 + 8 = 628
    // and 25 + 420 + 4 = 449.
    EXPECT_EQ (layout->getBounds(), juce::Rectangle<int> (0, 0, 628, 449));
    EXPECT_EQ (layout->getPanel()->getBounds(), juce::Rectangle<int> (4, 25, 620, 420));
    EXPECT_FALSE (layout->quickLaunch->isVisible());
    EXPECT_FALSE (layout->getModRow()->isVisible());

    layout->favoritesButton.triggerClick();
    // triggerClick only posts a message, so the click takes effect once the message loop has run.
    cantrel::test::pumpFor (10);
    EXPECT_TRUE (layout->quickLaunch->isVisible());
    EXPECT_EQ (layout->quickLaunch->getBounds(), juce::Rectangle<int> (4, 25, 620, 35));
    // The row's 35 pixels and a gap of 2 push the panel from 25 to 62, and the layout grows by the
    // same 37.
    EXPECT_EQ (layout->getPanel()->getY(), 62);
    EXPECT_EQ (layout->getHeight(), 486);

    layout->setModBarVisible (true);
    EXPECT_TRUE (layout->getModRow()->isVisible());
    // The strip starts 2 below the former height of 486 and is 150 high. With 2 more below it the
    // layout ends at 640.
    EXPECT_EQ (layout->getModRow()->getBounds(), juce::Rectangle<int> (4, 488, 620, 150));
    EXPECT_EQ (layout->getBounds(), juce::Rectangle<int> (0, 0, 628, 640));

    layout->setModBarVisible (false);
    layout->favoritesButton.triggerClick();
    cantrel::test::pumpFor (10);
    // Both rows are closed again, so no leftover space may remain.
    EXPECT_EQ (layout->getHeight(), 449);

    // A panel smaller than 300 x 200 is given that much room.
    PanelEffect tiny ("LayoutTiny", 60, 60);
    // 300 + 8 = 308 and 200 + 29 = 229.
    EXPECT_EQ (layoutFor (tiny)->getBounds(), juce::Rectangle<int> (0, 0, 308, 229));
}

TEST (EditorLayout, ToolbarPlacesItsButtonsAndMetersAndHidesOnlyThePresetBar)
{
    widgets_test::StyleScope style;
    PanelEffect effect ("LayoutToolbar", 620, 420);
    auto layout = layoutFor (effect);

    EXPECT_EQ (layout->enabledButton->getBounds(), juce::Rectangle<int> (4, 2, 21, 21));
    EXPECT_EQ (layout->liveButton->getBounds(), juce::Rectangle<int> (25, 2, 21, 21));
    EXPECT_EQ (layout->automationButton.getBounds(), juce::Rectangle<int> (62, 2, 21, 21));
    EXPECT_EQ (layout->automationButton.getTooltip(), "Automation & Mods");
    // The box is centred on the layout: 264 + 50 = 314, half of 628. The arrows touch it on both
    // sides, at 264 - 21 = 243 and at 264 + 100 = 364.
    EXPECT_EQ (layout->presetCombo->getBounds(), juce::Rectangle<int> (264, 2, 100, 21));
    EXPECT_EQ (layout->prevButton.getX(), 243);
    EXPECT_EQ (layout->nextButton.getX(), 364);
    EXPECT_EQ (layout->browseButton.getX(), 389);
    EXPECT_EQ (layout->saveButton.getX(), 410);
    EXPECT_EQ (layout->refreshButton.getX(), 431);
    EXPECT_EQ (layout->favoritesButton.getX(), 460);
    EXPECT_EQ (layout->menuButton.getX(), 603);
    EXPECT_EQ (layout->enabledButton->getMidiParam(), &effect.enabledParam);
    EXPECT_EQ (layout->liveButton->getMidiParam(), &effect.liveParam);

    layout->showAudioLevels (true, true);
    // The second call must not add another pair: two meters are expected, not four.
    layout->showAudioLevels (true, true);
    ASSERT_EQ (layout->extraItems.size(), 2);
    EXPECT_EQ (layout->extraItems[0]->getBounds(), juce::Rectangle<int> (91, 2, 7, 21));
    EXPECT_EQ (layout->extraItems[1]->getBounds(), juce::Rectangle<int> (98, 2, 7, 21));
    EXPECT_EQ (layout->extraItems[0]->getName(), "In");
    EXPECT_EQ (layout->extraItems[1]->getName(), "Out");

    layout->setToolbarVisible (false);
    // A new pass of the layout must not bring the hidden items back.
    layout->resized();
    for (juce::Component* c : {(juce::Component*) layout->presetCombo.get(), (juce::Component*) &layout->nextButton,
                               (juce::Component*) &layout->prevButton, (juce::Component*) &layout->refreshButton,
                               (juce::Component*) &layout->browseButton, (juce::Component*) &layout->saveButton,
                               (juce::Component*) &layout->favoritesButton})
        EXPECT_FALSE (c->isVisible()) << c->getName();
    // Hiding the toolbar takes away the preset items only. The menu, the switches and the
    // automation button have to stay within reach.
    for (juce::Component* c :
         {(juce::Component*) &layout->menuButton, (juce::Component*) layout->enabledButton.get(),
          (juce::Component*) layout->liveButton.get(), (juce::Component*) &layout->automationButton})
        EXPECT_TRUE (c->isVisible()) << c->getName();

    layout->showRecMods (false);
    EXPECT_FALSE (layout->automationButton.isVisible());
}

TEST (EditorLayout, ANarrowToolbarMovesOrHidesItemsAndStacksNone)
{
    widgets_test::StyleScope style;
    // Panel widths from the narrowest a layout takes (300) up, with and without the level meters.
    const struct
    {
        // Panels of 200 and 292 both end in a layout 308 wide, because a panel is given at least
        // 300 pixels plus the margins.
        int panelWidth;
        bool meters;
    } rows[] = {{200, false}, {292, false}, {300, true}, {320, false}, {360, true}, {420, false}, {620, true}};
    for (const auto& row : rows)
    {
        PanelEffect effect ("LayoutNarrow" + juce::String (row.panelWidth), row.panelWidth, 300);
        auto layout = layoutFor (effect);
        if (row.meters)
            layout->showAudioLevels (true, true);
        // Places the items once more, now with any meters among them.
        layout->resized();
        const auto where = juce::String (row.panelWidth) + (row.meters ? " with meters" : "");

        // Collects what is visible in the toolbar's band. The panel and the notification screen
        // are left out, as the latter covers the whole layout when it shows and would overlap
        // everything.
        juce::Array<juce::Component*> shown;
        for (auto* child : layout->getChildren())
            if (child->isVisible() && child->getY() < AP_Layout::toolbarY + AP_Layout::toolbarItemHeight
                && child != layout->getPanel() && child != layout->notificationScreen.get())
                shown.add (child);
        for (int i = 0; i < shown.size(); ++i)
        {
            EXPECT_TRUE (layout->getLocalBounds().contains (shown[i]->getBounds()))
                << where << ": " << shown[i]->getName() << " " << shown[i]->getBounds().toString();
            // Starting at i + 1 compares each pair once and no item with itself.
            for (int j = i + 1; j < shown.size(); ++j)
                EXPECT_FALSE (shown[i]->getBounds().intersects (shown[j]->getBounds()))
                    << where << ": " << shown[i]->getName() << " " << shown[i]->getBounds().toString() << " and "
                    << shown[j]->getName() << " " << shown[j]->getBounds().toString();
        }

        // The preset box and its arrows stay, wide enough to show a name; the star stays where there is room.
        for (juce::Component* c : {(juce::Component*) layout->presetCombo.get(), (juce::Component*) &layout->prevButton,
                                   (juce::Component*) &layout->nextButton, (juce::Component*) &layout->menuButton})
            EXPECT_TRUE (c->isVisible()) << where << ": " << c->getName();
        EXPECT_GE (layout->presetCombo->getWidth(), 60) << where;
        // The layout is 8 wider than the panel, so this starts with the 360 panel (368), while the
        // 320 panel (328) is not held to it.
        if (layout->getWidth() >= 360)
        {
            EXPECT_TRUE (layout->favoritesButton.isVisible()) << where;
        }
        // Only the 620 panel reaches this width. In narrower layouts the box may move off the
        // centre to make room.
        if (layout->getWidth() >= 500)
        {
            EXPECT_EQ (layout->presetCombo->getBounds().getCentreX(), layout->getWidth() / 2) << where;
        }
        if (row.panelWidth == 300)
            cantrel::test::saveScreenshot (*layout, "editor-toolbar-narrow");
    }
}

TEST (EditorLayout, SwitchingTheEffectOffVeilsThePanelAndDisablesIt)
{
    widgets_test::StyleScope style;
    PanelEffect effect ("LayoutVeil", 400, 300);
    auto layout = layoutFor (effect);

    // Draws the layout at scale 1 and reads one pixel. The point (200, 150) lies in the panel and
    // (200, 12) in the toolbar, so the two can be compared separately.
    auto brightnessAt = [&] (int x, int y)
    {
        const auto image = layout->createComponentSnapshot (layout->getLocalBounds(), true, 1.0f);
        return image.getPixelAt (x, y).getPerceivedBrightness();
    };
    effect.enabledParam.setParamValue (1.0f);
    const float on = brightnessAt (200, 150);
    const float toolbarOn = brightnessAt (200, 12);

    // Through the button, as a user does it: the parameter flips and the panel stops taking the mouse.
    layout->enabledButton->mouseDown (widgets_test::mouseEvent (*layout->enabledButton, {5, 5}, {5, 5}));
    layout->enabledButton->mouseUp (widgets_test::mouseEvent (*layout->enabledButton, {5, 5}, {5, 5}));
    EXPECT_EQ (effect.enabledParam.getValue(), 0.0f);
    EXPECT_FALSE (layout->getPanel()->isEnabled());
    // Called by hand, so that the test does not have to wait for the layout's timer.
    layout->timerCallback();
    EXPECT_EQ (layout->getOverlayState(), 1);

    const auto shade = layout->findColour (StyleColourIds::shade);
    const auto background = layout->findColour (StyleColourIds::background);
    // The panel paints nothing of its own, so the veiled pixel is the background under the shade
    // at a third of its strength.
    const auto veiled = background.overlaidWith (shade.withAlpha (0.33f));
    EXPECT_NEAR (brightnessAt (200, 150), veiled.getPerceivedBrightness(), 0.03f);
    EXPECT_NE (brightnessAt (200, 150), on);
    // The toolbar has to stay clear, since its button is the way to switch the effect on again.
    EXPECT_NEAR (brightnessAt (200, 12), toolbarOn, 0.02f);

    effect.liveParam.setParamValue (1.0f);
    layout->timerCallback();
    // Live mode has an overlay state of its own, different from plainly switched off.
    EXPECT_EQ (layout->getOverlayState(), 2);
    effect.liveParam.setParamValue (0.0f);
}

TEST (EditorWindow, OpensAtTheStoredWidthAndSettlesFourPixelsBelowTheScaledLayout)
{
    widgets_test::StyleScope style;
    // A 592 x 371 panel makes a 600 x 400 layout.
    PanelEffect effect ("WindowWidth", 592, 371);
    // Stored before the editor is built, because the width is read when it opens.
    settingsOf ("WindowWidth").setProperty ("width", 900, nullptr);
    {
        AP_Editor editor (effect.createNativeUI(), &effect);
        EXPECT_EQ (editor.getLayout().getBounds(), juce::Rectangle<int> (0, 0, 600, 400));
        EXPECT_EQ (editor.getWidth(), 900);
        // The scale is 900 / 600 = 1.5, so the height is 400 * 1.5 + 4 = 604. The 4 extra pixels
        // are not scaled.
        EXPECT_EQ (editor.getHeight(), 604);
        const auto transform = editor.getLayout().getTransform();
        // The transform only scales: the same factor both ways, with no shear and no offset.
        EXPECT_FLOAT_EQ (transform.mat00, 1.5f);
        EXPECT_FLOAT_EQ (transform.mat11, 1.5f);
        EXPECT_EQ (transform.mat01, 0.0f);
        EXPECT_EQ (transform.mat02, 0.0f);
        // Child 0 is the rearmost, so whatever else the window holds lies in front of the layout.
        EXPECT_EQ (editor.getChildComponent (0), &editor.getLayout());

        // Showing the favourites grows the layout by 37 pixels and the window follows at the same scale.
        editor.getLayout().favoritesButton.triggerClick();
        cantrel::test::pumpFor (10);
        // 400 + 37 = 437, times 1.5 is 655.5, plus 4 and cut to a whole number gives 659.
        EXPECT_EQ (editor.getHeight(), (int) (437 * 1.5f + 4));
    }

    // Without a stored width the window opens at the panel's width; a window without miniview support that
    // is made narrower snaps back to the layout's size.
    PanelEffect fresh ("WindowFresh", 620, 420);
    AP_Editor editor (fresh.createNativeUI(), &fresh);
    EXPECT_EQ (editor.getWidth(), 620);
    // The scale is 620 / 628, slightly below 1: 449 shrinks to 443.28, and with the 4 pixels the
    // height is cut to 447.
    EXPECT_EQ (editor.getHeight(), (int) (449.0f * (620.0f / 628.0f) + 4.0f));
    EXPECT_EQ (editor.getConstrainer()->getMinimumWidth(), 628);
    // Up to two and a half times the layout, 1570 pixels here.
    EXPECT_EQ (editor.getConstrainer()->getMaximumWidth(), (int) (2.5 * 628));
    // The ratio is that of the layout alone, without the 4 extra pixels of the window.
    EXPECT_NEAR (editor.getConstrainer()->getFixedAspectRatio(), 628.0 / 449.0, 1e-9);
    // 400 is below the minimum of 628, so this request ends at scale 1 with a height of 449 + 4.
    editor.setSize (400, 300);
    EXPECT_EQ (editor.getBounds(), juce::Rectangle<int> (0, 0, 628, 449 + 4));
    EXPECT_FALSE (editor.getLayout().miniview);
}

TEST (EditorWindow, GrowingTheWindowKeepsItsShapeAndStopsAtTheDisplaysEdge)
{
    widgets_test::StyleScope style;
    if (!haveDisplay())
        GTEST_SKIP() << "needs a display";
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    ASSERT_NE (display, nullptr);
    // The user area leaves out what the system keeps for itself, such as a task bar.
    const auto area = display->userArea;

    // From where the window's top edge starts, how far its bottom-right corner is dragged, and whether the
    // display's edge is in the way.
    const struct
    {
        // The window starts 447 high. Doubled it needs 894 pixels but has 600, so it is stopped.
        // At 1.1 it needs 491 of 900 and fits. At 1.5 it needs 670 of 500 and is stopped.
        int topFromBottom;
        float growth;
        bool stopped;
    } rows[] = {{600, 2.0f, true}, {900, 1.1f, false}, {500, 1.5f, true}};
    for (const auto& row : rows)
    {
        // Each its own product, so that none opens at the width the last one stored.
        PanelEffect effect ("WindowGrow" + juce::String (row.topFromBottom), 620, 420);
        AP_Editor editor (effect.createNativeUI(), &effect);
        const auto ratio = 628.0 / 449.0;
        ASSERT_TRUE (showOnDesktop (
            editor, {area.getX() + 100, area.getBottom() - row.topFromBottom, editor.getWidth(), editor.getHeight()}));
        // Read after showing, so that the comparison starts from where the window really is.
        const auto start = editor.getScreenBounds();

        // What the window's corner does with a drag.
        const auto wanted = editor.getBounds().withSize ((int) ((float) start.getWidth() * row.growth),
                                                         (int) ((float) start.getHeight() * row.growth));
        // The four flags stand for top, left, bottom and right. With only the last two set this is
        // a drag of the bottom-right corner, so the top-left corner has to stay put.
        editor.getConstrainer()->setBoundsForComponent (&editor, wanted, false, false, true, true);
        cantrel::test::pumpFor (20);

        const auto now = editor.getScreenBounds();
        EXPECT_GT (now.getWidth(), start.getWidth()) << row.topFromBottom;
        EXPECT_EQ (now.getPosition(), start.getPosition()) << row.topFromBottom;
        // The layout keeps its shape; the window is four pixels taller than the scaled layout.
        EXPECT_NEAR ((double) now.getWidth() / ratio + 4.0, now.getHeight(), 2.0) << row.topFromBottom;
        if (row.stopped)
        {
            EXPECT_LE (now.getBottom(), area.getBottom()) << row.topFromBottom;
            // Stopping alone is not enough: the window has to use the room it has, to within 8
            // pixels.
            EXPECT_GE (now.getBottom(), area.getBottom() - 8) << row.topFromBottom << ": stopped short of the edge";
        }
        else
        {
            EXPECT_NEAR (now.getWidth(), wanted.getWidth(), 2) << row.topFromBottom;
        }
        // Taken off the screen before the next row opens its own window.
        editor.removeFromDesktop();
    }
}

TEST (EditorWindow, AMiniviewPanelIsShownAloneInASmallWindow)
{
    widgets_test::StyleScope style;
    PanelEffect effect ("WindowMini", 620, 420, true);
    AP_Editor editor (effect.createNativeUI(), &effect);
    // A quarter of the layout: 628 / 4 = 157, and 449 / 4 = 112.25, cut to 112.
    EXPECT_EQ (editor.getConstrainer()->getMinimumWidth(), 157);
    EXPECT_EQ (editor.getConstrainer()->getMinimumHeight(), 112);

    editor.setSize (314, 224);
    EXPECT_TRUE (editor.getLayout().miniview);
    EXPECT_EQ (editor.getBounds(), juce::Rectangle<int> (0, 0, 314, 224));
    // In this mode the panel fills the window, without margins, toolbar or the 4 extra pixels
    // below.
    EXPECT_EQ (editor.getLayout().getPanel()->getBounds(), juce::Rectangle<int> (0, 0, 314, 224));
    // Nothing of the toolbar floats over the panel.
    for (auto* child : editor.getLayout().getChildren())
    {
        // Other children may still be visible, but none may both overlap the panel and be kept on
        // top of it.
        if (child != editor.getLayout().getPanel() && child->isVisible())
        {
            EXPECT_FALSE (child->getBounds().intersects (editor.getLayout().getPanel()->getBounds())
                          && child->isAlwaysOnTop())
                << child->getName() << " " << typeid (*child).name();
        }
    }

    // Back at the layout's own size the normal arrangement returns, and the recorder with it.
    editor.setSize (628, 449);
    EXPECT_FALSE (editor.getLayout().miniview);
    EXPECT_EQ (editor.getLayout().getPanel()->getBounds(), juce::Rectangle<int> (4, 25, 620, 420));
    ASSERT_NE (editor.getLayout().recorder, nullptr);
    EXPECT_TRUE (editor.getLayout().recorder->isVisible());
}

TEST (EditorWindow, ClosingStoresLookAndSizeAndTheNextMasterEditorOpensInThatColour)
{
    widgets_test::StyleScope style;
    PanelEffect effect ("WindowColour", 620, 420);
    effect.setAsMasterProcessor (true);
    const auto chosen = juce::Colour::fromHSV (0.8f, 0.5f, 0.4f, 1.0f);
    {
        // The inner block closes the editor at its end, which is when the look and the size are
        // stored. The checks below rely on that.
        AP_Editor editor (effect.createNativeUI(), &effect);
        style.sheet.buildColors (chosen);
        // 942 / 628 = 1.5. The 600 passed here does not hold: the stored height is worked out from
        // the scale as 449 * 1.5 + 4, cut to 677.
        editor.setSize (942, 600);
    }
    auto settings = settingsOf ("WindowColour");
    const auto stored = settings.getProperty ("UISeedColor").toString();
    // Eight lower-case hex digits, two each for alpha, red, green and blue, which
    // Colour::fromString reads back.
    EXPECT_EQ (stored.length(), 8);
    EXPECT_TRUE (stored.containsOnly ("0123456789abcdef"));
    EXPECT_EQ (juce::Colour::fromString (stored), style.sheet.findColour (StyleColourIds::seed));
    EXPECT_TRUE (settings.hasProperty ("contrast"));
    EXPECT_TRUE (settings.hasProperty ("sat"));
    EXPECT_EQ ((int) settings.getProperty ("width"), 942);
    EXPECT_EQ ((int) settings.getProperty ("height"), (int) (449.0f * 1.5f + 4.0f));

    // Moves the sheet to another colour, so that finding the stored one afterwards proves that the
    // new editor applied it.
    style.sheet.buildColors (juce::Colours::teal);
    {
        AP_Editor editor (effect.createNativeUI(), &effect);
        EXPECT_EQ (style.sheet.findColour (StyleColourIds::seed).toString(), stored);
        EXPECT_EQ (editor.getWidth(), 942);
    }

    // A processor that is not the master keeps the colour its editor was seeded with.
    PanelEffect member ("WindowColour", 620, 420);
    style.sheet.buildColors (juce::Colours::teal);
    const auto teal = style.sheet.findColour (StyleColourIds::seed);
    AP_Editor editor (member.createNativeUI(), &member);
    EXPECT_EQ (style.sheet.findColour (StyleColourIds::seed), teal);
    effect.setAsMasterProcessor (false);
}

TEST (EditorWindow, PlainKeysStayInTheEditorAndOthersReachTheHost)
{
    widgets_test::StyleScope style;
    PanelEffect effect ("WindowKeys", 620, 420);
    AP_Editor editor (effect.createNativeUI(), &effect);
    // Returning true uses the key up in the editor, and false passes it on. A shortcut, the space
    // bar and the arrows have to pass, as hosts use them for their own commands.
    EXPECT_TRUE (editor.keyPressed (juce::KeyPress ('q')));
    EXPECT_FALSE (editor.keyPressed (juce::KeyPress ('s', juce::ModifierKeys::commandModifier, 0)));
    EXPECT_FALSE (editor.keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)));
    EXPECT_FALSE (editor.keyPressed (juce::KeyPress (juce::KeyPress::leftKey)));
}

TEST (EditorWindow, InLiveModeAPressAnywhereHoldsTheEffectOn)
{
    widgets_test::StyleScope style;
    if (!haveDisplay())
        GTEST_SKIP() << "needs a display";

    PanelEffect effect ("WindowLive", 620, 420);
    auto* editor = new AP_Editor (effect.createNativeUI(), &effect);
    std::unique_ptr<AP_Editor> owner (editor);
    ASSERT_TRUE (showOnDesktop (*editor, {100, 100, editor->getWidth(), editor->getHeight()}));
    auto& panel = *editor->getLayout().getPanel();

    // The panel's listeners hear the release before the editor does: they see the state the press left.
    struct ReleaseWatch : juce::MouseListener
    {
        // Notes the switch at the moment of release, the only time the effect of the press can be
        // seen, since the editor then undoes it.
        void mouseUp (const juce::MouseEvent&) override { enabledWhileDown = effect->enabledParam.getValue(); }
        PanelEffect* effect = nullptr;
        // Neither on nor off, so a release that never arrives fails the checks.
        float enabledWhileDown = -1.0f;
    } watch;
    watch.effect = &effect;
    panel.addMouseListener (&watch, false);

    // The effect starts switched off in live mode: the press has to switch it on and the release
    // off again.
    effect.enabledParam.setParamValue (0.0f);
    effect.liveParam.setParamValue (1.0f);
    realClick (panel, {100, 100});
    EXPECT_EQ (watch.enabledWhileDown, 1.0f);
    EXPECT_EQ (effect.enabledParam.getValue(), 0.0f);

    effect.liveParam.setParamValue (0.0f);
    realClick (panel, {100, 100});
    // The watch still held 1 from the first click, so a 0 also proves that this release was heard.
    EXPECT_EQ (watch.enabledWhileDown, 0.0f);
    EXPECT_EQ (effect.enabledParam.getValue(), 0.0f);
    // The watch is destroyed before the editor, so it must not stay registered with the panel.
    panel.removeMouseListener (&watch);
    effect.enabledParam.setParamValue (1.0f);
}

//==============================================================================
TEST (EditorMenu, OffersTheItemsOfTheWrapperAndTheUser)
{
    // Ids 1, 3 and 4 are there for everyone, 2 only in the standalone and undefined wrappers, and
    // 6 to 13 only for a maintainer. The cases combine both conditions.
    widgets_test::StyleScope style;
    juce::SharedResourcePointer<MySharedData> shared;
    struct Case
    {
        juce::AudioProcessor::WrapperType wrapper;
        bool maintainer;
        juce::Array<int> ids;
    };
    const Case cases[] = {
        {juce::AudioProcessor::wrapperType_Standalone, false, {1, 2, 3, 4}},
        {juce::AudioProcessor::wrapperType_Undefined, false, {1, 2, 3, 4}},
        {juce::AudioProcessor::wrapperType_VST3, false, {1, 3, 4}},
        {juce::AudioProcessor::wrapperType_LV2, true, {1, 3, 4, 6, 7, 8, 9, 10, 11, 12, 13}},
        {juce::AudioProcessor::wrapperType_Standalone, true, {1, 2, 3, 4, 6, 7, 8, 9, 10, 11, 12, 13}},
    };
    for (const auto& c : cases)
    {
        makeMaintainer (c.maintainer);
        // The next processor to be constructed takes over this type, so it is set just before the
        // effect and put back right after. Otherwise later effects would inherit it.
        juce::AudioProcessor::setTypeOfNextNewPlugin (c.wrapper);
        PanelEffect effect ("MenuItems", 620, 420);
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        auto layout = layoutFor (effect);
        EXPECT_EQ (menuIds (layout->buildMainMenu()), c.ids) << c.wrapper << " " << c.maintainer;
    }

    // A maintainer's item chosen by anybody else does nothing.
    makeMaintainer (false);
    PanelEffect effect ("MenuItems", 620, 420);
    auto layout = layoutFor (effect);
    // Item 12 toggles this flag. Its first value is kept, so the checks hold whichever way it
    // starts.
    const bool painting = shared->noGraphPainting;
    myMenuCallback (12, layout.get());
    EXPECT_EQ (shared->noGraphPainting, painting);
    makeMaintainer (true);
    myMenuCallback (12, layout.get());
    EXPECT_EQ (shared->noGraphPainting, !painting);
    // Toggles the shared flag back while the user still has the right to do so.
    myMenuCallback (12, layout.get());
    makeMaintainer (false);
    // Removes the user that makeMaintainer entered, so that later tests do not see it.
    shared->getUserData().removeProperty ("email", nullptr);
}

TEST (EditorMenu, ColorsAddsAShifterAtTheTopCentreAndModsShowsTheStrip)
{
    widgets_test::StyleScope style;
    PanelEffect effect ("MenuColours", 620, 420);
    auto layout = layoutFor (effect);

    // Each choice adds another shifter, so the second round must find two, both in the same place.
    for (int i = 1; i <= 2; ++i)
    {
        myMenuCallback (3, layout.get());
        int shifters = 0;
        for (auto* child : layout->getChildren())
            if (auto* shifter = dynamic_cast<ColorShifter*> (child))
            {
                ++shifters;
                // 150 wide and centred: 314 - 75 = 239 from the left.
                EXPECT_EQ (shifter->getBounds(), juce::Rectangle<int> (628 / 2 - 75, 0, 150, 150));
                EXPECT_EQ (shifter->getColour().getHue(), style.sheet.findColour (StyleColourIds::seed).getHue());
            }
        EXPECT_EQ (shifters, i);
    }

    EXPECT_FALSE (layout->getModRow()->isVisible());
    myMenuCallback (4, layout.get());
    EXPECT_TRUE (layout->getModRow()->isVisible());
    // The strip adds 154 pixels to the 449: its 150 and a gap of 2 on either side.
    EXPECT_EQ (layout->getHeight(), 603);

    // Dismissing the menu, or an id without an action, changes nothing.
    for (const int id : {0, -1, 5, 14})
        myMenuCallback (id, layout.get());
    EXPECT_EQ (layout->getHeight(), 603);

    for (auto* child : layout->getChildren())
        if (dynamic_cast<ColorShifter*> (child) != nullptr)
            delete child;
}

TEST (EditorMenu, ColorsChosenWithThePointerOpensAShifterThatStays)
{
    widgets_test::StyleScope style;
    if (!haveDisplay())
        GTEST_SKIP() << "needs a display";
    // Views hold back their repaints until the interface counts as painted, so this has to come
    // before anything is clicked.
    ASSERT_TRUE (waitForPaintedInterface());
    Desk desk;
    ASSERT_TRUE (desk.isOpen()) << "the display or the server's test extension cannot be reached";

    PanelEffect effect ("MenuColoursByPointer", 620, 420);
    AP_Editor editor (effect.createNativeUI(), &effect);
    ASSERT_TRUE (showOnDesktop (editor, {200, 100, editor.getWidth(), editor.getHeight()}));
    cantrel::test::pumpFor (300);
    // Searches everything on the desktop, because the shifter opened by pointer need not be a
    // child of the layout.
    auto shifterOnDesktop = []
    { return findOnDesktop ([] (juce::Component& c) { return dynamic_cast<ColorShifter*> (&c) != nullptr; }); };
    ASSERT_EQ (shifterOnDesktop(), nullptr);

    // Something of the editor holds the focus before the menu opens, as it does after any click in it.
    editor.getLayout().enabledButton->setWantsKeyboardFocus (true);
    // Puts the focus where it could return to when the menu closes. The shifter has to survive
    // that change.
    editor.getLayout().enabledButton->grabKeyboardFocus();

    desk.moveTo (editor.getLayout().menuButton.getScreenBounds().getCentre());
    desk.click (Button1);
    juce::Component* item = nullptr;
    ASSERT_TRUE (cantrel::test::pumpUntil (
        [&]
        {
            // Searched again on each turn of the wait, since the menu's items exist only once it
            // has opened.
            item = findOnDesktop (
                [] (juce::Component& c)
                {
                    auto* custom = dynamic_cast<CustomMenuItem*> (&c);
                    return custom != nullptr && custom->text == "Colors";
                });
            return item != nullptr;
        },
        3000))
        << "the toolbar menu did not open";
    desk.moveTo (item->getScreenBounds().getCentre());
    desk.click (Button1);

    // Becomes null when the component is deleted, which is how a shifter that closes by itself is
    // noticed below.
    juce::Component::SafePointer<juce::Component> shifter;
    ASSERT_TRUE (cantrel::test::pumpUntil (
        [&]
        {
            shifter = shifterOnDesktop();
            return shifter != nullptr;
        },
        3000))
        << "choosing Colors opened no colour shifter";
    // Half a second for late focus changes and messages. The check before this proves only that
    // the shifter opened.
    cantrel::test::pumpFor (500);
    ASSERT_NE (shifter, nullptr) << "the colour shifter closed by itself";
    EXPECT_TRUE (shifter->isShowing());
    // The argument true also accepts focus in one of the shifter's children.
    EXPECT_TRUE (shifter->hasKeyboardFocus (true));

    desk.moveTo ({10, 1190});
    delete shifter.getComponent();
    editor.removeFromDesktop();
    cantrel::test::pumpFor (100);
}

//==============================================================================
TEST (EditorMetronome, TwoTapsSetTheTempoAndAPendingTapExpires)
{
    widgets_test::StyleScope style;
    juce::SharedResourcePointer<MySharedData> shared;
    MetronomeWidget metronome;
    double now = 10000.0;
    // The widget takes its time from here, so taps can be any distance apart without waiting.
    metronome.clock = [&] { return now; };
    auto tempo = [&] { return *shared->playHead.getPosition()->getBpm(); };

    struct Case
    {
        double apartMs, bpm;
    };
    // The tempo is 60000 divided by the distance in milliseconds: 500 gives 120, and 1900 gives
    // about 31.6.
    for (const auto& c : {Case{500.0, 120.0}, Case{100.0, 300.0}, Case{1000.0, 60.0}, Case{1900.0, 60000.0 / 1900.0}})
    {
        metronome.tapButton.triggerClick();
        cantrel::test::pumpFor (5);
        EXPECT_TRUE (metronome.isTapPending());
        // Gold marks the button while the first tap waits for its partner.
        EXPECT_EQ (metronome.tapButton.findColour (juce::TextButton::buttonOnColourId), juce::Colours::gold);
        now += c.apartMs;
        metronome.tapButton.triggerClick();
        cantrel::test::pumpFor (5);
        EXPECT_FALSE (metronome.isTapPending());
        EXPECT_NEAR (tempo(), c.bpm, 1e-3) << c.apartMs;
        // Keeps the pairs well apart, so that no tap is paired with one from the case before.
        now += 5000.0;
    }

    // 2500 ms apart, the first tap has expired at the timer's check and the second arms again.
    shared->playHead.setBpm (133.0f);
    metronome.tapButton.triggerClick();
    cantrel::test::pumpFor (5);
    now += 2500.0;
    // The tap is dropped in the timer's check, so the check has to run between the two taps.
    metronome.timerCallback();
    EXPECT_FALSE (metronome.isTapPending());
    metronome.tapButton.triggerClick();
    cantrel::test::pumpFor (5);
    EXPECT_TRUE (metronome.isTapPending());
    EXPECT_EQ (tempo(), 133.0);
    EXPECT_EQ (metronome.tempoLabel.getText(), "133");
    // The play head is shared, so the tempo is put back for the tests that follow.
    shared->playHead.setBpm (120.0f);
}

TEST (EditorMetronome, TypedTempiAreClampedAndTheDisplayLightsTheBeatsOfTheBar)
{
    widgets_test::StyleScope style;
    juce::SharedResourcePointer<MySharedData> shared;
    MetronomeWidget metronome;
    struct Typed
    {
        const char* text;
        double bpm;
    };
    // The limits are 20 and 300. Text without a number ends at the lower one.
    for (const auto& c : {Typed{"10", 20.0}, Typed{"abc", 20.0}, Typed{"999", 300.0}, Typed{"87", 87.0}})
    {
        // The synchronous notification makes the label's listener run before the tempo is read in
        // the next line.
        metronome.tempoLabel.setText (c.text, juce::sendNotificationSync);
        EXPECT_EQ (*shared->playHead.getPosition()->getBpm(), c.bpm) << c.text;
    }
    shared->playHead.setBpm (120.0f);

    // Beat 7.5 in bars of 3 is 1.5 beats into its bar, so the last lit cell is 1.
    EXPECT_EQ (MetronomeDisplay::lastLitCell (7.5, 3), 1);
    EXPECT_EQ (MetronomeDisplay::lastLitCell (0.0, 4), 0);
    EXPECT_EQ (MetronomeDisplay::lastLitCell (3.99, 4), 3);
    EXPECT_EQ (MetronomeDisplay::lastLitCell (4.0, 4), 0);
    // Before the start, and in a bar without beats, no cell is lit, which is written as -1.
    EXPECT_EQ (MetronomeDisplay::lastLitCell (-1.5, 4), -1);
    EXPECT_EQ (MetronomeDisplay::lastLitCell (5.0, 0), -1);

    metronome.setSize (130, 21);
    // The parts follow each other without gaps: 25 + 30 = 55, 55 + 40 = 95 and 95 + 32 = 127,
    // which leaves 3 pixels at the right.
    EXPECT_EQ (metronome.tapButton.getBounds(), juce::Rectangle<int> (25, 2, 30, 17));
    EXPECT_EQ (metronome.tempoLabel.getBounds(), juce::Rectangle<int> (55, 3, 40, 15));
    EXPECT_EQ (metronome.display.getBounds(), juce::Rectangle<int> (95, 4, 32, 13));
}

//==============================================================================
TEST (EditorQuickLaunch, RowsShowAsManySlotsAsFit)
{
    widgets_test::StyleScope style;
    PanelEffect effect ("QuickRows", 620, 420);
    PresetQuickLaunch row (&effect);
    struct Case
    {
        int width, shown, slotWidth;
    };
    // The slots share the width less 4 at each side: (350 - 8) / 4 = 85.5, cut to 85, and (950 -
    // 8) / 9 = 104.7, cut to 104.
    for (const auto& c : {Case{350, 4, 85}, Case{620, 6, 102}, Case{950, 9, 104}, Case{1200, 10, 119}})
    {
        row.setSize (c.width, 35);
        int shown = 0;
        for (int i = 0; i < InternalPlugin::numFavorites; ++i)
            if (row.getButton (i)->isVisible())
            {
                ++shown;
                EXPECT_EQ (row.getButton (i)->getWidth(), c.slotWidth) << c.width;
                // Positions come from the uncut share, so rounding does not add up along the row:
                // slot 1 at width 350 starts at 4 + 85.5, cut to 89. The width is set to 0 to
                // leave it out of this comparison.
                EXPECT_EQ (row.getButton (i)->getBounds().withWidth (0),
                           juce::Rectangle<int> ((int) (4 + i * (float) (c.width - 8) / (float) c.shown), 4, 0, 27));
            }
        EXPECT_EQ (shown, c.shown) << c.width;
    }
}

TEST (EditorQuickLaunch, EachClickReachesTheProcessorAtOnce)
{
    widgets_test::StyleScope style;
    PanelEffect effect ("QuickClicks", 620, 420);
    // The current preset's name is read from this property, and it is what an empty slot stores
    // when clicked.
    effect.state.setProperty ("loaded_preset", "Warm Ring", nullptr);
    ASSERT_EQ (effect.getCurrentPresetName(), "Warm Ring");

    // Two rows on one effect, as with two open editors. They have to agree through the processor.
    auto first = std::make_unique<PresetQuickLaunch> (&effect);
    auto second = std::make_unique<PresetQuickLaunch> (&effect);
    first->setSize (620, 35);
    second->setSize (620, 35);
    // Only the place of the press matters. In a slot 102 wide, x = 20 falls on the name and x =
    // 100 on the part at the right edge that clears.
    auto click = [] (PresetQuickLaunch& row, int slot, int x)
    {
        auto& b = *row.getButton (slot);
        b.mouseDown (widgets_test::mouseEvent (b, {(float) x, 10.0f}, {(float) x, 10.0f}));
    };

    click (*first, 0, 20);
    EXPECT_EQ (effect.getFavorite (0), "Warm Ring");
    EXPECT_EQ (second->getButton (0)->getPresetName(), "Warm Ring");

    // The other row clears it, and closing the first row later does not bring it back.
    click (*second, 0, 100);
    EXPECT_EQ (effect.getFavorite (0), "");
    // Closing a row must not write its own older view of the slots back to the processor.
    first.reset();
    second.reset();
    EXPECT_EQ (effect.getFavorite (0), "");

    // A click on a filled slot's name loads its preset.
    PresetQuickLaunch row (&effect);
    row.setSize (620, 35);
    effect.setFavorite (3, "Cold Ring");
    // Lowered after the slot is filled, so that only the click can raise it.
    effect.presetLoadRequested = false;
    click (row, 3, 20);
    EXPECT_TRUE (effect.presetLoadRequested);
    EXPECT_EQ (effect.getFavorite (3), "Cold Ring");
}

TEST (EditorQuickLaunch, NamesThatCouldLeaveThePresetFoldersShowAsEmptySlotsAndLoadNothing)
{
    widgets_test::StyleScope style;
    PanelEffect effect ("QuickUnsafe", 620, 420);
    // Fills the list directly and so bypasses setFavorite, as names from a stored file might. The
    // check has to work on reading too.
    effect.favorites.clear();
    for (const auto* name : {"../../etc/passwd", "a/b", "a\\b", "..", "", "   ", "Fine Name", "/abs", "x..y", "Ok"})
        effect.favorites.add (name);

    // Separators, two dots in a row and blank names are turned down, even in \"x..y\". Ordinary
    // names keep their slot numbers, so a refused name does not move the others up.
    const juce::StringArray expected{"", "", "", "", "", "", "Fine Name", "", "", "Ok"};
    for (int i = 0; i < InternalPlugin::numFavorites; ++i)
        EXPECT_EQ (effect.getFavorite (i), expected[i]) << i;

    PresetQuickLaunch row (&effect);
    row.setSize (1200, 35);
    effect.presetLoadRequested = false;
    auto& b = *row.getButton (0);
    b.mouseDown (widgets_test::mouseEvent (b, {20.0f, 10.0f}, {20.0f, 10.0f}));
    // Slot 0 holds a path in the list, yet a click on it must not ask for a preset.
    EXPECT_FALSE (effect.presetLoadRequested);

    // The same rule applies on writing. Index 10 lies just past the ten slots here, and -1 before
    // the first.
    effect.setFavorite (2, "../up");
    EXPECT_EQ (effect.getFavorite (2), "");
    effect.setFavorite (10, "../up");
    effect.setFavorite (-1, "Out Of Range");
    EXPECT_EQ (effect.getFavorite (10), "");
    EXPECT_EQ (effect.getFavorite (-1), "");
}

TEST (EditorQuickLaunch, ASlotPastTheListIsAppendedAndOnlyTheTenStoredSlotsReachTheSettings)
{
    PanelEffect effect ("QuickAppend", 620, 420);
    effect.setAsMasterProcessor (true);
    effect.loadSettingsIfNeeded();
    // The settings load in the background. A favourite set before they arrive could be replaced by
    // the loaded ones, so the test waits for a property that shows they are there.
    ASSERT_TRUE (cantrel::test::pumpUntil (
        [&] { return !effect.isLoading() && effect.settings.hasProperty ("pluginName"); }, 5000));
    effect.setFavorite (9, "Ninth");

    // Slots 0 to 9 exist, so this one is appended and the list grows to eleven.
    effect.setFavorite (10, "Extra");
    EXPECT_EQ (effect.getFavorite (10), "Extra");

    // Past the end means at the end: slot 25 of an eleven-slot list is slot 11.
    effect.setFavorite (25, "Later");
    EXPECT_EQ (effect.getFavorite (11), "Later");
    EXPECT_EQ (effect.getFavorite (25), "");
    EXPECT_EQ (effect.favorites.size(), 12);

    // A negative index is ignored and must not count as the end of the list.
    effect.setFavorite (-3, "Nowhere");
    EXPECT_EQ (effect.favorites.size(), 12);
    EXPECT_EQ (effect.getFavorite (9), "Ninth");

    juce::MemoryBlock bytes;
    // Reads the file itself, since the tree in memory would not show what was written.
    ASSERT_TRUE (MySharedData::getSettingsFileFor ("QuickAppend").loadFileAsData (bytes));
    const auto stored = juce::ValueTree::readFromData (bytes.getData(), bytes.getSize());
    EXPECT_EQ (stored.getProperty ("favorite9").toString(), "Ninth");
    // 25 is checked as well as 10 and 11, because it is the index the caller asked for.
    for (const auto* key : {"favorite10", "favorite11", "favorite25"})
        EXPECT_FALSE (stored.hasProperty (key)) << key;
    effect.setAsMasterProcessor (false);
}

TEST (EditorQuickLaunch, LoadingTheSettingsTwiceKeepsEachFavouriteInItsSlot)
{
    PanelEffect effect ("QuickSettings", 620, 420);
    auto settings = settingsOf ("QuickSettings");
    for (int i = 0; i < InternalPlugin::numFavorites; ++i)
        settings.setProperty ("favorite" + juce::String (i), "Preset " + juce::String (i), nullptr);

    effect.loadSettings();
    // The second load has to replace the list. If it appended, there would be twenty entries.
    effect.loadSettings();
    EXPECT_EQ (effect.favorites.size(), InternalPlugin::numFavorites);
    for (int i = 0; i < InternalPlugin::numFavorites; ++i)
        EXPECT_EQ (effect.getFavorite (i), "Preset " + juce::String (i));
}

TEST (EditorQuickLaunch, AMastersFavouriteIsInItsSettingsFileAtOnce)
{
    PanelEffect effect ("QuickFile", 620, 420);
    effect.setAsMasterProcessor (true);
    effect.loadSettingsIfNeeded();
    ASSERT_TRUE (cantrel::test::pumpUntil (
        [&] { return !effect.isLoading() && effect.settings.hasProperty ("pluginName"); }, 5000));

    effect.setFavorite (4, "Night Bells");
    // No messages are pumped between setting the favourite and reading the file, so the write has
    // to be finished when setFavorite returns.
    const auto file = MySharedData::getSettingsFileFor ("QuickFile");
    ASSERT_TRUE (file.existsAsFile());
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    const auto stored = juce::ValueTree::readFromData (bytes.getData(), bytes.getSize());
    EXPECT_EQ (stored.getProperty ("favorite4").toString(), "Night Bells");
    effect.setAsMasterProcessor (false);
}

//==============================================================================
TEST (EditorNotification, ShowsOnlyWhileSavingOrUploadingAndNeverTakesAClick)
{
    widgets_test::StyleScope style;
    struct Case
    {
        bool downloading, uploading, loading, saving;
        const char* text;
    };
    // The rows fix the order of precedence: a download silences everything, an upload shows even
    // while loading and saving, and loading silences saving.
    const Case cases[] = {{false, false, false, false, ""},
                          {true, true, false, true, ""},
                          {false, true, true, true, ". Uploading ."},
                          {false, false, true, true, ""},
                          {false, false, false, true, ". Saving ."}};
    for (const auto& c : cases)
        EXPECT_EQ (NotificationScreen::messageFor (c.downloading, c.uploading, c.loading, c.saving, 0), c.text);
    // The counter n puts n + 1 dots on each side, so 2 gives \"... Saving ...\".
    for (int n = 0; n < 4; ++n)
        EXPECT_EQ (NotificationScreen::messageFor (false, false, false, true, n),
                   juce::String::repeatedString (".", n + 1) + " Saving " + juce::String::repeatedString (".", n + 1));

    PanelEffect effect ("Notify", 620, 420);
    auto layout = layoutFor (effect);
    auto& screen = *layout->notificationScreen;
    // Both start as true, so a false afterwards must come from the screen.
    bool clicks = true, childClicks = true;
    screen.getInterceptsMouseClicks (clicks, childClicks);
    EXPECT_FALSE (clicks);
    EXPECT_FALSE (childClicks);

    // The screen changes only in its timer, which is called by hand here and after each change of
    // state.
    screen.timerCallback();
    EXPECT_FALSE (screen.isVisible());
    effect.savingNow = true;
    screen.timerCallback();
    EXPECT_TRUE (screen.isVisible());
    EXPECT_EQ (screen.getBounds(), layout->getLocalBounds());
    const int counter = screen.getCounter();
    screen.timerCallback();
    // The counter runs from 0 to 3 and starts again, in step with the one to four dots.
    EXPECT_EQ (screen.getCounter(), (counter + 1) % 4);

    // Over a dimmed layout, the message box sits in the middle.
    const auto image = layout->createComponentSnapshot (layout->getLocalBounds(), true, 1.0f);
    // 30 pixels below the centre of the 628 x 449 layout, inside the box. The pixel it is compared
    // with, at (20, 200), lies on the dimmed layout outside it.
    const auto boxColour = image.getPixelAt (314, 224 + 30);
    EXPECT_GT (std::abs (boxColour.getPerceivedBrightness() - image.getPixelAt (20, 200).getPerceivedBrightness()),
               0.01f);

    effect.savingNow = false;
    // An upload has to bring the message up without any saving going on.
    effect.api.isUploading = true;
    screen.timerCallback();
    EXPECT_TRUE (screen.isVisible());
    effect.api.isUploading = false;
    screen.timerCallback();
    EXPECT_FALSE (screen.isVisible());
}

TEST (EditorWindow, TheWholeEditorOnScreen)
{
    widgets_test::StyleScope style;
    if (!haveDisplay())
        GTEST_SKIP() << "needs a display";

    // The product's own palette, with a modulator in the strip.
    style.sheet.buildColors (juce::Colours::aquamarine.withBrightness (0.1f).withSaturation (0.1f));
    PanelEffect effect ("WindowShot", 620, 420);
    // Gives the strip something to show in the picture.
    effect.addMod (AutoMod::LFO);
    AP_Editor editor (effect.createNativeUI(), &effect);
    editor.getLayout().favoritesButton.triggerClick();
    editor.getLayout().setModBarVisible (true);
    editor.getLayout().showAudioLevels (true, true);
    effect.setFavorite (0, "Warm Ring");
    ASSERT_TRUE (showOnDesktop (editor, {50, 50, editor.getWidth(), editor.getHeight()}));
    // Lets the posted click on the favourites button take effect and the window paint itself
    // before the checks and the picture.
    cantrel::test::pumpFor (300);
    EXPECT_TRUE (editor.getLayout().getModRow()->isShowing());
    EXPECT_TRUE (editor.getLayout().quickLaunch->isShowing());
    cantrel::test::saveScreenshot (editor, "editor-window");
}
