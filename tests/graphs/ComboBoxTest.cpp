/*
 * Checks the icon combo box, its popup menu items, the shared combo backdrop and the parameter
 * combo box. Components sit in a styled panel that supplies their look, and painting is checked by
 * rendering to an image and reading pixels. Strong test colours such as red, green and black tell
 * icon, text and background apart. Selections and change messages that may arrive later are
 * awaited by pumping the message loop, so these tests must run on the message thread.
 */
#include "ui/HM_ComboBox.h"

#include "GraphsTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using namespace cantrel::test;
namespace Colours = juce::Colours;

// Fill and stroke share one colour, so the rendered square has no differently coloured edge that
// could upset a pixel check.
juce::DrawablePath squareIcon (juce::Colour fill)
{
    juce::DrawablePath icon;
    juce::Path p;
    p.addRectangle (0.0f, 0.0f, 10.0f, 10.0f);
    icon.setPath (p);
    icon.setFill (fill);
    icon.setStrokeFill (fill);
    return icon;
}

// Compares red, green and blue but not alpha. The channel values are promoted to int before
// subtracting, so 10 - 20 gives -10 and a difference of 10, not a wrapped byte.
bool isNear (juce::Colour a, juce::Colour b, int tolerance = 8)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
           && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

struct IconBox : testing::Test
{
    IconBox()
    {
        styled.panel.addAndMakeVisible (box);
        box.setBounds (0, 0, 120, 24);
    }

    // Declared before the box so that it is destroyed after it: the box can still detach from a
    // living panel.
    StyledPanel styled;
    HM_IconComboBox box{"box"};
};

struct ChangeCounter : juce::ChangeListener
{
    // Logs into the same list the test's onChange lambda uses, so the list shows the order of the
    // two notifications as well as their number.
    void changeListenerCallback (juce::ChangeBroadcaster*) override { events.add ("change"); }
    juce::StringArray events;
};

TEST_F (IconBox, IdsOfMinusOneCountTheItems)
{
    auto icon = squareIcon (Colours::red);
    // An id of -1 asks for the item count after adding, so the four such items get 1 to 4, while
    // an explicit id such as 42 is kept as given.
    box.addIconItem (icon, -1, "a");
    box.addIconItem (icon, -1, "b");
    box.addIconItem (icon, -1, "c");
    box.addTextItem (-1, "d");
    box.addIconItem (icon, 42, "e");

    EXPECT_EQ (box.ids, juce::Array<int> ({1, 2, 3, 4, 42}));
    EXPECT_EQ (box.texts, juce::StringArray ({"a", "b", "c", "d", "e"}));
    // A text-only item still takes a slot in icons, with an empty path, so ids, texts and icons
    // share the same index.
    EXPECT_TRUE (box.icons[3]->getPath().isEmpty());
    // No selection was made: the first item added became current, and later ones did not move it.
    EXPECT_EQ (box.currentIndex, 0);
    EXPECT_EQ (box.getSelectedId(), 1);
}

TEST_F (IconBox, SelectingByIdTakesTheFirstMatchAndIgnoresUnknownIds)
{
    auto icon = squareIcon (Colours::red);
    box.addIconItem (icon, 7, "x");
    box.addIconItem (icon, 9, "y");
    // A second item with id 9, so that selecting 9 has two candidates: index 1 and index 2.
    box.addIconItem (icon, 9, "z");

    box.setSelectedId (9);
    EXPECT_EQ (box.currentIndex, 1);
    // An id that is not in the list leaves the selection where it was instead of clearing it.
    box.setSelectedId (123);
    EXPECT_EQ (box.currentIndex, 1);
    EXPECT_EQ (box.getSelectedId(), 9);
}

TEST_F (IconBox, ClearLeavesNothingSelected)
{
    auto icon = squareIcon (Colours::red);
    box.addIconItem (icon, 5, "x");
    box.clear();

    EXPECT_EQ (box.currentIndex, -1);
    EXPECT_EQ (box.getNumItems(), 0);
    // 0 stands for no selection, in line with JUCE, where item ids must not be 0.
    EXPECT_EQ (box.getSelectedId(), 0);
    EXPECT_EQ (box.createMenu().getNumItems(), 0);
}

