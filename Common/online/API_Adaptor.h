#pragma once

// The client of the maker's web API. Each owner (a processor, the content library, a panel) has its own
// adaptor: a queue of requests that its worker thread "API connection" serves one per run, the replies
// stored by request address and announced by change messages, file downloads, the usage ping and the crash
// report, and one member per endpoint of the service.
//
// A stored reply stays until its owners have read it: it counts as read once a copy of it was handed out on
// the message thread, where the owners look for their replies (getResponses, getMostRecentResponseOfType,
// getLastTree). Once ten or more are stored, replies read more than 5000 ms ago go; a newer reply of an
// endpoint replaces an older one of the same request, or of the same endpoint once that one was read. So a
// reply that arrives while the message thread is busy is still there when the owners get to look, however
// long that takes; only a store that nobody reads is cut, oldest first, at maxStoredReplies.
//
// Sources, by concern:
//   API_Adaptor.cpp           queue, worker, stored replies, the HTTP exchange
//   API_AdaptorDownloads.cpp  downloads, the usage ping and the crash report
//   API_AdaptorPresets.cpp    preset, pack and search calls, purchases
//   API_AdaptorClips.cpp      clip and audio-pack calls
//   API_AdaptorAccount.cpp    account, producer, marketing and support calls
// A new endpoint is one member that builds its URL with endpoint() and its fields in order, and sends it in
// one of the call modes (queued, upload, API call, direct call, download).
//
// Every exchange is a POST with form fields (multipart when a file travels), except downloads, which are
// GETs. The status is recorded in Response::code; a reply that is not 2xx keeps its text but gets an empty
// tree, and a 401 to a request that carried the sign-in token signs the user out. Requests go by HTTPS, or
// by plain HTTP to this machine only, and follow no redirects. Each exchange (WebExchange) runs on its caller's
// thread, which alone touches its connection, and ends at an overall deadline (ExchangeDeadline): four times its
// connection time-out and at least 10 s for a call, 30 minutes for a download.

#include "core/UserIdentity.h"
#include "online/SearchParameters.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>
#include <juce_graphics/juce_graphics.h>

#include <atomic>
#include <functional>
#include <memory>

class WebExchange;
template <typename Owner, typename Outcome>
class WebCallRun;

