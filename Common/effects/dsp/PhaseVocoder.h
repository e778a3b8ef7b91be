#pragma once

#include <juce_core/juce_core.h>

#include <complex>

/** One channel's frame and phase memory of the phase-vocoder pitch shifter: twelve arrays of the frame length
    N, all zero after resize. */
struct VocoderChannelState
{
    /** Allocates every array for frames of n samples and zeroes it. Not the audio thread. */
    void resize (int n);
    /** Zeroes every array. */
    void clear();

    juce::Array<float> inputFrame;
    juce::Array<float> outputFrame;
    juce::Array<std::complex<float>> spectrum;
    juce::Array<float> analysisMagnitude;
    juce::Array<float> analysisPhase;
    juce::Array<float> lastPhase;
    juce::Array<float> analysisFrequency;
    juce::Array<float> synthesisMagnitude;
    juce::Array<float> synthesisFrequency;
    juce::Array<float> synthesisPhase;
    /** Per output bin: the magnitude of the loudest analysis bin that moved into it this frame, and that bin's
        analysis phase, which a bin that starts to sound takes as its own. */
    juce::Array<float> loudestSource;
    juce::Array<float> sourcePhase;
    /** Per output bin: 1 where the last frame sounded it, so that its phase runs on from there; 0 where it
        starts afresh. */
    juce::Array<float> sounding;
    juce::Array<std::complex<float>> synthesisSpectrum;
    juce::Array<float> overlapAdd;

    /** The bin each analysis bin moves to at `targetRatio`, worked out again only when the ratio changes, and
        the end of the range of synthesisMagnitude and synthesisFrequency the last frame gathered into. */
    juce::Array<int> targetBins;
    float targetRatio = 0.0f;
    int gatheredEnd = 0;
    /** Room for each output bin's phase run on over a hop, worked out for all bins before any is used. */
    juce::Array<float> ranOnPhase;
};

/** std::atan2 (z.imag(), z.real()), bit for bit as the system library (IEEE single precision without fused
    operations) gives it, but worked out inline: the library's call and its checks cost the vocoder more than
    the arithmetic. */
float phaseOf (std::complex<float> z) noexcept;

/** phaseOf() of `count` bins into `phases`, four at a time where the processor has vectors. */
void phasesOf (const std::complex<float>* bins, float* phases, int count) noexcept;

/** x - 2 pi floor (x / 2 pi + 0.5): any phase into [-pi, pi). */
float wrap_phase (float x) noexcept;

/** Turns the channel's analysis spectrum (state.spectrum, a real transform of n = frameSize samples) into its
    synthesis spectrum (state.synthesisSpectrum): every bin's true frequency is measured from its phase advance
    over one hop, the bin moves to the bin of its frequency times ratio, and output phases run on from frame
    to frame. Bins that meet in one output bin add their powers (the output bin's magnitude is the root of the
    sum of their squares), so that a shift keeps the level of what it moves, and the output bin takes the
    frequency of the loudest of them; an output bin that did not sound in the last frame starts at that bin's
    analysis phase rather than at a phase shared by every bin, which would line all of them up into a burst.
    A ratio within 0.001 of 1 resynthesises the analysis unchanged (without bins below 1e-5 and without the
    Nyquist bin). Never allocates; the audio thread. */
void alterVocoderSpectrum (VocoderChannelState& state, int frameSize, int hop, float ratio) noexcept;
