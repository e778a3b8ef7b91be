// The impulse-response reverb: construction, parameters and the block. The scene, the assets and the factory
// pack are in WrenfallAssets.cpp.

#include "effects/WrenfallProcessor.h"

#include "shared/MySharedData.h"

#include <cmath>

namespace
{
// The caller gives the result to params. The reference takes the target's ID, or "invalid" when
// that is empty, and only the shown name is its own.
MidiParam* referTo (MidiParam& target, const juce::String& shown)
{
    const auto id = target.getParameterID();
    auto* p = new MidiParam (id.isNotEmpty() ? id : juce::String ("invalid"), target);
    p->setName (shown, false);
    return p;
}
} // namespace

WrenfallProcessor::WrenfallProcessor()
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    pluginType = WRENFALL;
    needsChannelPair = true;
    // The constructor loads its own preset as its last step, and the two members get their
    // settings from the lines below or from a scene.
    loadDefaultPresetOnPrepare = false;
    equaliser.loadDefaultPresetOnPrepare = false;
    compressor.loadDefaultPresetOnPrepare = false;

    params.add (referTo (mixParam, "Mix"))->setDefaultValue (0.85f, true);
    params.add (referTo (compressor.getParam (CompressorProcessor::preGainIndex), "Push"));

    // Built on 0 to 1, then widened to 0 to 200 ms. The skew puts 15 ms at the middle of the
    // travel, which leaves half of it for short times.
    auto* preDelayParam = params.add (new MidiParam ("PreDelay", juce::NormalisableRange<float> (0.0f, 1.0f)));
    preDelayParam->setMaxRange (0.0f, 200.0f);
    preDelayParam->setRange (0.0f, 200.0f);
    preDelayParam->setUnits ("ms");
    preDelayParam->setSkewFactorFromMidPoint (15.0);
    preDelayParam->setDefaultValue (0.0f, false);
    preDelayParam->setParamValue (0.0f);

    params.add (referTo (*equaliser.params[MultiBandEQProcessor::hiIndex], "Hi"));
    params.add (referTo (*equaliser.params[MultiBandEQProcessor::midHiIndex], "Mid Hi"));
    params.add (referTo (*equaliser.params[MultiBandEQProcessor::midIndex], "Mid"));
    params.add (referTo (*equaliser.params[MultiBandEQProcessor::lowIndex], "Lo"));

    auto* out = params.add (referTo (outNode.volume, "Out"));
    out->setDefaultValue (0.0f, false);
    out->setParamValue (0.0f);

    compressor.getParam (CompressorProcessor::thresholdIndex).setParamValue (-16.0f);
    compressor.getParam (CompressorProcessor::ratioIndex).updateValue (0.75f, true, 0.0);
    compressor.getParam (CompressorProcessor::autoReleaseIndex).setParamValue (1.0f);
    compressor.getParam (CompressorProcessor::softClipIndex).setParamValue (1.0f);
    compressor.getParam (CompressorProcessor::postGainIndex).setParamValue (0.0f);

    // A provisional size until the first prepare. The block never takes more samples than this
    // buffer holds.
    workBuffer.setSize (2, 512);
    workBuffer.clear();

    initParams();
    // The order of the additions above must match ParamIndex, because the block finds its
    // pre-delay as params[preDelayIndex].
    jassert (params.size() == numParams);

    // The order matters: the pack's presets store this processor's state, so the parameters must
    // be registered and set first, and the default preset can only be loaded once its file has
    // been written.
    installFactoryPack (*this);
    loadPreset (defaultImpulseName, false);
}

// Saved here, while the equaliser, compressor and convolution still exist. In the base destructor
// they would be gone, and a virtual call would no longer reach this class's saveScene.
WrenfallProcessor::~WrenfallProcessor() { saveSettingsAtTeardown(); }

void WrenfallProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    InternalPlugin::setPlayHead (newPlayHead);
    convolution.setPlayHead (newPlayHead);
    compressor.setPlayHead (newPlayHead);
    equaliser.setPlayHead (newPlayHead);
}

bool WrenfallProcessor::isLoading()
{
    return InternalPlugin::isLoading() || convolution.isLoading() || compressor.isLoading() || equaliser.isLoading();
}

void WrenfallProcessor::prepareToPlay_internal (double sampleRate, int blockSize)
{
    setRateAndBufferSizeDetails (sampleRate, blockSize);
    // A block size of 0 becomes 1, so the work buffer and the members are never prepared for an
    // empty block.
    const auto block = juce::jmax (1, blockSize);
    if (workBuffer.getNumSamples() != block || workBuffer.getNumChannels() != 2)
        workBuffer.setSize (2, block);
    workBuffer.clear();

    convolution.prepareToPlay (sampleRate, block);
    compressor.prepareToPlay (sampleRate, block);
    equaliser.prepareToPlay (sampleRate, block);

    // Half a second of ring: 24000 samples at 48 kHz. The longest pre-delay, 200 ms, takes 9600 of
    // them and leaves 14400 for the block being written.
    const auto length = (int) (sampleRate * ringSeconds);
    if (preDelay.getLength() != length || preDelay.getNumChannels() != 2)
        preDelay.setSize (2, length);
    preDelay.clear();

    // Read after the convolution is prepared. The pre-delay is not part of the figure.
    setEffectLatency (convolution.getLatencySamples());
}

