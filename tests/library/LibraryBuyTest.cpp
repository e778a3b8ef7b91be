#include "LibraryViewsWorld.h"

#include "libraryview/LibraryColumn.h"
#include "libraryview/LibraryRow.h"
#include "libraryview/ValueTreeTable.h"
#include "online/WebApiSettings.h"
#include "presets/PresetTestEffect.h"
#include "support/LoopbackServer.h"
#include "support/WebStandIn.h"

#include <memory>

using namespace library_test;

namespace
{
/** One place a user buys from, driven as the user drives it; every purchase it makes is answered "yes". */
struct Shop
{
    virtual ~Shop() = default;
    /** The user's press on the place's buy control. */
    virtual void buy() = 0;
    /** Whether the place shows the purchase as at the store (and offers no buy meanwhile). */
    virtual bool showsBusy() = 0;
    /** Whether the store's answer reached the place. */
    virtual bool heardTheStore() = 0;
};

/** A preset row of the library tree, inside its view. */
struct TreeShop : Shop
{
    TreeShop()
    {
        CustomTreeComponent::setConfirmer ([] (const juce::String&, std::function<void (bool)> answer)
                                           { answer (true); });
        view.setSize (400, 300);
        row.setSize (380, 24);
        view.addAndMakeVisible (row);
    }
    ~TreeShop() override { CustomTreeComponent::setConfirmer (nullptr); }

    void buy() override { row.buttonClicked (&row.getBuyButton()); }
    bool showsBusy() override
    {
        row.updateStateForPaint();
        return row.isBeingBought() && !row.getBuyButton().isEnabled();
    }
    bool heardTheStore() override { return (bool) row.getNode().getProperty ("owned", false); }

    LibraryView view{nullptr};
    CustomTreeComponent row{makeNode ("preset", {{"preset_name", "Tree Pad"}, {"name", "Tree Pad"}, {"id", 77}})};
};

/** The price cell of a preset row of a store table. */
struct TableShop : Shop
{
    TableShop()
    {
        results.setProperty ("searchtype", "presets", nullptr);
        results.appendChild (row, nullptr);
    }

    void buy() override { cell.buttonClicked (&cell.getBuyButton()); }
    bool showsBusy() override
    {
        cell.refreshNode (row);
        return cell.isBeingBought() && !cell.getBuyButton().isEnabled();
    }
    bool heardTheStore() override { return (bool) row.getProperty ("owned", false); }

    juce::ValueTree results{"results"};
    juce::ValueTree row{makeNode ("preset", {{"name", "Table Pad"}, {"id", 78}, {"price", 2.5}})};
    ValueTreeTable table{results};
    CellComponent cell{&table, row, "price"};
};

/** The "Buy Pack" button of a pack's card. */
struct CardShop : Shop
{
    CardShop()
    {
        card.setSize (300, 600);
        holder.appendChild (makeNode ("pack", {{"pack_name", "Drums"}, {"id", 3}, {"price", 5}}), nullptr);
    }

    void buy() override { card.buttonClicked (&card.getPackButton()); }
    bool showsBusy() override
    {
        return card.isBuyingPack (3) && card.getPackButton().getButtonText() == "Buying..."
               && !card.getPackButton().isEnabled();
    }
    bool heardTheStore() override { return !card.isBuyingPack (3) && card.getPackButton().isEnabled(); }

    juce::ValueTree holder{"holder"};
    AudioInfoBox card{holder};
};

/** A processor buying its loaded preset for the editor. */
struct ProcessorShop : Shop
{
    ProcessorShop() { effect.getCurrentMetadata().setProperty ("id", 79, nullptr); }

    void buy() override
    {
        effect.purchaseCurrentPreset (
            [this] (bool owned)
            {
                heard = true;
                ownedWhenHeard = owned;
            });
    }
    bool showsBusy() override { return !heard; }
    bool heardTheStore() override { return heard && ownedWhenHeard; }

    presets_test::PresetTestEffect effect;
    bool heard = false, ownedWhenHeard = false;
};

struct Case
{
    const char* name;
    const char* endpoint;
    double price;
    std::function<std::unique_ptr<Shop>()> open;
    bool outlivesThePlace; // a view's purchase is the user's; a processor's goes with the processor
};

const Case cases[] = {
    {"library tree row", "presets/purchase/", 2.5, [] { return std::make_unique<TreeShop>(); }, true},
    {"store table cell", "presets/purchase/", 2.5, [] { return std::make_unique<TableShop>(); }, true},
    {"pack card", "clip/purchase_pack/", 5.0, [] { return std::make_unique<CardShop>(); }, true},
    {"processor", "presets/purchase/", 2.5, [] { return std::make_unique<ProcessorShop>(); }, false},
};
} // namespace

/** A store stand-in with Ann signed in (balance 20, as her user data says too) and, for sale, the presets 77, 78
    and 79 (2.5 each) and the audio pack 3 (5). */
class LibraryBuying : public LibraryViewsWorld
{
protected:
    void SetUp() override
    {
        LibraryViewsWorld::SetUp();
        ASSERT_TRUE (standIn.isRunning());
        WebApiSettings::setRoots (standIn.apiRoot(), standIn.siteRoot());
        API_Adaptor::setUserData (shared->getUserData());
        standIn.seed (R"({"users":[{"email":"ann@example.test","password":"pw-ann","name":"Ann","balance":20}],)"
                      R"("items":[{"kind":"preset","id":77,"name":"Tree Pad","product":"Cantrel","price":2.5},)"
                      R"({"kind":"preset","id":78,"name":"Table Pad","product":"Cantrel","price":2.5},)"
                      R"({"kind":"preset","id":79,"name":"Own Pad","product":"Cantrel","price":2.5},)"
                      R"({"kind":"audiopack","id":3,"name":"Drums","price":5}]})");
        API_Adaptor adaptor;
        const auto reply = adaptor.customer_Login ("ann@example.test", "pw-ann");
        ASSERT_TRUE (WebIdentity::getToken().isNotEmpty());
        auto userData = shared->getUserData();
        userData.setProperty ("id", reply.getProperty ("id"), nullptr);
        userData.setProperty ("email", "ann@example.test", nullptr);
        userData.setProperty ("balance", 20.0, nullptr);
    }

