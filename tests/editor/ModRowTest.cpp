/*
 * Drives the modulator strip of an effect's editor and checks slot widths, the type chooser, the
 * meta and MIDI panels at its ends, and the linking of modulators to knobs. StripWorld joins an
 * effect, a two-knob panel and the layout holding the strip; a test changes the effect's lists or
 * presses something, lets the message loop run, and reads back bounds, focus and links. The
 * focused modulator and the link mode sit in data shared by the whole process, so they are cleared
 * after each StripWorld. Tests that need real presses or finished slot moves skip without a
 * display. LoneChooser covers the chooser's own layout with no strip around it.
 */
#include "EditorTestWorld.h"
#include "strip/BlankModUI.h"
#include "strip/MetaModPanel.h"
#include "strip/MidiModPanel.h"
#include "ui/CurveEditor.h"
#include "ui/HM_Slider.h"

using namespace editor_test;

namespace
{
/** A panel of two knobs on the first two parameters, as an effect's own panel. */
struct KnobPanel : juce::Component
{
    // The knobs are 60 px squares at x 40 and x 140, both at y 40, so a press at (30, 30) inside a
    // knob meets its middle. Knob i is bound to params[i], which is how the link tests know which
    // parameter a press should reach.
    explicit KnobPanel (InternalPlugin& p, int width)
    {
        for (int i = 0; i < 2; ++i)
        {
            auto* knob = knobs.add (new HM_Slider (p.params[i]));
            addAndMakeVisible (knob);
            knob->setBounds (40 + 100 * i, 40, 60, 60);
        }
        setSize (width, 200);
    }
    juce::OwnedArray<HM_Slider> knobs;
};

/** An effect's editor layout (panel and strip shown) in a real window. */
struct StripWorld
{
    // The panel is handed to the layout and kept here only as a plain pointer for the tests to
    // reach its knobs; this struct does not delete it. The strip is made visible before the
    // layout's size is read for the window, so the window's bounds are taken with the strip shown.
    explicit StripWorld (int panelWidth = 892)
    {
        panel = new KnobPanel (effect, panelWidth);
        layout = std::make_unique<AP_Layout> (panel, &effect);
        layout->setModBarVisible (true);
        // The conditions run left to right, so without a display no window is opened, and shown
        // becomes true only after the interface has been painted. Tests that press or measure
        // animated slots check this flag first; the others go on with a layout that has no window.
        shown = haveDisplay() && showOnDesktop (*layout, {60, 60, layout->getWidth(), layout->getHeight()})
                && waitForPaintedInterface();
        settle();
    }
    // A test may end with link mode still on, as the audio follower's does. The reset keeps that
    // from reaching the next test, and it runs while the layout and the effect still exist,
    // because members go only after this body.
    ~StripWorld() { resetLinkMode(); }

    ModRow& row() { return *layout->getModRow(); }
    /** Rebuilds, the row's 100 ms check and its 333 ms slot moves; on a slow machine (a sanitizer build) the
        moves still running then are waited for to their end. */
    void settle()
    {
        // 100 ms for the row's check and 333 ms for the moves make 433 ms, so 450 ms covers one
        // full round. Shortening it would let tests read slots halfway through a move.
        cantrel::test::pumpFor (450);
        auto& animator = juce::Desktop::getInstance().getAnimator();
        // The result is not checked: after 5 seconds the test goes on, and a slot still on its way
        // shows up as a wrong width in the expectations that follow.
        cantrel::test::pumpUntil ([&] { return !animator.isAnimating(); }, 5000);
    }

    // The order of these members matters. They are destroyed from last to first, so the layout
    // goes before the effect it points to, and the style is there before any component is made and
    // until the last is gone.
    widgets_test::StyleScope style;
    LinkEffect effect;
    KnobPanel* panel = nullptr;
    std::unique_ptr<AP_Layout> layout;
    bool shown = false;
    juce::SharedResourcePointer<MySharedData> shared;
};

/** The chooser of an empty modulator, made outside any strip. */
struct LoneChooser
{
    // Each member needs the one above it: the modulator comes from the effect, the editor from the
    // modulator, and chooser merely points into the editor. It is null if the editor is of another
    // class, so tests assert it before use.
    widgets_test::StyleScope style;
    LinkEffect effect;
    juce::ReferenceCountedObjectPtr<AutoMod> mod = effect.addMod (AutoMod::NONE);
    std::unique_ptr<juce::Component> editor{mod->getEditor()};
    BlankModUI* chooser = dynamic_cast<BlankModUI*> (editor.get());
};
} // namespace

