// The two-tap delay: construction, parameters, the tap filters' names and the scene. The block is in
// DelaySignalPath.cpp.

#include "effects/DelayProcessor.h"

#include "shared/MySharedData.h"

#include <cmath>
#include <type_traits>

namespace
{
// Starts on a plain 0 to 1 range with no units; the callers in this file that need dB, percent,
// measures or another scale set it on the returned parameter.
MidiParam* makeOwn (const juce::String& name)
{
    return new MidiParam (name, juce::NormalisableRange<float> (0.0f, 1.0f));
}

// Shared by Wet and Dry. The default is a position from 0 to 1 along the range, not a level in dB,
// which is why it is passed with the normalised flag set.
void setLevelRange (MidiParam& p, float defaultNormalised)
{
    p.setRange (-80.0f, 0.0f);
    p.setMaxRange (-80.0f, 0.0f);
    p.setUnits ("dB");
    p.setSkewFactor (3.0);
    p.setDefaultValue (defaultNormalised, true);
}

// Sets limits, units and default but no value, so loadScene can call it after a scene has been
// restored without moving the sweep.
void setSweepRange (MidiParam& p)
{
    p.setMaxRange (20.0f, 20000.0f);
    p.setRange (20.0f, 20000.0f);
    p.setUnits ("Hz");
    p.setDefaultValue (0.5f, true);
}
} // namespace

// These sizes only make the line usable before the first preparation; prepareToPlay_internal
// replaces them with ones derived from the sample rate and block size. The work buffer is cleared
// because setSize leaves its samples undefined.
DelayProcessor::DelayLine::DelayLine()
{
    ring.setSize (2, 10240);
    workBuffer.setSize (2, 512);
    workBuffer.clear();
}

DelayProcessor::DelayProcessor()
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    pluginType = DELAY;
    // The common Mix stays at 100 %; the mix stage only turns the effect into a bypass when Enabled is 0.
    alwaysMix = true;

    enabledParam.setParamValue (1.0f);
    lastBlockTime = juce::Time::currentTimeMillis();
    mixParam.updateValue (1.0f, true, 0.0);

    const auto enabledId = enabledParam.getParameterID();
    // The order of the adds matters from here on: wetIndex, dryIndex and indexOf find parameters
    // by their position in params. Enabled comes first, then Wet, Dry and one group per tap.
    params.add (new MidiParam (enabledId.isNotEmpty() ? enabledId : juce::String ("invalid"), enabledParam));
    setLevelRange (*params.add (makeOwn ("Wet")), 0.7f);
    setLevelRange (*params.add (makeOwn ("Dry")), 1.0f);
    // A new delay starts where a reset would put it.
    params[wetIndex]->setValue (0.7f);
    params[dryIndex]->setValue (1.0f);

    for (int tap = 0; tap < numTaps; ++tap)
    {
        // The line has to be in the array before addTapParams runs, since that reads the tap's
        // filter from it. The LFO below in turn needs the sweep parameter which addTapParams
        // creates.
        auto* line = delayLines.add (new DelayLine());
        addTapParams (tap);

        if (auto lfo = getOrCreateModFor (AutoMod::LFO, params[indexOf (tap, tapSweep)]))
        {
            lfo->isBuiltIn = true;
            lfo->addLink (params[indexOf (tap, tapSweep)], secondLinkScalar);
        }

        auto& filter = line->filter;
        filter.enabledParam.setParamValue (1.0f);
        filter.setFilterType (FilterTypes::bandPass);
        filter.loadDefaultPresetOnPrepare = false;
        // The tap's output is the filtered echo alone: nothing blends it with its input.
        filter.ownerMixesDry = false;
        filter.addChangeListener (this);
    }

    // Sets the taps apart from the equal values addTapParams gave them. setParamValue takes real
    // units (3000 Hz, half a measure), whereas updateValue with true takes a normalised position.
    params[indexOf (0, tapSweep)]->setParamValue (3000.0f);
    params[indexOf (0, tapTime)]->setParamValue (0.5f);
    params[indexOf (1, tapSweep)]->setParamValue (18000.0f);
    params[indexOf (1, tapRes)]->updateValue (0.2f, true, 0.0);
    params[indexOf (1, tapTime)]->setParamValue (0.25f);

    initParams();
    // Catches a parameter added or dropped without the index constants following; otherwise every
    // later position lookup would be shifted.
    jassert (params.size() == firstTapIndex + numTaps * paramsPerTap);
}

