/*
 * Takes the web client's stored replies, sorts them by the address that was asked, and merges them
 * into the panel's result tree. dispatchReplies deals with purchases and finished downloads at
 * once and hands search and pack replies to the parser thread. There parseResponseBackground
 * merges each one under searchLock, then posts a call back to the message thread, which takes the
 * paging and lays the panel out again. The web client's search record is used here on the message
 * thread alone, while both threads change the tree, hence the lock.
 */
#include "browser/SearchLayout.h"

#include "browser/SearchLayoutThreads.h"
#include "library/LibraryManager.h"
#include "online/JsonToJuceReader.h"
#include "processor/InternalPlugin.h"

namespace
{
bool isEndpoint (const juce::String& address, const char* path)
{
    // Both addresses are taken without their parameters, so a match does not depend on what was
    // asked for.
    return address == API_Adaptor::endpoint (path).toString (false);
}

bool isSearchReply (const juce::String& address)
{
    for (auto* path :
         {"audioclip/search_audio/", "clip/search_packs/", "presets/get_presets/", "presets/search_packs/"})
        if (isEndpoint (address, path))
            return true;
    return false;
}

bool isPackReply (const juce::String& address)
{
    return isEndpoint (address, "presets/get_pack/") || isEndpoint (address, "clip/get_pack_info/");
}

/** The request's "product_name" field; empty when it carried none. */
juce::String requestedProduct (const juce::URL& url)
{
    const auto index = url.getParameterNames().indexOf ("product_name");
    return index >= 0 ? url.getParameterValues()[index] : juce::String();
}

/** A reply that came back but answers nothing: an error status, or a body that is not JSON. A search that
    reached no server at all (status 0) is not counted: there is no reply to speak of. */
bool isFailedReply (const API_Adaptor::Response& reply)
{
    if (reply.code == 0)
        return false;
    if (!reply.isSuccess())
        return true;

    // The parsed tree is thrown away; the check needs just the reader's verdict.
    juce::ValueTree scratch ("response");
    return !JsonToJuceReader().ReadJsonSynchronous (reply.text, scratch);
}

// Adds the "packs" child when it is missing, so even a lookup can change the tree: hold
// searchLock. Gives an invalid tree when no pack has exactly this name.
juce::ValueTree findPackNamed (juce::ValueTree results, const juce::String& name)
{
    return results.getOrCreateChildWithName ("packs", nullptr).getChildWithProperty ("name", name);
}
} // namespace

//==============================================================================
void SearchLayout::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    auto* library = sharedData->getLibrary();
    if (source != nullptr && (source == library || source == plugin))
    {
        if (!searchThread->isThreadRunning())
            searchLocal();
        triggerAsyncUpdate();
    }
    else if (api != nullptr && source == api)
    {
        dispatchReplies();
    }

    if (api != nullptr && api->lastSearch.search.isEmpty())
        triggerAsyncUpdate();
}

void SearchLayout::dispatchReplies()
{
    if (api->getResponses().size() >= 10)
        api->removeOldResponses();

    // A copy of the list, so removing replies from the client inside the loop shifts no index and
    // leaves the reference to the current reply valid.
    const auto stored = api->getResponses();
    const auto product = plugin != nullptr ? plugin->getName() : juce::String();

    for (int i = stored.size(); --i >= 0;)
    {
        const auto& reply = stored.getReference (i);
        const auto address = reply.url.toString (false);

        if (isSearchReply (address) || isPackReply (address))
        {
            const auto asked = requestedProduct (reply.url);
            // A reply asked for under another processor's name stays stored. One that names no
            // product is taken by this panel.
            if (asked.isNotEmpty() && asked != product)
                continue;
            parser->addResponseToParse (reply);
            api->removeResponse (reply);
        }
        else if (isEndpoint (address, "clip/purchase/") || isEndpoint (address, "presets/purchase/"))
        {
            const bool clips = isEndpoint (address, "clip/purchase/");
            // A reply without the id reads as -1: nothing is marked, but the reply is still
            // removed.
            const int id = reply.tree.getProperty (clips ? "clip_id" : "preset_id", -1);
            if (id > 0)
                setOwned (results, id, clips);
            api->removeResponse (reply);
            triggerAsyncUpdate();
        }
        else if (reply.isFileReply())
        {
            if (plugin != nullptr)
                plugin->API_DownloadFinished (reply);
            api->removeResponse (reply);
            triggerAsyncUpdate();
        }
    }
}

void SearchLayout::setOwned (juce::ValueTree tree, int id, bool clips)
{
    const juce::ScopedLock sl (searchLock);
    const bool clipResults = tree.getProperty ("searchtype").toString() == "clips";
    // One record sits as separate copies under "All" and under its own pack, so the loops go on
    // after a match. With those two copies both are marked owned, but the web API is asked once.
    bool asked = false;

    // Only the result items of the bought kind: pack nodes and items of the other kind may share the number.
    for (auto pack : tree.getChildWithName ("packs"))
        for (auto list : {pack.getChildWithName ("presets"), pack.getChildWithName ("clips")})
            for (auto item : list)
            {
                // A clip is known by its "title", or by the whole tree being marked as clip
                // results.
                const bool isClip = item.hasProperty ("title") || clipResults;
                if (isClip != clips || (int) item.getProperty ("id", -1) != id)
                    continue;
                item.setProperty ("owned", true, nullptr);
                if (!asked && api != nullptr)
                {
                    asked = true;
                    if (clips)
                        api->getClipInfo (id, false, false);
                    else
                        api->getPreset (id, false);
                }
            }
}