// Needs no display, because the row is laid out in the layout even without a window.
TEST (ModStrip, AnEmptyStripShowsTheAddButtonCentredAndGetsTwoMetaModulators)
{
    StripWorld world;
    auto& row = world.row();
    EXPECT_EQ (row.getNumSlots(), 0);
    EXPECT_EQ (world.effect.metaMods.size(), 2);
    EXPECT_EQ (row.addButton.getWidth(), 20);
    EXPECT_EQ (row.addButton.getButtonText(), "+");
    // The button is 20 px wide, so half of the slot row's remaining width lies to its left: a row
    // 584 px wide puts it at (584 - 20) / 2 = 282.
    EXPECT_EQ (row.addButton.getX(), (row.getSlotRow().getWidth() - 20) / 2);
    EXPECT_TRUE (row.getMetaPanel().isVisible());
    EXPECT_EQ (row.getMetaPanel().getWidth(), 120);
    // The view starts after the 120 px meta panel and a 4 px gap.
    EXPECT_EQ (row.getViewport().getX(), 124);

    // Once the list holds any, none are added.
    row.rebuildEditors();
    EXPECT_EQ (world.effect.metaMods.size(), 2);

    for (const int type : {33, 34, 12})
    {
        LinkEffect other;
        // The type is set before the strip is made, so whichever step fills the list already sees
        // it. Types 33 and 34 must get four meta modulators, and 12 stands for a type that gets
        // the usual two.
        other.pluginType = type;
        ModRow strip (&other);
        strip.rebuildEditors();
        EXPECT_EQ (other.metaMods.size(), type == 12 ? 2 : 4) << type;
    }
}

TEST (ModStrip, AFreshStripMakesOneMidiModulatorPerSourceAndShowsTheirPanel)
{
    StripWorld world;
    auto& row = world.row();

    // Source button i selects list position i: one modulator per source, in their order.
    ASSERT_EQ (world.effect.midiMods.size(), MidiMod::numMidiTypes);
    // The assertion above guards this loop, which indexes the list up to numMidiTypes. The
    // position and midiType have to agree because the panel's buttons choose by position but light
    // by type.
    for (int i = 0; i < MidiMod::numMidiTypes; ++i)
    {
        auto* midi = dynamic_cast<MidiMod*> (world.effect.midiMods[i].get());
        ASSERT_NE (midi, nullptr) << i;
        EXPECT_EQ (midi->midiType.load(), i);
    }

    auto& panel = row.getMidiPanel();
    EXPECT_TRUE (panel.isVisible());
    // The panel takes the last 180 px at the strip's full height. With the 4 px gap the view ends
    // 184 px before the right edge, so an 892 px strip leaves 892 - 124 - 184 = 584 px for slots.
    EXPECT_EQ (panel.getBounds(), juce::Rectangle<int> (row.getWidth() - 180, 0, 180, row.getHeight()));
    EXPECT_EQ (panel.getNumSourceButtons(), MidiMod::numMidiTypes);
    ASSERT_NE (panel.getCurveEditor(), nullptr);
    EXPECT_EQ (panel.getFocusedMod(), world.effect.midiMods[0].get());
    EXPECT_EQ (row.getViewport().getRight(), row.getWidth() - 184);

    // Once the list holds any, none are added.
    row.rebuildEditors();
    EXPECT_EQ (world.effect.midiMods.size(), MidiMod::numMidiTypes);

    // A strip too narrow to keep room for a narrow slot and the add button beside the panel does without it.
    row.setSize (120 + 180 + 8 + ModRow::minimumSlotRoom - 1, row.getHeight());
    // The width just set is one pixel short: the two panels, two 4 px gaps and the minimum slot
    // room would fit exactly without the - 1. That pins down the limit itself and not merely some
    // narrow size.
    EXPECT_FALSE (panel.isVisible());
    // With the MIDI panel gone the view gets its room back and keeps 124 px on the left and 4 px
    // on the right.
    EXPECT_EQ (row.getViewport().getWidth(), row.getWidth() - 124 - 4);
}

