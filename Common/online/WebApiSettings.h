#pragma once

// Where the web client talks to, and with whose identity. The addresses come from the "WebAPI" settings
// tree ("api_root", "site_root", "google_host", "google_client_id" and "allowed_hosts", a comma-separated list of
// further hosts that links may point to); without it they are the maker's HTTPS addresses and client id. Plain HTTP is
// used only towards this machine (a local stand-in of the service), never across a network.
//
// The sign-in token is the identity the server trusts: it travels only as a bearer header to the API's own
// host, is kept out of the user data, and is stored only in a file of the per-user folder that the user
// alone may read.

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <functional>

namespace WebApiSettings
{
/** Reads the addresses from the tree and follows its later changes. Message thread. */
void useSettings (juce::ValueTree webApiSettings);

/** Sets the addresses directly (tests, tools); an empty text restores the default. Any thread. */
void setRoots (const juce::String& apiRoot, const juce::String& siteRoot = {}, const juce::String& googleHost = {});

/** The web API root, ending in a slash. Any thread. */
juce::String apiRoot();

/** The account site's root, ending in a slash. Any thread. */
juce::String siteRoot();

/** The Google sign-in host, ending in a slash. Any thread. */
juce::String googleHost();

/** The OAuth client id of the installed application for the Google sign-in. Any thread. */
juce::String googleClientId();

/** Sets the Google client id directly (tests, tools); an empty text restores the default. Any thread. */
void setGoogleClientId (const juce::String& clientId);

/** True for 127.0.0.0/8, "localhost" and ::1. */
bool isLoopbackHost (const juce::String& host);

/** The host part of an http or https address, lower case, without port. Empty for any other address and for
    one whose authority is not plainly a host and a port (user information included), which is never used. */
juce::String hostOf (const juce::URL& url);

/** "scheme://host:port" of an address, lower case and with the port always written; empty where hostOf is. */
juce::String originOf (const juce::URL& url);

/** HTTPS anywhere, or plain HTTP to this machine, to an address whose host is plain (see hostOf). */
bool isSafeTransport (const juce::URL& url);

/** A safe transport to the web API's own scheme, host and port: the only place the sign-in token goes. */
bool isApiAddress (const juce::URL& url);

/** A link from a reply that may be fetched: a safe transport to the API's or the site's scheme, host and port,
    or to one of the allowed hosts. */
bool isAllowedLink (const juce::URL& url);
} // namespace WebApiSettings

namespace WebIdentity
{
/** The e-mail address that stands for "nobody is signed in" in the user data (MySharedData's placeholder). */
inline const juce::String noUserEmail{"nobody@unregistered.haldenmoor.invalid"};

/** The sign-in token, empty when none. Any thread. */
juce::String getToken();

/** Keeps the token for this process and in the per-user session file. Any thread. */
void setToken (const juce::String& token);

/** Forgets the token here and on disk. Any thread. */
void clearToken();

/** Reads the session file of the per-user folder, once. */
void loadStoredToken();

/** The header line that carries the token to the API's host; empty when there is no token or the address
    is not the API's own host over a safe transport. */
juce::String authorisationHeaderFor (const juce::URL& url);

/** The same for a given token (one that is no longer the current one, say). */
juce::String authorisationHeaderFor (const juce::URL& url, const juce::String& token);

/** Called when the server refused a request that carried the token: the token goes, and the user data
    is signed out on the message thread. */
void signOutAfterRefusal (juce::ValueTree userData);
} // namespace WebIdentity
