// Preset, preset-pack and search calls of the web client, and the purchase sequence they share with the
// audio packs.

#include "online/API_Adaptor.h"

#include "core/FileNaming.h"
#include "core/SharedConstants.h"
#include "online/DownloadPaths.h"
#include "online/WebApiSettings.h"

namespace
{
// Given to the purchase call itself. Running out of it leaves the result open, so purchaseItem
// then asks for the list of purchases instead of reporting a refusal.
constexpr int purchaseTimeoutMs = 20000;
// Given to the follow-up call in storeListsPurchase. It comes on top of the first wait, so an
// unanswered purchase can take about 20000 + 5000 ms before its caller gets an outcome.
constexpr int purchasesTimeoutMs = 5000;
const juce::String purchaseNotKnownYet{"No Answer From The Store Yet: Checking Your Purchases"};
const juce::String purchaseNotListed{"Not Among Your Purchases Yet"};
constexpr int addToPackTimeoutMs = 4000;

// Drops a leading "HM " and leaves other names as they are: "HM Synth" becomes "Synth", while
// "Synth HM " and "hm Synth" stay unchanged because the match is at the start and case-sensitive.
juce::String trimmedProduct (const juce::String& productName)
{
    return productName.startsWith ("HM ") ? productName.substring (3) : productName;
}

/** "user_email" as the e-mail always is, even empty or the placeholder. */
juce::URL withEmailAlways (const juce::URL& url) { return url.withParameter ("user_email", API_Adaptor::userEmail()); }

/** Every property of a record in its order, skipping empty values and those the filter refuses. */
template <typename Skip>
juce::URL withRecordFields (juce::URL url, const juce::ValueTree& record, Skip&& skip)
{
    // Goes by index so that the parameters keep the record's own order. An invalid record has no
    // properties, and the address then comes back unchanged.
    for (int i = 0; i < record.getNumProperties(); ++i)
    {
        const auto name = record.getPropertyName (i).toString();
        const auto value = record.getProperty (name).toString();
        if (value.isNotEmpty() && !skip (name))
            url = url.withParameter (name, value);
    }
    return url;
}
} // namespace

// Adds at most one identity. A real e-mail wins over the partner id, and the placeholder e-mail
// counts as none, so a user with only the placeholder and a partner id is sent as "orvo_id". With
// neither, the address goes out without an identity.
juce::URL API_Adaptor::withIdentityPair (juce::URL url)
{
    const auto user = userIdentity();
    if (user.email.isNotEmpty() && user.email != WebIdentity::noUserEmail)
        return url.withParameter ("user_email", user.email);

    if (user.partnerId.isNotEmpty())
        return url.withParameter ("orvo_id", user.partnerId);

    return url;
}

API_Adaptor::Response API_Adaptor::getPreset (juce::String productName, juce::String presetName, bool sync)
{
    auto url = endpoint ("presets/get_preset/")
                   .withParameter ("preset_name", presetName)
                   .withParameter ("product_name", productName);
    return makeAPICall (withIdentityPair (url), sync);
}

API_Adaptor::Response API_Adaptor::getPreset (int presetId, bool sync)
{
    auto url = endpoint ("presets/get_preset/").withParameter ("preset_id", juce::String (presetId));
    return makeAPICall (withIdentityPair (url), sync);
}

void API_Adaptor::checkOnlineForPresets (juce::String productName)
{
    addRequest (endpoint ("presets/get_presets/")
                    .withParameter ("product_name", trimmedProduct (productName))
                    .withParameter ("page", "1"),
                apiCall);
}

// The record's fields become the search parameters by their own names. The filter here refuses
// nothing, but withRecordFields still leaves out empty values, so an empty filter record asks for
// the product's presets without further conditions.
void API_Adaptor::searchForPresets (juce::String productName, juce::ValueTree filters)
{
    auto url = withEmailAlways (endpoint ("presets/get_presets/").withParameter ("product_name", productName));
    addRequest (withRecordFields (url, filters, [] (const juce::String&) { return false; }), apiCall);
}

