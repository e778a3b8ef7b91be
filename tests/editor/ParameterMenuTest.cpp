/*
 * Checks the context menu of a MIDI-mappable parameter and the editor panel that the menu opens.
 * getMidiParamMenu builds a menu whose entries are known by item id, and myMenuCallback receives
 * such an id together with a knob, so the tests read ids from one and feed them to the other.
 * Windows opened this way are found by scanning the JUCE desktop, and a test that opens one
 * deletes it or proves that it closed, because a leftover would be found by the next scan. Tests
 * that need real windows skip without a display; the others work on components that are never
 * shown.
 */
#include "EditorTestWorld.h"
#include "editor/Screen.h"
#include "parameters/MidiMessageParsed.h"
#include "strip/ModLinkViewer.h"
#include "ui/HM_Slider.h"
#include "ui/ParameterEditor.h"
#include "ui/SettingsWindow.h"

using namespace editor_test;

namespace
{
// Lists the top level alone: a submenu counts as one entry under its own caption, and separators
// are dropped so that an index counts real entries.
std::vector<std::pair<int, juce::String>> topLevelItems (const juce::PopupMenu& menu)
{
    std::vector<std::pair<int, juce::String>> items;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (!it.getItem().isSeparator)
            items.push_back ({it.getItem().itemID, it.getItem().text});
    return items;
}

// Searches top-level windows from the last index down and does not look into their children. With
// several matches the one nearest the front wins, since JUCE keeps this list in back-to-front
// order. The caller gets a plain pointer, or null when nothing matches.
template <typename T>
T* findOnDesktop()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto* c = dynamic_cast<T*> (desktop.getComponent (i)))
            return c;
    return nullptr;
}

// Channel and value are fixed at 1 and 64, so mappings made here differ by controller number
// alone.
void mapController (MidiParam& p, int controller)
{
    MidiMessageParsed parsed (juce::MidiMessage::controllerEvent (1, controller, 64), juce::String());
    p.mapMidiCommand (parsed);
}
} // namespace

TEST (ParameterContextMenu, ANonAdministratorsMenuStartsWithLearnThenTheEditorModsAndInvert)
{
    widgets_test::StyleScope style;
    LinkEffect effect;
    auto& p = effect.param (0);

    const auto items = topLevelItems (getMidiParamMenu (&p, false));
    ASSERT_GE (items.size(), 4u);
    EXPECT_EQ (items[0].second, "Learn");
    EXPECT_EQ (items[1], std::make_pair (13, juce::String ("Edit MIDI Map")));
    EXPECT_EQ (items[2].first, 11);
    EXPECT_EQ (items[3].first, 12);

    // The menu needs a name here because the iterator and the submenu pointer refer into it; a
    // temporary would be gone after the iterator's own line.
    const auto menu = getMidiParamMenu (&p, false);
    juce::PopupMenu::MenuItemIterator it (menu);
    ASSERT_TRUE (it.next());
    ASSERT_NE (it.getItem().subMenu, nullptr);
    std::vector<int> learnIds;
    for (juce::PopupMenu::MenuItemIterator learn (*it.getItem().subMenu); learn.next();)
        learnIds.push_back (learn.getItem().itemID);
    // The comparison is order-sensitive: 223 comes before 222 in the submenu.
    EXPECT_EQ (learnIds, (std::vector<int>{221, 223, 222}));
}

TEST (ParameterContextMenu, TheAdministratorsDebugItemShowsAndTogglesTheValuesFlag)
{
    widgets_test::StyleScope style;
    LinkEffect effect;
    auto& p = effect.param (0);
    HM_Slider knob (&p);

    // Builds a new menu on each call, because a tick is fixed when the menu is made and an old
    // menu would not show a later change. Returns whether item 1120 exists and whether it is
    // ticked.
    auto debugItem = [&]
    {
        const auto menu = getMidiParamMenu (&p, true);
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().itemID == 1120)
                return std::make_pair (true, it.getItem().isTicked);
        return std::make_pair (false, false);
    };

    EXPECT_EQ (debugItem(), std::make_pair (true, false));
    // The administrator's menu starts with item 1111, so the positions checked in the previous
    // test hold for the other menu only.
    EXPECT_EQ (topLevelItems (getMidiParamMenu (&p, true))[0].first, 1111);
    myMenuCallback (1120, &knob);
    EXPECT_TRUE (p.getParam()->debugFlag);
    EXPECT_EQ (debugItem(), std::make_pair (true, true));
    myMenuCallback (1120, &knob);
    EXPECT_FALSE (p.getParam()->debugFlag);
}

