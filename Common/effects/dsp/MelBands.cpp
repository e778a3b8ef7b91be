/*
 * Sums bin magnitudes under overlapping triangles, one band at a time from low to high. Each band
 * takes its edges from toHz, turns them into a bin range, then weights the bins in it. The order
 * matters, because a band without bins copies the finished result below it.
 */
#include "effects/dsp/MelBands.h"

#include "effects/dsp/BinMath.h"

#include <cmath>

void melBandMagnitudes (const std::complex<float>* spectrum, int spectrumLength, float* out, int bands,
                        float sampleRate, float* phases, bool logScale, float (*toHz) (float))
{
    const int binsToNyquist = spectrumLength / 2;
    const float nyquist = sampleRate * 0.5f;

    if (bands <= 0 || nyquist <= 0.0f)
        return;

    for (int i = 0; i < bands; ++i)
    {
        const float centre = toHz ((float) i / (float) bands);
        float upper = i < bands - 1 ? toHz ((float) (i + 1) / (float) bands) : 0.0f;
        float lower = i > 0 ? toHz ((float) (i - 1) / (float) bands) : 0.0f;

        if (i == 0)
            lower = centre - (upper - centre);
        if (i == bands - 1)
            upper = centre + (centre - lower);

        // Rounding inwards keeps only bins within the edges. With 512 bins up to 24000 Hz, edges
        // of 50 and 90 Hz give first bin 2 and last bin 1, an empty range.
        const int firstBin = (int) std::ceil (lower / nyquist * (float) binsToNyquist);
        const int lastBin = (int) std::floor (upper / nyquist * (float) binsToNyquist);

        if (lastBin < firstBin)
        {
            out[i] = i > 0 ? out[i - 1] : 0.0f;
            continue;
        }

        float sum = 0.0f;
        std::complex<float> weighted{};

        // Mirrored edges can lie below 0 or beyond Nyquist, so both ends are bounded here.
        for (int j = std::max (0, firstBin); j <= lastBin && j < binsToNyquist; ++j)
        {
            const float f = (float) j / (float) binsToNyquist * nyquist;
            float w = 0.0f;

            if (f <= centre)
            {
                // With edges 100 and 400 Hz around 200 Hz, bins at 150 and 300 Hz both weigh 0.5.
                if (centre - lower > 0.0f)
                    w = 1.0f - (centre - f) / (centre - lower);
            }
            else if (upper - centre > 0.0f)
            {
                w = 1.0f - (f - centre) / (upper - centre);
            }

            if (w <= 0.0f)
                continue;

            sum += w * binMagnitude (spectrum[j]);
            if (phases != nullptr)
                weighted += w * spectrum[j];
        }

        if (phases != nullptr)
            phases[i] = std::atan2 (weighted.imag(), weighted.real());

        float v = std::isnan (sum) ? 0.0f : sum;
        if (logScale)
            v = std::log10 (std::max (v, 1e-10f));
        out[i] = v;
    }
}
