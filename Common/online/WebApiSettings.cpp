/*
 * Decides which addresses may be used and keeps the session token, in two process-wide records
 * with a lock each. The address record starts from defaults and is refilled from a settings tree
 * whenever a property in it changes. The URL checks all rest on partsOf, so an address it cannot
 * take apart passes none of them. The token is read from its file on first use, written back when
 * it changes, and put into a header only for the API root's own origin.
 */
#include "online/WebApiSettings.h"

#include "core/SharedConstants.h"

#include <juce_events/juce_events.h>

#include <cerrno>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
const juce::String defaultApiRoot{"https://haldenmoor.software/API/"};
const juce::String defaultSiteRoot{"https://haldenmoor.software/"};
const juce::String defaultGoogleHost{"https://accounts.google.com/"};
const juce::String defaultGoogleClientId{"407408718192-cantrel.apps.googleusercontent.com"};

// Adds the closing slash once: "host/API" becomes "host/API/", while an empty root stays empty
// instead of turning into "/".
juce::String withSlash (juce::String root) { return root.isEmpty() || root.endsWithChar ('/') ? root : root + "/"; }

// The lock guards the strings and the host list for readers on other threads. The settings tree is
// also read outside it, so use() and changes to the tree belong on one thread.
struct Addresses : private juce::ValueTree::Listener
{
    // Replaces the three roots and the host list under one lock; an empty argument brings back the
    // default and does not keep the former value.
    void set (const juce::String& api, const juce::String& site, const juce::String& google,
              const juce::String& extraHosts)
    {
        const juce::ScopedLock sl (lock);
        apiRoot = api.isNotEmpty() ? withSlash (api) : defaultApiRoot;
        siteRoot = site.isNotEmpty() ? withSlash (site) : defaultSiteRoot;
        googleHost = google.isNotEmpty() ? withSlash (google) : defaultGoogleHost;
        // " Example.org, ,cdn.example.org" becomes "example.org" and "cdn.example.org"; lower case
        // is needed because hostOf answers in lower case.
        allowedHosts = juce::StringArray::fromTokens (extraHosts.toLowerCase(), ",", "");
        allowedHosts.trim();
        allowedHosts.removeEmptyStrings();
    }

    // JUCE registers a listener with one particular ValueTree object, so the tree is held as a
    // member: a listener on the parameter would be gone when this call returns.
    void use (juce::ValueTree tree)
    {
        settings.removeListener (this);
        settings = tree;
        settings.addListener (this);
        readTree();
    }

    // A missing property reads as empty text and so selects its default. Each reading also
    // replaces what setRoots and setGoogleClientId have set.
    void readTree()
    {
        {
            const juce::ScopedLock sl (lock);
            const auto id = settings.getProperty ("google_client_id").toString().trim();
            googleClientId = id.isNotEmpty() ? id : defaultGoogleClientId;
        }
        set (settings.getProperty ("api_root").toString(), settings.getProperty ("site_root").toString(),
             settings.getProperty ("google_host").toString(), settings.getProperty ("allowed_hosts").toString());
    }

    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { readTree(); }

    juce::CriticalSection lock;
    juce::String apiRoot{defaultApiRoot}, siteRoot{defaultSiteRoot}, googleHost{defaultGoogleHost};
    juce::String googleClientId{defaultGoogleClientId};
    juce::StringArray allowedHosts;
    juce::ValueTree settings;
};

Addresses& addresses()
{
    static Addresses instance;
    return instance;
}

// The flag tells a token that is known to be empty from one not yet looked for, so being signed
// out does not read the file again on each call.
struct Session
{
    juce::CriticalSection lock;
    juce::String token;
    bool loaded = false;
};

Session& session()
{
    static Session instance;
    return instance;
}

/** The scheme, host and port of an address. */
struct AddressParts
{
    juce::String scheme, host;
    int port = 0;
};

/** The parts of an http or https address, lower case, the port filled in when it is left out. None for another
    scheme, and for an authority that is not plainly a host and a port: user information ("host:1@elsewhere")
    would let a trusted name stand in front of the host that is really reached, and clients disagree about where
    it ends, so an address that carries it is never used. */
