#include "hosting/CustomPluginScanner.h"

#include "hosting/HM_PluginFormatManager.h"

#include <cstdlib>
#include <cstring>

extern "C" const char* const processUID = "HmScanner";

//==============================================================================
class CustomPluginScanner::Superprocess : public juce::ChildProcessCoordinator
{
public:
    Superprocess (CustomPluginScanner& ownerToUse, const juce::File& executable)
        : owner (ownerToUse)
    {
        // No stream redirection: nobody would read the worker's output, and a full pipe would stall it.
        launched = launchWorkerProcess (executable, processUID, 0, 0);
    }

    // Ends the connection before this object goes, so no callback reaches a half-destroyed coordinator.
    ~Superprocess() override { killWorkerProcess(); }

    void handleMessageFromWorker (const juce::MemoryBlock& message) override { owner.receiveReply (message); }
    void handleConnectionLost() override { owner.workerLost(); }

    bool launched = false;

private:
    CustomPluginScanner& owner;
};

//==============================================================================
CustomPluginScanner::CustomPluginScanner()
    : workerExecutable (findDefaultWorkerExecutable())
{
}

CustomPluginScanner::~CustomPluginScanner() { superprocess.reset(); }

juce::File CustomPluginScanner::findDefaultWorkerExecutable()
{
    // Inside a plug-in this is the plug-in library itself, so the program is found in the bundle.
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile);

    if (juce::JUCEApplicationBase::isStandaloneApp() && juce::JUCEApplicationBase::getInstance() != nullptr)
        return self;

    const auto beside = self.getSiblingFile (scannerProgramName);
    return beside.existsAsFile() ? beside : juce::File();
}

juce::MemoryBlock CustomPluginScanner::makeRequest (const juce::String& formatName,
                                                    const juce::String& fileOrIdentifier)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream stream (block, false);
    stream.writeString (formatName);
    stream.writeString (fileOrIdentifier);
    stream.flush();
    return block;
}

bool CustomPluginScanner::readRequest (const juce::MemoryBlock& message, juce::String& formatName,
                                       juce::String& fileOrIdentifier)
{
    const auto* bytes = static_cast<const char*> (message.getData());
    const auto size = message.getSize();

    // An empty block has no storage at all, and memchr must not be handed a null pointer even for no bytes.
    if (size == 0)
        return false;

    const auto* firstEnd = static_cast<const char*> (std::memchr (bytes, 0, size));

    if (firstEnd == nullptr)
        return false;

    const auto secondStart = (size_t) (firstEnd - bytes) + 1;
    const auto* secondEnd = static_cast<const char*> (std::memchr (bytes + secondStart, 0, size - secondStart));

    if (secondEnd == nullptr)
        return false;

    formatName = juce::String::fromUTF8 (bytes, (int) (firstEnd - bytes));
    fileOrIdentifier = juce::String::fromUTF8 (bytes + secondStart, (int) (secondEnd - (bytes + secondStart)));
    return true;
}

bool CustomPluginScanner::findPluginTypesFor (juce::AudioPluginFormat& format,
                                              juce::OwnedArray<juce::PluginDescription>& result,
                                              const juce::String& fileOrIdentifier)
{
    if (scanInProcess || !workerExecutable.existsAsFile())
    {
        {
            const std::lock_guard<std::mutex> request (requestLock);
            superprocess.reset();
        }

        format.findAllTypesForFile (result, fileOrIdentifier);
        return true;
    }

    const std::lock_guard<std::mutex> request (requestLock);
    return scanInWorker (format, result, fileOrIdentifier);
}

