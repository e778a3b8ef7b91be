#pragma once

// The "Pack Installer" thread: unpacks the archives the library's downloads bring, one after another, so that
// the message thread never waits on an archive however large or hostile. Each archive is deleted once it has
// been tried, and what became of it is handed to the message thread. A stop request ends the install in
// progress within one block of its copy, writing nothing of it, and leaves its archive where it is.

#include "library/PackArchive.h"

#include <juce_events/juce_events.h>

#include <deque>
#include <functional>

class PackInstaller : private juce::Thread
{
public:
    /** Told, on the message thread and only while the installer exists, what became of an archive. */
    using Done = std::function<void (const juce::File& archive, const PackArchive::Result&)>;

    /** Archives go below root. Message thread. */
    PackInstaller (juce::File root, Done onDone);

    /** Stops the install in progress and waits for the thread (never killed: it honours the request within
        one block of a copy). Message thread. */
    ~PackInstaller() override;

    /** Queues the archive; the thread starts when it is not running. Message thread. */
    void install (const juce::File& archive);

    /** Asks the thread to stop without waiting; queued archives stay where they are. */
    void signalStop();

    /** True while an archive is queued or being installed. Message thread. */
    bool isBusy() const;

    /** True while this archive is queued or being installed. Message thread. */
    bool holds (const juce::File& archive) const;

private:
    void run() override;

    const juce::File root;
    const Done onDone;

    juce::CriticalSection queueLock;
    std::deque<juce::File> queue;
    juce::File current;
    bool working = false;

    // Made here, on the message thread, and copied by the worker when it hands a result over.
    juce::WeakReference<PackInstaller> self;

    JUCE_DECLARE_WEAK_REFERENCEABLE (PackInstaller)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PackInstaller)
};
