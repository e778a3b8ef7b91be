#pragma once

// The "Pack Downloader" thread: fetches every preset of one preset pack. For each preset the pack's record
// lists it asks the web API for the preset's record and, when the preset really is in that pack, queues the
// preset file and its audio asset on a client of its own; it moves on only while that client holds at most
// ten waiting requests and running downloads. Progress is the fraction of presets started; the end is
// announced by the library's change message. A stop request ends every wait and the loop at once, and
// closes the request the run waits on; nothing on the message thread waits for the run to end.

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>

class API_Adaptor;
class LibraryManager;

class PackDownloader : public juce::Thread, public juce::ChangeListener
{
public:
    /** The most requests and downloads waiting on the client before the next preset starts. */
    static constexpr int maxWaiting = 10;

    explicit PackDownloader (LibraryManager* owner);

    /** Stops the thread (it honours the request within one poll or one request's time-out; never killed). */
    ~PackDownloader() override;

    /** Makes the pack node the one to fetch; call only while the thread is not running. */
    void setPack (juce::ValueTree packNode);

    /** The pack waiting to start, else the pack of the current or last run. Message thread. */
    juce::ValueTree getPack() const { return pending.isValid() ? pending : pack; }

    /** Fetches the pack: at once when no run goes on, else once the run that was asked to stop has ended.
        Message thread; never waits. */
    void start (juce::ValueTree packNode);

    /** Stops the run (see stop) and drops a pack waiting to start. Message thread; never waits. */
    void cancel();

    /** True while a run goes on that was not asked to stop, or a pack waits to start. Message thread. */
    bool isFetching() const;

    /** The fraction of the pack's presets started, 0 at a start. Any thread. */
    float getProgress() const { return progress.load(); }

    /** Asks the thread to stop, closes the request it waits on and waits up to timeoutMs (0: not at all)
        without killing it; true when it has ended. */
    bool stop (int timeoutMs);

    void run() override;

    /** A finished "<name>_sample.flac" brings in the preset of that instrument. */
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    API_Adaptor& getClient() { return *client; }

private:
    /** Asks the store for the pack's record on this thread; when it comes, the product and the preset names it
        gives replace the empty ones the node had. */
    void fetchRecord (int packId, juce::String& product, juce::ValueTree& names);
    int waitingOnClient();
    bool sleepUnlessAsked (int milliseconds);

    void startPending();

    // Starts the waiting pack on the message thread once the stopped run has ended.
    struct PendingStart : juce::Timer
    {
        explicit PendingStart (PackDownloader& ownerToUse)
            : downloader (ownerToUse)
        {
        }
        void timerCallback() override { downloader.startPending(); }
        PackDownloader& downloader;
    };

    LibraryManager* owner;
    std::unique_ptr<API_Adaptor> client;
    juce::ValueTree pack, pending;
    PendingStart pendingStart{*this};
    std::atomic<float> progress{0.0f};
};
