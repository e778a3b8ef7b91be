/*
 * Produces output by walking a fractional position through a source and interpolating between the
 * two samples around it. The block reader advances by one speed per output and keeps its low-pass
 * and sample pairs between calls. The whole-buffer stretchers run a fixed order instead: design,
 * reset, filter the source, interpolate, filter the destination. Both use the same low-pass
 * filters, so a stretch on an object wipes what its block reader had carried over. The ring reader
 * does no filtering but overwrites the shared phase and playSpeed. prepareToPlay has to supply a
 * sample rate first, because no low-pass is designed while the rate is 0.
 */
#include "audio/dsp/LiveResampler.h"

#include "audio/dsp/LinearInterpolation.h"

#include <cmath>
#include <functional>

namespace
{
constexpr float fastReadThreshold = 1.0001f;
// 100 is 40 dB above full scale, far beyond normal audio, so passing it is taken as a sign of an
// unstable filter or bad input.
constexpr float runawayLevel = 100.0f;
constexpr float plusThreeDecibels = 1.4125376f;
constexpr std::array<float, 3> riaaCornersHz{50.0f, 500.0f, 2122.0f};

// getCurrentThread gives null on a thread that JUCE did not start, so work run there simply cannot
// be cancelled.
bool currentThreadShouldExit()
{
    auto* thread = juce::Thread::getCurrentThread();
    return thread != nullptr && thread->threadShouldExit();
}

// The result also bounds the indexing of the per-channel filters and pairs, which hold maxChannels
// entries. A mono source with a stereo destination gives 1, and the second output channel stays
// untouched.
int channelsToProcess (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    return juce::jmin (LiveResampler::maxChannels, a.getNumChannels(), b.getNumChannels());
}
} // namespace

LiveResampler::LiveResampler()
    : antiAliasDesign (new juce::dsp::IIR::Coefficients<float> (1.0f, 0.0f, 1.0f, 0.0f))
{
    // An identity of first order: the filters pass their input until a speed asks for a low-pass, and
    // since every later design is first order too, the filters never need new state memory.
    for (auto& filter : antiAliasFilters)
    {
        filter.coefficients = antiAliasDesign;
        filter.reset();
    }

    // The ring reader stops recording at this count and empties the list with clearQuick, which
    // keeps the storage, so adding a jump never allocates on the audio thread.
    jumpPositions.ensureStorageAllocated (maxRecordedJumps);
}

void LiveResampler::prepareToPlay (int newSampleRate)
{
    phase = 0.0f;

    if (newSampleRate == 0)
        return;

    // Shelf design allocates new coefficient objects, so it is done only when the rate really
    // changes.
    if ((float) newSampleRate != sampleRate)
    {
        sampleRate = (float) newSampleRate;

        for (size_t corner = 0; corner < riaaCornersHz.size(); ++corner)
        {
            for (size_t channel = 0; channel < (size_t) maxChannels; ++channel)
            {
                using Coefficients = juce::dsp::IIR::Coefficients<float>;
                lowShelves[corner][channel].coefficients =
                    Coefficients::makeLowShelf (sampleRate, riaaCornersHz[corner], 0.70710677f, 0.5f);
                // A shelf is second order while a new filter is first order. Resetting here
                // allocates the larger state now rather than at the first processed sample.
                lowShelves[corner][channel].reset();
                highShelves[corner][channel].coefficients =
                    Coefficients::makeHighShelf (sampleRate, riaaCornersHz[corner], 0.70710677f, 0.5f);
                highShelves[corner][channel].reset();
            }
        }
    }

    // Returns at once if playSpeed is already 1, so a new object keeps the constructor's
    // pass-through. The reset comes after the design so that no state from the former speed meets
    // the new coefficients.
    refreshCoefficients (1.0f);
    resetFilters();
}

