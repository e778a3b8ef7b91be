#include "audio/Resampler.h"

#include "audio/LinearInterpolation.h"

#include <cmath>

namespace
{
// Both filters are designed for this rate, so their cut-off is a fraction of the owner's real rate.
constexpr double nominalRate = 48000.0;
constexpr float fastSpeed = 1.0001f;

int wrapIndex (int i, int n) noexcept
{
    const auto r = i % n;
    return r < 0 ? r + n : r;
}

int floorToInt (double x) noexcept
{
    // Far outside any source; keeps the conversion defined for runaway unwrapped positions.
    return (int) juce::jlimit (-1.0e9, 1.0e9, std::floor (x));
}
} // namespace

SimpleResampler::SimpleResampler()
{
    loopBuffer.ensureStorageAllocated (1024);

    // Created up front so that no redesign on the audio thread has to add a filter.
    for (int i = 0; i < 2; ++i)
    {
        auto* filter = svFilters.add (new juce::dsp::StateVariableTPTFilter<float>());
        filter->prepare ({nominalRate, 1024, 1});
        filter->setType (juce::dsp::StateVariableTPTFilterType::lowpass);
    }
}

void SimpleResampler::refreshCoefficients (float speed)
{
    if (!filterEnabled)
        return;

    const auto s = juce::jmax (0.001, (double) speed);
    const auto tolerance = juce::jmin (0.05f * (float) ((lastSpeed + s) / 2.0), 0.01f);

    if ((double) tolerance > std::abs (lastSpeed - s))
        return;

    lastSpeed = s;

    // The cut-off sits at the reduced Nyquist frequency of the read, in either direction.
    const auto c = juce::jlimit (0.0001f, 10000.0f, speed);
    const auto fraction = c > 1.0f ? 0.5f / c : 0.5f * c;
    designedCutoffHz = fraction < 0.025f ? 1200.0f : juce::jmin (fraction, 0.45f) * (float) nominalRate;

    for (auto* filter : svFilters)
        filter->setCutoffFrequency (designedCutoffHz);

    ellipticDesignPending = true;
}

void SimpleResampler::designEllipticSections()
{
    if (!ellipticDesignPending)
        return;

    ellipticDesignPending = false;
    sectionCoefficients = juce::dsp::FilterDesign<float>::designIIRLowpassHighOrderEllipticMethod (
        designedCutoffHz, nominalRate, 0.025f, -1.0f, -48.0f);

    while (sections.size() < sectionCoefficients.size())
        sections.add (new juce::dsp::IIR::Filter<float>());

    sections.removeLast (sections.size() - sectionCoefficients.size());

    for (int k = 0; k < sections.size(); ++k)
        sections[k]->coefficients = sectionCoefficients[k];
}

void SimpleResampler::reset (float value)
{
    cacheIndexA = cacheIndexB = 0;
    cacheValueA = cacheValueB = value;

    for (auto* section : sections)
        section->reset (value);

    for (auto* filter : svFilters)
        filter->reset (value);

    filteredUntil = 0;
    lastSource = nullptr;
}

float SimpleResampler::filterSample (float x)
{
    if (!filterEnabled)
        return x;

    for (auto* filter : svFilters)
        x = filter->processSample (0, x);

    return x;
}

SimpleResampler::Taps SimpleResampler::tapsAt (double position, int n, bool wrap) noexcept
{
    const auto i = floorToInt (position);
    Taps taps;

    if (wrap)
    {
        taps.a = wrapIndex (i, n);
        taps.b = wrapIndex (i + 1, n);
    }
    else
    {
        // Beyond either end the end sample is held.
        taps.a = juce::jlimit (0, n - 1, i);
        taps.b = juce::jlimit (0, n - 1, i + 1);
        taps.outside = i < 0 || i + 1 >= n;
    }

    return taps;
}

