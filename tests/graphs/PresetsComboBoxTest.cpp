/*
 * Checks a preset box against real preset files, processor state and hosted programs, looking at
 * the text it shows, the menu it builds and the preset or program a pick selects. The PresetBox
 * fixture works in the folder named after its effect, and loadAs() makes a preset look loaded
 * without reading a file. Menu ids are the position in the preset list plus one, and
 * myPopupCallback() turns such an id back into a position. Tests with a window cover refreshes
 * that arrive through change messages, from another thread or after the box has been deleted.
 */
#include "ui/PresetsComboBox.h"

#include "core/SharedConstants.h"

#include "GraphsTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
using namespace cantrel::test;
namespace Colours = juce::Colours;

// The parts of a menu item that the tests compare, copied out so that they outlast a temporary
// menu.
struct MenuEntry
{
    juce::String text;
    int id = 0;
    bool ticked = false;
    juce::Colour colour;
};

// The iterator is told to enter sub-menus, so the result is one flat list in which a pack's title
// comes right before its presets.
std::vector<MenuEntry> entriesOf (const juce::PopupMenu& menu)
{
    std::vector<MenuEntry> entries;
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
    {
        const auto& item = it.getItem();
        entries.push_back ({item.text, item.itemID, item.isTicked, item.colour});
    }
    return entries;
}

/** Writes an empty preset file into a pack folder (or the product folder for the empty pack). */
void writePreset (const juce::String& product, const juce::String& pack, const juce::String& name)
{
    auto folder = presetDir().getChildFile (product);
    if (pack.isNotEmpty())
        folder = folder.getChildFile (pack);
    // Missing parent folders are created too, so the first preset of a product needs no
    // preparation.
    folder.createDirectory();
    folder.getChildFile (name + ".fx").replaceWithText ("<Preset name=\"" + name + "\"/>");
}

struct PresetBox : testing::Test
{
    PresetBox()
    {
        // A run that was cut short never reached the destructor, and its leftover files would show
        // up as extra packs. The whole product folder goes, so the effect's name must not be one
        // whose presets matter.
        presetDir().getChildFile (effect.getName()).deleteRecursively();
        styled.panel.addAndMakeVisible (box);
        box.setBounds (0, 0, 160, 24);
    }

    ~PresetBox() override
    {
        presetDir().getChildFile (effect.getName()).deleteRecursively();
        // Switched off here so that the flag does not stay on for other users of the shared data,
        // even when a test stops early.
        effect.sharedData->showDebug = false;
    }

    // Makes the effect look as if it had just loaded this preset, unedited. Assigning a ValueTree
    // shares the tree instead of copying it, so a later change to state shows in referenceState as
    // well; a test that needs an edited preset must first put a copy there.
    void loadAs (const juce::String& name)
    {
        effect.meta.setProperty ("name", name, nullptr);
        effect.meta.setProperty ("product_version", "9.37", nullptr);
        effect.referenceState = effect.state;
    }

    // The box keeps working with the effect it is given, so it is declared after it and destroyed
    // before it.
    StyledPanel styled;
    GraphsTestEffect effect;
    PresetsComboBox box{&effect};
};

TEST_F (PresetBox, LoadedPresetIsShownAndTicked)
{
    writePreset (effect.getName(), "Core", "Cold");
    writePreset (effect.getName(), "Core", "Warm");
    effect.presetList = {"Cold", "Warm"};
    loadAs ("Warm");

    box.rebuild();
    EXPECT_EQ (box.displayText, "Warm");

    const auto entries = entriesOf (box.buildMenu());
    ASSERT_EQ (entries.size(), 3u); // the sub-menu "Core" and its two presets
    EXPECT_EQ (entries[0].text, "Core");
    // "Cold" at position 0 has id 1 and "Warm" at position 1 has id 2. Id 0 has to stay free,
    // since a popup menu returns it when nothing was picked.
    EXPECT_EQ (entries[1].text, "Cold");
    EXPECT_EQ (entries[1].id, 1);
    EXPECT_FALSE (entries[1].ticked);
    EXPECT_EQ (entries[2].text, "Warm");
    EXPECT_EQ (entries[2].id, 2);
    EXPECT_TRUE (entries[2].ticked);
}

