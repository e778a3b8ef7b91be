#include "effects/TandryEQAP.h"

#include "core/PluginTypes.h"
#include "core/SharedConstants.h"

#include <algorithm>
#include <cmath>
#include <limits>

#if JUCE_USE_SSE_INTRINSICS
#include <xmmintrin.h>
#endif

namespace
{
juce::String bandKey (const char* word, int band) { return juce::String (word) + juce::String (band); }
} // namespace

TandryEQAP::TandryEQAP()
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    enabledParam.setParamValue (1.0f);
    pluginType = TANDRY_EQ;
    for (auto& followed : bandValuesFollowed)
        std::fill (std::begin (followed), std::end (followed), std::numeric_limits<float>::quiet_NaN());

    const auto mixId = mixParam.getId().toString();
    auto* mix = params.add (new MidiParam (mixId.isNotEmpty() ? mixId : juce::String ("invalid"), mixParam));
    mix->setDefaultValue (1.0f, true);
    mix->updateValue (1.0f, false, 0.0);

    auto* postGain = params.add (new MidiParam ("Post Gain", juce::NormalisableRange<float> (0.0f, 1.0f)));
    postGain->setMaxRange (-12.0f, 12.0f);
    postGain->setRange (-12.0f, 12.0f);
    postGain->setDefaultValue (0.0f, false);
    postGain->setParamValue (0.0f);

    for (int b = 0; b < numBands; ++b)
    {
        auto* band = bands.add (new Band (bandSwitchChanges));
        const auto inUse = b < 4;
        band->set = inUse;
        band->enabled = inUse;
        band->colour = juce::Colours::red.withRotatedHue ((float) b / (float) numBands);

        const auto number = juce::String (b + 1);
        auto* freq = params.add (new MidiParam ("Freq " + number, AudioSpectrumMel));
        freq->setUnits ("Hz");
        freq->updateValue (inUse ? 0.2f * (float) (b + 1) : 0.5f, false, 0.0);

        auto* res = params.add (new MidiParam ("Res " + number, juce::NormalisableRange<float> (0.0f, 1.0f)));
        res->setRange (0.1f, 10.0f);
        res->setDefaultValue (0.7071f, false);
        res->setParamValue (2.0f);

        auto* drive = params.add (new MidiParam ("Drive " + number, juce::NormalisableRange<float> (0.0f, 1.0f)));
        drive->setDefaultValue (0.5f, false);
        drive->setParamValue (0.5f);

        auto* slope = params.add (new MidiParam ("Slope " + number, juce::NormalisableRange<float> (0.0f, 1.0f)));
        slope->setRange (12.0f, 96.0f);
        slope->setUnits ("dB/Oct");
        slope->setDefaultValue (12.0f, false);
        slope->setParamValue (12.0f);

        band->filter.setFilterType (defaultFilterType);
        band->filter.setTopology (defaultTopology);
    }

    // The knobs take the shape the default topology gives them (a peak band's resonance is its boost in dB)
    // at once, so hosts and stored states see the ranges the filters actually read. A reshape keeps each
    // knob's position, which means other values in the new units: the bands are set again in real units,
    // each frequency where it stood and the other knobs at their new defaults, so a new EQ is flat.
    for (int b = 0; b < numBands; ++b)
    {
        FilterTopology::ParamMeta metas[paramsPerBand];
        for (int j = 0; j < paramsPerBand; ++j)
            metas[j] = CreativeFilter::getParamMetaForType (j, defaultTopology, defaultFilterType);

        const auto hertz = getBandParam (b, 0).getParamValue();
        applyMetas (b, metas, false);

        getBandParam (b, 0).setParamValue (hertz);
        for (int j = 1; j < paramsPerBand; ++j)
            if (metas[j].name.isNotEmpty())
                getBandParam (b, j).setParamValue (
                    juce::jlimit (metas[j].minimum, metas[j].maximum, metas[j].defaultValue));
        pushBandParams (b);
    }

    for (auto* analyser : {&inputAnalyser, &outputAnalyser, &differenceAnalyser})
        analyser->feedOnlyWhileViewed = true;

    initParams();
}

TandryEQAP::~TandryEQAP()
{
    saveSettingsAtTeardown();
    for (auto* p : params)
        p->removeListener (this);
    while (!bands.isEmpty())
        bands.removeLast();
}

