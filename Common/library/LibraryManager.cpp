#include "library/LibraryManager.h"

#include "core/SharedConstants.h"
#include "core/ThreadNames.h"
#include "core/TreeFile.h"
#include "library/AudioScanner.h"
#include "library/CatalogueWriter.h"
#include "library/PackDownloader.h"
#include "library/PackInstaller.h"
#include "online/API_Adaptor.h"

namespace
{
/** Sets a file that could not be read aside under a name of its own, so the next write cannot replace what
    it held. False when it is still in place. */
bool setAside (const juce::File& file, const juce::String& why)
{
    auto target = file.getSiblingFile (file.getFileName() + "." + why);
    if (target.exists())
        target = target.getNonexistentSibling (false);
    return file.moveFileTo (target);
}

/** Copies a file whose content could be read only in part beside it under a name of its own. False when
    no copy could be made. */
bool keepCopy (const juce::File& file, const juce::String& why)
{
    auto target = file.getSiblingFile (file.getFileName() + "." + why);
    if (target.exists())
        target = target.getNonexistentSibling (false);
    return file.copyFileTo (target);
}

void collectNodeWithProp (const juce::ValueTree& node, const juce::Identifier& key, const juce::var& value,
                          juce::ValueTree& found)
{
    if (found.isValid())
        return;

    if (node.hasProperty (key) && node.getProperty (key) == value)
    {
        found = node;
        return;
    }

    for (const auto& child : node)
        collectNodeWithProp (child, key, value, found);
}

void clearCheckedServer (juce::ValueTree node)
{
    node.removeProperty ("checkedServer", nullptr);
    for (auto child : node)
        clearCheckedServer (child);
}
} // namespace

//==============================================================================
class LibraryManager::LibraryReader : public juce::Thread
{
public:
    explicit LibraryReader (LibraryManager& ownerToUse)
        : juce::Thread (ThreadNames::libraryReader)
        , owner (ownerToUse)
    {
        startThread();
    }

    // Reading stops at the next file once asked, so waiting for it is short; it is never killed, which would
    // leave libraryLock held.
    ~LibraryReader() override
    {
        signalThreadShouldExit();
        waitForThreadToExit (-1);
    }

    void run() override { owner.readLibraryFiles (*this); }

private:
    LibraryManager& owner;
};

//==============================================================================
const juce::StringArray& LibraryManager::categoryNames()
{
    static const juce::StringArray names{"Samples", "Tracks", "Presets", "Packs", "AudioPacks"};
    return names;
}

juce::ValueTree LibraryManager::categoryTree (int index) const
{
    const std::array<juce::ValueTree, 5> trees{samples, tracks, presets, packs, audioPacks};
    return juce::isPositiveAndBelow (index, (int) trees.size()) ? trees[(size_t) index] : juce::ValueTree();
}

LibraryManager::LibraryManager (bool readStoredFiles)
{
    packDownloader = std::make_unique<PackDownloader> (this);
    webClient = std::make_unique<API_Adaptor>();

    appDir().getChildFile ("Samples").getChildFile ("Downloads").createDirectory();

    for (auto* tree : {&tracks, &samples, &presets, &packs, &audioPacks})
        library.addChild (*tree, 0, nullptr);

    // Listening before any thread starts: every change from then on reaches the files soon after.
    writer = std::make_unique<CatalogueWriter> (*this);

    if (readStoredFiles)
        reader = std::make_unique<LibraryReader> (*this);

    audioFormats.registerBasicFormats();

    const auto settingsFile = libraryDir().getChildFile ("Settings");
    if (!settingsFile.existsAsFile())
    {
        settingsFile.getParentDirectory().createDirectory();
        settingsFile.create();
    }

    // A damaged settings file keeps a copy of itself, since the exit writes the folders back over it.
    const auto settings = TreeFile::readKeepingDamaged (settingsFile);
    if (settings.isValid())
        loadSettings (settings);

    webClient->addChangeListener (this);

    scanDirectory (appDir().getChildFile ("Samples").getChildFile ("Downloads"));
}

LibraryManager::~LibraryManager()
{
    // Every thread that touches the trees ends before anything is written, and none is killed: a killed
    // thread would leave libraryLock held and the files half-built.
    signalThreadsToStop();
    stopScan();
    packDownloader.reset();
    reader.reset();
    // What the writer would write soon is written below, once every other thread has ended.
    writer.reset();

    webClient->removeChangeListener (this);
    webClient->stopWorker();

    writeLibraryFiles();

    scanner.reset();
    webClient.reset();
}

