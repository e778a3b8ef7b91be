#include "effects/BrookwellProcessor.h"

#include "core/PluginTypes.h"
#include "core/SharedConstants.h"
#include "modulation/WaveGenMod.h"
#include "shared/MySharedData.h"

#include <cmath>

namespace
{
constexpr FilterTopologyType defaultTopology = FilterTopologies::linearSVF;
constexpr FilterType defaultFilterType = FilterTypes::lowPass;

/** Floor of the displayed magnitude: the curve shows at most 24 dB of attenuation. */
constexpr double responseFloor = 0.0631;

MidiParam* makeReference (const juce::String& name, MidiParam& target)
{
    return new MidiParam (name.isNotEmpty() ? name : juce::String ("invalid"), target);
}
} // namespace

BrookwellProcessor::BrookwellProcessor()
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true)
                          .withInput ("Sidechain", juce::AudioChannelSet::stereo(), true))
{
    pluginType = BROOKWELL;
    enabledParam.setParamValue (1.0f);

    params.add (makeReference (enabledParam.getParameterID(), enabledParam));
    params.add (makeReference (mixParam.getParameterID(), mixParam));
    mixParam.setDefaultValue (1.0f, true);

    auto* freq = params.add (new MidiParam ("Freq", AudioSpectrumMel));
    freq->setMaxRange (20.0f, 20000.0f);
    freq->setRange (20.0f, 20000.0f);
    freq->setUnits ("Hz");
    freq->setParamValue (8000.1f);
    freq->setDefaultValue (0.5f, true);

    auto* res = params.add (new MidiParam ("Res", juce::NormalisableRange<float> (0.01f, 10.0f)));
    res->setRange (0.01f, 10.0f);
    res->setSkewFactorFromMidPoint (2.0);
    res->setParamValue (1.0f);
    res->setDefaultValue (res->getNormalisableRange().convertTo0to1 (0.707f), true);

    auto* drive = params.add (new MidiParam ("Drive", juce::NormalisableRange<float> (0.1f, 10.0f)));
    drive->setMaxRange (0.1f, 10.0f);
    drive->setRange (0.1f, 10.0f);
    drive->setSkewFactorFromMidPoint (2.0);
    drive->setParamValue (1.0f);
    drive->setDefaultValue (1.0f, false);

    auto* slope = params.add (new MidiParam ("Slope", juce::NormalisableRange<float> (12.0f, 96.0f)));
    slope->setRange (12.0f, 96.0f);
    slope->setUnits ("dB");
    slope->setParamValue (24.0f);
    slope->setDefaultValue (24.0f, false);

    auto* mode = params.add (new MidiParam ("Mode", juce::NormalisableRange<float> (0.0f, 18.0f)));
    mode->setRange (0.0f, 18.0f);
    mode->setDefaultValue (0.0f, true);
    mode->setParamValue (0.0f);

    filter.setCutoff (freq->getParamValue());
    filter.setResonance (res->getParamValue());

    // The built-in LFO takes slot 0, so the common modulator code never replaces it; its controls are
    // exposed as effect parameters.
    setMod (0, AutoMod::LFO);
    auto lfoHolder = getMod (0);
    if (auto* lfo = dynamic_cast<WaveGenMod*> (lfoHolder.get()))
    {
        lfo->isBuiltIn = true;

        struct Exposed
        {
            MidiParam& target;
            const char* hostName;
            const char* shownAs;
        };

        for (const auto& e :
             {Exposed{lfo->freq, "LFO Freq", "LFO Freq"}, Exposed{lfo->amp, "LFO Amp", "LFO %"},
              Exposed{lfo->skew, "LFO Warp", "LFO Skew"}, Exposed{lfo->phase, "LFO Phase", "LFO Phase"}})
        {
            auto* p = params.add (makeReference (e.hostName, e.target));
            p->setName (e.shownAs, false);
        }

        params[lfoWarpIndex]->setDefaultValue (0.5f, true);
        params[lfoPhaseIndex]->setDefaultValue (0.5f, true);
    }

    setLFOEnabled (true);
    addMod (AutoMod::NONE);

    setFilterType (defaultFilterType);
    setTopology (defaultTopology);
    filter.setDrive (1.0f);
    analyser.feedOnlyWhileViewed = true;

    for (int i = freqIndex; i <= slopeIndex; ++i)
        params.getUnchecked (i)->getParam()->acceptsAudioRateModulation = true;

    initParams();

    juce::MessageManager::callAsync (
        [weakThis = juce::WeakReference<InternalPlugin> (this)]
        {
            if (auto* self = dynamic_cast<BrookwellProcessor*> (weakThis.get()))
            {
                for (auto* p : self->params)
                    p->addChangeListener (self);
                // An owner that shares these values (a delay tap, a reverb's filter stage) set its own in its
                // constructor, before anyone listened: the filter and its drawn response take them up now,
                // quietly, since nothing the listeners show has changed.
                self->takeUpParamValues();
            }
        });
}

