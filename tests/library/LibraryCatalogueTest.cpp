#include "LibraryFixture.h"

#include "online/API_Adaptor.h"
#include "support/WebStandIn.h"

using namespace library_test;

namespace
{
// Counts instead of searching, because a search that stops at the first match would hide a
// duplicate node.
int countChildrenWith (const juce::ValueTree& list, const juce::Identifier& key, const juce::var& value)
{
    int n = 0;
    for (const auto& child : list)
        n += child.getProperty (key) == value ? 1 : 0;
    return n;
}

// Asks for all three, since an empty queue alone could still leave a request with the thread or a
// timer about to go off.
bool clientIsIdle (API_Adaptor& client)
{
    return client.getNumQueuedRequests() == 0 && !client.isThreadRunning() && !client.isTimerRunning();
}
} // namespace

class CatalogueTest : public LibraryTest
{
protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        ASSERT_TRUE (standIn.isRunning());
    }

    // As a member it outlives the library of each test, which is a local of the test body.
    cantrel::test::WebStandIn standIn;
};

TEST_F (CatalogueTest, TwoLookupsOfOnePackIdMakeOneNodeAndOneRequest)
{
    standIn.seed (R"({"items":[{"kind":"pack","id":42,"name":"Deep House","product":"Cantrel"}]})");
    auto library = makeLibrary();

    const auto first = library->getPackMeta ("Cantrel", 42);
    const auto second = library->getPackMeta ("Cantrel", 42);
    EXPECT_EQ (first, second);
    // The message loop has not run since the first lookup, so this mark comes from the lookups
    // themselves and not from a reply.
    EXPECT_TRUE ((bool) first.getProperty ("checkedServer"));

    const auto list = library->packs.getChildWithName ("Cantrel");
    EXPECT_EQ (countChildrenWith (list, "id", 42), 1);

    // The reply is merged when it comes: the node now carries the record, and the run's mark went with the
    // old properties.
    ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return first.hasProperty ("plugin"); }, 10000));
    // The requests are counted only once the client is idle; a second one still queued would
    // otherwise be missed.
    EXPECT_TRUE (cantrel::test::pumpUntil ([&] { return clientIsIdle (library->getWebClient()); }, 10000));
    EXPECT_EQ (standIn.requestsTo ("presets/get_pack/").size(), 1);
    EXPECT_EQ (countChildrenWith (list, "id", 42), 1);
    EXPECT_EQ (first.getProperty ("name").toString(), "Deep House");
    EXPECT_FALSE (first.hasProperty ("checkedServer"));

    // An id of -1 gives an invalid tree and must leave no node behind in the list.
    EXPECT_FALSE (library->getPackMeta ("Cantrel", -1).isValid());
    EXPECT_EQ (countChildrenWith (list, "id", -1), 0);
}

// The node made here gets the tidied name while the request keeps the given one: "deep_house" is
// shown as "Deep House" but sent as "deep_house".
TEST_F (CatalogueTest, ALookupByNameBeforeTheLoadIsDetachedAndAsksByTheNameGiven)
{
    auto library = std::make_unique<LibraryManager> (false);

    const auto early = library->getPackMeta ("Cantrel", "deep_house");
    EXPECT_EQ (early.getProperty ("name").toString(), "Deep House");
    EXPECT_FALSE (early.getParent().isValid());
    // A missing list reads as an invalid tree with no children, so this holds whether or not the
    // product's list exists yet.
    EXPECT_EQ (library->packs.getChildWithName ("Cantrel").getNumChildren(), 0);

    const auto asked = [&] { return standIn.requestsTo ("presets/get_pack/"); };
    ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return asked().size() == 1; }, 10000));
    EXPECT_EQ (cantrel::test::WebStandIn::field (asked()[0], "pack_name"), "deep_house");
    EXPECT_EQ (cantrel::test::WebStandIn::field (asked()[0], "product_name"), "Cantrel");
}

TEST_F (CatalogueTest, ALookupByNameAfterTheLoadAppendsAndProperCasesTheStoredName)
{
    auto library = makeLibrary();
    auto list = library->getPresetsListFor ("Cantrel");
    EXPECT_EQ (list.getParent(), library->presets);

    const auto made = library->getPackMeta ("Cantrel", "deep_house");
    EXPECT_EQ (made.getParent(), library->packs.getChildWithName ("Cantrel"));

    // The tree is a handle on a shared node, so the lookup's change of the stored name from
    // "lo_fi" to "Lo Fi" shows through it.
    juce::ValueTree raw ("pack", {{"name", "lo_fi"}, {"id", 3}});
    library->packs.getChildWithName ("Cantrel").appendChild (raw, nullptr);
    EXPECT_EQ (library->getPackMeta ("Cantrel", "lo_fi"), raw);
    EXPECT_EQ (raw.getProperty ("name").toString(), "Lo Fi");

    // The "Sample Player" lists are the samples and the audio packs.
    EXPECT_EQ (library->getPresetsListFor ("Sample Player"), library->samples);
    EXPECT_EQ (library->getPackMeta ("Sample Player", "Kits").getParent(), library->audioPacks);
}

