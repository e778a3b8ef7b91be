#pragma once

// Floating windows that show a hosted processor's editor (an external plug-in or one of the product's own
// effects), one per processor and view kind, and a framed, resizable holder for an embedded editor.

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

class PluginWindow : public juce::DocumentWindow
{
public:
    /** Takes ownership of the content; the processor must outlive the window. */
    PluginWindow (juce::Component* content, juce::AudioPluginInstance* processor, bool genericView);
    ~PluginWindow() override;

    /** The open window of that processor and view kind, brought to the front, or a new one. */
    static PluginWindow* getWindowFor (juce::AudioPluginInstance* processor, bool genericView);

    /** Deletes every open window of the processor, newest first. */
    static void closeCurrentlyOpenWindowsFor (juce::AudioPluginInstance* processor);

    /** Deletes every open window, newest first. */
    static void closeAllCurrentlyOpenWindows();

    /** The open windows, in the order they were opened. Message thread. */
    static const juce::Array<PluginWindow*>& getOpenWindows();

    void closeButtonPressed() override;

    juce::AudioPluginInstance* getProcessor() const noexcept { return processor; }
    bool isGenericView() const noexcept { return genericView; }

private:
    juce::AudioPluginInstance* processor;
    bool genericView;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginWindow)
};

/** A framed holder for an embedded editor, resizable with its corner handle between 300 x 200 and 1200 x 1000. */
class PluginContainer : public juce::Component
{
public:
    /** The content is not owned. */
    explicit PluginContainer (juce::Component* content);

    void resized() override;
    void paint (juce::Graphics& g) override;

    const juce::ComponentBoundsConstrainer& getConstrainer() const noexcept { return constrainer; }

private:
    juce::Component* content;
    juce::ComponentBoundsConstrainer constrainer;
    juce::ResizableCornerComponent resizer{this, &constrainer};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginContainer)
};
