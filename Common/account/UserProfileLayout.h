#pragma once

// The "MY ACCOUNT" section of the account window. Signed out, it shows only the login panel, centred;
// signed in, the user's picture, the user name in an editable field and a "Logout" button. It follows the
// shared user data: a change of it refreshes the panel (posted to the message thread, since the data may
// change on a web client's thread), and the user's information fetched from the web API is merged into it.

#include "account/LoginLayout.h"
#include "account/UserImageBox.h"
#include "online/API_Adaptor.h"
#include "ui/ColorShiftingComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class UserProfileLayout : public ColorShiftingComponent,
                          public juce::TextEditor::Listener,
                          public juce::Button::Listener,
                          public juce::ChangeListener,
                          public juce::ValueTree::Listener,
                          public juce::ChangeBroadcaster
{
public:
    explicit UserProfileLayout (juce::String productName);
    ~UserProfileLayout() override;

    void refreshUI();

    void paint (juce::Graphics&) override;
    void resized() override;
    void buttonClicked (juce::Button*) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void textEditorFocusLost (juce::TextEditor&) override;
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;

    API_Adaptor api;
    UserImageBox image;
    juce::TextButton loginButton{"Login"};
    juce::ValueTree userData;
    std::unique_ptr<LoginLayout> loginLayout;
    int minimumHeight = 200;
    juce::TextEditor nameField{"userName"}, headlineField{"userHeadline"}, urlField{"userURL"};

private:
    /** The texts the fields last showed from the user data, to tell an edit from a field left alone. */
    juce::String shownName, shownHeadline, shownUrl;
    void showTexts (const juce::String& name, const juce::String& headline, const juce::String& url);

    JUCE_DECLARE_WEAK_REFERENCEABLE (UserProfileLayout)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UserProfileLayout)
};