TEST (ModStrip, SlotsAreWideWhenPinnedOrFocusedAndNarrowOtherwise)
{
    StripWorld world;
    if (!world.shown)
        GTEST_SKIP() << "needs a display";
    // The modulators go straight into the effect and nobody tells the row. The wait in settle()
    // gives the row's periodic check time to find them and build their slots.
    for (int i = 0; i < 3; ++i)
        world.effect.addMod (AutoMod::LFO);
    world.settle();

    auto& row = world.row();
    ASSERT_EQ (row.getNumSlots(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (row.getSlot (i)->getWidth(), 250) << i;
    EXPECT_EQ (row.getSlot (1)->getX() - row.getSlot (0)->getRight(), 2);

    // An unpinned slot that is not focused is narrow.
    row.getSlot (1)->pin.setToggleState (false, juce::sendNotificationSync);
    // Nothing is focused when this pin goes off, and the test lays the row out itself. Further
    // down, unpinning a focused slot has to narrow it without this call.
    row.resized();
    world.settle();
    EXPECT_EQ (world.shared->getFocusedMod(), nullptr);
    EXPECT_EQ (row.getSlot (1)->getWidth(), 100);
    // The slots to the right close up behind a narrowed one, keeping the 2 px gap.
    EXPECT_EQ (row.getSlot (2)->getX(), row.getSlot (1)->getRight() + 2);

    // A press inside the slot focuses its modulator, which widens it again.
    realClick (*row.getSlot (1), {50, 60});
    world.settle();
    // Focus is compared by pointer, so this has to be the very modulator in the effect's list and
    // not an equal one.
    EXPECT_EQ (world.shared->getFocusedMod(), world.effect.getMod (1).get());
    EXPECT_EQ (row.getSlot (1)->getWidth(), 250);
    cantrel::test::saveScreenshot (*world.layout, "mod-strip-three-lfos");

    // Turning the pin off while the slot is focused narrows it at once and leaves no modulator focused.
    row.getSlot (1)->pin.setToggleState (true, juce::sendNotificationSync);
    // A button notifies only when its state changes. The pin has been off since the earlier step,
    // so it is switched on first to make this a real change that the slot hears.
    row.getSlot (1)->pin.setToggleState (false, juce::sendNotificationSync);
    world.settle();
    EXPECT_EQ (world.shared->getFocusedMod(), nullptr);
    EXPECT_EQ (row.getSlot (1)->getWidth(), 100);

    // Focusing another slot leaves the unpinned one narrow.
    realClick (*row.getSlot (1), {50, 60});
    // Both presses land at (50, 60), which is inside even a 100 px slot and below the pin, whose
    // button ends at y 20. A press on the pin would change its state instead of only moving the
    // focus.
    realClick (*row.getSlot (0), {50, 60});
    world.settle();
    EXPECT_EQ (world.shared->getFocusedMod(), world.effect.getMod (0).get());
    EXPECT_EQ (row.getSlot (1)->getWidth(), 100);
    EXPECT_EQ (row.getSlot (0)->getWidth(), 250);
}

TEST (ModStrip, TheAddButtonAppendsAnEmptySlotWhoseChooserTurnsItIntoAnAudioFollower)
{
    StripWorld world;
    auto& row = world.row();
    // triggerClick posts the click as a message, so nothing has happened when it returns. The loop
    // has to run before the new slot exists, which is why the next line pumps and does not compare
    // at once.
    row.addButton.triggerClick();
    EXPECT_TRUE (cantrel::test::pumpUntil ([&] { return row.getNumSlots() == 1; }, 2000));
    ASSERT_EQ (world.effect.mods.size(), 1);
    // newModIndex is the place of the modulator just appended, which is 0 in a list that was
    // empty.
    EXPECT_EQ (row.newModIndex, 0);

    auto* slot = row.getSlot (0);
    auto* chooser = dynamic_cast<BlankModUI*> (slot->getEditor());
    ASSERT_NE (chooser, nullptr);
    ASSERT_EQ (chooser->buttons.size(), 6);
    // The order is fixed here because other tests pick a kind by its index alone: 0 is adsr, 1 is
    // lfo and 2 is Audio.
    const char* texts[] = {"adsr", "lfo", "Audio", "env fol", "Seq", "Curve"};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (chooser->buttons[i]->getButtonText(), texts[i]);
    world.settle();
    if (world.shown)
        cantrel::test::saveScreenshot (*world.layout, "mod-strip-empty-slot");

    chooser->buttons[2]->triggerClick();
    EXPECT_TRUE (cantrel::test::pumpUntil ([&] { return world.effect.getMod (0)->getType() == AutoMod::AUDIO; }, 2000));
    // The effect's list changes first and the slot follows, so the two are waited for separately.
    // The slot pointer taken before the click is used again here, so the slot object must survive
    // a change of type and only exchange its modulator and editor.
    EXPECT_TRUE (cantrel::test::pumpUntil ([&] { return slot->getMod() == world.effect.getMod (0).get(); }, 2000));
    EXPECT_EQ (dynamic_cast<BlankModUI*> (slot->getEditor()), nullptr);
}

TEST (ModStrip, AnEmptySlotInANarrowEditorTakesTheRoomBesideTheAddButtonAndATypedOneStaysWide)
{
    struct Case
    {
        // Traced through the rule above: 300 - 128 = 172 and 172 - 22 = 150; 360 - 128 = 232 and
        // 232 - 22 = 210; 892 - 308 = 584, where the 562 left over is cut to 250.
        int panelWidth, viewWidth, chooserSlotWidth;
    };
    // The strip is the panel's width; the view beside the 120 px meta panel is 128 px narrower (308 more with
    // the MIDI panel, shown where a wide slot still fits beside it), and an empty slot takes what the view
    // leaves beside the add button (20 px and a 2 px gap), at most the wide 250 px.
    for (const auto& c : {Case{300, 172, 150}, Case{360, 232, 210}, Case{892, 584, 250}})
    {
        // Each width gets a new effect and layout, so no slot or focus is carried from one case to
        // the next.
        StripWorld world (c.panelWidth);
        if (!world.shown)
            GTEST_SKIP() << "needs a display";
        auto& row = world.row();
        row.addButton.triggerClick();
        ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return row.getNumSlots() == 1; }, 2000)) << c.panelWidth;
        world.settle();

        auto* slot = row.getSlot (0);
        const auto& view = row.getViewport();
        ASSERT_TRUE (slot->showsChooser());
        EXPECT_EQ (view.getWidth(), c.viewWidth) << c.panelWidth;
        EXPECT_EQ (slot->getWidth(), c.chooserSlotWidth) << c.panelWidth;
        EXPECT_EQ (slot->getHeight(), view.getHeight()) << c.panelWidth;
        // The add button has to stay in view without scrolling. At 300 px it only just does: 150
        // for the slot, 2 for the gap and 20 for the button make 172, the whole view.
        EXPECT_LE (row.addButton.getRight(), view.getWidth()) << c.panelWidth;
        EXPECT_EQ (row.addButton.getX(), slot->getRight() + 2) << c.panelWidth;
        EXPECT_TRUE (slot->hasValidEditor()) << c.panelWidth;

        auto* chooser = dynamic_cast<BlankModUI*> (slot->getEditor());
        ASSERT_NE (chooser, nullptr);
        const juce::Font font;
        for (int i = 0; i < 6; ++i)
        {
            const auto b = chooser->buttons[i]->getBounds();
            EXPECT_TRUE (chooser->getLocalBounds().contains (b)) << c.panelWidth << " " << i;
            // The name is measured in upper case, which is usually wider than the text the button
            // holds, so the check does not pass on the narrower mixed-case width.
            EXPECT_GE ((float) b.getWidth(),
                       font.getStringWidthFloat (chooser->buttons[i]->getButtonText().toUpperCase()))
                << c.panelWidth << " " << i;
            // Comparing only with earlier buttons tests each of the 15 pairs once and keeps a
            // button from being compared with itself.
            for (int j = 0; j < i; ++j)
                EXPECT_FALSE (b.intersects (chooser->buttons[j]->getBounds())) << c.panelWidth << " " << i;
        }
        if (c.panelWidth == 300)
            cantrel::test::saveScreenshot (*world.layout, "mod-strip-narrow-empty-slot");

        // The kinds' own editors are laid out for a wide slot: a typed slot keeps 250 px and the row scrolls.
        chooser->buttons[1]->triggerClick();
        // The click replaces the chooser with the kind's own editor, so chooser is not read after
        // this point. The slot stays and is what the rest of the case looks at.
        ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return !slot->showsChooser(); }, 2000)) << c.panelWidth;
        world.settle();
        EXPECT_EQ (slot->getWidth(), 250) << c.panelWidth;
        EXPECT_TRUE (slot->hasValidEditor()) << c.panelWidth;
    }
}

