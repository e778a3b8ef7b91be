// Downloads, the usage ping and the crash report of the web client.

#include "online/API_Adaptor.h"

#include "core/FileNaming.h"
#include "core/SafePaths.h"
#include "core/SharedConstants.h"
#include "core/ThreadNames.h"
#include "online/DownloadJob.h"
#include "online/DownloadPaths.h"
#include "online/WebApiSettings.h"
#include "online/WebCallRun.h"

namespace
{
constexpr int maxHeldDownloads = 32;
constexpr int crashUploadTimeoutMs = 4000;
const juce::String temporarySuffix{".tmp"};

std::atomic<bool> pinged{false};
std::atomic<bool> uploadingCrash{false};

/** The file a temporary download becomes: its name without the last extension. */
juce::File finalFileOf (const juce::File& temporary)
{
    return temporary.getSiblingFile (temporary.getFileName().dropLastCharacters (temporarySuffix.length()));
}

/** Downloads land only in the folders that hold downloaded content. */
bool isDownloadTarget (const juce::File& file)
{
    return cantrel::isInsideFolder (file, downloadDirectory()) || cantrel::isInsideFolder (file, presetDir());
}

juce::String operatingSystemText()
{
    return juce::SystemStats::getOperatingSystemName()
           + (juce::SystemStats::isOperatingSystem64Bit() ? " (64)" : " (32)");
}
} // namespace

void API_Adaptor::download (juce::URL url)
{
    if (url.isEmpty() || !WebApiSettings::isAllowedLink (url))
        return;

    const auto file = getLocalFileForDownload (url);
    if (file == juce::File())
        return;

    addDownload (url, file);
}

void API_Adaptor::addDownload (juce::URL url, juce::File file)
{
    if (!WebApiSettings::isAllowedLink (url) || !isDownloadTarget (file) || isDownloading (file))
        return;

    file.getParentDirectory().createDirectory();
    addRequest (url, fileDownload, file);
}

void API_Adaptor::getImageAtUrl (const juce::String& address)
{
    signalThreadShouldExit();
    download (juce::URL (address));
}

bool API_Adaptor::check_image_downloaded (const juce::URL& url)
{
    if (!juce::URL::isProbablyAWebsiteURL (url.toString (true)))
        return false;

    const auto file = cantrel::childFileFromSegments (downloadDirectory(),
                                                      juce::URL::removeEscapeChars (cleanFilePath (url.getSubPath())));
    return file != juce::File() && file.existsAsFile();
}

void API_Adaptor::getImage (juce::URL url)
{
    if (!check_image_downloaded (url))
        download (url);
}

bool API_Adaptor::isDownloading (const juce::File& file)
{
    const juce::ScopedLock sl (downloadLock);
    for (auto* job : downloads)
    {
        if (job->isDone())
            continue;
        const auto& temporary = job->getTemporaryFile();
        if (file == juce::File() || temporary == file || finalFileOf (temporary) == file)
            return true;
    }
    return false;
}

int API_Adaptor::getNumRunningDownloads()
{
    const juce::ScopedLock sl (downloadLock);
    int running = 0;
    for (auto* job : downloads)
        running += job->isDone() ? 0 : 1;
    return running;
}

void API_Adaptor::cancelDownload (const juce::File& file)
{
    juce::OwnedArray<DownloadJob> cancelled;
    {
        const juce::ScopedLock sl (downloadLock);
        for (int i = downloads.size(); --i >= 0;)
        {
            auto* job = downloads.getUnchecked (i);
            const auto& temporary = job->getTemporaryFile();
            if (!job->isDone() && (file == juce::File() || temporary == file || finalFileOf (temporary) == file))
                cancelled.add (downloads.removeAndReturn (i));
        }
    }
    // Destroyed outside the lock: a job that is just finishing reports to us under it.
}