bool CustomPluginScanner::scanInWorker (juce::AudioPluginFormat& format,
                                        juce::OwnedArray<juce::PluginDescription>& result,
                                        const juce::String& fileOrIdentifier)
{
    if (superprocess == nullptr)
    {
        {
            const std::lock_guard<std::mutex> guard (lock);
            connectionLost = false;
        }

        superprocess = std::make_unique<Superprocess> (*this, workerExecutable);

        if (!superprocess->launched)
        {
            superprocess.reset();
            return false;
        }
    }

    // The flag is cleared before sending: a quick worker may answer before the send returns.
    {
        const std::lock_guard<std::mutex> guard (lock);
        gotResponse = false;
        reply.reset();
    }

    if (!superprocess->sendMessageToWorker (makeRequest (format.getName(), fileOrIdentifier)))
    {
        superprocess.reset();
        return false;
    }

    // The framework's pings come from a thread of their own, so a plug-in hung in the worker never loses the
    // connection: the deadline is what ends such a scan.
    std::unique_lock<std::mutex> guard (lock);
    const auto deadline = std::chrono::steady_clock::now() + fileDeadline;
    bool cancelled = false, timedOut = false;

    while (!gotResponse)
    {
        if (shouldExit())
        {
            cancelled = true;
            break;
        }

        if (std::chrono::steady_clock::now() >= deadline)
        {
            timedOut = true;
            break;
        }

        wakeUp.wait_until (guard, std::chrono::steady_clock::now() + std::chrono::milliseconds (50));
    }

    const auto lost = connectionLost;
    auto parsed = std::move (reply);
    guard.unlock();

    if (cancelled || timedOut || lost)
    {
        superprocess.reset();
        return cancelled;
    }

    // A reply that is not a document (or too large to read) is a failed scan: counting it as an empty success
    // would scan the file again every time. The worker goes too: the framework writes its pings and a long
    // reply to the pipe without holding each other off, so a broken reply may leave the connection out of step
    // for every later one.
    if (parsed == nullptr)
    {
        superprocess.reset();
        return false;
    }

    for (auto* element : parsed->getChildIterator())
    {
        auto description = std::make_unique<juce::PluginDescription>();

        if (description->loadFromXml (*element))
            result.add (description.release());
    }

    return true;
}

void CustomPluginScanner::scanFinished()
{
    const std::lock_guard<std::mutex> request (requestLock);
    superprocess.reset();
}

void CustomPluginScanner::receiveReply (const juce::MemoryBlock& message)
{
    std::unique_ptr<juce::XmlElement> parsed;

    if (message.getSize() <= maxReplyBytes)
        parsed = juce::parseXML (
            juce::String::fromUTF8 (static_cast<const char*> (message.getData()), (int) message.getSize()));

    {
        const std::lock_guard<std::mutex> guard (lock);
        reply = std::move (parsed);
        gotResponse = true;
    }

    wakeUp.notify_one();
}

void CustomPluginScanner::workerLost()
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        reply.reset();
        gotResponse = true;
        connectionLost = true;
    }

    wakeUp.notify_one();
}

//==============================================================================
namespace
{
std::unique_ptr<PluginScannerWorker> activeWorker;
}

bool checkPluginScannerWorker (const juce::String& commandLine)
{
    // Any other start (the Standalone's own, above all) skips building the worker's formats, which read every
    // installed LV2 bundle.
    if (!commandLine.trim().startsWith ("--" + juce::String (processUID) + ":"))
        return false;

    auto worker = std::make_unique<PluginScannerWorker>();

    if (!worker->initialiseFromCommandLine (commandLine, processUID, 0))
        return false;

    activeWorker = std::move (worker);
    return true;
}

void releasePluginScannerWorker() { activeWorker.reset(); }

PluginScannerWorker::PluginScannerWorker() { HM_PluginFormatManager::addHostedFormats (formatManager); }

PluginScannerWorker::~PluginScannerWorker() = default;

void PluginScannerWorker::handleMessageFromCoordinator (const juce::MemoryBlock& message)
{
    if (message.isEmpty())
        return;

    juce::String formatName, fileOrIdentifier;

    if (!CustomPluginScanner::readRequest (message, formatName, fileOrIdentifier))
        return;

    // The scan runs on the message thread, and this connection thread returns at once: it keeps taking the
    // coordinator's pings while a slow plug-in is being scanned.
    busy = true;
    juce::MessageManager::callAsync (
        [weak = juce::WeakReference<PluginScannerWorker> (this), formatName, fileOrIdentifier]
        {
            if (auto* worker = weak.get())
            {
                const auto text = worker->scan (formatName, fileOrIdentifier);
                worker->sendMessageToCoordinator (juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()));
                worker->busy = false;
            }
        });
}

juce::String PluginScannerWorker::scan (const juce::String& formatName, const juce::String& fileOrIdentifier)
{
    juce::OwnedArray<juce::PluginDescription> found;

    for (auto* format : formatManager.getFormats())
    {
        if (format->getName() == formatName)
        {
            format->findAllTypesForFile (found, fileOrIdentifier);
            break;
        }
    }

    juce::XmlElement list ("LIST");

    for (auto* description : found)
        list.addChildElement (description->createXml().release());

    return list.toString();
}

void PluginScannerWorker::handleConnectionLost()
{
    // A plug-in hung on the message thread would keep the quit message from ever being handled.
    if (busy)
        std::_Exit (0);

    juce::JUCEApplicationBase::quit();
}
