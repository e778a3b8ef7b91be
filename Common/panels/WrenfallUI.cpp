/*
 * Runs the reverb's panel: a picture fills the background, with parameter knobs on the left, a
 * browser on the right and a feedback warning over it all. The toggle buttons hold what is open,
 * and resized turns their state into visibility as well as bounds, so it also runs on a click
 * without a change of size. Feedback travels through one flag in the processor: FeedbackAlert
 * polls it, paintOverChildren marks the level meter while it is set, and a click on the alert
 * clears it. Change messages from the processor and from api arrive in one callback that tells
 * them apart by source.
 */
#include "panels/WrenfallUI.h"

#include "core/SharedConstants.h"
#include "editor/AP_Editor.h"
#include "effects/WrenfallProcessor.h"
#include "panels/KnobCaption.h"
#include "ui/RefreshGuard.h"
#include "ui/StyleSheet.h"

namespace
{
using WP = WrenfallProcessor;

// Takes the icons as members of StyleSheet, so the same call works with whichever sheet the button
// resolves to. Under another look and feel the button is left without an image; a null onIcon sets
// no separate image for the toggled state.
void setIcon (juce::DrawableButton& button, juce::DrawablePath StyleSheet::*icon,
              juce::DrawablePath StyleSheet::*onIcon)
{
    if (auto* style = dynamic_cast<StyleSheet*> (&button.getLookAndFeel()))
        button.setImages (&(style->*icon), nullptr, nullptr, nullptr, onIcon != nullptr ? &(style->*onIcon) : nullptr);
}
} // namespace

//==============================================================================
WrenfallUI::ParamPanel::ParamPanel (WrenfallProcessor* processor)
{
    for (auto* param : processor->params)
    {
        auto* knob = knobs.add (new HM_Slider (param));
        knob->drawAsKnob = true;
        addAndMakeVisible (knob);
    }
}

WrenfallUI::ParamPanel::~ParamPanel() { knobs.clear(); }

void WrenfallUI::ParamPanel::resized()
{
    const auto w = getWidth(), h = getHeight(), n = knobs.size();
    // The layout needs three knobs; this also keeps getLast below from returning null on an empty
    // array.
    if (n < 3)
        return;
    // The first three knobs get full-width rows, and the others share the rest as squares of a
    // quarter of its height. With 8 knobs and h = 423, b is 69, t is 207 and e is 52, so four
    // squares end at 415.
    const auto b = (h - 8) / juce::jmax (1, n - 2);
    for (int i = 0; i < 3; ++i)
        knobs[i]->setBounds (4, i * b, w - 8, b - 4);
    if (n >= 5)
    {
        const auto t = knobs[2]->getBottom() + 4, e = (h - t - 8) / 4;
        for (int i = 3; i <= n - 2; ++i)
            knobs[i]->setBounds (w / 2 - e / 2, t + (i - 3) * e, e, e);
    }
    // The last knob exists for its parameter but is never shown here, which is why the loop above
    // stops at n - 2.
    knobs.getLast()->setVisible (false);
}

void WrenfallUI::ParamPanel::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    const auto colour = findColour (StyleColourIds::background).withMultipliedAlpha (0.9f);
    const auto area = getLocalBounds().toFloat().reduced (1.0f);
    g.setColour (colour);
    g.fillRoundedRectangle (area, 4.0f);
    g.setGradientFill (juce::ColourGradient (colour.withMultipliedBrightness (1.35f), 0.2f * w, 0.2f * h,
                                             colour.withMultipliedBrightness (0.75f).withRotatedHue (w / 15000.0f),
                                             0.9f * w, 0.9f * h, true));
    g.drawRoundedRectangle (area, 4.0f, 1.5f);
}

//==============================================================================
WrenfallUI::FeedbackAlert::FeedbackAlert (WrenfallProcessor* p)
    : processor (p)
{
    // The timer runs while the alert is hidden, as a hidden component gets no paint that could
    // notice the flag.
    startTimer (333);
}

WrenfallUI::FeedbackAlert::~FeedbackAlert() { stopTimer(); }

void WrenfallUI::FeedbackAlert::timerCallback()
{
    // Only shows the alert, once per detection; hiding is left to mouseDown. As the alert covers
    // the whole panel, showing it also repaints the parent, whose paintOverChildren then marks the
    // meter.
    if (processor->feedbackDetected.load() && !isVisible())
    {
        setVisible (true);
        repaint();
    }
}

void WrenfallUI::FeedbackAlert::paint (juce::Graphics& g)
{
    if (!processor->feedbackDetected.load())
        return;
    g.fillAll (findColour (StyleColourIds::background).withAlpha (0.7f));
    g.setColour (juce::Colours::darkorange);
    g.setFont (juce::Font (22.0f));
    g.drawText ("-= Feedback Detected =-", getLocalBounds(), juce::Justification::centred, false);
}

