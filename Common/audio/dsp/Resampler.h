#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <span>

/** Two identical state-variable low-passes in series: the TPT structure of juce::dsp::StateVariableTPTFilter
    (low-pass output, resonance 1/sqrt 2), with the same coefficient formulas, so it gives the same numbers.
    Written out inline because the resampler runs it once or twice per sample, where the general filter's
    per-channel state vectors, type switch and out-of-line call cost more than the arithmetic. */
class TptLowPassPair
{
public:
    /** Designs both stages for cutoffHz at sampleRate; nothing happens when the design is unchanged. */
    void setCutoff (float cutoffHz, double sampleRate) noexcept
    {
        if (cutoffHz == designedCutoffHz && sampleRate == designedRate)
            return;

        designedCutoffHz = cutoffHz;
        designedRate = sampleRate;

        // Evaluated exactly as the framework's filter does, mixed precision included.
        const auto resonance = static_cast<float> (1.0 / std::sqrt (2.0));
        g = static_cast<float> (std::tan (juce::MathConstants<double>::pi * cutoffHz / sampleRate));
        r2 = static_cast<float> (1.0 / resonance);
        h = static_cast<float> (1.0 / (1.0 + r2 * g + g * g));
    }

    /** Every state of both stages becomes value. */
    void reset (float value) noexcept
    {
        for (auto& stage : stages)
            stage.s1 = stage.s2 = value;
    }

    /** x through both stages. */
    float process (float x) noexcept
    {
        for (auto& stage : stages)
            x = processStage (x, stage.s1, stage.s2, g, g + r2, h);

        return x;
    }

    /** One stage's step on its states s1 and s2, for a float or for lanes of several filters run side by side
        (any type with +, - and *), so that every form rounds alike. */
    template <typename Value>
    static Value processStage (Value x, Value& s1, Value& s2, Value g, Value gPlusR2, Value h) noexcept
    {
        const auto yHP = h * (x - s1 * gPlusR2 - s2);
        const auto yBP = yHP * g + s1;
        s1 = yHP * g + yBP;
        const auto y = yBP * g + s2;
        s2 = yBP * g + y;
        return y;
    }

    /** The design as each step uses it. */
    struct Design
    {
        float g, gPlusR2, h;
    };

    Design getDesign() const noexcept { return {g, g + r2, h}; }

    struct StageState
    {
        float s1 = 0.0f, s2 = 0.0f;
    };

    /** The states of stage index (0 or 1), for a caller that runs the steps itself. */
    StageState getStage (int index) const noexcept { return stages[index]; }
    void setStage (int index, StageState state) noexcept { stages[index] = state; }

    /** Flushes states too small to matter, so that silence never runs on denormals. */
    void snapToZero() noexcept
    {
        for (auto& stage : stages)
        {
            juce::dsp::util::snapToZero (stage.s1);
            juce::dsp::util::snapToZero (stage.s2);
        }
    }

private:
    StageState stages[2];
    float g = 0.0f, h = 0.0f, r2 = 0.0f;
    float designedCutoffHz = -1.0f;
    double designedRate = 0.0;
};

/** Reads one channel of a source array at a fractional position that moves by a given speed per output
    sample, with linear interpolation and optional wrap-around. A pair of state-variable low-passes whose
    cut-off follows the speed keeps the read free of aliasing: above unity speed the source samples pass
    through it before interpolation (pre-filter), at or below unity the interpolated output passes through it
    (post-filter). Filter states and the interpolation cache carry over between calls, so consecutive blocks
    of a moving read join seamlessly.

    The filters are designed for a nominal 48 kHz, so their cut-off is a fraction of whatever rate the owner
    runs at. One thread at a time uses an object; `resample` and `resampleConstantRate` allocate nothing.
*/
class SimpleResampler
{
public:
    SimpleResampler();

    /** Redesigns the filters for speed when it moved by more than 5 % of the mean (or 0.01) since the last
        design. Never allocates: the elliptic cascade, which only `resampleBuffer` uses, is built there. */
    void refreshCoefficients (float speed);

    /** Both cache entries become (0, value) and every filter state is set to value. */
    void reset (float value);

