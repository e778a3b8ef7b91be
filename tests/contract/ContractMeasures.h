#pragma once

// Measures the contract takes of a render against its input: the lag at which the output carries the input (for
// the reported latency), and the level of a channel in octave bands (for what a frame that follows the prepared
// block size may change). The transforms are JUCE's own, not the effects' kernels.

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

namespace contract
{
/** How much of the input the output carries at each lag from 0 to maxLag: the cross-correlation of each output
    channel with the same input channel, summed over the channels and divided by the input's energy (1 at the lag of
    a plain delay, at any lag). The output is measured from `skip` on, so that the fade-in after prepare is left out. */
class CrossCorrelation
{
public:
    CrossCorrelation (const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& output, int maxLag,
                      int skip)
        : gains ((size_t) (maxLag + 1))
    {
        const auto n = juce::jmin (input.getNumSamples(), output.getNumSamples());
        const auto channels = juce::jmin (input.getNumChannels(), output.getNumChannels());
        const auto order = juce::jmax (4, (int) std::ceil (std::log2 ((double) (n + maxLag + 1))));
        const auto size = 1 << order;
        juce::dsp::FFT fft (order);

        std::vector<std::complex<double>> sum ((size_t) size);
        std::vector<float> x ((size_t) (2 * size)), y ((size_t) (2 * size));
        double energy = 0.0;

        for (int ch = 0; ch < channels; ++ch)
        {
            std::fill (x.begin(), x.end(), 0.0f);
            std::fill (y.begin(), y.end(), 0.0f);
            for (int i = 0; i < n; ++i)
            {
                x[(size_t) i] = input.getSample (ch, i);
                if (i >= skip)
                    y[(size_t) i] = output.getSample (ch, i);
            }
            // Noise is as loud over any stretch: its energy over the measured one stands for that of every lag.
            for (int i = skip; i < n; ++i)
                energy += (double) x[(size_t) i] * x[(size_t) i];

            fft.performRealOnlyForwardTransform (x.data());
            fft.performRealOnlyForwardTransform (y.data());
            for (int k = 0; k < size; ++k)
            {
                const std::complex<double> a (x[(size_t) (2 * k)], x[(size_t) (2 * k + 1)]);
                const std::complex<double> b (y[(size_t) (2 * k)], y[(size_t) (2 * k + 1)]);
                sum[(size_t) k] += b * std::conj (a);
            }
        }

        // The correlation at lag k sums y[i] x[i - k]; with the input zero beyond n and the transform at least
        // n + maxLag long, lags up to maxLag do not wrap.
        std::vector<float> r ((size_t) (2 * size));
        for (int k = 0; k < size; ++k)
        {
            r[(size_t) (2 * k)] = (float) sum[(size_t) k].real();
            r[(size_t) (2 * k + 1)] = (float) sum[(size_t) k].imag();
        }
        fft.performRealOnlyInverseTransform (r.data());

        for (int k = 0; k <= maxLag; ++k)
            gains[(size_t) k] = std::abs ((double) r[(size_t) k]) / juce::jmax (1.0e-30, energy);
    }

    /** The lag at which the output carries the most of the input. */
    int peakLag() const { return (int) (std::max_element (gains.begin(), gains.end()) - gains.begin()); }

    double gainAt (int lag) const { return gains[(size_t) lag]; }

    /** The largest gain at the lags from `from` to `to`, both included; 0 for an empty range. */
    double largestIn (int from, int to) const
    {
        double largest = 0.0;
        for (int k = juce::jmax (0, from); k <= juce::jmin (to, (int) gains.size() - 1); ++k)
            largest = juce::jmax (largest, gains[(size_t) k]);
        return largest;
    }

    /** The largest gain more than a few samples away from the peak. */
    double runnerUp() const
    {
        const auto peak = peakLag();
        return juce::jmax (largestIn (0, peak - 5), largestIn (peak + 5, (int) gains.size() - 1));
    }

    /** The output holds the input at one lag, at least half as loud as it came in, and at no other lag half as
        much: a lag a host could line the output up by. */
    bool hasClearLag() const
    {
        const auto peak = gainAt (peakLag());
        return peak >= 0.5 && peak >= 2.0 * runnerUp();
    }