TEST_F (IconBox, ChangeIconKeepsFillsAndIgnoresBadIndices)
{
    auto red = squareIcon (Colours::red);
    box.addIconItem (red, -1, "");

    juce::DrawablePath other;
    juce::Path triangle;
    triangle.addTriangle (0.0f, 0.0f, 5.0f, 0.0f, 0.0f, 5.0f);
    other.setPath (triangle);
    other.setFill (Colours::blue);

    // Only the shape is taken from the new icon; the red fill stays although the new one is blue.
    // With one item, 3 and -1 are both out of range and must leave the list untouched.
    box.changeIcon (0, other);
    box.changeIcon (3, other);
    box.changeIcon (-1, other);
    EXPECT_EQ (box.icons[0]->getPath().getBounds(), triangle.getBounds());
    EXPECT_EQ (box.icons[0]->getFill().colour, Colours::red);
}

TEST_F (IconBox, MenuItemsCarryIndexPlusOneAndMarkTheCurrentItem)
{
    auto icon = squareIcon (Colours::red);
    for (auto id : {10, 20, 30})
        box.addIconItem (icon, id, "item " + juce::String (id));
    box.setSelectedId (20);

    // Menu results are index + 1, because JUCE's popup menu reports 0 when it is dismissed. The
    // items' own ids 10, 20 and 30 do not appear in the menu.
    const auto menu = box.createMenu();
    juce::Array<int> resultIds;
    juce::Array<bool> current;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        resultIds.add (it.getItem().itemID);
        auto* custom = dynamic_cast<CustomMenuItem*> (it.getItem().customComponent.get());
        // Stops here if the entry is not a CustomMenuItem, since the next line reads through the
        // pointer.
        ASSERT_NE (custom, nullptr);
        current.add (custom->isCurrent);
    }
    EXPECT_EQ (resultIds, juce::Array<int> ({1, 2, 3}));
    EXPECT_EQ (current, juce::Array<bool> ({false, true, false}));
}

TEST_F (IconBox, MenuItemHeightFollowsTheBoxWithinLimits)
{
    // The height is held between 20 and 30: 12 is raised to 20, 25 passes unchanged and 50 is cut
    // to 30.
    const std::pair<int, int> cases[] = {{12, 20}, {20, 20}, {25, 25}, {30, 30}, {50, 30}};
    for (const auto& [boxHeight, itemHeight] : cases)
        EXPECT_EQ (HM_IconComboBox::menuItemHeight (boxHeight), itemHeight) << boxHeight;
}

TEST_F (IconBox, PickingAnotherItemCallsOnChangeThenSendsOneChangeMessage)
{
    auto icon = squareIcon (Colours::red);
    box.addIconItem (icon, -1, "a");
    box.addIconItem (icon, -1, "b");

    ChangeCounter counter;
    box.addChangeListener (&counter);
    box.onChange = [&] { counter.events.add ("onChange"); };

    HM_IconComboBox::myMenuCallback (1, &box); // the current item again
    HM_IconComboBox::myMenuCallback (0, &box); // dismissed
    // Change messages are delivered asynchronously, so the loop has to run for a while before an
    // empty list proves that nothing was sent.
    pumpFor (30);
    EXPECT_TRUE (counter.events.isEmpty());
    EXPECT_EQ (box.currentIndex, 0);

    // Result 2 means index 1, which differs from the current index 0 and so counts as a real
    // change.
    HM_IconComboBox::myMenuCallback (2, &box);
    EXPECT_EQ (box.currentIndex, 1);
    pumpUntil ([&] { return counter.events.size() >= 2; }, 1000);
    // The wait above ends at the second event; this extra time lets a surplus message arrive and
    // fail the exact comparison.
    pumpFor (30);
    EXPECT_EQ (counter.events, juce::StringArray ({"onChange", "change"}));
    // The counter is local and dies before the fixture's box, so it must be unregistered first.
    box.removeChangeListener (&counter);
}

