#include "panels/AudioVisualUI.h"

#include "effects/AudioVisualAP.h"
#include "ui/RefreshGuard.h"
#include "ui/SeenOnScreen.h"

namespace
{
constexpr double fastestRepaint = 1.0 / 40.0;
}

AudioVisualUI::AudioVisualUI (AudioVisualAP* p)
    : processor (p)
    , spectrumView (&p->analyser)
    , scope (p)
    , spectrogram (std::make_unique<Spectrogram> (&p->frameHistory))
    , vBlank (cantrel::makeTimedVBlankAttachment (this, [this] (double t) { onVerticalBlank (t); }))
{
    getProperties().set ("miniview", true);
    addAndMakeVisible (scope);
    addAndMakeVisible (*spectrogram);

    viewBox.addItem ("Input", inputView);
    viewBox.addItem ("FFT", fftView);
    viewBox.addItem ("Histogram", histogramView);
    viewBox.setSelectedId (inputView, juce::sendNotificationAsync);
    viewBox.onChange = [this] { refreshUI(); };
    addAndMakeVisible (viewBox);

    refreshUI();
    setSize (600, 300);
}

AudioVisualUI::~AudioVisualUI() = default;

void AudioVisualUI::refreshUI()
{
    if (!isReadyForRefresh (*this, *sharedData))
        return;

    const auto view = viewBox.getSelectedId();
    scope.setVisible (view == inputView);
    spectrogram->setVisible (view == histogramView);
    viewApplied = true;
    repaint();
}

void AudioVisualUI::onVerticalBlank (double seconds)
{
    // The box's choice made before the panel was on screen (its first one among them) is applied with the
    // first blank: until then both views lie one over the other, each painting under or over the other.
    if (!viewApplied)
        refreshUI();

    // The spectrum renders on its own thread; the panel shows each new picture of it, at the scopes' rate.
    if (viewBox.getSelectedId() != fftView || seconds - lastRepaint < fastestRepaint)
        return;
    const auto pictures = spectrumView.getPicturesFinished();
    if (pictures == picturesShown || !cantrel::isSeenOnScreen (*this))
        return;

    picturesShown = pictures;
    lastRepaint = seconds;
    repaint();
}

void AudioVisualUI::paint (juce::Graphics& g)
{
    if (viewBox.getSelectedId() == fftView)
        spectrumView.paintOn (g);
}

void AudioVisualUI::resized()
{
    // Wide enough for the longest view's name ("Histogram").
    viewBox.setBounds (getWidth() / 2 - 45, 4, 90, 17);
    spectrumView.setSize (getWidth(), getHeight());
    spectrogram->setBounds (getLocalBounds());
    scope.setBounds (getLocalBounds());
}

//==============================================================================
juce::Component* AudioVisualAP::createNativeUI() { return new AudioVisualUI (this); }
