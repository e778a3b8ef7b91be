#pragma once

// A card of a person of the store: the picture beside the name, headline and web address. On the signed-in
// user's own card the three texts are edited in place, and a changed text is saved in the user data and
// sent to the web API when its field loses the focus.

#include "account/UserImageBox.h"
#include "online/API_Adaptor.h"
#include "ui/ColorShiftingComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

class UserInfoBox : public ColorShiftingComponent, public juce::TextEditor::Listener, public juce::ChangeListener
{
public:
    explicit UserInfoBox (int userId);
    ~UserInfoBox() override;

    void setUser (juce::ValueTree user);
    void setUser (int userId);
    void set_TN_Producer (int producerId);
    void refreshUI();

    /** Whether the card shows the signed-in user (its fields are then editable). */
    bool isOwnCard() const;

    void paint (juce::Graphics&) override;
    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void textEditorFocusLost (juce::TextEditor&) override;

    /** The text a field shows for a missing value; never sent. */
    static inline const juce::String missingText{"-"};

    API_Adaptor api;
    juce::ValueTree user;
    UserImageBox image;
    juce::TextEditor nameField{"userName"}, headlineField{"userHeadline"}, urlField{"userURL"};

private:
    /** The texts last shown from the person tree, to tell an edit from a field left as it was. */
    juce::String shownName, shownHeadline, shownUrl;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UserInfoBox)
};