    void TearDown() override
    {
        WebIdentity::clearToken();
        for (const auto* key : {"id", "email", "balance"})
            shared->getUserData().removeProperty (key, nullptr);
        LibraryViewsWorld::TearDown();
    }

    double annsBalanceAtTheStore() const { return standIn.user ("ann@example.test")["balance"]; }
    double annsBalanceHere() { return shared->getUserData().getProperty ("balance", -1.0); }

    cantrel::test::WebStandIn standIn;
};

TEST_F (LibraryBuying, EachPlaceBuysWhileTheMessageThreadRunsOnAndRefusesASecondBuyMeanwhile)
{
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        standIn.clearRequests();
        const auto before = annsBalanceAtTheStore();
        auto shop = c.open();

        // The store keeps the purchase until the test lets it answer.
        standIn.hold (c.endpoint);
        shop->buy();
        ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return standIn.requestsTo (c.endpoint).size() == 1; }, 10000));

        // With the purchase at the store, a call posted to the message thread runs: nothing waits for the reply.
        bool ran = false;
        juce::MessageManager::callAsync ([&] { ran = true; });
        ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return ran; }, 10000));
        EXPECT_DOUBLE_EQ (annsBalanceAtTheStore(), before);
        EXPECT_TRUE (shop->showsBusy());
        EXPECT_FALSE (shop->heardTheStore());

        // A second press meanwhile sends nothing.
        shop->buy();

        standIn.release();
        ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return shop->heardTheStore(); }, 15000));
        EXPECT_FALSE (shop->showsBusy());
        EXPECT_TRUE (getMessages().contains ("Purchase Complete!"));
        EXPECT_DOUBLE_EQ (annsBalanceAtTheStore(), before - c.price);
        EXPECT_TRUE (cantrel::test::pumpUntil ([&] { return annsBalanceHere() == before - c.price; }, 3000));
        EXPECT_EQ (standIn.requestsTo (c.endpoint).size(), 1);
    }
}

TEST_F (LibraryBuying, AViewThatGoesWhileItsPurchaseIsAtTheStoreLeavesItToTheUserWhoIsToldAndAProcessorsEndsQuietly)
{
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        standIn.clearRequests();
        const auto before = annsBalanceAtTheStore();
        const auto balanceHere = annsBalanceHere();
        const auto messagesBefore = getMessages().size();
        auto shop = c.open();

        standIn.hold (c.endpoint);
        shop->buy();
        ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return standIn.requestsTo (c.endpoint).size() == 1; }, 10000));

        // The place goes while the store holds the purchase; the store answers afterwards.
        shop.reset();
        standIn.release();
        ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return annsBalanceAtTheStore() == before - c.price; }, 10000));

        juce::StringArray told;
        const auto toldSince = [&]
        {
            told.clear();
            for (int i = messagesBefore; i < getMessages().size(); ++i)
                told.add (getMessages()[i]);
            return told;
        };
        if (c.outlivesThePlace)
        {
            // The user is told, and the balance here follows the store's (AddressSanitizer watches the memory
            // the freed place had).
            EXPECT_TRUE (cantrel::test::pumpUntil ([&] { return toldSince().contains ("Purchase Complete!"); }, 10000))
                << getMessages().joinIntoString ("|");
            EXPECT_TRUE (cantrel::test::pumpUntil ([&] { return annsBalanceHere() == before - c.price; }, 3000));
        }
        else
        {
            cantrel::test::pumpFor (200);
            EXPECT_TRUE (toldSince().isEmpty()) << told.joinIntoString ("|");
            EXPECT_DOUBLE_EQ (annsBalanceHere(), balanceHere);
        }
    }
}

TEST_F (LibraryBuying, EachPlaceShowsAPurchaseWhoseAnswerCameTooLateAsBoughtOnceTheStoreListsIt)
{
    // Every exchange ends long before the store's answer comes.
    cantrel::test::ScopedExchangeDeadline deadline (1500);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        standIn.clearRequests();
        const auto before = annsBalanceAtTheStore();
        const auto messagesBefore = getMessages().size();
        auto shop = c.open();

        // The store carries the purchase out at once and holds its answer back.
        standIn.fault (R"({"path":")" + juce::String (c.endpoint)
                       + R"(","kind":"hold","served_first":true,"count":1,"max_ms":60000})");
        shop->buy();
        ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return shop->heardTheStore(); }, 15000));
        EXPECT_FALSE (shop->showsBusy());

        juce::StringArray told;
        for (int i = messagesBefore; i < getMessages().size(); ++i)
            told.add (getMessages()[i]);
        EXPECT_EQ (told,
                   juce::StringArray ({"No Answer From The Store Yet: Checking Your Purchases", "Purchase Complete!"}));
        EXPECT_EQ (standIn.requestsTo ("customer/get_purchases/").size(), 1);
        EXPECT_DOUBLE_EQ (annsBalanceAtTheStore(), before - c.price);
        standIn.release();
    }
}
