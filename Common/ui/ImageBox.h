#pragma once

// A picture given by a web address or a local file. A web picture is kept in the download folder and
// shown from there; a missing one is fetched by the box's own web client and shown by itself when its
// download has finished. While the client works and no picture is shown, loading dots run. The box can
// frame itself, darken its edges and always lays a soft highlight over itself. Clicks pass through it.
// A picture is decoded for the pixels the box shows (a far larger one is refused unread) and kept at that
// size; when the box grows past it, the picture is read again from its file.

#include "online/API_Adaptor.h"
#include "ui/ColorShiftingComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

class ImageBox : public ColorShiftingComponent, public juce::ChangeListener
{
public:
    ImageBox();
    ~ImageBox() override;

    /** Shows the picture of a web address or an absolute file path. An unchanged text costs nothing, so
        it may be called from a paint routine. */
    void setImageURL (juce::String url);
    void setImageFile (juce::File file);
    void setSavedir (juce::File dir) { saveDir = dir; }
    void setFade (bool on) { fade = on; }

    const juce::Image& getImage() const noexcept { return image; }
    const juce::Image& getScaledImage() const noexcept { return scaledImage; }
    const juce::String& getImageURL() const noexcept { return imageURL; }
    API_Adaptor& getAdaptor() noexcept { return api; }

    void resized() override;
    void paint (juce::Graphics&) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    bool showOutline = false;
    bool showVignette = false;
    /** 1 tiles the picture scaled to the box's shorter side, 0 fills the box centred, 3 stretches it. */
    int displayMode = 1;

    /** The 2-pixel frame of picture boxes: a vertical gradient from the darkened accent to the base tone,
        brighter under the mouse and with the keyboard focus. */
    static void paintGradientFrame (juce::Graphics& g, juce::Component& component);

    /** The text of the loading dots at a millisecond part of a second: "..", "..." or "....". */
    static juce::String loadingDots (int millisecondOfSecond);

    /** The device pixels a component shows (its size at the largest display scale); for a component not laid
        out yet, those of the largest display, which no view exceeds. Message thread. */
    static juce::Point<int> viewPixels (const juce::Component& component);

private:
    void fadeStep();
    /** Shows the picture of the file, decoded for the box's pixels (a null image when refused or unreadable). */
    void loadPicture (const juce::File& file);
    void clearPicture();

    API_Adaptor api;
    juce::Image image{juce::Image::ARGB, 400, 80, true};
    juce::Image scaledImage;
    juce::String imageURL;
    bool fade = false;
    juce::ComponentAnimator animator;
    juce::File saveDir;
    juce::File pictureFile; // where image came from, read again when the box outgrows a reduced picture
    bool pictureReduced = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ImageBox)
};
