/*
 * Turns an address into something the browser may be given, and starts the browser with it.
 * openInBrowser asks mayOpen first, encodes the address next, and then calls either the
 * replacement launcher or startBrowser. The launcher is shared state behind a lock. productPage
 * only builds an address, which still has to pass through openInBrowser to be checked.
 */
#include "online/AccountLinks.h"

#include "online/WebApiSettings.h"

namespace
{
struct Launcher
{
    juce::CriticalSection lock;
    std::function<bool (const juce::String&)> launch;
};

Launcher& launcher()
{
    static Launcher instance;
    return instance;
}

bool startBrowser (const juce::String& address)
{
    // The address is one argument of the browser opener: no shell ever reads it.
    juce::ChildProcess process;
    // Stream flags of 0 mean the opener's output is not captured. True says that the process
    // started, not that a page appeared.
    return process.start (juce::StringArray{"xdg-open", address}, 0);
}
} // namespace

namespace AccountLinks
{
juce::String percentEncoded (const juce::String& address)
{
    static const juce::String hex{"0123456789ABCDEF"};
    static const juce::String unsafe{" \"'<>\\^`{|}"};

    juce::String out;
    const auto utf8 = address.toUTF8();
    for (auto* p = utf8.getAddress(); *p != 0; ++p)
    {
        const auto byte = (unsigned char) *p;
        // Byte 0xC3 becomes "%C3". The percent sign itself is left alone, so parts that are
        // already encoded are not encoded twice.
        if (byte <= 0x20 || byte >= 0x7f || unsafe.containsChar ((juce::juce_wchar) byte))
            out << '%' << hex[byte >> 4] << hex[byte & 15];
        else
            out << (char) byte;
    }
    return out;
}

bool mayOpen (const juce::URL& url)
{
    const auto address = url.toString (true);
    if (!address.startsWithIgnoreCase ("https://") && !address.startsWithIgnoreCase ("http://"))
        return false;

    // Plain HTTP reaches only a stand-in of the service on this machine (isSafeTransport refuses the rest).
    if (!WebApiSettings::isSafeTransport (url))
        return false;

    return WebApiSettings::isAllowedLink (url)
           || WebApiSettings::originOf (url) == WebApiSettings::originOf (juce::URL (WebApiSettings::googleHost()));
}

bool openInBrowser (const juce::URL& url)
{
    if (!mayOpen (url))
        return false;

    const auto address = percentEncoded (url.toString (true));
    std::function<bool (const juce::String&)> launch;
    {
        const juce::ScopedLock sl (launcher().lock);
        // Copied under the lock but called outside it, so a slow launcher does not block another
        // thread in setBrowserLauncher.
        launch = launcher().launch;
    }
    return launch != nullptr ? launch (address) : startBrowser (address);
}

void setBrowserLauncher (std::function<bool (const juce::String&)> newLauncher)
{
    const juce::ScopedLock sl (launcher().lock);
    launcher().launch = std::move (newLauncher);
}

juce::String productIdentifier (const juce::String& productName)
{
    // "My Synth-2" becomes "MySynth2".
    return productName.retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_");
}

juce::URL productPage (const juce::String& productName)
{
    return juce::URL (WebApiSettings::siteRoot() + "products/" + productIdentifier (productName));
}
} // namespace AccountLinks