class API_Adaptor : public juce::ChangeBroadcaster,
                    public juce::ChangeListener,
                    public juce::Thread,
                    public juce::Timer,
                    public juce::URL::DownloadTaskListener
{
public:
    enum RequestType
    {
        apiCall = 1,
        fileDownload = 3,
        fileUpload = 4
    };

    struct API_Request
    {
        juce::URL url;
        RequestType type = apiCall;
        juce::File file;
        /** Set for a request that carries a session of its own rather than the current one. */
        bool ownSession = false;
        juce::String sessionToken;
    };

    /** One stored reply. Copies share the tree. */
    struct Response
    {
        int code = 0;      // the HTTP status; 0 when no exchange took place
        juce::String text; // the body, or the full path of a downloaded file
        juce::Image image; // empty in every reply this client makes
        juce::ValueTree tree{"response"};
        juce::uint32 stamp = 0;  // millisecond counter when stored
        juce::uint32 readAt = 0; // millisecond counter when first handed out on the message thread; 0: unread
        juce::URL url;           // the request, or the file URL of a downloaded file

        bool isFileReply() const { return url.toString (false).startsWith ("file"); }
        bool isSuccess() const { return code >= 200 && code < 300; }
    };

    /** The outcome of one HTTP exchange. */
    struct Exchange
    {
        int status = 0;
        juce::String text;
    };

    API_Adaptor();
    ~API_Adaptor() override;

    //==============================================================================
    // Queue and stored replies.

    /** With synchronous: POST now (5000 ms connection time-out), store the reply, send a change message and
        return the newest stored reply. Otherwise queue it and return an empty reply. Nothing without a root. */
    Response makeAPICall (juce::URL url, bool synchronous);

    /** POST now (5000 ms) and return the reply without storing it. */
    static Response staticAPICall (juce::URL url);

    /** Queues a request unless one with the same address and fields is queued; wakes the worker. Any thread. */
    void addRequest (juce::URL url, RequestType type, juce::File file = {});
    void addRequest (API_Request request);

    /** Parses and stores one reply, replacing a stored reply of the same request, and one of the same
        endpoint that was read already; calls onResponse on the calling thread. code is the HTTP status (0:
        none). Returns the reply as stored (with its tree), so that a caller reads the text once; an empty
        reply when nothing was stored. */
    Response saveResponse (juce::URL url, juce::String text, int code = 0);

    /** Removes every stored reply whose address with fields equals r's, ignoring case. */
    void removeResponse (const Response& r);

    /** Once fullStore or more replies are stored, removes those read more than 5000 ms ago. */
    void removeOldResponses();

    /** The newest stored reply of the endpoint of url (fields ignored); an empty reply when none. On the
        message thread the reply counts as read. */
    Response getMostRecentResponseOfType (const juce::URL& url);

    /** The tree of the newest stored reply after removing old ones; invalid when none is left. On the
        message thread the reply counts as read. */
    juce::ValueTree getLastTree();

    /** A copy of the stored replies, oldest first. Any thread; on the message thread they count as read. */
    juce::Array<Response> getResponses();

    /** The number of requests waiting. Any thread. */
    int getNumQueuedRequests() const;

    /** Removes every stored reply, then empties the queue. */
    void reset();
    void clearAllResponses();

    /** Makes the tree the user data that every adaptor of the process reads. Message thread; any thread may
        name the tree in use again. */
    static void setUserData (juce::ValueTree tree);
    static juce::ValueTree getUserData();

    /** The address of an endpoint: the web API root followed by the path ("presets/get_preset/"). */
    static juce::URL endpoint (const juce::String& path);

    /** Called each time a reply has been stored, on the thread that stored it. */
    std::function<void()> onResponse;

    /** Called on the thread that stores a reply once its text has parsed, as its conversion into a tree begins
        (before anything is stored), so that a test can end the client while its worker converts. */
    std::function<void()> onConversionBegins;

    /** Records the texts of the messages the client shows, in place of showing them (tests). Any thread. */
    static void setMessageRecorder (std::function<void (const juce::String&)> recorder);

    /** Shows a message through the installed presenter (the toast of the UI kit). */
    static void displayMessage (const juce::String& text);

    /** The UI kit installs how messages are shown. */
    static void setMessagePresenter (void (*presenter) (juce::String));

    /** Stops the worker and waits for it, never killing it. A worker in an exchange (connecting, waiting for a
        hung server, reading a reply of any size) ends it itself within a few milliseconds of being woken, and one
        converting a reply stops between two records; the reply is dropped. The framework's JSON parser cannot be
        stopped: a worker inside it is waited for, which for the widest reply a call accepts is a few hundred
        milliseconds. Only a reply handler that has begun (onResponse) is waited for to its end.
        Ends the downloads the same way. No reply is stored and no call connects afterwards. */
    void stopWorker();

    /** Ends the calls in progress, on any thread, within a few milliseconds (their callers get no reply); later
        calls go ahead. A call made on a juce::Thread that has been asked to exit makes no connection at all,
        so an owner that signals its thread and then calls this leaves no call of that thread waiting. */
    void cancelCalls();

    virtual void threadComplete();
    void run() override;
    void timerCallback() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override {}

    //==============================================================================
    // Downloads, usage ping, crash report.

    void download (juce::URL url);
    void addDownload (juce::URL url, juce::File file);
    void getImageAtUrl (const juce::String& address);
    static bool check_image_downloaded (const juce::URL& url);
    void getImage (juce::URL url);
    bool isDownloading (const juce::File& file = {});
    int getNumRunningDownloads();
    void cancelDownload (const juce::File& file = {});
    void startDownload (juce::URL url, juce::File file);
    void finished (juce::URL::DownloadTask* task, bool success) override;
    void progress (juce::URL::DownloadTask* task, juce::int64 downloaded, juce::int64 total) override;
    void pingUsageStats (juce::String productName, float version);
    void sendCrashLog();

    /** Lets the next usage ping and crash report go out again (tests of a fresh process). */
    static void allowReportsAgain();

    /** From this many stored replies on, the replies read long ago are removed. */
    static constexpr int fullStore = 10;

    /** The most replies stored; beyond it the oldest go, read or not. */
    static constexpr int maxStoredReplies = 64;

    /** The largest body of a reply that is read; a longer one is dropped. */
    static constexpr int maxReplyBytes = 16 * 1024 * 1024;

    /** The largest file that is downloaded; a longer one is abandoned. */
    static constexpr juce::int64 maxDownloadBytes = 512 * 1024 * 1024;

    //==============================================================================
    // Presets, packs and search.

    Response getPreset (juce::String productName, juce::String presetName, bool sync);
    Response getPreset (int presetId, bool sync);
    void checkOnlineForPresets (juce::String productName);
    void searchForPresets (juce::String productName, juce::ValueTree filters);
    void searchForPresets (SearchParameters search);
    void searchPresetPacks (SearchParameters search);
    void viewPresetPackItems (int packId);
    void getPresetPackInfo (int packId);
    void getPresetPackInfo (juce::String productName, juce::String packName);
    Response getPackList (juce::String productName, bool sync);
    void getPackImage (int packId);
    void downloadPreset (juce::String presetName, juce::String productName, juce::String packName);
    /** Where downloadPreset puts the preset: cantrel::downloadedPresetFile (the preset's file already in that
        pack folder in any letter case, else Presets / product / pack / proper name + ".fx"); juce::File() when a
        name cannot be a folder or file of ours (an empty pack included). */
    static juce::File presetDownloadFile (const juce::String& presetName, const juce::String& productName,
                                          const juce::String& packName);
    Response uploadPreset (juce::ValueTree preset, juce::File presetFile, bool sync);
    Response updatePreset (int presetId, juce::ValueTree preset, bool sync);
    void addPresetToPack (int presetId, int packId);
    void setPresetPurchased (int id);
    bool purchase_preset (int presetId);
    bool purchasePresetPack (int packId);

    /** What a purchase is of. */
    enum class PurchaseKind
    {
        preset,
        presetPack,
        audioPack
    };

    /** How a purchase ended: the store took it (or the user had the item already), the store refused it, or
        the store did not answer in time and does not list the item among the user's purchases yet, so that
        it may still take it. */
    enum class PurchaseOutcome
    {
        bought,
        refused,
        notKnownYet
    };

    /** The purchase sequence: buys the item and tells the user the outcome (the bool purchase members are
        this, with an outcome not known yet counted as not bought). On the calling thread. */
    PurchaseOutcome purchaseItem (PurchaseKind kind, int itemId);

    /** Looks whether the store lists the item among the signed-in user's purchases. Nothing is sent without
        a signed-in user (an e-mail and a session token): the answer is then false. On the calling thread. */
    bool storeListsPurchase (PurchaseKind kind, int itemId);

    /** Asks the store for the signed-in user's record and takes its balance into the user data. */
    void refreshBalance();
    void refreshSearch (SearchParameters search, bool reset);
    void nextPageOfSearchResults();

    //==============================================================================
    // Clips and audio packs.

    void searchPacks (SearchParameters search);
    void searchAudio (SearchParameters search);
    void viewPack (int packId, int page);
    void getAudioPackInfo (int packId);
    void getAudioPackInfo (juce::String packName);
    void getClipInfo (int clipId, bool sync, bool owned);
    juce::ValueTree getClipInfoForFilename (juce::String fileName, bool sync, juce::String packName);
    void purchaseAudioClip (int clipId);
    bool purchaseAudioPack (int packId);
    void setClipPurchased (int clipId);
    juce::ValueTree uploadAudio (juce::File audioFile, juce::String packName, bool sync);
    void uploadAudioThumb (int clipId, juce::File image, bool sync);
    void downloadAudio (juce::String fileName, juce::String packName);
    void downloadAudio (int clipId, juce::String packName, bool owned);

    static constexpr juce::int64 maxAudioUploadBytes = 200000000;
    static constexpr juce::int64 maxThumbUploadBytes = 20000000;

    //==============================================================================
    // Account, producers, marketing, support.

    juce::ValueTree customer_Login (juce::String email, juce::String password);

    /** Ends the session of the token at the server (customer/logout/), on a client of its own that goes once
        it has sent it; nobody waits for the answer. Nothing for an empty token. Message thread. */
    static void endSession (const juce::String& token);
    juce::ValueTree customerRegistration (juce::String email, juce::String userName, juce::String password);
    juce::ValueTree loginWithGoogle (juce::String code, juce::String redirectUri);
    juce::ValueTree getUserInfo (int userId, bool sync);
    juce::ValueTree getUserInfo (juce::String email, bool sync);
    juce::ValueTree getUserInfo_FromOrvo (juce::String orvoId, juce::String email, bool sync);
    void setUserInfo (juce::ValueTree info);
    void getUserImage (int userId);
    void uploadProfileImage (juce::File image);
    static void sendEmail (juce::String subject, juce::String message);
    juce::ValueTree getProducerInfo (int producerId, bool sync);
    void getProducerImage (int producerId);
    void getCustomerPurchases();
    juce::ValueTree get_PluginAPI_Ad();
    void getAllCurrentVersions();
    void checkOnlineForMidiMap (juce::String) {}

    /** The local file of a user's picture. */
    static juce::File getUserImageFile (int userId);

    //==============================================================================
    SearchParameters lastSearch;

    /** The stored replies, oldest first; walk a copy taken under responsesLock. */
    juce::Array<Response> responses;
    juce::CriticalSection responsesLock;

    std::atomic<bool> isUploading{false};
    std::atomic<int> downloadProgress{0};

    //==============================================================================
    // Helpers of the endpoint members (public for the tests that drive the wire rules).

    /** POST now on the calling thread; stopWorker() and cancelCalls() end the exchange. */
    Exchange post (const juce::URL& url, int connectionTimeoutMs);

    /** The same with the session of that token in place of the current one; a refusal of it signs nobody
        out. */
    Exchange postWithSession (const juce::URL& url, int connectionTimeoutMs, const juce::String& token);

    /** A direct call whose reply is parsed into a new tree of the given type (invalid tree on no reply). */
    juce::ValueTree postForTree (const juce::URL& url, int connectionTimeoutMs, const juce::Identifier& type);

    /** Parses a reply body into a new tree of that type; an empty tree when the text is not JSON. */
    static juce::ValueTree parseTree (const juce::String& text, const juce::Identifier& type);

    /** The user id of the user data, -1 when missing. Any thread. */
    static int userId();

    /** The e-mail of the user data, empty when missing. Any thread. */
    static juce::String userEmail();

    /** The id, e-mail and partner's id of the user data, read together. Any thread: off the message thread, the
        copy taken whenever one of them last changed. */
    static UserIdentity::Snapshot userIdentity();

    /** Sets a property of the user data on the message thread (at once when called there). */
    static void setUserDataProperty (const juce::Identifier& key, const juce::var& value);

private:
    class DownloadJob;

    juce::URL withIdentityPair (juce::URL url);
    Exchange postWithHeader (const juce::URL& url, int connectionTimeoutMs, const juce::String& authorisation,
                             bool signOutOnRefusal);
    void serve (const API_Request& request);

    juce::OwnedArray<DownloadJob> downloads;
    juce::CriticalSection downloadLock;

    juce::Array<API_Request> requests;
    juce::CriticalSection requestsLock;

    juce::CriticalSection connectionsLock;
    juce::Array<WebExchange*> openExchanges;
    bool closing = false;

    // The crash report of the previous run, sent on a thread of its own; ended with the adaptor.
    std::unique_ptr<WebCallRun<API_Adaptor, int>> crashReport;

    JUCE_DECLARE_WEAK_REFERENCEABLE (API_Adaptor)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (API_Adaptor)
};

/** An adaptor that deletes itself once its worker has served a run, or at shutdown. */
class API_Adaptor_Deleting : public API_Adaptor, private juce::DeletedAtShutdown
{
public:
    void threadComplete() override;
};