TEST_F (IconBox, NarrowBoxStretchesTheIconAndWideBoxShowsIconSquareAndText)
{
    auto icon = squareIcon (Colours::red);
    box.addIconItem (icon, -1, "text");

    // At 35 pixels the icon fills (4, 4, 27, h - 8); at 36 it sits in the square (4, 4, h - 8, h - 8).
    box.setBounds (0, 0, 35, 20);
    auto narrow = renderToImage (box);
    // The stretched icon covers x from 4 to 31, so column 25 is red. In the wide layout at height
    // 20 the square is 12 pixels wide and ends at 16, leaving column 25 to the text area.
    EXPECT_TRUE (isNear (narrow.getPixelAt (25, 10), Colours::red));
    EXPECT_TRUE (isNear (narrow.getPixelAt (6, 6), Colours::red));

    box.setBounds (0, 0, 36, 20);
    auto wide = renderToImage (box);
    EXPECT_TRUE (isNear (wide.getPixelAt (8, 10), Colours::red));
    EXPECT_FALSE (isNear (wide.getPixelAt (25, 10), Colours::red));
}

TEST_F (IconBox, TinyBoxDrawsNothingAndClearedBoxOnlyItsBackdrop)
{
    auto icon = squareIcon (Colours::red);
    box.addIconItem (icon, -1, "");

    // At 9 pixels high not even the backdrop is painted, so each pixel must stay fully
    // transparent.
    box.setBounds (0, 0, 60, 9);
    const auto tiny = renderToImage (box);
    for (int x = 0; x < tiny.getWidth(); ++x)
        for (int y = 0; y < tiny.getHeight(); ++y)
            ASSERT_EQ (tiny.getPixelAt (x, y).getAlpha(), 0) << x << "," << y;

    box.setBounds (0, 0, 60, 30);
    box.clear();
    const auto cleared = renderToImage (box);
    // The reference is painted straight through paintComboBackground at the same size. Equal
    // pixels mean the cleared box added no icon or text on top.
    juce::Image backdrop (juce::Image::ARGB, 60, 30, true, juce::SoftwareImageType());
    {
        // The inner scope ends the graphics context before the pixels are read, so its drawing is
        // complete by then.
        juce::Graphics g (backdrop);
        paintComboBackground (g, box);
    }
    for (int x = 0; x < 60; x += 3)
        for (int y = 0; y < 30; y += 3)
            ASSERT_EQ (cleared.getPixelAt (x, y), backdrop.getPixelAt (x, y)) << x << "," << y;
}

TEST (ComboBackdrop, FrameIsInvisibleAtTheTopAndStrongAtTheBottom)
{
    StyledPanel styled;
    juce::Component c;
    styled.panel.addAndMakeVisible (c);
    c.setBounds (0, 0, 80, 40);
    // With a black fill and a white frame, brightness in the image comes from the frame and not
    // from the fill.
    c.setColour (StyleColourIds::shade, Colours::black);
    c.setColour (StyleColourIds::tone2, Colours::white);

    juce::Image image (juce::Image::ARGB, 80, 40, true, juce::SoftwareImageType());
    {
        juce::Graphics g (image);
        paintComboBackground (g, c);
    }
    // Inside: black at alpha 0.25. The bottom edge carries the frame at nearly 0.9 alpha; the top none.
    EXPECT_NEAR (image.getPixelAt (40, 20).getFloatAlpha(), 0.25f, 0.01f);
    EXPECT_EQ (image.getPixelAt (40, 20).getRed(), 0);
    EXPECT_NEAR (image.getPixelAt (40, 0).getBrightness(), image.getPixelAt (40, 20).getBrightness(), 0.03f);
    EXPECT_GT (image.getPixelAt (40, 39).getBrightness(), 0.7f);
}

