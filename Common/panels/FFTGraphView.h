#pragma once

// FFTGraphView: the live spectrum that panels lay behind their own graphs. It is no component: it is a thread
// ("FFT Render") that pulls mel spectra from an analyser every 20 ms, keeps a peak-hold outline, and
// renders a slowly fading, drifting trail of past spectra into an image at half the display's resolution.
// The owner passes its drawing size through setSize (from its resized) and draws the view from its own paint
// through paintOn. The view also owns its small options panel, which the owner shows as a child.
//
// Threads. The message thread sizes, colours and paints; the render thread renders. A new size is posted as
// one atomic value and the render thread re-makes its images and band arrays at the start of its next pass,
// so nothing it writes is ever replaced under it. The lock guards the finished images, the outline swap and
// the gradients; the analysis and the trail drawing happen outside it.

#include "ui/ColorShiftingComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <functional>
#include <vector>

class FFTProcessor;

class FFTGraphView : public juce::Thread
{
public:
    /** How the view is shown: what it displays, how it is coloured and how long the analysis window is.
        Message thread. */
    class GraphOptions : public ColorShiftingComponent
    {
    public:
        explicit GraphOptions (FFTProcessor* processor);
        ~GraphOptions() override;

        /** Every button shows whether its row's mode is its own; only once the panel is on screen. */
        void refreshUI();

        void paint (juce::Graphics&) override;
        void resized() override;

        /** Called after a display or colour choice with (display mode, colour mode). */
        std::function<void (int, int)> changeCallback;

        juce::OwnedArray<juce::TextButton> lengthButtons;
        juce::OwnedArray<juce::TextButton> displayButtons;
        juce::OwnedArray<juce::DrawableButton> colourButtons;

        /** 0 "Out", 1 "In/Out", 2 "Diff". */
        int displayMode = 0;
        /** 0 "Spectrum", 1 "Mono", 2 "Highlight". */
        int colourMode = 0;
        /** 0 "S" (50 ms), 1 "M" (100 ms), 2 "L" (250 ms). */
        int lengthMode = 0;

    private:
        FFTProcessor* processor;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GraphOptions)
    };

    /** Starts its thread on the message thread's next turn, never during construction. */
    explicit FFTGraphView (FFTProcessor* processor);
    ~FFTGraphView() override;

    /** The owner's drawing size; the images are half of it (at least 20, at most 1024 a side). */
    void setSize (int width, int height);
    /** The trail's and outline's colours, spread over the width. */
    void setGradient (juce::ColourGradient gradient);
    /** A band of the colour around centre ± halfWidth (fractions of the width); only in colour mode 2. */
    void setHighlight (juce::Colour colour, float centre, float halfWidth);
    /** The base of the trail's per-frame fade. */
    void setFadeMultiple (float multiple);

    /** Draws the last finished frame and outline over (0, 0, display width, display height). */
    void paintOn (juce::Graphics& g);

    /** One render pass; the thread calls it every 20 ms. Public so a pass can be run or measured alone. */
    void renderPass();

    void run() override;

    int getDisplayWidth() const noexcept { return unpack (postedSize.load(), 0); }
    int getDisplayHeight() const noexcept { return unpack (postedSize.load(), 1); }
    int getImageWidth() const noexcept { return unpack (postedSize.load(), 2); }
    int getImageHeight() const noexcept { return unpack (postedSize.load(), 3); }
    /** Bands analysed per frame: the image width clamped to 128 ... 512 (0 before the first setSize). */
    int getBandCount() const noexcept;

    /** Copies of what paintOn would draw (taken under the lock). */
    juce::Image getFrontImage() const;
    juce::Path getFrontOutline() const;

    /** How many pictures the render thread has finished; a display shows something new when it moved. */
    juce::uint32 getPicturesFinished() const noexcept { return picturesFinished.load(); }
    juce::ColourGradient getRenderGradient() const;
    juce::ColourGradient getDisplayGradient() const;
    bool isAudioActive() const noexcept { return audioActive.load(); }

    /** The peak-hold step of one band: towards 0 by 0.25 a frame, never across it, in normal mode never below 0. */
    static float holdPeak (float current, float held, bool difference) noexcept;

    /** Written by the owner from the options panel ("Diff"). */
    std::atomic<bool> differenceMode{false};
    /** The decibel range of the difference outline; the owner may move it while the render thread draws. */
    std::atomic<float> differenceLow{-24.0f}, differenceHigh{24.0f};
    float activityMaximum = 100.0f;

    GraphOptions options;

private:
    static constexpr juce::uint64 pack (int dw, int dh, int iw, int ih) noexcept
    {
        return (juce::uint64) (juce::uint16) dw | ((juce::uint64) (juce::uint16) dh << 16)
               | ((juce::uint64) (juce::uint16) iw << 32) | ((juce::uint64) (juce::uint16) ih << 48);
    }
    static constexpr int unpack (juce::uint64 v, int field) noexcept { return (int) ((v >> (16 * field)) & 0xffff); }

    void adoptPostedSize();
    void buildOutline (juce::Path& path, int w, int h, bool difference) const;
    void stepActivity();
    juce::ColourGradient spreadGradient (const juce::ColourGradient& normalised, float width) const;

    FFTProcessor* processor;

    // Render thread only.
    std::vector<float> spectrum, peaks, current;
    float activity = 0.0f;
    // Its own generator: the system one is shared with the message thread and is not thread-safe.
    juce::Random trailRandom;
    juce::Image renderImage;
    int appliedVersion = 0;

    // The outlines are built by the render thread into the back one and read by paintOn from the front one.
    std::array<juce::Path, 2> outlines;
    std::array<juce::Image, 2> frontImages;
    std::atomic<int> frontIndex{0};
    std::atomic<juce::uint32> picturesFinished{0};

    // Under the lock: gradients with x in fractions of the width.
    juce::ColourGradient gradientShape;

    std::atomic<float> fadeMultiple{0.9f};
    std::atomic<juce::uint64> postedSize{pack (300, 300, 150, 150)};
    /** Counts the sizes posted; the render thread re-makes its images when it has not seen the last one. */
    std::atomic<int> sizeVersion{0};
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> audioActive{true};
    mutable juce::CriticalSection lock;

    JUCE_DECLARE_WEAK_REFERENCEABLE (FFTGraphView)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FFTGraphView)
};

/** The default rainbow of the spectrum view: purple-based hues rotated from 0 to 0.95 across, transparent at
    both ends. */
juce::ColourGradient buildSpectrumGradient();
