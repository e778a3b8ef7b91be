#include "BrowserTestWorld.h"

#include "browser/PresetSavePanel.h"
#include "browser/SearchCols.h"
#include "core/Trash.h"
#include "core/TreeFile.h"
#include "online/WebApiSettings.h"
#include "support/WebStandIn.h"
#include "support/WindowServer.h"
#include "ui/DisplayWindow.h"
#include "ui/SettingsWindow.h"

#include <atomic>
#include <iostream>
#include <memory>
#include <optional>
#include <thread>

using namespace browser_test;

namespace
{
/** One run of the product over the test's HOME: the process's shared data (whose library reads the catalogue
    when it is made and writes it when it goes) and the product's master effect. Ending it is quitting. */
struct Session
{
    Session()
    {
        effect.setAsMasterProcessor (true);
        shared->uiPainted.store (true);
        API_Adaptor::setUserData (shared->getUserData());
        shared->getLibrary()->waitForReader (10000);
    }

    /** Quits: nothing but this run may hold the shared data (a toast still up would), or it would outlive it. */
    ~Session()
    {
        effectHolder.reset();
        cantrel::test::closeToasts();
        cantrel::test::pumpFor (50);
        EXPECT_EQ (shared.getReferenceCount(), 1) << "something else keeps this run's shared data alive";
    }

    LibraryManager& library() { return *shared->getLibrary(); }

    juce::SharedResourcePointer<MySharedData> shared;
    std::unique_ptr<BrowserTestEffect> effectHolder = std::make_unique<BrowserTestEffect>();
    BrowserTestEffect& effect = *effectHolder;
};

/** What the browser lists under "All" for a search text, as the user searches: the text committed in the
    search box, the local presets only (the store holds copies of what is uploaded, which are not the point). */
struct Browse
{
    explicit Browse (InternalPlugin& effect)
        : panel (&effect)
    {
        panel.onlineButton.triggerClick();
        settle();
    }

    void search (const juce::String& text)
    {
        panel.searchBox.setText (text, juce::sendNotificationSync);
        settle();
    }

    /** Waits for the search and the refreshes it starts to end (a refresh that changed a record searches again). */
    void settle()
    {
        for (int i = 0; i < 3; ++i)
        {
            cantrel::test::pumpUntil ([&] { return !panel.isLocalSearchRunning(); }, 10000);
            cantrel::test::pumpFor (150);
        }
    }

    juce::StringArray names() const { return itemNames (panel.results, "All"); }

    /** A copy of the listed item of that name (invalid when none). */
    juce::ValueTree item (const juce::String& name) const
    {
        const juce::ScopedLock sl (SearchLayout::searchLock);
        for (const auto& entry :
             panel.results.getChildWithName ("packs").getChildWithProperty ("name", "All").getChildWithName ("presets"))
            if (entry.getProperty ("name").toString() == name)
                return entry.createCopy();
        return {};
    }

    bool waitFor (const juce::String& name, int timeoutMs = 5000)
    {
        return cantrel::test::pumpUntil ([&] { return names().contains (name); }, timeoutMs);
    }

    SearchLayout panel;
};

juce::File userFile (const juce::String& name)
{
    return presetDir().getChildFile ("Cantrel").getChildFile ("User").getChildFile (name + ".fx");
}

/** The disk as a process killed at this instant leaves it: the preset folders and the library's files. */
class DiskAtKill
{
public:
    explicit DiskAtKill (const juce::String& name)
        : place (cantrel::test::testHome().getChildFile ("kill-" + name))
    {
        place.deleteRecursively();
    }

    ~DiskAtKill() { place.deleteRecursively(); }

    void keep (const juce::File& folder) const
    {
        const auto copy = place.getChildFile (folder.getFileName());
        copy.deleteRecursively();
        if (folder.isDirectory())
            folder.copyDirectoryTo (copy);
        else
            copy.createDirectory();
    }