TandryEQAP::BandFlag& TandryEQAP::BandFlag::operator= (bool newValue) noexcept
{
    // The value first: the audio thread that sees the count move then sees the value too.
    value.store (newValue);
    changes.fetch_add (1);
    return *this;
}

bool TandryEQAP::isValidFilterType (int type) noexcept { return (type >= 1 && type <= 7) || (type >= 9 && type <= 11); }

bool TandryEQAP::isValidTopology (int topology) noexcept { return topology >= 0 && topology < FilterTopologies::count; }

//==============================================================================
void TandryEQAP::setBandTopology (int band, FilterTopologyType topology, bool resetValues)
{
    if (band < 0 || band >= bands.size() || !isValidTopology (topology))
        return;

    auto& filter = bands[band]->filter;
    FilterTopology::ParamMeta metas[paramsPerBand];
    for (int j = 0; j < paramsPerBand; ++j)
        metas[j] = CreativeFilter::getParamMetaForType (j, topology, filter.getFilterType());
    applyMetas (band, metas, resetValues);

    filter.setTopology (topology);
    filter.prepareSwap (topology);
    filter.raiseSwapPending();
    filter.displayDirty = true;
}

void TandryEQAP::setBandType (int band, FilterType type)
{
    if (band < 0 || band >= bands.size() || !isValidFilterType (type))
        return;

    bands[band]->filter.setFilterType (type);
    refreshBandParams (band);
}

void TandryEQAP::refreshBandParams (int band)
{
    if (band < 0 || band >= bands.size())
        return;

    FilterTopology::ParamMeta metas[paramsPerBand];
    for (int j = 0; j < paramsPerBand; ++j)
        metas[j] = bands[band]->filter.getParamMeta (j);
    applyMetas (band, metas, false);
    sendChangeMessage();
}

void TandryEQAP::applyMetas (int band, const FilterTopology::ParamMeta (&metas)[paramsPerBand], bool resetValues)
{
    for (int j = 0; j < paramsPerBand; ++j)
    {
        const auto& meta = metas[j];
        if (meta.name.isEmpty())
            continue;

        auto& p = getBandParam (band, j);
        const auto oldName = p.getDisplayName();

        p.setName (meta.name, false);
        p.setUnits (meta.units);
        p.setMaxRange (meta.minimum, meta.maximum);
        p.setRange (meta.minimum, meta.maximum);
        if (meta.skewMidPoint >= 0.0f)
            p.setSkewFactorFromMidPoint (meta.skewMidPoint);
        else
            p.setSkewFactor (1.0);
        p.setDefaultValue (juce::jlimit (meta.minimum, meta.maximum, meta.defaultValue), false);

        if (resetValues && meta.name != oldName)
            p.updateValue (p.getDefaultValue(), true, 0.0);
    }

    // The filter's ramps belong to the audio thread, which may be running: the targets move, and a topology
    // swap builds its instances at the targets.
    pushBandParams (band);
}

void TandryEQAP::pushBandParams (int band)
{
    auto& filter = bands.getUnchecked (band)->filter;
    filter.setCutoff (getBandParam (band, 0).getParamValue());
    filter.setResonance (getBandParam (band, 1).getParamValue());
    filter.setDrive (getBandParam (band, 2).getParamValue());
    filter.setOrder (getBandParam (band, 3).getParamValue());

    // After the targets: the audio thread, which hands over only knobs that moved, then hands them all again.
    bandPushes.fetch_add (1);
}

inline void TandryEQAP::followBandParams (int band)
{
    // The knobs stay put for most blocks: four comparisons then cost less than four handed-over targets. They are
    // made all four at once, the knobs found from one look-up of the band's first. Inline in the band loop: the
    // comparison is all that most blocks do here, and a call around it would cost as much again.
    auto& followed = bandValuesFollowed[band];
    auto* const* knobs = params.begin() + firstBandParam + paramsPerBand * band;
    const auto cutoff = knobs[0]->getParamValue(), resonance = knobs[1]->getParamValue();
    const auto drive = knobs[2]->getParamValue(), order = knobs[3]->getParamValue();
#if JUCE_USE_SSE_INTRINSICS
    // A NaN compares unequal here as below, so a knob without a value is handed over every block.
    const auto same = _mm_movemask_ps (_mm_cmpeq_ps (_mm_setr_ps (cutoff, resonance, drive, order),
                                                     _mm_loadu_ps (std::begin (followed))))
                      == 0xf;
#else
    const auto same =
        (cutoff == followed[0]) & (resonance == followed[1]) & (drive == followed[2]) & (order == followed[3]);
#endif
    if (!same) [[unlikely]]
        handOverBandParams (band, cutoff, resonance, drive, order);
}

