#include "effects/ReverbProcessor.h"

#include "modulation/WaveGenMod.h"
#include "shared/MySharedData.h"

#include <algorithm>
#include <cmath>
#include <limits>

#if JUCE_USE_SSE_INTRINSICS
#include <xmmintrin.h>
#endif

namespace
{
MidiParam* makeOwn (const juce::String& name)
{
    return new MidiParam (name, juce::NormalisableRange<float> (0.0f, 1.0f));
}

/** Adds half the wet block to the dry one, or writes it there over a silent one: the same products and sums as the
    framework's vector operations, without a call for each channel of a short block. */
void addHalf (float* dry, const float* wet, int n, bool replace) noexcept
{
    int i = 0;
#if JUCE_USE_SSE_INTRINSICS
    const auto half = _mm_set1_ps (0.5f);
    if (replace)
        for (; i + 4 <= n; i += 4)
            _mm_storeu_ps (dry + i, _mm_mul_ps (_mm_loadu_ps (wet + i), half));
    else
        for (; i + 4 <= n; i += 4)
            _mm_storeu_ps (dry + i, _mm_add_ps (_mm_loadu_ps (dry + i), _mm_mul_ps (_mm_loadu_ps (wet + i), half)));
#endif
    for (; i < n; ++i)
        dry[i] = replace ? wet[i] * 0.5f : dry[i] + wet[i] * 0.5f;
}

void setUp (MidiParam& p, float top, const juce::String& units, float value, float defaultNormalised)
{
    p.setMaxRange (0.0f, top);
    p.setRange (0.0f, top);
    p.setUnits (units);
    p.setParamValue (value);
    p.setDefaultValue (defaultNormalised, true);
}
} // namespace

ReverbProcessor::ReverbProcessor()
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    pluginType = REVERB;
    needsChannelPair = true;

    const auto mixId = mixParam.getParameterID();
    params.add (new MidiParam (mixId.isNotEmpty() ? mixId : juce::String ("invalid"), mixParam));
    mixParam.setSkewFactorFromMidPoint (20.0);
    mixParam.setDefaultValue (0.5f, true);

    auto* preDelayParam = params.add (makeOwn ("PreDelay"));
    preDelayParam->setMaxRange (0.0f, 200.0f);
    preDelayParam->setRange (0.0f, 200.0f);
    preDelayParam->setUnits ("ms");
    preDelayParam->setSkewFactorFromMidPoint (15.0);
    preDelayParam->setDefaultValue (50.0f, false);
    preDelayParam->setParamValue (50.0f);
    alwaysMix = true;

    setUp (*params.add (makeOwn ("Size")), 100.0f, "%", 50.0f, 0.5f);
    setUp (*params.add (makeOwn ("Damping")), 100.0f, "%", 50.0f, 0.5f);
    setUp (*params.add (makeOwn ("Width")), 100.0f, "%", 50.0f, 0.5f);
    setUp (*params.add (makeOwn ("Freeze")), 1.0f, {}, 0.0f, 0.0f);

    for (auto* p : filterStage.params)
    {
        const auto stageName = p->getName (1024);
        params.add (new MidiParam ("Filter " + stageName, *p))->setName (stageName, false);
    }

    ensureLfo();
    params[filterFreqIndex]->setName ("Freq", false);
    params[filterResIndex]->setName ("Q", false);
    params[lfoFreqIndex]->setName ("LFO F", false);
    params[lfoAmpIndex]->setName ("LFO %", false);
    // The stage's "LFO Freq" and "LFO Amp" positions now move this LFO's skew and phase: say so.
    params[lfoSkewIndex]->setName ("LFO Skew", false);
    params[lfoPhaseIndex]->setName ("LFO Phase", false);
    params[lfoFreqIndex]->setDefaultValue (0.0f, true);
    params[lfoFreqIndex]->setValue (0.0f);
    params[lfoAmpIndex]->setDefaultValue (0.0f, true);
    params[lfoAmpIndex]->setValue (0.0f);
    params[lfoSkewIndex]->setDefaultValue (0.5f, true);
    params[lfoSkewIndex]->setValue (0.5f);
    if (auto lfo = getFilterLfo())
        lfo->addLink (params[filterFreqIndex], secondLinkScalar);

    addParamGroup (filterFirstIndex + 1, lfoPhaseIndex, "Filter");
    filterStage.loadDefaultPresetOnPrepare = false;
    filterStage.alwaysMix = true;

    workBuffer.setSize (2, 512);
    workBuffer.clear();
    forgetEngineControls();

    initParams();
    jassert (params.size() == numParams);
}

ReverbProcessor::~ReverbProcessor() { saveSettingsAtTeardown(); }

juce::ReferenceCountedObjectPtr<AutoMod> ReverbProcessor::getFilterLfo()
{
    return getOrCreateModFor (AutoMod::LFO, params[filterFreqIndex]);
}

void ReverbProcessor::ensureLfo()
{
    auto lfo = getFilterLfo();
    if (lfo == nullptr)
        return;

    lfo->isBuiltIn = true;
    if (auto* wave = dynamic_cast<WaveGenMod*> (lfo.get()))
    {
        MidiParam* targets[] = {&wave->freq, &wave->amp, &wave->skew, &wave->phase};
        for (int k = 0; k < 4; ++k)
            if (params[lfoFreqIndex + k]->getParam() != targets[k]->getParam())
                params[lfoFreqIndex + k]->linkToParam (targets[k], false, true);
    }
}

void ReverbProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    InternalPlugin::setPlayHead (newPlayHead);
    filterStage.setPlayHead (newPlayHead);
}

bool ReverbProcessor::isLoading() { return InternalPlugin::isLoading() || filterStage.isLoading(); }