TEST (ParameterContextMenu, WithTwelveMappingsNoMappedMessageItemActs)
{
    widgets_test::StyleScope style;
    LinkEffect effect;
    auto& p = effect.param (1);
    p.setParamValue (0.3f);
    // Controllers 20 to 31 inclusive give twelve distinct mappings.
    for (int cc = 20; cc < 32; ++cc)
        mapController (p, cc);
    HM_Slider knob (&p);

    std::vector<int> mappedIds;
    // Entries from firstMappedMessageId upwards stand for existing mappings; lower ids in the same
    // menu are skipped by the loop.
    const auto learnMenu = p.getMidiLearnMenu();
    juce::PopupMenu::MenuItemIterator top (learnMenu);
    for (; top.next();)
        if (top.getItem().itemID >= MidiLearner::firstMappedMessageId)
            mappedIds.push_back (top.getItem().itemID);
    ASSERT_EQ (mappedIds.size(), 12u);

    for (const int id : mappedIds)
    {
        EXPECT_GE (id, 70000);
        myMenuCallback (id, &knob);
    }
    // These checks cover what a misread id could have done: invert the parameter, move its value,
    // change the mappings, or open a window.
    EXPECT_FALSE (p.isInverted());
    EXPECT_NEAR (p.getParamValue(), 0.3f, 1.0e-6f);
    EXPECT_EQ (p.getMappedMessages().size(), 12);
    EXPECT_EQ (findOnDesktop<Screen>(), nullptr);
    EXPECT_EQ (findOnDesktop<ModLinkViewer>(), nullptr);
}

TEST (ParameterContextMenu, ItemThirteenOpensTheParameterEditorInAParameterWindowOnAScreen)
{
    widgets_test::StyleScope style;
    if (!haveDisplay())
        GTEST_SKIP() << "needs a display";

    LinkEffect effect;
    HM_Slider knob (&effect.param (0));
    myMenuCallback (13, &knob);

    auto* screen = findOnDesktop<Screen>();
    ASSERT_NE (screen, nullptr);
    auto* window = dynamic_cast<SettingsWindow*> (screen->getContent());
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getTitle(), "Parameter");
    EXPECT_FLOAT_EQ (window->getScale(), 1.25f);
    auto* editor = dynamic_cast<ParameterEditor*> (window->getContent());
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getParam(), &effect.param (0));

    // The message loop runs while pumping and could delete the screen. The SafePointer then turns
    // null, which skips the screenshot and makes the delete below a harmless no-op.
    juce::Component::SafePointer<Screen> safe (screen);
    cantrel::test::pumpFor (200);
    if (safe != nullptr)
        cantrel::test::saveScreenshot (*safe, "parameter-editor-on-screen");
    delete safe.getComponent();
}

TEST (ParameterContextMenu, ControlClickAndItemElevenOpenTheViewerTwoPixelsUnderTheKnob)
{
    widgets_test::StyleScope style;
    if (!haveDisplay())
        GTEST_SKIP() << "needs a display";

    LinkEffect effect;
    auto* knob = new HM_Slider (&effect.param (0));
    knob->setSize (60, 60);
    AP_Layout layout (knob, &effect);
    ASSERT_TRUE (showOnDesktop (layout, {200, 150, 600, 450}));
    // Placed again once the layout has been shown, so that sizing the layout cannot have the last
    // word on where the knob is. The checks below measure from this position.
    knob->setBounds (100, 40, 60, 60);

    // Both ways must give the same viewer. Each pass deletes its viewer, otherwise the second pass
    // could find the first one and prove nothing.
    for (int way = 0; way < 2; ++way)
    {
        if (way == 0)
            realClick (*knob, {30, 30}, juce::ModifierKeys (juce::ModifierKeys::ctrlModifier));
        else
            myMenuCallback (11, knob);

        auto* viewer = findOnDesktop<ModLinkViewer>();
        ASSERT_NE (viewer, nullptr) << way;
        const auto knobBounds = knob->getScreenBounds();
        // In its parent's coordinates the knob ends at 40 + 60 = 100, which puts the viewer's top
        // edge at 102. The centres may differ by one pixel because halving an odd width rounds.
        EXPECT_EQ (viewer->getScreenY(), knobBounds.getBottom() + 2) << way;
        EXPECT_NEAR (viewer->getScreenBounds().getCentreX(), knobBounds.getCentreX(), 1) << way;
        EXPECT_TRUE (viewer->isParamCentric());
        delete viewer;
    }

    // A knob outside any editor layout has no viewer to open.
    HM_Slider loose (&effect.param (1));
    myMenuCallback (11, &loose);
    EXPECT_EQ (findOnDesktop<ModLinkViewer>(), nullptr);
}