void API_Adaptor::searchForPresets (SearchParameters search)
{
    // Remembered so that nextPageOfSearchResults can repeat the same search with only the page
    // number changed.
    lastSearch = search;
    auto url = withEmailAlways (endpoint ("presets/get_presets/").withParameter ("product_name", search.platform))
                   .withParameter ("page", juce::String (search.page));
    // -1 stands for "no pack chosen". Any other value limits the results to that pack.
    if (search.packId != -1)
        url = url.withParameter ("pack_id", juce::String (search.packId));
    if (search.search.isNotEmpty())
        url = url.withParameter ("search", search.search);
    if (search.ownedOnly)
        url = url.withParameter ("owned_only", "1");
    addRequest (url, apiCall);
}

void API_Adaptor::searchPresetPacks (SearchParameters search)
{
    lastSearch = search;
    auto url = endpoint ("presets/search_packs/")
                   .withParameter ("search", search.search)
                   .withParameter ("product_name", search.platform)
                   .withParameter ("page", juce::String (search.page));
    // This call names the address "email", not "user_email" as the preset search does, and leaves
    // the parameter out when there is no e-mail.
    if (const auto email = userEmail(); email.isNotEmpty())
        url = url.withParameter ("email", email);
    addRequest (url, apiCall);
}

void API_Adaptor::viewPresetPackItems (int packId)
{
    // Rewrites the remembered search field by field, so that later paging stays within this pack
    // and the old search text no longer applies. The platform and the other fields keep the values
    // of the search before.
    lastSearch.packId = packId;
    lastSearch.page = 0;
    lastSearch.pages = 1;
    lastSearch.searchType = presetsAndPacks;
    lastSearch.search = {};

    auto url = endpoint ("presets/get_presets/")
                   .withParameter ("pack_id", juce::String (packId))
                   .withParameter ("search", {})
                   .withParameter ("page", "1");
    if (const auto email = userEmail(); email.isNotEmpty())
        url = url.withParameter ("user_email", email);
    addRequest (url, apiCall);
}

void API_Adaptor::getPresetPackInfo (int packId)
{
    addRequest (endpoint ("presets/get_pack/").withParameter ("id", juce::String (packId)), apiCall);
}

void API_Adaptor::getPresetPackInfo (juce::String productName, juce::String packName)
{
    addRequest (endpoint ("presets/get_pack/")
                    .withParameter ("product_name", productName)
                    .withParameter ("pack_name", packName),
                apiCall);
}

API_Adaptor::Response API_Adaptor::getPackList (juce::String productName, bool sync)
{
    return makeAPICall (endpoint ("presets/list_packs/").withParameter ("product", trimmedProduct (productName)), sync);
}

void API_Adaptor::getPackImage (int packId)
{
    download (endpoint ("presets/get_pack_image/").withParameter ("id", juce::String (packId)));
}

// Works out where a preset will be stored. It returns a null file when no pack is named or when
// downloadedPresetFile rejects one of the names, and downloadPreset takes that as the sign to
// fetch nothing.
juce::File API_Adaptor::presetDownloadFile (const juce::String& presetName, const juce::String& productName,
                                            const juce::String& packName)
{
    // A record names its pack; one that names none is not fetched (the address form alone has no pack).
    if (packName.isEmpty())
        return {};

    return cantrel::downloadedPresetFile (trimmedProduct (productName), presetName, packName);
}

void API_Adaptor::downloadPreset (juce::String presetName, juce::String productName, juce::String packName)
{
    const auto file = presetDownloadFile (presetName, productName, packName);
    if (file == juce::File())
        return;

    // The name is put through toProperName here just as downloadedPresetFile does for the file, so
    // the preset asked for and the file it is written to carry the same name. The product is
    // trimmed on both sides for the same reason.
    addDownload (endpoint ("presets/download_preset/")
                     .withParameter ("preset_name", toProperName (presetName))
                     .withParameter ("product_name", trimmedProduct (productName)),
                 file);
}

API_Adaptor::Response API_Adaptor::uploadPreset (juce::ValueTree preset, juce::File presetFile, bool sync)
{
    // The preset's "state" and "owned" properties stay out of the address in any mix of upper and
    // lower case. The preset's content travels as the attached file instead.
    auto url = withRecordFields (endpoint ("presets/upload_preset/"), preset,
                                 [] (const juce::String& name)
                                 { return name.equalsIgnoreCase ("state") || name.equalsIgnoreCase ("owned"); });

    const auto asset = preset.getChildWithName ("asset");
    // An asset child without an id reads as -1 and is treated like a missing asset, so "asset_id"
    // is sent for a real id and is never sent as -1.
    if (asset.isValid() && (int) asset.getProperty ("id", -1) != -1)
        url = url.withParameter ("asset_id", asset.getProperty ("id").toString());

    url = withEmailAlways (url.withFileToUpload ("preset_file", presetFile, "txt"));
    return makeAPICall (url, sync);
}

