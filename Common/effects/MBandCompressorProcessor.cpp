/*
 * Splits a stereo block into frequency bands, compresses them in three groups and sums them again,
 * holding back the quicker bands to match the one that looks ahead furthest. The listed parameters
 * refer to those of the member processors, which hold the values that the processing reads. Audio
 * goes from workBufferA through the crossover into bands, through the compressors and bandDelays
 * into workBufferB, and is then mixed with the delayed workBufferA. prepareToPlay_internal has to
 * run before the first block, as it sets preparedRate and sizes the buffers and delay lines.
 */
#include "effects/MBandCompressorProcessor.h"

#include "core/PluginTypes.h"
#include "effects/ReferenceParam.h"

namespace
{
constexpr const char* bandNames[]{"Lo", "Mid", "Hi"};
// Indexed by band, like bandNames. These name the child nodes that saveScene writes and loadScene
// looks up, so changing one makes loadScene pass over that band in scenes already saved.
constexpr const char* sceneKeys[]{"loCompressor", "midCompressor", "hiCompressor"};

// The compressor's settings each band lists, in the band's order, with the kind's shown name.
constexpr std::pair<CompressorProcessor::ParamIndex, const char*> bandSettings[]{
    {CompressorProcessor::thresholdIndex, "Threshold"}, {CompressorProcessor::ratioIndex, "Ratio"},
    {CompressorProcessor::attackIndex, "Attack"},       {CompressorProcessor::releaseIndex, "Release"},
    {CompressorProcessor::lookaheadIndex, "Lookahead"}, {CompressorProcessor::postGainIndex, "Gain"},
    {CompressorProcessor::kneeIndex, "Knee"},
};

// The longest look-ahead a compressor offers, in ms.
constexpr double maxLookaheadMs = 10.0;
} // namespace

MBandCompressorProcessor::MBandCompressorProcessor()
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    pluginType = MBAND_COMPRESSOR;
    needsChannelPair = true;

    for (const auto* band : bandNames)
        params.add (makeReferenceTo (*crossover.params[MultiBandEQProcessor::mixIndex], juce::String (band) + " Mix"));

    // The order of adding fixes the indices: setting k of a band lands at 3 + 7 * band + k. Mid
    // Release, for example, is 3 + 7 * 1 + 3 = 13.
    for (int band = 0; band < numCompressors; ++band)
        for (const auto& [index, kind] : bandSettings)
            params.add (
                makeReferenceTo (getCompressor (band).getParam (index), juce::String (bandNames[band]) + " " + kind));

    // The casts give the braced list a single element type; pointers to two different classes
    // would not deduce one.
    for (auto* member : {(InternalPlugin*) &hiCompressor, (InternalPlugin*) &midCompressor,
                         (InternalPlugin*) &loCompressor, (InternalPlugin*) &crossover})
        member->loadDefaultPresetOnPrepare = false;

    initParams();
}

MBandCompressorProcessor::~MBandCompressorProcessor()
{
    // Saved here rather than left to the base destructor: by then the compressors and the
    // crossover are destroyed and virtual calls no longer reach this class.
    saveSettingsAtTeardown();
    for (auto* p : params)
        p->removeListener (this);
}

void MBandCompressorProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    InternalPlugin::setPlayHead (newPlayHead);
    for (auto* compressor : {&hiCompressor, &midCompressor, &loCompressor})
        compressor->setPlayHead (newPlayHead);
    crossover.setPlayHead (newPlayHead);
}

int MBandCompressorProcessor::lookaheadSamples (int band)
{
    const auto ms = getCompressor (band).getParam (CompressorProcessor::lookaheadIndex).getParamValue();
    // The cast drops the fraction, and the upper limit equals the length the delay lines are
    // prepared for. At 48000 Hz, 2.5 ms gives 120 samples and the limit is 480. Before the first
    // prepare the rate is 0, and so is the result.
    return juce::jlimit (0, (int) std::ceil (maxLookaheadMs * 0.001 * preparedRate), (int) (ms * preparedRate * 0.001));
}

