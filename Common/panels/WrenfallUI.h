#pragma once

#include "browser/SearchLayout.h"
#include "online/API_Adaptor.h"
#include "ui/ColorShiftingComponent.h"
#include "ui/HM_Slider.h"
#include "ui/ImageBox.h"
#include "ui/LevelMeter.h"

class WrenfallProcessor;

/** The impulse-response reverb's panel: the picture of the space the response was recorded in fills it; over
    it the user shows the knobs and the output meter ("Show Controls") or the preset browser with the loader of
    impulse-response files ("Show Browser"). A loaded file starts a new program named after it (for an
    administrator the preset is saved and uploaded at once). The picture comes from the store's clip reply (its
    thumbnail) or from a local folder by the preset's name. Administrators also get a picture loader, the
    compressor's curve and panel while "Show Debug" is on.

    Message thread. Every web request is queued to the panel's own web client; replies are applied when the
    client announces them, and only a reply about the clip last asked for counts. */
class WrenfallUI : public ColorShiftingComponent, public juce::Button::Listener, public juce::ChangeListener
{
public:
    /** The parameter knobs on a rounded plate: three full-width rows, then the band gains as stacked squares. */
    class ParamPanel : public ColorShiftingComponent
    {
    public:
        explicit ParamPanel (WrenfallProcessor* processor);
        ~ParamPanel() override;

        void paint (juce::Graphics&) override;
        void resized() override;

        juce::OwnedArray<HM_Slider> knobs;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParamPanel)
    };

    /** Covers the panel while the processor's feedback flag is set; a press clears the flag and hides it. */
    class FeedbackAlert : public juce::Component, public juce::Timer
    {
    public:
        explicit FeedbackAlert (WrenfallProcessor* processor);
        ~FeedbackAlert() override;

        void paint (juce::Graphics&) override;
        void mouseDown (const juce::MouseEvent&) override;
        void timerCallback() override;

        WrenfallProcessor* processor;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FeedbackAlert)
    };

    /** The processor outlives the panel. */
    explicit WrenfallUI (WrenfallProcessor* processor);
    ~WrenfallUI() override;

    void paintOverChildren (juce::Graphics&) override;
    void resized() override;
    void buttonClicked (juce::Button*) override;
    /** The processor's change messages refresh the picture; the web client's apply a clip reply. */
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    /** Asks for the current preset's picture (only once the panel is on screen). */
    void refreshUI();
    /** Loads an impulse-response file the user chose; only an existing file with the extension of a readable
        format that decodes changes anything. True when it loaded. */
    bool loadImpulseFile (juce::File file);
    /** Shows a picture file the user chose and uploads it as the clip's thumbnail. */
    void loadImage (juce::File file);

    /** Applies the stored clip reply when it describes the clip last asked for; false otherwise. */
    bool applyClipReply();
    /** The local picture of a preset name, in the media folder's "30/Wrenfall"; juce::File() when none. */
    static juce::File localPictureFor (const juce::String& presetName);
    /** The clip the panel last asked the store about; -1 for none. */
    int getRequestedClip() const noexcept { return requestedClip; }

    WrenfallProcessor* processor;
    juce::DrawableButton loadButton{"load", juce::DrawableButton::ImageFitted};
    juce::DrawableButton artButton{"art", juce::DrawableButton::ImageFitted};
    AudioLevelIndicator levelMeter;
    juce::DrawableButton controlsButton{"controls", juce::DrawableButton::ImageFitted};
    juce::DrawableButton browserButton{"controls", juce::DrawableButton::ImageFitted};
    ImageBox imageBox;
    API_Adaptor api;
    SearchLayout searchPanel;
    std::unique_ptr<juce::Component> transferCurve, compressorPanel;
    FeedbackAlert feedbackAlert;
    ParamPanel paramPanel;
    juce::GlowEffect glow;
    std::unique_ptr<juce::FileChooser> chooser;

private:
    void showPicture (const juce::File& file);
    void showLocalPicture();

    int requestedClip = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WrenfallUI)
};