TEST_F (PresetBox, EditedPresetIsMarkedAndNothingTicked)
{
    writePreset (effect.getName(), "Core", "Warm");
    effect.presetList = {"Warm"};
    loadAs ("Warm");
    // The copy breaks the sharing set up by loadAs(). Without it the property below would appear
    // in the reference too, and the two would still be equal.
    effect.referenceState = effect.state.createCopy();
    effect.state.setProperty ("edited", true, nullptr);

    box.rebuild();
    EXPECT_EQ (box.displayText, "*Warm*");
    for (const auto& entry : entriesOf (box.buildMenu()))
        EXPECT_FALSE (entry.ticked);

    // The edited name is drawn in the text colour turned by a tenth of a hue turn.
    // Alone (no parent panel to derive from), the box keeps the colours set on it.
    styled.panel.removeChildComponent (&box);
    box.setLookAndFeel (&styled.sheet);
    // Pure red on black has no green, so green in the text can only come from the turned hue.
    box.setColour (StyleColourIds::text, Colours::red);
    box.setColour (StyleColourIds::shade, Colours::black);
    box.setColour (StyleColourIds::tone2, Colours::black);
    box.setBounds (0, 0, 160, 40);
    const auto turned = Colours::red.withRotatedHue (0.1f);
    const auto image = renderToImage (box);
    // Red turned by a tenth of a turn is orange: the text pixels carry green at about 0.6 of their red.
    float greenToRed = 0.0f;
    int textPixels = 0;
    // Counting only pixels with red above 100 drops the black backdrop and keeps the division
    // valid. Soft glyph edges may count: blending with black dims red and green alike and leaves
    // their ratio as it was.
    for (int x = 0; x < 160; ++x)
        for (int y = 0; y < 40; ++y)
            if (const auto p = image.getPixelAt (x, y); p.getRed() > 100 && p.getAlpha() > 100)
            {
                greenToRed += (float) p.getGreen() / (float) p.getRed();
                ++textPixels;
            }
    // Without counted pixels the average below would be 0 / 0.
    ASSERT_GT (textPixels, 10);
    EXPECT_NEAR (greenToRed / (float) textPixels, turned.getFloatGreen() / turned.getFloatRed(), 0.15f);
    box.setLookAndFeel (nullptr);
}

TEST_F (PresetBox, DebugModeAppendsTheProductVersion)
{
    writePreset (effect.getName(), "Core", "Warm");
    effect.presetList = {"Warm"};
    loadAs ("Warm");
    effect.sharedData->showDebug = true;

    box.rebuild();
    // The version is the meta property that loadAs() writes. With it appended, the text no longer
    // equals that of an item, and no item is ticked.
    EXPECT_EQ (box.displayText, "Warm - 9.37");
    for (const auto& entry : entriesOf (box.buildMenu()))
        EXPECT_FALSE (entry.ticked);
}

TEST_F (PresetBox, OneSubMenuPerPackThenNoPackWithColoursPerPack)
{
    writePreset (effect.getName(), "Core", "Alpha");
    writePreset (effect.getName(), "User", "Beta");
    writePreset (effect.getName(), "", "Gamma");
    effect.presetList = {"Alpha", "Beta", "Gamma"};
    loadAs ("Beta");

    box.rebuild();
    const auto entries = entriesOf (box.buildMenu());
    juce::StringArray texts;
    for (const auto& e : entries)
        texts.add (e.text);
    // "Gamma" lies directly in the product folder, so it is listed under "No Pack", after the real
    // packs.
    EXPECT_EQ (texts, juce::StringArray ({"Core", "Alpha", "User", "Beta", "No Pack", "Gamma"}));

    // Entries 1, 3 and 5 are the presets, each behind its pack's title. The hue moves on by 1/500
    // per pack, so "Core" has the plain colour, "User" one step and "No Pack" two.
    EXPECT_EQ (entries[1].colour, Colours::lightblue);
    EXPECT_EQ (entries[3].colour, Colours::lightblue.withRotatedHue (1.0f / 500.0f));
    EXPECT_EQ (entries[5].colour, Colours::lightblue.withRotatedHue (2.0f / 500.0f));
    EXPECT_EQ (entries[3].id, 2);
    EXPECT_TRUE (entries[3].ticked);
}

