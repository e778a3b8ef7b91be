#include "online/DownloadJob.h"

#include "core/ThreadNames.h"
#include "online/WebApiSettings.h"
#include "online/WebExchange.h"

namespace
{
/** A pack of the largest size a download takes arrives within this at about 300 KB a second. */
constexpr int downloadDeadlineMs = 30 * 60 * 1000;
} // namespace

API_Adaptor::DownloadJob::DownloadJob (const juce::URL& urlToFetch, const juce::File& temporary,
                                       juce::URL::DownloadTaskListener& listenerToUse)
    : juce::Thread (ThreadNames::apiDownload)
    , url (urlToFetch)
    , temporaryFile (temporary)
    , listener (listenerToUse)
{
    targetLocation = temporary;
}

API_Adaptor::DownloadJob::~DownloadJob()
{
    signalThreadShouldExit();
    {
        const juce::ScopedLock sl (exchangeLock);
        cancelled = true;
        if (exchange != nullptr)
            exchange->stop();
    }
    // The transfer ends itself within milliseconds of the stop; a report to the listener that has begun runs to
    // its end. Never killed: a killed thread runs on into its listener.
    stopThread (-1);

    if (!done)
        temporaryFile.deleteFile();
}

bool API_Adaptor::DownloadJob::transfer()
{
    if (!WebApiSettings::isSafeTransport (url))
        return false;

    {
        const juce::ScopedLock sl (exchangeLock);
        if (cancelled)
            return false;
        exchange = std::make_unique<WebExchange> (url, false);
        exchange->withConnectionTimeout (10000)
            .withDeadline (downloadDeadlineMs)
            .withExtraHeaders (WebIdentity::authorisationHeaderFor (url));
    }

    // The file is opened at the first piece of a reply that may be kept, so that a refused one leaves none.
    std::unique_ptr<juce::FileOutputStream> out;
    const auto outcome = exchange->run (
        [&] (const void* data, size_t size)
        {
            if (out == nullptr)
            {
                httpCode = exchange->getStatusCode();
                contentLength = exchange->getContentLength();
                if (httpCode < 200 || httpCode >= 300 || contentLength > maxDownloadBytes)
                    return false;

                temporaryFile.deleteFile();
                out = std::make_unique<juce::FileOutputStream> (temporaryFile, 65536);
                if (!out->openedOk())
                    return false;
            }

            if (downloaded + (juce::int64) size > maxDownloadBytes || !out->write (data, size))
                return false;
            downloaded += (juce::int64) size;
            listener.progress (this, downloaded, contentLength < 0 ? 0 : contentLength);
            return true;
        });

    httpCode = exchange->getStatusCode();
    if (out == nullptr)
        return false;

    out->flush();
    const bool whole = contentLength < 0 || downloaded == contentLength;
    return outcome == WebExchange::Outcome::complete && !threadShouldExit() && httpCode >= 200 && httpCode < 300
           && whole && downloaded > 0 && out->getStatus().wasOk();
}

void API_Adaptor::DownloadJob::run()
{
    const bool success = transfer();
    {
        const juce::ScopedLock sl (exchangeLock);
        exchange.reset();
    }

    error = !success;
    if (!success)
        temporaryFile.deleteFile();

    finished = true;
    done = true;

    if (!threadShouldExit())
        listener.finished (this, success);
}
