#include "effects/GraphicEQProcessor.h"

#include "core/PluginTypes.h"
#include "core/SharedConstants.h"

#include <cmath>

namespace
{
float decibelsToGain (float dB) { return dB > -100.0f ? std::pow (10.0f, dB / 20.0f) : 0.0f; }

BiquadResponse::Coefficients rawOf (const juce::dsp::IIR::Coefficients<float>& c)
{
    BiquadResponse::Coefficients raw{};
    const auto* values = c.coefficients.getRawDataPointer();
    for (size_t i = 0; i < raw.size(); ++i)
        raw[i] = values[i];
    return raw;
}

std::unique_ptr<juce::dsp::IIR::Filter<float>> makePassThroughSection()
{
    // Second-order from the start, so later coefficient copies never change the filter's order (and with it
    // the size of its state).
    return std::make_unique<juce::dsp::IIR::Filter<float>> (
        new juce::dsp::IIR::Coefficients<float> (1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f));
}

void copyInto (juce::dsp::IIR::Filter<float>& filter, const BiquadResponse::Coefficients& raw)
{
    std::copy (raw.begin(), raw.end(), filter.coefficients->coefficients.getRawDataPointer());
}
} // namespace

float GraphicEQProcessor::edgeFrequency (int k, int n)
{
    return AudioSpectrumMel.convertFrom0to1 ((float) (k + 1) / (float) juce::jmax (1, n));
}

GraphicEQProcessor::GraphicEQProcessor (int bandCount)
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
    , numBands (juce::jmax (1, bandCount))
{
    pluginType = GRAPHIC_EQ;
    needsChannelPair = true;

    const auto mixId = mixParam.getId().toString();
    auto* mix = params.add (new MidiParam (mixId.isNotEmpty() ? mixId : juce::String ("invalid"), mixParam));
    mix->setDefaultValue (1.0f, true);
    mix->updateValue (1.0f, false, 0.0);

    auto* q = params.add (new MidiParam ("Q", juce::NormalisableRange<float> (0.0f, 1.0f)));
    q->setMaxRange (0.1f, 20.0f);
    q->setRange (0.1f, 20.0f);
    q->setSkewFactorFromMidPoint (0.70710677);
    q->setDefaultValue (0.70710677f, false);
    q->setParamValue (0.70710677f);

    for (int k = 0; k < numBands; ++k)
    {
        const auto hz = juce::String ((int) edgeFrequency (k, numBands));
        auto* gain =
            params.add (new MidiParam (juce::String (k) + "Band " + hz, juce::NormalisableRange<float> (0.0f, 1.0f)));
        gain->setName ("Freq " + hz, false);
        gain->setMaxRange (-100.0f, 20.0f);
        gain->setRange (-100.0f, 20.0f);
        gain->setUnits ("dB");
        gain->setSkewFactorFromMidPoint (0.0);
        // A reset brings a band back to unity.
        gain->setDefaultValue (0.0f, false);
        gain->setParamValue (0.0f);
        bands.add (new EQBand());
    }

    responseCurve.resize (256);
    initParams();
}

GraphicEQProcessor::~GraphicEQProcessor()
{
    for (auto* p : params)
        p->removeListener (this);
}

void GraphicEQProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    InternalPlugin::setPlayHead (newPlayHead);
    analyser.setPlayHead (newPlayHead);
}

void GraphicEQProcessor::setGain (int band, float dB)
{
    if (band >= 0 && band < numBands)
        params[firstBandParam + band]->setParamValue (dB);
}

GraphicEQProcessor::CoefficientSet GraphicEQProcessor::makeCoefficients (double rate) const
{
    const auto qValue = params[1]->getParamValue();
    const auto q = qValue < 0.01f ? 0.01f : juce::jmin (qValue, 20.0f);

    CoefficientSet set;
    for (int k = 0; k + 1 < numBands; ++k)
    {
        const auto edge = juce::jmin (edgeFrequency (k, numBands), (float) (0.49 * rate));
        set.lowPass.push_back (rawOf (*juce::dsp::IIR::Coefficients<float>::makeLowPass (rate, edge, q)));
        set.highPass.push_back (rawOf (*juce::dsp::IIR::Coefficients<float>::makeHighPass (rate, edge, q)));
    }
    return set;
}

void GraphicEQProcessor::applyCoefficients (const CoefficientSet& set)
{
    for (int k = 0; k < (int) set.lowPass.size(); ++k)
        for (int ch = 0; ch < 2; ++ch)
        {
            copyInto (*bands[k]->lowPass[ch], set.lowPass[(size_t) k]);
            copyInto (*bands[k + 1]->highPass[ch], set.highPass[(size_t) k]);
        }
}

