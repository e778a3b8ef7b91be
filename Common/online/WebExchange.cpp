#include "online/WebExchange.h"

#include <curl/curl.h>

#include <limits>

namespace
{
// The callers attach files to a juce::URL (withFileToUpload), and JUCE 7.0.5 keeps that list private to its own
// stream. An explicit instantiation may name a private member, so this one hands out a pointer to the list, which
// is only read, to build the same multipart body the framework's stream would send.
struct UploadsOfUrl
{
};
constexpr auto uploadsMember (UploadsOfUrl);

template <auto member>
struct ExposeUploads
{
    friend constexpr auto uploadsMember (UploadsOfUrl) { return member; }
};

template struct ExposeUploads<&juce::URL::filesToUpload>;

const auto& uploadsOf (const juce::URL& url) { return url.*uploadsMember (UploadsOfUrl{}); }

/** The fields as the framework's stream sends them: escaped, joined by '&', an empty value without its '='. */
juce::String formBody (const juce::URL& url)
{
    juce::String body;
    const auto& names = url.getParameterNames();
    const auto& values = url.getParameterValues();
    for (int i = 0; i < names.size(); ++i)
    {
        if (i > 0)
            body << '&';
        body << juce::URL::addEscapeChars (names[i], true);
        if (values[i].isNotEmpty())
            body << '=' << juce::URL::addEscapeChars (values[i], true);
    }
    return body;
}

/** One poll waits at most this long, so that the deadline is looked at even if a wake-up were missed. */
constexpr int longestPollMs = 250;

bool initialiseCurl()
{
    static const bool initialised = curl_global_init (CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return initialised;
}
} // namespace

//==============================================================================
struct WebExchange::Handles
{
    ~Handles()
    {
        if (multi != nullptr && easy != nullptr)
            curl_multi_remove_handle (multi, easy);
        if (easy != nullptr)
            curl_easy_cleanup (easy);
        if (multi != nullptr)
            curl_multi_cleanup (multi);
        if (mime != nullptr)
            curl_mime_free (mime);
        if (headers != nullptr)
            curl_slist_free_all (headers);
    }