int MBandCompressorProcessor::longestLookahead()
{
    int longest = 0;
    for (int band = 0; band < numCompressors; ++band)
        longest = juce::jmax (longest, lookaheadSamples (band));
    return longest;
}

void MBandCompressorProcessor::updateLatency()
{
    // Without a rate, milliseconds cannot be turned into samples. Written as a negation, the test
    // also turns away a NaN.
    if (!(preparedRate > 0.0))
        return;

    // Switched off, the road plays its dry copy, which nothing delays.
    setEffectLatency (enabledParam.getParamValue() != 0.0f ? longestLookahead() : 0);
}

void MBandCompressorProcessor::parameterValueChanged (int parameterIndex, float newValue)
{
    InternalPlugin::parameterValueChanged (parameterIndex, newValue);
    // The index is not looked at, because the on/off switch and the look-ahead of any band can all
    // change the result.
    updateLatency();
}

void MBandCompressorProcessor::prepareToPlay_internal (double sampleRate, int blockSize)
{
    setRateAndBufferSizeDetails (sampleRate, blockSize);
    // Set before updateLatency below, which converts the look-aheads with this rate.
    preparedRate = sampleRate;

    const auto block = juce::jmax (1, blockSize);
    for (auto* b : {&workBufferA, &workBufferB})
        b->setSize (2, block, false, true, true);
    for (auto& b : bands)
        b.setSize (2, block, false, true, true);

    for (auto* compressor : {&hiCompressor, &midCompressor, &loCompressor})
        compressor->prepareToPlay (sampleRate, blockSize);
    crossover.prepareToPlay (sampleRate, blockSize);

    // Sized for the largest look-ahead rather than the present one, so turning the knob up later
    // needs no longer line.
    const auto longest = (int) std::ceil (maxLookaheadMs * 0.001 * sampleRate);
    for (auto& delay : bandDelays)
        delay.prepare (longest);
    dryDelay.prepare (longest);
    dryAlignment.prepare (longest, block);
    // Taken from the parameter so that the first block does not mistake the present state for a
    // switch.
    wasEnabled = enabledParam.getParamValue() != 0.0f;

    mixRamp.reset ((int) std::floor (0.005 * sampleRate));
    // Starts at the present mix, so playback does not open with a 5 ms fade from an older value.
    mixRamp.setCurrentAndTargetValue (crossover.mixParam.getParamValue() / 100.0f);

    memberMidi.ensureSize (1024);
    updateLatency();
}

void MBandCompressorProcessor::keepDryInTimeWhileLoading (const juce::AudioBuffer<float>& input)
{
    // Both must hold: if the effect has just been switched on, processBlock_internal has yet to
    // see it and will reset the line first.
    if (wasEnabled && enabledParam.getParamValue() != 0.0f)
        dryAlignment.process (input, dryBuffer, longestLookahead());
}