void LiveResampler::refreshCoefficients (float speed)
{
    // The design depends only on cutoff / rate, from which the rate cancels out, so an unchanged
    // speed needs no new design even after a change of rate.
    if (speed == playSpeed)
        return;

    playSpeed = speed;

    if (sampleRate <= 0.0f)
        return;

    const auto rate = (double) sampleRate;
    // The cutoff is the lower of the two Nyquist limits, source or output. At 48000 Hz, speeds 2
    // and 0.5 both give 12000 Hz; n is then tan(pi / 4) = 1 and the coefficients become 0.5, 0.5
    // and 0.
    auto cutoff = speed > 1.0f ? rate * (0.5 / (double) speed) : rate * 0.5 * (double) speed;
    cutoff = juce::jmin (cutoff, rate * 0.5);

    // Speed 0 gives a cutoff of 0, and the filters then keep their previous coefficients.
    if (!(cutoff > 0.0))
        return;

    // The bilinear first-order Butterworth low-pass, worked out in double: at the Nyquist frequency the
    // float form would put the pole a hair outside the unit circle, the double form cancels it exactly.
    const auto n = std::tan (juce::MathConstants<double>::pi * cutoff / rate);
    // Both channels' filters point at this object, so writing the three values retunes them
    // together and leaves their states running.
    auto* c = antiAliasDesign->getRawCoefficients();
    c[0] = (float) (n / (n + 1.0));
    c[1] = c[0];
    c[2] = (float) ((n - 1.0) / (n + 1.0));
}

std::array<float, 3> LiveResampler::getAntiAliasCoefficients() const
{
    const auto* c = antiAliasDesign->getRawCoefficients();
    return {c[0], c[1], c[2]};
}

// Coefficients, playSpeed, the jump list and fadeInGain are left as they are, so a fade of the
// ring reader goes on across a reset.
void LiveResampler::resetFilters()
{
    phase = 0.0f;

    for (auto& pair : samplePairs)
        pair = {};

    for (auto& filter : antiAliasFilters)
        filter.reset();

    for (auto* shelves : {&lowShelves, &highShelves})
        for (auto& corner : *shelves)
            for (auto& filter : corner)
                filter.reset();
}

float LiveResampler::antiAlias (int channel, float sample) noexcept
{
    auto& filter = antiAliasFilters[(size_t) channel];
    const auto out = filter.processSample (sample);
    // processSample leaves the flushing of tiny states to its caller; without it a decaying tail
    // could sink into slow denormal arithmetic.
    filter.snapToZero();
    return out;
}

// Each output first settles the filter design, then the pair of source samples around pos, then
// the interpolated value. In fast mode every source sample passed goes through the low-pass, even
// those no output uses; in slow mode the pair is picked straight from the source and the result is
// filtered.
void LiveResampler::resample_Using_Freq_Array (juce::AudioBuffer<float>* source, juce::AudioBuffer<float>& destination,
                                               juce::Array<float>& speeds, double startPosition, float)
{
    const auto numSpeeds = juce::jmin (speeds.size(), destination.getNumSamples());

    if (source == nullptr || numSpeeds <= 0)
        return;

    const auto numChannels = channelsToProcess (*source, destination);
    const auto sourceLength = source->getNumSamples();

    auto pos = (double) startPosition;
    // The first source index to take in when reading fast. Starting at 10.25 forward gives 11,
    // since sample 10 was taken in by the previous call's read-ahead.
    auto next = speeds[0] >= 0.0f ? (int) std::ceil (startPosition) : (int) std::floor (startPosition);

    for (int i = 0; i < numSpeeds; ++i)
    {
        const auto speed = speeds.getUnchecked (i);

        // Speed changes under 0.005 keep the current design, which spares a tangent per sample
        // during slow glides, and a near standstill keeps the last one. The fast or slow choice
        // below follows playSpeed, the designed speed, not the raw entry.
        if (std::abs ((double) playSpeed - (double) speed) >= 0.005 && std::abs ((double) speed) >= 0.01)
            refreshCoefficients (std::abs (speed));

        const auto frac = (float) (pos - std::trunc (pos));
        const auto forward = speed >= 0.0f;
        // The weight of the far sample. Going backward at 10.25, near is 11, far is 10 and the
        // weight is 0.75, so the sum is a quarter of sample 11 and three quarters of sample 10.
        phase = forward ? frac : 1.0f - frac;

        const auto dir = forward ? 1 : -1;
        const auto readingFast = playSpeed > fastReadThreshold;

        // Reading fast, the pair ends at the sample just beyond pos, so that a whole position reads its own
        // sample (weight 0 on the pair's first entry) rather than the one before it.
        const auto far = (int) (forward ? (readingFast ? std::floor (pos) + 1.0 : std::ceil (pos)) : std::floor (pos));
        const auto near = (int) (forward ? std::floor (pos) : std::ceil (pos));

        // Every channel reads the same stretch of the source, so all of them start from the same index and
        // stay in step; the index where they stopped is the next block's start for all of them.
        auto nextAfterRead = next;

        for (int c = 0; c < numChannels; ++c)
        {
            auto& pair = samplePairs[(size_t) c];
            const auto* src = source->getReadPointer (c);

            if (readingFast)
            {
                // At speed 2.5 from position 0, the first output takes in samples 0 and 1; the
                // second, at 2.5, takes in 2 and 3 and blends them with phase 0.5.
                auto index = next;

                if (index != far + dir && index >= 0)
                {
                    // Only towards far: an index already past it (after a reversal) reads nothing.
                    while (index >= 0 && index < sourceLength && (forward ? index <= far : index >= far))
                    {
                        auto sample = src[index];

                        if (antiAliasEnabled)
                            sample = antiAlias (c, sample);

                        pair.shiftIn (sample);
                        index += dir;
                    }
                }

                nextAfterRead = index;
            }
            else
            {
                // Outside the source this channel adds nothing, and its filter and pair stay as
                // they were.
                if (!juce::isPositiveAndBelow (near, sourceLength) || !juce::isPositiveAndBelow (far, sourceLength))
                    continue;

                pair.previous = src[near];
                pair.current = src[far];
            }

            auto y = cantrel::interpolateLinear (pair.previous, pair.current, phase);

            // In slow mode this comes before the filter, so a runaway value cannot enter the
            // filter's memory.
            if (std::abs (y) > runawayLevel)
                y = 0.0f;

            if (antiAliasEnabled && !readingFast)
            {
                y = antiAlias (c, y);
                // The next slow read reloads the pair from the source, so this shift matters only
                // when the next sample reads fast and continues from the filtered output.
                pair.shiftIn (y);

                if (std::abs (y) > runawayLevel)
                    resetFilters();
            }

            destination.addSample (c, i, y);
        }

        next = nextAfterRead;
        pos += (double) speed;
    }

    const auto lastSpeed = speeds.getUnchecked (numSpeeds - 1);

    // A last speed of 0 has no direction, so there is nothing to read ahead.
    if (playSpeed > fastReadThreshold && lastSpeed != 0.0f)
        readAheadAfterBlock (*source, numChannels, next, pos, lastSpeed);
}

