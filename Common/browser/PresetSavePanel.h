#pragma once

// The "Save Preset" panel, opened from the editor's toolbar in a settings window: the preset's title, pack
// (administrators may type a new one; everyone else saves into "User"), tags and comments, and the card of
// the user named as its author. "save" writes the ".fx" file, records it in the content library, uploads that
// very file to the store and hides the panel, which closes its window. Saving needs a signed-in user, and the
// panel says so while nobody is; Return in a field never saves. The fields' names ("name", "tags", "comments")
// are prompts shown while a field is empty, never text of the preset.

#include "account/UserInfoBox.h"
#include "online/API_Adaptor.h"
#include "ui/ColorShiftingComponent.h"
#include "ui/HM_ComboBox.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class InternalPlugin;

class PresetSavePanel : public ColorShiftingComponent,
                        public juce::ChangeListener,
                        public juce::Button::Listener,
                        public juce::TextEditor::Listener
{
public:
    explicit PresetSavePanel (InternalPlugin* processor);
    ~PresetSavePanel() override;

    InternalPlugin* getProcessor() const noexcept { return plugin; }

    /** The tags text as stored: split at commas (not inside double quotes), trimmed, parts of at least two
        characters, joined by "," alone. */
    static juce::String cleanTags (const juce::String& text);

    /** Shows a short message (the toast by default; tests record it). */
    std::function<void (const juce::String&)> showMessage;

    void resized() override;
    void paint (juce::Graphics&) override;
    void buttonClicked (juce::Button*) override;
    void textEditorReturnKeyPressed (juce::TextEditor&) override { repaint(); }
    void mouseDown (const juce::MouseEvent&) override { toFront (true); }
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    HM_ComboBox packBox{"pack", nullptr};
    juce::TextEditor nameEditor{"name"}, tagsEditor{"tags"}, commentsEditor{"comments"};
    juce::TextButton saveButton{"save"};
    static constexpr const char* signInText = "Sign in to save presets";
    /** Why "save" is disabled, shown while nobody is signed in. */
    juce::Label signInNote{"signInNote", signInText};
    juce::ValueTree metadata;
    API_Adaptor api;
    std::unique_ptr<UserInfoBox> userBox;

private:
    void save();
    /** Shows the stored text in the field, with the field's name as its prompt while it is empty. */
    void showField (juce::TextEditor& field, const juce::String& stored);
    /** Enables "save" while somebody is signed in, and shows why it is disabled otherwise. */
    void updateSignedIn();

    InternalPlugin* plugin;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetSavePanel)
};