void WrenfallUI::FeedbackAlert::mouseDown (const juce::MouseEvent&)
{
    // The flag is cleared before hiding: the repaint this causes in the parent then finds it false
    // and removes the glow. The timer keeps running, so a new detection brings the alert back.
    processor->feedbackDetected = false;
    setVisible (false);
}

//==============================================================================
WrenfallUI::WrenfallUI (WrenfallProcessor* p)
    : processor (p)
    , levelMeter (&p->outNode, "Volume")
    , searchPanel (p)
    , feedbackAlert (p)
    , paramPanel (p)
{
    // For other users both pointers stay null, so resized tests them before use.
    if (sharedData->isUserAdmin())
    {
        transferCurve.reset (processor->compressor.createGraph());
        compressorPanel.reset (processor->compressor.createNativeUI());
        addChildComponent (*transferCurve);
        addChildComponent (*compressorPanel);
    }

    if (processor->params.size() > WP::outIndex)
    {
        levelMeter.addSliderParam (processor->params[WP::outIndex], true);
        renameKnob (levelMeter.getSlider(), "V");
    }
    addChildComponent (levelMeter);
    addChildComponent (paramPanel);
    paramPanel.setAlpha (0.85f);

    imageBox.setSavedir (downloadDirectory());
    imageBox.showVignette = true;
    addAndMakeVisible (imageBox);

    searchPanel.setAlpha (0.9f);
    addChildComponent (searchPanel);

    loadButton.setTooltip ("Load IR\nLoad your own impulse responses!");
    loadButton.setColour (juce::DrawableButton::backgroundColourId, juce::Colours::black);
    setIcon (loadButton, &StyleSheet::folderIcon, nullptr);
    artButton.setTooltip ("Image\nAdd an image of the space");
    artButton.setColour (juce::DrawableButton::backgroundColourId, juce::Colours::green);
    setIcon (artButton, &StyleSheet::cameraIcon, nullptr);
    controlsButton.setTooltip ("Show Controls");
    setIcon (controlsButton, &StyleSheet::faderBankIcon, nullptr);
    browserButton.setTooltip ("Show Browser");
    setIcon (browserButton, &StyleSheet::listIcon, &StyleSheet::listOnIcon);
    // All four start hidden. The two toggles are shown just below, while resized decides about the
    // load and art buttons.
    for (auto* button : {&loadButton, &artButton, &controlsButton, &browserButton})
    {
        button->setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
        button->addListener (this);
        addChildComponent (button);
    }
    // With this the state has already changed when buttonClicked runs, so resized reads the new
    // one.
    controlsButton.setClickingTogglesState (true);
    browserButton.setClickingTogglesState (true);
    controlsButton.setVisible (true);
    browserButton.setVisible (true);

    addChildComponent (feedbackAlert);

    api.addChangeListener (this);
    refreshUI();
    // Runs resized, which touches all the children, so it follows their creation.
    setSize (920, 460);
    processor->addChangeListener (this);
}

WrenfallUI::~WrenfallUI()
{
    processor->removeChangeListener (this);
    api.removeChangeListener (this);
    // The meter keeps a bare pointer to glow, a member of this panel, so it is detached before
    // members are destroyed.
    levelMeter.setComponentEffect (nullptr);
    for (auto* button : {&loadButton, &artButton, &controlsButton, &browserButton})
        button->removeListener (this);
    chooser.reset();
}

void WrenfallUI::resized()
{
    const auto W = getWidth(), H = getHeight();
    imageBox.setBounds (getLocalBounds());
    imageBox.toBack();
    imageBox.setOpaque (true);

    controlsButton.setBounds (4, 4, 25, 25);
    const auto showControls = controlsButton.getToggleState();
    const auto top = controlsButton.getBottom() + 4;
    paramPanel.setBounds (4, top, W / 8, H - top - 4);
    paramPanel.setVisible (showControls);
    // Feedback shows the meter even with the controls closed, so that the volume can be reached.
    levelMeter.setVisible (showControls || processor->feedbackDetected.load());

    browserButton.setBounds (W - 24, 4, 20, 20);
    browserButton.setAlwaysOnTop (true);
    const auto showBrowser = browserButton.getToggleState();
    const auto searchTop = browserButton.getBottom() + 4;
    // Both the left edge and the width use the same truncated 0.7 * W, so the panel ends exactly
    // at the right edge: 644 + 276 = 920.
    const auto search = juce::Rectangle<int> ((int) (0.7 * W), searchTop, W - (int) (0.7 * W), H - searchTop - 4);
    searchPanel.setBounds (search);
    searchPanel.setVisible (showBrowser);
    loadButton.setBounds (search.getX(), search.getY() - 24, 20, 20);
    loadButton.setAlwaysOnTop (true);
    loadButton.setVisible (showBrowser);

    // Evaluated at each layout, so a change of showDebug takes effect at the next resized.
    const auto extras = transferCurve != nullptr && sharedData->isUserAdmin() && sharedData->showDebug;
    artButton.setBounds (W / 2 - 140, H - 34, 30, 30);
    artButton.setVisible (extras);
    if (extras)
        artButton.toFront (false);
    if (transferCurve != nullptr)
    {
        transferCurve->setBounds (100, H - 100, 100, 100);
        transferCurve->setVisible (extras);
    }
    if (compressorPanel != nullptr)
    {
        compressorPanel->setBounds (300, 50, 300, 300);
        compressorPanel->setVisible (extras);
    }

    feedbackAlert.setBounds (getLocalBounds());
    levelMeter.setBounds (paramPanel.getRight() + 4, 2 * H / 3, 25, H / 3 - 4);
    // Lifts the meter above the alert, which covers the whole panel and would otherwise take its
    // clicks.
    levelMeter.toFront (false);
}