void LiveResampler::readAheadAfterBlock (const juce::AudioBuffer<float>& source, int numChannels, int next, double pos,
                                         float lastSpeed)
{
    // Reads the samples the block has passed but not yet taken in, so the next call continues seamlessly.
    const auto forward = lastSpeed > 0.0f;
    // Must match where the next call starts. Going forward, a block ending at 10.25 reads up to 10
    // and the next starts at 11; one ending at 10 reads up to 9 and the next starts at 10.
    const auto target = (int) (pos == std::floor (pos) ? pos - 1.0 : (forward ? std::floor (pos) : std::ceil (pos)));

    if (forward ? next > target : next < target)
        return;

    // Indices outside the source are skipped, so the walk is clipped to the source up front.
    const auto last = source.getNumSamples() - 1;
    const auto from = forward ? juce::jmax (next, 0) : juce::jmin (next, last);
    const auto to = forward ? juce::jmin (target, last) : juce::jmax (target, 0);
    const auto step = forward ? 1 : -1;

    // The loop below stops only on reaching to, so a range that is empty after clipping has to
    // leave here.
    if (forward ? from > to : from < to)
        return;

    for (int c = 0; c < numChannels; ++c)
    {
        const auto* src = source.getReadPointer (c);

        for (int index = from;; index += step)
        {
            auto sample = src[index];

            if (antiAliasEnabled)
                sample = antiAlias (c, sample);

            samplePairs[(size_t) c].shiftIn (sample);

            if (index == to)
                break;
        }
    }
}

void LiveResampler::filterInPlace (Filter& filter, float* samples, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
        samples[i] = filter.processSample (samples[i]);

    // One flush per buffer is enough here, unlike the per-sample flush in antiAlias.
    filter.snapToZero();
}

// Works in place, so the caller's source is changed. It shares its threshold with
// postFilterDestination with the test reversed, so a given ratio is filtered on one side only.
void LiveResampler::preFilterSource (juce::AudioBuffer<float>& source, float ratio)
{
    if (!antiAliasEnabled || ratio <= fastReadThreshold)
        return;

    for (int c = 0; c < juce::jmin (maxChannels, source.getNumChannels()); ++c)
        filterInPlace (antiAliasFilters[(size_t) c], source.getWritePointer (c), source.getNumSamples());
}

void LiveResampler::postFilterDestination (juce::AudioBuffer<float>& destination, float ratio)
{
    if (!antiAliasEnabled || ratio > fastReadThreshold)
        return;

    for (int c = 0; c < juce::jmin (maxChannels, destination.getNumChannels()); ++c)
        filterInPlace (antiAliasFilters[(size_t) c], destination.getWritePointer (c), destination.getNumSamples());
}

