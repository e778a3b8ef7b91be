#pragma once

// The signed-in user's identity (id, e-mail, the store partner's id) for threads other than the message thread.
// The user-data tree belongs to the message thread, which changes it at any time (a sign-in, a refresh, a
// sign-out, a 401); a worker reading its properties would read a set that is being rewritten under it. So the
// three are copied on the thread that changes the tree, each time one of them changes, and other threads read
// the copy: the id as an atomic, the strings under a lock held only to copy them. The message thread reads the
// tree itself, so that a read right after a change sees it whatever order the tree's listeners are told in.

#include <juce_data_structures/juce_data_structures.h>

#include <atomic>

class UserIdentity : private juce::ValueTree::Listener
{
public:
    struct Snapshot
    {
        int id = -1;            // "id"; -1 when missing
        bool hasEmail = false;  // the tree has an "email" property, even an empty one
        juce::String email;     // "email"
        juce::String partnerId; // "orvo_id"
    };

    UserIdentity() = default;
    ~UserIdentity() override;

    /** Follows this tree from now on (an invalid tree: nobody) and copies its identity. Message thread; nothing
        changes when it is the tree followed already, so any thread may repeat the call with the same tree. */
    void follow (const juce::ValueTree& userTree);

    /** The identity, read from the tree on the message thread and from the copy on any other. */
    Snapshot get() const;

    /** The id alone, -1 when missing; never waits off the message thread. */
    int getId() const;

    static Snapshot read (const juce::ValueTree& userTree);

private:
    void copyFromTree();
    void valueTreePropertyChanged (juce::ValueTree& changed, const juce::Identifier& property) override;

    juce::ValueTree tree;
    std::atomic<int> id{-1};
    mutable juce::CriticalSection lock;
    Snapshot copy;

    JUCE_DECLARE_NON_COPYABLE (UserIdentity)
};
