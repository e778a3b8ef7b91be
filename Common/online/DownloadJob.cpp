#include "online/DownloadJob.h"

#include "online/ExchangeDeadline.h"
#include "online/WebApiSettings.h"

namespace
{
/** A pack of the largest size a download takes arrives within this at about 300 KB a second. */
constexpr int downloadDeadlineMs = 30 * 60 * 1000;
} // namespace

API_Adaptor::DownloadJob::DownloadJob (const juce::URL& urlToFetch, const juce::File& temporary,
                                       juce::URL::DownloadTaskListener& listenerToUse)
    : juce::Thread ("API download")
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
        const juce::ScopedLock sl (streamLock);
        cancelled = true;
        if (stream != nullptr)
            stream->cancel();
    }
    // The transfer ends at the cancel; a report to the listener that has begun runs to its end. Never killed:
    // a killed thread runs on into its listener.
    stopThread (-1);

    if (!done)
        temporaryFile.deleteFile();
}

bool API_Adaptor::DownloadJob::transfer()
{
    if (!WebApiSettings::isSafeTransport (url))
        return false;

    {
        const juce::ScopedLock sl (streamLock);
        if (cancelled)
            return false;
        stream = std::make_unique<juce::WebInputStream> (url, false);
        stream->withNumRedirectsToFollow (0).withConnectionTimeout (10000);
        const auto authorisation = WebIdentity::authorisationHeaderFor (url);
        if (authorisation.isNotEmpty())
            stream->withExtraHeaders (authorisation);
    }

    // The stream stays until run() resets it, after this watch has ended. While it may be cancelled from here,
    // only its blocking calls are made; its error state is read once the watch is over.
    ExchangeDeadline deadline (*stream, downloadDeadlineMs);

    if (!stream->connect (nullptr))
        return false;

    httpCode = stream->getStatusCode();
    if (httpCode < 200 || httpCode >= 300)
        return false;

    contentLength = stream->getTotalLength();
    if (contentLength > maxDownloadBytes)
        return false;

    temporaryFile.deleteFile();
    juce::FileOutputStream out (temporaryFile, 65536);
    if (!out.openedOk())
        return false;

    juce::HeapBlock<char> buffer (65536);
    while (!threadShouldExit())
    {
        const auto numRead = stream->read (buffer.get(), 65536);
        if (numRead <= 0)
            break;
        if (downloaded + numRead > maxDownloadBytes || !out.write (buffer.get(), (size_t) numRead))
            return false;
        downloaded += numRead;
        listener.progress (this, downloaded, contentLength < 0 ? 0 : contentLength);
    }

    out.flush();
    deadline.end();
    const bool whole = contentLength < 0 || downloaded == contentLength;
    return !threadShouldExit() && !deadline.hasPassed() && !stream->isError() && whole && downloaded > 0
           && out.getStatus().wasOk();
}

void API_Adaptor::DownloadJob::run()
{
    const bool success = transfer();
    {
        const juce::ScopedLock sl (streamLock);
        stream.reset();
    }

    error = !success;
    if (!success)
        temporaryFile.deleteFile();

    finished = true;
    done = true;

    if (!threadShouldExit())
        listener.finished (this, success);
}
