#include "library/PackDownloader.h"

#include "core/ThreadNames.h"
#include "library/LibraryManager.h"
#include "online/API_Adaptor.h"

namespace
{
constexpr int pollMs = 100;
const juce::String sampleSuffix{"_sample.flac"};
} // namespace

PackDownloader::PackDownloader (LibraryManager* ownerToUse)
    : juce::Thread (ThreadNames::packDownloader)
    , owner (ownerToUse)
    , client (std::make_unique<API_Adaptor>())
{
    client->addChangeListener (this);
}

PackDownloader::~PackDownloader()
{
    // Closing the client's connections ends a request in flight at once; the run sees the stop right after.
    pendingStart.stopTimer();
    signalThreadShouldExit();
    client->stopWorker();
    stop (-1);
    client->removeChangeListener (this);
}

void PackDownloader::setPack (juce::ValueTree packNode)
{
    jassert (!isThreadRunning());
    pack = packNode;
}

bool PackDownloader::stop (int timeoutMs)
{
    // The signal comes first: a call the run begins after it makes no connection, and one it began before is
    // closed here (a synchronous preset or clip request would otherwise hold the run for its whole time-out).
    signalThreadShouldExit();
    client->cancelCalls();
    notify();
    return timeoutMs == 0 ? !isThreadRunning() : waitForThreadToExit (timeoutMs);
}

void PackDownloader::start (juce::ValueTree packNode)
{
    // The run that goes on ends within a poll once its request is closed, but that is still too long to hold
    // the interface for: the new pack waits for it on a timer.
    pending = {};
    if (isThreadRunning() && !stop (0))
    {
        pending = packNode;
        pendingStart.startTimer (20);
        return;
    }

    pendingStart.stopTimer();
    setPack (packNode);
    startThread();
}

void PackDownloader::cancel()
{
    pending = {};
    pendingStart.stopTimer();
    if (isThreadRunning())
        stop (0);
}

bool PackDownloader::isFetching() const { return pending.isValid() || (isThreadRunning() && !threadShouldExit()); }

void PackDownloader::startPending()
{
    if (isThreadRunning())
        return;

    pendingStart.stopTimer();
    if (!pending.isValid())
        return;

    setPack (pending);
    pending = {};
    startThread();
}

int PackDownloader::waitingOnClient() { return client->getNumQueuedRequests() + client->getNumRunningDownloads(); }

bool PackDownloader::sleepUnlessAsked (int milliseconds)
{
    wait (milliseconds);
    return !threadShouldExit();
}

void PackDownloader::fetchRecord (int packId, juce::String& product, juce::ValueTree& names)
{
    const auto reply = client->makeAPICall (
        API_Adaptor::endpoint ("presets/get_pack/").withParameter ("id", juce::String (packId)), true);
    const auto& record = reply.tree;
    if ((int) record.getProperty ("id", -1) != packId || !record.hasProperty ("plugin"))
        return;

    // The record lists its presets as names or as records with a name; the run reads "preset" children.
    const auto listed = record.getChildWithName ("presets");
    juce::ValueTree found ("presets");
    const auto add = [&found] (const juce::var& name)
    {
        if (name.toString().isNotEmpty())
            found.appendChild (juce::ValueTree ("preset", {{"name", name.toString()}}), nullptr);
    };
    for (int i = 0; i < listed.getNumProperties(); ++i)
        add (listed.getProperty (listed.getPropertyName (i)));
    for (const auto& child : listed)
        add (child.getProperty ("name"));

    product = record.getProperty ("plugin").toString();
    names = found;
}

void PackDownloader::run()
{
    if (!pack.isValid())
        return;

    juce::String product;
    int packId = 0;
    juce::ValueTree names;
    {
        // The node lives in the library's trees, which other threads edit under the lock.
        const juce::ScopedLock sl (owner->libraryLock);
        product = pack.getProperty ("plugin").toString();
        packId = pack.getProperty ("id", 0);
        names = pack.getChildWithName ("presets").createCopy();
    }

    // A pack not seen before is only an id until the store's record arrives (the library asks for it too, and
    // keeps it): the run does not start on nothing, it asks for the record here and waits for it.
    if (product.isEmpty() && packId > 0)
    {
        fetchRecord (packId, product, names);
        if (threadShouldExit())
        {
            client->reset();
            return;
        }
    }

    progress = 0.0f;
    const auto count = names.getNumChildren();

    for (int i = 0; i < count; ++i)
    {
        progress = (float) i / (float) count;

        if (threadShouldExit())
        {
            client->reset();
            return;
        }

        const auto reply = client->getPreset (product, names.getChild (i).getProperty ("name").toString(), true);
        const auto record = reply.tree.getChild (0);

        if (threadShouldExit())
        {
            client->reset();
            return;
        }

        if ((int) record.getProperty ("pack_id", 0) == packId)
        {
            client->downloadPreset (names.getChild (i).getProperty ("name").toString(), product,
                                    record.getProperty ("pack").toString());
            client->downloadAudio ((int) record.getProperty ("asset_id", -1), {}, false);
        }

        while (waitingOnClient() > maxWaiting)
            if (!sleepUnlessAsked (pollMs))
            {
                client->reset();
                return;
            }
    }

    // The end is announced once the last file is in: a download still waiting in the queue has not begun, so
    // an idle moment between two downloads is not the end.
    while (waitingOnClient() > 0)
        if (!sleepUnlessAsked (pollMs))
        {
            client->reset();
            return;
        }

    owner->sendChangeMessage();
}

void PackDownloader::changeListenerCallback (juce::ChangeBroadcaster*)
{
    if (client->getResponses().size() >= 10)
        client->removeOldResponses();

    // Every later run of the client and every finished download sends another change message while the
    // sample's reply is still stored, so the reply is taken away once its preset is asked for: otherwise the
    // preset would be fetched again at each message until the reply ages out.
    const auto replies = client->getResponses();
    for (int i = replies.size(); --i >= 0;)
    {
        const auto& reply = replies.getReference (i);
        if (!reply.isFileReply())
            continue;

        const auto name =
            juce::File::isAbsolutePath (reply.text) ? juce::File (reply.text).getFileName() : juce::String();
        if (name.endsWith (sampleSuffix) && name.length() > sampleSuffix.length())
        {
            client->removeResponse (reply);
            client->downloadPreset (name.dropLastCharacters (sampleSuffix.length()), "SFZ", "User");
        }
    }
}

//==============================================================================
void LibraryManager::downloadPack (const juce::String& product, int id)
{
    // One pack at a time: the previous run is stopped (without waiting for it here) before the next starts.
    packDownloader->cancel();

    if (product.isEmpty())
        return;

    auto node = getPackMeta (product, id);

    juce::String name;
    {
        const juce::ScopedLock sl (libraryLock);
        name = node.getProperty ("name").toString();
    }

    // A node made from the id alone has no name to ask by.
    if (name.isEmpty())
        webClient->getPresetPackInfo (id);
    else
        webClient->getPresetPackInfo (product, name);

    if (node.isValid())
        packDownloader->start (node);
}

bool LibraryManager::isDownloadingPack (int id)
{
    if (!packDownloader->isFetching())
        return false;

    const juce::ScopedLock sl (libraryLock);
    return (int) packDownloader->getPack().getProperty ("id", -1) == id;
}

void LibraryManager::cancelPackDownload() { packDownloader->cancel(); }

float LibraryManager::getPackDLProgress() const { return packDownloader->getProgress(); }