void MBandCompressorProcessor::processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const auto n = buffer.getNumSamples();
    if (n <= 0 || buffer.getNumChannels() < 2)
        return;

    // Switched on again, the dry line starts from silence: what it holds came before the pause.
    const bool enabled = enabledParam.getParamValue() != 0.0f;
    if (enabled != wasEnabled)
    {
        wasEnabled = enabled;
        if (enabled)
            dryAlignment.reset();
        latencySignal.raise();
    }
    // Before anything changes the block: the road's dry copy then leaves with the bands.
    if (enabled)
        dryAlignment.process (buffer, dryBuffer, longestLookahead());

    // The road never hands over more than was prepared, so these keep the storage they have.
    if (n != workBufferA.getNumSamples())
    {
        // The lengths must equal n, not merely reach it: splitIntoBands takes its sample count
        // from workBufferA, and each compressor is handed its band buffer whole.
        for (auto* b : {&workBufferA, &workBufferB})
            b->setSize (2, n, false, false, true);
        for (auto& b : bands)
            b.setSize (2, n, false, false, true);
    }

    for (int ch = 0; ch < 2; ++ch)
        workBufferA.copyFrom (ch, 0, buffer, ch, 0, n);

    juce::AudioBuffer<float>* const split[MultiBandEQProcessor::numBands]{&bands[0], &bands[1], &bands[2], &bands[3]};
    // Leaves workBufferA unchanged, which lets it serve as the dry signal further down.
    crossover.splitIntoBands (workBufferA, split);

    // The two middle bands share the Mid compressor.
    for (int ch = 0; ch < 2; ++ch)
        bands[1].addFrom (ch, 0, bands[2], ch, 0, n);

    // bands[2] is left out because it has already been added to bands[1].
    juce::AudioBuffer<float>* const bandOf[numCompressors]{&bands[0], &bands[1], &bands[3]};
    int delays[numCompressors]{};
    int longest = 0;
    for (int band = 0; band < numCompressors; ++band)
    {
        // Emptied before each compressor, so events left by one do not reach the next.
        memberMidi.clear();
        getCompressor (band).processBlock (*bandOf[band], memberMidi);
        delays[band] = lookaheadSamples (band);
        longest = juce::jmax (longest, delays[band]);
    }

    workBufferB.clear();
    for (int band = 0; band < numCompressors; ++band)
    {
        // A band already late by its own look-ahead waits only for the rest. With look-aheads of
        // 0, 240 and 480 samples the extra delays are 480, 240 and 0, so all three leave 480
        // samples late.
        bandDelays[band].process (*bandOf[band], longest - delays[band]);
        for (int ch = 0; ch < 2; ++ch)
            workBufferB.addFrom (ch, 0, *bandOf[band], ch, 0, n);
    }

    // Runs even when the mix is fully wet, so the line holds recent input once the mix is turned
    // down.
    dryDelay.process (workBufferA, longest);

    mixRamp.setTargetValue (juce::jlimit (0.0f, 1.0f, crossover.mixParam.getParamValue() / 100.0f));
    // Settled at fully wet, the blend below would give the wet signal anyway, so it is copied.
    if (!mixRamp.isSmoothing() && mixRamp.getCurrentValue() == 1.0f)
    {
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, workBufferB, ch, 0, n);
        return;
    }

    const auto* dry0 = workBufferA.getReadPointer (0);
    const auto* dry1 = workBufferA.getReadPointer (1);
    const auto* wet0 = workBufferB.getReadPointer (0);
    const auto* wet1 = workBufferB.getReadPointer (1);
    auto* out0 = buffer.getWritePointer (0);
    auto* out1 = buffer.getWritePointer (1);
    for (int i = 0; i < n; ++i)
    {
        // Read once per frame, as each call advances the ramp; both channels then share one mix.
        // With m = 0.25, dry 0.8 and wet 0.4 give 0.7.
        const auto m = mixRamp.getNextValue();
        out0[i] = dry0[i] + m * (wet0[i] - dry0[i]);
        out1[i] = dry1[i] + m * (wet1[i] - dry1[i]);
    }
}

void MBandCompressorProcessor::saveScene (juce::ValueTree node)
{
    for (int band = 0; band < numCompressors; ++band)
    {
        // A ValueTree is a handle to shared data, so what the compressor writes into child ends up
        // in node.
        auto child = node.getOrCreateChildWithName (sceneKeys[band], nullptr);
        getCompressor (band).saveToTree (child);
    }
    crossover.saveToTree (node);
}

void MBandCompressorProcessor::loadScene (juce::ValueTree node)
{
    // A band whose child is missing keeps its present settings.
    for (int band = 0; band < numCompressors; ++band)
        if (auto child = node.getChildWithName (sceneKeys[band]); child.isValid())
            getCompressor (band).loadFromTree (child);
    if (node.getChildWithName (crossover.getPlugID()).isValid())
        crossover.loadFromTree (node);
    // The loaded look-aheads may differ from those last reported.
    updateLatency();
}
