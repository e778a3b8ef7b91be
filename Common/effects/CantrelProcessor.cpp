#include "effects/CantrelProcessor.h"

#include "generators/WaveGenParameters.h"

#include <type_traits>

namespace
{
bool isOn (const MidiParam& enabled) { return enabled.getParamValue() != 0.0f; }

/** Runs one stage on the buffer and blends its result with what entered it by the stage's own Mix. A stage
    switched on again starts from silence rather than replaying what it held when it was switched off. */
template <typename Stage>
void runStage (Stage& stage, bool& wasOn, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const bool on = isOn (stage.enabledParam);
    if (on && !wasOn)
        stage.clearHistory();
    wasOn = on;

    if (!on)
        return;

    stage.processBlock (buffer, midi);
    stage.mixToBuffer (buffer);
}

/** The input times the carrier, doubled, in one pass (out may be in). */
void ringModulate (float* out, const float* in, const float* carrier, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
        out[i] = in[i] * carrier[i] * 2.0f;
}

/** The same for a stereo block worked on where it lies: one loop for both channels, and (the four channels
    being apart) none of the overlap tests the general form needs before it may work four samples at a time. */
void ringModulatePair (float* __restrict left, float* __restrict right, const float* __restrict carrierLeft,
                       const float* __restrict carrierRight, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
    {
        left[i] = left[i] * carrierLeft[i] * 2.0f;
        right[i] = right[i] * carrierRight[i] * 2.0f;
    }
}
} // namespace

CantrelProcessor::CantrelProcessor()
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    pluginType = CANTREL;

    configureCarrier();
    addHostParameters();
    configureStages();

    initParams();
}

CantrelProcessor::~CantrelProcessor()
{
    // The host parameters refer to the stages' parameters, which go with this class's members.
    saveSettingsAtTeardown();
    cancelPendingUpdate();
}

void CantrelProcessor::configureCarrier()
{
    carrier.setBWLimited (true);
    // The carrier's output multiplies the input; nothing blends it with what its buffer held before.
    carrier.ownerMixesDry = false;
    carrier.waveGenerator->waveType = WaveType::sine;
    carrier.waveGenerator->stereo = false;

    auto& rate = *carrier.params[freqParam];
    rate.setQProps (beatQuantize, juce::NormalisableRange<float> (1.0f / 256.0f, 2.0f, 0.0f, 0.33113685f), 0, true);
    rate.setBeatQuant (BeatQuantizations::straight);

    carrier.params[toneDepthParam]->setValue (0.0f);
}

void CantrelProcessor::addHostParameters()
{
    // The first seven keep their source's identifier as host name and its display name.
    auto reference = [this] (MidiParam& source)
    {
        const auto id = source.getId().toString();
        params.add (new MidiParam (id.isNotEmpty() ? id : juce::String ("invalid"), source));
    };

    reference (enabledParam);
    reference (mixParam);
    for (const auto index : {freqParam, warpParam, phaseParam, toneParam, toneDepthParam})
        reference (*carrier.params[index]);

    // The stage parameters are shown under their host names.
    auto named = [this] (const char* name, MidiParam& source)
    { params.add (new MidiParam (name, source))->setName (name, false); };

    named ("Flanger Enable", flanger.enabledParam);
    named ("Flanger Mix", *flanger.params[FlangerProcessor::mixIndex]);
    named ("Flanger F", *flanger.params[FlangerProcessor::freqIndex]);
    params[flangerFreqIndex]->setBeatQuant (BeatQuantizations::straight);
    named ("Flanger Feedback", *flanger.params[FlangerProcessor::feedbackIndex]);

    named ("Chorus Enable", chorus.enabledParam);
    named ("Chorus Mix", *chorus.params[ChorusProcessor::mixIndex]);
    named ("Chorus F", *chorus.params[ChorusProcessor::freqIndex]);
    named ("Chorus Depth", *chorus.params[ChorusProcessor::depthIndex]);

    named ("Stereo Enable", widenor.enabledParam);
    named ("Stereo Mix", *widenor.params[WidenorProcessor::mixIndex]);
    named ("Stereo Width", *widenor.params[WidenorProcessor::widthIndex]);
    named ("Stereo Min", *widenor.params[WidenorProcessor::minFreqIndex]);
    named ("Stereo Max", *widenor.params[WidenorProcessor::maxFreqIndex]);

    // A stage's switch is part of the sound a session or preset stores, like every other stage parameter.
    // The frame's Enabled parameters are settings parameters, and a reference takes its source's class, so
    // without this the stage switches would never reach a saved state and would come back from whatever
    // the last closed instance left in the product settings.
    for (const auto index : {flangerEnableIndex, chorusEnableIndex, stereoEnableIndex})
    {
        params[index]->saveClass = 0;
        params[index]->setDefaultValue (0.0f, true);
    }

    jassert (params.size() == numParams);
}

