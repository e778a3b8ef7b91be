#include "processor/GainProcessor.h"

#include "core/PluginTypes.h"

#include <cmath>

GainProcessor::GainProcessor()
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    pluginType = GAIN;

    auto* gain = params.add (new MidiParam ("Gain", juce::NormalisableRange<float> (0.0f, 1.0f)));
    gain->setUnits ("dB");
    gain->setMaxRange (-100.0f, 24.0f);
    gain->setRange (-100.0f, 24.0f);
    gain->setSkewFactorFromMidPoint (0.0);
    // The default is the control position of 0 dB, taken after the skew is known: a position worked out on
    // the unskewed range (100 / 124) would land near +16 dB once the skew moves 0 dB to the middle.
    gain->setDefaultValue (gain->getMaxRange().convertTo0to1 (0.0f), true);
    gain->setParamValue (0.0f);
}

void GainProcessor::processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const auto decibels = (double) params.getUnchecked (0)->getParamValue();
    const auto target = decibels > -100.0 ? std::pow (10.0, 0.05 * decibels) : 0.0;
    const auto numSamples = buffer.getNumSamples();
    if (lastGain == unset)
        lastGain = target;

    if (buffer.getNumChannels() > 0 && numSamples > 0 && !buffer.hasBeenCleared())
    {
        const auto start = (float) lastGain;
        const auto step = (float) (target - lastGain) / (float) numSamples;

        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        {
            auto* data = buffer.getWritePointer (ch);
            for (int i = 0; i < numSamples; ++i)
                data[i] *= start + (float) i * step;
        }
    }

    lastGain = target;
}
