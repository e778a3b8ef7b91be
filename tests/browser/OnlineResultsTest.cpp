#include "BrowserTestWorld.h"

#include "support/WebStandIn.h"

using namespace browser_test;

namespace
{
/** Stores a reply on the library's client as if its worker had received it, and lets the panel dispatch. */
void deliver (SearchLayout& panel, const juce::URL& url, const juce::String& json)
{
    panel.api->saveResponse (url, json, 200);
    panel.changeListenerCallback (panel.api);
}

// A node without the property counts as not owned, and so does an invalid node, for which
// getProperty returns the default.
bool isOwned (const juce::ValueTree& node) { return (bool) node.getProperty ("owned", false); }

juce::ValueTree packNode (SearchLayout& panel, const juce::String& name)
{
    const juce::ScopedLock sl (SearchLayout::searchLock);
    return panel.results.getChildWithName ("packs").getChildWithProperty ("name", name);
}

juce::ValueTree itemIn (SearchLayout& panel, const juce::String& pack, int id)
{
    // packNode takes the same lock again; a juce::CriticalSection may be entered repeatedly by the
    // thread that holds it.
    const juce::ScopedLock sl (SearchLayout::searchLock);
    return packNode (panel, pack).getChildWithName ("presets").getChildWithProperty ("id", id);
}
} // namespace

class OnlineResults : public BrowserWorld
{
protected:
    /** A panel that searches online only, its first (unreachable) search settled. */
    std::unique_ptr<SearchLayout> makeOnlinePanel (BrowserTestEffect& effect)
    {
        auto panel = std::make_unique<SearchLayout> (&effect);
        panel->localButton.setToggleState (false, juce::sendNotificationSync);
        waitForSearch (*panel);
        // The client is idle only once its queue is empty and its timer has seen the last run end: a reply of
        // the panel's own search that came later would take the place of the ones a test delivers.
        auto& client = *panel->api;
        cantrel::test::pumpUntil (
            [&] { return !client.isThreadRunning() && !client.isTimerRunning() && client.getNumQueuedRequests() == 0; },
            10000);
        // Clearing comes only after the client is idle, since a reply arriving later would put
        // back what is removed here.
        client.clearAllResponses();
        panel->clearSearch();
        return panel;
    }
};

TEST_F (OnlineResults, AReplyForAnotherProductIsNeitherParsedNorRemoved)
{
    BrowserTestEffect effect;
    auto panel = makeOnlinePanel (effect);

    const auto url = API_Adaptor::endpoint ("presets/get_presets/").withParameter ("product_name", "Brookwell");
    deliver (*panel, url, R"({"presets":[{"id":4,"name":"Theirs","pack":"Far"}],"pagination":{"page":1,"pages":1}})");
    // A reply that must be ignored gives no event to wait for, so the test allows some time for a
    // wrong merge to show.
    cantrel::test::pumpFor (300);

    EXPECT_TRUE (packNames (panel->results).isEmpty());
    bool kept = false;
    // Passing false leaves the GET parameters out, so the replies are compared by endpoint and not
    // by product name.
    for (const auto& reply : panel->api->getResponses())
        kept = kept || reply.url.toString (false) == url.toString (false);
    EXPECT_TRUE (kept);

    // The same reply for this product is taken and merged, under "User" when it names no pack.
    const auto ours = API_Adaptor::endpoint ("presets/get_presets/").withParameter ("product_name", "Cantrel");
    deliver (*panel, ours, R"({"presets":[{"id":5,"name":"Mine","pack":""},{"id":6,"name":"Yours","pack":"Near"}]})");
    ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return itemNames (panel->results, "All").size() == 2; }));
    EXPECT_EQ (itemNames (panel->results, "User"), juce::StringArray ("Mine"));
    EXPECT_EQ (itemNames (panel->results, "Near"), juce::StringArray ("Yours"));
}