//==============================================================================
void SearchLayout::parseResponseBackground (API_Adaptor::Response reply)
{
    // A search that failed is told to the user. Its body is parsed again for the check, outside the lock
    // that the interface takes too.
    const bool failedSearch = isSearchReply (reply.url.toString (false)) && isFailedReply (reply);
    if (failedSearch)
        API_Adaptor::displayMessage ("Search Failed");

    {
        const juce::ScopedLock sl (searchLock);
        const auto address = reply.url.toString (false);
        auto* library = sharedData->getLibrary();
        const auto product = plugin != nullptr ? plugin->getName() : juce::String();

        if (isSearchReply (address))
        {
            // Trees share their data when assigned, and addOnlineResults may write "name" into
            // pack records. The deep copy keeps the reply, which the posted call below still uses,
            // unchanged.
            if (!failedSearch)
                addOnlineResults (reply.tree.createCopy());
        }
        else if (isEndpoint (address, "presets/get_pack/") && reply.tree.hasProperty ("name"))
        {
            auto node = findPackNamed (results, reply.tree.getProperty ("name").toString());
            if (library != nullptr)
                library->updatePackMeta (product, reply.tree);
            // Replaces the node's whole property set, dropping what the reply lacks; its child
            // list of presets stays.
            if (node.isValid())
                node.copyPropertiesFrom (reply.tree, nullptr);
        }
        else if (isEndpoint (address, "clip/get_pack_info/") && reply.tree.hasProperty ("pack_name"))
        {
            auto record = reply.tree.createCopy();
            // Must come before the lookup and the copy below: without "name" in the record,
            // copying would strip the node of the name it is found by.
            record.setProperty ("name", record.getProperty ("pack_name"), nullptr);
            auto node = findPackNamed (results, record.getProperty ("name").toString());
            if (library != nullptr)
                library->updateAudioPackMeta (record);
            if (node.isValid())
                node.copyPropertiesFrom (record, nullptr);
        }
    }

    // The panel may be gone when the posted call runs, so the call holds a weak reference and
    // checks it first.
    juce::WeakReference<SearchLayout> weak (this);
    juce::MessageManager::callAsync (
        [weak, reply]
        {
            auto* self = weak.get();
            if (self == nullptr || self->api == nullptr)
                return;
            // Missing numbers read as page 1 of 1, which adds no pages to the search.
            if (const auto pagination = reply.tree.getChildWithName ("pagination"); pagination.isValid())
                self->takePagination (pagination.getProperty ("page", 1), pagination.getProperty ("pages", 1));
            self->refreshUI();
        });
}

void SearchLayout::addOnlineResults (juce::ValueTree reply)
{
    if (!reply.isValid() || reply.getNumChildren() == 0)
        return;

    const juce::ScopedLock sl (searchLock);
    // One list is merged per reply, the first found of presets, clips and packs.
    if (auto presets = reply.getChildWithName ("presets"); presets.isValid())
    {
        for (auto record : presets)
        {
            auto pack = record.getProperty ("pack").toString();
            addPresetResultToPack (pack.isEmpty() ? "User" : pack, record, true);
        }
    }
    else if (auto clips = reply.getChildWithName ("clips"); clips.isValid())
    {
        parseAudioClipsTree (clips);
    }
    else if (auto packs = reply.getChildWithName ("packs"); packs.isValid())
    {
        for (auto record : packs)
        {
            if (record.hasProperty ("pack_name") && !record.hasProperty ("name"))
                record.setProperty ("name", record.getProperty ("pack_name"), nullptr);
            addPackResult (record);
        }
    }
}

void SearchLayout::takePagination (int page, int pages)
{
    // One search has two result lists (items and packs) paged alike, and their replies arrive in any order:
    // a reply for a page already passed changes nothing, and the longer list decides how many pages there are.
    auto& search = api->lastSearch;
    if (page < search.page)
        return;
    // If search.page is still 1, replies of "1 of 2" and then "1 of 5" leave pages at 5. The first
    // reply for a later page replaces the count instead.
    search.pages = page == search.page ? juce::jmax (search.pages, pages) : pages;
    search.page = page;
    // With 8 pages, replies for pages 1 and 2 ask for the next one; page 3 fails the second test
    // and ends the fetching.
    if (search.page < search.pages && search.page < 3)
        api->nextPageOfSearchResults();
}

void SearchLayout::parseAudioClipsTree (juce::ValueTree clips)
{
    const juce::ScopedLock sl (searchLock);
    // setOwned relies on this mark to recognise clips that have no "title".
    results.setProperty ("searchtype", "clips", nullptr);
    auto packs = results.getOrCreateChildWithName ("packs", nullptr);

    auto all = packs.getChildWithProperty ("name", "All");
    if (!all.isValid())
    {
        // Created before packNodeFor can append a pack, so "All" comes first in a new tree.
        all = juce::ValueTree ("pack");
        all.setProperty ("name", "All", nullptr);
        packs.appendChild (all, nullptr);
    }
    auto allList = all.getOrCreateChildWithName ("presets", nullptr);

    for (auto record : clips)
    {
        auto packName = record.getProperty ("pack").toString();
        if (packName.isEmpty())
            packName = "User";

        auto pack = packNodeFor (packs, packName);
        auto list = pack.getOrCreateChildWithName ("presets", nullptr);

        // Each list is checked by itself, and a clip already there keeps its old record, unlike
        // presets, which are updated. A node can have one parent, so each list gets its own copy.
        for (auto target : {allList, list})
            if (!target.getChildWithProperty ("id", record.getProperty ("id")).isValid())
                insertInOrder (target, record.createCopy());
    }
}
