/*
 * Builds single library rows from hand-made nodes and checks their caption, icon, colour, buttons,
 * clicks, menu and drag. Except in the menu and drag tests, the rows need no window: the tests set
 * the hover flag, call the paint or click methods themselves and read the result. Questions a row
 * asks go through one confirmer set on the row class, so an Answers object has to be alive while a
 * button is clicked. Tests that replace the shared library's samples first wait for its reader and
 * scan, then hold its lock for the change.
 */
#include "LibraryViewsWorld.h"

#include "libraryview/LibraryColumn.h"
#include "online/DownloadPaths.h"
#include "presets/PresetTestEffect.h"
#include "support/WebStandIn.h"

using namespace library_test;

namespace
{
// Ends in the same relative path, API/Media/1/loop.wav, that the colour test creates below the
// download directory. Change both together, or the rows there would find no file for this link.
const juce::String previewLink{"https://store.example.test/API/Media/1/loop.wav"};

/** Answers every question the rows ask, and keeps the questions. */
struct Answers
{
    // The confirmer is set on the class, not on one row, so it serves every row clicked while this
    // object lives. The lambda keeps this object's address, so the object must stay where it was
    // built.
    explicit Answers (bool yes)
    {
        CustomTreeComponent::setConfirmer (
            [this, yes] (const juce::String& question, std::function<void (bool)> answer)
            {
                // The question is stored before the answer is given, because the answer may carry
                // out the action at once. The whole exchange happens inside the row's own call, so
                // a test can read the questions right after the click.
                questions.add (question);
                answer (yes);
            });
    }
    // Ends the class's hold on this object. Two of these must not overlap: the one destroyed first
    // would clear the confirmer of the other, which is why the refusing one lives in an inner
    // block below.
    ~Answers() { CustomTreeComponent::setConfirmer (nullptr); }
    juce::StringArray questions;
};

// Gives the row component that the tree shows for an item. It tries the direct children of the
// item's component first, then that component itself, so it works whether or not the row is
// wrapped.
CustomTreeComponent* rowOf (LibraryView& view, juce::TreeViewItem* item)
{
    if (auto* holder = view.getTree().getItemComponent (item))
        for (auto* child : holder->getChildren())
            if (auto* row = dynamic_cast<CustomTreeComponent*> (child))
                return row;
    // An item the tree has no component for gives null here, as a cast of null is null. Callers
    // have to check the result.
    return dynamic_cast<CustomTreeComponent*> (view.getTree().getItemComponent (item));
}
} // namespace

TEST_F (LibraryViewsWorld, RowsTakeTheirCaptionAndIconFromTheNode)
{
    // The captions show the order of choice: a preset with both names takes preset_name ("warm",
    // not "Warm"), and a node without a name or title shows its type. The owned flag turns a
    // preset's folder icon into the tick, and the unknown type "thing" gets the play icon.
    const struct
    {
        juce::ValueTree node;
        juce::String caption;
        juce::DrawablePath* icon;
    } cases[] = {
        {makeNode ("Artist", {{"artist", "X"}}), "X", &sheet.folderIcon},
        {makeNode ("Sample", {{"title", "Kick"}}), "Kick", &sheet.playIcon},
        {makeNode ("Samples", {}), "Samples", &sheet.playIcon},
        {makeNode ("Track", {{"title", "Song"}}), "Song", &sheet.listIcon},
        {makeNode ("Tracks", {}), "Tracks", &sheet.listIcon},
        {makeNode ("Instruments", {}), "Instruments", &sheet.keyboardIcon},
        {makeNode ("effect", {{"name", "Echo"}}), "Echo", &sheet.starIcon},
        {makeNode ("Effects", {}), "Effects", &sheet.starIcon},
        {makeNode ("pack", {{"name", "Pack 2"}}), "Pack 2", &sheet.packIcon},
        {makeNode ("preset", {{"preset_name", "warm"}, {"name", "Warm"}, {"owned", true}}), "warm", &sheet.tickIcon},
        {makeNode ("preset", {{"name", "Cold"}}), "Cold", &sheet.folderIcon},
        {makeNode ("No Pack", {}), "No Pack", &sheet.folderIcon},
        {makeNode ("Presets", {}), "Presets", &sheet.folderIcon},
        {makeNode ("thing", {{"title", "T"}}), "T", &sheet.playIcon},
    };

    for (const auto& c : cases)
    {
        CustomTreeComponent row (c.node);
        // The node's XML is added to the failure text, since all cases share these two lines and
        // would otherwise look alike.
        EXPECT_EQ (row.getLabel(), c.caption) << c.node.toXmlString();
        // Compares the outline alone, so a row may fill the shape with its own colour.
        EXPECT_TRUE (row.getIcon().getPath() == c.icon->getPath()) << c.node.toXmlString();
    }

    // An owned preset's tick keeps the row's own fill.
    CustomTreeComponent owned (makeNode ("preset", {{"preset_name", "a"}, {"owned", true}}));
    EXPECT_EQ (owned.getIcon().getFill().colour, owned.findColour (StyleColourIds::tone1));
}

