#include "effects/BitCrusherProcessor.h"

#include "modulation/WaveGenMod.h"
#include "shared/MySharedData.h"

#include <cmath>

namespace
{
MidiParam* makeReference (const juce::String& name, MidiParam& target)
{
    return new MidiParam (name.isNotEmpty() ? name : juce::String ("invalid"), target);
}

MidiParam* makeOwn (const juce::String& name)
{
    return new MidiParam (name, juce::NormalisableRange<float> (0.0f, 1.0f));
}

void setWholeNumbers (MidiParam& p) { p.getParam()->integerRounding = true; }
} // namespace

BitCrusherProcessor::BitCrusherProcessor()
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    pluginType = BITCRUSHER;
    needsChannelPair = true;

    params.add (makeReference (enabledParam.getParameterID(), enabledParam));
    params.add (makeReference (mixParam.getParameterID(), mixParam))->setDefaultValue (0.5f, true);

    auto* noiseLevel = params.add (makeOwn ("Noise"));
    noiseLevel->setUnits ("dB");
    noiseLevel->setMaxRange (-100.0f, 0.0f);
    noiseLevel->setRange (-100.0f, 0.0f);
    noiseLevel->setSkewFactorFromMidPoint (-20.0);
    noiseLevel->setParamValue (-60.0f);
    noiseLevel->setDefaultValue (0.5f, true);

    // The range every scene load gives "Bits" (a float holds no more than 24), from the start: a host's
    // automation of a new crusher means the same after the project is reopened, and a value is never
    // stored that a restore would cut.
    auto* bits = params.add (makeOwn ("Bits"));
    setWholeNumbers (*bits);
    bits->setMaxRange (2.0f, maxBits);
    bits->setRange (2.0f, maxBits);
    bits->setSkewFactorFromMidPoint (16.0);
    bits->setDefaultValue (0.5f, true);
    // A fresh crusher starts at its default rather than at whatever an unset value maps to.
    bits->setParamValue (16.0f);

    auto* rate = params.add (makeOwn ("Rate Reduction"));
    rate->setName ("Rate Redux", false);
    setWholeNumbers (*rate);
    rate->setMaxRange (1.0f, 200.0f);
    rate->setRange (1.0f, 200.0f);
    rate->setParamValue (1.0f);
    rate->setSkewFactorFromMidPoint (10.0);
    rate->setDefaultValue (0.25f, true);

    auto* noiseMode = params.add (makeOwn ("Noise Mode"));
    setWholeNumbers (*noiseMode);
    noiseMode->midiMode = MidiParam::toggleMode;
    noiseMode->setMaxRange (0.0f, 1.0f);
    noiseMode->setRange (0.0f, 1.0f);
    noiseMode->setDefaultValue (1.0f, true);
    noiseMode->setParamValue (1.0f);

    auto* spreadParam = params.add (makeOwn ("Spread"));
    spreadParam->setUnits ("%");
    spreadParam->setMaxRange (0.0f, 200.0f);
    spreadParam->setRange (0.0f, 200.0f);
    spreadParam->setParamValue (150.0f);
    spreadParam->setDefaultValue (0.5f, true);

    // The filter stage's knobs show names that follow its topology ("Cutoff" and "Spread" on the clean
    // filter); this effect's names, and the identifiers stored states and presets find them by, are the
    // stage's own: "Filter Freq", "Filter Res", "Filter Drive", "Filter Slope", "Filter Mode".
    for (int k = 0; k < filterStage.params.size(); ++k)
    {
        auto* p = filterStage.params[k];
        const auto followsTopology = k >= BrookwellProcessor::freqIndex && k <= BrookwellProcessor::modeIndex;
        const auto name = "Filter " + (followsTopology ? p->getName (1024) : p->getDisplayName());
        params.add (makeReference (name, *p))->setName (name, false);
    }

    if (auto lfo = getOrCreateModFor (AutoMod::LFO, params[filterFreqIndex]))
    {
        lfo->isBuiltIn = true;
        if (auto* wave = dynamic_cast<WaveGenMod*> (lfo.get()))
        {
            params[lfoFreqIndex]->linkToParam (&wave->freq, true, true);
            params[lfoAmpIndex]->linkToParam (&wave->amp, true, true);
            params[lfoSkewIndex]->linkToParam (&wave->skew, true, true);
            params[lfoPhaseIndex]->linkToParam (&wave->phase, true, true);
        }
        lfo->addLink (params[filterFreqIndex], secondLinkScalar);
    }

    addParamGroup (filterFirstIndex + 1, lfoPhaseIndex, "Filter");

    noiseBuffer.setSize (2, 512);
    crushBuffer.setSize (2, 512);
    noiseSamples.assign (512, 0.0f);

    filterStage.loadDefaultPresetOnPrepare = false;
    widenerStage.loadDefaultPresetOnPrepare = false;
    widenerStage.alwaysMix = true;
    // The crusher's own scope shows the widened pair; nothing shows the stage's.
    widenerStage.feedsScope = false;

    scopeQueueLeft = new LockFreeQueue();
    scopeQueueRight = new LockFreeQueue();
    scopeQueueLeft->setTotalSize (scopeCapacity);
    scopeQueueRight->setTotalSize (scopeCapacity);

    initParams();
    jassert (params.size() == numParams);
}

