#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>

#if JUCE_USE_SSE_INTRINSICS
#include <emmintrin.h>
#endif

class CleanSVF;

/** The filter mode, stored as a plain 32-bit integer so that any stored value survives a round trip;
    each topology decides how it treats values it does not know. */
using FilterType = int;

namespace FilterTypes
{
enum : FilterType
{
    lowPass = 1,
    highPass = 2,
    bandPass = 3,
    notch = 4,
    lowShelf = 5,
    highShelf = 6,
    peak = 7,
    morphLowBandHigh = 9,
    morphLowNotchHigh = 10,
    morphShelfPeakShelf = 11
};

/** The shelving modes read their second parameter as a boost in dB and use the shelf descriptions. */
inline bool isShelf (FilterType type) noexcept
{
    return type == lowShelf || type == highShelf || type == peak || type == morphShelfPeakShelf;
}
} // namespace FilterTypes

/** The topology number, as stored in scenes and used by the editors' menus (item id = number + 1). */
using FilterTopologyType = int;

namespace FilterTopologies
{
enum : FilterTopologyType
{
    cleanSVF = 0,
    saturatedSVF = 1,
    saturatedStageSVF = 2,
    unifiedSVF = 3,
    oberheim = 4,
    korg35 = 5,
    biquad = 6,
    sallenKey = 7,
    multiPeak = 8,
    combResonator = 9,
    advancedComb = 10,
    ladder = 11,
    modernLadder = 12,
    linearSVF = 13,
    metamorph = 14,
    formant = 15,
    mirrorSVF = 16,
    skewedMirror = 17,
    morph = 18,
    count = 19
};
} // namespace FilterTopologies

/**
    One channel of one filter structure. The creative filter owns one instance per channel and one for its
    response display; exactly one thread uses an instance at a time. processSample and setFilterParams run
    on the audio thread and never allocate.
*/
class FilterTopology
{
public:
    /** How one of the four parameters is shown to the user (knob name, range, skew, units, tooltip). */
    struct ParamMeta
    {
        juce::String name;
        float minimum = 0.0f;
        float maximum = 1.0f;
        float defaultValue = 0.0f;
        float skewMidPoint = -1.0f; // a negative mid-point means a linear control
        juce::String units;
        juce::String helpText;
    };

    static constexpr int maxStages = 8;
    static constexpr int numParams = 4;

    FilterTopology();
    virtual ~FilterTopology() = default;

    /** Takes the sample rate; most topologies also clear their state. Message or audio thread, never both. */
    virtual void prepare (const juce::dsp::ProcessSpec& spec) = 0;

    /** Clears the filter state; parameters and coefficients stay. */
    virtual void reset() = 0;

    /** Filters one input sample. Audio thread. */
    virtual float processSample (float input) = 0;

    /** Filters a block in place, exactly as processSample would sample by sample, with the coefficients held.
        Audio thread. Every topology runs its own loop here, so a block costs one virtual call, not one a
        sample. */
    virtual void processBlock (float* samples, int numSamples) = 0;

    /** Filters the left channel through this instance and the right one through `rightChannel`, an instance of
        the same topology, each exactly as processBlock would. Topologies that can run both in one loop do. */
    virtual void processStereoBlock (FilterTopology& rightChannel, float* left, float* right, int numSamples);

    /** The four parameters in real units, described by entry i of the active parameter set
        (cutoff in Hz, resonance or boost in dB, drive or shape in %, slope in dB for the base sets). */
    virtual void setFilterParams (float cutoff, float resonance, float drive, float order) = 0;

    virtual void computeCoefficients() = 0;

    /** The expensive part of the coefficients, for topologies that split their update. */
    virtual void updateSlowCoefficients() {}

    /** Makes the next setFilterParams call recompute every coefficient. */
    virtual void forceFullUpdate() {}

    /** Linear magnitude (>= 0) of the current response at a frequency in Hz; touches no state. */
    virtual float getMagnitudeForFrequency (float frequency, float sampleRate) const = 0;

    /** A pitch in Hz for the topologies that tune to one. */
    virtual void setTargetPitch (float) {}

    virtual void setFilterType (FilterType type);

    virtual bool isMorphFilter() const { return false; }

