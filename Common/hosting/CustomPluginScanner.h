#pragma once

// Scanning external plug-ins without risking the process: the known-plug-in list hands every file or
// identifier to CustomPluginScanner, which sends it to a worker process (PluginScannerWorker) and takes the
// plug-in descriptions it replies with. A plug-in that crashes or hangs while being scanned takes only the
// worker down; the file is then reported as failed and later scans skip it.
//
// The wire format, one juce::MemoryBlock per message over the framework's coordinator/worker connection:
// - request (coordinator to worker): the format name, a zero byte, the file or identifier, a zero byte (UTF-8);
// - reply (worker to coordinator): the UTF-8 text, without terminator, of an XML document whose root "LIST"
//   holds one plug-in description element per type found, in the order found (an empty "LIST" for none).

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

/** The identifier both sides give the framework's child-process connection; it marks a worker's command line. */
extern "C" const char* const processUID;

/** Called first thing in a freshly started process with its command line: true when the process was started
    as a scanner worker (it then serves requests until its coordinator goes away), false otherwise. */
bool checkPluginScannerWorker (const juce::String& commandLine);

/** Ends the worker of this process, if any; a worker program calls it after its message loop returned. */
void releasePluginScannerWorker();

class CustomPluginScanner : public juce::KnownPluginList::CustomScanner
{
public:
    CustomPluginScanner();
    ~CustomPluginScanner() override;

    bool findPluginTypesFor (juce::AudioPluginFormat& format, juce::OwnedArray<juce::PluginDescription>& result,
                             const juce::String& fileOrIdentifier) override;
    void scanFinished() override;

    /** Forces scanning in this process; nothing in the product sets it. */
    void setScanInProcess (bool shouldScanInProcess) { scanInProcess = shouldScanInProcess; }

    /** The program started as the worker; an empty or missing file makes every scan run in this process. */
    void setWorkerExecutable (const juce::File& executable) { workerExecutable = executable; }
    juce::File getWorkerExecutable() const { return workerExecutable; }

    /** How long one file may take in the worker before the worker is killed and the file counts as failed. */
    void setFileDeadline (std::chrono::milliseconds deadline) { fileDeadline = deadline; }
    std::chrono::milliseconds getFileDeadline() const { return fileDeadline; }

    /** The standalone application itself (it checks for a worker's command line first), else the scanner
        program shipped beside this module, else nothing. */
    static juce::File findDefaultWorkerExecutable();

    /** The file name of the scanner program shipped beside the plug-in library. */
    static constexpr const char* scannerProgramName = "cantrel-scanner";

    static constexpr std::chrono::milliseconds defaultFileDeadline{30000};

    /** Larger replies are not read. */
    static constexpr size_t maxReplyBytes = 4 * 1024 * 1024;

    static juce::MemoryBlock makeRequest (const juce::String& formatName, const juce::String& fileOrIdentifier);

    /** Reads a request; false when it is not two zero-terminated texts. */
    static bool readRequest (const juce::MemoryBlock& message, juce::String& formatName,
                             juce::String& fileOrIdentifier);

    class Superprocess;

private:
    void receiveReply (const juce::MemoryBlock& message);
    void workerLost();
    bool scanInWorker (juce::AudioPluginFormat& format, juce::OwnedArray<juce::PluginDescription>& result,
                       const juce::String& fileOrIdentifier);

    std::unique_ptr<Superprocess> superprocess;
    std::mutex lock;
    std::condition_variable wakeUp;
    std::unique_ptr<juce::XmlElement> reply;
    bool gotResponse = false;
    bool connectionLost = false;
    bool scanInProcess = false;

    // The list may scan on several threads at once; the worker serves one request at a time.
    std::mutex requestLock;
    juce::File workerExecutable;
    std::chrono::milliseconds fileDeadline = defaultFileDeadline;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CustomPluginScanner)
};

/** The worker side: scans what its coordinator asks for, on the message thread, and replies with a "LIST". */
class PluginScannerWorker : public juce::ChildProcessWorker
{
public:
    PluginScannerWorker();
    ~PluginScannerWorker() override;

    void handleMessageFromCoordinator (const juce::MemoryBlock& message) override;
    void handleConnectionLost() override;

    /** Scans one request on the calling (message) thread and returns the reply's text. */
    juce::String scan (const juce::String& formatName, const juce::String& fileOrIdentifier);

private:
    juce::AudioPluginFormatManager formatManager;
    std::atomic<bool> busy{false};

    JUCE_DECLARE_WEAK_REFERENCEABLE (PluginScannerWorker)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginScannerWorker)
};