    /** Puts back what was kept: whatever the process wrote later (its exit above all) never happened. */
    void restore (const juce::File& folder) const
    {
        folder.deleteRecursively();
        place.getChildFile (folder.getFileName()).copyDirectoryTo (folder);
    }

private:
    juce::File place;
};

juce::ValueTree storedRecord (const juce::String& name)
{
    const auto stored = TreeFile::read (libraryDir().getChildFile ("Presets"));
    return stored.getChildWithName ("Cantrel").getChildWithProperty ("name", name);
}

/** Saves the effect's state as the user does: the save panel in its window, a name and tags typed, "save". */
bool save (Session& session, const juce::String& name, const juce::String& tags, juce::String* what = nullptr)
{
    juce::Component::SafePointer<PresetSavePanel> panel (new PresetSavePanel (&session.effect));
    juce::Component::SafePointer<SettingsWindow> window (new SettingsWindow ("Save Preset", panel, 1.25f));
    juce::StringArray said;
    const auto show = panel->showMessage;
    panel->showMessage = [&said, show] (const juce::String& text)
    {
        said.add (text);
        show (text);
    };
    window->placeOnDesktop();
    const bool shown = cantrel::test::pumpUntil ([&] { return window->isShowing(); }, 3000);
    panel->resized();
    panel->nameEditor.setText (name, true);
    panel->tagsEditor.setText (tags, true);
    const bool enabled = panel->saveButton.isEnabled();
    panel->saveButton.triggerClick();
    const bool closed = cantrel::test::pumpUntil ([&] { return window == nullptr; }, 3000);
    if (what != nullptr)
        *what = juce::String ("window ") + (shown ? "shown" : "not shown") + ", save "
                + (enabled ? "enabled" : "disabled") + ", the panel said: " + said.joinIntoString (" | ");
    delete window.getComponent();
    return closed;
}

/** The store's record of a preset reaches the product (as a reply to presets/get_preset/ does): the merge
    gives the preset's record its store id, which only the catalogue keeps (a file never holds it). */
void storeRecordArrives (Session& session, const juce::String& name, int id)
{
    juce::ValueTree record ("Preset");
    record.setProperty ("name", name, nullptr);
    record.setProperty ("product_name", "Cantrel", nullptr);
    record.setProperty ("id", id, nullptr);
    session.effect.updateLibraryMeta (record, true);
    const juce::ScopedLock sl (session.library().libraryLock);
    EXPECT_EQ ((int) session.library().getPreset ("Cantrel", name).getProperty ("id", -1), id);
}
} // namespace

/** A user signed in (an administrator of the store stand-in, so that uploads are taken and answered with an
    id); the toasts are recorded. Each test starts and ends its own sessions: none is held by the fixture. */
class PresetCatalogue : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!DisplayWindow::canShowWindows())
            GTEST_SKIP() << "no display";
        ASSERT_TRUE (standIn.isRunning());
        WebApiSettings::setRoots (standIn.apiRoot(), standIn.siteRoot());
        standIn.seed (R"({"users":[{"email":"keeper@example.test","password":"pw","name":"Keeper","role":"admin"},)"
                      R"({"email":"plain@example.test","password":"pw","name":"Plain"}]})");
        API_Adaptor::setMessageRecorder (
            [this] (const juce::String& text)
            {
                const juce::ScopedLock sl (lock);
                messages.add (text);
            });
    }

    void TearDown() override
    {
        API_Adaptor::setMessageRecorder (nullptr);
        WebIdentity::clearToken();
        cantrel::test::useClosedWebRoots();
    }

    /** Signs in; the store takes the uploads of its administrator only (a plain user's presets have no store id). */
    void signIn (Session& session, const juce::String& email = "keeper@example.test")
    {
        // The shared data takes the web settings of its product when it is made.
        WebApiSettings::setRoots (standIn.apiRoot(), standIn.siteRoot());
        API_Adaptor adaptor;
        const auto reply = adaptor.customer_Login (email, "pw");
        ASSERT_TRUE (WebIdentity::getToken().isNotEmpty());
        auto user = session.shared->getUserData();
        user.setProperty ("email", email, nullptr);
        user.setProperty ("id", reply.getProperty ("id"), nullptr);
        user.setProperty ("userId", reply.getProperty ("id"), nullptr);
    }

    juce::StringArray getMessages()
    {
        const juce::ScopedLock sl (lock);
        return messages;
    }

    cantrel::test::WebStandIn standIn;
    juce::CriticalSection lock;
    juce::StringArray messages;
};

