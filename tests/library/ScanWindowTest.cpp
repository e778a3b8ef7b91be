#include "LibraryFixture.h"

#include "libraryview/ScanForAudioWindow.h"
#include "ui/StyleSheet.h"

using namespace library_test;

TEST_F (LibraryTest, TheScanWindowListsTheFoldersAndScansThemOnAPress)
{
    StyleSheet sheet;
    juce::LookAndFeel::setDefaultLookAndFeel (&sheet);
    sheet.buildColors (juce::Colours::teal.withBrightness (0.3f));

    const auto folder = scanRoot().getChildFile ("Drums");
    writeWav (folder.getChildFile ("kick.wav"), 1.0);

    {
        auto library = makeLibrary();
        library->libraryPaths.add (scanRoot());

        juce::Component::SafePointer<ScanForAudioWindow> window (new ScanForAudioWindow (library.get()));
        ASSERT_NE (window.getComponent(), nullptr);
        EXPECT_EQ (window->getName(), "Scan for Audio");
        EXPECT_TRUE (window->isVisible());
        EXPECT_TRUE (window->isAlwaysOnTop());
        EXPECT_EQ (window->getTitleBarHeight(), 20);

        {
            const ScanForAudioUI alone (library.get());
            EXPECT_EQ (alone.getBounds(), juce::Rectangle<int> (0, 0, 350, 420));
        }

        // The window grows by 20 pixels each way around the panel it was made for, and the panel with it.
        auto* panel = dynamic_cast<ScanForAudioUI*> (window->getContentComponent());
        ASSERT_NE (panel, nullptr);
        EXPECT_EQ (panel->getWidth(), 350 + 20);
        EXPECT_EQ (panel->getHeight(), 420 + 20);
        const auto w = panel->getWidth(), h = panel->getHeight();
        EXPECT_EQ (panel->getPathList().getBounds(), juce::Rectangle<int> (10, 30, w - 20, h - 70));
        EXPECT_EQ (panel->getScanButton().getBounds(), juce::Rectangle<int> (w / 2 - 25, h - 30, 50, 20));
        EXPECT_EQ (panel->getPathList().getPath().toString(), scanRoot().getFullPathName());

        cantrel::test::pumpFor (200);
        const auto shot = cantrel::test::saveScreenshot (*window, "ScanForAudioWindow");
        EXPECT_TRUE (shot.existsAsFile());

        {
            // A scan of one file can end within the panel's first 100 ms tick, and a loaded machine can hold
            // the message loop past that tick, so the running scan is not left to chance: the walk starts by
            // taking the library's lock, held here until the panel has been seen to follow the scan.
            const juce::ScopedLock held (library->libraryLock);
            panel->getScanButton().triggerClick();
            ASSERT_TRUE (
                cantrel::test::pumpUntil ([&] { return library->isScanning() && panel->isTimerRunning(); }, 5000));
            cantrel::test::pumpFor (250);
            EXPECT_TRUE (panel->isTimerRunning()) << "the panel stopped repainting while the scan was running";
            EXPECT_TRUE (cantrel::test::saveScreenshot (*window, "ScanForAudioWindow-scanning").existsAsFile());
        }
        EXPECT_TRUE (cantrel::test::pumpUntil ([&] { return !panel->isTimerRunning(); }, 20000));
        EXPECT_FALSE (library->isScanning());
        ASSERT_EQ (library->samples.getNumChildren(), 1);
        EXPECT_EQ (library->samples.getChild (0).getProperty ("artist").toString(), "Drums");

        window->closeButtonPressed();
        EXPECT_EQ (window.getComponent(), nullptr);
    }

    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}