TEST_F (LibraryViewsWorld, RowsColourTheCaptionByTheirFile)
{
    cantrel::test::useClosedWebRoots();
    // While this file exists, rows with the preview link count as present on disk. It is deleted
    // further down to get the other state.
    const auto full = downloadDirectory().getChildFile ("API/Media/1/loop.wav");
    writeWav (full, 0.1);

    // The expected colours are built from what a row itself finds as text colour, so the test does
    // not depend on the colour scheme in use.
    CustomTreeComponent probe (makeNode ("Sample", {}));
    const auto text = probe.findColour (StyleColourIds::text);

    CustomTreeComponent owned (
        makeNode ("Sample", {{"title", "Loop"}, {"preview_link", previewLink}, {"owned", true}}));
    // There is no mouse here, so the flag is set by hand. It must be set before
    // updateStateForPaint, which returns the caption colour and also shows or hides the buttons.
    owned.isHovered = true;
    // Owned and on disk gives an even mix of the text colour and green-yellow, with delete offered
    // instead of buy.
    EXPECT_EQ (owned.updateStateForPaint(), text.interpolatedWith (juce::Colours::greenyellow, 0.5f));
    EXPECT_FALSE (owned.getBuyButton().isVisible());
    EXPECT_TRUE (owned.getDeleteButton().isVisible());

    CustomTreeComponent unowned (makeNode ("Sample", {{"title", "Loop"}, {"preview_link", previewLink}}));
    unowned.isHovered = true;
    // The same file without the owned flag: the mix is with goldenrod, and the buy button appears.
    EXPECT_EQ (unowned.updateStateForPaint(), text.interpolatedWith (juce::Colours::goldenrod, 0.5f));
    EXPECT_TRUE (unowned.getBuyButton().isVisible());
    // The flag alone changes nothing visible; the next update applies it and hides the button
    // again.
    unowned.isHovered = false;
    (void) unowned.updateStateForPaint();
    EXPECT_FALSE (unowned.getBuyButton().isVisible());

    // The file goes before the next row is built, so that row sees it missing from the start.
    full.deleteFile();
    CustomTreeComponent missing (makeNode ("Sample", {{"title", "Loop"}, {"preview_link", previewLink}}));
    missing.isHovered = true;
    // Without the file the caption is the text colour at 0.6 of its brightness, and the row offers
    // the download.
    EXPECT_EQ (missing.updateStateForPaint(), text.withMultipliedBrightness (0.6f));
    EXPECT_TRUE (missing.getDownloadButton().isVisible());

    // A category stands for no single file, so even a hovered one offers no delete.
    CustomTreeComponent category (makeNode ("Samples", {}));
    category.isHovered = true;
    (void) category.updateStateForPaint();
    EXPECT_FALSE (category.getDeleteButton().isVisible());
}

TEST_F (LibraryViewsWorld, ARowAsksAboutAnUnknownIdOnceHoweverOftenItPaints)
{
    // Has to run before the first paint, so that the row's question reaches a server that records
    // it.
    cantrel::test::WebStandIn standIn;
    ASSERT_TRUE (standIn.isRunning());

    CustomTreeComponent row (makeNode ("Sample", {{"title", "Unknown"}, {"id", 424242}}));
    // The same size as the image below, so a paint covers the whole row.
    row.setSize (200, 20);
    juce::Image image (juce::Image::ARGB, 200, 20, true);
    // Painting into an image runs the real paint code without a window.
    for (int i = 0; i < 100; ++i)
    {
        juce::Graphics g (image);
        row.paintEntireComponent (g, true);
    }

    // The row does ask (the library queues the question), and a hundred paints ask no more than that once.
    const auto asked = [&] { return standIn.requestsTo ("clip/get_audio_info/"); };
    ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return !asked().isEmpty(); }, 10000));
    // A second request could still be on its way when the first is seen. Half a second of message
    // loop gives it time to arrive and fail the count.
    cantrel::test::pumpFor (500);
    // Stops the test on a wrong count, because the next line reads element 0.
    ASSERT_EQ (asked().size(), 1);
    EXPECT_EQ (cantrel::test::WebStandIn::field (asked()[0], "id"), "424242");
    const auto caption = row.updateStateForPaint();
    EXPECT_EQ (caption, row.findColour (StyleColourIds::text).interpolatedWith (juce::Colours::red, 0.5f));
}

