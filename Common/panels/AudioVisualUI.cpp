#include "panels/AudioVisualUI.h"

#include "effects/AudioVisualAP.h"
#include "ui/RefreshGuard.h"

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
    repaint();
}

void AudioVisualUI::onVerticalBlank (double seconds)
{
    // The spectrum renders on its own thread; the panel shows its newest frame at the scopes' rate.
    if (viewBox.getSelectedId() != fftView || !isShowing() || seconds - lastRepaint < fastestRepaint)
        return;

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
    viewBox.setBounds (getWidth() / 2 - 30, 4, 60, 17);
    spectrumView.setSize (getWidth(), getHeight());
    spectrogram->setBounds (getLocalBounds());
    scope.setBounds (getLocalBounds());
}

//==============================================================================
juce::Component* AudioVisualAP::createNativeUI() { return new AudioVisualUI (this); }
