/*
 * Provides what the filter structures share: an identity stamp, the default parameter
 * descriptions, a plain stereo path and the output-mix table of the state-variable family.
 * Construction draws the stamp and fills both description sets, and the filter type later selects
 * between them. A type change goes straight on to the derived class's coefficient update. The
 * stamp source is the one piece of mutable state shared between instances.
 */
#include "effects/dsp/filters/FilterTopology.h"

#include <atomic>
#include <cstdint>

namespace
{
std::uint64_t nextIdentity() noexcept
{
    // Atomic, so instances built on different threads still draw different numbers; the first one
    // drawn is 1.
    static std::atomic<std::uint64_t> counter{0};
    return ++counter;
}
} // namespace

FilterTopology::FilterTopology()
{
    drawStamp();
    // Gives slot 0 a Butterworth damping and unity gain before any coefficients are computed; the
    // other slots start at zero.
    stageR[0] = 0.707f;
    stageGain[0] = 1.0f;

    // The entries follow the argument order of setFilterParams, and getParamMeta indexes them
    // directly, so they cannot be reordered alone.
    mainParams = {{
        {"Cutoff", 20.0f, 20000.0f, 1000.0f, 2000.0f, "Hz",
         "Cutoff Frequency\nDetermines the center frequency of the filter. Lower values sound darker, higher values "
         "brighter."},
        {"Res", 0.01f, 10.0f, 0.707f, 2.0f, "",
         "Resonance\nEmphasizes frequencies around the cutoff. Higher values create a more pronounced peak that can "
         "self-oscillate."},
        {"Drive", 0.0f, 100.0f, 0.0f, -1.0f, "%",
         "Drive\nAdds saturation and harmonic distortion to the filter output. Higher values increase warmth and "
         "grit."},
        {"Slope", 12.0f, 96.0f, 12.0f, -1.0f, "dB",
         "Slope\nControls the steepness of the filter roll-off. Higher values provide sharper attenuation beyond the "
         "cutoff frequency."},
    }};

    shelfParams = {{
        {"Cutoff", 20.0f, 20000.0f, 1000.0f, 2000.0f, "Hz",
         "Cutoff Frequency\nDetermines the center frequency of the shelving filter."},
        // A mid-point of 0 on a symmetric range is linear all the same.
        {"Boost", -24.0f, 24.0f, 0.0f, 0.0f, "dB",
         "Boost/Cut\nShelving boost or cut at the cutoff frequency. Positive values amplify, negative values "
         "attenuate."},
        {"Shape", 0.0f, 100.0f, 0.0f, -1.0f, "%",
         "Shape\nAdjusts the contour of the shelving curve. Higher values create a steeper transition around the "
         "cutoff."},
        {"Slope", 12.0f, 96.0f, 12.0f, -1.0f, "dB", "Slope\nControls the steepness of the shelving filter roll-off."},
    }};
}

// Identity 3 gives 0x300000000, and its first marked change 0x300000001. A wrapping count would
// carry into the high half and could equal another instance's number, which is why markChanged
// draws again.
void FilterTopology::drawStamp() noexcept { stamp = nextIdentity() << 32; }

void FilterTopology::processStereoBlock (FilterTopology& rightChannel, float* left, float* right, int numSamples)
{
    processBlock (left, numSamples);
    rightChannel.processBlock (right, numSamples);
}

void FilterTopology::setFilterType (FilterType type)
{
    // Stored before the update, because an override of computeCoefficients may read it.
    filterType = type;
    computeCoefficients();
}

const FilterTopology::ParamMeta& FilterTopology::getParamMeta (int index, FilterType type) const
{
    if (index < 0 || index >= numParams)
        return emptyParamMeta();

    return FilterTypes::isShelf (type) ? shelfParams[(size_t) index] : mainParams[(size_t) index];
}

const FilterTopology::ParamMeta& FilterTopology::emptyParamMeta()
{
    // Static, so the returned reference outlives the call.
    static const ParamMeta empty;
    return empty;
}

void FilterTopology::loadStateVariableMix (FilterType type)
{
    // Rows: input, low-pass, band-pass, high-pass, then the three gain slopes that scale with (A - 1).
    switch (type)
    {
        case FilterTypes::highPass:
            mix = {0, 0, 0, 1, 0, 0, 0};
            break;
        case FilterTypes::bandPass:
            mix = {0, 0, 1, 0, 0, 0, 0};
            break;
        case FilterTypes::notch:
            mix = {0, 1, 0, 1, 0, 0, 0};
            break;
        // Input plus (A - 1) times the low-pass: with A = 2 the lows double and the highs pass
        // unchanged.
        case FilterTypes::lowShelf:
            mix = {1, 0, 0, 0, 1, 0, 0};
            break;
        case FilterTypes::highShelf:
            mix = {1, 0, 0, 0, 0, 0, 1};
            break;
        case FilterTypes::peak:
            mix = {1, 0, 0, 0, 0, 1, 0};
            break;
        case FilterTypes::morphLowBandHigh:
            mix = {0, 0.5, 1, 0.5, 0, 0, 0};
            break;
        case FilterTypes::morphLowNotchHigh:
            mix = {0, 1, 0, 1, 0, 0, 0};
            break;
        case FilterTypes::morphShelfPeakShelf:
            mix = {1, 0, 0, 0, 1, 1, 1};
            break;
        // Low-pass, and also the fallback for type values the table does not know.
        default:
            mix = {0, 1, 0, 0, 0, 0, 0};
            break;
    }
}