TEST (CustomMenuItem, TextStartsAtFourWithoutAnIconAndAfterTheIconSquareWithOne)
{
    // Finds where the text begins: scans columns from the left for a pixel that is strongly red
    // and hardly green, or returns -1. The black tone3 and the green icon cannot match.
    auto firstRedColumn = [] (CustomMenuItem& item)
    {
        item.setSize (100, 25);
        item.setColour (StyleColourIds::text, Colours::red);
        item.setColour (StyleColourIds::tone3, Colours::black);
        const auto image = renderToImage (item);
        for (int x = 0; x < image.getWidth(); ++x)
            for (int y = 0; y < image.getHeight(); ++y)
                if (image.getPixelAt (x, y).getRed() > 150 && image.getPixelAt (x, y).getGreen() < 80)
                    return x;
        return -1;
    };

    juce::DrawablePath empty;
    CustomMenuItem plain (&empty, "Wave", 0);
    const auto plainStart = firstRedColumn (plain);
    // The text area starts at 4; the few extra pixels allow for the blank space at the left of the
    // first letter.
    EXPECT_GE (plainStart, 4);
    EXPECT_LE (plainStart, 7);

    auto icon = squareIcon (Colours::green);
    CustomMenuItem withIcon (&icon, "Wave", 0);
    // The icon square is as wide as the item is high, 25 pixels, and the text's margin of 4
    // follows it.
    EXPECT_GE (firstRedColumn (withIcon), 25 + 4);

    int w = 0, h = 0;
    plain.getIdealSize (w, h);
    EXPECT_EQ (w, 100);
    EXPECT_EQ (h, 25);
    withIcon.getIdealSize (w, h);
    EXPECT_EQ (w, 100);
    EXPECT_EQ (withIcon.icon.getStrokeType().getStrokeThickness(), 1.0f);
}

TEST (CustomMenuItem, IdealWidthShowsTheWholeTextBesideItsIcon)
{
    // The text's right end at the item's ideal width, against the same item laid out far wider than any text.
    auto lastRedColumn = [] (CustomMenuItem& item, int width)
    {
        item.setSize (width, 25);
        item.setColour (StyleColourIds::text, Colours::red);
        item.setColour (StyleColourIds::tone3, Colours::black);
        const auto image = renderToImage (item);
        // Scans from the right edge, so the first match is the end of the text. The decrement
        // inside the condition makes the loop cover width - 1 down to 0.
        for (int x = image.getWidth(); --x >= 0;)
            for (int y = 0; y < image.getHeight(); ++y)
                if (image.getPixelAt (x, y).getRed() > 150 && image.getPixelAt (x, y).getGreen() < 80)
                    return x;
        return -1;
    };

    juce::DrawablePath empty;
    auto icon = squareIcon (Colours::green);
    // Short texts exercise the minimum width of 100, and long ones need the ideal width to grow
    // with the text and its icon.
    const struct
    {
        bool withIcon;
        const char* text;
    } rows[] = {{false, "Wave"},
                {true, "Wave"},
                {true, "My Account"},
                {true, "Audio & MIDI Settings"},
                {false, "Export all preset packs to a folder"},
                {true, "Export all preset packs to a folder"}};
    for (const auto& row : rows)
    {
        CustomMenuItem item (row.withIcon ? &icon : &empty, row.text, 0);
        int w = 0, h = 0;
        item.getIdealSize (w, h);
        EXPECT_EQ (h, 25);
        EXPECT_GE (w, 100) << row.text;
        // At 600 pixels the text has room to spare, so this column is where it ends when nothing
        // is shortened.
        const auto whole = lastRedColumn (item, 600);
        ASSERT_GT (whole, 0) << row.text;
        // Text that was cut off or squeezed at width w would end in a different column than in the
        // 600 pixel layout.
        EXPECT_EQ (lastRedColumn (item, w), whole) << row.text << " at " << w;
        EXPECT_LT (whole, w) << row.text;
    }
}

TEST (CustomMenuItem, CurrentItemIsMarked)
{
    auto icon = squareIcon (Colours::green);
    // The third argument marks the current item: nonzero for the first, 0 for the second.
    CustomMenuItem current (&icon, "", 1), other (&icon, "", 0);
    for (auto* item : {&current, &other})
    {
        item->setSize (100, 25);
        item->setColour (StyleColourIds::tone3, Colours::red);
    }
    EXPECT_TRUE (current.isCurrent);
    // The texts are empty and pixel (4, 12) is fully transparent in the unmarked item, so what
    // shows there in the current item is its mark.
    EXPECT_GT (renderToImage (current).getPixelAt (4, 12).getAlpha(), 100);
    EXPECT_EQ (renderToImage (other).getPixelAt (4, 12).getAlpha(), 0);
}