TEST_F (PresetCatalogue, ASavedPresetIsTheLibrarysAtOnceAndListedWhetherTheBrowserWasOpenedBeforeOrNot)
{
    for (const bool openedBefore : {false, true})
    {
        SCOPED_TRACE (openedBefore ? "browser opened before the save" : "first thing in the session");
        presetDir().deleteRecursively();
        StyleScope style;
        Session session;
        signIn (session);

        std::unique_ptr<Browse> browser;
        if (openedBefore)
            browser = std::make_unique<Browse> (session.effect);

        ASSERT_TRUE (save (session, "X", "bright"));
        {
            const juce::ScopedLock sl (session.library().libraryLock);
            const auto record = session.library().getPreset ("Cantrel", "X");
            EXPECT_EQ (record.getProperty ("path").toString(), userFile ("X").getFullPathName());
            EXPECT_EQ (record.getProperty ("tags").toString(), "bright");
        }

        if (browser == nullptr)
            browser = std::make_unique<Browse> (session.effect);
        EXPECT_TRUE (browser->waitFor ("X")) << browser->names().joinIntoString (", ");
        browser->search ("X");
        EXPECT_TRUE (browser->waitFor ("X")) << browser->names().joinIntoString (", ");
        EXPECT_EQ (browser->item ("X").getProperty ("path").toString(), userFile ("X").getFullPathName());
        browser.reset();
    }
}

TEST_F (PresetCatalogue, PresetsSavedBeforeAKillAreListedAfterTheRestartAndStayListedAfterANormalQuit)
{
    StyleScope style;
    DiskAtKill disk ("before-write");
    {
        Session session;
        signIn (session);
        // Killed after the preset files were written and before any catalogue write: the catalogue on disk is
        // the one the session started with.
        disk.keep (libraryDir());
        ASSERT_TRUE (save (session, "Alpha", "first"));
        ASSERT_TRUE (save (session, "Beta", "other"));
        disk.keep (presetDir());
    }
    disk.restore (libraryDir());
    disk.restore (presetDir());

    for (int run = 0; run < 2; ++run)
    {
        SCOPED_TRACE (run == 0 ? "the start after the kill" : "the start after a normal quit");
        Session session;
        Browse browser (session.effect);
        EXPECT_TRUE (browser.waitFor ("Alpha")) << browser.names().joinIntoString (", ");
        EXPECT_TRUE (browser.names().contains ("Beta")) << browser.names().joinIntoString (", ");
        browser.search ("Alpha");
        EXPECT_EQ (browser.names(), juce::StringArray ("Alpha"));
        EXPECT_EQ (browser.item ("Alpha").getProperty ("tags").toString(), "first");
        EXPECT_EQ (browser.item ("Alpha").getProperty ("path").toString(), userFile ("Alpha").getFullPathName());
    }
}

TEST_F (PresetCatalogue, TheCatalogueIsOnDiskSoonAfterASaveSoAKillKeepsWhatOnlyTheCatalogueKnows)
{
    StyleScope style;
    DiskAtKill disk ("after-write");
    int storeId = -1;
    {
        Session session;
        signIn (session);
        ASSERT_TRUE (save (session, "Echo", "soft"));
        storeId = 4242;
        storeRecordArrives (session, "Echo", storeId);
        // The catalogue reaches the disk without the session ending.
        EXPECT_TRUE (cantrel::test::pumpUntil (
            [&] { return (int) storedRecord ("Echo").getProperty ("id", -1) == storeId; }, 5000));
        disk.keep (libraryDir());
        disk.keep (presetDir());
    }
    disk.restore (libraryDir());
    disk.restore (presetDir());

    EXPECT_EQ (storedRecord ("Echo").getProperty ("path").toString(), userFile ("Echo").getFullPathName());
    Session session;
    Browse browser (session.effect);
    ASSERT_TRUE (browser.waitFor ("Echo"));
    EXPECT_EQ ((int) browser.item ("Echo").getProperty ("id", -1), storeId);
}

