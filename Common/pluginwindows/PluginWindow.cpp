/*
 * Shows processor editors in floating windows and frames an embedded editor in a resizable panel.
 * getWindowFor looks through a shared array of open windows and builds an editor and a window only
 * when none matches; the window's destructor takes it out of the array, however it is closed. The
 * array has no lock, so closeAllPluginWindows moves its work to the message thread. A processor's
 * windows must go before the processor does, because the destructor still calls it.
 */
#include "pluginwindows/PluginWindow.h"

#include "hosting/HostingWindows.h"
#include "processor/InternalPlugin.h"
#include "ui/StyleSheet.h"

namespace
{
juce::Array<PluginWindow*> activePluginWindows;

juce::AudioProcessorEditor* createEditorFor (juce::AudioPluginInstance& processor, bool genericView)
{
    if (genericView || !processor.hasEditor())
        return new juce::GenericAudioProcessorEditor (processor);

    juce::AudioProcessorEditor* editor = nullptr;
    auto* internal = dynamic_cast<InternalPlugin*> (&processor);

    // A null cast means an external plug-in, which makes its own editor just as a master does.
    if (internal == nullptr || internal->isMasterProcessor())
        editor = processor.createEditorIfNeeded();
    else
        // A member effect's own factory would recolour the whole style for its seed; the plain editor keeps
        // the master's colours.
        editor = internal->InternalPlugin::createEditor();

    // A processor may report an editor and still return none; getWindowFor uses the result
    // unchecked, so it must not be null.
    if (editor == nullptr)
        return new juce::GenericAudioProcessorEditor (processor);

    return editor;
}
} // namespace

PluginWindow::PluginWindow (juce::Component* content, juce::AudioPluginInstance* processorToShow, bool generic)
    : juce::DocumentWindow (content->getName(), juce::Colours::black,
                            juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton, true)
    , processor (processorToShow)
    , genericView (generic)
{
    setTitleBarHeight (15);
    setContentOwned (content, true);
    setVisible (true);
    setAlwaysOnTop (true);
    setBroughtToFrontOnMouseClick (true);
    centreWithSize (content->getWidth() + 10, content->getHeight() + 10);
    toFront (true);
}

PluginWindow::~PluginWindow()
{
    // The processor has to drop its pointer to the editor while the editor still exists, so this
    // comes before the content is cleared.
    if (auto* editor = dynamic_cast<juce::AudioProcessorEditor*> (getContentComponent()))
        processor->editorBeingDeleted (editor);

    activePluginWindows.removeAllInstancesOf (this);
    clearContentComponent();
}

PluginWindow* PluginWindow::getWindowFor (juce::AudioPluginInstance* processor, bool genericView)
{
    for (int i = activePluginWindows.size(); --i >= 0;)
    {
        auto* window = activePluginWindows.getUnchecked (i);

        if (window->processor == processor && window->genericView == genericView)
        {
            window->toFront (true);
            return window;
        }
    }

    auto* editor = createEditorFor (*processor, genericView);
    editor->setName (processor->getName());

    auto* window = new PluginWindow (editor, processor, genericView);
    activePluginWindows.add (window);
    return window;
}

void PluginWindow::closeCurrentlyOpenWindowsFor (juce::AudioPluginInstance* processor)
{
    // Each delete removes its entry from the array, so the loop runs backwards: deleting entry 1
    // of 3 moves entry 2 down, and that one was already visited.
    for (int i = activePluginWindows.size(); --i >= 0;)
        if (auto* window = activePluginWindows[i]; window != nullptr && window->processor == processor)
            delete window;
}

void PluginWindow::closeAllCurrentlyOpenWindows()
{
    for (int i = activePluginWindows.size(); --i >= 0;)
        delete activePluginWindows[i];
}

const juce::Array<PluginWindow*>& PluginWindow::getOpenWindows() { return activePluginWindows; }

void PluginWindow::closeButtonPressed() { delete this; }

void closeAllPluginWindows()
{
    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();

    if (messageManager == nullptr)
        return;

    // From another thread the closing is only queued, so windows may still be open when this
    // returns.
    if (messageManager->isThisTheMessageThread())
        PluginWindow::closeAllCurrentlyOpenWindows();
    else
        juce::MessageManager::callAsync ([] { PluginWindow::closeAllCurrentlyOpenWindows(); });
}

//==============================================================================
PluginContainer::PluginContainer (juce::Component* contentToHold)
    : content (contentToHold)
{
    addAndMakeVisible (content);
    setWantsKeyboardFocus (false);
    constrainer.setSizeLimits (300, 200, 1200, 1000);
    // Added after the content, so the handle lies on top where its 20 pixel square overlaps the
    // content's corner by 10.
    addAndMakeVisible (resizer);
    // Leaves the 10 pixel margin that resized() takes off each side: content 400 wide gives a
    // holder of 420 and stays at 400.
    setSize (content->getWidth() + 20, content->getHeight() + 20);
}

void PluginContainer::resized()
{
    content->setBounds (10, 10, getWidth() - 20, getHeight() - 20);
    resizer.setBounds (getWidth() - 20, getHeight() - 20, 20, 20);
}

void PluginContainer::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    const auto hueShift = w / 15000.0f;

    const auto gradientOf = [&] (juce::Colour top, float brightness)
    {
        const auto bottom = top.withMultipliedBrightness (brightness).withRotatedHue (hueShift);
        return juce::ColourGradient (top, 0.0f, 0.0f, bottom, 0.0f, h, false);
    };

    g.setGradientFill (gradientOf (findColour (StyleColourIds::background), 0.75f));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 4.0f);

    g.setGradientFill (gradientOf (findColour (StyleColourIds::tone3), 1.2f));
    // The inset is half the 1.5 line width, which keeps the whole stroke inside the bounds.
    g.drawRoundedRectangle (0.75f, 0.75f, w - 1.5f, h - 1.5f, 4.0f, 1.5f);
}
