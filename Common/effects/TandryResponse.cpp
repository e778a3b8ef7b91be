// The response curves of the parametric EQ for its editor's graph: one magnitude per point on the mel axis
// for every band in use, refined where a narrow feature falls between two points, and the product of the
// bands that act on both channels as the whole EQ's curve. Message thread only; the filters answer from
// their display instances, never from the ones the audio thread runs.

#include "core/SharedConstants.h"
#include "effects/TandryEQAP.h"

#include <cmath>

namespace
{
constexpr int fewestPoints = 250;
constexpr int mostPoints = 1000;
constexpr double refineStepDb = 3.0;
constexpr int probesPerInterval = 10;

// Zero, a negative magnitude and NaN all fail the comparison and give the floor of -100 dB, so no
// infinity reaches a path. A magnitude of 2 gives about 6.02 dB.
double toDb (double magnitude) { return magnitude > 0.0 ? juce::jmax (-100.0, 20.0 * std::log10 (magnitude)) : -100.0; }
} // namespace

// Uses the sample rate of the last prepare; before the first one that is the 44100 Hz `spec`
// starts with.
float TandryEQAP::bandResponseAt (const Band& band, double frequency) const
{
    return band.filter.getMagnitudeForFrequency ((float) frequency, (float) spec.sampleRate);
}

// Works in stages that build on each other: the frequency axis, the tables of the dirty bands,
// their product, then the paths. One dirty band is enough to rebuild every path, but only dirty
// bands query their filters again.
void TandryEQAP::refreshResponseCurves (int numPoints)
{
    const auto n = juce::jlimit (fewestPoints, mostPoints, numPoints);
    // The axis starts out empty and n is at least 250, so the first call always builds it.
    auto changed = n != frequencies.size();

    if (changed)
    {
        frequencies.resize (n);
        // Position 0 is left out: with 250 points the positions run from 0.004 to exactly 1.
        for (int k = 0; k < n; ++k)
            frequencies.set (k, AudioSpectrumMel.convertFrom0to1 ((float) (k + 1) / (float) n));
    }

    for (auto* band : bands)
    {
        if (band->responseTable.size() != n)
        {
            band->responseTable.clearQuick();
            // Unity is only a placeholder. Raising the flag makes an active band fill its table
            // below in this same call.
            band->responseTable.insertMultiple (0, 1.0, n);
            if (band->isActive())
                band->filter.displayDirty = true;
        }

        // A resting band keeps its raised flag, so its curve is computed once it is active again.
        if (!band->isActive() || !band->filter.displayDirty.load())
            continue;

        // Lowered first: a block the audio thread processes meanwhile raises it again for the next refresh.
        band->filter.displayDirty = false;

        for (int k = 0; k < n; ++k)
            band->responseTable.set (k, bandResponseAt (*band, frequencies[k]));

        band->refinements.clearQuick();
        for (int j = 1; j < n; ++j)
        {
            // Neighbours of 1.0 and 0.7 lie about 3.1 dB apart and are probed; 1.0 and 0.75, about
            // 2.5 dB apart, are not.
            if (std::abs (toDb (band->responseTable[j]) - toDb (band->responseTable[j - 1])) <= refineStepDb)
                continue;

            const auto f0 = frequencies[j - 1];
            const auto step = (frequencies[j] - f0) / probesPerInterval;
            Refinement r{j, 1.0f, 0.0f, (float) f0, (float) f0};
            // The probes start on the lower grid point and stop one step short of the upper one,
            // which the table already holds: from 1000 to 1050 Hz they run 1000, 1005, up to 1045.
            for (int s = 0; s < probesPerInterval; ++s)
            {
                const auto f = f0 + s * step;
                const auto m = bandResponseAt (*band, f);
                if (m < r.minimum)
                {
                    r.minimum = m;
                    r.minimumFrequency = (float) f;
                }
                if (m > r.maximum)
                {
                    r.maximum = m;
                    r.maximumFrequency = (float) f;
                }
            }
            band->refinements.add (r);
        }

        changed = true;
    }

    if (!changed)
        return;

    // Starts at unity, so with no band contributing the sum is flat at 0 dB. Linear magnitudes
    // multiply where decibels would add: 2 and 0.5 cancel to 1.
    sumResponse.clearQuick();
    sumResponse.insertMultiple (0, 1.0, n);
    for (auto* band : bands)
        if (band->isActive() && band->isOnBothChannels())
            for (int k = 0; k < n; ++k)
                sumResponse.set (k, sumResponse[k] * band->responseTable[k]);

    const auto position = [] (float f) { return juce::jlimit (0.0f, 1.0f, AudioSpectrumMel.convertTo0to1 (f)); };

    for (auto* band : bands)
    {
        band->responsePath.clear();
        if (!band->isActive())
            continue;

        // The level at which the outline both starts and ends.
        const auto type = band->filter.getFilterType();
        const auto y0 = (type == FilterTypes::lowShelf || type == FilterTypes::highShelf || type == FilterTypes::peak)
                            ? -24.0f
                            : 0.0f;
        const auto& table = band->responseTable;

        for (int k = 0; k < table.size(); ++k)
        {
            const auto y = (float) toDb (table[k]);
            if (k == 0)
                band->responsePath.startNewSubPath (0.0f, y0);
            band->responsePath.lineTo ((float) k, y);

            for (const auto& r : band->refinements)
            {
                if (r.index != k)
                    continue;
                band->responsePath.lineTo ((float) n * position (r.minimumFrequency), (float) toDb (r.minimum));
                band->responsePath.lineTo ((float) n * position (r.maximumFrequency), (float) toDb (r.maximum));
                // The loop above adds at most one refinement per index.
                break;
            }
        }
        band->responsePath.lineTo ((float) (n - 1), y0);
    }

    sumPath.clear();
    sumPath.startNewSubPath (0.0f, (float) (sumResponse.isEmpty() ? -100.0 : toDb (sumResponse[0])));
    for (int k = 1; k < n; ++k)
        sumPath.lineTo ((float) k, (float) toDb (sumResponse[k]));
}

// Returns the paths as the last refresh left them; a band index out of range gives an empty path.
juce::Path TandryEQAP::getFreqResponse (int band) const
{
    if (band == -1)
        return sumPath;
    if (band < 0 || band >= bands.size())
        return {};
    return bands[band]->responsePath;
}