TEST_F (PresetCatalogue, TwoLibrariesOverOneHomeKeepEachOthersPresetsWhicheverQuitsLast)
{
    for (const bool productQuitsFirst : {true, false})
    {
        SCOPED_TRACE (productQuitsFirst ? "the saving process quits first" : "the other process quits first");
        presetDir().deleteRecursively();
        libraryDir().deleteRecursively();
        StyleScope style;
        int storeId = -1;
        {
            std::optional<Session> session;
            session.emplace();
            signIn (*session);

            // The other process: a library that read the same catalogue, and a preset of its own, whose store id
            // only its catalogue knows.
            auto other = std::make_unique<LibraryManager>();
            ASSERT_TRUE (other->waitForReader (10000));
            {
                const auto file = userFile ("Bravo");
                file.getParentDirectory().createDirectory();
                file.replaceWithText (R"(<?xml version="1.0" encoding="UTF-8"?>)"
                                      "\n<Preset name=\"Bravo\" pack=\"User\" product_name=\"Cantrel\"/>\n");
                const juce::ScopedLock sl (other->libraryLock);
                juce::ValueTree bravo ("Preset");
                bravo.setProperty ("name", "Bravo", nullptr);
                bravo.setProperty ("pack", "User", nullptr);
                bravo.setProperty ("id", 909, nullptr);
                bravo.setProperty ("path", file.getFullPathName(), nullptr);
                other->getPresetsListFor ("Cantrel").appendChild (bravo, nullptr);
            }

            ASSERT_TRUE (save (*session, "Echo", "soft"));
            storeId = 4242;
            storeRecordArrives (*session, "Echo", storeId);

            if (productQuitsFirst)
            {
                session.reset();
                other.reset();
            }
            else
            {
                other.reset();
                session.reset();
            }
        }

        Session session;
        Browse browser (session.effect);
        ASSERT_TRUE (browser.waitFor ("Echo")) << browser.names().joinIntoString (", ");
        ASSERT_TRUE (browser.waitFor ("Bravo")) << browser.names().joinIntoString (", ");
        EXPECT_EQ ((int) browser.item ("Echo").getProperty ("id", -1), storeId);
        EXPECT_EQ ((int) browser.item ("Bravo").getProperty ("id", -1), 909);
    }
}

TEST_F (PresetCatalogue, ANameThatDiffersOnlyInCaseReplacesTheOlderPresetWhichGoesToTheTrash)
{
    StyleScope style;
    Session session;
    signIn (session);
    ASSERT_TRUE (save (session, "Alpha", "first"));
    const auto older = userFile ("Alpha").loadFileAsString();
    ASSERT_TRUE (older.contains ("first"));
    ASSERT_TRUE (save (session, "ALPHA", "second"));

    // One preset, one file: the older one is in the trash, whole, and the user was told.
    EXPECT_FALSE (userFile ("Alpha").existsAsFile());
    EXPECT_TRUE (userFile ("ALPHA").existsAsFile());
    const auto inTrash = cantrel::trash::homeTrash().getChildFile ("files").getChildFile ("Alpha.fx");
    EXPECT_EQ (inTrash.loadFileAsString(), older);
    EXPECT_TRUE (cantrel::test::pumpUntil (
        [&] { return getMessages().contains ("Saved; the older copy in \"User\" is in the trash"); }, 3000))
        << getMessages().joinIntoString (" | ");

    // The browser lists it once, by its new spelling, with its own tags, and loads its own file.
    Browse browser (session.effect);
    browser.search ("alpha");
    EXPECT_EQ (browser.names(), juce::StringArray ("ALPHA"));
    EXPECT_EQ (browser.item ("ALPHA").getProperty ("tags").toString(), "second");
    EXPECT_EQ (browser.item ("ALPHA").getProperty ("path").toString(), userFile ("ALPHA").getFullPathName());

    session.effect.clearMetaAndState();
    session.effect.loadPreset ("Alpha", true);
    EXPECT_EQ (session.effect.getCurrentMetadata().getProperty ("tags").toString(), "second");
    EXPECT_TRUE (session.effect.getPresetsList().contains ("ALPHA"));
    EXPECT_FALSE (session.effect.getPresetsList().contains ("Alpha"));
}