TEST (ModStrip, TheTypeChooserIsACentredGridOfSixSquares)
{
    LoneChooser lone;
    auto* chooser = lone.chooser;
    ASSERT_NE (chooser, nullptr);

    struct Case
    {
        // side is the whole-pixel edge expected of each square; the loop works out the same edge
        // as a float in order to place the buttons.
        int w, h, side;
    };
    for (const auto& c : {Case{242, 184, 78}, Case{400, 100, 48}})
    {
        chooser->setSize (c.w, c.h);
        // A square is limited by half the height less one 4 px gap, or a third of the width less
        // two. At 242 by 184 that is min(90, 78) = 78, limited by the width; at 400 by 100 it is
        // min(48, 130.7) = 48, limited by the height.
        const float s = std::min ((c.h - 4) * 0.5f, (c.w - 8) / 3.0f);
        // The grid is three squares and two gaps wide, two squares and one gap high, and the rest
        // is split evenly. The first case gives x0 = 0 and y0 = 12, the second x0 = 124 and y0 =
        // 0.
        const float x0 = (c.w - (3 * s + 8)) * 0.5f, y0 = (c.h - (2 * s + 4)) * 0.5f;
        for (int i = 0; i < 6; ++i)
        {
            const auto b = chooser->buttons[i]->getBounds();
            EXPECT_EQ (b.getWidth(), c.side);
            EXPECT_EQ (b.getHeight(), c.side);
            EXPECT_EQ (b.getX(), (int) ((i % 3) * (s + 4) + x0)) << i;
            EXPECT_EQ (b.getY(), (int) ((i / 3) * (s + 4) + y0)) << i;
        }
    }

    // A chooser outside any strip changes nothing.
    chooser->buttons[0]->triggerClick();
    // The click arrives as a message. Without this wait the type would still be NONE simply
    // because nothing had been delivered yet, and the check would prove nothing.
    cantrel::test::pumpFor (50);
    EXPECT_EQ (lone.mod->getType(), AutoMod::NONE);
}

