/*
 * Checks the popup menus that offer pitch scales, beat kinds and linkable parameters. Each kind of
 * menu numbers its entries from its own base (40000, 50000 or 30000), so an id tells both the menu
 * and the choice. The tests flatten a menu into plain items and compare ids, texts and ticks.
 */
#include <gtest/gtest.h>

#include "WidgetTestHelpers.h"
#include "ui/ParameterMenu.h"

#include <vector>

namespace
{
struct Item
{
    int id;
    juce::String text;
    bool ticked;
};

std::vector<Item> itemsOf (const juce::PopupMenu& menu)
{
    std::vector<Item> items;
    // Separators and section headers have the id 0, which JUCE reserves for no choice, so skipping
    // it leaves just the entries that can be chosen.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().itemID != 0)
            items.push_back ({it.getItem().itemID, it.getItem().text, it.getItem().isTicked});
    return items;
}
} // namespace

TEST (ParameterMenus, PitchMenuIdsAreFortyThousandPlusTheMask)
{
    const auto items = itemsOf (Q_Functions::getMenu (MusicalScales::major, true));
    ASSERT_EQ (items.size(), 18u);
    // The mask is the id minus 40000: 1 for "none", 4095 with all twelve bits set, and 2741 for
    // the major scale, which is 101010110101 in binary.
    EXPECT_EQ (items[0].id, 40001);
    EXPECT_EQ (items[0].text, "none");
    EXPECT_EQ (items[1].id, 44095);
    EXPECT_EQ (items[2].id, 42741);
    EXPECT_EQ (items[17].id, 42733);
    for (const auto& item : items)
        EXPECT_EQ (item.ticked, item.id == 42741) << item.text;

    for (const auto& item : itemsOf (Q_Functions::getMenu (12, true)))
        EXPECT_FALSE (item.ticked); // an unlisted mask ticks nothing
}

TEST (ParameterMenus, BeatMenuIdsAreFiftyThousandPlusTheKind)
{
    const auto items = itemsOf (Q_Functions::getMenu (4, false));
    // The kinds have a gap: no entry has the id 50001, so an id cannot be derived from the
    // position in the menu.
    const std::vector<std::pair<int, const char*>> expected = {{50000, "none"},     {50002, "dotted"},
                                                               {50003, "straight"}, {50004, "triplets"},
                                                               {50005, "common"},   {50006, "all ints"}};
    ASSERT_EQ (items.size(), expected.size());
    for (size_t i = 0; i < items.size(); ++i)
    {
        EXPECT_EQ (items[i].id, expected[i].first);
        EXPECT_EQ (items[i].text, expected[i].second);
        EXPECT_EQ (items[i].ticked, items[i].id == 50004);
    }

    // A negative kind ticks the first entry, "none".
    EXPECT_TRUE (itemsOf (Q_Functions::getMenu (-3, false))[0].ticked);
}

TEST (ParameterMenus, ParameterMenuIdsAreThirtyThousandPlusTheIndex)
{
    ParamLinkableComponent widget;
    EXPECT_EQ (widget.getParamMenu (nullptr).getNumItems(), 0);

    ObjectWithParamArray array;
    const char* names[] = {"Rate", "Cutoff", "Depth", "Mix"};
    for (auto* name : names)
    {
        auto* p = array.params.add (new MidiParam ("p", juce::NormalisableRange<float> (0.0f, 1.0f)));
        p->setName (name, true);
    }
    // A reference parameter shares its value object: both items are ticked.
    MidiParam current ("Depth link", *array.params[2]);
    array.params.add (new MidiParam ("Depth ref", *array.params[2]))->setName ("Depth ref", true);

    widget.linkableParams = &array;
    const auto items = itemsOf (widget.getParamMenu (&current));
    std::vector<int> ids;
    for (const auto& item : items)
    {
        ids.push_back (item.id);
        // The parameter passed in shares its value with index 2, and so does the reference
        // appended at index 4, hence the two ticks. The passed parameter is not in the array
        // itself and gets no entry.
        EXPECT_EQ (item.ticked, item.id == 30002 || item.id == 30004) << item.text;
    }
    EXPECT_EQ (ids, (std::vector<int>{30000, 30001, 30002, 30003, 30004}));
}