BitCrusherProcessor::~BitCrusherProcessor() { saveSettingsAtTeardown(); }

int BitCrusherProcessor::widenerFrameFor (double sampleRate)
{
    constexpr int frameAt48k = 512;
    const auto scaled = (int) std::ceil (frameAt48k * juce::jmax (1.0, sampleRate) / 48000.0 - 1.0e-6);
    return juce::jmax (frameAt48k, juce::nextPowerOfTwo (juce::jmax (1, scaled)));
}

juce::ReferenceCountedObjectPtr<AutoMod> BitCrusherProcessor::getFilterLfo()
{
    return getOrCreateModFor (AutoMod::LFO, params[filterFreqIndex]);
}

void BitCrusherProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    InternalPlugin::setPlayHead (newPlayHead);
    filterStage.setPlayHead (newPlayHead);
    widenerStage.InternalPlugin::setPlayHead (newPlayHead);
}

bool BitCrusherProcessor::isLoading()
{
    return InternalPlugin::isLoading() || filterStage.isLoading() || widenerStage.isLoading();
}

void BitCrusherProcessor::prepareToPlay_internal (double sampleRate, int blockSize)
{
    setRateAndBufferSizeDetails (sampleRate, blockSize);
    filterStage.prepareToPlay (sampleRate, blockSize);
    // A frame that followed the block size would make the sound and the delay follow it too.
    widenerStage.fixedFrameSize = widenerFrameFor (sampleRate);
    widenerStage.prepareToPlay (sampleRate, blockSize);

    const auto block = juce::jmax (1, blockSize);
    latency = widenerStage.getWidenerLatency();
    dryAlignment.prepare (latency, block);
    setEffectLatency (latency);

    for (auto* b : {&noiseBuffer, &crushBuffer})
    {
        b->setSize (2, block);
        b->clear();
    }

    noiseSamples.assign ((size_t) block, 0.0f);
    for (int k = 0; k < 2; ++k)
        noise[k].reset (noiseSeeds[k]);
    scopePhase = 0;
    widenerShare = std::numeric_limits<float>::quiet_NaN();
    for (auto& q : quantisers)
        q.reset();
}

void BitCrusherProcessor::processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    if (sharedData->getInternalSampleRate() == 0.0f)
        return;

    // The framework slices blocks to the prepared size, so only the lengths change here, never the storage.
    const auto n =
        juce::jmin (buffer.getNumSamples(), crushBuffer.getNumSamples() > 0 ? noiseBuffer.getNumSamples() : 0);
    if (n < 1 || buffer.getNumChannels() < 1)
        return;

    // Before anything changes the block: the dry share of Mix and the fades then hear the input as late as the
    // output comes.
    dryAlignment.process (buffer, dryBuffer, latency);

    // A stereo block is crushed where it lies; a mono one is crushed as a pair in crushBuffer, and its left
    // channel goes back.
    const auto stereo = buffer.getNumChannels() >= 2;
    if (!stereo)
        for (int c = 0; c < 2; ++c)
            crushBuffer.copyFrom (c, 0, buffer, 0, 0, n);
    auto& signal = stereo ? buffer : crushBuffer;

    const auto bits = params[bitsIndex]->getParamValue();
    const auto hold = (int) params[rateReductionIndex]->getParamValue();
    for (int c = 0; c < 2; ++c)
        quantisers[c].process (signal.getWritePointer (c), n, bits, hold);

    addNoise (signal, midi, n);
    spread (signal, midi, n);
    pushScope (signal, n);

    if (!stereo)
        buffer.copyFrom (0, 0, crushBuffer, 0, 0, n);
}

