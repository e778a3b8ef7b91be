#pragma once

#include "core/AudioThreadSignal.h"
#include "effects/dsp/LockFreeQueue.h"
#include "effects/dsp/PhaseWidener.h"
#include "processor/DryAlignment.h"
#include "processor/InternalPlugin.h"

#include <functional>

/** The stereo widening effect: the mono sum resynthesised twice by PhaseWidener, the right channel with
    the phases of a band shifted by Width. It is an effect of its own and the stereo stage of the product.

    Parameters, by index: 0 "Mix" (the common Mix), 1 "Width" 0..1, 2 "Min Freq" and 3 "Max Freq" in Hz on
    the mel axis. A new processor widens the whole spectrum; the defaults (200 Hz to 8 kHz) come back only
    when recalled.

    The widener delays its output by a whole transform frame less one sample; the processor reports that
    to the host while it is switched on, and delays the dry share of its Mix (and of its road's fades) by as
    much, so that the dry and the widened halves leave together. */
class WidenorProcessor : public InternalPlugin
{
public:
    enum ParamIndex
    {
        mixIndex = 0,
        widthIndex,
        minFreqIndex,
        maxFreqIndex
    };

    /** Builds the processor with its parameters registered. Message thread. */
    WidenorProcessor();
    ~WidenorProcessor() override;

    const juce::String getName() const override { return "Widenor"; }
    void prepareToPlay_internal (double sampleRate, int blockSize) override;
    void processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void keepDryInTimeWhileLoading (const juce::AudioBuffer<float>& input) override;
    void parameterValueChanged (int index, float newValue) override;
    juce::Component* createNativeUI() override;
    void loadScene (juce::ValueTree) override {}
    void saveScene (juce::ValueTree) override {}
    void handleAsyncUpdate() override;

    /** Widens channels 0 and 1 of the buffer in place and feeds the scope queues. Audio thread. */
    void phaseWiden (juce::AudioBuffer<float>& buffer);

    /** Forgets the signal held in the transform's window and overlap ring, so that switching the stage on
        again never replays the audio it held when it was switched off. Audio thread; allocates nothing. */
    void clearHistory() noexcept;

    /** The delay of the widened signal in this processor's samples (0 before the first prepare). */
    int getWidenerLatency() const noexcept { return widener.getLatencySamples(); }

    /** The transform length the next prepare takes: 0 (the default) follows the prepared block size, as the
        effect on its own does; an owner whose sound must not depend on how its host prepares gives a power of
        two of at least 512. Set before prepareToPlay. */
    int fixedFrameSize = 0;

    /** Message thread: called with the index of each band end that a move of the other end pushed, once this
        processor's own host has been told. An effect that shows the ends under host parameters of its own tells
        its host here. Set before the first move. */
    std::function<void (int index)> onEndPushed;

    /** Decimated output for the goniometer: the audio thread writes, one view reads. */
    LockFreeQueue::Ptr leftScopeQueue, rightScopeQueue;
    /** False for a stage inside another effect, whose scope no view shows: the queues then stay empty and a block
        spends nothing on them. Set before the first block. */
    bool feedsScope = true;

private:
    void updateReportedLatency();
    /** Message thread: tells the host and the views of the band ends that the other end pushed. */
    void announcePushedEnds();

    PhaseWidener widener;
    DryAlignment dryAlignment;
    int scopeCounter = 0;
    bool wasEnabled = true;
    /** The switch seen by a block reaches the reported latency on the message thread. */
    AudioThreadSignal latencySignal{[this] { updateReportedLatency(); }};
    /** One bit per parameter index of the band ends pushed since they were last announced. */
    std::atomic<int> pushedEnds{0};
    AudioThreadSignal pushedSignal{[this] { announcePushedEnds(); }};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WidenorProcessor)
};
