#include "effects/dsp/PhaseWidener.h"

#include "effects/dsp/BranchFreeMath.h"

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

using BranchFreeMath::SineAndCosine;

/** Sine and cosine of a small angle (|x| <= 0.15 here): Taylor polynomials whose first terms left out, x^7 / 5040
    and x^8 / 40320, lie far below a float ulp of the results. */
CANTREL_ALWAYS_INLINE SineAndCosine smallSineAndCosine (float x) noexcept
{
    const auto z = x * x;
    return {x + x * z * (-1.6666667e-1f + z * 8.3333333e-3f),
            1.0f - 0.5f * z + z * z * (4.1666667e-2f - z * 1.3888889e-3f)};
}
} // namespace

PhaseWidener::PhaseWidener (juce::int64 seed)
{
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

    // Bins past the phase table turn by the drift alone.
    binOffset.assign ((size_t) fftSize / 2, 0.0f);
    std::copy_n (phaseTable.begin(), juce::jmin (fftSize / 2, phaseTableSize), binOffset.begin());
    offsetSine.assign ((size_t) fftSize / 2, 0.0f);
    offsetCosine.assign ((size_t) fftSize / 2, 1.0f);
    tableWidth = 0.0f;
    stepSine.resize ((size_t) fftSize / 2);
    stepCosine.resize ((size_t) fftSize / 2);
    for (int j = 0; j < fftSize / 2; ++j)
    {
        stepSine[(size_t) j] = (float) std::sin (0.02 * j);
        stepCosine[(size_t) j] = (float) std::cos (0.02 * j);
    }
    outputRing.setSize (2, fftSize * 4);
    updateBand();
    reset();
}

void PhaseWidener::reset()
{
    std::fill (inputWindow.begin(), inputWindow.end(), 0.0f);
    outputRing.clear();
    filledInHop = 0;
    phaseDrift = 0.0;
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

        // The chunk leaves the ring in at most two runs, where it crosses the end; what is read stays, as the
        // frame that next reaches it writes it afresh (see addToRing()).
        for (int done = 0; done < chunk;)
        {
            const auto run = juce::jmin (chunk - done, ringLength - ringReadPosition);
            for (int ch = 0; ch < 2; ++ch)
            {
                if (auto* out = ch == 0 ? left : right)
                    juce::FloatVectorOperations::copy (out + start + done,
                                                       outputRing.getReadPointer (ch, ringReadPosition), run);
            }
            done += run;
            ringReadPosition += run;
            if (ringReadPosition == ringLength)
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

    // The offset turns are kept for the band's bins only.
    tableWidth = 0.0f;
}

void PhaseWidener::runFrameWith() noexcept
{
    const auto n = fftSize;
    const auto half = n / 2;

    for (int i = 0; i < n; ++i)
        frame[(size_t) i] = inputWindow[(size_t) i] * window[(size_t) i];

    fft.forward (frame.data(), spectrum.data());

    // Neither channel carries the bin at half the transform size. The left channel is otherwise the analysed
    // frame itself, so instead of a transform back it loses that bin's share, X[N/2] (-1)^i / N, in place.
    const auto topShare = spectrum[(size_t) half].real() / (float) n;
    // Subtracting the share is adding its negation, to the last bit; written as additions alone, the pairs
    // vectorise.
    for (int i = 0; i < n; i += 2)
    {
        frame[(size_t) i] += -topShare;
        frame[(size_t) i + 1] += topShare;
    }
    addToRing (0, frame.data());

    if (minHz != bandMinHz || maxHz != bandMaxHz)
        updateBand();

    const auto w = width;
    if (w != 0.0f && firstBandBin < endBandBin)
    {
        spectrum[(size_t) half] = {};

        turnBins();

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
    // The frame's N samples go in at the write position, each part in two runs where it crosses the end of the
    // ring. The last hop is ground no earlier frame reached: what lies there was read out a lap ago, so it is
    // written afresh, as zero plus the sample, which is what adding to a cleared ring gives to the bit. The reads
    // then need not clear what they take.
    auto* ring = outputRing.getWritePointer (channel);
    const auto* shape = window.data();
    const auto length = outputRing.getNumSamples();
    const auto fresh = fftSize - hopSize;

    const auto inRuns = [&] (int from, int to, auto&& write)
    {
        auto start = ringWritePosition + from;
        if (start >= length)
            start -= length;
        const auto first = juce::jmin (to - from, length - start);
        write (ring + start, from, first);
        write (ring, from + first, to - from - first);
    };
    inRuns (0, fresh,
            [&] (float* to, int from, int count)
            {
                for (int i = 0; i < count; ++i)
                    to[i] += source[from + i] * shape[from + i];
            });
    inRuns (fresh, fftSize,
            [&] (float* to, int from, int count)
            {
                for (int i = 0; i < count; ++i)
                    to[i] = 0.0f + source[from + i] * shape[from + i];
            });
}

/** Turns the band's bins the right channel's way: by the bin's own offset times the width, plus a slow sinusoidal
    drift across the bins. */
void PhaseWidener::turnBins() noexcept
{
    const auto w = width;
    if (w != tableWidth)
    {
        for (int j = firstBandBin; j < endBandBin; ++j)
        {
            const auto turn = BranchFreeMath::sineAndCosine (binOffset[(size_t) j] * w);
            offsetSine[(size_t) j] = turn.sine;
            offsetCosine[(size_t) j] = turn.cosine;
        }
        tableWidth = w;
    }

    // sin (0.02 j + drift) = sin (0.02 j) cos (drift) + cos (0.02 j) sin (drift).
    const auto driftSine = (float) std::sin (phaseDrift), driftCosine = (float) std::cos (phaseDrift);
    const auto scale = 0.15f * w;

    auto* __restrict bins = reinterpret_cast<float*> (spectrum.data());
    const auto* __restrict os = offsetSine.data();
    const auto* __restrict oc = offsetCosine.data();
    const auto* __restrict ss = stepSine.data();
    const auto* __restrict sc = stepCosine.data();
    for (int j = firstBandBin; j < endBandBin; ++j)
    {
        const auto wobble = smallSineAndCosine ((ss[j] * driftCosine + sc[j] * driftSine) * scale);
        const auto cosine = oc[j] * wobble.cosine - os[j] * wobble.sine;
        const auto sine = os[j] * wobble.cosine + oc[j] * wobble.sine;
        const auto re = bins[2 * j], im = bins[2 * j + 1];
        bins[2 * j] = re * cosine - im * sine;
        bins[2 * j + 1] = re * sine + im * cosine;
    }
}

CANTREL_WIDE_TARGET void PhaseWidener::runFrameWide() noexcept { runFrameWith(); }

void PhaseWidener::runFrame() noexcept
{
    if (WideVectors::useWide())
        runFrameWide();
    else
        runFrameWith();
}
