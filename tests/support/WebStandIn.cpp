/*
 * Runs a Python server as a child process and drives it over HTTP from the test. The constructor
 * passes it a secret through the environment, then polls a file for the port the server chose; a
 * port above 0 is the sign that it listens, and the client's roots change only then. Test calls go
 * through openControl(), which adds the secret, and most reach it by way of control(), which posts
 * JSON and parses the reply. A request that cannot connect yields a void var or an empty list
 * rather than an error, so check isRunning() first.
 */
#include "support/WebStandIn.h"

#include "online/WebApiSettings.h"
#include "support/TestHelpers.h"

#include <cstdlib>
#include <mutex>
#include <optional>
#include <random>
#include <string>

#include <unistd.h>

namespace cantrel::test
{
namespace
{
/** A fresh secret for one server's control paths, from the system's random source. */
juce::String newControlSecret()
{
    // Eight draws of eight hex digits give 64 characters. The padding keeps that length fixed: a
    // draw of 0x1f becomes "0000001f", not "1f".
    std::random_device source;
    juce::String secret;
    for (int i = 0; i < 8; ++i)
        secret << juce::String::toHexString ((int) source()).paddedLeft ('0', 8);
    return secret;
}

/** Starts the server with the secret in its environment, since every local user can read a command line.
    The variable is this process's for the moment of the start only, under a lock, and then as it was. */
bool startWithSecret (juce::ChildProcess& process, const juce::StringArray& command, const juce::String& secret)
{
    // The environment belongs to the whole process, so two servers starting on different threads
    // could otherwise hand each other's secret to their children. The lock covers only code that
    // comes through this function.
    static std::mutex environmentLock;
    const std::scoped_lock held (environmentLock);
    constexpr const char* name = "CANTREL_STANDIN_CONTROL_SECRET";
    // The old value is copied because the pointer from getenv may not survive the setenv below. An
    // unset variable stays distinct from an empty one, so each is put back as it was.
    std::optional<std::string> before;
    if (const auto* value = std::getenv (name))
        before = value;

    if (secret.isNotEmpty())
        ::setenv (name, secret.toRawUTF8(), 1);
    else
        ::unsetenv (name);
    // The child takes its copy of the environment as it starts, so the variable can be put back
    // straight afterwards. Stream flags of 0 ask for no output, since nothing here would read it.
    const auto started = process.start (command, 0);

    if (before.has_value())
        ::setenv (name, before->c_str(), 1);
    else
        ::unsetenv (name);
    return started;
}
} // namespace

WebStandIn::WebStandIn()
    : WebStandIn (Options{})
{
}

WebStandIn::WebStandIn (const Options& options)
    : controlSecret (newControlSecret())
    , withControlSecret (options.withControlSecret)
{
    process = std::make_unique<juce::ChildProcess>();
    const auto databaseFile = options.database != juce::File() ? options.database : database.getFile();
    juce::StringArray command{"python3",      CANTREL_STANDIN_SCRIPT,
                              "--db",         databaseFile.getFullPathName(),
                              "--port-file",  portFile.getFile().getFullPathName(),
                              "--parent-pid", juce::String ((int) ::getpid())};
    // A lifetime of 0 adds no argument, which leaves the script's own default in force.
    if (options.tokenLifetimeSeconds > 0)
        command.addArray ({"--token-lifetime", juce::String (options.tokenLifetimeSeconds)});
    if (options.codeLifetimeSeconds > 0)
        command.addArray ({"--code-lifetime", juce::String (options.codeLifetimeSeconds)});
    // When the start fails, port stays 0 and stoppedWith stays -1, the same state as after a
    // timeout.
    if (!startWithSecret (*process, command, options.withControlSecret ? controlSecret : juce::String()))
        return;

    // A loaded machine may take a few seconds to start Python.
    const auto deadline = juce::Time::getMillisecondCounter() + 30000;
    while (juce::Time::getMillisecondCounter() < deadline)
    {
        // Asked once only: the process's status can be collected only once.
        if (!process->isRunning())
        {
            stoppedWith = (int) process->getExitCode();
            break;
        }
        if (portFile.getFile().existsAsFile())
        {
            // The file may exist before the number is in it. Empty text reads as 0, so the loop
            // sleeps and looks again.
            port = portFile.getFile().loadFileAsString().trim().getIntValue();
            if (port > 0)
                break;
        }
        juce::Thread::sleep (20);
    }

    if (port > 0)
        WebApiSettings::setRoots (apiRoot(), siteRoot());
}

// The server is asked to stop, given 3 seconds, and killed if it is still there. One that never
// reported a port cannot be reached by request, so it is killed directly.
WebStandIn::~WebStandIn()
{
    // A server without the secret cannot be asked to stop: it is ended at once.
    if (port > 0 && withControlSecret)
        control ("shutdown");
    else if (process != nullptr && process->isRunning())
        process->kill();
    if (process != nullptr && process->isRunning() && !process->waitForProcessToFinish (3000))
        process->kill();
    useClosedWebRoots();
}

juce::String WebStandIn::siteRoot() const { return "http://127.0.0.1:" + juce::String (port) + "/"; }

juce::String WebStandIn::apiRoot() const { return siteRoot() + "API/"; }

std::unique_ptr<juce::WebInputStream> WebStandIn::openControl (const juce::URL& url, bool post) const
{
    // Redirects are not followed, so the reply and the secret header stay between the test and
    // this one server.
    auto stream = std::make_unique<juce::WebInputStream> (url, post);
    stream->withConnectionTimeout (10000).withNumRedirectsToFollow (0).withExtraHeaders ("X-Control-Secret: "
                                                                                         + controlSecret);
    if (!stream->connect (nullptr))
        return {};
    return stream;
}

juce::var WebStandIn::control (const juce::String& name, const juce::var& payload) const
{
    // withPOSTData makes the JSON the request body. A reply that is not valid JSON parses to a
    // void var, which callers cannot tell from a failed connection.
    const auto url = juce::URL (siteRoot() + "control/" + name).withPOSTData (juce::JSON::toString (payload));
    const auto stream = openControl (url, true);
    return stream != nullptr ? juce::JSON::parse (stream->readEntireStreamAsString()) : juce::var();
}

juce::var WebStandIn::seed (const juce::String& json) const { return control ("seed", juce::JSON::parse (json)); }

juce::Array<juce::var> WebStandIn::requests() const
{
    const auto stream = openControl (juce::URL (siteRoot() + "control/requests"), false);
    if (stream == nullptr)
        return {};
    const auto parsed = juce::JSON::parse (stream->readEntireStreamAsString());
    // A reply that is not an array gives an empty list, as a failed connection does.
    if (auto* list = parsed.getArray())
        return *list;
    return {};
}

juce::Array<juce::var> WebStandIn::requestsTo (const juce::String& endpointPath) const
{
    // Fetches the complete list anew on each call and compares whole paths: "a/b" matches
    // "/API/a/b" but not "/API/a/b/c".
    juce::Array<juce::var> matching;
    for (const auto& request : requests())
        if (request["path"].toString() == "/API/" + endpointPath)
            matching.add (request);
    return matching;
}

juce::StringArray WebStandIn::fieldNames (const juce::var& request)
{
    // Names keep their recorded order and repeats, so a test can compare the exact sequence sent.
    juce::StringArray names;
    if (auto* fields = request["fields"].getArray())
        for (const auto& pair : *fields)
            names.add (pair[0].toString());
    return names;
}

juce::String WebStandIn::field (const juce::var& request, const juce::String& name)
{
    if (auto* fields = request["fields"].getArray())
        for (const auto& pair : *fields)
            if (pair[0].toString() == name)
                return pair[1].toString();
    return "<missing>";
}

void WebStandIn::clearRequests() const { control ("clear_requests"); }

void WebStandIn::fault (const juce::String& json) const { control ("fault", juce::JSON::parse (json)); }

void WebStandIn::hold (const juce::String& endpointPath, int maxMs) const
{
    // The var made from this pointer below takes a counted reference, so the object is freed with
    // it.
    auto* payload = new juce::DynamicObject();
    payload->setProperty ("path", endpointPath);
    payload->setProperty ("kind", "hold");
    payload->setProperty ("count", 1);
    payload->setProperty ("max_ms", maxMs);
    control ("fault", juce::var (payload));
}

void WebStandIn::release() const { control ("release"); }

bool WebStandIn::advanceClock (double seconds) const
{
    auto* payload = new juce::DynamicObject();
    payload->setProperty ("seconds", seconds);
    // A void reply converts to 0, so a failed connection also returns false.
    return (int) control ("advance_clock", juce::var (payload))["ok"] == 1;
}

juce::var WebStandIn::user (const juce::String& email) const
{
    const auto stream = openControl (juce::URL (siteRoot() + "control/user").withParameter ("email", email), false);
    return stream != nullptr ? juce::JSON::parse (stream->readEntireStreamAsString()) : juce::var();
}
} // namespace cantrel::test