void TandryEQAP::handOverBandParams (int band, float cutoff, float resonance, float drive, float order)
{
    auto& followed = bandValuesFollowed[band];
    auto& filter = bands.getUnchecked (band)->filter;
    filter.setCutoff (cutoff);
    filter.setResonance (resonance);
    filter.setDrive (drive);
    filter.setOrder (order);
    followed[0] = cutoff;
    followed[1] = resonance;
    followed[2] = drive;
    followed[3] = order;
}

//==============================================================================
void TandryEQAP::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    InternalPlugin::setPlayHead (newPlayHead);
    for (auto* analyser : {&inputAnalyser, &outputAnalyser, &differenceAnalyser})
        analyser->setPlayHead (newPlayHead);
}

void TandryEQAP::prepareToPlay_internal (double sampleRate, int blockSize)
{
    spec = {sampleRate, (juce::uint32) juce::jmax (1, blockSize), 2};

    for (auto* analyser : {&inputAnalyser, &outputAnalyser, &differenceAnalyser})
        analyser->prepareToPlay (sampleRate, blockSize);

    for (int b = 0; b < bands.size(); ++b)
    {
        pushBandParams (b);
        bands[b]->filter.prepare (spec);
        bands[b]->filter.reset();
    }

    dryCopy.setSize (2, (int) spec.maximumBlockSize, false, false, true);
    lastPostGain = -1.0f;
    bandSwitchChangesSeen = bandSwitchChanges.load() - 1;
}

void TandryEQAP::processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const auto n = buffer.getNumSamples();
    const auto channels = juce::jmin (2, buffer.getNumChannels());
    if (channels <= 0)
        return;

    // The analysers and the bands see the main channels only.
    juce::AudioBuffer<float> main (buffer.getArrayOfWritePointers(), channels, n);

    // The analysers only feed views: they run while one is open.
    if (inputAnalyser.isFeeding())
    {
        analyserMidi.clear();
        inputAnalyser.processBlock (main, analyserMidi);
    }

    const auto comparing = differenceAnalyser.isFeeding();
    if (comparing)
    {
        dryCopy.setSize (channels, n, false, false, true);
        for (int ch = 0; ch < channels; ++ch)
            dryCopy.copyFrom (ch, 0, main, ch, 0, n);
    }

    // The bands in order; each run of bands on both channels of a stereo block goes through as one chain.
    CreativeFilter* chain[numBands];
    auto chained = 0;
    const auto runChain = [&]
    {
        if (chained > 0)
            bandChain.process (chain, chained, main.getWritePointer (0), main.getWritePointer (1), n);
        chained = 0;
    };

    // A hand-over from another thread may have left any band's targets where its knobs are not.
    if (const auto pushes = bandPushes.load(); pushes != bandPushesSeen)
    {
        bandPushesSeen = pushes;
        for (auto& followed : bandValuesFollowed)
            followed[0] = std::numeric_limits<float>::quiet_NaN();
    }

    // The bands that run and their channels change only with a switch: they are looked up again only then.
    if (const auto changes = bandSwitchChanges.load(); changes != bandSwitchChangesSeen)
    {
        bandSwitchChangesSeen = changes;
        numRoutes = 0;
        for (int b = 0; b < juce::jmin (bands.size(), (int) numBands); ++b)
        {
            const auto& band = *bands.getUnchecked (b);
            if (band.isActive())
                routes[numRoutes++] = {b, band.useLeft.load(), band.useRight.load()};
            else
                // A resting band's filter may be set from elsewhere (the graph does, as it brings a band in,
                // which is a switch too): it is handed its knobs again when it next runs.
                bandValuesFollowed[b][0] = std::numeric_limits<float>::quiet_NaN();
        }
    }

    auto* const* bandList = bands.begin();
    for (int r = 0; r < numRoutes; ++r)
    {
        const auto route = routes[r];
        auto& band = *bandList[route.band];

        followBandParams (route.band);

        const auto onBoth = route.left && route.right;
        if (onBoth && channels > 1)
        {
            chain[chained++] = &band.filter;
        }
        else if (onBoth)
        {
            juce::dsp::AudioBlock<float> block (main);
            band.filter.process (juce::dsp::ProcessContextReplacing<float> (block));
        }
        else
        {
            runChain();

            // One filter serves one channel here: its state follows whichever channel it runs on.
            if (route.left)
                band.filter.processMono (main.getWritePointer (0), n);
            if (channels > 1 && route.right)
                band.filter.processMono (main.getWritePointer (1), n);
        }
    }
    runChain();

    if (outputAnalyser.isFeeding())
    {
        analyserMidi.clear();
        outputAnalyser.processBlock (main, analyserMidi);
    }
    if (comparing)
        differenceAnalyser.process_difference (dryCopy, main);

    // The gain is worked out again only when the knob moved.
    if (const auto postGainDb = params.getUnchecked (postGainIndex)->getParamValue(); postGainDb != postGainDbSeen)
    {
        postGainDbSeen = postGainDb;
        postGain = postGainDb > -100.0f ? std::exp2 (postGainDb / 6.0206f) : 0.0f;
    }
    const auto g = postGain;
    if (lastPostGain < 0.0f)
        lastPostGain = g;
    if (n > 0 && !buffer.hasBeenCleared())
        for (int ch = 0; ch < channels; ++ch)
            main.applyGainRamp (ch, 0, n, lastPostGain, g);
    lastPostGain = g;

    if (limitsOutput)
        limiter.process (main);
}

