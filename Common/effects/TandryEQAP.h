#pragma once

#include "audio/SimpleLimiter.h"
#include "effects/FFTProcessor.h"
#include "effects/dsp/filters/CreativeFilter.h"
#include "processor/InternalPlugin.h"

#include <atomic>
#include <cstdint>
#include <limits>

/**
    "Tandry EQ": a parametric equaliser of ten bands, each a `CreativeFilter` with a topology and a filter
    type of its own, followed by a ramped post gain and a limiter at -6 dB. Three analysers see the input, the
    output and their difference; the response curves of the bands and of the whole EQ are computed for the
    editor's graph (TandryResponse.cpp).

    A default-constructed one is also the detector EQ of the compressor.

    Parameters, by index: 0 the common "Mix", 1 "Post Gain" (dB), then four per band b: 2 + 4b frequency,
    3 + 4b resonance (the boost of shelf and peak types), 4 + 4b drive, 5 + 4b slope. Their shown names,
    units, ranges and defaults follow the band's topology and type; their host identifiers never change.

    Threads: the editor calls the band operations and the response curves on the message thread (a scene
    load on the load-save thread) while the audio thread processes. Band flags are atomics; a topology
    change is built on the calling thread and handed over through the filter's swap; parameters are shared
    through their value objects.
*/
class TandryEQAP : public InternalPlugin
{
public:
    static constexpr int numBands = 10;
    static constexpr int paramsPerBand = 4;
    static constexpr int firstBandParam = 2;
    static constexpr FilterType defaultFilterType = FilterTypes::peak;
    static constexpr FilterTopologyType defaultTopology = FilterTopologies::linearSVF;

    enum ParamIndex
    {
        mixIndex = 0,
        postGainIndex = 1
    };

    /** The extra points of a band's curve between two grid points whose magnitudes differ by more than 3 dB. */
    struct Refinement
    {
        int index = 0;
        float minimum = 1.0f, maximum = 0.0f, minimumFrequency = 0.0f, maximumFrequency = 0.0f;
    };

    /** A band's switch, set from any thread: an atomic flag whose every change moves its EQ's count of band
        changes, so that the audio thread asks that one count each block rather than every band's switches. */
    class BandFlag
    {
    public:
        BandFlag (bool initial, std::atomic<std::uint32_t>& changeCount) noexcept
            : value (initial)
            , changes (changeCount)
        {
        }

        BandFlag& operator= (bool newValue) noexcept;

        bool load() const noexcept { return value.load(); }
        operator bool() const noexcept { return load(); }

    private:
        std::atomic<bool> value;
        std::atomic<std::uint32_t>& changes;

        JUCE_DECLARE_NON_COPYABLE (BandFlag)
    };

    /** One band: its filter and the state the EQ and its editor keep beside it. */
    struct Band
    {
        explicit Band (std::atomic<std::uint32_t>& changeCount) noexcept
            : set (false, changeCount)
            , enabled (false, changeCount)
            , useLeft (true, changeCount)
            , useRight (true, changeCount)
        {
        }

        CreativeFilter filter;
        BandFlag set;
        BandFlag enabled;
        BandFlag useLeft;
        BandFlag useRight;
        juce::Colour colour{juce::Colours::orange};

        // Response data, message thread (the dirty flag is the filter's, raised by the audio thread too).
        juce::Array<double> responseTable;
        juce::Path responsePath;
        juce::Array<Refinement> refinements;

        bool isActive() const noexcept { return set.load() && enabled.load(); }
        bool isOnBothChannels() const noexcept { return useLeft.load() && useRight.load(); }
    };

    TandryEQAP();
    ~TandryEQAP() override;

    const juce::String getName() const override { return "Tandry EQ"; }
    void releaseResources() override {}
    juce::AudioProcessorEditor* createEditor() override;
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;
    void prepareToPlay_internal (double sampleRate, int blockSize) override;
    void processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    juce::Component* createNativeUI() override;
    void loadScene (juce::ValueTree tree) override;
    void saveScene (juce::ValueTree tree) override;

