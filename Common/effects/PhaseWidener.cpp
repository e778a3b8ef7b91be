#include "effects/PhaseWidener.h"

#include <cmath>

namespace
{
/** The first of `count` bins at which `isPast` holds, for a test that is false up to some bin and true after it. */
template <typename Predicate>
int firstBinWhere (int count, Predicate isPast) noexcept
{
    int low = 0, high = count;
    while (low < high)
    {
        const auto middle = (low + high) / 2;
        if (isPast (middle))
            high = middle;
        else
            low = middle + 1;
    }
    return low;
}
} // namespace

PhaseWidener::PhaseWidener (juce::int64 seed)
{
    // Each instance draws its own table, so two wideners on one input decorrelate differently.
    juce::Random random (seed);
    phaseTable.resize ((size_t) phaseTableSize);
    for (auto& phase : phaseTable)
        phase = 6.2831855f * random.nextFloat() - 3.1415927f;
}

void PhaseWidener::prepare (double newSampleRate, int newFftSize)
{
    jassert (juce::isPowerOfTwo (newFftSize) && newFftSize >= 16);

    sampleRate = newSampleRate;
    fftSize = newFftSize;
    hopSize = fftSize / 4;

    fft.prepare (fftSize);

    window.resize ((size_t) fftSize);
    for (int i = 0; i < fftSize; ++i)
        window[(size_t) i] = 0.5f - 0.5f * std::cos (juce::MathConstants<float>::twoPi * (float) i / (float) fftSize);

    inputWindow.assign ((size_t) fftSize, 0.0f);
    frame.assign ((size_t) fftSize, 0.0f);
    spectrum.assign ((size_t) fft.getNumBins(), {});
    outputRing.setSize (2, fftSize * 4);
    updateBand();
    reset();
}

void PhaseWidener::reset()
{
    std::fill (inputWindow.begin(), inputWindow.end(), 0.0f);
    outputRing.clear();
    filledInHop = 0;
    ringWritePosition = 0;
    // Output sample t reads ring position t - (H - 1), which every frame touching it has reached by then.
    ringReadPosition = outputRing.getNumSamples() - (hopSize - 1);
}

void PhaseWidener::setParameters (float newWidth, float newMinHz, float newMaxHz) noexcept
{
    width = newWidth;
    minHz = newMinHz;
    maxHz = newMaxHz;
}

void PhaseWidener::process (juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    if (fftSize == 0 || numSamples <= 0 || buffer.getNumChannels() < 1)
        return;

    const auto ringLength = outputRing.getNumSamples();
    auto* left = buffer.getWritePointer (0);
    auto* right = buffer.getNumChannels() > 1 ? buffer.getWritePointer (1) : nullptr;

    for (int start = 0; start < numSamples;)
    {
        const auto chunk = juce::jmin (numSamples - start, hopSize - filledInHop);
        auto* tail = inputWindow.data() + (fftSize - hopSize + filledInHop);

        for (int i = 0; i < chunk; ++i)
            tail[i] = right != nullptr ? 0.5f * (left[start + i] + right[start + i]) : left[start + i];

        filledInHop += chunk;
        if (filledInHop == hopSize)
        {
            runFrame();
            std::copy (inputWindow.begin() + hopSize, inputWindow.end(), inputWindow.begin());
            filledInHop = 0;
        }

        auto* ringLeft = outputRing.getWritePointer (0);
        auto* ringRight = outputRing.getWritePointer (1);
        for (int i = 0; i < chunk; ++i)
        {
            left[start + i] = ringLeft[ringReadPosition];
            if (right != nullptr)
                right[start + i] = ringRight[ringReadPosition];
            ringLeft[ringReadPosition] = 0.0f;
            ringRight[ringReadPosition] = 0.0f;
            if (++ringReadPosition == ringLength)
                ringReadPosition = 0;
        }

        start += chunk;
    }
}

void PhaseWidener::updateBand() noexcept
{
    bandMinHz = minHz;
    bandMaxHz = maxHz;

    // A bin moves when its centre frequency, rounded to float, lies inside [minHz, maxHz]. The centres rise with
    // the bin, so the moving bins form one run whose ends a bisection finds with that very test.
    const auto n = fftSize;
    const auto centre = [this, n] (int bin) { return (float) (sampleRate * bin / n); };
    firstBandBin = firstBinWhere (n / 2, [&] (int bin) { return centre (bin) >= bandMinHz; });
    const auto lastPlusOne = firstBinWhere (n / 2, [&] (int bin) { return !(centre (bin) <= bandMaxHz); });
    endBandBin = juce::jmax (firstBandBin, lastPlusOne);
}

void PhaseWidener::runFrame() noexcept
{
    const auto n = fftSize;
    const auto half = n / 2;

    for (int i = 0; i < n; ++i)
        frame[(size_t) i] = inputWindow[(size_t) i] * window[(size_t) i];

    fft.forward (frame.data(), spectrum.data());

    // Neither channel carries the bin at half the transform size. The left channel is otherwise the analysed
    // frame itself, so instead of a transform back it loses that bin's share, X[N/2] (-1)^i / N, in place.
    const auto topShare = spectrum[(size_t) half].real() / (float) n;
    for (int i = 0; i < n; i += 2)
    {
        frame[(size_t) i] -= topShare;
        frame[(size_t) i + 1] += topShare;
    }
    addToRing (0, frame.data());

    if (minHz != bandMinHz || maxHz != bandMaxHz)
        updateBand();

    const auto w = width;
    if (w != 0.0f && firstBandBin < endBandBin)
    {
        spectrum[(size_t) half] = {};

        const auto drift = (float) phaseDrift;
        for (int j = firstBandBin; j < endBandBin; ++j)
        {
            const auto table = j < phaseTableSize ? phaseTable[(size_t) j] * w : 0.0f;
            const auto shift = table + std::sin (0.02f * (float) j + drift) * 0.15f * w;
            spectrum[(size_t) j] *= std::complex<float> (std::cos (shift), std::sin (shift));
        }

        fft.inverse (spectrum.data(), frame.data());
    }
    // else nothing turns, and the right channel is the left one to the last bit.
    addToRing (1, frame.data());

    phaseDrift += 0.002;
    if (phaseDrift >= juce::MathConstants<double>::twoPi)
        phaseDrift -= juce::MathConstants<double>::twoPi;

    ringWritePosition += hopSize;
    if (ringWritePosition >= outputRing.getNumSamples())
        ringWritePosition -= outputRing.getNumSamples();
}

void PhaseWidener::addToRing (int channel, const float* source) noexcept
{
    // The frame's N samples go in at the write position, in two runs where they cross the end of the ring.
    auto* ring = outputRing.getWritePointer (channel);
    const auto firstRun = juce::jmin (fftSize, outputRing.getNumSamples() - ringWritePosition);

    for (int i = 0; i < firstRun; ++i)
        ring[ringWritePosition + i] += source[i] * window[(size_t) i];
    for (int i = firstRun; i < fftSize; ++i)
        ring[i - firstRun] += source[i] * window[(size_t) i];
}