TEST_F (PresetBox, PresetMissingFromTheListIsAddedInNaturalOrder)
{
    writePreset (effect.getName(), "Core", "Pad 10");
    writePreset (effect.getName(), "Core", "Pad 2");
    effect.presetList = {"Pad 10"};

    box.rebuild();
    box.buildMenu();
    // Natural order compares the digits as numbers: 2 comes before 10, although the character "1"
    // sorts before "2".
    EXPECT_EQ (effect.presetList, juce::StringArray ({"Pad 2", "Pad 10"}));

    // Reading a missing text from the map gives 0, which fails both checks below. "Pad 10" was
    // first in the list and now has id 2, so the ids follow the completed list.
    std::map<juce::String, int> ids;
    for (const auto& e : entriesOf (box.buildMenu()))
        ids[e.text] = e.id;
    EXPECT_EQ (ids["Pad 2"], 1);
    EXPECT_EQ (ids["Pad 10"], 2);
}

TEST_F (PresetBox, ARefreshReadsNoPackFolderAndAPressListsEveryPresetOfEveryPack)
{
    juce::StringArray written;
    for (int i = 1; i <= 600; ++i)
    {
        writePreset (effect.getName(), "Big Library", "Pad " + juce::String (i));
        written.add ("Pad " + juce::String (i));
    }
    for (const auto* name : {"Warm", "Cold"})
    {
        writePreset (effect.getName(), "Core", name);
        written.add (name);
    }
    loadAs ("Pad 7");

    TestWindow window (box, 160, 24);
    effect.sharedData->uiPainted = true;
    // The name comes from the effect's meta data, so the refresh can show it while the menu and
    // the list are still empty. Listing the 602 files waits for the press.
    box.refreshUI();
    EXPECT_EQ (box.displayText, "Pad 7");
    EXPECT_EQ (box.menu.getNumItems(), 0);
    EXPECT_TRUE (effect.getPresetsList().isEmpty());

    box.mouseDown (mouseAt (box, {20.0f, 10.0f}));
    // The menu lives on the message loop: the first wait lets it come up, the second lets its
    // dismissal finish before the box is examined.
    pumpFor (50);
    juce::PopupMenu::dismissAllActiveMenus();
    pumpFor (50);

    const auto list = effect.getPresetsList();
    auto expected = written;
    expected.sortNatural();
    EXPECT_EQ (list, expected);

    juce::StringArray listed;
    for (const auto& e : entriesOf (box.menu))
    {
        if (e.id == 0)
            continue; // a pack's sub-menu
        listed.add (e.text);
        EXPECT_EQ (list[e.id - 1], e.text);
        EXPECT_EQ (e.ticked, e.text == "Pad 7") << e.text;
    }
    // The menu goes pack by pack, while the list is sorted across packs ("Cold" of "Core" before
    // the pads), so the texts are sorted before comparing.
    listed.sortNatural();
    EXPECT_EQ (listed, expected);
}

TEST_F (PresetBox, NoPacksNoMenu)
{
    // The list has a name, but the fixture has deleted the product folder, so there is no pack to
    // make a sub-menu from.
    effect.presetList = {"Loose"};
    box.rebuild();
    EXPECT_EQ (box.buildMenu().getNumItems(), 0);
}

TEST_F (PresetBox, BusyPresetLockLeavesTheMenuEmptyButUpdatesTheText)
{
    writePreset (effect.getName(), "Core", "Warm");
    effect.presetList = {"Warm"};
    loadAs ("Warm");

    // The lock is held by a second thread because a juce::CriticalSection lets its owner enter
    // again: held by this thread, it would not look busy to the box.
    std::atomic<bool> held{false}, release{false};
    std::thread holder (
        [&]
        {
            const juce::ScopedLock lock (effect.presetLock);
            held = true;
            while (!release)
                juce::Thread::sleep (1);
        });
    // Without this wait the box could get to the lock before the holder does.
    while (!held)
        juce::Thread::sleep (1);

    // Both calls have to return while the lock is held. The holder lets go only after them, so a
    // box that waited for the lock would hang here.
    box.rebuild();
    const auto itemsWhileHeld = box.buildMenu().getNumItems();
    release = true;
    // The thread uses the local flags by reference and must be joined before they go out of scope.
    holder.join();

    EXPECT_EQ (box.displayText, "Warm");
    EXPECT_EQ (itemsWhileHeld, 0);
}

