#pragma once

#include "panels/FFTGraphView.h"
#include "panels/OscScope.h"
#include "panels/Spectrogram.h"
#include "ui/ColorShiftingComponent.h"

class AudioVisualAP;

/** The analyser effect's panel: three views of its signal, chosen in a small box at the top: "Input" (the
    oscilloscope of its output), "FFT" (the live spectrum) and "Histogram" (the spectrogram of its frame
    history). The spectrum's thread runs whichever view is shown; while "FFT" is shown the panel repaints
    itself from the display's vertical blank. Message thread. */
class AudioVisualUI : public ColorShiftingComponent, public juce::ChangeListener
{
public:
    enum View
    {
        inputView = 1,
        fftView = 2,
        histogramView = 3
    };

    explicit AudioVisualUI (AudioVisualAP* processor);
    ~AudioVisualUI() override;

    /** Shows the chosen view's component; only once the panel is on screen. */
    void refreshUI();

    void paint (juce::Graphics&) override;
    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override {}

    AudioVisualAP* processor;
    FFTGraphView spectrumView;
    OscScope scope;
    std::unique_ptr<Spectrogram> spectrogram;
    juce::ComboBox viewBox;

private:
    void onVerticalBlank (double seconds);

    bool viewApplied = false;
    double lastRepaint = 0.0;
    juce::uint32 picturesShown = 0;
    juce::VBlankAttachment vBlank;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioVisualUI)
};