void WrenfallProcessor::processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // Limited to the work buffer's length, so that nothing below writes past its end or has to
    // allocate on the audio thread.
    const int n = juce::jmin (buffer.getNumSamples(), workBuffer.getNumSamples());
    const int channels = juce::jmin (2, buffer.getNumChannels());
    if (n <= 0 || channels <= 0)
        return;

    // Leaves before the chain runs, so the members and the ring do not advance while the output is
    // held silent.
    if (feedbackDetected.load())
    {
        buffer.clear();
        return;
    }

    // A view of exactly n samples over workBuffer's storage, without a copy, so the members see
    // the true block length. With a mono buffer the second channel is cleared, as it would
    // otherwise still hold the previous block.
    juce::AudioBuffer<float> work (workBuffer.getArrayOfWritePointers(), 2, n);
    for (int ch = 0; ch < 2; ++ch)
    {
        if (ch < channels)
            work.copyFrom (ch, 0, buffer, ch, 0, n);
        else
            work.clear (ch, 0, n);
    }

    // What is not a number never reaches the chain: the members' memories stay clean, and the guard below
    // silences the block, whose dry part still carries it.
    for (int ch = 0; ch < 2; ++ch)
    {
        auto* w = work.getWritePointer (ch);
        for (int i = 0; i < n; ++i)
            if (!std::isfinite (w[i]))
                w[i] = 0.0f;
    }

    convolution.processBlock (work, midi);

    const auto L = preDelay.getLength();
    if (L >= n)
    {
        // For example, 15 ms at 48 kHz gives 720.0001, which is cut to 720 samples.
        const auto rate = (double) sharedData->getInternalSampleRate();
        // Whole samples; the margin keeps a time that lands on a sample from truncating to the one before.
        const auto wanted = (double) params[preDelayIndex]->getParamValue() * rate / 1000.0 + 1.0e-4;
        // Beyond L - n the read would reach samples this block has just overwritten: with 24000 in
        // the ring and a block of 512, the limit is 23488. A time that is not finite counts as no
        // delay.
        const auto delay = (juce::int64) juce::jlimit (0.0, (double) (L - n), std::isfinite (wanted) ? wanted : 0.0);
        // Written before it is read, so a delay of 0 returns this same block.
        preDelay.write (work, 2, n, writePosition);
        preDelay.readRamped (work, n, writePosition - delay, 1.0f, 1.0f, false);
        writePosition = preDelay.wrap (writePosition + n);
    }

    equaliser.processBlock (work, midi);

    // Make-up gain stays at 0 whatever the compressor's panel or a loaded scene has set. It is
    // written only when it differs, so an ordinary block changes no parameter.
    auto& postGain = compressor.getParam (CompressorProcessor::postGainIndex);
    if (postGain.getParamValue() != 0.0f)
        postGain.setParamValue (0.0f);
    compressor.processBlock (work, midi);

    // The output stage's Volume is "Out": it applies once, after this block, so it is not applied here.
    const auto m = juce::jlimit (0.0f, 1.0f, mixParam.getParamValue() / 100.0f);
    // While a load or save runs only the wet part is muted, and the dry part keeps its share. At
    // Mix 85 the dry gain is 0.15 and the wet gain falls from 0.85 to 0.
    const auto wetGain = isLoadingOrSaving() ? 0.0f : m;
    // Asked before getWritePointer, which resets the buffer's cleared flag.
    const bool silentInput = buffer.hasBeenCleared();
    for (int ch = 0; ch < channels; ++ch)
    {
        auto* out = buffer.getWritePointer (ch);
        if (silentInput)
            juce::FloatVectorOperations::clear (out, n);
        else
            juce::FloatVectorOperations::multiply (out, 1.0f - m, n);
        juce::FloatVectorOperations::addWithMultiply (out, work.getReadPointer (ch), wetGain, n);
    }

    // A chain that produced something that is not a number is silenced on every channel, and its memories
    // go, so the next block starts clean.
    bool finite = true;
    for (int ch = 0; ch < channels; ++ch)
    {
        // One infinite or NaN sample makes the whole sum so, which saves a second test per sample.
        // In double, the square of even the largest float stays finite.
        double sum = 0.0;
        const auto* out = buffer.getReadPointer (ch);
        for (int i = 0; i < n; ++i)
            sum += (double) out[i] * out[i];
        const auto rms = std::sqrt (sum / n);
        finite = finite && std::isfinite (rms);
        // Rises at once and falls slowly: from 0.5, a block at 0.1 gives 0.46. A result that is
        // not finite never enters the level, where it would stay.
        if (std::isfinite (rms))
            outputLevels[ch] = rms > outputLevels[ch] ? (float) rms : 0.9f * outputLevels[ch] + 0.1f * (float) rms;
    }
    if (!finite)
        silenceAndReset (buffer);
}

// Runs on the audio thread, within the block. The write position can stay where it is, since a
// cleared ring reads as silence from any place.
void WrenfallProcessor::silenceAndReset (juce::AudioBuffer<float>& buffer)
{
    buffer.clear();
    workBuffer.clear();
    preDelay.clear();
    convolution.clearHistory();
    outputLevels[0] = outputLevels[1] = 0.0f;
}