TEST_F (PresetBox, PickedItemLoadsThePresetAtIndexResultMinusOne)
{
    effect.presetList = {"A", "B", "C"};
    PresetsComboBox::myPopupCallback (3, &box);
    EXPECT_EQ (effect.currentPresetIndex, 2);

    // 0 is what a dismissed menu returns, and it must leave the current preset alone.
    PresetsComboBox::myPopupCallback (0, &box);
    EXPECT_EQ (effect.currentPresetIndex, 2);
}

TEST_F (PresetBox, AnUnreadablePresetPickedFromTheMenuIsToldToTheUserAndKept)
{
    const auto file = presetDir().getChildFile (effect.getName()).getChildFile ("Core/Broken.fx");
    file.getParentDirectory().createDirectory();
    file.replaceWithText ("this is not a preset");
    effect.presetList = {"Broken"};

    juce::StringArray messages;
    API_Adaptor::setMessageRecorder ([&] (const juce::String& text) { messages.add (text); });
    PresetsComboBox::myPopupCallback (1, &box);
    // The recorder refers to the local messages, so it has to be removed before they go out of
    // scope.
    API_Adaptor::setMessageRecorder (nullptr);

    EXPECT_EQ (messages, juce::StringArray ("Preset Broken Could Not Be Read"));
    EXPECT_EQ (file.loadFileAsString(), "this is not a preset");
}

TEST_F (PresetBox, HeightIsAtMostHalfTheWidthAndTheArrowSitsInTheRightSquare)
{
    box.setBounds (0, 0, 100, 80);
    // 80 is asked for, but the width of 100 allows only 50.
    EXPECT_EQ (box.getHeight(), 50);

    // At a height of 20 the arrow's square covers x from 80 to 99, so 79 is the last column
    // outside it.
    box.setBounds (0, 0, 100, 20);
    box.setColour (StyleColourIds::text, Colours::white);
    box.setColour (StyleColourIds::shade, Colours::black);
    box.setColour (StyleColourIds::tone2, Colours::black);
    const auto image = renderToImage (box);
    // The arrow's centre (90, 11) is lighter than the backdrop just above the arrow and left of its square.
    const auto backdrop = image.getPixelAt (90, 4).getBrightness();
    EXPECT_GT (image.getPixelAt (90, 11).getBrightness(), backdrop + 0.02f);
    EXPECT_NEAR (image.getPixelAt (79, 11).getBrightness(), backdrop, 0.01f);
}

TEST_F (PresetBox, MenuItemHeightFollowsTheBoxWithinLimits)
{
    // Tall boxes are cut to 24 and low ones raised to 12; 18 lies between and is used as it is.
    EXPECT_EQ (PresetsComboBox::menuItemHeight (30), 24);
    EXPECT_EQ (PresetsComboBox::menuItemHeight (10), 12);
    EXPECT_EQ (PresetsComboBox::menuItemHeight (18), 18);
}

TEST_F (PresetBox, RefreshWaitsForTheScreen)
{
    effect.presetList = {"Warm"};
    loadAs ("Warm");
    box.refreshUI(); // no window: nothing happens
    EXPECT_TRUE (box.displayText.isEmpty());

    // Adding the box to this window takes it out of the styled panel, as a component has one
    // parent at a time.
    TestWindow window (box, 160, 24);
    effect.sharedData->uiPainted = true;
    box.refreshUI();
    EXPECT_EQ (box.displayText, "Warm");

    // Change messages of the processor refresh too.
    loadAs ("Cold");
    // Change messages are delivered later by the message loop, so the text has to be waited for.
    effect.sendChangeMessage();
    EXPECT_TRUE (pumpUntil ([&] { return box.displayText == "Cold"; }, 2000));
}

