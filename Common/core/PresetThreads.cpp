/*
 * Lists a product's preset files on a background thread and passes the names to the processor.
 * Both threads share two helpers: collectPresetNames walks the folders, then handOver posts the
 * finished list. The worker never writes presetList itself; the assignment runs on the message
 * thread.
 */
#include "core/PresetThreads.h"

#include "core/SharedConstants.h"

namespace
{
// Preset names of the product, user folder first, each name once.
juce::StringArray collectPresetNames (const juce::String& product, const juce::Thread& thread)
{
    juce::StringArray names;
    for (const auto& root : {presetDir(), factoryPresetDir()})
    {
        const auto folder = root.getChildFile (product);
        if (!folder.isDirectory())
            continue;

        for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*.fx", juce::File::findFiles))
        {
            // Polled at each file so that stopThread need not wait for the whole tree; the names
            // found so far go back unsorted.
            if (thread.threadShouldExit())
                return names;
            names.addIfNotAlreadyThere (entry.getFile().getFileNameWithoutExtension());
        }
    }
    names.sortNatural();
    return names;
}

void handOver (InternalPlugin* owner, juce::StringArray names)
{
    juce::MessageManager::callAsync (
        [weakOwner = juce::WeakReference<InternalPlugin> (owner), names]
        {
            // The processor may be deleted before this message is delivered; the weak reference is
            // then null and the list is dropped.
            if (auto* p = weakOwner.get())
                p->presetList = names;
        });
}
} // namespace

InternalPlugin::PresetSearcher::PresetSearcher (InternalPlugin* o)
    : juce::Thread ("Preset Searching")
    , owner (o)
{
}

// Asks run to stop and waits up to 3 seconds, because run still uses owner.
InternalPlugin::PresetSearcher::~PresetSearcher() { stopThread (3000); }

void InternalPlugin::PresetSearcher::run() { handOver (owner, collectPresetNames (owner->getName(), *this)); }

InternalPlugin::Preset_Scanner::Preset_Scanner (InternalPlugin* o)
    : juce::Thread ("HM Content RESCANNER")
    , owner (o)
{
}

InternalPlugin::Preset_Scanner::~Preset_Scanner() { stopThread (10000); }

void InternalPlugin::Preset_Scanner::run()
{
    // The store jobs (metadata refresh, pack downloads, exports) need the web client's requests; a rescan
    // works on the local folders alone.
    if (mode == rescanPresets)
        handOver (owner, collectPresetNames (owner->getName(), *this));
}