TEST (ParameterContextMenu, AViewerOpenedByControlClickClosesOnEscapeAndOnAPressElsewhere)
{
    widgets_test::StyleScope style;
    if (!haveDisplay())
        GTEST_SKIP() << "needs a display";

    LinkEffect effect;
    auto* knob = new HM_Slider (&effect.param (0));
    knob->setSize (60, 60);
    AP_Layout layout (knob, &effect);
    ASSERT_TRUE (showOnDesktop (layout, {200, 150, 600, 450}));
    knob->setBounds (100, 40, 60, 60);
    const juce::ModifierKeys ctrl (juce::ModifierKeys::ctrlModifier);

    // Returns a SafePointer, which becomes null by itself when the viewer is deleted; that is how
    // the steps below notice closing. It is null from the start if no viewer opened.
    auto open = [&]
    {
        realClick (*knob, {30, 30}, ctrl);
        cantrel::test::pumpFor (50);
        return juce::Component::SafePointer<ModLinkViewer> (findOnDesktop<ModLinkViewer>());
    };

    // Escape, as the window system delivers a key.
    auto viewer = open();
    ASSERT_NE (viewer, nullptr);
    viewer->getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::escapeKey));
    // Closing may finish on a later pass of the message loop, hence the wait instead of a direct
    // check.
    EXPECT_TRUE (cantrel::test::pumpUntil ([&] { return viewer == nullptr; }, 2000)) << "Escape";

    // A press on the editor beside the knob.
    viewer = open();
    ASSERT_NE (viewer, nullptr);
    // The knob covers x 100 to 160 and y 40 to 100, so this point lies outside it.
    realClick (layout, {250, 150});
    EXPECT_TRUE (cantrel::test::pumpUntil ([&] { return viewer == nullptr; }, 2000)) << "press elsewhere";

    // A press on the viewer itself keeps it open.
    viewer = open();
    ASSERT_NE (viewer, nullptr);
    realClick (*viewer, {viewer->getWidth() / 2, 4});
    cantrel::test::pumpFor (300);
    EXPECT_NE (viewer, nullptr) << "press inside";
    // This viewer is meant to survive the press, so the test has to remove it.
    delete viewer.getComponent();
}

//==============================================================================
TEST (ParameterEditorPanel, GeometryOfTheEditor)
{
    widgets_test::StyleScope style;
    LinkEffect effect;
    ParameterEditor editor (&effect.param (0));
    EXPECT_EQ (editor.getWidth(), 420);
    EXPECT_EQ (editor.getHeight(), 400);
    EXPECT_EQ (editor.learnButton.getBounds(), juce::Rectangle<int> (10, 100, 60, 20));
    EXPECT_EQ (editor.learnButton.getButtonText(), "learn");
    EXPECT_EQ (editor.rangeSlider.getBounds(), juce::Rectangle<int> (10, 10, 100, 20));
    // The two lower boxes have equal size: the monitor ends at 4 + 202 = 206, and the map view
    // starts after a gap of four pixels at 210.
    EXPECT_EQ (editor.monitor.getBounds(), juce::Rectangle<int> (4, 120, 202, 200));
    EXPECT_EQ (editor.mapView.getBounds(), juce::Rectangle<int> (210, 120, 202, 200));
}