BrookwellProcessor::~BrookwellProcessor()
{
    saveSettingsAtTeardown();
    cancelPendingUpdate();
    for (auto* p : params)
        p->removeChangeListener (this);
}

//==============================================================================
void BrookwellProcessor::setTopology (FilterTopologyType type)
{
    if (type == filter.getReportedTopology())
        return;

    installTopology (type);
}

void BrookwellProcessor::installTopology (FilterTopologyType type)
{
    filter.setTopology (type);
    refreshFilterParams (type);
    filter.prepareSwap (type);
    filter.raiseSwapPending();
    filter.displayDirty = true;
    sendChangeMessage();
}

void BrookwellProcessor::setFilterType (FilterType type)
{
    if (type == filter.getFilterType())
        return;

    installFilterType (type);
}

void BrookwellProcessor::installFilterType (FilterType type)
{
    filter.setFilterType (type);
    filter.displayDirty = true;
    refreshFilterParams();
    sendChangeMessage();
}

void BrookwellProcessor::refreshFilterParams()
{
    FilterTopology::ParamMeta metas[FilterTopology::numParams];
    for (int i = 0; i < FilterTopology::numParams; ++i)
        metas[i] = filter.getParamMeta (i);
    applyDescriptions (metas);
}

void BrookwellProcessor::refreshFilterParams (FilterTopologyType type)
{
    FilterTopology::ParamMeta metas[FilterTopology::numParams];
    for (int i = 0; i < FilterTopology::numParams; ++i)
        metas[i] = CreativeFilter::getParamMetaForType (i, type, filter.getFilterType());
    applyDescriptions (metas);
}

void BrookwellProcessor::applyDescriptions (const FilterTopology::ParamMeta (&metas)[FilterTopology::numParams])
{
    for (int i = 0; i < FilterTopology::numParams; ++i)
    {
        const auto& meta = metas[i];
        if (meta.name.isEmpty())
            continue;

        auto& p = *params[freqIndex + i];

        // A knob keeps the user's value while it keeps its meaning: only a parameter whose shown name changes
        // (a different control under the same host name) starts again from its new default. The shown name
        // is compared for type changes too, so switching low-pass to high-pass keeps the cutoff.
        const auto oldName = p.getDisplayName();

        p.setName (meta.name, false);
        p.setUnits (meta.units);
        p.setMaxRange (meta.minimum, meta.maximum);
        p.setRange (meta.minimum, meta.maximum);
        if (meta.skewMidPoint >= 0.0f)
            p.setSkewFactorFromMidPoint (meta.skewMidPoint);
        else
            p.setSkewFactor (1.0);
        // The default is stored through the knob's own scale: a plain linear conversion would put a reset of
        // the mel-scaled cutoff at 23 Hz instead of 1 kHz.
        const auto normalisedDefault =
            p.getNormalisableRange().convertTo0to1 (juce::jlimit (meta.minimum, meta.maximum, meta.defaultValue));
        p.setDefaultValue (normalisedDefault, true);

        if (meta.name != oldName && !isLoadingOrSaving())
            p.updateValue (normalisedDefault, true, 0.0);
    }

    // The ramps then glide to the new targets: they belong to the audio thread, which may be running.
    pushParamsToFilter();
}