    /** Audio thread: one output sample per entry of speeds (source samples per output sample, negative to
        read backwards) from startPos over the n source samples; returns the distance the read moved. */
    double resample (float* dst, const float* src, int n, double startPos, juce::Array<float>& speeds, bool wrap);
    double resample (float* dst, const float* src, int n, double startPos, std::span<const float> speeds, bool wrap);

    /** Audio thread: `resample` for two channels that follow one trajectory, each through its own resampler,
        in one pass that works the positions out once. Gives what two separate calls give, and makes them
        when the two have not followed the same reads before. Returns the distance the read moved. */
    static double resamplePair (SimpleResampler& first, SimpleResampler& second, float* firstDst, float* secondDst,
                                const float* firstSrc, const float* secondSrc, int n, double startPos,
                                juce::Array<float>& speeds, bool wrap);
    static double resamplePair (SimpleResampler& first, SimpleResampler& second, float* firstDst, float* secondDst,
                                const float* firstSrc, const float* secondSrc, int n, double startPos,
                                std::span<const float> speeds, bool wrap);

    /** Where the last variable-speed read stopped, in double: a read that starts there next continues the
        same trajectory to the last bit. */
    double getEndPosition() const noexcept { return endPosition; }

    /** Audio or loader thread: numOut samples at one constant speed; returns numOut x speed. */
    double resampleConstantRate (float* dst, const float* src, int n, float startPos, int numOut, float speed,
                                 bool wrap);

    /** Resamples the looping buffer in to the length of out with a windowed-sinc interpolator, zero-mean.
        Allocates; not for the audio thread. Returns the length of out, or 0 when in is empty. */
    double resampleBuffer (juce::Array<float>& out, juce::Array<float>& in);

    /** Runs the pre-filter over the source samples from the last filtered one to target. */
    void preFilterUntil (int target, const float* src, int n, bool forward, bool wrap);

    /** x through the state-variable pair when the filter is enabled. */
    float filterSample (float x);

    /** The cut-off the state-variable pair was last designed for, in Hz at the nominal 48 kHz. */
    float getFilterCutoffHz() const noexcept { return designedCutoffHz; }

    /** The speed the filters were last designed for. */
    double getLastDesignSpeed() const noexcept { return lastSpeed; }

    /** When false no filter is designed or run (the vibrato reads its line unfiltered). */
    bool filterEnabled = true;

private:
    struct Taps
    {
        int a = 0, b = 0;
        double base = 0.0;    // the position rounded down
        bool outside = false; // the position lies beyond an end of an unwrapped source
    };

    template <int numChannels, bool wrap, bool filtered>
    struct InStepRead;

    template <int numChannels>
    static double readInStep (SimpleResampler* const* resamplers, float* const* dst, const float* const* src, int n,
                              double position, std::span<const float> speeds, bool wrap) noexcept;
    bool redesignIfMoved (float speed) noexcept;
    void beginRead (const float* src, int n, double position, bool wrap) noexcept;
    bool followsSameReadAs (const SimpleResampler& other) const noexcept;

    static Taps tapsAt (double position, int n, bool wrap) noexcept;
    void loadCache (const Taps& taps, const float* src) noexcept;
    void reloadChangedCache (const Taps& taps, const float* src) noexcept;
    float interpolate (const Taps& taps, double position) const noexcept;
    void primeAfterFastRead (double position, const float* src, int n, bool forward, bool wrap);
    void designEllipticSections();
    void runThroughSections (juce::Array<float>& data);

    double lastSpeed = 0.0;
    const float* lastSource = nullptr; // the source the cache and the pre-filter walk belong to
    double endPosition = 0.0;
    bool endedFast = false; // whether the last read's last sample took the pre-filter path
    int filteredUntil = 0;
    bool lastForward = true;
    juce::Array<float> loopBuffer;
    juce::Array<float> loopOutput;
    int cacheIndexA = 0;
    float cacheValueA = 0.0f;
    int cacheIndexB = 0;
    float cacheValueB = 0.0f;
    juce::ReferenceCountedArray<juce::dsp::IIR::Coefficients<float>> sectionCoefficients;
    juce::OwnedArray<juce::dsp::IIR::Filter<float>> sections;
    TptLowPassPair lowPasses;
    float designedCutoffHz = 0.0f;
    bool ellipticDesignPending = false;

    JUCE_LEAK_DETECTOR (SimpleResampler)
};
