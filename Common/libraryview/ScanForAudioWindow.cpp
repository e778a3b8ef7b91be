/*
 * Shows the library's scan folders for editing and starts a rescan from them. The panel copies the
 * folder list when it is built and hands the edited list back only when its button is pressed.
 * That press also starts a 100 ms timer, which repaints until the library reports the scan over.
 * The library is held weakly, so it may go while the window is open and is tested before use. The
 * window is created with plain new and owns itself until it is closed or the application shuts
 * down.
 */
#include "libraryview/ScanForAudioWindow.h"

#include "ui/StyleSheet.h"

namespace
{
// Asks first because findColour on an id the look and feel lacks asserts and returns black instead
// of the fallback.
juce::Colour styleColour (int id, juce::Colour fallback)
{
    auto& lookAndFeel = juce::LookAndFeel::getDefaultLookAndFeel();
    return lookAndFeel.isColourSpecified (id) ? lookAndFeel.findColour (id) : fallback;
}
} // namespace

ScanForAudioUI::ScanForAudioUI (LibraryManager* libraryToUse)
    : library (libraryToUse)
{
    if (libraryToUse != nullptr)
        pathList.setPath (libraryToUse->libraryPaths);

    pathList.setColour (juce::FileSearchPathListComponent::backgroundColourId,
                        styleColour (StyleColourIds::background, juce::Colours::darkgrey));
    pathList.setColour (juce::ListBox::backgroundColourId,
                        styleColour (StyleColourIds::background, juce::Colours::darkgrey));
    pathList.setColour (juce::TextEditor::highlightColourId, styleColour (StyleColourIds::tone1, juce::Colours::grey));
    addAndMakeVisible (pathList);

    scanButton.addListener (this);
    addAndMakeVisible (scanButton);

    setSize (panelWidth, panelHeight);
}

ScanForAudioUI::~ScanForAudioUI() { scanButton.removeListener (this); }

bool ScanForAudioUI::isScanning() const { return library != nullptr && library->isScanning(); }

void ScanForAudioUI::paint (juce::Graphics& g)
{
    g.setColour (styleColour (StyleColourIds::text, juce::Colours::white).withAlpha (0.7f));
    g.setFont (juce::Font (15.0f, juce::Font::italic));
    g.drawText ("Folders to Scan", juce::Rectangle<int> (10, 10, getWidth() - 20, 15), juce::Justification::centred,
                true);
}

void ScanForAudioUI::paintOverChildren (juce::Graphics& g)
{
    if (!isScanning())
        return;

    g.fillAll (juce::Colours::black.withAlpha (0.66f));
    g.setColour (styleColour (StyleColourIds::text, juce::Colours::white));
    g.setFont (juce::Font (15.0f));
    g.drawText ("scanning", getLocalBounds(), juce::Justification::centred, true);
}

void ScanForAudioUI::resized()
{
    // At 350 by 420 the list runs from y 30 to 380 and the button starts at 390, ten pixels below.
    pathList.setBounds (10, 30, getWidth() - 20, getHeight() - 70);
    scanButton.setBounds (getWidth() / 2 - 25, getHeight() - 30, 50, 20);
}

void ScanForAudioUI::buttonClicked (juce::Button* button)
{
    if (button != &scanButton || library == nullptr)
        return;

    library->rescanLibrary (pathList.getPath());
    repaint();
    startTimer (100);
}

void ScanForAudioUI::timerCallback()
{
    // Repainting before the test lets the tick that finds the scan over clear the overlay too.
    repaint();
    if (!isScanning())
        stopTimer();
}

//==============================================================================
ScanForAudioWindow::ScanForAudioWindow (LibraryManager* library)
    : juce::DocumentWindow (
        "Scan for Audio",
        juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
        juce::DocumentWindow::closeButton, true)
{
    setUsingNativeTitleBar (false);
    setTitleBarHeight (20);
    setTitleBarButtonsRequired (juce::DocumentWindow::closeButton, true);
    // The window takes ownership and fits itself to the size the panel set in its constructor;
    // centreWithSize then adds 20 each way.
    setContentOwned (new ScanForAudioUI (library), true);

    setAlwaysOnTop (true);
    centreWithSize (getWidth() + 20, getHeight() + 20);
    setBackgroundColour (styleColour (StyleColourIds::background, juce::Colours::darkgrey));
    setColour (juce::DocumentWindow::textColourId, styleColour (StyleColourIds::accent, juce::Colours::white));
    setVisible (true);
}

ScanForAudioWindow::~ScanForAudioWindow() = default;

void ScanForAudioWindow::closeButtonPressed() { delete this; }

//==============================================================================
void LibraryManager::selectLibraryPaths() { new ScanForAudioWindow (this); }
