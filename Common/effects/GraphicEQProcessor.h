#pragma once

#include "core/AudioHandOver.h"
#include "effects/FFTProcessor.h"
#include "effects/dsp/BiquadResponse.h"
#include "processor/InternalPlugin.h"

#include <array>
#include <atomic>
#include <limits>
#include <vector>

/**
    "Graphic Equalizer": a bank of N bands with edges spaced on the mel scale from 20 Hz to 20 kHz. Band k is
    the input through a second-order high-pass at the edge below it and a second-order low-pass at its own
    edge, scaled by its gain; the output is the sum of the bands. One "Q" sets every band filter's quality.

    Parameters, by index: 0 the common "Mix" (100 % from the start), 1 "Q", then 2 + k the gain of band k in
    dB (-100..20, 0 dB at the middle and as the reset value).

    Threads: a change of "Q" rebuilds the coefficients on the message thread and offers the whole set to the
    audio thread, which takes it over at the start of its next block and copies it into its filters; the
    filters themselves are only ever touched by the audio thread (and by prepare). A change notified on the
    message thread is designed at once; one made on any other thread (a host's automation on its audio
    thread), or made without a notification (a restore), is found by a message-thread timer that compares
    "Q" with the value last designed, so the audio thread never posts a message. Band gains are read every
    block; bands at zero gain at both ends of a block cost nothing and keep their filter state.
*/
class GraphicEQProcessor : public InternalPlugin, private juce::Timer
{
public:
    static constexpr int firstBandParam = 2;

    /** One second-order section of the framework's IIR design: its normalised coefficients and, per channel,
        the two state values of the transposed direct form that juce::dsp::IIR::Filter runs. */
    struct Section
    {
        bool used = false;
        BiquadResponse::Coefficients coefficients{1.0f, 0.0f, 0.0f, 0.0f, 0.0f};
        float state[2][2]{};
    };

    /** A band: the pair of sections (the first band has no high-pass, the last no low-pass) and its gain. */
    struct EQBand
    {
        Section lowPass, highPass;
        juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> gain;
        /** The knob's decibels the gain target was last worked out from (audio thread). */
        float decibelsSeen = std::numeric_limits<float>::quiet_NaN();
        float gainForDecibels = 0.0f;
    };

    /** Every band's normalised biquad coefficients for one rate and Q, built off the audio thread. */
    struct CoefficientSet
    {
        std::vector<BiquadResponse::Coefficients> lowPass, highPass; // index = edge k
    };

    explicit GraphicEQProcessor (int numBands);
    ~GraphicEQProcessor() override;

    const juce::String getName() const override { return "Graphic Equalizer"; }
    void releaseResources() override {}
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;
    void prepareToPlay_internal (double sampleRate, int blockSize) override;
    void processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void parameterValueChanged (int parameterIndex, float newValue) override;
    juce::Component* createNativeUI() override;

    /** Sets band k's gain in dB (k in 0..N-1). */
    void setGain (int band, float dB);

    /** Message thread: builds the coefficients for the present "Q" and offers them to the audio thread. */
    void rebuildAllBands();

    /** Message thread: refills the 256-point display curve (the magnitude of the bands' summed responses). */
    void refreshReponseCurve();

    /** The edge frequency of band k: the mel position (k + 1) / N. */
    static float edgeFrequency (int k, int numBands);

    int getNumBands() const noexcept { return numBands; }
    const CoefficientSet& getCoefficients() const noexcept { return shownCoefficients; }

    juce::Array<float> responseCurve;
    FFTProcessor analyser;

private:
    void timerCallback() override;
    CoefficientSet makeCoefficients (double rate, float qValue) const;
    void applyCoefficients (const CoefficientSet& set);

    const int numBands;
    int sampleRate = 0;
    juce::AudioBuffer<float> sumBuffer, bandBuffer;
    juce::OwnedArray<EQBand> bands;
    AudioHandOver<CoefficientSet> coefficientHandOver;
    /** The set last built, for the display curve; message thread. */
    CoefficientSet shownCoefficients;
    /** The "Q" the set last built was designed for. */
    std::atomic<float> designedQ{-1.0f};
    juce::MidiBuffer analyserMidi;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GraphicEQProcessor)
};