void GraphicEQProcessor::prepareToPlay_internal (double rate, int blockSize)
{
    sampleRate = (int) rate;

    // The audio thread is not running here: the filters are built and set directly.
    for (int k = 0; k + 1 < numBands; ++k)
        for (int ch = 0; ch < 2; ++ch)
        {
            if (bands[k]->lowPass[ch] == nullptr)
                bands[k]->lowPass[ch] = makePassThroughSection();
            if (bands[k + 1]->highPass[ch] == nullptr)
                bands[k + 1]->highPass[ch] = makePassThroughSection();
        }

    coefficientHandOver.takeOver();
    coefficientHandOver.collect();
    shownCoefficients = makeCoefficients (sampleRate);
    applyCoefficients (shownCoefficients);

    for (int k = 0; k < numBands; ++k)
    {
        auto& band = *bands[k];
        for (auto* filters : {band.lowPass, band.highPass})
            for (int ch = 0; ch < 2; ++ch)
                if (filters[ch] != nullptr)
                    filters[ch]->reset();
        band.gain.reset ((int) std::floor (0.01 * sampleRate));
        band.gain.setCurrentAndTargetValue (decibelsToGain (params[firstBandParam + k]->getParamValue()));
    }

    refreshReponseCurve();
    analyser.prepareToPlay (rate, blockSize);

    const auto block = juce::jmax (1, blockSize);
    sumBuffer.setSize (2, block, false, false, true);
    bandBuffer.setSize (2, block, false, false, true);
}

void GraphicEQProcessor::parameterValueChanged (int parameterIndex, float)
{
    if (parameterIndex != 1)
        return;

    juce::MessageManager::callAsync (
        [weakThis = juce::WeakReference<InternalPlugin> (this)]
        {
            if (auto* self = dynamic_cast<GraphicEQProcessor*> (weakThis.get()))
                self->rebuildAllBands();
        });
}

void GraphicEQProcessor::rebuildAllBands()
{
    if (sampleRate <= 0)
        return;

    shownCoefficients = makeCoefficients (sampleRate);
    coefficientHandOver.offer (std::make_unique<CoefficientSet> (shownCoefficients));
    refreshReponseCurve();
}

void GraphicEQProcessor::processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    if (coefficientHandOver.takeOver())
        if (const auto* set = coefficientHandOver.get(); set != nullptr && (int) set->lowPass.size() == numBands - 1)
            applyCoefficients (*set);

    const auto n = buffer.getNumSamples();
    const auto channels = juce::jmin (2, buffer.getNumChannels());
    if (channels < 2 || n <= 0)
        return;

    sumBuffer.setSize (2, n, false, false, true);
    bandBuffer.setSize (2, n, false, false, true);
    sumBuffer.clear();

    for (int k = 0; k < numBands; ++k)
    {
        auto& band = *bands.getUnchecked (k);
        band.gain.setTargetValue (decibelsToGain (params.getUnchecked (firstBandParam + k)->getParamValue()));
        const auto g0 = band.gain.getCurrentValue();
        band.gain.skip (n);
        const auto g1 = band.gain.getCurrentValue();

        if (g0 == 0.0f && g1 == 0.0f)
            continue;

        for (int ch = 0; ch < 2; ++ch)
        {
            bandBuffer.copyFrom (ch, 0, buffer, ch, 0, n);
            auto block = juce::dsp::AudioBlock<float> (bandBuffer).getSingleChannelBlock ((size_t) ch);
            const juce::dsp::ProcessContextReplacing<float> context (block);
            for (auto* filter : {band.lowPass[ch].get(), band.highPass[ch].get()})
                if (filter != nullptr)
                {
                    filter->process (context);
                    filter->snapToZero();
                }
            sumBuffer.addFromWithRamp (ch, 0, bandBuffer.getReadPointer (ch), n, g0, g1);
        }
    }

    for (int ch = 0; ch < 2; ++ch)
        buffer.copyFrom (ch, 0, sumBuffer, ch, 0, n);

    juce::AudioBuffer<float> output (buffer.getArrayOfWritePointers(), 2, n);
    analyserMidi.clear();
    analyser.processBlock (output, analyserMidi);
}

void GraphicEQProcessor::refreshReponseCurve()
{
    responseCurve.resize (256);
    if (sampleRate <= 0)
        return;

    for (int i = 0; i < 256; ++i)
    {
        const double f = AudioSpectrumMel.convertFrom0to1 ((float) (i + 1) / 256.0f);
        std::complex<double> sum{};
        for (int k = 0; k < numBands; ++k)
        {
            std::complex<double> h (decibelsToGain (params[firstBandParam + k]->getParamValue()), 0.0);
            if (k + 1 < numBands && k < (int) shownCoefficients.lowPass.size())
                h *= BiquadResponse::at (shownCoefficients.lowPass[(size_t) k], f, sampleRate);
            if (k > 0 && k - 1 < (int) shownCoefficients.highPass.size())
                h *= BiquadResponse::at (shownCoefficients.highPass[(size_t) (k - 1)], f, sampleRate);
            sum += h;
        }
        responseCurve.set (i, (float) std::abs (sum));
    }
}