void BitCrusherProcessor::addNoise (juce::AudioBuffer<float>& signal, juce::MidiBuffer& midi, int n)
{
    // The power is worked out again only when the knob moved.
    const auto level = params[noiseIndex]->getParamValue();
    if (level != noiseLevel)
    {
        noiseLevel = level;
        noiseGain = juce::jlimit (0.0f, 1.0f, level > -100.0f ? std::pow (10.0f, level * 0.05f) : 0.0f);
    }
    const auto gain = noiseGain;
    const bool followSignal = params[noiseModeIndex]->getParamValue() != 0.0f;

    juce::AudioBuffer<float> noiseBlock (noiseBuffer.getArrayOfWritePointers(), 2, n);
    // The noise writes every sample; only silent noise needs the block cleared.
    if (!(gain > 0.0f))
        noiseBlock.clear();

    for (int k = 0; k < 2; ++k)
    {
        auto* out = noiseBlock.getWritePointer (k);
        const auto* follow = followSignal ? signal.getReadPointer (0) : nullptr;
        if (gain > 0.0f)
            noise[k].fill (out, n, gain, follow);
        else if (follow != nullptr)
            juce::FloatVectorOperations::multiply (out, follow, n);
    }

    filterStage.processBlock (noiseBlock, midi);

    for (int k = 0; k < 2; ++k)
        signal.addFrom (k, 0, noiseBlock, k, 0, n);
}

void BitCrusherProcessor::spread (juce::AudioBuffer<float>& signal, juce::MidiBuffer& midi, int n)
{
    const auto width = 2.0f * params[spreadIndex]->getValue();

    // The widener runs at every Spread: above 100 % its Mix and Width rise with it; at 100 % and below both
    // are 0 and it gives back its dry share alone, delayed as the widened share would be. So the output lags
    // by the same frame at any Spread, a move across 100 % glides through the widener's own Mix, and the
    // widener never starts again from a history it held a while ago. The widener is told only when the share
    // moved; its parameters are this effect's alone.
    const auto share = juce::jmax (0.0f, width - 1.0f);
    if (share != widenerShare)
    {
        for (const auto index : {(int) WidenorProcessor::mixIndex, (int) WidenorProcessor::widthIndex})
            widenerStage.params[index]->setValue (share);
        widenerShare = share;
    }

    juce::AudioBuffer<float> block (signal.getArrayOfWritePointers(), 2, n);
    widenerStage.processBlock (block, midi);

    // Narrowing works sample by sample, so narrowing the delayed pair is the delayed narrowed pair.
    if (width <= 1.0f)
        BitCrush::narrowStereo (signal.getWritePointer (0), signal.getWritePointer (1), n, width);
}

void BitCrusherProcessor::pushScope (const juce::AudioBuffer<float>& signal, int n)
{
    const auto c = scopePhase;
    if (n - c >= scopeDecimation)
    {
        // Gathered and written a run at a time, each run far shorter than a queue, so that a full queue drops
        // the same samples as it would one at a time.
        constexpr int runLength = 64;
        float lefts[runLength], rights[runLength];
        const auto* left = signal.getReadPointer (0);
        const auto* right = signal.getReadPointer (1);
        const auto count = (n - c) / scopeDecimation;
        for (int first = 0; first < count; first += runLength)
        {
            const auto run = juce::jmin (runLength, count - first);
            for (int m = 0; m < run; ++m)
            {
                lefts[m] = left[c + (first + m) * scopeDecimation];
                rights[m] = right[c + (first + m) * scopeDecimation];
            }
            scopeQueueLeft->writeTo (lefts, run);
            scopeQueueRight->writeTo (rights, run);
        }
    }
    scopePhase = (c + n) % scopeDecimation;
}

void BitCrusherProcessor::saveScene (juce::ValueTree tree)
{
    auto child = tree.getOrCreateChildWithName ("filter", nullptr);
    filterStage.saveToTree (child);
}

void BitCrusherProcessor::loadScene (juce::ValueTree tree)
{
    auto child = tree.getOrCreateChildWithName ("filter", nullptr);
    filterStage.loadFromTree (child);

    for (auto* p : {params[bitsIndex], params[rateReductionIndex]})
    {
        const auto top = p == params[bitsIndex] ? maxBits : 200.0f;
        const auto bottom = p == params[bitsIndex] ? 2.0f : 1.0f;
        p->setMaxRange (bottom, top);
        p->setRange (bottom, top);
    }

    ensureSecondLink();

    if (auto lfo = getFilterLfo())
    {
        lfo->isBuiltIn = true;
        AutoMod::syncStatesArray (modStates, mods);

        int index = -1;
        {
            const juce::ScopedLock sl (mods.getLock());
            index = mods.indexOf (lfo.get());
        }

        const juce::ScopedLock sl (modStates.getLock());
        if (auto state = modStates[index])
            state->playing = true;
    }

    sendChangeMessage();
}

void BitCrusherProcessor::ensureSecondLink()
{
    auto lfo = getFilterLfo();
    if (lfo == nullptr)
        return;

    auto* target = params[filterFreqIndex];
    auto* master = target->getMasterParameter() != nullptr ? target->getMasterParameter() : target;
    for (const auto& link : lfo->getLinks())
        if (auto* linked = link.param.get();
            linked != nullptr && linked->getParam() == master->getParam() && link.scalar == secondLinkScalar)
            return;

    lfo->addLink (target, secondLinkScalar);
}
