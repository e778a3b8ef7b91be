#include "effects/VibratoProcessor.h"

#include "generators/WaveGenParameters.h"

namespace
{
constexpr double lineSeconds = 2.0;
} // namespace

VibratoProcessor::VibratoProcessor()
    : LfoDrivenEffect ({juce::Colours::aquamarine, true, false})
{
    pluginType = VIBRATO;
    enabledParam.setParamValue (1.0f);

    // The read is unfiltered: a vibrato's speed stays close to one, where the filters would only dull it.
    delay.setFilterEnabled (false);
    lfo.waveGenerator->waveType = WaveType::sine;

    const auto mixId = mixParam.getId().toString();
    params.add (new MidiParam (mixId.isNotEmpty() ? mixId : juce::String ("invalid"), mixParam));

    auto* delayMs = params.add (new MidiParam ("Delay", juce::NormalisableRange<float> (0.0f, 1.0f)));
    delayMs->setUnits ("ms");
    delayMs->setMaxRange (10.0f, 40.0f);
    delayMs->setRange (10.0f, 40.0f);
    delayMs->updateValue (0.5f, true, 0.0);

    auto* depth = params.add (new MidiParam ("Depth", juce::NormalisableRange<float> (0.0f, 1.0f)));
    depth->setUnits ("%");
    depth->setRange (0.0f, 100.0f);
    depth->setParamValue (50.0f);

    auto& lfoFreq = *lfo.params[freqParam];
    auto* freq = params.add (new MidiParam (lfoFreq.getId().toString(), lfoFreq));
    freq->setUnits ("Hz");
    freq->setRange (0.1f, 10.0f);
    freq->updateValue (0.1f, true, 0.0);
    freq->setQProps (beatQuantize, juce::NormalisableRange<float> (1.0f / 64.0f, 2.0f, 0.0f, 0.32448635f), 0, true);
    freq->setBeatQuant (BeatQuantizations::common);
    freq->setUnits ("meas");
    freq->setParamValue (0.25f);

    auto& lfoWarp = *lfo.params[warpParam];
    params.add (new MidiParam (lfoWarp.getId().toString(), lfoWarp))->setName ("Skew", false);

    restoreLfoRanges();
    lfo.waveGenerator->stereo = false;
    lfo.setBWLimited (true);

    initParams();
}

VibratoProcessor::~VibratoProcessor() { saveSettingsAtTeardown(); }

void VibratoProcessor::restoreLfoRanges()
{
    // Depth is the vibrato's own parameter, so the sweep always spans the whole of −1..+1.
    auto& amp = *lfo.params[ampParam];
    amp.setMaxRange (0.0f, 1.0f);
    amp.setRange (0.0f, 1.0f);
    amp.setUnits ("");

    // Narrowing the range keeps the normalised place and the real value it had in the old range; when that
    // place is already the top, setting the top again would count as no change and leave the old real value
    // (100) standing, so the level steps off it first.
    if (amp.getParamValue() != 1.0f || amp.getValue() != 1.0f)
    {
        amp.updateValue (0.0f, false, 0.0);
        amp.updateValue (1.0f, true, 0.0);
    }
}

void VibratoProcessor::prepareToPlay_internal (double sampleRate, int blockSize)
{
    delay.prepare (sampleRate, blockSize, lineSeconds);
    prepareLfo (sampleRate, blockSize);
}

void VibratoProcessor::processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    if (!runSweptDelay (delay, buffer, midi, params[delayIndex]->getParamValue(), params[depthIndex]->getValue()))
        return;

    const auto& wet = delay.getWet();
    for (int c = 0; c < juce::jmin (2, buffer.getNumChannels()); ++c)
        buffer.copyFrom (c, 0, wet, c, 0, buffer.getNumSamples());
}

void VibratoProcessor::clearHistory() noexcept { delay.reset(); }