void SimpleResampler::loadCache (const Taps& taps, const float* src) noexcept
{
    cacheIndexA = taps.a;
    cacheValueA = src[taps.a];
    cacheIndexB = taps.b;
    cacheValueB = src[taps.b];
}

void SimpleResampler::reloadChangedCache (const Taps& taps, const float* src) noexcept
{
    if (cacheIndexA != taps.a)
    {
        cacheIndexA = taps.a;
        cacheValueA = src[taps.a];
    }

    if (cacheIndexB != taps.b)
    {
        cacheIndexB = taps.b;
        cacheValueB = src[taps.b];
    }
}

float SimpleResampler::interpolate (const Taps& taps, double position) const noexcept
{
    if (taps.outside)
        return cacheValueA;

    const auto frac = (float) (position - std::floor (position));
    return cantrel::interpolateLinear (cacheValueA, cacheValueB, frac);
}

void SimpleResampler::preFilterUntil (int target, const float* src, int n, bool forward, bool wrap)
{
    if (!filterEnabled || n < 1)
        return;

    const auto step = forward ? 1 : -1;

    if (wrap)
        target = wrapIndex (target, n);

    // Every index is visited at most once per walk, so a target the walk cannot reach ends it at the source's
    // end (unwrapped) or after one lap (wrapped).
    for (int visited = 0; filteredUntil != target && visited < n; ++visited)
    {
        auto next = filteredUntil + step;

        if (wrap)
            next = wrapIndex (next, n);
        else if (next < 0 || next >= n)
            break;

        filteredUntil = next;

        auto value = src[next];
        for (auto* filter : svFilters)
            value = filter->processSample (0, value);

        cacheIndexA = cacheIndexB;
        cacheValueA = cacheValueB;
        cacheIndexB = next;
        cacheValueB = value;
    }
}

void SimpleResampler::primeAfterFastRead (double position, const float* src, int n, bool forward, bool wrap)
{
    // Walk the pre-filter up to the next read so that the following call starts from a primed filter.
    auto target = floorToInt (position) + 1;

    if (wrap)
        target = wrapIndex (target, n);

    if (filteredUntil != target)
        preFilterUntil (target, src, n, forward, wrap);
}

double SimpleResampler::resample (float* dst, const float* src, int n, float startPos, juce::Array<float>& speeds,
                                  bool wrap)
{
    if (n < 1 || src == nullptr || dst == nullptr)
        return 0.0;

    double position = startPos;
    auto taps = tapsAt (position, n, wrap);

    // A read that goes on in the same source where the last call stopped keeps its cache and pre-filter walk,
    // which a fast read has already filtered up to here; reloading raw source samples would put unfiltered
    // values into the first outputs of every block. A read that starts elsewhere reloads.
    if (src != lastSource || taps.a != cacheIndexA || taps.b != cacheIndexB)
    {
        loadCache (taps, src);
        filteredUntil = taps.b;
    }
    lastSource = src;

    double moved = 0.0;
    bool lastWasFast = false;
    bool forward = true;

    for (int k = 0; k < speeds.size(); ++k)
    {
        const auto speed = speeds.getUnchecked (k);
        forward = speed >= 0.0f;
        taps = tapsAt (position, n, wrap);

        const auto magnitude = std::abs (speed);
        refreshCoefficients (magnitude);
        const auto fast = magnitude > fastSpeed;

        if (fast && filterEnabled)
        {
            if (forward != lastForward)
            {
                filteredUntil = taps.b;
                loadCache (taps, src);
            }

            preFilterUntil (taps.b, src, n, forward, wrap);
        }
        else
        {
            filteredUntil = taps.b;

            if (forward != lastForward)
                loadCache (taps, src);
            else
                reloadChangedCache (taps, src);
        }

        auto out = interpolate (taps, position);

        position = wrap ? std::fmod (position + speed, (double) n) : position + speed;

        if (!fast && filterEnabled)
            out = filterSample (out);

        dst[k] = out;
        lastForward = forward;
        moved += speed;
        lastWasFast = fast;
    }

    if (lastWasFast && filterEnabled)
        primeAfterFastRead (position, src, n, forward, wrap);

    for (auto* filter : svFilters)
        filter->snapToZero();

    return moved;
}

