#pragma once

// The preset chooser of the editor toolbar. Closed, it shows the current preset's name, between asterisks
// once the preset has been edited; opened, one sub-menu per preset pack with that pack's presets, the current
// one ticked. For our own effects the menu comes from the processor's preset library, read from the pack
// folders when the menu opens (a library may hold thousands of presets); any other plug-in instance falls
// back to its programs.
//
// It keeps its text current from the processor's change messages, the instance's processor-change
// notifications (posted to the message thread) and a refresh at every press before the menu opens.

#include "processor/InternalPlugin.h"
#include "ui/ColorShiftingComponent.h"

class PresetsComboBox : public ColorShiftingComponent, public juce::AudioProcessorListener, public juce::ChangeListener
{
public:
    /** `plugin` may be null; it is not owned and must outlive the box or be replaced first. */
    explicit PresetsComboBox (juce::AudioPluginInstance* plugin);
    ~PresetsComboBox() override;

    /** Moves the processor notifications to another instance; does not refresh. */
    void setPlugin (juce::AudioPluginInstance* plugin);
    juce::AudioPluginInstance* getPluginInstance() const { return plugin; }

    /** Rebuilds as rebuild does, once the box is on screen and an interface is drawn from the display. */
    void refreshUI();

    /** Rebuilds the text (and a hosted instance's menu of programs) from the instance now, wherever the box
        is. */
    void rebuild();

    /** Builds the menu of our own effect's presets from its pack folders, as a press does before it opens. */
    const juce::PopupMenu& buildMenu();

    /** The program-based fallback for instances that are not our own effects. */
    void refreshGeneric();

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    /** The menu's result handler: loads the preset (or program) of index result - 1. */
    static void myPopupCallback (int result, PresetsComboBox* box);

    /** The standard item height of the menu of a box that high. */
    static int menuItemHeight (int boxHeight) { return juce::jlimit (12, 24, boxHeight); }

    juce::PopupMenu menu;
    juce::AudioPluginInstance* plugin = nullptr;
    juce::String displayText;

private:
    InternalPlugin* getInternalPlugin() const { return dynamic_cast<InternalPlugin*> (plugin); }
    void addPackMenus (InternalPlugin& p);

    // Made on the message thread at construction, so other threads only ever copy it.
    juce::Component::SafePointer<PresetsComboBox> selfReference;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetsComboBox)
};