TEST_F (PresetCatalogue, APresetWhoseFileWasDeletedOutsideIsRefusedWithAMessageAndLeavesTheBrowser)
{
    StyleScope style;
    Session session;
    // Its uploads are refused: the presets are the user's alone, with no copy in the store to fetch.
    signIn (session, "plain@example.test");
    ASSERT_TRUE (save (session, "Gone", "lost"));
    ASSERT_TRUE (save (session, "Kept", "here"));
    cantrel::test::pumpFor (300);

    auto browser = std::make_unique<Browse> (session.effect);
    ASSERT_TRUE (browser->waitFor ("Gone"));
    ASSERT_TRUE (showInWindow (browser->panel));
    browser->panel.setBounds (0, 0, 900, 600);
    SearchCols::PresetColumn::PresetItem* row = nullptr;
    cantrel::test::pumpUntil (
        [&]
        {
            browser->panel.cols.refreshUI();
            row = nullptr;
            for (auto* item : browser->panel.cols.presetColumn.items)
                if (item->item.getProperty ("name").toString() == "Gone")
                    row = item;
            return row != nullptr;
        },
        5000);
    ASSERT_NE (row, nullptr);
    ASSERT_TRUE (userFile ("Gone").deleteFile());

    // The row still shown is double-clicked with the pointer: nothing loads, and the user hears why.
    cantrel::test::WindowServer hands;
    ASSERT_TRUE (hands.isOpen());
    cantrel::test::pumpFor (300); // the window manager has placed what was mapped
    hands.moveOnto (*row, row->getLocalBounds());
    hands.doubleClick();
    cantrel::test::pumpFor (300);
    hands.park();
    EXPECT_EQ (session.effect.getCurrentPresetName(), "Kept");
    EXPECT_TRUE (cantrel::test::pumpUntil (
        [&] { return getMessages().contains ("Preset Gone Is Missing: Its File Was Removed"); }, 3000))
        << getMessages().joinIntoString (" | ");
    EXPECT_TRUE (standIn.requestsTo ("presets/download_preset/").isEmpty());

    // Opened again, the browser no longer lists it.
    browser = std::make_unique<Browse> (session.effect);
    EXPECT_TRUE (browser->waitFor ("Kept"));
    EXPECT_FALSE (browser->names().contains ("Gone")) << browser->names().joinIntoString (", ");
}

TEST_F (PresetCatalogue, AFileDeletedWhileTheProductWasClosedIsNotListedAtTheNextStart)
{
    StyleScope style;
    {
        Session session;
        signIn (session, "plain@example.test");
        ASSERT_TRUE (save (session, "Gone", "lost"));
        ASSERT_TRUE (save (session, "Kept", "here"));
        cantrel::test::pumpFor (300);
    }
    ASSERT_TRUE (storedRecord ("Gone").isValid());
    ASSERT_TRUE (userFile ("Gone").deleteFile());

    Session session;
    ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return session.effect.presetSearcher->isDeepRefreshDone(); }, 10000));
    Browse browser (session.effect);
    EXPECT_TRUE (browser.waitFor ("Kept"));
    EXPECT_FALSE (browser.names().contains ("Gone")) << browser.names().joinIntoString (", ");
}

//==============================================================================
// The same losses with real processes: this executable is started again as a child in the role of one run of
// the product over the test's HOME. A child saves the presets it is given, says so on its output, and then
// waits either to be killed (SIGKILL: nothing of its exit runs) or for its quit file, when it quits as a user
// does.

namespace
{
/** The child's role ("killed" or "quits"); without it the child's test does nothing. */
constexpr const char* childRoleVariable = "CANTREL_PRESET_CHILD_ROLE";
/** The child's name, in its output and its quit file's name. */
constexpr const char* childNameVariable = "CANTREL_PRESET_CHILD_NAME";
/** What the child saves: "name:tags" or "name:tags:store id", separated by ";". */
constexpr const char* childSavesVariable = "CANTREL_PRESET_CHILD_SAVES";

constexpr const char* childTest = "PresetCatalogueChild.SavesItsPresetsThenWaitsToBeKilledOrToQuit";

/** The longest a child takes to start and save, or to quit: far above its time, so that only a hang reaches it. */
constexpr int childStepMs = 60000;

juce::File quitFileOf (const juce::String& child)
{
    return cantrel::test::testHome().getChildFile ("children").getChildFile (child + ".quit");
}

juce::String childLine (const juce::String& child, const juce::String& what) { return "child " + child + ": " + what; }

/** One child process. Its output is read on a thread of its own as it comes (a read waits for the child), so
    that every wait here has a limit; the process is killed, at the latest, when this goes. */
class ChildRun
{
public:
    ChildRun (const juce::String& childName, const juce::String& role, const juce::String& saves)
        : name (childName)
    {
        quitFileOf (name).deleteFile();
        const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
        const juce::StringArray command{"env",
                                        "-u",
                                        "GTEST_OUTPUT",
                                        juce::String (cantrel::test::parentHomeVariable) + "="
                                            + cantrel::test::testHome().getFullPathName(),
                                        juce::String (childRoleVariable) + "=" + role,
                                        juce::String (childNameVariable) + "=" + name,
                                        juce::String (childSavesVariable) + "=" + saves,
                                        self.getFullPathName(),
                                        juce::String ("--gtest_filter=") + childTest};
        started = pipe->process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr);
        if (started)
            reader = std::thread (
                [pipe = pipe]
                {
                    char c = 0;
                    while (pipe->process.readProcessOutput (&c, 1) == 1)
                    {
                        const juce::ScopedLock sl (pipe->lock);
                        pipe->output += juce::String::charToString ((juce::juce_wchar) (unsigned char) c);
                    }
                    pipe->ended = true;
                });
    }