void CantrelProcessor::configureStages()
{
    flanger.params[FlangerProcessor::mixIndex]->updateValue (1.0f, true, 0.0);
    flanger.params[FlangerProcessor::feedbackIndex]->updateValue (0.2f, true, 0.0);
    flanger.params[FlangerProcessor::depthIndex]->updateValue (0.03f, true, 0.0);
    flanger.params[FlangerProcessor::spreadIndex]->setParamValue (1.0f);
    flanger.alwaysProcessMods = true;
    flanger.loadDefaultPresetOnPrepare = false;

    widenor.params[WidenorProcessor::mixIndex]->updateValue (1.0f, true, 0.0);
    widenor.params[WidenorProcessor::widthIndex]->setParamValue (0.5f);
    // The stage tells its own parameters' listeners of a pushed band end; the host knows the end as ours.
    widenor.onEndPushed = [this] (int index)
    {
        auto* end = params[index == WidenorProcessor::minFreqIndex ? stereoMinIndex : stereoMaxIndex];
        end->setValueNotifyingHost (end->getValue());
    };

    chorus.params[ChorusProcessor::stereoIndex]->setParamValue (1.0f);
    chorus.params[ChorusProcessor::depthIndex]->setValue (0.66f);

    for (auto* stage : {(InternalPlugin*) &flanger, (InternalPlugin*) &chorus, (InternalPlugin*) &widenor})
    {
        stage->loadDefaultPresetOnPrepare = false;
        stage->enabledParam.setParamValue (0.0f);
    }
}

//==============================================================================
void CantrelProcessor::setPlayHead (juce::AudioPlayHead* playHead)
{
    InternalPlugin::setPlayHead (playHead);
    carrier.setPlayHead (playHead);
    widenor.setPlayHead (playHead);
    flanger.setPlayHead (playHead);
    chorus.setPlayHead (playHead);
}

// The road asks this every block: the inner processors are asked without a virtual call each, which holds
// only while none of them answers the question differently from the frame.
namespace
{
template <typename Processor>
constexpr bool loadsAsFrame = std::is_same_v<decltype (&Processor::isLoading), bool (InternalPlugin::*)()>;
static_assert (
    loadsAsFrame<
        FlangerProcessor> && loadsAsFrame<ChorusProcessor> && loadsAsFrame<WidenorProcessor> && loadsAsFrame<WaveGenProcessor>,
    "an inner processor with its own isLoading must be asked through it");
} // namespace

bool CantrelProcessor::isLoading()
{
    return InternalPlugin::isLoading() || flanger.InternalPlugin::isLoading() || chorus.InternalPlugin::isLoading()
           || widenor.InternalPlugin::isLoading() || carrier.InternalPlugin::isLoading();
}

void CantrelProcessor::prepareToPlay_internal (double sampleRate, int blockSize)
{
    // The layout stays what the host chose (a mono host keeps its mono buses); only the rate and block
    // size are this processor's own.
    setRateAndBufferSizeDetails (sampleRate, blockSize);
    widenor.prepareToPlay (sampleRate, blockSize);
    dryAlignment.prepare (widenor.getWidenerLatency(), blockSize);

    for (auto* buffer : {&carrierBuffer, &stageBuffer})
    {
        buffer->setSize (2, blockSize);
        buffer->clear();
    }

    carrier.prepareToPlay (sampleRate, blockSize);
    flanger.prepareToPlay (sampleRate, blockSize);
    chorus.prepareToPlay (sampleRate, blockSize);

    flangerWasOn = isOn (flanger.enabledParam);
    chorusWasOn = isOn (chorus.enabledParam);
    stereoWasOn = isOn (widenor.enabledParam);
    updateReportedLatency();
}

