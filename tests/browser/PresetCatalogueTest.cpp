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

#include <memory>
#include <optional>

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

    /** Saves the effect's state as the user does: the save panel in its window, a name and tags typed, "save". */
    static bool save (Session& session, const juce::String& name, const juce::String& tags)
    {
        juce::Component::SafePointer<PresetSavePanel> panel (new PresetSavePanel (&session.effect));
        juce::Component::SafePointer<SettingsWindow> window (new SettingsWindow ("Save Preset", panel, 1.25f));
        window->placeOnDesktop();
        cantrel::test::pumpUntil ([&] { return window->isShowing(); }, 3000);
        panel->resized();
        panel->nameEditor.setText (name, true);
        panel->tagsEditor.setText (tags, true);
        panel->saveButton.triggerClick();
        const bool closed = cantrel::test::pumpUntil ([&] { return window == nullptr; }, 3000);
        delete window.getComponent();
        return closed;
    }

    /** The store's record of a preset reaches the product (as a reply to presets/get_preset/ does): the merge
        gives the preset's record its store id, which only the catalogue keeps (a file never holds it). */
    static void storeRecordArrives (Session& session, const juce::String& name, int id)
    {
        juce::ValueTree record ("Preset");
        record.setProperty ("name", name, nullptr);
        record.setProperty ("product_name", "Cantrel", nullptr);
        record.setProperty ("id", id, nullptr);
        session.effect.updateLibraryMeta (record, true);
        const juce::ScopedLock sl (session.library().libraryLock);
        EXPECT_EQ ((int) session.library().getPreset ("Cantrel", name).getProperty ("id", -1), id);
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