    //==============================================================================
    // Band operations, message thread (or the load-save thread during a scene load).

    /** Reshapes the band's parameters for the topology, resetting those whose shown name changes when asked,
        and hands the new topology to the audio thread. Out-of-range bands and topologies change nothing. */
    void setBandTopology (int band, FilterTopologyType topology, bool resetValues);
    /** Changes a band's filter type and reshapes its parameters; out-of-range bands change nothing. */
    void setBandType (int band, FilterType type);
    /** Reshapes a band's parameters for its filter's (pending) topology and type, keeping their values. */
    void refreshBandParams (int band);

    MidiParam& getBandParam (int band, int j) const
    {
        return *params.getUnchecked (firstBandParam + paramsPerBand * band + j);
    }
    Band& getBand (int band) { return *bands.getUnchecked (band); }

    /** Whether a stored filter type or topology is one the bands accept. */
    static bool isValidFilterType (int type) noexcept;
    static bool isValidTopology (int topology) noexcept;

    //==============================================================================
    // Response curves, message thread (TandryResponse.cpp).

    /** Recomputes the dirty bands on n points (n clamped to 250..1000) and rebuilds the paths when anything
        changed. */
    void refreshResponseCurves (int numPoints);
    /** A copy of the whole EQ's curve for -1, else of that band's curve. Paths run through (point, dB). */
    juce::Path getFreqResponse (int band) const;

    const juce::Array<double>& getResponseFrequencies() const noexcept { return frequencies; }
    const juce::Array<double>& getSumResponse() const noexcept { return sumResponse; }

    SimpleLimiter limiter;
    /** Whether `limiter` runs on the output; set before processing starts. An EQ that shapes a level detector
        clears it: a limit there would hide from the detector the very peaks it must measure. */
    bool limitsOutput = true;
    FFTProcessor inputAnalyser, outputAnalyser, differenceAnalyser;
    juce::OwnedArray<Band> bands;
    /** The band the editor shows; the editor's own. */
    int focusedBand = 0;

private:
    void applyMetas (int band, const FilterTopology::ParamMeta (&metas)[paramsPerBand], bool resetValues);
    /** Hands the band's knobs to its filter; off the audio thread it also makes that thread hand them over again. */
    void pushBandParams (int band);
    /** Audio thread: hands the band's knobs to its filter when one moved since it last did. */
    void followBandParams (int band);
    /** Audio thread: hands the band's filter the knobs' values and remembers them. */
    void handOverBandParams (int band, float cutoff, float resonance, float drive, float order);
    float bandResponseAt (const Band& band, double frequency) const;

    /** The post gain at the end of the previous block; unset (below 0) after construction, prepare or a
        restore, so that the next block plays at the set gain whatever its length rather than ramp up across
        it from silence. */
    float lastPostGain = -1.0f;
    float postGainDbSeen = std::numeric_limits<float>::quiet_NaN(), postGain = 1.0f;
    CreativeFilterChain bandChain{numBands};
    /** What the audio thread last handed each band's filter, in real units; NaN where it must hand them over
        again. A band that rests or a hand-over from another thread (which may leave other targets) clears it. */
    float bandValuesFollowed[numBands][paramsPerBand];
    std::atomic<std::uint32_t> bandPushes{0};
    std::uint32_t bandPushesSeen = 0;

    /** Moved by every change of a band's switches. */
    std::atomic<std::uint32_t> bandSwitchChanges{1};
    /** Audio thread: the bands that run, in order, as their switches stood at the count last seen. */
    struct BandRoute
    {
        int band = 0;
        bool left = true, right = true;
    };
    BandRoute routes[numBands];
    int numRoutes = 0;
    std::uint32_t bandSwitchChangesSeen = 0;
    juce::AudioBuffer<float> dryCopy;
    juce::MidiBuffer analyserMidi;
    juce::Array<double> frequencies, sumResponse;
    juce::Path sumPath;
    juce::dsp::ProcessSpec spec{44100.0, 512, 2};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TandryEQAP)
};
