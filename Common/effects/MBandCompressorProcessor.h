#pragma once

#include "core/AudioThreadSignal.h"
#include "effects/CompressorProcessor.h"
#include "effects/MultiBandEQProcessor.h"
#include "effects/dsp/StereoBlockDelay.h"
#include "processor/DryAlignment.h"
#include "processor/InternalPlugin.h"

/**
    "Multiband Compressor": the crossover splits the input at its "Freq Lo" and "Freq Hi" (200 and 8000 Hz
    from the start); the low band goes through the Lo compressor, the two middle bands together through the
    Mid one, the high band through the Hi one, and the three are summed. Each band is delayed up to the
    largest look-ahead of the three, so the bands stay aligned; that look-ahead is the reported latency while
    the effect is switched on (switched off, the road passes the input as it came, and 0 is reported). The
    shared Mix (the crossover's, behind "Lo Mix", "Mid Mix" and "Hi Mix") blends the sum with the input,
    delayed the same.

    Parameters, by index: 0-2 the shared Mix, then per band (Lo 3-9, Mid 10-16, Hi 17-23) the compressor's
    threshold, ratio, attack, release, look-ahead, gain and knee. References of one kind share their
    identifier; the scene keeps each compressor's whole state apart, so the bands restore their own values.
*/
class MBandCompressorProcessor : public InternalPlugin
{
public:
    enum Band
    {
        lo = 0,
        mid,
        hi,
        numCompressors
    };

    static constexpr int paramsPerBand = 7;
    static constexpr int firstBandParam = 3;

    MBandCompressorProcessor();
    ~MBandCompressorProcessor() override;

    const juce::String getName() const override { return "Multiband Compressor"; }
    void releaseResources() override {}
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;
    void prepareToPlay_internal (double sampleRate, int blockSize) override;
    void processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void keepDryInTimeWhileLoading (const juce::AudioBuffer<float>& input) override;
    void parameterValueChanged (int parameterIndex, float newValue) override;
    juce::Component* createNativeUI() override;
    void loadScene (juce::ValueTree node) override;
    void saveScene (juce::ValueTree node) override;

    CompressorProcessor& getCompressor (int band)
    {
        return band == lo ? loCompressor : (band == mid ? midCompressor : hiCompressor);
    }

    /** The look-ahead of a band's compressor in samples, as its own delay line counts it. */
    int lookaheadSamples (int band);

    CompressorProcessor hiCompressor, midCompressor, loCompressor;
    MultiBandEQProcessor crossover;

private:
    void updateLatency();
    /** The longest look-ahead of the three bands in samples: how late the summed bands leave. */
    int longestLookahead();

    double preparedRate = 0.0;
    juce::AudioBuffer<float> workBufferA, workBufferB;
    juce::AudioBuffer<float> bands[MultiBandEQProcessor::numBands];
    StereoBlockDelay bandDelays[numCompressors], dryDelay;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> mixRamp;
    juce::MidiBuffer memberMidi;
    /** Keeps the road's dry copy (its Mix, switched off, the fades around a load) as late as the bands leave,
        so that it does not sound as an early copy beside them. */
    DryAlignment dryAlignment;
    /** Whether the last block found the effect switched on. Audio thread. */
    bool wasEnabled = true;
    /** A switch seen by a block reaches the reported latency on the message thread. */
    AudioThreadSignal latencySignal{[this] { updateLatency(); }};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MBandCompressorProcessor)
};