    juce::String describe() const
    {
        return "the output carries the input most at a lag of " + juce::String (peakLag()) + " samples (gain "
               + juce::String (gainAt (peakLag()), 3) + "; elsewhere at most " + juce::String (runnerUp(), 3) + ")";
    }

private:
    std::vector<double> gains;
};

/** The buffer moved earlier by `lag` samples, the end filled with silence: an output aligned with its input. */
inline juce::AudioBuffer<float> advanced (const juce::AudioBuffer<float>& buffer, int lag)
{
    juce::AudioBuffer<float> out (buffer.getNumChannels(), buffer.getNumSamples());
    out.clear();
    const auto count = buffer.getNumSamples() - lag;
    for (int ch = 0; ch < buffer.getNumChannels() && count > 0; ++ch)
        out.copyFrom (ch, 0, buffer, ch, lag, count);
    return out;
}

/** The buffer through a linear-phase low-pass (a Blackman-windowed sinc of 511 taps, centred, so nothing moves in
    time): what lies above `cutoffHz` is gone, what lies below 0.8 of it passes within 1e-4. */
inline juce::AudioBuffer<float> lowPassed (const juce::AudioBuffer<float>& buffer, double cutoffHz, double sampleRate)
{
    constexpr int half = 255;
    std::vector<double> taps ((size_t) (2 * half + 1));
    const auto fc = cutoffHz / sampleRate;
    double sum = 0.0;
    for (int k = -half; k <= half; ++k)
    {
        const auto sinc =
            k == 0 ? 2.0 * fc
                   : std::sin (juce::MathConstants<double>::twoPi * fc * k) / (juce::MathConstants<double>::pi * k);
        const auto x = (double) (k + half) / (2 * half);
        const auto blackman = 0.42 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * x)
                              + 0.08 * std::cos (2.0 * juce::MathConstants<double>::twoPi * x);
        taps[(size_t) (k + half)] = sinc * blackman;
        sum += taps[(size_t) (k + half)];
    }
    for (auto& t : taps)
        t /= sum;

    juce::AudioBuffer<float> out (buffer.getNumChannels(), buffer.getNumSamples());
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        const auto* in = buffer.getReadPointer (ch);
        auto* to = out.getWritePointer (ch);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            double y = 0.0;
            for (int k = juce::jmax (-half, i - buffer.getNumSamples() + 1); k <= juce::jmin (half, i); ++k)
                y += taps[(size_t) (k + half)] * in[i - k];
            to[i] = (float) y;
        }
    }
    return out;
}

/** The level in dB of one channel over [from, from + count) in octave bands centred at 125 Hz .. 16 kHz
    (Welch's method: Hann-windowed frames of 4096 samples at half overlap). */
inline std::vector<double> octaveLevels (const juce::AudioBuffer<float>& buffer, int channel, int from, int count,
                                         double sampleRate)
{
    constexpr int order = 12, size = 1 << order;
    juce::dsp::FFT fft (order);
    std::vector<double> power ((size_t) (size / 2 + 1));
    std::vector<float> frame ((size_t) (2 * size));

    for (int start = from; start + size <= from + count; start += size / 2)
    {
        std::fill (frame.begin(), frame.end(), 0.0f);
        for (int i = 0; i < size; ++i)
        {
            const auto w = 0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * i / size);
            frame[(size_t) i] = (float) (w * buffer.getSample (channel, start + i));
        }
        fft.performFrequencyOnlyForwardTransform (frame.data());
        for (size_t k = 0; k < power.size(); ++k)
            power[k] += (double) frame[k] * frame[k];
    }

    std::vector<double> levels;
    for (double centre = 125.0; centre <= 16000.0; centre *= 2.0)
    {
        const auto low = (int) std::ceil (centre / std::sqrt (2.0) * size / sampleRate);
        const auto high = (int) std::floor (centre * std::sqrt (2.0) * size / sampleRate);
        double sum = 0.0;
        for (int k = low; k <= high && k < (int) power.size(); ++k)
            sum += power[(size_t) k];
        levels.push_back (10.0 * std::log10 (sum + 1.0e-30));
    }
    return levels;
}
} // namespace contract
