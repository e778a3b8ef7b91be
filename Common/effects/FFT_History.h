#pragma once

#include "effects/FFTProcessor.h"
#include "effects/FFT_Frame.h"

#include <juce_events/juce_events.h>

#include <atomic>

class MySharedData;

/** Turns the one-measure capture ring of an FFTProcessor into a ring of 128 analysed frames that follows the
    host's bar. While the shared transport plays, the "Frame Allocator" thread analyses each frame position as
    soon as the audio thread has written past its samples; while it is stopped, the ring stays at frame 0 and
    the capture is cleared.

    Threads. The owner starts the thread off the audio thread (startThread) and wakes it from its audio
    callback (wake: a signal, never a wait); it analyses nothing before the first wake. The thread also keeps
    the processor's capture ring at the measure's length (FFTProcessor::refreshCaptureRing). Views read frames
    under getFrameLock(). A size change of the processor (its change message, on the message thread) stops
    the thread, marks the ring for a refresh and restarts it. */
class FFT_History : public juce::ChangeListener, public juce::Thread
{
public:
    explicit FFT_History (FFTProcessor* processor);
    ~FFT_History() override;

    void run() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    /** (Re)builds the frame ring for the processor's size. The history's thread, or before it starts. */
    void refreshFrames();
    /** Analyses the frames that are due. */
    void process_frames();
    /** Analyses one frame from the capture ring. */
    void readFrame (int index);
    /** Back to frame 0 with a cleared capture. */
    void resetFFT();

    /** Audio thread: lets the thread start analysing; never waits. */
    void wake() noexcept;

    /** Number of frames per measure. */
    int getNumFrames() const { return frames.size(); }
    /** The frame at index (under getFrameLock()). */
    FFT_Frame* getFrame (int index) const { return frames[index]; }
    const juce::CriticalSection& getFrameLock() const noexcept { return frames.getLock(); }

    /** The next frame position to analyse. */
    int getCurrentFrame() const noexcept { return currentFrame.load(); }
    /** Frames analysed since construction (for views that redraw on news). */
    juce::int64 getFramesAnalysed() const noexcept { return framesAnalysed.load(); }

    /** The measure phase 0 .. 1 of a transport position, as the frame ring counts it. */
    static double measurePhase (const juce::AudioPlayHead::PositionInfo& position);

private:
    juce::SharedResourcePointer<MySharedData> sharedData;
    FFTProcessor* processor;
    juce::OwnedArray<FFT_Frame, juce::CriticalSection> frames;
    float frameSpacing = 0.0078125f;
    float frameResolution = 1024.0f;
    std::atomic<bool> needsRefresh{false};
    FFTProcessor mfccProcessor;
    juce::Array<float> mfccWork;
    juce::Array<std::complex<float>> mfccSpectrum;
    std::atomic<int> currentFrame{0};
    std::atomic<bool> woken{false};
    std::atomic<juce::int64> framesAnalysed{0};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FFT_History)
};