TEST_F (CatalogueTest, AMergeReplacesTheNameOnlyNodeAndAddsPresetNamesOnce)
{
    auto library = makeLibrary();
    auto list = library->packs.getOrCreateChildWithName ("Cantrel", nullptr);
    // This node has no id, so the first merge can only find it by its name.
    list.appendChild (juce::ValueTree ("pack", {{"name", "Deep House"}, {"checkedServer", true}}), nullptr);

    juce::ValueTree record ("response", {{"id", 7}, {"name", "Deep House"}, {"price", 3}, {"path", "/etc/passwd"}});
    // The names arrive as numbered properties of one child; the merge turns them into one child
    // for each name.
    record.appendChild (juce::ValueTree ("presets", {{"0", "Pad One"}, {"1", "Lead"}}), nullptr);

    // The second round merges the same record into the filled node, where plain appending would
    // leave four preset names instead of two.
    for (int round = 0; round < 2; ++round)
    {
        library->updatePackMeta ("Cantrel", record);

        ASSERT_EQ (list.getNumChildren(), 1);
        const auto node = list.getChild (0);
        EXPECT_EQ ((int) node.getProperty ("id"), 7);
        EXPECT_FALSE (node.hasProperty ("checkedServer"));
        // A path sent in the record is not taken over into the node.
        EXPECT_FALSE (node.hasProperty ("path"));
        const auto names = node.getChildWithName ("presets");
        ASSERT_EQ (names.getNumChildren(), 2);
        EXPECT_EQ (names.getChild (0).getProperty ("name").toString(), "Pad One");
        EXPECT_EQ (names.getChild (1).getProperty ("name").toString(), "Lead");
    }

    // A record without an id is ignored and adds no node.
    library->updatePackMeta ("Cantrel", juce::ValueTree ("response", {{"name", "No Id"}}));
    EXPECT_EQ (list.getNumChildren(), 1);
}

TEST_F (CatalogueTest, PackFoldersAndPresetFilesAreListedByTheirWholeNames)
{
    const auto product = presetDir().getChildFile ("Cantrel");
    // Cutting the names at the dot as if it began an extension would turn both "Vol.2" and
    // "Vol.10" into "Vol". The expected order is natural, with 2 before 10.
    for (const auto* pack : {"Vol.2", "Bright", "Vol.10"})
        ASSERT_TRUE (product.getChildFile (pack).createDirectory());
    product.getChildFile ("Bright/Pad 10.fx").replaceWithText ("x");
    product.getChildFile ("Bright/Pad 2.fx").replaceWithText ("x");
    product.getChildFile ("Bright/notes.txt").replaceWithText ("x");
    // A folder with the preset ending must not be listed as a preset.
    ASSERT_TRUE (product.getChildFile ("Bright/Folder.fx").createDirectory());

    auto library = makeLibrary();
    EXPECT_EQ (library->listPresetPacks ("Cantrel"), juce::StringArray ({"Bright", "Vol.2", "Vol.10"}));
    EXPECT_EQ (library->listPresetsInPack ("Cantrel", "Bright"), juce::StringArray ({"Pad 2", "Pad 10"}));
    EXPECT_TRUE (library->listPresetsInPack ("Cantrel", "Missing").isEmpty());
    // This path leads back to the Bright folder, which does hold presets, so the empty list shows
    // that such a name is refused.
    EXPECT_TRUE (library->listPresetsInPack ("Cantrel", "../Cantrel/Bright").isEmpty());
    EXPECT_TRUE (library->listPresetPacks ("Nobody").isEmpty());
}

TEST (PresetOwnership, FollowsTheRulesInOrder)
{
    struct Case
    {
        const char* what;
        juce::ValueTree record;
        int userId;
        bool owned;
    };

    juce::ValueTree assetOwnedBy12 ("meta");
    assetOwnedBy12.appendChild (juce::ValueTree ("asset", {{"producer_id", 12}}), nullptr);
    juce::ValueTree assetWithoutProducer ("meta");
    assetWithoutProducer.appendChild (juce::ValueTree ("asset"), nullptr);
    juce::ValueTree ownedAsset ("meta");
    ownedAsset.appendChild (juce::ValueTree ("asset", {{"owned", true}}), nullptr);

    // Neighbouring cases differ in little, so each pins one rule. A price of 0.5 would pass as
    // free if it were cut to a whole number, and a missing producer must not match the user id -1
    // of nobody signed in.
    const Case cases[] = {
        {"clean and free", juce::ValueTree ("meta", {{"dirty", false}, {"price", 0}}), -1, true},
        {"free but dirtiness unknown", juce::ValueTree ("meta", {{"price", 0}}), -1, false},
        {"half a unit is not free", juce::ValueTree ("meta", {{"dirty", false}, {"price", 0.5}}), -1, false},
        {"clean factory pack", juce::ValueTree ("meta", {{"dirty", false}, {"price", 3}, {"pack", "Core"}}), -1, true},
        {"dirty factory pack", juce::ValueTree ("meta", {{"dirty", true}, {"pack", "Core"}}), -1, false},
        {"clean without a price", juce::ValueTree ("meta", {{"dirty", false}}), -1, false},
        {"bought", juce::ValueTree ("meta", {{"owned", true}}), -1, true},
        {"asset bought", ownedAsset, -1, true},
        {"own asset", assetOwnedBy12, 12, true},
        {"another's asset", assetOwnedBy12, 13, false},
        {"no producer, nobody signed in", assetWithoutProducer, -1, false},
    };

    for (const auto& c : cases)
        EXPECT_EQ (LibraryManager::isPresetOwned (c.record, c.userId), c.owned) << c.what;
}