DelayProcessor::~DelayProcessor()
{
    // Has to happen in this destructor: after it the tap lines are gone, and a virtual call from
    // the base destructor would no longer reach this class's saveScene.
    saveSettingsAtTeardown();
    for (auto* line : delayLines)
        line->filter.removeChangeListener (this);
}

// Adds one tap's parameters in the order TapParam counts them: five of its own, then four built on
// the tap filter's. Inserting or reordering one here moves what indexOf returns.
void DelayProcessor::addTapParams (int tap)
{
    const auto number = juce::String (tap + 1);
    auto& filter = delayLines.getUnchecked (tap)->filter;

    auto* gain = params.add (makeOwn ("Gain " + number));
    // The id stays "Gain" while the shown name is "Mix", so code or scenes that go by the id must
    // not use the visible name.
    gain->setName ("Mix " + number, false);
    gain->setUnits ("dB");
    gain->setRange (-80.0f, 0.0f);
    gain->setParamValue (-10.0f);
    // Puts -12 dB at the middle of the control, leaving the upper half for the loudest 12 dB of
    // the 80 dB range.
    gain->setSkewFactorFromMidPoint (-12.0);
    gain->setDefaultValue (-6.0f, false);

    auto* feedback = params.add (makeOwn ("Feedback " + number));
    feedback->setUnits ("%");
    // The ceiling below 100 % keeps the feedback factor under one.
    feedback->setRange (0.0f, 97.0f);
    feedback->setParamValue (0.5f);
    feedback->setDefaultValue (0.0f, true);

    auto* time = params.add (makeOwn ("Time " + number));
    time->setUnits ("meas");
    time->setRange (1.0f / 64.0f, 1.0f);
    time->setBeatQuant (BeatQuantizations::common);
    time->setDefaultValue (0.25f, false);
    time->setParamValue (0.25f);
    time->setSkewFactorFromMidPoint (0.25);

    auto* offset = params.add (makeOwn ("Offset " + number));
    offset->setUnits ("meas");
    offset->setMaxRange (0.0f, 1.0f);
    offset->setRange (0.0f, 1.0f);
    offset->updateValue (0.0f, true, 0.0);
    offset->setBeatQuant (BeatQuantizations::common);
    offset->setDefaultValue (0.0f, true);

    auto* pan = params.add (makeOwn ("Pan " + number));
    pan->setUnits ("%");
    pan->setParamValue (0.0f);
    pan->setRange (-100.0f, 100.0f);
    pan->setDefaultValue (0.5f, true);
    // Centre, whatever the range change did to the stored position.
    pan->setParamValue (0.0f);

    // One row for each filter parameter a tap exposes: the id it is registered under, the name
    // shown and its index in the filter's own list.
    struct Reference
    {
        const char* id;
        const char* shown;
        int filterIndex;
    };
    const Reference references[] = {{"Sweep ", "Freq ", BrookwellProcessor::freqIndex},
                                    {"Res ", "Res ", BrookwellProcessor::resIndex},
                                    {"Filter Gain ", "Gain ", BrookwellProcessor::driveIndex},
                                    {"Filter Shape ", "Shape ", BrookwellProcessor::slopeIndex}};
    for (const auto& r : references)
    {
        // Built on the filter's parameter rather than a separate one, so ensureSecondLink and
        // loadScene reach the underlying parameter through getParam.
        auto* p = params.add (new MidiParam (r.id + number, *filter.params[r.filterIndex]));
        p->setName (r.shown + number, false);
        if (r.filterIndex == BrookwellProcessor::freqIndex)
            p->setUnits ("Hz");
        else
            p->setParamValue (0.5f);
    }
}

// More than a getter: it creates the LFO when the sweep has none. The result can still be null,
// which ensureSecondLink checks.
juce::ReferenceCountedObjectPtr<AutoMod> DelayProcessor::getTapLfo (int tap)
{
    return getOrCreateModFor (AutoMod::LFO, params[indexOf (tap, tapSweep)]);
}

