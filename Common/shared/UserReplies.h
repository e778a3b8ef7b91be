#pragma once

// Web replies about a user reach the user data, which is saved in the user file, only through here: the account's
// own fields and the product records, never a key that looks like a secret (at any depth), and, for a refresh of
// the signed-in user, only a reply about that user.

#include "shared/MySharedData.h"

namespace UserReplies
{
/** The user-data fields a web reply may set. */
const juce::StringArray& userFields();

/** True for a key that names a secret: "token", any "..._token", and any key containing "secret" or "password",
    whatever their case. */
bool isSecretKey (const juce::String& key);

/** A copy of the tree without any property or child named by a secret key, at any depth. */
juce::ValueTree withoutSecrets (const juce::ValueTree& tree);

/** Merges a sign-in or profile reply into the user data: only the user fields above, the product records
    ("version" children named by a product identifier) and the store's "Tamberlane" child with its "balance".
    Returns whether anything was merged. Message thread. */
bool merge (MySharedData& shared, const juce::ValueTree& reply);

/** True when the reply is about the user signed in now: the user data holds a real e-mail address, the reply's
    "email" is that address (case aside) and, where both have an "id", the ids are the same. Message thread. */
bool isAboutSignedInUser (const MySharedData& shared, const juce::ValueTree& reply);

/** A refresh of the signed-in user's information: merged as above when it is about that user, on the message
    thread (at once when called there, else through an asynchronous call that does nothing once the shared data
    is gone). Any thread. */
void mergeRefreshOfSignedInUser (MySharedData& shared, const juce::ValueTree& reply);
} // namespace UserReplies
