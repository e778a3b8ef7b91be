#include "shared/MySharedData.h"

#include "core/SharedConstants.h"
#include "hosting/HM_PluginFormatManager.h"
#include "hosting/HostingWindows.h"
#include "library/LibraryManager.h"
#include "online/API_Adaptor.h"
#include "online/StorePurchases.h"
#include "online/WebApiSettings.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>

namespace
{
/** Everything the crash handler needs, made before it can run: in a signal handler only async-signal-safe
    calls are allowed (no allocation, no stdio, no locks), so the back-trace goes straight from the stack
    to a file opened at start-up, which is then renamed to the crash log the next start uploads. */
struct CrashLogTarget
{
    int fd = -1;
    char pendingPath[4096]{};
    char logPath[4096]{};
};

CrashLogTarget crashTarget;

void writeAll (int fd, const char* text, size_t length) noexcept
{
    while (length > 0)
    {
        const auto written = ::write (fd, text, length);

        if (written < 0 && errno == EINTR)
            continue;

        if (written <= 0)
            return;

        text += written;
        length -= (size_t) written;
    }
}

void crashHandler (void* signalNumber)
{
    const auto fd = crashTarget.fd;

    if (fd < 0)
        return;

    // "signal N" without a formatting call.
    char line[32] = "signal ";
    auto signal = (unsigned) (juce::pointer_sized_int) signalNumber;
    char digits[12];
    int count = 0;

    do
    {
        digits[count++] = (char) ('0' + signal % 10);
        signal /= 10;
    } while (signal != 0 && count < (int) sizeof (digits));

    size_t length = std::strlen (line);
    while (count > 0)
        line[length++] = digits[--count];
    line[length++] = '\n';

    writeAll (fd, line, length);

    void* frames[128];
    const auto numFrames = ::backtrace (frames, (int) std::size (frames));
    ::backtrace_symbols_fd (frames, numFrames, fd);
    ::fsync (fd);
    ::rename (crashTarget.pendingPath, crashTarget.logPath);
}

bool copyPath (char (&destination)[4096], const juce::File& file)
{
    const auto path = file.getFullPathName().toStdString();

    if (path.size() >= sizeof (destination))
        return false;

    std::memcpy (destination, path.c_str(), path.size() + 1);
    return true;
}

/** Opens the file the handler writes into and installs the handler. Message thread, before any crash. */
void prepareCrashLog()
{
    if (crashTarget.fd >= 0)
        return;

    const auto log = appDir().getChildFile (crashLogFileName);
    const auto pending = appDir().getChildFile ("." + juce::String (crashLogFileName) + ".pending");

    if (!log.getParentDirectory().createDirectory().wasOk() || !copyPath (crashTarget.logPath, log)
        || !copyPath (crashTarget.pendingPath, pending))
        return;

    crashTarget.fd = ::open (crashTarget.pendingPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);

    // The first back-trace loads the unwinder, which allocates: done here rather than in the handler.
    void* frames[4];
    ::backtrace (frames, 4);

    juce::SystemStats::setApplicationCrashHandler (crashHandler);
}

void closeCrashLog()
{
    if (crashTarget.fd < 0)
        return;

    const auto fd = crashTarget.fd;
    crashTarget.fd = -1;
    ::close (fd);
    ::unlink (crashTarget.pendingPath);
}
} // namespace

bool writeCrashLog (const juce::String& backTrace)
{
    const auto text = backTrace.trim();

    if (text.isEmpty())
        return false;

    const auto target = appDir().getChildFile (crashLogFileName);

    if (!target.getParentDirectory().createDirectory().wasOk())
        return false;

    juce::TemporaryFile temporary (target);

    {
        juce::FileOutputStream stream (temporary.getFile());

        if (!stream.openedOk())
            return false;

        const auto lines = juce::StringArray::fromLines (text);
        stream.writeText (lines.joinIntoString ("\r\n"), false, false, nullptr);
        stream.flush();

        if (stream.getStatus().failed())
            return false;
    }

    return temporary.overwriteTargetFileWithTemporary();
}

bool MySharedData::isRunningInValidationTool()
{
    // "auvaltool" contains "auval", so one test covers both names.
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile)
        .getFileName()
        .containsIgnoreCase ("auval");
}

MySharedData::MySharedData()
{
    installNotices();

    if (isRunningInValidationTool())
    {
        deviceSetup.sampleRate = 44100.0;
        deviceSetup.bufferSize = 512;
    }
    else
    {
        refreshStyleSheet();
        deviceSetup.sampleRate = 44100.0;
        deviceSetup.bufferSize = 512;
        installCommands();
    }

    // Heard before any settings tree is read, so that the maintainers' list is followed from its file on.
    allSettings.addListener (this);

    // Every web client of the process reads its addresses and the signed-in user from here.
    WebApiSettings::useSettings (getSettingsFor ("WebAPI"));
    API_Adaptor::setUserData (userData);

    library = std::make_unique<LibraryManager>();

    startPluginList();

    createUserFolders();
    prepareCrashLog();

    // Listening before the file is read is safe: loading suppresses the save that its own changes would cause.
    // The identity follows the file's user from the first read on.
    userData.addListener (this);
    identity.follow (userData);
    loadUserData();
    getSettingsFor (maintainersSettings.toString());
    refreshUserIsAdmin();

    checkForNewInstallers();

    drawFadeImage();
}