// The layout depends on measured text, so the test first asserts on which side of the limit the
// font falls and only then compares exact positions.
TEST (ModStrip, ATypeChooserTooNarrowForThreeColumnsOfWholeNamesLaysOutTwo)
{
    LoneChooser lone;
    auto* chooser = lone.chooser;
    ASSERT_NE (chooser, nullptr);
    const juce::Font font;
    EXPECT_FLOAT_EQ (chooser->getWidestName(), font.getStringWidthFloat ("ENV FOL"));

    // A wide slot's chooser (242 px) has 78 px a column, enough for every name: three columns of squares.
    chooser->setSize (242, 126);
    // Height decides the square here: (126 - 4) / 2 = 61, below the 78 px a column offers. The
    // grid is 3 * 61 + 8 = 191 px wide, so it starts at 25.5, cut to 25, and its columns are 65 px
    // apart.
    ASSERT_LE (chooser->getWidestName(), (242 - 8) / 3.0f);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (chooser->buttons[i]->getBounds(), juce::Rectangle<int> (25 + (i % 3) * 65, i / 3 * 65, 61, 61)) << i;

    // At 142 px a third is 44 px, too little for "ENV FOL": two columns of (142 - 4) / 2 by (126 - 8) / 3 px.
    chooser->setSize (142, 126);
    ASSERT_GT (chooser->getWidestName(), (142 - 8) / 3.0f);
    // A row is 118 / 3 = 39.33 px high and the next starts 4 px below it, so the tops are 0, 43.33
    // and 86.67, cut to whole pixels. Columns are 69 px wide and start at 0 and 73.
    const int rowTops[] = {0, 43, 86};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (chooser->buttons[i]->getBounds(), juce::Rectangle<int> ((i % 2) * 73, rowTops[i / 2], 69, 39)) << i;
}

TEST (ModStrip, SlotButtonsCarryTheirNamesAndTooltips)
{
    StripWorld world;
    world.effect.addMod (AutoMod::LFO);
    // Building the slots directly saves the wait for the row's own check; only names, states and
    // fixed positions are read, so no animation matters.
    world.row().rebuildEditors();
    auto* slot = world.row().getSlot (0);
    ASSERT_NE (slot, nullptr);

    const std::pair<juce::DrawableButton*, const char*> rows[] = {
        {&slot->io, "Enable/Disable Modulator"},
        {&slot->clearButton, "Clear/Remove Modulator"},
        {&slot->link, "Link\nLink this mod to a slider or knob"},
        {&slot->showLinks, "Show Links\nView all parameters linked to this modulator"},
        {&slot->pin, "Pin Modulator open"}};
    const char* names[] = {"IO", "clearButton", "link", "showLinks", "pin"};
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ (rows[i].first->getName(), names[i]);
        EXPECT_EQ (rows[i].first->getTooltip(), rows[i].second);
    }
    // A new slot starts pinned and switched on, which is why freshly added modulators appear at
    // the wide size.
    EXPECT_TRUE (slot->pin.getToggleState());
    EXPECT_TRUE (slot->io.getToggleState());
    // At 250 px the two buttons mirror each other: the pin starts 20 px from the left edge, and
    // showLinks ends at 213 + 17 = 230, 20 px from the right one.
    slot->setBounds (0, 0, 250, 150);
    EXPECT_EQ (slot->showLinks.getBounds(), juce::Rectangle<int> (213, 3, 17, 17));
    EXPECT_EQ (slot->pin.getBounds(), juce::Rectangle<int> (20, 3, 17, 17));
}

// Clearing takes two steps. The first click empties the modulator but keeps its place in the list,
// and a second click on the empty one takes it out.
TEST (ModStrip, ClearResetsATypedModulatorAndRemovesAnEmptyOne)
{
    StripWorld world;
    world.effect.addMod (AutoMod::LFO);
    world.effect.addMod (AutoMod::SEQ);
    world.row().rebuildEditors();

    auto* slot = world.row().getSlot (0);
    slot->clearButton.triggerClick();
    cantrel::test::pumpFor (50);
    EXPECT_EQ (world.effect.getMod (0)->getType(), AutoMod::NONE);
    EXPECT_EQ (world.effect.mods.size(), 2);

    // The slot is fetched again because the first click changed the modulator at this index. The
    // next line makes sure it already shows the new one, so the second click meets an empty
    // modulator.
    slot = world.row().getSlot (0);
    EXPECT_EQ (slot->getMod(), world.effect.getMod (0).get());
    slot->clearButton.triggerClick();
    cantrel::test::pumpFor (50);
    EXPECT_EQ (world.effect.mods.size(), 1);
    // With the first entry gone, the SEQ modulator moves from index 1 to 0, which is where the
    // last step looks for it.
    EXPECT_EQ (world.effect.getMod (0)->getType(), AutoMod::SEQ);
    EXPECT_TRUE (cantrel::test::pumpUntil ([&] { return world.row().getNumSlots() == 1; }, 2000));

    // A built-in modulator ignores the button. The row had to be down to one slot first, so that
    // slot 0 belongs to this modulator.
    world.effect.getMod (0)->isBuiltIn = true;
    world.row().getSlot (0)->clearButton.triggerClick();
    cantrel::test::pumpFor (50);
    EXPECT_EQ (world.effect.getMod (0)->getType(), AutoMod::SEQ);
}