void CantrelProcessor::processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const auto n = buffer.getNumSamples();
    const auto channels = juce::jmin (2, buffer.getNumChannels());

    // The framework slices host blocks to the prepared size, so the storage made at prepare always holds the
    // block: the buffers only take on its length. (Keeping the content would copy into new storage whenever
    // a block is longer than the last; both are written whole below.)
    if (carrierBuffer.getNumSamples() != n)
        for (auto* b : {&carrierBuffer, &stageBuffer})
            b->setSize (2, n, false, false, true);

    carrier.processBlock (carrierBuffer, midi);

    if (n == 0 || channels == 0)
        return;

    // Before the block changes: a stereo stage switched on again starts empty, and so does the dry copy's line.
    if (isOn (widenor.enabledParam))
    {
        if (!stereoWasOn)
            dryAlignment.reset();
        dryAlignment.process (buffer, dryBuffer, widenor.getWidenerLatency());
    }

    // The stages always work in stereo: a stereo block is worked on where it lies, and a mono block gives
    // them its one channel twice in a buffer of their own, never what an earlier block left in the second.
    auto& stages = buffer.getNumChannels() == 2 ? buffer : stageBuffer;
    if (&stages == &buffer)
        ringModulatePair (buffer.getWritePointer (0), buffer.getWritePointer (1), carrierBuffer.getReadPointer (0),
                          carrierBuffer.getReadPointer (1), n);
    else
        for (int c = 0; c < channels; ++c)
            ringModulate (stages.getWritePointer (c), buffer.getReadPointer (c), carrierBuffer.getReadPointer (c), n);

    if (channels == 1)
        stageBuffer.copyFrom (1, 0, stageBuffer, 0, 0, n);

    const bool stereoWasOnBefore = stereoWasOn;
    runStage (flanger, flangerWasOn, stages, midi);
    runStage (chorus, chorusWasOn, stages, midi);
    runStage (widenor, stereoWasOn, stages, midi);

    // The latency reaches the host from the message thread. A switch thrown through the stage's own
    // parameter (the editor's stage toggle) is seen only here.
    if (stereoWasOn != stereoWasOnBefore)
        latencySignal.raise();

    if (&stages != &buffer)
        for (int c = 0; c < channels; ++c)
            buffer.copyFrom (c, 0, stageBuffer, c, 0, n);
}

void CantrelProcessor::keepDryInTimeWhileLoading (const juce::AudioBuffer<float>& input)
{
    if (stereoWasOn && isOn (widenor.enabledParam))
        dryAlignment.process (input, dryBuffer, widenor.getWidenerLatency());
}

//==============================================================================
void CantrelProcessor::handleAsyncUpdate() { updateReportedLatency(); }

void CantrelProcessor::parameterValueChanged (int parameterIndex, float newValue)
{
    InternalPlugin::parameterValueChanged (parameterIndex, newValue);

    // The switch reaches the latency at once, even when no block follows (a stopped host, a block skipped
    // while a load runs); the stage itself still starts or stops at the next block.
    if (parameterIndex == stereoEnableIndex)
        latencySignal.raise();

    // The band's two ends are the widening stage's own parameters seen through ours: the stage keeps them
    // apart only when it hears of the change.
    if (parameterIndex == stereoMinIndex)
        widenor.parameterValueChanged (WidenorProcessor::minFreqIndex, newValue);
    else if (parameterIndex == stereoMaxIndex)
        widenor.parameterValueChanged (WidenorProcessor::maxFreqIndex, newValue);
}

void CantrelProcessor::updateReportedLatency()
{
    setEffectLatency (isOn (widenor.enabledParam) ? widenor.getWidenerLatency() : 0);
}

//==============================================================================
void CantrelProcessor::saveScene (juce::ValueTree state)
{
    // The carrier keeps its whole state (parameters, modulators, wave generator) in a child of its own.
    carrier.saveToTree (state);

    flanger.saveScene (state);
    chorus.saveScene (state);
    widenor.saveScene (state);
}

void CantrelProcessor::loadScene (juce::ValueTree state)
{
    carrier.loadFromTree (state);
    carrier.waveGenerator->stereo = false;

    flanger.loadScene (state);
    chorus.loadScene (state);
    widenor.loadScene (state);

    for (const auto index : {flangerFreqIndex, chorusFreqIndex})
    {
        auto& rate = *params[index];
        const auto full = rate.getMaxRange();
        rate.setRange (full.start, full.end);
    }

    sendChangeMessage();
}