    ~ChildRun() { kill(); }

    /** What the child printed so far. */
    juce::String output() const
    {
        const juce::ScopedLock sl (pipe->lock);
        return "--- output of child " + name + " ---\n" + pipe->output + "\n--- end of child " + name + " ---";
    }

    bool said (const juce::String& what) const
    {
        const juce::ScopedLock sl (pipe->lock);
        return juce::StringArray::fromLines (pipe->output).contains (childLine (name, what));
    }

    /** Waits until the child says it (false when it ends or the time passes first). */
    bool waitToSay (const juce::String& what)
    {
        return started
               && cantrel::test::pumpUntil ([&] { return said (what) || !pipe->process.isRunning(); }, childStepMs)
               && said (what);
    }

    /** SIGKILL, then waits for the process to be gone. */
    bool kill()
    {
        if (!started)
            return false;
        started = false;
        pipe->process.kill();
        const bool gone = pipe->process.waitForProcessToFinish (10000);
        endReader();
        return gone;
    }

    /** Tells the child to quit and waits until it has, whole: its test passed and the process ended well. */
    bool quit()
    {
        if (!started)
            return false;
        const auto file = quitFileOf (name);
        file.getParentDirectory().createDirectory();
        file.create();
        const bool ended = cantrel::test::pumpUntil ([&] { return !pipe->process.isRunning(); }, childStepMs);
        if (!ended)
            return false;
        started = false;
        endReader();
        const juce::ScopedLock sl (pipe->lock);
        return pipe->process.getExitCode() == 0 && said ("quit") && pipe->output.contains ("[  PASSED  ] 1 test");
    }

private:
    void endReader()
    {
        if (!reader.joinable())
            return;
        // The pipe ends with the process; were it kept open by something the child started, the reader is
        // left to end with it (it holds what it reads).
        const auto end = juce::Time::getMillisecondCounter() + 5000;
        while (!pipe->ended && juce::Time::getMillisecondCounter() < end)
            juce::Thread::sleep (5);
        if (pipe->ended)
            reader.join();
        else
            reader.detach();
    }

    struct Pipe
    {
        juce::ChildProcess process;
        juce::CriticalSection lock;
        juce::String output;
        std::atomic<bool> ended{false};
    };

    juce::String name;
    std::shared_ptr<Pipe> pipe = std::make_shared<Pipe>();
    bool started = false;
    std::thread reader;
};

struct Saved
{
    const char* name;
    const char* tags;
    int storeId;
};

juce::String savesOf (std::initializer_list<Saved> presets)
{
    juce::StringArray specs;
    for (const auto& p : presets)
        specs.add (juce::String (p.name) + ":" + p.tags + (p.storeId >= 0 ? ":" + juce::String (p.storeId) : ""));
    return specs.joinIntoString (";");
}

/** Every preset is listed by a search of its name, alone, with its own tags and file, and with its store id
    where the catalogue had to keep one. */
void expectListed (Browse& browser, std::initializer_list<Saved> presets, bool withStoreIds)
{
    for (const auto& p : presets)
    {
        SCOPED_TRACE (p.name);
        browser.search (p.name);
        EXPECT_EQ (browser.names().joinIntoString (", ").toStdString(), p.name);
        const auto item = browser.item (p.name);
        EXPECT_EQ (item.getProperty ("tags").toString().toStdString(), p.tags);
        EXPECT_EQ (item.getProperty ("path").toString(), userFile (p.name).getFullPathName());
        if (withStoreIds && p.storeId >= 0)
        {
            EXPECT_EQ ((int) item.getProperty ("id", -1), p.storeId);
        }
    }
}
} // namespace

