// The algorithmic wave grids: 65 rows of one shape under phase distortion from skew -1 to 1, each
// corrected at its jump with polynomial steps, then band-limited per level in the frequency domain.
// A new shape is a new case in naiveValue (and in listCorrections if it has a jump or a corner).

#include "generators/WavetableManager.h"
#include "generators/dsp/PolyBlep.h"

#include <juce_dsp/juce_dsp.h>

namespace
{
constexpr int rowLength = 2048;
constexpr int algorithmicRows = 65;
constexpr int maxCorrectionsPerRow = 16;
constexpr float pi = juce::MathConstants<float>::pi;
constexpr float twoPi = juce::MathConstants<float>::twoPi;

// The undistorted phase runs once from 0 to 2 pi over the row, and skew times its cosine is added.
// The slope of the sum is 1 - skew * sin, so while skew stays within -1 to 1 the phase never runs
// backwards and passes pi once a row. At sample 0 with skew -1 the sum is -1, and the last step
// wraps it to about 5.28.
float distortedPhase (int sampleIndex, float skew)
{
    const auto undistorted = std::fmod (twoPi * (float) sampleIndex / (float) rowLength, twoPi);
    auto phi = skew != 0.0f ? undistorted + skew * std::cos (undistorted) : undistorted;
    phi = std::fmod (phi, twoPi);
    return phi < 0.0f ? phi + twoPi : phi;
}

float naiveValue (int waveType, float phi, juce::Random& random)
{
    // Expects phi within 0 to 2 pi. A type without a case gives 0, so its whole grid is silent.
    switch (waveType)
    {
        case 0:
            return std::sin (phi);
        case 1:
            return -(std::fmod (phi + pi, twoPi) / pi - 1.0f);
        case 2:
            return std::fmod (phi + pi, twoPi) / pi - 1.0f;
        case 3:
        {
            // The quarter-cycle shift puts phi 0 at u = 0.25, so the triangle starts at 0 and
            // rises, in step with the sine.
            const auto u = std::fmod (phi + pi * 0.5f, twoPi) / twoPi;
            const auto tri = u < 0.5f ? 2.0f * u : 1.0f - 2.0f * (u - 0.5f);
            return 2.0f * (tri - 0.5f);
        }
        case 4:
            return phi < pi ? 1.0f : -1.0f;
        case 5:
            // Each call draws the next number, so the noise depends on rows and samples being
            // filled in order.
            return 2.0f * random.nextFloat() - 1.0f;
        default:
            return 0.0f;
    }
}

/** Raised-cosine weight of bin k over a taper that starts at `start` and is `width` bins wide. */
float taper (int k, int start, int width)
{
    // Gives 1 at `start`, 0.5 half way and 0 at the end; past that the cosine rises again, so
    // callers must check the range of k first.
    return (std::cos ((float) (k - start) * pi / (float) width) + 1.0f) * 0.5f;
}

// Levels 1 to 3 are held at 64 bins, level 4 gets 32, and from level 7 on the width stays at 4.
int taperWidthForLevel (int level) { return level >= 7 ? 4 : juce::jmin (512 >> level, 64); }
} // namespace

void WavetableManager::buildAlgorithmicGrid (const std::shared_ptr<WavetableGrid>& grid, int waveType)
{
    grid->allocate (algorithmicRows, rowLength);

    juce::dsp::FFT fft (11);
    std::vector<float> work ((size_t) rowLength * 2, 0.0f);
    // Seeded by the shape, so a noise grid is the same in every process and every render.
    juce::Random random (0x5eed + waveType);

    const auto transformRow = [&] (const float* source, float* destination, auto&& shapeSpectrum)
    {
        // The real-only transform works in place on twice the row length. Because the source is
        // copied into `work` first, source and destination may be the same row.
        std::fill (work.begin(), work.end(), 0.0f);
        std::copy (source, source + rowLength, work.begin());
        fft.performRealOnlyForwardTransform (work.data(), true);

        for (int k = 0; k <= rowLength / 2; ++k)
        {
            // One real gain for both parts of a bin changes its magnitude and leaves its phase
            // alone.
            const auto gain = shapeSpectrum (k);
            work[(size_t) (2 * k)] *= gain;
            work[(size_t) (2 * k + 1)] *= gain;
        }

        fft.performRealOnlyInverseTransform (work.data());
        std::copy (work.begin(), work.begin() + rowLength, destination);
    };

    for (int r = 0; r < algorithmicRows; ++r)
    {
        if (threadShouldExit())
            return;

        const auto skew = 2.0f * (float) r / 64.0f - 1.0f;
        auto* row = grid->getRow (0, r);
        PolyBlep steps;
        PolyBlamp ramps;

        for (int i = 0; i < rowLength; ++i)
        {
            const auto phi = distortedPhase (i, skew);
            row[i] = naiveValue (waveType, phi, random);

            if (i == 0 || (waveType != 3 && waveType != 4))
                continue;

            // The wrap from 2 pi back to 0 falls rather than rises, so it cannot pass this test.
            const auto phiPrevious = distortedPhase (i - 1, skew);
            if (!(phiPrevious < pi && pi <= phi))
                continue;

            // Linear interpolation of the crossing: 0.001 below pi before and 0.002 above it now
            // gives a third of a sample after i - 1.
            const auto position = (float) (i - 1) + (pi - phiPrevious) / (phi - phiPrevious);

            if (waveType == 4 && steps.size() < maxCorrectionsPerRow)
                steps.add (position, -2.0f);
            else if (waveType == 3 && ramps.size() < maxCorrectionsPerRow)
                ramps.add (position, -1.0f / 256.0f);
        }

        steps.processBlock (row, rowLength);
        ramps.processBlock (row, rowLength);

        transformRow (row, row,
                      [] (int k)
                      {
                          // A skewed shape has an offset, which dropping bin 0 removes. Bins 1 to
                          // 511 pass unchanged, and bin 768 is halved.
                          if (k == 0 || k >= 1024)
                              return 0.0f;
                          return k >= 512 ? taper (k, 512, 512) : 1.0f;
                      });
    }

    for (int level = 1; level < WavetableGrid::numLevels; ++level)
    {
        const int cutoff = 1024 >> level;
        const int width = taperWidthForLevel (level);

        for (int r = 0; r < algorithmicRows; ++r)
        {
            if (threadShouldExit())
                return;

            // Each level is cut from level 0, so tapers do not pile up from level to level. Level
            // 4 keeps bins up to 64, halves bin 80 and is empty from 96 on.
            transformRow (grid->getRow (0, r), grid->getRow (level, r),
                          [cutoff, width] (int k)
                          {
                              if (k >= 1024)
                                  return 0.0f;
                              if (k <= cutoff)
                                  return 1.0f;
                              if (k < cutoff + width)
                                  return taper (k, cutoff, width);
                              return 0.0f;
                          });
        }
    }
}