TEST_F (LibraryViewsWorld, DeleteAsksFirstAndTrashesOnlyDownloadedFiles)
{
    auto* library = shared->getLibrary();
    // Both waits come before the samples are emptied, otherwise a late reader or scan could add
    // entries to the list the test counts.
    ASSERT_TRUE (library->waitForReader (10000));
    ASSERT_TRUE (library->waitForScan (10000));

    // One file lies in the download directory, the other in a scanned folder. That difference
    // decides whether deleting a row also removes the file.
    const auto downloaded = writeWav (downloadDirectory().getChildFile ("API/Media/1/gone.wav"), 0.1);
    const auto own = writeWav (scanRoot().getChildFile ("mine.wav"), 0.1);
    {
        // Held for the swap alone and released at the end of the block, before any row acts on the
        // library.
        const juce::ScopedLock sl (library->libraryLock);
        library->samples.removeAllChildren (nullptr);
        for (const auto& file : {downloaded, own})
            library->samples.appendChild (
                makeNode ("Sample", {{"title", file.getFileNameWithoutExtension()}, {"path", file.getFullPathName()}}),
                nullptr);
    }

    // Stands for the artist group of a view. It holds copies because a tree node can have one
    // parent at a time, so a delete has to remove both the copy here and the library's own record.
    juce::ValueTree group ("Artist");
    for (const auto& child : library->samples)
        group.appendChild (child.createCopy(), nullptr);

    {
        // A refusal asks one question, which names the item, and leaves the file, the group and
        // the library as they were.
        Answers no (false);
        CustomTreeComponent row (group.getChild (0));
        row.buttonClicked (&row.getDeleteButton());
        ASSERT_EQ (no.questions.size(), 1);
        EXPECT_TRUE (no.questions[0].contains ("gone"));
    }
    EXPECT_TRUE (downloaded.existsAsFile());
    EXPECT_EQ (group.getNumChildren(), 2);
    EXPECT_EQ (library->samples.getNumChildren(), 2);

    // Lives to the end of the test and so confirms both deletes that follow.
    Answers yes (true);
    {
        CustomTreeComponent row (group.getChild (0));
        row.buttonClicked (&row.getDeleteButton());
    }
    EXPECT_FALSE (downloaded.existsAsFile());
    EXPECT_EQ (group.getNumChildren(), 1);
    EXPECT_FALSE (library->getItemWithPath (downloaded.getFullPathName()).isValid());

    {
        // The first delete moved the remaining node up, so child 0 is now the user's own file.
        CustomTreeComponent row (group.getChild (0));
        row.buttonClicked (&row.getDeleteButton());
    }
    // The file outside the download directory stays on disk, though its entries leave the group
    // and the library.
    EXPECT_TRUE (own.existsAsFile());
    EXPECT_EQ (group.getNumChildren(), 0);
    EXPECT_EQ (library->samples.getNumChildren(), 0);
}

TEST_F (LibraryViewsWorld, BuyShowsThePriceAndAsksFirst)
{
    cantrel::test::useClosedWebRoots();
    // With nobody logged in, a confirmed purchase ends in the "Not Logged In!" message. That
    // message is how the test tells whether the purchase went ahead.
    shared->logout();

    {
        Answers no (false);
        CustomTreeComponent row (makeNode ("sample", {{"title", "Loop"}, {"id", 77}, {"price", 4.5}}));
        row.buttonClicked (&row.getBuyButton());
        ASSERT_EQ (no.questions.size(), 1);
        // The price 4.5 has to appear with two decimals.
        EXPECT_TRUE (no.questions[0].contains ("$4.50"));
    }
    // The message may arrive later than the click, so the loop runs for a while before its absence
    // means anything.
    cantrel::test::pumpFor (100);
    EXPECT_FALSE (getMessages().contains ("Not Logged In!"));

    Answers yes (true);
    // Not in an inner block, so the row outlives the wait for the message.
    CustomTreeComponent row (makeNode ("sample", {{"title", "Loop"}, {"id", 77}, {"price", 4.5}}));
    row.buttonClicked (&row.getBuyButton());
    EXPECT_TRUE (cantrel::test::pumpUntil ([&] { return getMessages().contains ("Not Logged In!"); }, 2000));
}