TEST (ModStrip, LinkModeLinksAPressedKnobAndEndsUnlessShiftIsHeld)
{
    StripWorld world;
    if (!world.shown)
        GTEST_SKIP() << "needs a display";
    auto lfo = world.effect.addMod (AutoMod::LFO);
    world.settle();
    auto* slot = world.row().getSlot (0);
    ASSERT_NE (slot, nullptr);
    // knobs[1] was made for params[1], so its parameter is the one read through param (1) below.
    auto& knob = *world.panel->knobs[1];
    auto* value = world.effect.param (1).getParam();

    // Starting link mode from a slot does two things: it sets the shared flag and focuses the
    // slot's modulator, which is the one the next pressed knob is linked to.
    slot->link.setToggleState (true, juce::sendNotificationSync);
    EXPECT_TRUE (world.shared->modLinkMode);
    EXPECT_EQ (world.shared->getFocusedMod(), lfo.get());

    realClick (knob, {30, 30});
    ASSERT_EQ (lfo->getNumLinks(), 1);
    EXPECT_FLOAT_EQ (lfo->getLinks()[0].scalar, 0.5f);
    EXPECT_TRUE (value->hasAnyModLinks());
    EXPECT_FALSE (world.shared->modLinkMode);
    EXPECT_NEAR (world.effect.param (1).getParamValue(), 0.5f, 1.0e-6f); // the press moved no value

    slot->link.setToggleState (true, juce::sendNotificationSync);
    // The button could switch the mode on again only because the end of the first link had turned
    // it off; otherwise this second switch would have been no change and sent nothing.
    ASSERT_TRUE (world.shared->modLinkMode);
    const juce::ModifierKeys shift (juce::ModifierKeys::shiftModifier);
    // With shift held, a press swaps the link's state and the mode goes on, so the count runs 1,
    // 0, 1 over these two presses. The parameter's own count has to follow the modulator's list
    // each time.
    realClick (knob, {30, 30}, shift);
    EXPECT_EQ (lfo->getNumLinks(), 0);
    EXPECT_EQ (value->modLinkCount.load(), 0);
    EXPECT_TRUE (world.shared->modLinkMode);
    realClick (knob, {30, 30}, shift);
    EXPECT_EQ (lfo->getNumLinks(), 1);
    EXPECT_EQ (value->modLinkCount.load(), 1);
    EXPECT_TRUE (world.shared->modLinkMode);
    // A press without shift ends the mode. On a knob that is already linked it leaves the link in
    // place, so the count stays at 1.
    realClick (knob, {30, 30});
    EXPECT_EQ (lfo->getNumLinks(), 1);
    EXPECT_FALSE (world.shared->modLinkMode);
}

TEST (ModStrip, MetaKnobsSitInTwoColumnsBetweenThirtyAndFiftyPixels)
{
    StripWorld world;
    auto& meta = world.row().getMetaPanel();
    ASSERT_EQ (meta.getNumKnobs(), 2);
    EXPECT_EQ (meta.getKnob (0)->getName(), "Meta 1");
    EXPECT_EQ (meta.getKnob (1)->getName(), "Meta 2");
    EXPECT_EQ (meta.getKnob (0)->getY(), meta.getKnob (1)->getY());
    EXPECT_LT (meta.getKnob (0)->getX(), meta.getKnob (1)->getX());

    struct Case
    {
        int w, h, side;
    };
    // The knob's side follows the panel's width but is held between 30 and 50: 120 px gives 48, 60
    // px stops at the lower limit and 400 px at the upper.
    for (const auto& c : {Case{120, 150, 48}, Case{60, 150, 30}, Case{400, 400, 50}})
    {
        meta.setSize (c.w, c.h);
        EXPECT_EQ (meta.getKnob (0)->getWidth(), c.side) << c.w;
        EXPECT_EQ (meta.getKnob (0)->getHeight(), c.side) << c.w;
    }

    world.effect.addMetaMod();
    const auto* first = meta.getKnob (0);
    world.row().rebuildEditors();
    ASSERT_EQ (meta.getNumKnobs(), 3);
    meta.setSize (120, 150);
    // A third knob starts a second row, so it shares its x with the first knob and lies below it.
    EXPECT_EQ (meta.getKnob (2)->getX(), meta.getKnob (0)->getX());
    EXPECT_GT (meta.getKnob (2)->getY(), meta.getKnob (0)->getY());

    // An unchanged list keeps the knobs.
    first = meta.getKnob (0);
    world.row().rebuildEditors();
    // This compares pointers: a rebuild that made new but equal knobs would fail.
    EXPECT_EQ (meta.getKnob (0), first);
}