API_Adaptor::Response API_Adaptor::updatePreset (int presetId, juce::ValueTree preset, bool sync)
{
    // The identity goes in before the record's fields, and unlike an upload it may be the partner
    // id, or nothing at all, when there is no real e-mail.
    auto url = withIdentityPair (endpoint ("presets/update/").withParameter ("preset_id", juce::String (presetId)));
    url = withRecordFields (
        url, preset, [] (const juce::String& name) { return name == "state" || name.equalsIgnoreCase ("owned"); });
    return makeAPICall (url, sync);
}

void API_Adaptor::addPresetToPack (int presetId, int packId)
{
    post (endpoint ("presets/add_preset_to_pack/")
              .withParameter ("preset_id", juce::String (presetId))
              .withParameter ("pack_id", juce::String (packId)),
          addToPackTimeoutMs);
}

void API_Adaptor::setPresetPurchased (int id)
{
    addRequest (endpoint ("presets/TN_asset_purchased/")
                    .withParameter ("user_id", juce::String (userId()))
                    .withParameter ("id", juce::String (id)),
                apiCall);
}

namespace
{
// Ties together the three strings that must agree for one kind of purchase: where it is bought,
// what its id is called there, and how it is listed afterwards. A new kind needs all three, or an
// unanswered purchase of it could not be found in the list.
struct PurchasePath
{
    const char* path;
    const char* idField;
    const char* ownedKind; // the "kind" under which the store lists the item among the user's purchases
};

// For an audio pack with id 12 this leads to "clip/purchase_pack/" with pack_id=12, and later to a
// search for a listed "audiopack" 12. The preset case breaks out to the final return, so every
// path through the function returns a value.
PurchasePath purchasePathOf (API_Adaptor::PurchaseKind kind)
{
    switch (kind)
    {
        case API_Adaptor::PurchaseKind::presetPack:
            return {"presets/purchase_pack/", "pack_id", "pack"};
        case API_Adaptor::PurchaseKind::audioPack:
            return {"clip/purchase_pack/", "pack_id", "audiopack"};
        case API_Adaptor::PurchaseKind::preset:
            break;
    }
    return {"presets/purchase/", "preset_id", "preset"};
}
} // namespace

// Buys one item and sorts the result into three outcomes. A reply with a balance means bought, a
// reply with an error text or with neither means refused, and no reply at all is settled by
// storeListsPurchase. The call waits for the store, so the calling thread is held meanwhile.
API_Adaptor::PurchaseOutcome API_Adaptor::purchaseItem (PurchaseKind kind, int itemId)
{
    // Read once: the user may sign out while the call is made.
    const auto user = userId();
    if (user == -1)
    {
        displayMessage ("Not Logged In!");
        return PurchaseOutcome::refused;
    }

    const auto where = purchasePathOf (kind);
    const auto url = endpoint (where.path)
                         .withParameter ("user_id", juce::String (user))
                         .withParameter (where.idField, juce::String (itemId));
    const auto exchange = post (url, purchaseTimeoutMs);

    // A caller that is being ended (the process is going) hears nothing more, and tells the user nothing.
    if (juce::Thread::currentThreadShouldExit())
        return PurchaseOutcome::notKnownYet;

    // No answer in time is no refusal: the store may have charged all the same, and say so only later. What
    // it lists as the user's is the answer; an item it does not list yet is not known to be bought or not.
    if (exchange.status == 0)
    {
        // Shown before the second call, because that call can take several more seconds and the
        // user would otherwise see nothing happen.
        displayMessage (purchaseNotKnownYet);
        if (!storeListsPurchase (kind, itemId))
        {
            if (!juce::Thread::currentThreadShouldExit())
                displayMessage (purchaseNotListed);
            return PurchaseOutcome::notKnownYet;
        }
        displayMessage ("Purchase Complete!");
        // The reply that would have carried the new balance never came, so it is fetched
        // separately, before listeners are told of the change.
        refreshBalance();
        sendChangeMessage();
        return PurchaseOutcome::bought;
    }

    // The reply is read once, as it is stored; an error status leaves its tree empty.
    const auto tree = saveResponse (url, exchange.text, exchange.status).tree;

    // A balance in the reply is the sign of success, and it is checked before any error text. It
    // is stored before the change message so that listeners find the new amount.
    if (tree.hasProperty ("balance"))
    {
        setUserDataProperty ("balance", (float) tree.getProperty ("balance"));
        displayMessage ("Purchase Complete!");
        sendChangeMessage();
        return PurchaseOutcome::bought;
    }

    if (tree.hasProperty ("error_message"))
    {
        // An item the user has already is bought, whichever kind it is: a pack bought once before, or by a
        // purchase whose answer did not come in time.
        const auto error = tree.getProperty ("error_message").toString();
        // Compared as exact text, so the wording must match the store's reply. No message is shown
        // here and no balance changes.
        if (error == "Already Owned")
            return PurchaseOutcome::bought;
        displayMessage (error);
        return PurchaseOutcome::refused;
    }

    // Reached when the tree has neither property, which includes the empty tree left by an error
    // status.
    displayMessage ("Purchase Failed!");
    return PurchaseOutcome::refused;
}

