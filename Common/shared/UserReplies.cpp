/*
 * Sifts web replies before they reach the user data. A merge copies listed fields and product
 * children into a new "userData" tree and hands that to the shared data, so whatever is not copied
 * is dropped. A refresh must first pass the identity check against the shared e-mail and user id,
 * and check and merge run back to back on one thread. The secret filter stands apart: merging
 * relies on its own list of fields instead.
 */
#include "shared/UserReplies.h"

#include "online/AccountLinks.h"

namespace UserReplies
{
const juce::StringArray& userFields()
{
    static const juce::StringArray fields{"id",       "userId", "email",        "orvo_id", "name",   "user_name",
                                          "headline", "url",    "userHeadline", "userURL", "balance"};
    return fields;
}

bool isSecretKey (const juce::String& key)
{
    // Lower-casing first lets "Access_Token" match the "_token" ending; "tokens" matches none of
    // the tests and is kept.
    const auto k = key.toLowerCase();
    return k == "token" || k.endsWith ("_token") || k.contains ("secret") || k.contains ("password");
}

juce::ValueTree withoutSecrets (const juce::ValueTree& tree)
{
    juce::ValueTree copy (tree.getType());
    for (int i = 0; i < tree.getNumProperties(); ++i)
    {
        const auto key = tree.getPropertyName (i);
        if (!isSecretKey (key.toString()))
            copy.setProperty (key, tree.getProperty (key), nullptr);
    }
    for (const auto& child : tree)
        if (!isSecretKey (child.getType().toString()))
            copy.appendChild (withoutSecrets (child), nullptr);
    return copy;
}

bool merge (MySharedData& shared, const juce::ValueTree& reply)
{
    if (!reply.isValid())
        return false;

    juce::ValueTree record ("userData");
    for (const auto& field : userFields())
        if (reply.hasProperty (field))
            record.setProperty (field, reply.getProperty (field), nullptr);

    for (const auto& child : reply)
    {
        const auto type = child.getType().toString();
        // The clip card reads the store balance from this child when the user data has none of its own.
        const auto* key = type == "Tamberlane" ? "balance" : "version";
        // A type counts as a product only when productIdentifier gives it back unchanged; the
        // store child has to pass this test too.
        if (type == AccountLinks::productIdentifier (type) && child.hasProperty (key))
        {
            // A new node with one property leaves the record's other properties and nested
            // children behind and does not detach the child from the reply.
            juce::ValueTree kept (child.getType());
            kept.setProperty (key, child.getProperty (key), nullptr);
            record.appendChild (kept, nullptr);
        }
    }

    if (record.getNumProperties() == 0 && record.getNumChildren() == 0)
        return false;
    shared.update_HM_UserData (record);
    return true;
}

bool isAboutSignedInUser (const MySharedData& shared, const juce::ValueTree& reply)
{
    const auto email = shared.getEmail();
    if (!reply.isValid() || email.isEmpty() || email == MySharedData::unregisteredEmail
        || !reply.getProperty ("email").toString().equalsIgnoreCase (email))
        return false;

    // A missing id on either side (-1 in the shared data) leaves the e-mail match to decide alone.
    return !reply.hasProperty ("id") || shared.getUserId() == -1
           || (int) reply.getProperty ("id") == shared.getUserId();
}

void mergeRefreshOfSignedInUser (MySharedData& shared, const juce::ValueTree& reply)
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    if (mm == nullptr || mm->isThisTheMessageThread())
    {
        if (isAboutSignedInUser (shared, reply))
            merge (shared, reply);
        return;
    }

    // The user data belongs to the message thread: the reply is judged and merged there.
    juce::MessageManager::callAsync (
        [weakShared = juce::WeakReference<MySharedData> (&shared), copy = reply.createCopy()]
        {
            // The identity check waits until delivery, because another user may have signed in
            // since the call was posted.
            if (auto* s = weakShared.get(); s != nullptr && isAboutSignedInUser (*s, copy))
                merge (*s, copy);
        });
}
} // namespace UserReplies