juce::Reverb::Parameters ReverbProcessor::engineParametersFromControls() const
{
    juce::Reverb::Parameters p;
    p.roomSize = juce::jlimit (0.0f, 1.0f, params[sizeIndex]->getParamValue() / 100.0f);
    p.damping = juce::jlimit (0.0f, 1.0f, params[dampingIndex]->getParamValue() / 100.0f);
    p.width = juce::jlimit (0.0f, 1.0f, params[widthIndex]->getParamValue() / 100.0f);
    p.freezeMode = juce::jlimit (0.0f, 1.0f, params[freezeIndex]->getParamValue());
    p.wetLevel = 1.0f;
    p.dryLevel = 0.0f;
    return p;
}

void ReverbProcessor::applyEngineParameters()
{
    // The controls may move on any thread; the engine only ever hears of it here, between two of its blocks.
    // They stay put for most blocks: their raw values tell, before anything is worked out from them.
    static_assert (dampingIndex == sizeIndex + 1 && widthIndex == sizeIndex + 2 && freezeIndex == sizeIndex + 3);
    auto* const* knobs = params.begin() + sizeIndex;
    const float controls[numEngineControls] = {knobs[0]->getParamValue(), knobs[1]->getParamValue(),
                                               knobs[2]->getParamValue(), knobs[3]->getParamValue()};
    if (std::equal (std::begin (controls), std::end (controls), std::begin (engineControlsSeen)))
        return;
    std::copy (std::begin (controls), std::end (controls), std::begin (engineControlsSeen));

    const auto wanted = engineParametersFromControls();
    const auto& current = reverb.getParameters();
    if (wanted.roomSize != current.roomSize || wanted.damping != current.damping || wanted.width != current.width
        || wanted.freezeMode != current.freezeMode || current.wetLevel != 1.0f || current.dryLevel != 0.0f)
        reverb.setParameters (wanted);
}

void ReverbProcessor::forgetEngineControls() noexcept
{
    std::fill (std::begin (engineControlsSeen), std::end (engineControlsSeen), std::numeric_limits<float>::quiet_NaN());
}

void ReverbProcessor::prepareToPlay_internal (double sampleRate, int blockSize)
{
    setRateAndBufferSizeDetails (sampleRate, blockSize);
    filterStage.prepareToPlay (sampleRate, blockSize);

    // The engine's delay lengths follow the rate; left at its construction rate it would ring longer or
    // shorter and at other pitches at every rate but 44.1 kHz. Its glides start at the settings given before
    // the rate (setting the rate settles them), so a prepare after a restore starts where one before it does.
    reverb.setParameters (engineParametersFromControls());
    forgetEngineControls();
    if (sampleRate > 0.0)
        reverb.setSampleRate (sampleRate);
    reverb.reset();

    const auto length = (int) (ringSeconds * sampleRate);
    if (preDelay.getLength() != length || preDelay.getNumChannels() != 2)
        preDelay.setSize (2, length);
    else
        preDelay.clear();

    const auto block = juce::jmax (1, blockSize);
    if (workBuffer.getNumSamples() != block)
        workBuffer.setSize (2, block);
    workBuffer.clear();
}

void ReverbProcessor::processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const int n = juce::jmin (buffer.getNumSamples(), workBuffer.getNumSamples());
    const int channels = buffer.getNumChannels();
    if (n <= 0 || channels <= 0)
        return;

    applyEngineParameters();

    // A cleared block counts as silence, whatever its samples hold.
    const bool silentInput = buffer.hasBeenCleared();
    juce::AudioBuffer<float> work (workBuffer.getArrayOfWritePointers(), 2, n);
    for (int ch = 0; ch < 2; ++ch)
    {
        auto* wet = work.getWritePointer (ch);
        if (silentInput)
            std::fill (wet, wet + n, 0.0f);
        else
            std::copy (buffer.getReadPointer (juce::jmin (ch, channels - 1)),
                       buffer.getReadPointer (juce::jmin (ch, channels - 1)) + n, wet);
    }

    reverb.processStereo (work.getWritePointer (0), work.getWritePointer (1), n);
    filterStage.processBlock (work, midi);

    // Whole-sample pre-delay, written before it is read so that a delay shorter than the block takes the
    // block's own start. A delay that would reach the samples just written is held a block short of the ring.
    const auto L = preDelay.getLength();
    if (L >= n)
    {
        const auto rate = (double) sharedData->getInternalSampleRate();
        // Whole samples; the small margin keeps a time that lands on a sample from truncating to the one before.
        const auto wanted = (double) params[preDelayIndex]->getParamValue() * rate / 1000.0 + 1.0e-4;
        const auto delay = (juce::int64) juce::jlimit (0.0, (double) (L - n), std::isfinite (wanted) ? wanted : 0.0);

        preDelay.write (work, 2, n, writePosition);
        preDelay.readRamped (work, n, writePosition - delay, 1.0f, 1.0f, false);
        writePosition = preDelay.wrap (writePosition + n);
    }

    for (int ch = 0; ch < juce::jmin (2, channels); ++ch)
        addHalf (buffer.getWritePointer (ch), work.getReadPointer (ch), n, silentInput);
}

void ReverbProcessor::saveScene (juce::ValueTree tree) { filterStage.saveToTree (tree); }

void ReverbProcessor::loadScene (juce::ValueTree tree)
{
    filterStage.loadFromTree (tree);
    ensureLfo();

    auto lfo = getFilterLfo();
    if (lfo == nullptr)
        return;

    auto* target = params[filterFreqIndex];
    for (const auto& link : lfo->getLinks())
        if (auto* linked = link.param.get();
            linked != nullptr && linked->getParam() == target->getParam() && link.scalar == secondLinkScalar)
            return;
    lfo->addLink (target, secondLinkScalar);
}