TEST_F (PresetBox, ProcessorNotificationFromAnotherThreadRefreshesOnTheMessageThread)
{
    TestWindow window (box, 160, 24);
    effect.sharedData->uiPainted = true;
    loadAs ("Warm");

    // The thread has ended before the wait begins, so the new text can only come from work left
    // for the message loop that is pumped here.
    std::thread ([&] { effect.updateHostDisplay(); }).join();
    EXPECT_TRUE (pumpUntil ([&] { return box.displayText == "Warm"; }, 2000));
}

//==============================================================================
/** A hosted instance that is not one of our effects: three programs, named "", "B" and "". */
class ProgramsOnly : public juce::AudioPluginInstance
{
public:
    const juce::String getName() const override { return "Programs"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    // This override would hide the base class's double precision version; the using line below
    // keeps it visible.
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    using juce::AudioPluginInstance::processBlock;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 3; }
    int getCurrentProgram() override { return current; }
    void setCurrentProgram (int index) override { current = index; }
    // The empty names are there to make the box use its own word: it lists such programs as
    // "program".
    const juce::String getProgramName (int index) override { return index == 1 ? "B" : ""; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
    void fillInPluginDescription (juce::PluginDescription&) const override {}

    int current = 1;
};

/** Counts the refreshes that reach the instance: each one reads the current program once. */
class CountedPrograms : public ProgramsOnly
{
public:
    int getCurrentProgram() override
    {
        ++reads;
        return ProgramsOnly::getCurrentProgram();
    }

    std::atomic<int> reads{0};
};

TEST (PresetBoxLifetime, NotificationForADeletedBoxIsSkipped)
{
    CountedPrograms instance;
    juce::SharedResourcePointer<MySharedData> shared;
    shared->uiPainted = true;

    PresetsComboBox kept (&instance);
    TestWindow keptWindow (kept, 160, 24);
    // Held by pointers so that this box and its window can be destroyed in the middle of the test.
    auto gone = std::make_unique<PresetsComboBox> (&instance);
    auto goneWindow = std::make_unique<TestWindow> (*gone, 160, 24);
    ASSERT_TRUE (pumpUntil ([&] { return juce::Time::getApproximateMillisecondCounter() > 500; }, 2000));

    // Setting up the boxes and windows may already have read the program, so counting starts here.
    instance.reads = 0;
    kept.displayText = {};
    kept.audioProcessorChanged (&instance, juce::AudioProcessorListener::ChangeDetails());
    // Both boxes are notified before messages are pumped again, and this one is destroyed in
    // between. Its window goes first because it still holds the box.
    gone->audioProcessorChanged (&instance, juce::AudioProcessorListener::ChangeDetails());
    goneWindow.reset();
    gone.reset();

    ASSERT_TRUE (pumpUntil ([&] { return kept.displayText == "B"; }, 2000));
    // Gives a late refresh for the deleted box time to show up; it would raise the count to 2.
    pumpFor (50);
    EXPECT_EQ (instance.reads.load(), 1);
}

TEST (PresetBoxHosted, ProgramsBecomeItemsAndPickingSelectsTheProgram)
{
    StyledPanel styled;
    ProgramsOnly instance;
    PresetsComboBox box (&instance);
    styled.panel.addAndMakeVisible (box);
    box.setBounds (0, 0, 160, 24);

    box.rebuild();
    EXPECT_EQ (box.displayText, "B");
    const auto entries = entriesOf (box.menu);
    ASSERT_EQ (entries.size(), 3u);
    EXPECT_EQ (entries[0].text, "program");
    EXPECT_EQ (entries[1].text, "B");
    EXPECT_EQ (entries[2].text, "program");
    EXPECT_EQ (entries[0].id, 1);
    EXPECT_EQ (entries[2].id, 3);
    EXPECT_TRUE (entries[1].ticked);
    EXPECT_FALSE (entries[0].ticked);

    // Programs use the same numbering as presets: id 3 selects program 2.
    PresetsComboBox::myPopupCallback (3, &box);
    EXPECT_EQ (instance.current, 2);

    box.setPlugin (nullptr);
    // With no plugin left to ask, the refresh has to cope with null and disable the box.
    box.refreshGeneric();
    EXPECT_FALSE (box.isEnabled());
}
} // namespace