void LibraryManager::signalThreadsToStop()
{
    for (juce::Thread* thread : {static_cast<juce::Thread*> (reader.get()), static_cast<juce::Thread*> (scanner.get()),
                                 static_cast<juce::Thread*> (packDownloader.get())})
        if (thread != nullptr)
            thread->signalThreadShouldExit();

    if (packInstaller != nullptr)
        packInstaller->signalStop();
}

bool LibraryManager::waitForReader (int timeoutMs)
{
    return reader == nullptr || reader->waitForThreadToExit (timeoutMs);
}

void LibraryManager::readLibraryFiles (juce::Thread& thread)
{
    const juce::ScopedLock sl (libraryLock);

    for (int i = 0; i < categoryNames().size(); ++i)
    {
        if (thread.threadShouldExit())
            return;

        const auto& name = categoryNames()[i];
        const auto file = libraryDir().getChildFile (name);

        if (!file.existsAsFile())
        {
            categoryRead[(size_t) i] = true;
            continue;
        }

        // A file that cannot be opened, or holds no tree of its category, is set aside and the rest still
        // loads; only when it cannot be moved does its category stay unwritten, so the file keeps its content.
        if (!juce::FileInputStream (file).openedOk())
        {
            categoryRead[(size_t) i] = setAside (file, "unreadable");
            continue;
        }

        // A file cut short (a full disk, a crash during an earlier write) still holds every record before the
        // cut: those are read, and the whole file is kept beside it, since the exit writes the category back.
        bool damaged = false;
        const auto tree = TreeFile::readSalvaging (file, damaged);
        if (!tree.isValid() || tree.getType().toString() != name)
        {
            categoryRead[(size_t) i] = setAside (file, "damaged");
            continue;
        }

        if (categoryTree (i) == presets)
            mergeStoredPresets (tree);
        else
            categoryTree (i).copyPropertiesAndChildrenFrom (tree, nullptr);
        categoryRead[(size_t) i] = !damaged || keepCopy (file, "damaged");
    }

    clearCheckedServer (packs);
    clearCheckedServer (audioPacks);

    libraryLoaded = true;
    loadedAnnouncement.triggerAsyncUpdate();
}

void LibraryManager::writeLibraryFiles()
{
    const auto folder = libraryDir();
    if (folder.existsAsFile())
        setAside (folder, "damaged");
    folder.createDirectory();

    for (int i = 0; i < categoryNames().size(); ++i)
        writeCategory (i);

    juce::ValueTree settings ("settings");
    saveSettings (settings);
    TreeFile::write (settings, folder.getChildFile ("Settings"));
}

//==============================================================================
void LibraryManager::loadSettings (juce::ValueTree settings)
{
    settings.getOrCreateChildWithName ("Library", nullptr);
    const auto pathList = settings.getOrCreateChildWithName ("PathList", nullptr);

    for (const auto& entry : pathList)
    {
        const auto path = entry.getProperty ("path").toString();
        if (path.isEmpty() || !juce::File::isAbsolutePath (path))
            continue;

        const juce::File folder (path);
        if (folder.exists())
            libraryPaths.addIfNotAlreadyThere (folder);
    }
}

void LibraryManager::saveSettings (juce::ValueTree settings)
{
    settings.getOrCreateChildWithName ("Library", nullptr);
    auto pathList = settings.getOrCreateChildWithName ("PathList", nullptr);

    for (int i = 0; i < libraryPaths.getNumPaths(); ++i)
    {
        juce::ValueTree entry ("pathType");
        entry.setProperty ("path", libraryPaths[i].getFullPathName(), nullptr);
        pathList.appendChild (entry, nullptr);
    }
}

juce::ValueTree LibraryManager::getNodeWithProp (const juce::Identifier& key, const juce::var& value)
{
    const juce::ScopedLock sl (libraryLock);
    juce::ValueTree found;
    collectNodeWithProp (library, key, value, found);
    return found;
}

juce::ValueTree LibraryManager::getItemWithPath (const juce::String& path)
{
    auto found = getNodeWithProp ("path", path);
    return found.isValid() ? found : getNodeWithProp ("audioFile", path);
}

void LibraryManager::copyMeta (juce::ValueTree record)
{
    const juce::ScopedLock sl (libraryLock);

    juce::ValueTree target;
    if (record.hasProperty ("audioFile"))
        target = getNodeWithProp ("audioFile", record.getProperty ("audioFile"));
    if (!target.isValid() && record.hasProperty ("id"))
        target = getNodeWithProp ("id", record.getProperty ("id"));
    if (!target.isValid())
        return;

    for (int i = 0; i < record.getNumProperties(); ++i)
    {
        const auto name = record.getPropertyName (i);
        target.setProperty (name, record.getProperty (name), nullptr);
    }
}
