#pragma once

// The square picture of a user (or of a producer). The picture of the signed-in user can be replaced by a
// click, which opens a file chooser inside the box's own window: the picked file is cut to its centred square, shrunk
// to 80 x 80, kept as "Profile Image.jpeg" in the per-user settings folder and uploaded. Each box has its own web
// client and finds its replies among that client's stored replies by address.
//
// The upload runs on a thread of its own (a WebCallRun) and reports its own messages; the box hears of its end
// on the message thread while it exists. A newer picture ends an upload still running, and so does closing the
// box.

#include "online/API_Adaptor.h"
#include "online/WebCallRun.h"
#include "shared/MySharedData.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class UserImageBox : public juce::Component, public juce::ChangeListener, public juce::ValueTree::Listener
{
public:
    explicit UserImageBox (int unused = 0);
    ~UserImageBox() override;

    void setUserToDisplay (int userId);
    void set_TN_ProducerToDisplay (int producerId);

    /** Shows the profile file, read as a picked picture is (a file that does not decode, whose data does not back
        its header, or that passes the photo limits, is not shown). */
    void readProfileImage();
    /** Writes the picture as the profile file through a temporary file; false when nothing was written. */
    bool writeProfileImage();

    /** Makes a picked file the user's new picture and starts its upload; false when the file was refused (no
        picture extension, a stated size or file beyond the photo limits, or content that does not decode or does
        not back its header). Any photo of a phone or camera is read at the size the box needs, never whole. */
    bool setImage (juce::File file);

    /** True while an upload of the picture is under way. */
    bool isUploadingPicture() const noexcept { return uploadRun != nullptr; }

    /** Whether a click would let the user pick a new picture: the box shows the signed-in user. */
    bool showsOwnPicture() const;

    int getDisplayedId() const noexcept { return displayedId; }
    int getDisplayMode() const noexcept { return displayMode; }
    const juce::Image& getPicture() const noexcept { return picture; }
    const juce::File& getProfileImageFile() const noexcept { return profileImageFile; }
    API_Adaptor& getAdaptor() noexcept { return api; }
    /** The picture chooser of the last click while it is open or just answered; null otherwise. */
    juce::Component* getFileChooser() const noexcept { return fileChooser.get(); }

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    static constexpr int profilePictureSize = 80;

private:
    juce::SharedResourcePointer<MySharedData> sharedData;
    API_Adaptor api;
    juce::Image picture{juce::Image::RGB, 200, 200, true};
    juce::File profileImageFile;
    int displayedId = -1;
    int displayMode = 0;
    std::unique_ptr<juce::Component> fileChooser; // the picture chooser of the last click, open or answered

    struct UploadEnded
    {
    };
    std::unique_ptr<WebCallRun<UserImageBox, UploadEnded>> uploadRun;

    JUCE_DECLARE_WEAK_REFERENCEABLE (UserImageBox)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UserImageBox)
};