void WrenfallUI::paintOverChildren (juce::Graphics& g)
{
    // An empty File means that nothing was chosen and gives no message. The disk is asked at each
    // paint, so a file removed in the meantime is noticed at the next one.
    if (const auto current = processor->convolution.getCurrentFile();
        current != juce::File() && !current.existsAsFile())
    {
        imageBox.setImageURL ({});
        const auto box = getLocalBounds().withSizeKeepingCentre (400, 40);
        g.setColour (findColour (StyleColourIds::background).withAlpha (0.7f));
        g.fillRect (box);
        g.setColour (juce::Colours::darkorange);
        g.setFont (juce::Font (22.0f));
        g.drawText ("-= Not Loaded =-", box, juce::Justification::centred, false);
    }

    if (processor->feedbackDetected.load())
    {
        glow.setGlowProperties (3.0f, juce::Colours::orange);
        // Set only on a change, because setting an effect repaints the meter and would otherwise
        // ask for a new paint from within each paint.
        if (levelMeter.getComponentEffect() != &glow)
            levelMeter.setComponentEffect (&glow);
        levelMeter.setVisible (true);
        g.setColour (juce::Colours::orange);
        g.drawText ("Volume lowered",
                    juce::Rectangle<int> (levelMeter.getRight() + 4, levelMeter.getBottom() - 20, 100, 20),
                    juce::Justification::centredLeft, false);
    }
    else if (levelMeter.getComponentEffect() != nullptr)
    {
        levelMeter.setComponentEffect (nullptr);
    }
}

void WrenfallUI::buttonClicked (juce::Button* button)
{
    // The chooser answers later, when the panel may already be closed; the SafePointer is null by
    // then and the callback does nothing.
    juce::Component::SafePointer<WrenfallUI> self (this);
    if (button == &loadButton)
    {
        // Kept in a member because the chooser has to live until its callback has run. On cancel
        // the result is an empty File, which is passed on as it is.
        chooser = std::make_unique<juce::FileChooser> ("Load Impulse Response", juce::File(),
                                                       "*.wav;*.aif;*.aiff;*.mp3", true);
        chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles
                                  | juce::FileBrowserComponent::canSelectDirectories,
                              [self] (const juce::FileChooser& fc)
                              {
                                  if (self != nullptr)
                                      self->loadImpulseFile (fc.getResult());
                              });
    }
    else if (button == &artButton)
    {
        chooser = std::make_unique<juce::FileChooser> ("Load Picture", juce::File(), "*.png;*.jpeg;*.jpg", true);
        chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                              [self] (const juce::FileChooser& fc)
                              {
                                  if (self != nullptr)
                                      self->loadImage (fc.getResult());
                              });
    }
    else if (button == &controlsButton || button == &browserButton)
    {
        resized();
    }
}

void WrenfallUI::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == processor)
        refreshUI();
    else if (source == &api)
        applyClipReply();
}

//==============================================================================
juce::AudioProcessorEditor* WrenfallProcessor::createEditor()
{
    // Recolours the default look and feel before createNativeUI runs, because the panel's
    // constructor already takes its icons from there.
    if (auto* style = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel()))
        style->buildColors (juce::Colour (32, 37, 48).withBrightness (0.1f));
    auto* editor = new AP_Editor (createNativeUI(), this);
    if (auto* constrainer = editor->getConstrainer())
    {
        constrainer->setMaximumSize (10000, 10000);
        // A ratio of 0 lifts the fixed proportions, so width and height can be changed
        // independently.
        constrainer->setFixedAspectRatio (0.0);
    }
    return editor;
}