TEST (ModStrip, CollapsedPanelsTakeTwentyPixelsAndAPressElsewhereExpandsThem)
{
    StripWorld world;
    if (!world.shown)
        GTEST_SKIP() << "needs a display";
    // This is a seventh MIDI modulator beside the six the strip made. The panel still shows six
    // source buttons, so their number does not follow the length of the list.
    world.effect.addMidiMod();
    world.settle();
    auto& row = world.row();
    auto& meta = row.getMetaPanel();
    auto& midi = row.getMidiPanel();
    ASSERT_TRUE (midi.isVisible());
    EXPECT_EQ (midi.getWidth(), 180);
    EXPECT_EQ (midi.getNumSourceButtons(), 6);
    cantrel::test::saveScreenshot (row, "mod-strip-meta-and-midi");

    meta.collapseButton.setToggleState (true, juce::sendNotificationSync);
    midi.collapseButton.setToggleState (true, juce::sendNotificationSync);
    // The notifications above were synchronous, so the panels have their collapsed width right
    // away and no waiting is needed.
    EXPECT_EQ (meta.getWidth(), 20);
    EXPECT_EQ (midi.getWidth(), 20);
    // The arrows point the way the panel will open: the meta panel at the left opens to the right,
    // the MIDI panel at the right opens to the left.
    EXPECT_EQ (meta.collapseButton.getButtonText(), ">>");
    EXPECT_EQ (midi.collapseButton.getButtonText(), "<<");
    EXPECT_FALSE (meta.getKnob (0)->isVisible());
    EXPECT_FALSE (midi.getSourceButton (0)->isVisible());
    EXPECT_EQ (row.getViewport().getX(), 24);
    cantrel::test::saveScreenshot (row, "mod-strip-collapsed");

    // The point (500, 150) is bare panel, right of the knobs, which end at x 200, and below them.
    // One press there expands both panels.
    realClick (*world.panel, {500, 150});
    EXPECT_FALSE (meta.isCollapsed());
    EXPECT_FALSE (midi.isCollapsed());
    EXPECT_EQ (meta.getWidth(), 120);
    EXPECT_EQ (midi.getWidth(), 180);
    EXPECT_EQ (meta.collapseButton.getButtonText(), "<<");
    EXPECT_EQ (midi.collapseButton.getButtonText(), ">>");
}

TEST (ModStrip, AMetaKnobPressFocusesItAndItsLinkButtonLinksTheNextKnob)
{
    StripWorld world;
    if (!world.shown)
        GTEST_SKIP() << "needs a display";
    auto& meta = world.row().getMetaPanel();
    // Outside link mode, pressing a meta knob focuses its modulator and brings up the link button.
    // Later in this test the same kind of press, made in link mode, turns the knob into a target.
    realClick (*meta.getKnob (1), {10, 10});
    EXPECT_EQ (meta.getFocusedKnobIndex(), 1);
    EXPECT_EQ (world.shared->getFocusedMod(), world.effect.metaMods[1].get());
    EXPECT_TRUE (meta.linkButton.isVisible());

    meta.linkButton.setToggleState (true, juce::sendNotificationSync);
    EXPECT_TRUE (world.shared->modLinkMode);
    realClick (*world.panel->knobs[0], {30, 30});
    ASSERT_EQ (world.effect.metaMods[1]->getNumLinks(), 1);
    EXPECT_EQ (world.effect.metaMods[1]->getLinks()[0].param.get(), &world.effect.param (0));
    EXPECT_FALSE (world.shared->modLinkMode);
    // Making the link ends the mode, and the button that started it has to switch off with it.
    EXPECT_FALSE (meta.linkButton.getToggleState());

    // Link mode started from a slot links the slot's modulator to a meta knob's parameter.
    auto lfo = world.effect.addMod (AutoMod::LFO);
    world.settle();
    world.row().getSlot (0)->link.setToggleState (true, juce::sendNotificationSync);
    realClick (*meta.getKnob (0), {10, 10});
    ASSERT_EQ (lfo->getNumLinks(), 1);
    // A meta knob is linked through the parameter inside its MetaMod, so the expected target is
    // that modulator's knob member.
    EXPECT_EQ (lfo->getLinks()[0].param.get(), &dynamic_cast<MetaMod*> (world.effect.metaMods[0].get())->knob);
}