TEST_F (OnlineResults, PurchasesMarkOnlyItemsOfTheBoughtKindWithThatId)
{
    BrowserTestEffect effect;
    auto panel = makeOnlinePanel (effect);

    // The clip, the preset and the pack all get id 12 on purpose, so a purchase that looked at the
    // number alone would mark all three.
    auto clip = record ("Loop Twelve", "Loops");
    clip.setProperty ("title", "Loop Twelve", nullptr);
    clip.setProperty ("id", 12, nullptr);
    auto preset = record ("Preset Twelve", "Keys");
    preset.setProperty ("id", 12, nullptr);
    panel->addPresetResultToPack ("Loops", clip, false);
    panel->addPresetResultToPack ("Keys", preset, false);
    juce::ValueTree pack ("pack");
    pack.setProperty ("name", "Pack Twelve", nullptr);
    pack.setProperty ("id", 12, nullptr);
    panel->addPackResult (pack);

    // The expectations follow without any pumping, so marking has to be finished when the callback
    // returns, unlike the merging of search replies, which the other tests wait for. The endpoint
    // and the id field, clip_id here and preset_id below, tell the kind.
    deliver (*panel, API_Adaptor::endpoint ("clip/purchase/"), R"({"balance":3,"clip_id":12,"success":1})");
    EXPECT_TRUE (isOwned (itemIn (*panel, "Loops", 12)));
    EXPECT_TRUE (isOwned (itemIn (*panel, "All", 12)) || isOwned (packNode (*panel, "All").getChild (0)));
    EXPECT_FALSE (isOwned (itemIn (*panel, "Keys", 12))) << "a preset shares the number only";
    EXPECT_FALSE (isOwned (packNode (*panel, "Pack Twelve"))) << "a pack shares the number only";

    deliver (*panel, API_Adaptor::endpoint ("presets/purchase/"), R"({"balance":2,"preset_id":12,"success":1})");
    EXPECT_TRUE (isOwned (itemIn (*panel, "Keys", 12)));
    EXPECT_FALSE (isOwned (packNode (*panel, "Pack Twelve")));

    // A purchase reply without a usable id marks nothing, and both replies are gone from the client.
    deliver (*panel, API_Adaptor::endpoint ("presets/purchase/"), R"({"error_message":"Not Enough Cash"})");
    for (const auto& reply : panel->api->getResponses())
        EXPECT_FALSE (reply.url.toString (false).contains ("purchase")) << reply.url.toString (false);
}

TEST_F (OnlineResults, PackRecordsAndClipsMergeByTheirOwnRules)
{
    BrowserTestEffect effect;
    auto panel = makeOnlinePanel (effect);

    const auto packsUrl = API_Adaptor::endpoint ("presets/search_packs/").withParameter ("product_name", "Cantrel");
    // A pack may carry its name as pack_name or as name, and both forms are listed. The exact list
    // below also shows that packs alone bring no All entry.
    deliver (*panel, packsUrl, R"({"packs":[{"id":31,"pack_name":"Named Late"},{"id":32,"name":"Plain"}]})");
    ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return packNames (panel->results).size() == 2; }));
    EXPECT_EQ (packNames (panel->results), juce::StringArray ("Named Late", "Plain"));

    // Clips: the first record of an id stays.
    const auto clipsUrl = API_Adaptor::endpoint ("audioclip/search_audio/");
    deliver (*panel, clipsUrl, R"({"clips":[{"id":7,"title":"Kick","pack":"Drums","price":1}]})");
    // The same id comes again with price 9, and price 1 has to stay. The extra pumping after the
    // wait gives this second reply time to do harm if it were merged.
    deliver (*panel, clipsUrl, R"({"clips":[{"id":7,"title":"Kick","pack":"Drums","price":9}]})");
    ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return itemIn (*panel, "Drums", 7).isValid(); }));
    cantrel::test::pumpFor (200);
    // Taken only after the pumping, because a merge on another thread could not enter the lock
    // while this test holds it.
    const juce::ScopedLock sl (SearchLayout::searchLock);
    EXPECT_EQ ((int) itemIn (*panel, "Drums", 7).getProperty ("price"), 1);
    EXPECT_EQ (panel->results.getProperty ("searchtype").toString(), "clips");
    EXPECT_EQ (packNode (*panel, "All").getChildWithName ("presets").getNumChildren(), 1);
}

class OnlinePaging : public BrowserWorld
{
protected:
    void SetUp() override
    {
        BrowserWorld::SetUp();
        ASSERT_TRUE (standIn.isRunning());
        WebApiSettings::setRoots (standIn.apiRoot(), standIn.siteRoot());
    }

    // Gives each page number once and in rising order, so repeated requests or another order of
    // arrival do not disturb a comparison with 1, 2, 3.
    juce::Array<int> pagesAsked()
    {
        juce::Array<int> pages;
        for (const auto& request : standIn.requestsTo ("presets/get_presets/"))
            pages.addIfNotAlreadyThere (cantrel::test::WebStandIn::field (request, "page").getIntValue());
        pages.sort();
        return pages;
    }

