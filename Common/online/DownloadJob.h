#pragma once

// One running download of the web client: a GET on a thread of its own into a temporary file. The target
// is kept only after a 2xx reply whose body arrived whole and was not empty; anything else deletes the
// temporary file, so a failed or cut transfer never replaces a good file. Destroying the job stops its
// exchange, which its thread ends within milliseconds, so a stalled server does not hold the owner's teardown.

#include "online/API_Adaptor.h"
#include "online/WebExchange.h"

class API_Adaptor::DownloadJob : public juce::URL::DownloadTask, private juce::Thread
{
public:
    /** Downloads url into temporary, reporting to listener. Call start() to begin. */
    DownloadJob (const juce::URL& url, const juce::File& temporary, juce::URL::DownloadTaskListener& listener);
    ~DownloadJob() override;

    void start() { startThread(); }

    /** True once the transfer has ended, whatever its outcome. Any thread. */
    bool isDone() const noexcept { return done.load(); }

    /** True once the job's thread has returned, its report to the listener included. Any thread. */
    bool hasEnded() const { return done.load() && !isThreadRunning(); }

    /** The file the bytes are written to. */
    const juce::File& getTemporaryFile() const noexcept { return temporaryFile; }

private:
    void run() override;
    bool transfer();

    juce::URL url;
    juce::File temporaryFile;
    juce::URL::DownloadTaskListener& listener;
    juce::CriticalSection exchangeLock;
    std::unique_ptr<WebExchange> exchange;
    bool cancelled = false;
    std::atomic<bool> done{false};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DownloadJob)
};
