#pragma once

// Pages of the maker's sites that the account window opens in the user's browser. Addresses come from web
// replies, so only HTTPS addresses on the service's own hosts (the API, the account site, the Google sign-in
// host and the hosts allowed in the "WebAPI" settings) are opened, or plain HTTP to this machine when the
// service itself runs here; every character outside plain URL text is percent-encoded; and the browser is
// started with an argument list, never through a shell, so no address can become a command.

#include <juce_core/juce_core.h>

#include <functional>

namespace AccountLinks
{
/** The address with every byte outside printable ASCII, and every space, quote, angle bracket, backslash,
    caret, back quote, brace and bar percent-encoded. */
juce::String percentEncoded (const juce::String& address);

/** Whether the address may be opened in the browser (see above). */
bool mayOpen (const juce::URL& url);

/** Opens the address in the default browser when it may be opened; returns whether it was handed on. */
bool openInBrowser (const juce::URL& url);

/** Replaces how the browser is started (tests record the address instead); null restores the default,
    which runs "xdg-open" with the address as its one argument. The launcher gets the encoded address. */
void setBrowserLauncher (std::function<bool (const juce::String&)> launcher);

/** The web site page of a product: the account site's root, "products/" and the product's identifier. */
juce::URL productPage (const juce::String& productName);

/** Letters, digits and "_" of a name: how products are named in user data and in page addresses. */
juce::String productIdentifier (const juce::String& productName);
} // namespace AccountLinks
