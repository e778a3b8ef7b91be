// A menu that closes over the product's editor leaves nothing of itself on the screen. The window system asks
// the editor to paint what the menu uncovered; that must happen at once even while the editor is at rest,
// when its views that paint by themselves find nothing new to paint. The menus are opened and chosen from with
// the real pointer (pressed and released through the window server), so the toolkit reads the clicks from
// the display as it reads a person's; the pictures are read back from the screen itself.

#include "EditorTestWorld.h"
#include "core/PluginTypes.h"
#include "editor/AP_Editor.h"
#include "editor/ColorShifter.h"
#include "ui/HM_Button.h"
#include "ui/HM_ComboBox.h"

// Last: it brings the window system's declarations.
#include "ScreenDesk.h"

using namespace editor_test;

namespace
{
/** The editor at rest on the screen, the pointer far from it, and the pictures a test compares. */
class UncoveredPaint : public testing::Test
{
protected:
    void SetUp() override
    {
        if (!haveDisplay())
            GTEST_SKIP() << "no display to put the editor on";
        ASSERT_TRUE (waitForPaintedInterface());
        ASSERT_TRUE (desk.isOpen()) << "the display or the server's test extension cannot be reached";
        // On a compositing display the server itself restores what a menu covered, so a missed paint cannot
        // show there. The run registered for this test gives it a display without compositing; a run on a
        // display that composites says that it checks nothing.
        if (desk.composites())
        {
            ASSERT_EQ (juce::SystemStats::getEnvironmentVariable ("CANTREL_NEED_PLAIN_DISPLAY", {}), juce::String())
                << "this run asked for a display without compositing and got one that composites";
            GTEST_SKIP() << "the display composites its windows, so a missed paint cannot show here; "
                            "ctest runs this test on a display of its own without compositing";
        }
        effect.reset (InternalPlugin::CreatePluginInstance (CANTREL));
        editor = std::make_unique<AP_Editor> (effect->createNativeUI(), effect.get());
        desk.moveTo (restingPlace);
        // Against the right edge of the screen the menus open leftwards, over the editor.
        const auto screenArea = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->totalArea;
        ASSERT_TRUE (
            showOnDesktop (*editor, editor->getBounds().withPosition (screenArea.getRight() - editor->getWidth(), 40)));
        cantrel::test::pumpFor (1500);
        window = editor->getScreenBounds();

        // The comparisons below need a still picture: the editor with no audio shows the same twice.
        const auto first = repaintedPicture();
        cantrel::test::pumpFor (500);
        ASSERT_EQ (differingPixels (first, repaintedPicture(), window), 0) << "the editor is not at rest";
    }

    void TearDown() override
    {
        juce::PopupMenu::dismissAllActiveMenus();
        if (editor != nullptr)
            editor->removeFromDesktop();
        cantrel::test::pumpFor (100);
        editor.reset();
        effect.reset();
    }

    /** The editor's window on the screen once the toolkit has painted all of it afresh: the picture the
        window should show. */
    std::vector<juce::uint32> repaintedPicture()
    {
        editor->repaint();
        cantrel::test::pumpFor (300);
        return desk.read (window);
    }

    /** The pixels that differ between two pictures of the window inside `area` (screen coordinates) but
        outside `skipped`; the box that holds them goes to `where`. */
    int differingPixels (const std::vector<juce::uint32>& a, const std::vector<juce::uint32>& b,
                         juce::Rectangle<int> area, juce::Rectangle<int>* where = nullptr,
                         juce::Rectangle<int> skipped = {}) const
    {
        if (a.size() != b.size() || a.size() != (size_t) window.getWidth() * (size_t) window.getHeight())
            return -1;
        const auto local = area.getIntersection (window) - window.getPosition();
        const auto skippedLocal = skipped - window.getPosition();
        int n = 0;
        juce::Rectangle<int> box;
        for (int y = local.getY(); y < local.getBottom(); ++y)
            for (int x = local.getX(); x < local.getRight(); ++x)
                if (const auto i = (size_t) (y * window.getWidth() + x);
                    far (a[i], b[i]) && !skippedLocal.contains (x, y))
                {
                    ++n;
                    box = box.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : box.getUnion ({x, y, 1, 1});
                }
        if (where != nullptr)
            *where = box;
        return n;
    }

    /** Chooses the menu item showing `text` with the pointer, once the menu has opened; the area the menu's
        window covered goes to `menuArea`. */
    bool choose (const juce::String& text, juce::Rectangle<int>& menuArea)
    {
        cantrel::test::pumpFor (300);
        auto* item = findOnDesktop (
            [&] (juce::Component& c)
            {
                if (auto* custom = dynamic_cast<CustomMenuItem*> (&c))
                    return custom->text == text;
                return false;
            });
        if (item == nullptr)
            return false;
        menuArea = item->getTopLevelComponent()->getScreenBounds();
        desk.moveTo (item->getScreenBounds().getCentre());
        cantrel::test::pumpFor (100);
        desk.click (Button1);
        return true;
    }

    /** After a menu that lay over `menuArea` closed, with the pointer left still where it chose: the pixels
        there, outside `skipped`, that differ from the window painted afresh. The views get a few frames'
        time but no event from outside: at rest nothing else comes. */
    int stalePixelsUnder (juce::Rectangle<int> menuArea, juce::Rectangle<int>& where, juce::Rectangle<int> skipped = {})
    {
        cantrel::test::pumpFor (300);
        const auto after = desk.read (window);
        const auto again = repaintedPicture();
        return differingPixels (after, again, menuArea, &where, skipped);
    }

    const juce::Point<int> restingPlace{10, 1190};
    Desk desk;
    juce::SharedResourcePointer<MySharedData> shared;
    widgets_test::StyleScope style;
    std::unique_ptr<InternalPlugin> effect;
    std::unique_ptr<AP_Editor> editor;
    juce::Rectangle<int> window;
};
} // namespace

TEST_F (UncoveredPaint, TheToolbarMenuClosedByChoosingColorsLeavesNothing)
{
    auto& layout = editor->getLayout();
    for (int round = 0; round < 12; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));
        desk.moveTo (layout.menuButton.getScreenBounds().getCentre());
        desk.click (Button1);
        juce::Rectangle<int> menuArea;
        ASSERT_TRUE (choose ("Colors", menuArea)) << "the toolbar menu did not open";
        ASSERT_TRUE (menuArea.intersects (window));

        // The colour chooser the choice opens is a view of the editor; its own picture is not in question.
        auto* chooser = findOnDesktop ([] (juce::Component& c) { return dynamic_cast<ColorShifter*> (&c) != nullptr; });
        ASSERT_NE (chooser, nullptr);
        juce::Rectangle<int> where;
        EXPECT_EQ (stalePixelsUnder (menuArea, where, chooser->getScreenBounds()), 0)
            << "the menu at " << (menuArea - window.getPosition()).toString() << " is still on the screen at "
            << where.toString();

        // The chooser closes when the keyboard focus goes elsewhere.
        layout.enabledButton->setWantsKeyboardFocus (true);
        layout.enabledButton->grabKeyboardFocus();
        desk.moveTo (restingPlace);
        cantrel::test::pumpFor (500);
    }
}
