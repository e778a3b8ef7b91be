/*
 * Keeps one user's id, e-mail and partner id readable from any thread while the message thread
 * changes the tree they come from. follow() and the tree's property changes both end in
 * copyFromTree(), which refreshes the copy. get() and getId() then choose between the tree and the
 * copy by the calling thread.
 */
#include "core/UserIdentity.h"

#include <juce_events/juce_events.h>

namespace
{
const juce::Identifier idKey{"id"};
const juce::Identifier emailKey{"email"};
const juce::Identifier partnerIdKey{"orvo_id"};
} // namespace

UserIdentity::~UserIdentity() { tree.removeListener (this); }

void UserIdentity::follow (const juce::ValueTree& userTree)
{
    // Compares the node behind the two handles, not the contents, so another tree with equal
    // properties is still followed and copied.
    if (userTree == tree)
        return;

    tree.removeListener (this);
    tree = userTree;
    tree.addListener (this);
    copyFromTree();
}

UserIdentity::Snapshot UserIdentity::read (const juce::ValueTree& userTree)
{
    Snapshot identity;
    identity.id = userTree.getProperty (idKey, -1);
    identity.hasEmail = userTree.hasProperty (emailKey);
    identity.email = userTree.getProperty (emailKey).toString();
    identity.partnerId = userTree.getProperty (partnerIdKey).toString();
    return identity;
}

UserIdentity::Snapshot UserIdentity::get() const
{
    if (juce::MessageManager::existsAndIsCurrentThread())
        return read (tree);

    const juce::ScopedLock sl (lock);
    return copy;
}

int UserIdentity::getId() const
{
    if (juce::MessageManager::existsAndIsCurrentThread())
        return tree.getProperty (idKey, -1);

    return id.load();
}

void UserIdentity::copyFromTree()
{
    // Read before locking, so a thread waiting in get() waits only for the assignment.
    const auto identity = read (tree);
    const juce::ScopedLock sl (lock);
    copy = identity;
    id.store (identity.id);
}

void UserIdentity::valueTreePropertyChanged (juce::ValueTree& changed, const juce::Identifier& property)
{
    // The tree's children (window sizes, purchases) change far more often and carry no identity.
    if (changed == tree && (property == idKey || property == emailKey || property == partnerIdKey))
        copyFromTree();
}