TEST (ParameterEditorPanel, AClickOnARowTogglesThatMappingsFineMark)
{
    widgets_test::StyleScope style;
    LinkEffect effect;
    auto& p = effect.param (0);
    for (int cc : {1, 7, 11})
        mapController (p, cc);
    ParameterEditor editor (&p);

    // With three mappings, y 50 falls on the third row and y 70 below the last one. The click at
    // 70 must therefore leave the mark alone, and a second click at 50 takes it off again.
    widgets_test::click (editor.mapView, {20.0f, 50.0f});
    EXPECT_FALSE (p.getMappedMessages()[0]->fine);
    EXPECT_FALSE (p.getMappedMessages()[1]->fine);
    EXPECT_TRUE (p.getMappedMessages()[2]->fine);

    widgets_test::click (editor.mapView, {20.0f, 70.0f});
    EXPECT_TRUE (p.getMappedMessages()[2]->fine);
    widgets_test::click (editor.mapView, {20.0f, 50.0f});
    EXPECT_FALSE (p.getMappedMessages()[2]->fine);
}

TEST (ParameterEditorPanel, TheThumbsStopAtATenthAndNinetyNineHundredths)
{
    widgets_test::StyleScope style;
    LinkEffect effect;
    auto& p = effect.addTestParam ("Freq", 0.0f, 200.0f, 50.0f);
    ParameterEditor editor (&p);

    // applyRange takes fractions of the full range, here 0 to 200. The upper thumb cannot go below
    // 0.1, so 0.02 becomes 0.1 and the range ends at 20. The lower thumb cannot pass 0.99, so 1.0
    // becomes 0.99 and the range starts at 198.
    editor.applyRange (0.0, 0.02);
    EXPECT_NEAR (p.getCurrentRange().start, 0.0f, 1.0e-4f);
    EXPECT_NEAR (p.getCurrentRange().end, 20.0f, 1.0e-3f);

    editor.applyRange (1.0, 1.0);
    EXPECT_NEAR (p.getCurrentRange().start, 198.0f, 1.0e-3f);
    EXPECT_GE (p.getCurrentRange().end, 200.0f - 1.0e-3f);

    // A change that no mouse made is not an edit.
    editor.rangeSlider.setMinValue (100.0, juce::sendNotificationSync);
    EXPECT_NEAR (p.getCurrentRange().start, 198.0f, 1.0e-3f);
}

TEST (ParameterEditorPanel, LearnMapsTheLastControllerOrNoteAndNothingElse)
{
    widgets_test::StyleScope style;
    LinkEffect effect;
    auto& p = effect.param (0);
    ParameterEditor editor (&p);
    juce::SharedResourcePointer<MySharedData> shared;

    // A pitch wheel message is neither a controller nor a note, so learning from it must add no
    // mapping.
    shared->pushMidiMonitorMessage (juce::MidiMessage::pitchWheel (1, 9000));
    editor.learn();
    EXPECT_EQ (p.getMappedMessages().size(), 0);

    shared->pushMidiMonitorMessage (juce::MidiMessage::controllerEvent (2, 74, 10));
    // triggerClick posts the click to the message loop, so the mapping appears only after pumping,
    // unlike the direct learn() call above.
    editor.learnButton.triggerClick();
    cantrel::test::pumpUntil ([&] { return p.getMappedMessages().size() == 1; }, 1000);
    ASSERT_EQ (p.getMappedMessages().size(), 1);
    EXPECT_EQ (p.getMappedMessages()[0]->message.getControllerNumber(), 74);
}

TEST (ParameterEditorPanel, TheWindowAndItsScreenGoWhenTheParameterGoes)
{
    widgets_test::StyleScope style;
    if (!haveDisplay())
        GTEST_SKIP() << "needs a display";

    // Held by pointer so that the effect, and the parameter with it, can be destroyed while the
    // editor window is still open. Both SafePointers must then turn null without the test deleting
    // anything.
    auto effect = std::make_unique<LinkEffect>();
    openParameterEditor (&effect->param (0), nullptr);
    juce::Component::SafePointer<Screen> screen (findOnDesktop<Screen>());
    ASSERT_NE (screen, nullptr);
    juce::Component::SafePointer<juce::Component> window (screen->getContent());

    effect.reset();
    EXPECT_TRUE (cantrel::test::pumpUntil ([&] { return screen == nullptr && window == nullptr; }, 2000));
}