/** The child's side: one run of the product that saves through the save panel, as the in-process tests do. */
TEST (PresetCatalogueChild, SavesItsPresetsThenWaitsToBeKilledOrToQuit)
{
    const auto role = juce::SystemStats::getEnvironmentVariable (childRoleVariable, {});
    if (role.isEmpty())
        GTEST_SKIP() << "a child process of the preset process tests only";
    ASSERT_TRUE (role == "killed" || role == "quits") << role;
    ASSERT_TRUE (DisplayWindow::canShowWindows());
    const auto name = juce::SystemStats::getEnvironmentVariable (childNameVariable, "child");
    const auto say = [&] (const juce::String& what) { std::cout << childLine (name, what) << std::endl; };

    juce::CriticalSection lock;
    juce::StringArray messages;
    API_Adaptor::setMessageRecorder (
        [&] (const juce::String& text)
        {
            const juce::ScopedLock sl (lock);
            messages.add (text);
        });
    StyleScope style;
    {
        Session session;
        // Signed in, as the save panel asks; the store is out of reach (closed web roots), so a store id comes
        // as the store's reply would bring it.
        session.shared->getUserData().setProperty ("id", 41, nullptr);
        for (const auto& spec : juce::StringArray::fromTokens (
                 juce::SystemStats::getEnvironmentVariable (childSavesVariable, {}), ";", ""))
        {
            const auto fields = juce::StringArray::fromTokens (spec, ":", "");
            juce::String what;
            ASSERT_TRUE (save (session, fields[0], fields[1], &what))
                << spec << "; " << what << "; the product said: " << messages.joinIntoString (" | ")
                << "; loading or saving: " << (session.effect.isLoadingOrSaving() ? "yes" : "no")
                << "; signed in: " << (session.shared->is_Logged_In() ? "yes" : "no");
            if (fields.size() > 2)
                storeRecordArrives (session, fields[0], fields[2].getIntValue());
        }
        say ("saved");

        if (role == "killed")
        {
            cantrel::test::pumpFor (childStepMs);
            FAIL() << "never killed";
        }
        ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return quitFileOf (name).existsAsFile(); }, childStepMs))
            << "never told to quit";
    }
    API_Adaptor::setMessageRecorder (nullptr);
    say ("quit");
}

/** The parent's side: no session of its own runs while its children do, and what they all left in HOME goes. */
class PresetProcesses : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!DisplayWindow::canShowWindows())
            GTEST_SKIP() << "no display";
        before = cantrel::test::testHome().findChildFiles (juce::File::findFilesAndDirectories, false);
    }

    void TearDown() override { startAfresh(); }

    /** Removes what the children and the sessions left in HOME (presets, catalogue, settings, quit files). */
    void startAfresh() const
    {
        for (const auto& entry : cantrel::test::testHome().findChildFiles (juce::File::findFilesAndDirectories, false))
            if (!before.contains (entry))
                entry.deleteRecursively();
    }

    juce::Array<juce::File> before;
};

TEST_F (PresetProcesses, PresetsSavedByAProcessKilledWithSigkillAreListedAtTheNextStartsWithTheirTags)
{
    const std::initializer_list<Saved> presets{{"Alpha", "first", 4242}, {"Beta", "other", -1}};
    for (const bool afterCatalogueWrite : {false, true})
    {
        SCOPED_TRACE (afterCatalogueWrite ? "killed once the catalogue was on disk" : "killed right after the saves");
        startAfresh();
        {
            ChildRun child ("saver", "killed", savesOf (presets));
            ASSERT_TRUE (child.waitToSay ("saved")) << child.output();
            if (afterCatalogueWrite)
            {
                ASSERT_TRUE (cantrel::test::pumpUntil (
                    [] { return storedRecord ("Beta").isValid() && (int) storedRecord ("Alpha")["id"] == 4242; },
                    10000))
                    << "the catalogue did not reach the disk while the process ran\n"
                    << child.output();
            }
            ASSERT_TRUE (child.kill()) << child.output();
            if (!afterCatalogueWrite)
            {
                EXPECT_FALSE (storedRecord ("Beta").isValid())
                    << "the kill came after the catalogue's write: this case meant to kill before it";
            }
        }

        for (int run = 0; run < 2; ++run)
        {
            SCOPED_TRACE (run == 0 ? "the start after the kill" : "the start after a normal quit");
            StyleScope style;
            Session session;
            Browse browser (session.effect);
            EXPECT_TRUE (browser.waitFor ("Alpha")) << browser.names().joinIntoString (", ");
            EXPECT_TRUE (browser.waitFor ("Beta")) << browser.names().joinIntoString (", ");
            // Only the catalogue knows a store id: it is kept when the catalogue was written before the kill.
            expectListed (browser, presets, afterCatalogueWrite);
        }
    }
}

