// The known external plug-ins, the optional audio device and the start-up housekeeping of the per-user
// folder: pack archives waiting there are installed and downloaded update installers are removed.

#include "shared/MySharedData.h"

#include "core/SharedConstants.h"
#include "core/TreeFile.h"
#include "hosting/CustomPluginScanner.h"
#include "hosting/HM_PluginFormatManager.h"
#include "library/PackArchive.h"

namespace
{
/** Larger files are not a plug-in list; they read as an empty one. */
constexpr juce::int64 maxPluginListBytes = 64 * 1024 * 1024;

juce::File knownPluginsFile() { return appDir().getChildFile (knownPluginsFileName); }
} // namespace

const juce::StringArray& MySharedData::packFolderNames() { return PackArchive::folderNames(); }

void MySharedData::startPluginList()
{
    // Every scan goes through the worker process; the "Hosting" settings may give each file more or less
    // time than the default before its worker is killed and the file counts as failed.
    auto scanner = std::make_unique<CustomPluginScanner>();
    const auto defaultSeconds = (int) (CustomPluginScanner::defaultFileDeadline.count() / 1000);
    // Only read: no "Hosting" tree is added, so a user who never set it gets no settings file for it.
    const auto hosting = TreeFile::read (getSettingsFileFor ("Hosting"));
    const auto seconds = juce::jlimit (1, 3600, (int) hosting.getProperty ("scanTimeoutSeconds", defaultSeconds));
    scanner->setFileDeadline (std::chrono::seconds (seconds));
    knownPluginList.setCustomScanner (std::move (scanner));

    knownPluginList.addChangeListener (this);
    loadPluginList();
}

juce::AudioPluginFormatManager& MySharedData::getFormatManager()
{
    // Only hosting and scanning need the formats, so an instance that never does leaves no temporary
    // folder behind (a killed process would leave it for good) and reads no bundles at start.
    if (formatManager == nullptr)
    {
        formatManager = std::make_unique<HM_PluginFormatManager> ([this] { return (double) getInternalSampleRate(); },
                                                                  [this] { return getInternalBlockSize(); });
        HM_PluginFormatManager::addHostedFormats (*formatManager);
    }

    return *formatManager;
}

std::unique_ptr<HM_PluginFormatManager> createSharedHostingFormatManager()
{
    // The manager holds the shared object for as long as it lives, so its rate and block size stay readable.
    juce::SharedResourcePointer<MySharedData> shared;
    auto manager =
        std::make_unique<HM_PluginFormatManager> ([shared] { return (double) shared->getInternalSampleRate(); },
                                                  [shared] { return shared->getInternalBlockSize(); });
    HM_PluginFormatManager::addHostedFormats (*manager);
    return manager;
}

void MySharedData::loadPluginList()
{
    const auto file = knownPluginsFile();

    if (!file.existsAsFile())
    {
        file.getParentDirectory().createDirectory();
        file.create();
    }

    if (file.getSize() > maxPluginListBytes)
        return;

    if (const auto xml = juce::parseXML (file))
        knownPluginList.recreateFromXml (*xml);
}

void MySharedData::savePluginList()
{
    if (const auto xml = knownPluginList.createXml())
    {
        // The element writes through a temporary file, so a failed write keeps the previous list.
        const auto file = knownPluginsFile();
        file.getParentDirectory().createDirectory();
        xml->writeTo (file);
    }
}

void MySharedData::clearPluginList() { knownPluginList.clear(); }

juce::Array<juce::PluginDescription> MySharedData::getEffectsList() const
{
    juce::KnownPluginList effects;

    for (const auto& type : knownPluginList.getTypes())
        if (!type.isInstrument)
            effects.addType (type);

    return effects.getTypes();
}

juce::Array<juce::PluginDescription> MySharedData::getInstrumentsList() const
{
    juce::KnownPluginList instruments;

    for (const auto& type : knownPluginList.getTypes())
        if (type.isInstrument)
            instruments.addType (type);

    return instruments.getTypes();
}

juce::AudioDeviceManager& MySharedData::getDeviceManager()
{
    if (deviceManager == nullptr)
    {
        deviceManager = std::make_unique<juce::AudioDeviceManager>();
        deviceManager->addChangeListener (this);
    }

    return *deviceManager;
}

bool MySharedData::initAudioDevice (int numInputs, int numOutputs)
{
    auto& manager = getDeviceManager();
    auto* openDevice = manager.getCurrentAudioDevice();

    if (numInputs < 0)
    {
        if (openDevice != nullptr)
        {
            numInputs = openDevice->getActiveInputChannels().countNumberOfSetBits();
        }
        else
        {
            numInputs = 1;

            if (numOutputs < 0)
                numOutputs = 2;
        }
    }

    if (numOutputs < 0)
        numOutputs = openDevice != nullptr ? openDevice->getActiveOutputChannels().countNumberOfSetBits() : 2;

    if (numInputs > 0 && !juce::RuntimePermissions::isGranted (juce::RuntimePermissions::recordAudio))
    {
        juce::RuntimePermissions::request (juce::RuntimePermissions::recordAudio, [] (bool) {});
        numInputs = 0;
    }

    const auto product = getProductNameForSettings();

    if (product.isNotEmpty())
    {
        const auto settings = getSettingsFor (product);

        if (settings.hasProperty ("audioDevice"))
            if (const auto state = juce::parseXML (settings["audioDevice"].toString()))
                manager.initialise (numInputs, numOutputs, state.get(), true, {}, nullptr);
    }

    const auto openedFromSettings = manager.getCurrentAudioDevice() != nullptr;

    if (!openedFromSettings)
        manager.initialise (numInputs, numOutputs, nullptr, true, {}, nullptr);

    deviceSetup = manager.getAudioDeviceSetup();
    settingsLoaded = true;
    return openedFromSettings;
}

void MySharedData::recordDeviceChange()
{
    if (deviceManager == nullptr || deviceManager->getCurrentAudioDevice() == nullptr)
        return;

    const auto setup = deviceManager->getAudioDeviceSetup();

    if (setup.sampleRate == 0.0)
        return;

    deviceSetup = setup;

    const auto state = deviceManager->createStateXml();

    if (state == nullptr)
        return;

    const auto product = getProductNameForSettings();

    if (product.isEmpty())
        return;

    auto settings = getSettingsFor (product);
    settings.setProperty ("audioDevice", state->toString(), nullptr);

    if (settingsLoaded)
        saveSettingsForProduct (product, settings);
}

void MySharedData::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &knownPluginList)
        savePluginList();
    else if (deviceManager != nullptr && source == deviceManager.get())
        recordDeviceChange();
}

void MySharedData::checkForNewInstallers()
{
    const auto root = appDir();

    // In name order, so that of two archives with the same file the later name wins on every machine.
    auto archives = root.findChildFiles (juce::File::findFiles, false, "*.zip");
    std::sort (archives.begin(), archives.end(),
               [] (const juce::File& a, const juce::File& b) { return a.getFileName() < b.getFileName(); });

    for (const auto& archive : archives)
    {
        if (archive.getFileExtension() != ".zip" || !archive.existsAsFile())
            continue;

        // Each archive is installed once: it goes after a good install, and one that failed is set aside
        // under another name, so no later start unpacks it over what the user has changed since.
        if (PackArchive::install (archive, root).succeeded())
            archive.deleteFile();
        else
            archive.moveFileTo (archive.getSiblingFile (archive.getFileName() + ".failed"));
    }

    for (const auto& file : updateDir().findChildFiles (juce::File::findFiles, false))
        file.deleteFile();
}