MySharedData::~MySharedData()
{
    cancelPendingUpdate();
    knownPluginList.removeChangeListener (this);

    if (deviceManager != nullptr)
        deviceManager->removeChangeListener (this);

    // Purchases still at the store end before the user data they write goes.
    purchases.reset();

    userData.removeListener (this);
    allSettings.removeListener (this);

    saveUserData();

    for (auto product : allSettings)
        if (product.getType().toString().isNotEmpty())
            saveSettingsForProduct (product.getType().toString(), product);

    fadeImage = {};
    library.reset();
    deviceManager.reset();
    closeCrashLog();
}

StorePurchases& MySharedData::getPurchases()
{
    if (purchases == nullptr)
        purchases = std::make_unique<StorePurchases>();
    return *purchases;
}

void MySharedData::installCommands()
{
    commandManager.registerAllCommandsForTarget (this);
    commandManager.setFirstCommandTarget (this);
}

void MySharedData::createUserFolders()
{
    // The per-user folders are made at start so that a first run leaves the whole layout in place. The
    // machine-wide folder is left alone: it is often not writable, and only the installer fills it.
    for (const auto* folder : {&appDir(), &downloadDirectory(), &mediaDirectory(), &settingsDir(), &updateDir(),
                               &libraryDir(), &presetDir()})
        folder->createDirectory();
}

void MySharedData::drawFadeImage()
{
    fadeImage = juce::Image (juce::Image::SingleChannel, 128, 128, true);
    juce::Graphics g (fadeImage);

    for (int i = 0; i < 10; ++i)
    {
        const auto opacity = (float) (i + 1) / 10.0f;
        g.setColour (juce::Colours::white.withAlpha (opacity * opacity));

        const auto inset = 1.5f * (float) i;
        const auto size = 128.0f - 3.0f * (float) i;
        g.fillRoundedRectangle (inset, inset, size, size, 24.0f - (float) i);
    }
}

void MySharedData::refreshUserIsAdmin()
{
    const auto email = getEmail().trim();
    auto admin = false;

    if (email.isNotEmpty() && !email.equalsIgnoreCase (unregisteredEmail))
    {
        // Maintainers are named in a setting rather than in the code, and the whole address must match:
        // an address that merely contains a maintainer's name gets nothing.
        auto identities = juce::StringArray::fromTokens (
            allSettings.getChildWithName (maintainersSettings).getProperty ("identities").toString(), ",; \t\r\n", "");
        identities.removeEmptyStrings();

        for (const auto& identity : identities)
            admin = admin || email.equalsIgnoreCase (identity.trim());
    }

    userIsAdmin = admin;
}

float MySharedData::getInternalSampleRate() const
{
    const auto rate = internalSampleRate.load();
    return rate > 0.0f ? rate : (float) deviceSetup.sampleRate;
}

int MySharedData::getMeasureLengthSamples() const
{
    const auto rate = getInternalSampleRate();

    if (rate == 0.0f)
        return 44100;

    const auto position = playHead.getPosition();
    const auto signature = position->getTimeSignature();

    if (!signature.hasValue())
        return 44100;

    const auto beats = signature->numerator < 3 ? 2 : juce::jmin (20, signature->numerator);
    const auto beatSamples = (double) beats * (double) rate;

    // Dividing last keeps whole results whole: 7 beats at 140 bpm are exactly three seconds, where
    // 60 / 140 × 7 would land a hair below and truncate to one sample short.
    if (const auto bpm = position->getBpm(); bpm.hasValue() && *bpm > 0.0)
        return (int) (60.0 * beatSamples / *bpm);

    return (int) (0.5 * beatSamples);
}

void MySharedData::pushMidiMonitorMessage (const juce::MidiMessage& message)
{
    // Claiming the entry atomically lets processors on different audio threads write side by side.
    auto index = midiMonitorIndex.load (std::memory_order_relaxed);

    while (!midiMonitorIndex.compare_exchange_weak (index, (index + 1) % midiMonitorSize, std::memory_order_acq_rel))
    {
    }

    MidiMonitorEntry entry;
    entry.size = (juce::uint8) juce::jlimit (0, 3, message.getRawDataSize());
    std::copy_n (message.getRawData(), entry.size, entry.bytes);
    entry.timeStamp = message.getTimeStamp();

    midiMonitorRing[(size_t) index].tryWrite (entry);
}

juce::MidiMessage MySharedData::getMidiMonitorMessage (int index) const
{
    if (!juce::isPositiveAndBelow (index, midiMonitorSize))
        return {};

    const auto entry = midiMonitorRing[(size_t) index].read();

    if (entry.size == 0)
        return {};

    return juce::MidiMessage (entry.bytes, (int) entry.size, entry.timeStamp);
}

void MySharedData::getAllCommands (juce::Array<juce::CommandID>& commands)
{
    commands.add (managePluginsCommand);
    commands.add (downloadPluginsCommand);
}

void MySharedData::getCommandInfo (juce::CommandID commandID, juce::ApplicationCommandInfo& result)
{
    if (commandID == managePluginsCommand)
        result.setInfo ("Manage Plugins", "Manage the plugin list", "General", 0);
    else if (commandID == downloadPluginsCommand)
        result.setInfo ("Download Plugins", {}, "General", 0);
}

bool MySharedData::perform (const InvocationInfo& info)
{
    switch (info.commandID)
    {
        case managePluginsCommand:
            openPluginListWindow();
            return true;
        case downloadPluginsCommand:
            juce::URL (productsPageUrl).launchInDefaultBrowser();
            return true;
        default:
            return false;
    }
}