    CURL* easy = nullptr;
    CURLM* multi = nullptr;
    curl_mime* mime = nullptr;
    curl_slist* headers = nullptr;
    juce::MemoryBlock form;
};

WebExchange::WebExchange (const juce::URL& urlToUse, bool post)
    : url (urlToUse)
    , isPost (post)
{
}

WebExchange::~WebExchange() = default;

WebExchange& WebExchange::withExtraHeaders (const juce::String& lines)
{
    extraHeaders << lines;
    return *this;
}

WebExchange& WebExchange::withConnectionTimeout (int ms)
{
    connectionTimeoutMs = ms;
    return *this;
}

WebExchange& WebExchange::withDeadline (int ms)
{
    deadlineMs = ms;
    return *this;
}

void WebExchange::stop()
{
    stopRequested = true;
    const juce::ScopedLock sl (wakeLock);
    if (wakeable != nullptr)
        curl_multi_wakeup (static_cast<CURLM*> (wakeable));
}

int WebExchange::getStatusCode() const
{
    long code = 0;
    if (running == nullptr)
        return status;
    if (curl_easy_getinfo (running->easy, CURLINFO_RESPONSE_CODE, &code) != CURLE_OK)
        return 0;
    return (int) code;
}

juce::int64 WebExchange::getContentLength() const
{
    curl_off_t length = -1;
    if (running == nullptr)
        return contentLength;
    if (curl_easy_getinfo (running->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK)
        return -1;
    return (juce::int64) length;
}

size_t WebExchange::writeCallback (char* data, size_t size, size_t count, void* self)
{
    return static_cast<WebExchange*> (self)->receive (data, size * count);
}

size_t WebExchange::receive (const char* data, size_t size)
{
    // Returning less than was handed over makes curl end the transfer at once, on this thread.
    if (stopRequested.load() || deadline->hasPassed())
        return 0;
    if (bodyHandler != nullptr && *bodyHandler && !(*bodyHandler) (data, size))
    {
        handlerRefused = true;
        return 0;
    }
    return size;
}

bool WebExchange::configure (Handles& h)
{
    auto* easy = h.easy;
    const auto address = url.toString (!isPost);
    const auto agent = juce::String ("curl/") + curl_version_info (CURLVERSION_NOW)->version;
    const auto seconds = (long) (connectionTimeoutMs + 999) / 1000;

    const auto ok = [] (CURLcode code) { return code == CURLE_OK; };
    if (!ok (curl_easy_setopt (easy, CURLOPT_URL, address.toRawUTF8()))
        || !ok (curl_easy_setopt (easy, CURLOPT_PROTOCOLS_STR, "http,https"))
        || !ok (curl_easy_setopt (easy, CURLOPT_FOLLOWLOCATION, 0L))
        || !ok (curl_easy_setopt (easy, CURLOPT_NOSIGNAL, 1L))
        || !ok (curl_easy_setopt (easy, CURLOPT_USERAGENT, agent.toRawUTF8()))
        || !ok (curl_easy_setopt (easy, CURLOPT_WRITEFUNCTION, &WebExchange::writeCallback))
        || !ok (curl_easy_setopt (easy, CURLOPT_WRITEDATA, this)))
        return false;

    // A name still being looked up is left to curl's resolver thread rather than waited for at the end.
    curl_easy_setopt (easy, CURLOPT_QUICK_EXIT, 1L);

    if (seconds > 0
        && (!ok (curl_easy_setopt (easy, CURLOPT_CONNECTTIMEOUT, seconds))
            || !ok (curl_easy_setopt (easy, CURLOPT_LOW_SPEED_LIMIT, 100L))
            || !ok (curl_easy_setopt (easy, CURLOPT_LOW_SPEED_TIME, seconds))))
        return false;

    // No "Expect: 100-continue": a large body goes at once instead of after curl's wait for a go-ahead.
    h.headers = curl_slist_append (h.headers, "Expect:");
    for (const auto& line : juce::StringArray::fromLines (extraHeaders))
        if (line.trim().isNotEmpty())
            h.headers = curl_slist_append (h.headers, line.trim().toRawUTF8());
    if (h.headers == nullptr || !ok (curl_easy_setopt (easy, CURLOPT_HTTPHEADER, h.headers)))
        return false;

    if (!isPost)
        return ok (curl_easy_setopt (easy, CURLOPT_HTTPGET, 1L));

    const auto& uploads = uploadsOf (url);
    if (uploads.isEmpty())
    {
        const auto body = formBody (url);
        h.form.append (body.toRawUTF8(), body.getNumBytesAsUTF8());
        h.form.append (url.getPostDataAsMemoryBlock().getData(), url.getPostDataAsMemoryBlock().getSize());
        return ok (curl_easy_setopt (easy, CURLOPT_POSTFIELDSIZE_LARGE, (curl_off_t) h.form.getSize()))
               && ok (curl_easy_setopt (easy, CURLOPT_COPYPOSTFIELDS, h.form.isEmpty() ? "" : h.form.getData()));
    }

    // The fields first, then the files, as the framework's stream orders them.
    h.mime = curl_mime_init (easy);
    if (h.mime == nullptr)
        return false;

    const auto& names = url.getParameterNames();
    const auto& values = url.getParameterValues();
    for (int i = 0; i < names.size(); ++i)
    {
        auto* part = curl_mime_addpart (h.mime);
        if (part == nullptr || !ok (curl_mime_name (part, names[i].toRawUTF8()))
            || !ok (curl_mime_data (part, values[i].toRawUTF8(), CURL_ZERO_TERMINATED)))
            return false;
    }

    for (auto* upload : uploads)
    {
        auto* part = curl_mime_addpart (h.mime);
        if (part == nullptr || !ok (curl_mime_name (part, upload->parameterName.toRawUTF8())))
            return false;

        // A file that cannot be read goes as an empty one, as the framework's stream sends it.
        if (upload->data != nullptr)
        {
            if (!ok (
                    curl_mime_data (part, static_cast<const char*> (upload->data->getData()), upload->data->getSize())))
                return false;
        }
        else if (upload->file.existsAsFile())
        {
            if (!ok (curl_mime_filedata (part, upload->file.getFullPathName().toRawUTF8())))
                return false;
        }
        else if (!ok (curl_mime_data (part, "", 0)))
        {
            return false;
        }

        if (!ok (curl_mime_filename (part, upload->filename.toRawUTF8()))
            || (upload->mimeType.isNotEmpty() && !ok (curl_mime_type (part, upload->mimeType.toRawUTF8())))
            || !ok (curl_mime_encoder (part, "binary")))
            return false;
    }

    return ok (curl_easy_setopt (easy, CURLOPT_MIMEPOST, h.mime));
}

WebExchange::Outcome WebExchange::run (const BodyHandler& onBody)
{
    deadline = std::make_unique<ExchangeDeadline> (deadlineMs > 0 ? deadlineMs : std::numeric_limits<int>::max());
    bodyHandler = &onBody;

    if (stopRequested.load())
        return Outcome::stopped;
    if (!initialiseCurl())
        return Outcome::failed;

    Handles h;
    h.easy = curl_easy_init();
    h.multi = curl_multi_init();
    if (h.easy == nullptr || h.multi == nullptr || !configure (h)
        || curl_multi_add_handle (h.multi, h.easy) != CURLM_OK)
        return Outcome::failed;

    running = &h;
    {
        const juce::ScopedLock sl (wakeLock);
        wakeable = h.multi;
    }

    const auto outcome = drive (h);

    // From here stop() no longer reaches the handles, which go with h.
    {
        const juce::ScopedLock sl (wakeLock);
        wakeable = nullptr;
    }
    status = getStatusCode();
    contentLength = getContentLength();
    running = nullptr;
    return outcome;
}

WebExchange::Outcome WebExchange::drive (Handles& h)
{
    for (;;)
    {
        // A stop that came before the first wait is seen here too: a wake-up before the poll is kept by curl.
        if (stopRequested.load())
            return Outcome::stopped;
        if (deadline->hasPassed())
            return Outcome::deadlinePassed;

        int stillRunning = 0;
        if (curl_multi_perform (h.multi, &stillRunning) != CURLM_OK)
            return Outcome::failed;

        if (stillRunning == 0)
        {
            int left = 0;
            CURLcode result = CURLE_FAILED_INIT;
            while (auto* message = curl_multi_info_read (h.multi, &left))
                if (message->msg == CURLMSG_DONE && message->easy_handle == h.easy)
                    result = message->data.result;

            if (result == CURLE_OK)
                return Outcome::complete;
            if (handlerRefused)
                return Outcome::refused;
            if (stopRequested.load())
                return Outcome::stopped;
            if (deadline->hasPassed())
                return Outcome::deadlinePassed;
            return Outcome::failed;
        }

        if (curl_multi_poll (h.multi, nullptr, 0, juce::jmin (longestPollMs, deadline->remainingMs()), nullptr)
            != CURLM_OK)
            return Outcome::failed;
    }
}