void LiveResampler::resampleBufferNewPlaySpeed (juce::AudioBuffer<float>& source, juce::AudioBuffer<float>& destination)
{
    const auto numOut = destination.getNumSamples();

    if (numOut <= 0 || source.getNumSamples() <= 0)
        return;

    // With length - 1 the last read stays inside the source: 101 samples into 50 give a ratio of 2
    // and a last position of 98. A one-sample source gives 0 and repeats that sample.
    const auto ratio = (float) (source.getNumSamples() - 1) / (float) numOut;
    refreshCoefficients (ratio);
    resetFilters();
    preFilterSource (source, ratio);

    const auto sourceLength = source.getNumSamples();

    for (int c = 0; c < channelsToProcess (source, destination); ++c)
    {
        const auto* src = source.getReadPointer (c);
        auto* dst = destination.getWritePointer (c);

        for (int j = 0; j < numOut; ++j)
        {
            // Leaving here also skips the low-pass on the destination.
            if (currentThreadShouldExit())
                return;

            const auto p = (double) j * (double) ratio;
            const auto upper = (int) std::ceil (p);

            // Without an upper neighbour the channel ends, and its remaining outputs keep their
            // old content.
            if (upper >= sourceLength)
                break;

            dst[j] = cantrel::interpolateLinear (src[(int) std::floor (p)], src[upper], (float) (p - std::trunc (p)));
        }
    }

    postFilterDestination (destination, ratio);
}

namespace
{
// Feeds a generic interpolator in chunks, checking the worker's exit request between them. Each chunk
// continues from the input the interpolator has consumed so far: it keeps its own history, so starting a
// chunk anywhere else would feed it samples twice or skip some at every chunk boundary.
template <typename Interpolator>
bool interpolateChannel (const float* src, int sourceLength, float* dst, int numOut, double ratio, int chunkSize,
                         const std::function<void (int consumed)>& report)
{
    Interpolator interpolator;
    int consumed = 0;
    int produced = 0;

    // Running out of input also ends the loop and still returns true; false means only that the
    // thread was asked to exit.
    while (produced < numOut && consumed < sourceLength)
    {
        if (currentThreadShouldExit())
            return false;

        const auto chunk = juce::jmin (chunkSize, numOut - produced);
        // The remaining length tells the interpolator where the input ends, and the final 0 turns
        // wrap-around off, so it is fed zeros past the end instead of earlier audio.
        consumed += interpolator.process (ratio, src + consumed, dst + produced, chunk, sourceLength - consumed, 0);
        produced += chunk;

        if (report)
            report (consumed);
    }

    return true;
}
} // namespace

void LiveResampler::resampleUsingLagrange (juce::AudioBuffer<float>& source, juce::AudioBuffer<float>& destination,
                                           std::atomic<float>* progress)
{
    const auto sourceLength = source.getNumSamples();
    const auto numOut = destination.getNumSamples();

    if (sourceLength <= 0 || numOut <= 0)
        return;

    const auto ratio = (float) sourceLength / (float) numOut;
    refreshCoefficients (ratio);
    resetFilters();
    preFilterSource (source, ratio);

    for (int c = 0; c < channelsToProcess (source, destination); ++c)
    {
        auto report = [progress, c, sourceLength] (int consumed)
        {
            // Each of two channels covers 0.2 of the range: halfway through the second, this is
            // 0.6 + 0.4 * (0.5 + 0.25) = 0.9.
            if (progress != nullptr)
                progress->exchange (0.6f + 0.4f * (0.5f * (float) c + 0.5f * (float) consumed / (float) sourceLength));
        };

        if (!interpolateChannel<juce::Interpolators::Lagrange> (
                source.getReadPointer (c), sourceLength, destination.getWritePointer (c), numOut, ratio, 2048, report))
            return;
    }

    postFilterDestination (destination, ratio);
}

void LiveResampler::resampleUsingWindowedSinc (juce::AudioBuffer<float>& source, juce::AudioBuffer<float>& destination)
{
    const auto sourceLength = source.getNumSamples();
    const auto numOut = destination.getNumSamples();

    if (sourceLength <= 0 || numOut <= 0)
        return;

    const auto ratio = (float) sourceLength / (float) numOut;
    refreshCoefficients (ratio);
    resetFilters();
    preFilterSource (source, ratio);

    // The empty function passed as report tests false in interpolateChannel, so no progress is
    // published.
    for (int c = 0; c < channelsToProcess (source, destination); ++c)
        if (!interpolateChannel<juce::Interpolators::WindowedSinc> (
                source.getReadPointer (c), sourceLength, destination.getWritePointer (c), numOut, ratio, 4096, {}))
            return;

    postFilterDestination (destination, ratio);
}