void BrookwellProcessor::pushParamsToFilter()
{
    filter.setCutoff (params[freqIndex]->getParamValue());
    filter.setResonance (params[resIndex]->getParamValue());
    filter.setDrive (params[driveIndex]->getParamValue());
    filter.setOrder (params[slopeIndex]->getParamValue());
}

void BrookwellProcessor::setFilterOrder (float order) { filter.setOrder (order); }

void BrookwellProcessor::setCreativeFilterDrive (float drive) { filter.setDrive (drive); }

void BrookwellProcessor::setLFOEnabled (bool shouldBeEnabled)
{
    const juce::ScopedLock sl (mods.getLock());
    if (mods.isEmpty())
        return;

    if (auto mod = mods[0]; mod != nullptr && mod->enabled.load() != shouldBeEnabled)
    {
        mod->enabled = shouldBeEnabled;
        mod->sendChangeMessage();
    }
}

AutoMod* BrookwellProcessor::getLFOAutomator()
{
    const juce::ScopedLock sl (mods.getLock());
    return mods.isEmpty() ? nullptr : mods[0].get();
}

//==============================================================================
void BrookwellProcessor::reset() { filter.reset(); }

void BrookwellProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    InternalPlugin::setPlayHead (newPlayHead);
    analyser.setPlayHead (newPlayHead);
}

bool BrookwellProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto mainIn = layouts.getMainInputChannelSet();
    const auto mainOut = layouts.getMainOutputChannelSet();
    const auto monoOrStereo = [] (const juce::AudioChannelSet& set)
    { return set == juce::AudioChannelSet::mono() || set == juce::AudioChannelSet::stereo(); };

    if (mainIn != mainOut || !monoOrStereo (mainIn))
        return false;

    if (layouts.inputBuses.size() > 1)
    {
        const auto side = layouts.getChannelSet (true, 1);
        if (!side.isDisabled() && !monoOrStereo (side) && side != mainIn)
            return false;
    }

    return true;
}

void BrookwellProcessor::prepareToPlay_internal (double sampleRate, int blockSize)
{
    responseSampleRate = sampleRate;
    filter.prepare ({sampleRate, (juce::uint32) juce::jmax (1, blockSize), 2});
    stageLimiter.setAttack ((float) (sampleRate / 1000.0));
    stageLimiter.setRelease ((float) (sampleRate * 100.0 / 1000.0));
    analyser.prepareToPlay (sampleRate, blockSize);
}

