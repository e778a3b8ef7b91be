#pragma once

// "Catalog Writer": writes the library's categories soon after they change, so that a crash or a kill loses
// at most the last moment of changes, not a whole session. It listens to the library's root tree (changes come
// from any thread, under libraryLock) and only notes which category changed; the write itself runs on this
// thread a short while after the first change of a burst (a scan, a save and the refresh after it), so the
// message thread never waits for the disk. The library stops it before its last write at exit.

#include "library/LibraryManager.h"

class LibraryManager::CatalogueWriter : public juce::Thread, private juce::ValueTree::Listener
{
public:
    /** Changes are gathered for this long after the first one, then written together. */
    static constexpr int gatherMs = 400;

    explicit CatalogueWriter (LibraryManager& owner);

    /** Stops the thread (a write under way ends first); what is left is the library's exit write. */
    ~CatalogueWriter() override;

    void run() override;

    /** True while nothing is noted and no write runs. Any thread. */
    bool isIdle() const;

private:
    void noteChange (juce::ValueTree changed);

    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier&) override { noteChange (tree); }
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree&) override { noteChange (parent); }
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree&, int) override { noteChange (parent); }
    void valueTreeChildOrderChanged (juce::ValueTree& parent, int, int) override { noteChange (parent); }

    LibraryManager& owner;
    juce::ValueTree root;
    std::array<std::atomic<bool>, 5> changed{};
    std::atomic<bool> writing{false};
};