void LiveResampler::resampleFromCircularBuffer (juce::AudioBuffer<float>& source, juce::AudioBuffer<float>& destination,
                                                const float* speeds, float startPosition, int numSpeeds)
{
    const auto ringLength = source.getNumSamples();
    const auto numOut = juce::jmin (numSpeeds, destination.getNumSamples());

    if (speeds == nullptr || ringLength <= 0 || numOut <= 0)
        return;

    double totalDistance = 0.0;

    for (int k = 0; k < numSpeeds; ++k)
        totalDistance += std::abs ((double) speeds[k]);

    playSpeed = (float) (totalDistance / (double) destination.getNumSamples());

    const auto numChannels = channelsToProcess (source, destination);
    auto pos = (double) startPosition;
    phase = (float) (pos - std::trunc (pos));
    jumpPositions.clearQuick();

    for (int k = 0; k < numOut; ++k)
    {
        const auto step = speeds[k];

        // The step is applied after output k is written, so k, the last sample before the jump, is
        // silent. Output k + 1 is the first from the new place and, unless it jumps too, has gain
        // 0.001. The gain carries over between calls and starts at 0, so a new object fades in as
        // well.
        if (std::abs (step) > 64.0f)
        {
            fadeInGain = 0.0f;

            // Jumps beyond the limit are still muted, just not recorded.
            if (jumpPositions.size() < maxRecordedJumps)
                jumpPositions.add ((float) k);
        }
        else if (fadeInGain < 1.0f)
        {
            fadeInGain = juce::jmin (1.0f, fadeInGain + 0.001f);
        }

        // A start position outside the ring leaves its output sample untouched; the wrap below
        // then brings the position back.
        if (pos >= 0.0 && pos < (double) ringLength)
        {
            // The value at pos lies between its sample and the next one up, whichever way the read moves.
            const auto base = (int) std::trunc (pos);
            // The ring's last sample blends with its first: with length 1000, base 999 pairs with
            // 0.
            const auto neighbour = (base + 1) % ringLength;

            for (int c = 0; c < numChannels; ++c)
            {
                const auto* src = source.getReadPointer (c);
                const auto a = src[base];
                const auto value = phase == 0.0f ? a : cantrel::interpolateLinear (a, src[neighbour], phase);
                destination.setSample (c, k, value * fadeInGain);
            }
        }

        pos = std::fmod (pos + (double) step, (double) ringLength);

        // fmod keeps the sign of its first argument. In a ring of 1000, position 10 with step -30
        // gives -20, which becomes 980.
        if (pos < 0.0)
            pos += (double) ringLength;

        phase = (float) (pos - std::trunc (pos));
    }
}

// The three shelves run in series, each with its own state per channel. A negative startSample
// counts as 0, and one past the end processes nothing.
void LiveResampler::applyShelves (juce::AudioBuffer<float>& buffer, int startSample,
                                  std::array<std::array<Filter, maxChannels>, 3>& shelves)
{
    if (!riaaEnabled)
        return;

    for (int c = 0; c < juce::jmin (maxChannels, buffer.getNumChannels()); ++c)
    {
        auto* samples = buffer.getWritePointer (c);

        for (int i = juce::jmax (0, startSample); i < buffer.getNumSamples(); ++i)
        {
            auto x = samples[i];

            for (auto& corner : shelves)
            {
                auto& filter = corner[(size_t) c];
                x = filter.processSample (x);
                filter.snapToZero();
            }

            samples[i] = x * plusThreeDecibels;
        }
    }
}

// Each shelf halves the level below its corner, so the deepest lows come out at 0.125 * 1.41,
// about 0.18, and the highs at 1.41.
void LiveResampler::apply_RIAA_Recording (juce::AudioBuffer<float>& buffer, int startSample)
{
    applyShelves (buffer, startSample, lowShelves);
}

// Mirrors the recording curve: lows at 1.41, highs at about 0.18. Recording followed by playback
// is therefore flat, at about a quarter of the input level. The separate filter set keeps the two
// directions' states apart.
void LiveResampler::apply_RIAA_Playback (juce::AudioBuffer<float>& buffer, int startSample)
{
    applyShelves (buffer, startSample, highShelves);
}