void BrookwellProcessor::processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const auto n = buffer.getNumSamples();

    // The four filter knobs' value objects, looked up once: each gives its value and its audio-rate buffer.
    auto* const* knobParams = params.begin() + freqIndex;
    ParameterValueObject* const freqValue = knobParams[0]->getParam();
    ParameterValueObject* const resValue = knobParams[1]->getParam();
    ParameterValueObject* const driveValue = knobParams[2]->getParam();
    ParameterValueObject* const slopeValue = knobParams[3]->getParam();
    const auto valueOf = [] (const ParameterValueObject* vo) { return vo != nullptr ? vo->getValue() : 0.0f; };
    const auto freq = valueOf (freqValue);
    const auto res = valueOf (resValue);
    const auto drive = valueOf (driveValue);
    const auto slope = valueOf (slopeValue);

    if (freq != lastFreq || res != lastRes)
    {
        filter.displayDirty = true;
        lastFreq = freq;
        lastRes = res;
    }

    // The order ramp is long: restarting it every block would keep it from ever arriving.
    if (slope != lastSlope)
    {
        filter.setOrder (slope);
        lastSlope = slope;
    }

    filter.setCutoff (freq);
    filter.setResonance (res);
    filter.setDrive (drive);

    const auto perSample = [n] (ParameterValueObject* vo) -> const float*
    {
        if (vo == nullptr || !vo->acceptsAudioRateModulation || !vo->audioModWritten)
            return nullptr;
        vo->rescaleAudioModArray (n);
        return vo->getRescaledBuffer();
    };
    const auto* freqValues = perSample (freqValue);
    const auto* resValues = perSample (resValue);
    const auto* driveValues = perSample (driveValue);
    const auto* slopeValues = perSample (slopeValue);
    filter.setAudioModBuffers (freqValues, resValues, driveValues, slopeValues, n);

    buffer.setNotClear();
    // The side-chain is never read: only the main channels are filtered, limited and analysed.
    const auto mainChannels = juce::jmin (buffer.getNumChannels(), juce::jmax (1, getMainBusNumOutputChannels()));
    if (mainChannels > 0)
    {
        auto* const* channels = buffer.getArrayOfWritePointers();
        filter.processBlock (channels[0], mainChannels > 1 ? channels[1] : nullptr, n);
    }

    const bool master = isMasterProcessor();
    if (master)
        stageLimiter.process (buffer);

    const bool feeding = analyser.isFeeding() || analyser.captureSTFT;
    if (feeding)
        feedAnalyser (buffer, mainChannels);

    // With no parameter written before it, the next block finds the knobs where they stand (nothing to hand
    // the filter) and, with nothing else moved, only runs the filter at rest: see processSettledBlock_internal.
    // Until a write, the knobs keep these value objects, and the flags of those that take audio-rate values
    // are the ones to watch.
    effectSettled = mayCallBlocksSettled() && mainChannels == 2 && !master && !feeding && freqValues == nullptr
                    && resValues == nullptr && driveValues == nullptr && slopeValues == nullptr && filter.isAtRest();
    if (!effectSettled)
        return;

    const ParameterValueObject* const knobValues[] = {freqValue, resValue, driveValue, slopeValue};
    for (size_t i = 0; i < std::size (knobValues); ++i)
    {
        const auto* vo = knobValues[i];
        effectSettled = effectSettled && vo != nullptr;
        knobObjects[i] = vo;
        audioRateFlags[i] = vo != nullptr && vo->acceptsAudioRateModulation ? &vo->audioModWritten : &neverWritten;
    }
}

bool BrookwellProcessor::processSettledBlock_internal (juce::AudioBuffer<float>& buffer)
{
    // The flags are read only while each knob still holds the object they belong to: the message thread may link
    // a knob to another object between the settled test and this read, and the object let go lives on only for
    // the blocks that read it through the knob (see ValueObjectRelease.h), not for pointers kept from the last.
    auto* const* knobParams = params.begin() + freqIndex;
    if (knobParams[0]->getParam() != knobObjects[0] || knobParams[1]->getParam() != knobObjects[1]
        || knobParams[2]->getParam() != knobObjects[2] || knobParams[3]->getParam() != knobObjects[3])
        return false;

    // What may move without a parameter write: audio-rate values for a knob, a view that starts reading the
    // analyser, and what reaches the filter other than through the knobs (which the filter's own test asks).
    const bool audioRate =
        audioRateFlags[0]->load (std::memory_order_relaxed) | audioRateFlags[1]->load (std::memory_order_relaxed)
        | audioRateFlags[2]->load (std::memory_order_relaxed) | audioRateFlags[3]->load (std::memory_order_relaxed);
    if (audioRate || analyser.isFeeding() || analyser.captureSTFT)
        return false;

    auto* const* channels = buffer.getArrayOfWritePointers();
    return filter.processSettledBlock (channels[0], channels[1], buffer.getNumSamples());
}