// Can be called repeatedly: the link is added only when it is missing, so loading scene after
// scene does not stack up duplicates.
void DelayProcessor::ensureSecondLink (int tap)
{
    auto lfo = getTapLfo (tap);
    if (lfo == nullptr)
        return;

    lfo->isBuiltIn = true;
    auto* target = params[indexOf (tap, tapSweep)];
    // Both the target and the scalar must match, since another link to the same sweep with a
    // different scalar is not the second one. The underlying parameters are compared because
    // separate wrappers can refer to the same one.
    for (const auto& link : lfo->getLinks())
        if (auto* linked = link.param.get();
            linked != nullptr && linked->getParam() == target->getParam() && link.scalar == secondLinkScalar)
            return;

    lfo->addLink (target, secondLinkScalar);
}

// The tap filters are owned here and not by the host, so the play head has to be passed on to
// them.
void DelayProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    InternalPlugin::setPlayHead (newPlayHead);
    for (auto* line : delayLines)
        line->filter.setPlayHead (newPlayHead);
}

bool DelayProcessor::isLoading()
{
    // Asked every block: the two taps, which the constructor always builds, without a loop, and their filters'
    // flags without a virtual call (the filter does not override the question).
    static_assert (numTaps == 2);
    // The member pointer has this type only while the filter inherits isLoading. An override would
    // change the type and stop the build, because the qualified calls below would silently bypass
    // it.
    static_assert (std::is_same_v<decltype (&BrookwellProcessor::isLoading), bool (InternalPlugin::*)()>);
    return InternalPlugin::isLoading() || delayLines.getUnchecked (0)->filter.InternalPlugin::isLoading()
           || delayLines.getUnchecked (1)->filter.InternalPlugin::isLoading();
}

void DelayProcessor::prepareToPlay_internal (double sampleRate, int blockSize)
{
    setRateAndBufferSizeDetails (sampleRate, blockSize);
    // The ring's length follows the sample rate alone, truncated to whole samples; a change of
    // block size leaves the echoes in place.
    const auto length = (int) (ringSeconds * sampleRate);
    const auto block = juce::jmax (1, blockSize);

    for (auto* line : delayLines)
    {
        // The same rate keeps what the ring holds, so a host that prepares twice does not cut the echoes.
        if (line->ring.getLength() != length)
            line->ring.setSize (2, length);

        if (line->workBuffer.getNumSamples() != block)
        {
            line->workBuffer.setSize (2, block);
            line->workBuffer.clear();
        }

        // Both are dropped on every preparation, even when the rate and block size are the same as
        // before.
        line->setUp.forget();
        steadySeen.valid = false;
        // Reserves the MIDI storage here, ahead of the blocks, so that adding events need not
        // allocate until it is full.
        line->filterMidi.ensureSize (4096);
        line->filter.loadDefaultPresetOnPrepare = false;
        line->filter.prepareToPlay (sampleRate, block);
    }
}

// Empties one tap's audio and the values remembered from its last block. A tap number out of range
// is ignored.
void DelayProcessor::clearDelayLine (int tap)
{
    if (!juce::isPositiveAndBelow (tap, delayLines.size()))
        return;

    auto& line = *delayLines.getUnchecked (tap);
    line.ring.clear();
    if (!line.workBuffer.hasBeenCleared())
        line.workBuffer.clear();
    line.lastFeedback = 0.0f;
    line.lastGainLeft = 0.0f;
    line.lastGainRight = 0.0f;
    // No real delay is negative, so -1 cannot be mistaken for a previous delay time.
    line.lastDelayInSamples = -1.0;
    line.filter.filter.reset();
    steadySeen.valid = false;
}

void DelayProcessor::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    InternalPlugin::changeListenerCallback (source);

    for (auto* line : delayLines)
    {
        bool fromFilter = source == &line->filter;
        // Relies on the four filter indices, frequency to slope, being consecutive.
        for (int k = BrookwellProcessor::freqIndex; k <= BrookwellProcessor::slopeIndex; ++k)
            fromFilter = fromFilter || source == line->filter.params[k];
        if (fromFilter)
        {
            refreshPerTapFilterParams();
            // One match is enough, since the refresh covers both taps. The change message below is
            // sent whatever the source was.
            break;
        }
    }

    sendChangeMessage();
}