std::optional<AddressParts> partsOf (const juce::URL& url)
{
    const auto address = url.toString (false);
    const auto schemeEnd = address.indexOf ("://");
    if (schemeEnd <= 0)
        return {};

    AddressParts parts;
    parts.scheme = address.substring (0, schemeEnd).toLowerCase();
    if (parts.scheme != "http" && parts.scheme != "https")
        return {};

    const auto afterScheme = address.substring (schemeEnd + 3);
    // The authority ends at the first slash, question mark or hash, so a colon further on in the
    // path is not taken for a port.
    const auto end = afterScheme.indexOfAnyOf ("/?#");
    const auto authority = (end < 0 ? afterScheme : afterScheme.substring (0, end)).toLowerCase();

    // A host name, or an IPv6 address in brackets; then a port after a colon, or none.
    const auto bracketed = authority.startsWithChar ('[');
    // For "[::1]:8080" the host ends after the bracket, at 5, which leaves ":8080". A missing
    // bracket gives 0, which the check below refuses.
    const auto hostEnd = bracketed ? authority.indexOfChar (']') + 1 : authority.indexOfChar (':');
    parts.host = hostEnd < 0 ? authority : authority.substring (0, hostEnd);
    const auto rest = hostEnd < 0 ? juce::String() : authority.substring (hostEnd);
    const auto hostChars = bracketed ? parts.host.substring (1, parts.host.length() - 1) : parts.host;
    if (hostChars.isEmpty() || (bracketed && hostEnd < 3)
        || !hostChars.containsOnly (bracketed ? "0123456789abcdef:." : "abcdefghijklmnopqrstuvwxyz0123456789.-_"))
        return {};

    if (rest.isEmpty())
    {
        parts.port = parts.scheme == "https" ? 443 : 80;
        return parts;
    }
    // At most five digits keep the number small enough to convert before the range check: "99999"
    // gets that far and is refused there. A lone colon is refused too.
    const auto port = rest.substring (1);
    if (!rest.startsWithChar (':') || port.isEmpty() || port.length() > 5 || !port.containsOnly ("0123456789"))
        return {};
    parts.port = port.getIntValue();
    if (parts.port < 1 || parts.port > 65535)
        return {};
    return parts;
}

juce::File sessionFile() { return appDir().getChildFile ("session"); }

void writeSessionFile (const juce::String& token)
{
    const auto file = sessionFile();
    if (token.isEmpty())
    {
        file.deleteFile();
        return;
    }

    // The secret goes into a new file that is created readable by the user alone (never, for any moment, by
    // others), which then takes the session file's place in one rename: a failed write leaves the old file.
    file.getParentDirectory().createDirectory();
    // The temporary file lies beside its target, so the rename stays within one file system; its
    // destructor removes what a failed write leaves.
    const juce::TemporaryFile temp (file);
    // O_EXCL makes the open fail if the name already exists, so the token never goes into a file
    // somebody else has created.
    const auto fd = ::open (temp.getFile().getFullPathName().toRawUTF8(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0)
        return;

    const auto* bytes = token.toRawUTF8();
    auto left = token.getNumBytesAsUTF8();
    bool written = true;
    // A write may take only part: 25 of 40 bytes leaves 15 for the next round. An interrupted call
    // is repeated; another error ends the loop.
    while (left > 0 && written)
    {
        const auto n = ::write (fd, bytes, left);
        if (n > 0)
        {
            bytes += n;
            left -= (size_t) n;
        }
        else
        {
            written = n < 0 && errno == EINTR;
        }
    }
    // The bytes must be on disk before the rename, or a crash could leave the session name on an
    // incomplete file.
    written = ::fsync (fd) == 0 && written;
    // The call stands before the && so that the descriptor is closed even when writing has failed.
    written = ::close (fd) == 0 && written;

    if (written)
        ::rename (temp.getFile().getFullPathName().toRawUTF8(), file.getFullPathName().toRawUTF8());
}
} // namespace