void BrookwellProcessor::feedAnalyser (juce::AudioBuffer<float>& buffer, int mainChannels)
{
    // The analyser runs its whole road on the processed output so that the spectrum shows what leaves the
    // effect; it never changes the audio, so it runs only while a view reads it. A view of the main channels
    // (no copy, no allocation) keeps the side-chain out of its buffers, which are sized for a stereo block.
    juce::AudioBuffer<float> output (buffer.getArrayOfWritePointers(), mainChannels, buffer.getNumSamples());
    analyserMidi.clear();
    analyser.processBlock (output, analyserMidi);
}

void BrookwellProcessor::parameterValueChanged (int parameterIndex, float newValue)
{
    if (!(sharedData->deviceSetup.sampleRate > 0.0))
        return;

    InternalPlugin::parameterValueChanged (parameterIndex, newValue);

    // Posting a message takes the queue's lock and may grow it: off the message thread only a flag is raised.
    if (AudioThreadSignal::isMessageThread())
        triggerAsyncUpdate();
    else
        updateSignal.raise();
}

void BrookwellProcessor::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    InternalPlugin::changeListenerCallback (source);
    triggerAsyncUpdate();
}

void BrookwellProcessor::handleAsyncUpdate()
{
    takeUpParamValues();
    sendChangeMessage();
}

void BrookwellProcessor::takeUpParamValues()
{
    const auto freq = params[freqIndex]->getParamValue();
    const auto res = params[resIndex]->getParamValue();
    const auto drive = params[driveIndex]->getParamValue();
    const auto slope = params[slopeIndex]->getParamValue();

    filter.setCutoff (freq);
    filter.setResonance (res);
    filter.setDrive (drive);
    filter.setOrder (slope);
    filter.updateDisplayFilters (freq, res, drive, slope);
    filter.displayDirty = true;
}

//==============================================================================
void BrookwellProcessor::refreshResponseCurve (int numPoints)
{
    if (numPoints < 4)
        return;

    const auto n = juce::jmin (numPoints, maxResponsePoints);
    const auto countChanged = n != lastResponseCount;
    responseValues.resize (n);
    lastResponseCount = n;

    if ((!filter.displayDirty.load() && !countChanged) || filter.isSwapPending())
        return;

    const auto rate = (float) responseSampleRate.load();
    for (int i = 0; i < n; ++i)
    {
        const auto f = AudioSpectrumMel.convertFrom0to1 ((float) (i + 1) / (float) n);
        const auto m = (double) filter.getMagnitudeForFrequency (f, rate);
        responseValues.set (i, std::isnan (m) ? 100.0 : -20.0 * std::log10 (std::max (m, responseFloor)));
    }

    // The ramps live on the audio thread; the display follows the targets, so it is up to date here.
    filter.displayDirty = false;
    responsePath.clear();
}

juce::Path& BrookwellProcessor::getFreqResponse()
{
    if (responsePath.isEmpty())
    {
        responsePath.startNewSubPath (0.0f, 0.0f);
        for (int k = 0; k < responseValues.size(); ++k)
            responsePath.lineTo ((float) k, (float) responseValues[k]);
    }

    return responsePath;
}

//==============================================================================
void BrookwellProcessor::saveScene (juce::ValueTree tree)
{
    tree.setProperty ("topology", filter.getReportedTopology(), nullptr);
    tree.setProperty ("filterType", filter.getFilterType(), nullptr);
}

void BrookwellProcessor::loadScene (juce::ValueTree tree)
{
    // Outside input: a missing key means the default, a stored number outside the menu is brought into it,
    // so the instances and the reported topology always agree.
    const auto topology = tree.hasProperty ("topology")
                              ? juce::jlimit (0, FilterTopologies::count - 1, (int) tree["topology"])
                              : defaultTopology;
    if (topology != filter.getReportedTopology())
        installTopology (topology);

    const FilterType type = tree.hasProperty ("filterType") ? (int) tree["filterType"] : defaultFilterType;
    if (type != filter.getFilterType())
        installFilterType (type);

    if (tree.hasProperty ("order"))
        params[slopeIndex]->setParamValue ((float) tree["order"]);

    filter.reset();
    sendChangeMessage();
}