//==============================================================================
void TandryEQAP::saveScene (juce::ValueTree tree)
{
    for (int b = 0; b < bands.size(); ++b)
    {
        const auto& band = *bands[b];
        tree.setProperty (bandKey ("enabled", b), band.enabled.load(), nullptr);
        tree.setProperty (bandKey ("set", b), band.set.load(), nullptr);
        tree.setProperty (bandKey ("filterType", b), band.filter.getFilterType(), nullptr);
        tree.setProperty (bandKey ("topology", b), band.filter.getReportedTopology(), nullptr);
        tree.setProperty (bandKey ("use_L", b), band.useLeft.load(), nullptr);
        tree.setProperty (bandKey ("use_R", b), band.useRight.load(), nullptr);
    }

    limiter.saveScene (tree);
}

void TandryEQAP::loadScene (juce::ValueTree tree)
{
    for (int b = 0; b < bands.size(); ++b)
    {
        auto& band = *bands[b];
        band.enabled = (bool) tree.getProperty (bandKey ("enabled", b), false);
        band.set = (bool) tree.getProperty (bandKey ("set", b), false);
        band.useLeft = (bool) tree.getProperty (bandKey ("use_L", b), true);
        band.useRight = (bool) tree.getProperty (bandKey ("use_R", b), true);

        // Outside input: a type or topology the bands do not know falls back to the peak on the clean filter
        // (a stored 8 is an older name of the peak).
        const auto type = (int) tree.getProperty (bandKey ("filterType", b), (int) defaultFilterType);
        band.filter.setFilterType (isValidFilterType (type) ? type : defaultFilterType);

        // The knobs restored before this hold their stored values in real units; taking the shape of the band's
        // topology and type keeps their positions, which would move those values: they are set again after.
        float values[paramsPerBand];
        for (int j = 0; j < paramsPerBand; ++j)
            values[j] = getBandParam (b, j).getParamValue();

        // The same topology keeps the running filter: a swap would cross-fade from a fresh one and the
        // restored EQ would not sound as the saved one did.
        const auto stored = (int) tree.getProperty (bandKey ("topology", b), (int) defaultTopology);
        const auto topology = isValidTopology (stored) ? stored : defaultTopology;
        if (topology != band.filter.getReportedTopology())
            setBandTopology (b, topology, false);
        else
            refreshBandParams (b);

        for (int j = 0; j < paramsPerBand; ++j)
            getBandParam (b, j).setParamValue (values[j]);
        pushBandParams (b);
    }

    limiter.loadScene (tree);
    lastPostGain = -1.0f;
}