    /** This instance as a state-variable cascade (topology 0 or 13), whose filters can run in chains; else null. */
    virtual CleanSVF* asCascade() noexcept { return nullptr; }

    FilterType getFilterType() const noexcept { return filterType; }

    /** Tells this instance, as its coefficients stand, from every other instance built in the process (one built
        later at the same address too) and from itself before any change it marked: what a chain of instances
        compares to know that what it gathered from them still holds. */
    std::uint64_t getStamp() const noexcept { return stamp; }

    float getStereoSide() const noexcept { return stereoSide; }
    void setStereoSide (float side) noexcept { stereoSide = side; }

    /** False when a sample of either block (the second may be null) is infinite or NaN. */
    static bool allFinite (const float* left, const float* right, int numSamples) noexcept
    {
        // An exponent of all ones is an infinity or a NaN; adding one to it carries into the sign bit. Integer
        // operations only, both channels in one loop of four samples at a time, inline: a block is checked where
        // it was just filtered, and a short one should not pay for a call and a vector loop's set-up per channel.
        std::uint32_t carried = 0;
        int i = 0;
#if JUCE_USE_SSE_INTRINSICS
        const auto exponent = _mm_set1_epi32 (0x7f800000), carry = _mm_set1_epi32 (0x00800000);
        auto lanes = _mm_setzero_si128();
        const auto bitsOf = [&] (const float* samples)
        { return _mm_add_epi32 (_mm_and_si128 (_mm_loadu_si128 ((const __m128i*) samples), exponent), carry); };
        if (right != nullptr)
            for (; i + 4 <= numSamples; i += 4)
                lanes = _mm_or_si128 (lanes, _mm_or_si128 (bitsOf (left + i), bitsOf (right + i)));
        else
            for (; i + 4 <= numSamples; i += 4)
                lanes = _mm_or_si128 (lanes, bitsOf (left + i));
        const auto found = _mm_movemask_ps (_mm_castsi128_ps (lanes)) != 0;
        // Most blocks are whole vectors.
        if (i == numSamples)
            return !found;
        carried = found ? 0x80000000u : 0u;
        // Fewer than four are left, which the compiler is told.
        const auto end = i + ((numSamples - i) & 3);
#else
        const auto end = numSamples;
#endif
        for (; i < end; ++i)
        {
            std::uint32_t bits;
            std::memcpy (&bits, left + i, sizeof (bits));
            carried |= (bits & 0x7f800000u) + 0x00800000u;
            if (right != nullptr)
            {
                std::memcpy (&bits, right + i, sizeof (bits));
                carried |= (bits & 0x7f800000u) + 0x00800000u;
            }
        }

        return (carried & 0x80000000u) == 0;
    }

    /** False when a sample of the block is infinite or NaN. */
    static bool allFinite (const float* samples, int numSamples) noexcept
    {
        return allFinite (samples, nullptr, numSamples);
    }

    /** The main set serves every type but the shelving ones, which take the shelf set. */
    const ParamMeta& getParamMeta (int index, FilterType type) const;

    static const ParamMeta& emptyParamMeta();

protected:
    enum MixIndex
    {
        inputMix = 0,
        lowPassMix,
        bandPassMix,
        highPassMix,
        lowPassSlope,
        bandPassSlope,
        highPassSlope
    };

    /** Moves the stamp on; an owner whose coefficients a chain may have gathered calls it on every change. */
    void markChanged() noexcept
    {
        if ((++stamp & 0xffffffffu) == 0)
            drawStamp();
    }

    /** Loads the seven output-mix coefficients of the state-variable family's table for a type. */
    void loadStateVariableMix (FilterType type);

    FilterType filterType = FilterTypes::lowPass;
    std::array<float, maxStages> stageG{};
    std::array<float, maxStages> stageR{};
    std::array<float, maxStages> stageGain{};
    std::array<double, 7> mix{};
    std::array<ParamMeta, numParams> mainParams;
    std::array<ParamMeta, numParams> shelfParams;
    float stereoSide = 0.0f;

private:
    void drawStamp() noexcept;

    /** A number drawn for this instance in the high half, its changes counted in the low half (a new number is
        drawn before the count would wrap). */
    std::uint64_t stamp = 0;

    JUCE_DECLARE_NON_COPYABLE (FilterTopology)
};