// True means the store has confirmed the item. False covers both "not listed" and "could not be
// asked", so callers must not read it as proof that nothing was bought.
bool API_Adaptor::storeListsPurchase (PurchaseKind kind, int itemId)
{
    // Without the user's e-mail and session the store could only say no, or answer for somebody else.
    const auto email = userEmail();
    if (email.isEmpty() || userId() == -1 || WebIdentity::getToken().isEmpty())
        return false;

    const auto exchange =
        post (endpoint ("customer/get_purchases/").withParameter ("email", email), purchasesTimeoutMs);
    if (exchange.status < 200 || exchange.status >= 300 || juce::Thread::currentThreadShouldExit())
        return false;

    const juce::String ownedKind (purchasePathOf (kind).ownedKind);
    // Kind and id must both match, since a pack and a preset may share a number: a listed "pack" 7
    // does not confirm preset 7. A reply without a "purchases" child gives an invalid tree, the
    // loop runs zero times and the answer is false.
    for (const auto& record : parseTree (exchange.text, "purchases").getChildWithName ("purchases"))
        if (record.getProperty ("kind").toString() == ownedKind && (int) record.getProperty ("item_id", -1) == itemId)
            return true;
    return false;
}

// Stores the balance only if the record belongs to the user who was signed in at the start and
// that user is still signed in after the call. Otherwise one account's balance could end up in
// another's data.
void API_Adaptor::refreshBalance()
{
    const auto user = userId();
    const auto record = getUserInfo (user, true);
    if (record.isValid() && (int) record.getProperty ("id", -1) == user && record.hasProperty ("balance")
        && userId() == user)
        setUserDataProperty ("balance", (float) record.getProperty ("balance"));
}

// True only for a confirmed purchase. Refused and not yet known both come back as false, so a
// caller that must tell them apart has to use purchaseItem.
bool API_Adaptor::purchase_preset (int presetId)
{
    return purchaseItem (PurchaseKind::preset, presetId) == PurchaseOutcome::bought;
}

bool API_Adaptor::purchasePresetPack (int packId)
{
    return purchaseItem (PurchaseKind::presetPack, packId) == PurchaseOutcome::bought;
}

void API_Adaptor::refreshSearch (SearchParameters search, bool resetFirst)
{
    if (resetFirst)
        reset();

    // Assigned after reset(), so nothing reset() does can disturb the new search. The parameter is
    // a copy, which lets nextPageOfSearchResults pass lastSearch itself.
    lastSearch = search;
    // The combined types send two separate requests, one for items and one for packs, both with
    // the same page number.
    switch (lastSearch.searchType)
    {
        case audioClipsAndPacks:
            searchAudio (lastSearch);
            searchPacks (lastSearch);
            break;
        case audioPacksOnly:
            searchPacks (lastSearch);
            break;
        case presetsAndPacks:
            searchForPresets (lastSearch);
            searchPresetPacks (lastSearch);
            break;
        case presetPacksOnly:
            searchPresetPacks (lastSearch);
            break;
        default:
            break;
    }
}

void API_Adaptor::nextPageOfSearchResults()
{
    // Stops at the last page. With page 2 of 3 the call moves to page 3 and searches without a
    // reset, and a further call does nothing because 3 >= 3.
    if (lastSearch.page >= lastSearch.pages)
        return;

    ++lastSearch.page;
    refreshSearch (lastSearch, false);
}