double SimpleResampler::resampleConstantRate (float* dst, const float* src, int n, float startPos, int numOut,
                                              float speed, bool wrap)
{
    if (n < 1 || src == nullptr || dst == nullptr || numOut <= 0)
        return numOut > 0 ? (double) numOut * (double) speed : 0.0;

    const auto magnitude = std::abs (speed);
    refreshCoefficients (magnitude);

    const auto fast = magnitude > fastSpeed;
    const auto forward = speed >= 0.0f;

    double position = startPos;
    auto taps = tapsAt (position, n, wrap);
    loadCache (taps, src);
    filteredUntil = taps.b;

    for (int k = 0; k < numOut; ++k)
    {
        taps = tapsAt (position, n, wrap);

        if (fast && filterEnabled)
        {
            preFilterUntil (taps.b, src, n, forward, wrap);
        }
        else
        {
            filteredUntil = taps.b;
            reloadChangedCache (taps, src);
        }

        auto out = interpolate (taps, position);

        position = wrap ? std::fmod (position + speed, (double) n) : position + speed;

        if (!fast && filterEnabled)
            out = filterSample (out);

        dst[k] = out;
    }

    if (fast && filterEnabled)
        primeAfterFastRead (position, src, n, forward, wrap);

    for (auto* filter : svFilters)
        filter->snapToZero();

    return (double) numOut * (double) speed;
}

void SimpleResampler::runThroughSections (juce::Array<float>& data)
{
    for (auto* section : sections)
    {
        for (auto& sample : data)
            sample = section->processSample (sample);

        section->snapToZero();
    }
}

double SimpleResampler::resampleBuffer (juce::Array<float>& out, juce::Array<float>& in)
{
    if (in.isEmpty())
        return 0.0;

    if (out.isEmpty())
        return 0.0;

    // The interpolator answers with a lead-in of its own latency (in input samples), so the loop is repeated
    // until one whole period lies beyond that lead-in and the filters' settling, and the output period is
    // taken from there. Every value is shifted so that the loop starts at 0.
    const auto inLength = in.size();
    const auto outLength = out.size();
    const auto ratio = (double) inLength / (double) outLength;
    const auto latency = (double) juce::Interpolators::WindowedSinc::getBaseLatency();
    const auto settlingPeriods = (int) std::ceil (latency / inLength) + 1;
    const auto copies = 2 * settlingPeriods + 2;

    const auto first = in.getFirst();
    loopBuffer.clearQuick();
    for (int copy = 0; copy < copies; ++copy)
        for (auto sample : in)
            loopBuffer.add (sample - first);

    const auto offset = settlingPeriods * outLength + juce::roundToInt (latency / ratio);
    loopOutput.resize (offset + outLength);

    // The exact length ratio, not the last design speed: a design is skipped for small changes and never
    // made with the filter off, and reading at another ratio would not close the loop.
    refreshCoefficients ((float) ratio);
    designEllipticSections();

    const auto readsFast = lastSpeed > (double) fastSpeed;

    if (filterEnabled && readsFast)
    {
        reset (0.0f);
        runThroughSections (loopBuffer);
    }

    juce::Interpolators::WindowedSinc interpolator;
    interpolator.process (ratio, loopBuffer.getRawDataPointer(), loopOutput.getRawDataPointer(), loopOutput.size(),
                          loopBuffer.size(), 0);

    if (filterEnabled && !readsFast)
        runThroughSections (loopOutput);

    float sum = 0.0f;
    for (int i = 0; i < outLength; ++i)
    {
        out.set (i, loopOutput[offset + i]);
        sum += out[i];
    }

    const auto mean = sum / (float) outLength;
    for (auto& sample : out)
        sample -= mean;

    return (double) outLength;
}
