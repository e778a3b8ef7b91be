#pragma once

// Spectrogram: the frames of a frame history (a measure-long ring of analysed frames) as a time-frequency
// picture: one column per frame, frequency rising on the mel-skewed axis, brightness from the chosen per-bin
// quantity. A gold cursor marks the frame being written, a faint frequency grid with labels lies over it,
// and a sheen and four bevelled edges light it from where it sits on its monitor.
//
// Columns are drawn into the image once, as their frames are written, so a paint costs only the frames
// added since the last one. Message thread; frames are read under the history's frame lock.

#include "ui/ColorShiftingComponent.h"

class FFT_History;
class FFT_Frame;

class Spectrogram : public SyncRepaintComponent
{
public:
    enum Edge
    {
        top = 0,
        right = 1,
        bottom = 2,
        left = 3
    };

    explicit Spectrogram (FFT_History* history);
    ~Spectrogram() override;

    void mouseMove (const juce::MouseEvent&) override {}
    void mouseEnter (const juce::MouseEvent&) override {}
    void mouseExit (const juce::MouseEvent&) override {}
    void mouseDown (const juce::MouseEvent&) override {}
    void paint (juce::Graphics&) override;
    void resized() override;

    /** A frame when the history has columns not drawn yet, or when the view moved on screen (its bevels are
        lit from the monitor's centre). */
    bool hasNewFrame() override;

    /** The chosen quantity of the frame at height fraction y (0 bottom, 1 top); 0 beyond the data. */
    float getSpectralDataForY (FFT_Frame* frame, float y);
    /** The frequency grid and its labels. */
    void paintInfo (juce::Graphics&);
    void setFocusedFrame (FFT_Frame* frame) { focusedFrame = frame; }
    void drawGraphs (juce::Graphics&) {}
    void drawInfo (juce::Graphics&) {}

    const juce::Image& getImage() const noexcept { return image; }
    int getNextColumn() const noexcept { return nextColumn; }

    FFT_History* history;
    /** The quantity shown; kept hidden, so the view shows "FFT Mag" unless an owner shows it. */
    juce::ComboBox modeBox;

private:
    void drawColumn (int column, int count);

    juce::Image image;
    FFT_Frame* focusedFrame = nullptr;
    int nextColumn = 0;
    juce::Point<int> lastScreenPosition;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Spectrogram)
};

/** The bevel of one edge of the component as a closed path in its local coordinates, shifted a little away
    from its monitor's centre (not at all when no display is known). */
juce::Path getBevelPath (juce::Component* c, Spectrogram::Edge edge, float unused = 0.0f);