TEST_F (LibraryViewsWorld, RowsLoadPresetsIntoTheirOwnViewsProcessor)
{
    presets_test::PresetTestEffect alpha ("Alpha"), beta ("Beta");
    presets_test::writePresetFile (alpha, presetDir().getChildFile ("Alpha/User/Warm.fx"),
                                   presets_test::presetAttributes ("Warm", "User"));
    const auto node = makeNode ("preset", {{"preset_name", "Warm"}, {"name", "Warm"}});

    // Both views are open at once, so a row that went by some open view instead of its own
    // processor could load into beta.
    LibraryView alphaView (&alpha);
    LibraryView betaView (&beta);

    CustomTreeComponent row (node, &alpha);
    // A made-up left-out-of-window event with a click count of 2, handed straight to the handler.
    row.mouseDoubleClick (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 1.0f, 0.0f, 0.0f,
                                            0.0f, 0.0f, &row, &row, juce::Time::getCurrentTime(), {},
                                            juce::Time::getCurrentTime(), 2, false));
    EXPECT_EQ (alpha.getCurrentPresetName(), "Warm");
    EXPECT_NE (beta.getCurrentPresetName(), "Warm");

    std::unique_ptr<presets_test::PresetTestEffect> gone (new presets_test::PresetTestEffect ("Gone"));
    CustomTreeComponent orphan (node, gone.get());
    // The row was given a pointer to this processor and now outlives it. The double click must
    // notice that, and must not turn to beta instead.
    gone.reset();
    orphan.mouseDoubleClick (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 1.0f, 0.0f,
                                               0.0f, 0.0f, 0.0f, &orphan, &orphan, juce::Time::getCurrentTime(), {},
                                               juce::Time::getCurrentTime(), 2, false));
    EXPECT_NE (beta.getCurrentPresetName(), "Warm");
}

TEST_F (LibraryViewsWorld, ServerDeleteRemovesExactlyThePresetsOwnFile)
{
    cantrel::test::useClosedWebRoots();
    presets_test::PresetTestEffect effect ("Alpha");
    // Same preset name in two packs: the pack has to be part of the path, or the wrong file could
    // go.
    const auto target = presetDir().getChildFile ("Alpha/Pack A/Warm.fx");
    const auto other = presetDir().getChildFile ("Alpha/Pack B/Warm.fx");
    for (const auto& file : {target, other})
        presets_test::writePresetFile (effect, file, presets_test::presetAttributes ("Warm"));

    juce::ValueTree pack ("pack");
    pack.appendChild (makeNode ("preset", {{"preset_name", "Warm"}, {"pack", "Pack A"}, {"id", 9}}), nullptr);
    // Taken as plain path text below Pack B, this name gives Alpha/Pack B/../Pack B/Warm.fx, which
    // is the other file itself. Its survival shows that a name which climbs out of its folder
    // deletes nothing.
    pack.appendChild (makeNode ("preset", {{"preset_name", "../Pack B/Warm"}, {"pack", "Pack B"}, {"id", 10}}),
                      nullptr);

    CustomTreeComponent row (pack.getChild (0), &effect);
    row.deleteFromServer();
    EXPECT_FALSE (target.existsAsFile());
    EXPECT_TRUE (other.existsAsFile());
    EXPECT_EQ (pack.getNumChildren(), 1);

    // The first node has left the pack, so child 0 is now the one with the climbing name.
    CustomTreeComponent climbing (pack.getChild (0), &effect);
    climbing.deleteFromServer();
    EXPECT_TRUE (other.existsAsFile());
}