TEST_F (PresetProcesses, TwoProcessesOverOneHomeKeepEachOthersPresetsWhicheverQuitsFirst)
{
    // Several saves each, so that the two processes save and scan their shared folder at the same time.
    const std::initializer_list<Saved> ofA{
        {"Alpha", "first", 4242}, {"Amber", "warm", -1}, {"Aster", "starry", -1}, {"Azure", "sky", -1}};
    const std::initializer_list<Saved> ofB{
        {"Bravo", "second", 909}, {"Basil", "green", -1}, {"Birch", "bark", -1}, {"Blaze", "fire", -1}};
    for (const bool aQuitsFirst : {true, false})
    {
        SCOPED_TRACE (aQuitsFirst ? "A quits, then B" : "B quits, then A");
        startAfresh();
        {
            ChildRun a ("A", "quits", savesOf (ofA));
            ChildRun b ("B", "quits", savesOf (ofB));
            ASSERT_TRUE (a.waitToSay ("saved")) << a.output();
            ASSERT_TRUE (b.waitToSay ("saved")) << b.output();
            auto& first = aQuitsFirst ? a : b;
            auto& second = aQuitsFirst ? b : a;
            ASSERT_TRUE (first.quit()) << first.output();
            ASSERT_TRUE (second.quit()) << second.output();
        }

        StyleScope style;
        Session session;
        Browse browser (session.effect);
        for (const auto& p : ofA)
            EXPECT_TRUE (browser.waitFor (p.name)) << p.name << " in " << browser.names().joinIntoString (", ");
        for (const auto& p : ofB)
            EXPECT_TRUE (browser.waitFor (p.name)) << p.name << " in " << browser.names().joinIntoString (", ");
        // Nothing else: no half-saved file taken for a preset.
        EXPECT_EQ (browser.names().size(), (int) (ofA.size() + ofB.size())) << browser.names().joinIntoString (", ");
        expectListed (browser, ofA, true);
        expectListed (browser, ofB, true);
    }
}

TEST_F (PresetProcesses, AFileRemovedOrRenamedOutsideAfterTheProcessQuitIsListedAsTheFolderHasItAtTheNextStarts)
{
    {
        ChildRun child ("saver", "quits", savesOf ({{"Alpha", "first", -1}, {"Beta", "other", -1}}));
        ASSERT_TRUE (child.waitToSay ("saved")) << child.output();
        ASSERT_TRUE (child.quit()) << child.output();
    }
    ASSERT_TRUE (storedRecord ("Alpha").isValid());
    ASSERT_TRUE (storedRecord ("Beta").isValid());

    // A file manager's work while no process runs: one preset deleted, the other renamed.
    ASSERT_TRUE (userFile ("Alpha").deleteFile());
    ASSERT_TRUE (userFile ("Beta").moveFileTo (userFile ("Gamma")));

    for (int run = 0; run < 2; ++run)
    {
        SCOPED_TRACE (run == 0 ? "the start after the changes" : "the start after a normal quit");
        StyleScope style;
        Session session;
        ASSERT_TRUE (
            cantrel::test::pumpUntil ([&] { return session.effect.presetSearcher->isDeepRefreshDone(); }, 10000));
        Browse browser (session.effect);
        EXPECT_TRUE (browser.waitFor ("Gamma")) << browser.names().joinIntoString (", ");
        EXPECT_FALSE (browser.names().contains ("Alpha")) << browser.names().joinIntoString (", ");
        EXPECT_FALSE (browser.names().contains ("Beta")) << browser.names().joinIntoString (", ");
        EXPECT_EQ (browser.item ("Gamma").getProperty ("tags").toString(), juce::String ("other"));
        EXPECT_EQ (browser.item ("Gamma").getProperty ("path").toString(), userFile ("Gamma").getFullPathName());
    }
}
