/*
 * Runs each block through a copy in stageBuffer: first graphicEQ, then the limit curve and the
 * low-pass if their switches are on, then back into the host's buffer. The constructor fills
 * params in the order of ParamIndex, because the block looks its two switches up by index. Apart
 * from those switches, the entries refer to parameters owned by the base or by graphicEQ. A
 * prepare must come before the first block, as it sets the filters' coefficients for the sample
 * rate. The block itself does not read mixParam.
 */
#include "effects/ZestrelProcessor.h"

#include "core/PluginTypes.h"
#include "effects/ReferenceParam.h"
#include "parameters/ParameterValueObject.h"

namespace
{
// Integer rounding and the toggle mode are there to keep the value at 0 or 1; the block takes
// anything but 0 as on. The caller gives the result to params.
MidiParam* makeSwitch (const char* name, const char* shownName, juce::Colour colour)
{
    auto* p = new MidiParam (name, juce::NormalisableRange<float> (0.0f, 1.0f));
    p->setMaxRange (0.0f, 1.0f);
    p->setRange (0.0f, 1.0f);
    p->getParam()->integerRounding = true;
    p->midiMode = MidiParam::toggleMode;
    p->getParam()->setColor (colour, false);
    p->setName (shownName, true);
    return p;
}
} // namespace

ZestrelProcessor::ZestrelProcessor()
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    pluginType = ZESTREL;
    needsChannelPair = true;
    enabledParam.setParamValue (0.0f);

    params.add (makeReferenceTo (enabledParam));
    params.add (makeReferenceTo (mixParam));
    mixParam.updateValue (1.0f, false, 0.0);

    auto* useLimiter = params.add (makeSwitch ("Use Limiter", "Limit", juce::Colours::teal.withBrightness (0.5f)));
    useLimiter->updateValue (0.0f, false, 0.0);

    params.add (makeReferenceTo (*graphicEQ.params[1]));

    auto* filterMix = params.add (makeSwitch ("Filter Mix", "Filter", juce::Colours::purple.withBrightness (0.3f)));
    filterMix->setDefaultValue (1.0f, true);
    filterMix->updateValue (1.0f, false, 0.0);

    // Band 0 lands on firstBandIndex, 5, and band 30 on 35.
    for (int i = GraphicEQProcessor::firstBandParam; i < graphicEQ.params.size(); ++i)
        params.add (makeReferenceTo (*graphicEQ.params[i]));

    graphicEQ.loadDefaultPresetOnPrepare = false;
    compressor.loadDefaultPresetOnPrepare = false;

    compressor.getParam (CompressorProcessor::autoReleaseIndex).updateValue (1.0f, false, 0.0);
    compressor.getParam (CompressorProcessor::attackIndex).setParamValue (0.25f);
    compressor.getParam (CompressorProcessor::softClipIndex).setParamValue (1.0f);
    compressor.getParam (CompressorProcessor::autoMakeupIndex).updateValue (1.0f, false, 0.0);

    initParams();
}

ZestrelProcessor::~ZestrelProcessor()
{
    // Both steps need the members alive: the scene is read from them, and entries of params refer
    // to parameters inside graphicEQ.
    saveSettingsAtTeardown();
    for (auto* p : params)
        p->removeListener (this);
}

void ZestrelProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    InternalPlugin::setPlayHead (newPlayHead);
    compressor.setPlayHead (newPlayHead);
    graphicEQ.setPlayHead (newPlayHead);
}

void ZestrelProcessor::prepareToPlay_internal (double sampleRate, int blockSize)
{
    setRateAndBufferSizeDetails (sampleRate, blockSize);
    stageBuffer.setSize (2, juce::jmax (1, blockSize), false, true, true);

    compressor.prepareToPlay (sampleRate, blockSize);
    graphicEQ.prepareToPlay (sampleRate, blockSize);

    // Each channel has a filter of its own, since a filter carries its past samples from block to
    // block.
    for (auto& filter : lowPassFilters)
    {
        filter.setCoefficients (juce::IIRCoefficients::makeLowPass (sampleRate, 8000.0));
        filter.reset();
    }
}

void ZestrelProcessor::processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // Read once, so a switch moved during a block acts from the next one.
    const auto limitOn = getParam (limitIndex).getValue() != 0.0f;
    const auto filterOn = getParam (filterIndex).getValue() != 0.0f;

    const auto n = buffer.getNumSamples();
    if (n <= 0)
        return;

    // The road never hands over more than was prepared, so this keeps the storage it has.
    if (n != stageBuffer.getNumSamples())
        stageBuffer.setSize (2, n, false, false, true);
    // With a mono input the second channel stays silent instead of repeating old audio.
    stageBuffer.clear();

    const auto channels = juce::jmin (2, buffer.getNumChannels());
    for (int ch = 0; ch < channels; ++ch)
        stageBuffer.copyFrom (ch, 0, buffer, ch, 0, n);

    graphicEQ.processBlock (stageBuffer, midi);

    // Comes after the equaliser, so boosted bands are bent too: 0.5 becomes about 0.80.
    if (limitOn)
        for (int ch = 0; ch < 2; ++ch)
        {
            auto* x = stageBuffer.getWritePointer (ch);
            for (int i = 0; i < n; ++i)
                x[i] = limit (x[i]);
        }

    // Placed after the curve, so it also softens the harmonics the curve adds above 8 kHz.
    if (filterOn)
        for (int ch = 0; ch < 2; ++ch)
            lowPassFilters[ch].processSamples (stageBuffer.getWritePointer (ch), n);

    for (int ch = 0; ch < channels; ++ch)
        buffer.copyFrom (ch, 0, stageBuffer, ch, 0, n);
}

void ZestrelProcessor::saveScene (juce::ValueTree node)
{
    compressor.saveToTree (node);
    graphicEQ.saveToTree (node);
}

void ZestrelProcessor::loadScene (juce::ValueTree node)
{
    compressor.loadFromTree (node);
    graphicEQ.loadFromTree (node);
}