    cantrel::test::WebStandIn standIn;
};

TEST_F (OnlinePaging, AFirstReplyOfFivePagesFetchesPagesOneToThreeAndTheFourthOnlyOnScrolling)
{
    juce::String items;
    for (int i = 1; i <= 100; ++i)
        items << (i > 1 ? "," : "") << R"({"kind":"preset","id":)" << i << R"(,"name":"Online )" << i
              << R"(","product":"Cantrel","pack":"Web Pack","price":0})";
    standIn.seed ("{\"items\":[" + items + "]}");

    BrowserTestEffect effect;
    effect.setRecords ({});
    SearchLayout panel (&effect);

    ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return pagesAsked().contains (3); }, 20000));
    cantrel::test::pumpUntil ([&] { return itemNames (panel.results, "All").size() == 60; }, 10000);
    // Time for an unwanted fourth request to show. With 100 items on five pages a page holds 20,
    // so three pages give the 60 items expected.
    cantrel::test::pumpFor (800);
    EXPECT_EQ (pagesAsked(), juce::Array<int> ({1, 2, 3}));
    EXPECT_EQ (itemNames (panel.results, "All").size(), 60);
    EXPECT_EQ (panel.getSearchParams()->page, 3);
    EXPECT_EQ (panel.getSearchParams()->pages, 5);

    // The preset column's view reaching its end asks for the next page.
    cantrel::test::pumpUntil ([&] { return !panel.api->isThreadRunning(); }, 10000);
    panel.setSize (400, 300);
    // The height is 60 * 20 + 20 = 1220, the same as the bar's upper limit below. A visible range
    // of 200 starting at 1020 ends exactly at 1220, which is the end of the list. The bar is moved
    // without a notification, so scrollBarMoved is called by hand.
    panel.cols.presetColumn.setSize (200, 60 * 20 + 20);
    auto& bar = panel.cols.presetViewport.getVerticalScrollBar();
    bar.setVisible (true);
    bar.setRangeLimits (0.0, 1220.0);
    bar.setCurrentRange (1220.0 - 200.0, 200.0, juce::dontSendNotification);
    panel.cols.scrollBarMoved (&bar, 1020.0);
    ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return pagesAsked().contains (4); }, 10000));
    EXPECT_FALSE (pagesAsked().contains (5));
}

TEST_F (OnlinePaging, AServerErrorOrABodyThatIsNotJsonIsToldAsAFailedSearch)
{
    standIn.seed (
        R"({"items":[{"kind":"preset","id":1,"name":"Online 1","product":"Cantrel","pack":"Web","price":0}]})");

    struct Case
    {
        const char* fault;
        bool failed;
    };
    const Case cases[] = {{nullptr, false},
                          {R"({"path":"presets/get_presets/","kind":"status","status":500,"count":1})", true},
                          {R"({"path":"presets/get_presets/","kind":"nonjson","count":1})", true}};

    for (const auto& c : cases)
    {
        juce::StringArray messages;
        juce::CriticalSection lock;
        API_Adaptor::setMessageRecorder (
            [&] (const juce::String& text)
            {
                const juce::ScopedLock sl (lock);
                messages.add (text);
            });
        const auto count = [&]
        {
            const juce::ScopedLock sl (lock);
            return messages.size();
        };

        // Earlier requests are dropped and the fault is planted before the panel exists, because
        // building the panel already starts its first search.
        standIn.clearRequests();
        if (c.fault != nullptr)
            standIn.fault (c.fault);

        BrowserTestEffect effect;
        effect.setRecords ({});
        SearchLayout panel (&effect);
        ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return pagesAsked().contains (1); }, 20000));
        // A failing case ends as soon as a message arrives. The good case expects none, so its
        // wait runs the full 500 ms; the pumping after it would reveal a second message.
        cantrel::test::pumpUntil ([&] { return !panel.api->isThreadRunning() && count() > 0; }, c.failed ? 10000 : 500);
        cantrel::test::pumpFor (300);

        {
            const juce::ScopedLock sl (lock);
            EXPECT_EQ (messages, c.failed ? juce::StringArray ("Search Failed") : juce::StringArray()) << c.fault;
        }
        // The recorder refers to messages and lock, which end with this pass of the loop, so it is
        // removed before they go.
        API_Adaptor::setMessageRecorder (nullptr);
    }
}