namespace WebApiSettings
{
void useSettings (juce::ValueTree webApiSettings) { addresses().use (webApiSettings); }

// Passes the present host list back through set(), which would otherwise empty it.
void setRoots (const juce::String& apiRootToUse, const juce::String& siteRootToUse, const juce::String& googleHostToUse)
{
    auto& a = addresses();
    juce::String hosts;
    {
        const juce::ScopedLock sl (a.lock);
        hosts = a.allowedHosts.joinIntoString (",");
    }
    a.set (apiRootToUse, siteRootToUse, googleHostToUse, hosts);
}

juce::String apiRoot()
{
    // The returned copy is made before the lock is released, so a change on another thread cannot
    // disturb it.
    const juce::ScopedLock sl (addresses().lock);
    return addresses().apiRoot;
}

juce::String siteRoot()
{
    const juce::ScopedLock sl (addresses().lock);
    return addresses().siteRoot;
}

juce::String googleHost()
{
    const juce::ScopedLock sl (addresses().lock);
    return addresses().googleHost;
}

juce::String googleClientId()
{
    const juce::ScopedLock sl (addresses().lock);
    return addresses().googleClientId;
}

void setGoogleClientId (const juce::String& clientId)
{
    const juce::ScopedLock sl (addresses().lock);
    addresses().googleClientId = clientId.trim().isNotEmpty() ? clientId.trim() : defaultGoogleClientId;
}

bool isLoopbackHost (const juce::String& host)
{
    const auto h = host.toLowerCase().unquoted().removeCharacters ("[]");
    if (h == "localhost" || h == "::1")
        return true;

    const auto parts = juce::StringArray::fromTokens (h, ".", "");
    if (parts.size() != 4 || parts[0] != "127")
        return false;
    for (const auto& part : parts)
        if (part.isEmpty() || !part.containsOnly ("0123456789") || part.getIntValue() > 255)
            return false;
    return true;
}

juce::String hostOf (const juce::URL& url)
{
    const auto parts = partsOf (url);
    return parts.has_value() ? parts->host : juce::String();
}

// The port is always written out, so an https address without a port and the same one with ":443"
// compare equal.
juce::String originOf (const juce::URL& url)
{
    const auto parts = partsOf (url);
    return parts.has_value() ? parts->scheme + "://" + parts->host + ":" + juce::String (parts->port) : juce::String();
}

bool isSafeTransport (const juce::URL& url)
{
    const auto parts = partsOf (url);
    if (!parts.has_value())
        return false;
    return parts->scheme == "https" || isLoopbackHost (parts->host);
}

bool isApiAddress (const juce::URL& url)
{
    // The transport check comes first because originOf is empty for an unusable address, and two
    // empty origins would compare equal.
    return isSafeTransport (url) && originOf (url) == originOf (juce::URL (apiRoot()));
}

bool isAllowedLink (const juce::URL& url)
{
    if (!isSafeTransport (url))
        return false;

    const auto origin = originOf (url);
    if (origin == originOf (juce::URL (apiRoot())) || origin == originOf (juce::URL (siteRoot())))
        return true;

    // The further hosts are named without scheme or port; the transport is safe, checked above.
    const auto host = hostOf (url);
    const juce::ScopedLock sl (addresses().lock);
    return addresses().allowedHosts.contains (host);
}
} // namespace WebApiSettings

namespace WebIdentity
{
juce::String getToken()
{
    loadStoredToken();
    const juce::ScopedLock sl (session().lock);
    return session().token;
}

void setToken (const juce::String& token)
{
    const juce::ScopedLock sl (session().lock);
    session().loaded = true;
    if (session().token == token)
        return;
    session().token = token;
    // Written with the lock still held, so that tokens set from two threads reach the file in the
    // same order as the memory.
    writeSessionFile (token);
}

void clearToken() { setToken ({}); }

// Reads the file at most once; a missing file counts as an empty token, and a token set earlier is
// not overwritten.
void loadStoredToken()
{
    const juce::ScopedLock sl (session().lock);
    if (session().loaded)
        return;
    session().loaded = true;
    session().token = sessionFile().loadFileAsString().trim().substring (0, 4096);
}

juce::String authorisationHeaderFor (const juce::URL& url) { return authorisationHeaderFor (url, getToken()); }

juce::String authorisationHeaderFor (const juce::URL& url, const juce::String& token)
{
    if (token.isEmpty() || !WebApiSettings::isApiAddress (url))
        return {};

    // A token is opaque text from the server: nothing that could end the header line goes out.
    return "Authorization: Bearer " + token.removeCharacters ("\r\n") + "\r\n";
}

// The token goes at once, on the caller's thread, while the tree is emptied later on the message
// thread. The captured ValueTree shares its data with the caller's, so the real user data is
// cleared.
void signOutAfterRefusal (juce::ValueTree userData)
{
    clearToken();
    juce::MessageManager::callAsync (
        [userData]() mutable
        {
            userData.removeAllChildren (nullptr);
            userData.removeAllProperties (nullptr);
        });
}
} // namespace WebIdentity
