#include "effects/PhaseWidener.h"

#include <cmath>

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

    fft = std::make_unique<juce::dsp::FFT> (juce::roundToInt (std::log2 (fftSize)));

    window.resize ((size_t) fftSize);
    for (int i = 0; i < fftSize; ++i)
        window[(size_t) i] = 0.5f - 0.5f * std::cos (juce::MathConstants<float>::twoPi * (float) i / (float) fftSize);

    inputWindow.assign ((size_t) fftSize, 0.0f);
    leftFrame.assign ((size_t) fftSize * 2, 0.0f);
    rightFrame.assign ((size_t) fftSize * 2, 0.0f);
    outputRing.setSize (2, fftSize * 4);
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
            ringReadPosition = (ringReadPosition + 1) % ringLength;
        }

        start += chunk;
    }
}

void PhaseWidener::runFrame() noexcept
{
    const auto n = fftSize;

    for (int i = 0; i < n; ++i)
        leftFrame[(size_t) i] = inputWindow[(size_t) i] * window[(size_t) i];
    std::fill (leftFrame.begin() + n, leftFrame.end(), 0.0f);

    fft->performRealOnlyForwardTransform (leftFrame.data(), true);

    auto* leftBins = reinterpret_cast<std::complex<float>*> (leftFrame.data());
    auto* rightBins = reinterpret_cast<std::complex<float>*> (rightFrame.data());

    // Neither channel carries the bin at half the transform size.
    leftBins[n / 2] = {};

    const auto w = width;
    for (int j = 0; j <= n / 2; ++j)
    {
        rightBins[j] = leftBins[j];
        const auto frequency = (float) (sampleRate * j / n);

        if (j < n / 2 && frequency >= minHz && frequency <= maxHz)
        {
            const auto table = j < phaseTableSize ? phaseTable[(size_t) j] * w : 0.0f;
            const auto shift = table + std::sin (0.02f * (float) j + phaseDrift) * 0.15f * w;
            rightBins[j] *= std::polar (1.0f, shift);
        }
    }

    phaseDrift += 0.002f;

    fft->performRealOnlyInverseTransform (leftFrame.data());
    fft->performRealOnlyInverseTransform (rightFrame.data());

    const auto ringLength = outputRing.getNumSamples();
    auto* ringLeft = outputRing.getWritePointer (0);
    auto* ringRight = outputRing.getWritePointer (1);

    for (int i = 0; i < n; ++i)
    {
        const auto p = (ringWritePosition + i) % ringLength;
        ringLeft[p] += leftFrame[(size_t) i] * window[(size_t) i];
        ringRight[p] += rightFrame[(size_t) i] * window[(size_t) i];
    }

    ringWritePosition = (ringWritePosition + hopSize) % ringLength;
}