//==============================================================================
struct ParamComboBox : testing::Test
{
    ParamComboBox()
    {
        // The panel's name becomes part of the box's scene key, so it is set before any test saves
        // or loads.
        styled.panel.setName ("Filter 1");
        styled.panel.addAndMakeVisible (box);
        box.addItemList ({"LP", "HP", "BP"}, 1);
    }

    StyledPanel styled;
    HM_ComboBox box{"Type", nullptr};
};

TEST_F (ParamComboBox, SceneChildIsNamedAfterBoxAndPanel)
{
    EXPECT_EQ (box.getName(), "HM combobox");
    // The key joins the box's name and its parent's name with the spaces removed: "HM combobox"
    // and "Filter 1" give "HMcomboboxFilter1".
    EXPECT_EQ (box.getSceneKey(), "HMcomboboxFilter1");
    EXPECT_EQ (box.nameLabel.getName(), "namelabel");
    EXPECT_EQ (box.nameLabel.getText(), "Type");
    EXPECT_EQ (box.nameLabel.getParentComponent(), nullptr);

    box.setSelectedItemIndex (2, juce::dontSendNotification);
    juce::ValueTree scene ("scene");
    box.saveToScene (scene);
    EXPECT_EQ ((int) scene.getChildWithName ("HMcomboboxFilter1").getProperty ("selectedIndex"), 2);

    HM_ComboBox other ("Other", nullptr);
    // The title "Other" is not part of the key, so under the same panel this box finds the child
    // that the first one saved.
    styled.panel.addAndMakeVisible (other);
    other.addItemList ({"LP", "HP", "BP"}, 1);
    other.loadFromScene (scene);
    EXPECT_TRUE (pumpUntil ([&] { return other.getSelectedItemIndex() == 2; }, 1000));
}

TEST_F (ParamComboBox, MissingSceneChildSelectsTheFirstItem)
{
    // Starts away from index 0, so that arriving there can only be the result of loading.
    box.setSelectedItemIndex (2, juce::dontSendNotification);
    juce::ValueTree scene ("scene");
    box.loadFromScene (scene);
    EXPECT_TRUE (pumpUntil ([&] { return box.getSelectedItemIndex() == 0; }, 1000));
}

TEST_F (ParamComboBox, BoxWithoutParentNeitherLoadsNorSaves)
{
    HM_ComboBox loose ("Loose", nullptr);
    juce::ValueTree scene ("scene");
    // Without a parent there is no panel name to complete the key, so the scene must stay empty.
    loose.saveToScene (scene);
    EXPECT_EQ (scene.getNumChildren(), 0);
}

TEST_F (ParamComboBox, BindingIsWeakAndRebindingMovesTheListener)
{
    // Held by unique_ptr so the test can destroy the parameter while the box is still bound to it.
    auto first = std::make_unique<MidiParam> ("First", juce::NormalisableRange<float> (0.0f, 1.0f));
    MidiParam second ("Second", juce::NormalisableRange<float> (0.0f, 1.0f));

    box.setMidiParam (first.get());
    EXPECT_EQ (box.getMidiParam(), first.get());
    box.setMidiParam (&second);
    EXPECT_EQ (box.getMidiParam(), &second);

    box.setMidiParam (first.get());
    first.reset();
    EXPECT_EQ (box.getMidiParam(), nullptr);
    // Refreshing after the bound parameter has been destroyed must cope with having none.
    box.refreshUI();
}

TEST_F (ParamComboBox, ExplicitColoursReachTheChildren)
{
    box.setColour (juce::Label::textColourId, Colours::orange);
    // Guards the next line, which would otherwise read through a null child.
    ASSERT_GT (box.getNumChildComponents(), 0);
    // By default findColour does not look at the parent, so a match means the colour was set on
    // the child itself.
    EXPECT_EQ (box.getChildComponent (0)->findColour (juce::Label::textColourId), Colours::orange);
}
} // namespace