// Copies names, units, ranges and defaults from each filter's current description to the tap's
// parameters. Filter parameter k belongs to tapSweep + k, so the two orders must agree.
void DelayProcessor::refreshPerTapFilterParams()
{
    for (int tap = 0; tap < delayLines.size(); ++tap)
    {
        auto& filter = delayLines.getUnchecked (tap)->filter;
        for (int k = 0; k < FilterTopology::numParams; ++k)
        {
            const auto meta = filter.filter.getParamMeta (k);
            auto* p = params[indexOf (tap, (TapParam) (tapSweep + k))];
            p->setName (meta.name + " " + juce::String (tap + 1), false);
            p->setUnits (meta.units);
            p->setMaxRange (meta.minimum, meta.maximum);
            p->setRange (meta.minimum, meta.maximum);
            // A negative midpoint means the parameter has none, and the skew goes back to 1, which
            // is linear. Without that, a skew left from an earlier description would remain.
            if (meta.skewMidPoint >= 0.0f)
                p->setSkewFactorFromMidPoint (meta.skewMidPoint);
            else
                p->setSkewFactor (1.0);
            p->setDefaultValue (meta.defaultValue, false);
        }
    }
}

void DelayProcessor::saveScene (juce::ValueTree tree)
{
    for (int tap = 0; tap < delayLines.size(); ++tap)
    {
        // The children are "filter0" and "filter1", counted from zero unlike the parameter names.
        // Saving into the same tree again reuses them.
        auto child = tree.getOrCreateChildWithName ("filter" + juce::String (tap), nullptr);
        delayLines.getUnchecked (tap)->filter.saveToTree (child);
    }
}

void DelayProcessor::loadScene (juce::ValueTree tree)
{
    for (int tap = 0; tap < delayLines.size(); ++tap)
    {
        // Cleared before loading, so echoes of the previous scene do not run on into the new one.
        clearDelayLine (tap);
        auto child = tree.getChildWithName ("filter" + juce::String (tap));
        // A scene without a child for this tap has its filter state read from the delay's own tree
        // instead.
        auto& source = child.isValid() ? child : tree;
        delayLines.getUnchecked (tap)->filter.loadFromTree (source);
    }

    // Older scenes kept the wet level as a percentage; a value outside 0..100 is clamped, not trusted.
    if (auto legacyMix = tree.getChildWithName ("Mix"); legacyMix.isValid())
    {
        const auto percent = (float) legacyMix.getProperty ("value", 0.0f);
        // 70 becomes 0.7 and 150 becomes 1. The finite check comes first because NaN fails both
        // comparisons in jlimit and would pass through it; such a value gives 0.
        const auto normalised = std::isfinite (percent) ? juce::jlimit (0.0f, 1.0f, percent / 100.0f) : 0.0f;
        params[wetIndex]->updateValue (normalised, true, 0.0);
    }

    // A lower limit of 0 instead of -80 shows that the levels are not on the dB range. Wet is
    // tested for both.
    if (params[wetIndex]->getMaxRange().start == 0.0f)
    {
        setLevelRange (*params[wetIndex], 0.7f);
        setLevelRange (*params[dryIndex], 0.7f);
    }

    for (int tap = 0; tap < delayLines.size(); ++tap)
    {
        if (auto* value = params[indexOf (tap, tapRes)]->getParam())
            value->resetToMaxRange();
        // The stored sweep value stays: forcing one here would replace what the host just restored.
        setSweepRange (*params[indexOf (tap, tapSweep)]);
        // Restoring a scene may leave the LFO without its second link, so it is checked after each
        // load.
        ensureSecondLink (tap);
    }

    mixParam.updateValue (1.0f, true, 0.0);
    for (auto* line : delayLines)
        line->filter.analyser.enabledParam.setParamValue (1.0f);
    // A gain is never negative, so -1 matches no real dry gain from before the load.
    lastDryGain = -1.0f;
}
