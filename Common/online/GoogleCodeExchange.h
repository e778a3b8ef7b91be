#pragma once

// The trade of a Google authorization code for the account (customer/google_login/), with the PKCE
// verifier that proves the code was asked for by this process. The session token of the reply is kept
// as every sign-in's is, and never stays in the returned tree.

#include "online/API_Adaptor.h"

namespace GoogleCodeExchange
{
/** A direct call (8000 ms): the reply tree without secrets; an invalid or empty tree when it failed. The
    verifier is sent when not empty. */
juce::ValueTree exchange (API_Adaptor& adaptor, const juce::String& code, const juce::String& redirectUri,
                          const juce::String& codeVerifier);
} // namespace GoogleCodeExchange