TEST (ModStrip, AnAudioFollowerInLinkModeLeavesKnobsWithoutAudioRateInput)
{
    StripWorld world;
    if (!world.shown)
        GTEST_SKIP() << "needs a display";
    auto audio = world.effect.addMod (AutoMod::AUDIO);
    world.effect.addMidiMod();
    world.settle();
    // The mode and the focus are set directly in the shared data, without a slot's link button, to
    // leave only the knob's own decision under test.
    world.shared->modLinkMode = true;
    world.shared->setFocusedMod (audio.get());

    realClick (*world.panel->knobs[0], {30, 30});
    EXPECT_EQ (audio->getNumLinks(), 0);
    // A refused press does not use up the mode, whereas a press that links ends it.
    EXPECT_TRUE (world.shared->modLinkMode);
}

TEST (ModStrip, MidiSourceButtonsSelectByPositionAndLightTheType)
{
    StripWorld world;
    // Two modulators in place of the six the strip made: a button beyond the list changes nothing.
    world.effect.clearMods();
    auto first = world.effect.addMidiMod();
    auto second = world.effect.addMidiMod();
    // Type 3 at position 1 makes position and type differ, so the test can tell which of them a
    // button uses.
    dynamic_cast<MidiMod*> (second.get())->midiType = 3;
    world.row().rebuildEditors();
    auto& midi = world.row().getMidiPanel();
    midi.setSize (180, 150);
    ASSERT_EQ (midi.getFocusedMod(), first.get());

    // Button 1 picks the modulator at position 1, and then button 3 is the one lit, because the
    // lit button shows the chosen modulator's type.
    midi.getSourceButton (1)->setToggleState (true, juce::sendNotificationSync);
    EXPECT_EQ (midi.getFocusedMod(), second.get());
    EXPECT_EQ (midi.getCurveEditor()->getCurve(), &dynamic_cast<MidiMod*> (second.get())->curve);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (midi.getSourceButton (i)->getToggleState(), i == 3) << i;

    // The list has two entries, so position 4 does not exist and the focus has to stay with the
    // second modulator.
    midi.getSourceButton (4)->setToggleState (true, juce::sendNotificationSync);
    EXPECT_EQ (midi.getFocusedMod(), second.get());
    EXPECT_EQ (midi.getSourceButton (4)->getTooltip(), "Note Modulation Source");
}

TEST (ModStrip, PanelsFollowAStateLoadThatReplacesTheirModulators)
{
    StripWorld world;
    world.effect.addMidiMod();
    world.row().rebuildEditors();
    auto& meta = world.row().getMetaPanel();
    auto& midi = world.row().getMidiPanel();

    // Everything the panels show is dropped here and replaced before they are rebuilt, as when a
    // saved state is loaded. Both panels must then let go of the old objects.
    world.effect.clearMods();
    auto newMeta = world.effect.addMetaMod();
    world.effect.addMetaMod();
    auto newMidi = world.effect.addMidiMod();
    world.row().rebuildEditors();

    ASSERT_EQ (meta.getNumKnobs(), 2);
    // Knob, focus and curve are each compared with the new objects by address, since a panel still
    // holding an old modulator could look the same.
    EXPECT_EQ (meta.getKnob (0)->getMidiParam(), &dynamic_cast<MetaMod*> (newMeta.get())->knob);
    EXPECT_EQ (midi.getFocusedMod(), newMidi.get());
    ASSERT_NE (midi.getCurveEditor(), nullptr);
    EXPECT_EQ (midi.getCurveEditor()->getCurve(), &dynamic_cast<MidiMod*> (newMidi.get())->curve);
}

TEST (ModStrip, ASlotWhoseStyleSheetWentAtShutdownIsDeletedOnce)
{
    widgets_test::StyleScope style;
    LinkEffect effect;
    auto mod = effect.addMod (AutoMod::LFO);
    auto slot = std::make_unique<ModRow::ModContainer> (mod);
    // The slot carries a style sheet of its own and uses it as its look and feel, so both have to
    // name the same object before it is deleted.
    ASSERT_NE (slot->getOwnStyleSheet(), nullptr);
    EXPECT_EQ (&slot->getLookAndFeel(), slot->getOwnStyleSheet());

    delete slot->getOwnStyleSheet(); // as the framework's shutdown does with every DeletedAtShutdown
    EXPECT_EQ (slot->getOwnStyleSheet(), nullptr);
    // The slot has to notice that its sheet is gone and not delete it a second time; a plain
    // pointer kept to it would make this line fail.
    slot.reset();
}

TEST (ModStrip, RefreshWaitsForTheScreen)
{
    widgets_test::StyleScope style;
    LinkEffect effect;
    ModRow row (&effect);
    effect.addMod (AutoMod::LFO);
    row.rebuildEditors();
    row.getSlot (0)->setVisible (false);
    // The row was never put into a window, so it is not showing. A refresh must then do nothing,
    // and the slot keeps the hidden state set just before.
    row.refreshUI();
    EXPECT_FALSE (row.getSlot (0)->isVisible());
}