TEST_F (LibraryViewsWorld, OnlyAdministratorsGetTheRowMenu)
{
    CustomTreeComponent row (makeNode ("Sample", {{"title", "Kick"}, {"id", 5}}));
    row.setSize (200, 20);
    // Calls the handler directly with both the right button and the popup flag set, so it counts
    // as a menu click on each platform.
    const auto rightClick = [&]
    {
        row.mouseDown (juce::MouseEvent (
            juce::Desktop::getInstance().getMainMouseSource(), {},
            juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier | juce::ModifierKeys::popupMenuClickModifier),
            1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &row, &row, juce::Time::getCurrentTime(), {}, juce::Time::getCurrentTime(), 1,
            false));
    };

    shared->getUserData().setProperty ("email", "keeper@example.org", nullptr);
    // The user has an address but the list of identities is empty, so the click must open nothing.
    shared->getSettingsFor ("Maintainers").setProperty ("identities", "", nullptr);
    rightClick();
    // The call closes open menus and tells whether there were any, so it is both the check and the
    // clean-up.
    EXPECT_FALSE (juce::PopupMenu::dismissAllActiveMenus());

    if (!haveDisplay())
    {
        // The skip leaves the test at once, so the address has to be taken out of the shared user
        // data first.
        shared->getUserData().removeProperty ("email", nullptr);
        GTEST_SKIP() << "no display";
    }
    // Now the same address is listed, and the same click has to open a menu.
    shared->getSettingsFor ("Maintainers").setProperty ("identities", "keeper@example.org", nullptr);
    ASSERT_TRUE (showInWindow (row));
    rightClick();
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus());
    // A dismissed menu's window goes at the next message loop turn: the test waits for it.
    EXPECT_TRUE (cantrel::test::pumpUntil ([] { return !juce::PopupMenu::dismissAllActiveMenus(); }, 3000));
    shared->getSettingsFor ("Maintainers").setProperty ("identities", "", nullptr);
    shared->getUserData().removeProperty ("email", nullptr);
    row.removeFromDesktop();
}

TEST_F (LibraryViewsWorld, ADragStartsAfterFivePixelsAndCarriesThePath)
{
    if (!haveDisplay())
        GTEST_SKIP() << "no display";

    auto* library = shared->getLibrary();
    ASSERT_TRUE (library->waitForReader (10000));
    ASSERT_TRUE (library->waitForScan (10000));
    {
        const juce::ScopedLock sl (library->libraryLock);
        library->samples.removeAllChildren (nullptr);
        library->samples.appendChild (
            makeNode ("Sample", {{"title", "Kick"}, {"artist", "X"}, {"path", "/music/k.wav"}}), nullptr);
    }

    // Lets pending change messages arrive before the view exists. A rebuild later on would delete
    // the tree items whose pointers are kept below.
    cantrel::test::pumpFor (100);
    LibraryView view (nullptr);
    view.setSize (300, 200);
    ASSERT_TRUE (showInWindow (view));
    auto* samples = dynamic_cast<LibraryTreeItem*> (view.getRootItem()->getSubItem (0));
    ASSERT_NE (samples, nullptr);
    // Opened from the top down, because the items below a node are made when it opens: Samples,
    // then artist X, then Kick.
    samples->setOpen (true);
    samples->getSubItem (0)->setOpen (true);
    auto* kick = samples->getSubItem (0)->getSubItem (0);
    // The tree needs a turn of the message loop to lay out its row components, which rowOf looks
    // for.
    cantrel::test::pumpFor (200);

    auto* row = rowOf (view, kick);
    ASSERT_NE (row, nullptr);
    EXPECT_EQ (row->getLabel(), "Kick");

    auto* peer = view.getPeer();
    // The peer takes positions relative to its own component, so the row's centre is converted to
    // that.
    const auto start = peer->getComponent().getLocalPoint (row, row->getLocalBounds().getCentre()).toFloat();
    // Sends events through the window's peer, the way real input comes in, so that the drag
    // container sees a true mouse source.
    const auto send = [&] (juce::Point<float> at, juce::ModifierKeys mods)
    {
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, mods, 1.0f, 0.0f,
                                juce::Time::currentTimeMillis());
    };
    const auto down = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);

    // A move, a press, then two drags measured from the press point: 4 pixels must not start a
    // drag, 5 must.
    send (start, {});
    send (start, down);
    send (start + juce::Point<float> (4.0f, 0.0f), down);
    EXPECT_FALSE (view.isDragAndDropActive());
    send (start + juce::Point<float> (5.0f, 0.0f), down);
    EXPECT_TRUE (view.isDragAndDropActive());
    EXPECT_EQ (view.getCurrentDragDescription().toString(), "/music/k.wav");
    // No button in the modifiers means the mouse was released.
    send (start + juce::Point<float> (5.0f, 0.0f), {});
    // The drag image animates away after the release; the view that owns it must outlive that.
    EXPECT_TRUE (cantrel::test::pumpUntil ([&] { return !view.isDragAndDropActive(); }, 3000));
    cantrel::test::pumpFor (500);

    {
        const juce::ScopedLock sl (library->libraryLock);
        library->samples.removeAllChildren (nullptr);
    }
    view.removeFromDesktop();
}
