#include "library/PackInstaller.h"

#include "core/ThreadNames.h"

#include <algorithm>

PackInstaller::PackInstaller (juce::File rootToUse, Done onDoneToUse)
    : juce::Thread (ThreadNames::packInstaller)
    , root (std::move (rootToUse))
    , onDone (std::move (onDoneToUse))
{
    self = this;
}

PackInstaller::~PackInstaller()
{
    signalThreadShouldExit();
    waitForThreadToExit (-1);
}

void PackInstaller::install (const juce::File& archive)
{
    {
        const juce::ScopedLock sl (queueLock);
        queue.push_back (archive);

        // A run that has taken its last archive but not yet ended would miss this one: start another after it.
        if (working)
            return;
        working = true;
    }

    if (isThreadRunning())
        waitForThreadToExit (-1);
    startThread();
}

void PackInstaller::signalStop() { signalThreadShouldExit(); }

bool PackInstaller::isBusy() const
{
    const juce::ScopedLock sl (queueLock);
    return working;
}

bool PackInstaller::holds (const juce::File& archive) const
{
    const juce::ScopedLock sl (queueLock);
    return current == archive || std::find (queue.begin(), queue.end(), archive) != queue.end();
}

void PackInstaller::run()
{
    const auto stopAsked = [this] { return threadShouldExit(); };

    for (;;)
    {
        juce::File archive;
        {
            const juce::ScopedLock sl (queueLock);
            if (queue.empty() || threadShouldExit())
            {
                working = false;
                return;
            }
            archive = queue.front();
            queue.pop_front();
            current = archive;
        }

        const auto result = PackArchive::install (archive, root, stopAsked);

        // Stopped, it wrote nothing, and the archive stays for whoever tries it again.
        if (result.stopped)
        {
            const juce::ScopedLock sl (queueLock);
            current = juce::File();
            working = false;
            return;
        }

        // Gone before it stops counting as held, so that a new request for it finds no archive to take.
        archive.deleteFile();
        {
            const juce::ScopedLock sl (queueLock);
            current = juce::File();
        }

        juce::MessageManager::callAsync (
            [weak = self, archive, result]
            {
                if (auto* installer = weak.get())
                    if (installer->onDone != nullptr)
                        installer->onDone (archive, result);
            });
    }
}