void API_Adaptor::startDownload (juce::URL url, juce::File file)
{
    if (file.getFileName().containsChar ('_'))
        file = file.getSiblingFile (file.getFileName().replaceCharacter ('_', ' '));

    const auto extension = file.getFileExtension().toLowerCase();
    const bool isPreset = extension == ".fx";

    // A picture or other file already here is not fetched again; a preset is, and replaces the old one only
    // when the new copy arrives whole.
    if (file.existsAsFile() && !isPreset)
        return;

    const auto temporary = file.getSiblingFile (file.getFileName() + temporarySuffix);

    {
        // An adaptor that was stopped starts nothing new: its owner is going away.
        const juce::ScopedLock cl (connectionsLock);
        if (closing)
            return;
    }

    const juce::ScopedLock sl (downloadLock);
    for (auto* job : downloads)
        if (!job->isDone() && job->getTemporaryFile() == temporary)
            return;

    // A job's slot is taken again only once its thread has ended: a job counts as done before it reports, and
    // its report may be the very call that starts this download.
    int slot = -1;
    for (int i = 0; i < downloads.size() && slot < 0; ++i)
        if (downloads.getUnchecked (i)->hasEnded())
            slot = i;

    if (slot < 0 && downloads.size() >= maxHeldDownloads)
        return;

    auto job = std::make_unique<DownloadJob> (url, temporary, *this);
    auto* started = job.get();
    if (slot >= 0)
        downloads.set (slot, job.release(), true);
    else
        downloads.add (job.release());
    started->start();
}

void API_Adaptor::finished (juce::URL::DownloadTask* task, bool success)
{
    juce::File temporary;
    int status = 0;
    {
        const juce::ScopedLock sl (downloadLock);
        for (auto* job : downloads)
            if (job == task)
            {
                temporary = job->getTemporaryFile();
                status = job->statusCode();
            }
    }

    if (success && temporary.existsAsFile())
    {
        const auto target = finalFileOf (temporary);
        if (temporary.moveFileTo (target))
            saveResponse (juce::URL (target), target.getFullPathName(), status);
    }
    else if (temporary != juce::File())
    {
        temporary.deleteFile();
    }

    downloadProgress = 0;
    sendChangeMessage();
}

void API_Adaptor::progress (juce::URL::DownloadTask*, juce::int64 downloaded, juce::int64 total)
{
    downloadProgress = total != 0 ? (int) (downloaded * 100 / total) : 100;
}

//==============================================================================
void API_Adaptor::pingUsageStats (juce::String productName, float version)
{
    if (pinged.exchange (true))
        return;

    // The ping counts sessions; it carries no address of the user.
    auto url = endpoint ("usage/start_session/")
                   .withParameter ("user_email", {})
                   .withParameter ("product_name", productName)
                   .withParameter ("version", juce::String (version, 2))
                   .withParameter ("OS", operatingSystemText())
                   .withParameter ("region",
                                   juce::SystemStats::getUserRegion() + " " + juce::SystemStats::getDisplayLanguage());
    addRequest (url, apiCall);
}

void API_Adaptor::allowReportsAgain()
{
    pinged = false;
    uploadingCrash = false;
}

void API_Adaptor::sendCrashLog()
{
    if (uploadingCrash.exchange (true))
        return;

    auto url = endpoint ("crashlogs/report_crash/")
                   .withParameter ("product_name", "API")
                   .withParameter ("version", "1")
                   .withParameter ("OS", operatingSystemText())
                   .withParameter ("user_email", {});

    // On a thread of its own with a client of its own: a slow server holds neither the start-up nor the message
    // thread. The run ends with this adaptor, and a log it has not handed over stays for a later run.
    crashReport = std::make_unique<WebCallRun<API_Adaptor, int>> (
        *this, ThreadNames::crashReport,
        [url] (API_Adaptor& client)
        {
            const auto crashFile = appDir().getChildFile (crashLogFileName);
            if (!crashFile.existsAsFile())
                return 0;

            const auto exchange =
                client.post (url.withFileToUpload ("crash_file", crashFile, "text/plain"), crashUploadTimeoutMs);

            // The log goes only once the server has taken it; otherwise a later run sends it again.
            if (exchange.status >= 200 && exchange.status < 300)
                crashFile.deleteFile();
            return exchange.status;
        },
        [] (API_Adaptor&, const int&) {});
}
