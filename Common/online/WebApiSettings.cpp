#include "online/WebApiSettings.h"

#include "core/SharedConstants.h"

#include <juce_events/juce_events.h>

#include <sys/stat.h>

namespace
{
const juce::String defaultApiRoot{"https://haldenmoor.software/API/"};
const juce::String defaultSiteRoot{"https://haldenmoor.software/"};
const juce::String defaultGoogleHost{"https://accounts.google.com/"};
const juce::String defaultGoogleClientId{"407408718192-cantrel.apps.googleusercontent.com"};

juce::String withSlash (juce::String root) { return root.isEmpty() || root.endsWithChar ('/') ? root : root + "/"; }

struct Addresses : private juce::ValueTree::Listener
{
    void set (const juce::String& api, const juce::String& site, const juce::String& google,
              const juce::String& extraHosts)
    {
        const juce::ScopedLock sl (lock);
        apiRoot = api.isNotEmpty() ? withSlash (api) : defaultApiRoot;
        siteRoot = site.isNotEmpty() ? withSlash (site) : defaultSiteRoot;
        googleHost = google.isNotEmpty() ? withSlash (google) : defaultGoogleHost;
        allowedHosts = juce::StringArray::fromTokens (extraHosts.toLowerCase(), ",", "");
        allowedHosts.trim();
        allowedHosts.removeEmptyStrings();
    }

    void use (juce::ValueTree tree)
    {
        settings.removeListener (this);
        settings = tree;
        settings.addListener (this);
        readTree();
    }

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

juce::File sessionFile() { return appDir().getChildFile ("session"); }

void writeSessionFile (const juce::String& token)
{
    const auto file = sessionFile();
    if (token.isEmpty())
    {
        file.deleteFile();
        return;
    }

    file.getParentDirectory().createDirectory();
    juce::TemporaryFile temp (file);
    // Readable by the user alone before the secret goes in.
    if (!temp.getFile().create() || ::chmod (temp.getFile().getFullPathName().toRawUTF8(), S_IRUSR | S_IWUSR) != 0)
        return;
    if (temp.getFile().replaceWithText (token))
    {
        ::chmod (temp.getFile().getFullPathName().toRawUTF8(), S_IRUSR | S_IWUSR);
        temp.overwriteTargetFileWithTemporary();
    }
}
} // namespace

namespace WebApiSettings
{
void useSettings (juce::ValueTree webApiSettings) { addresses().use (webApiSettings); }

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
    auto domain = url.getDomain().toLowerCase();
    domain = domain.fromLastOccurrenceOf ("@", false, false);
    if (domain.startsWithChar ('['))
        return domain.upToFirstOccurrenceOf ("]", true, false);
    return domain.upToFirstOccurrenceOf (":", false, false);
}

bool isSafeTransport (const juce::URL& url)
{
    const auto address = url.toString (false);
    if (address.startsWithIgnoreCase ("https://"))
        return hostOf (url).isNotEmpty();
    if (address.startsWithIgnoreCase ("http://"))
        return isLoopbackHost (hostOf (url));
    return false;
}

bool isAllowedLink (const juce::URL& url)
{
    if (!isSafeTransport (url))
        return false;

    const auto host = hostOf (url);
    if (host == hostOf (juce::URL (apiRoot())) || host == hostOf (juce::URL (siteRoot())))
        return true;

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
    writeSessionFile (token);
}

void clearToken() { setToken ({}); }

void loadStoredToken()
{
    const juce::ScopedLock sl (session().lock);
    if (session().loaded)
        return;
    session().loaded = true;
    session().token = sessionFile().loadFileAsString().trim().substring (0, 4096);
}

juce::String authorisationHeaderFor (const juce::URL& url)
{
    const auto token = getToken();
    if (token.isEmpty() || !WebApiSettings::isSafeTransport (url)
        || WebApiSettings::hostOf (url) != WebApiSettings::hostOf (juce::URL (WebApiSettings::apiRoot())))
        return {};

    // A token is opaque text from the server: nothing that could end the header line goes out.
    return "Authorization: Bearer " + token.removeCharacters ("\r\n") + "\r\n";
}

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
