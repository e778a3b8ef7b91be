/*
 * Delays the input through a line whose read position an LFO sweeps, mixes the result into the
 * block and publishes how far reading trails writing. Rate and depth are references to the LFO's
 * own parameters, so one value serves both sides, while the delay time and stereo switch are added
 * here. The line and the LFO are prepared together before blocks run.
 */
#include "effects/ChorusProcessor.h"

#include "generators/WaveGenParameters.h"

ChorusProcessor::ChorusProcessor()
    : LfoDrivenEffect ({juce::Colours::yellow, false})
{
    pluginType = CHORUS;
    lfo.setBWLimited (true);
    lfo.waveGenerator->stereo = true;

    const auto mixId = mixParam.getId().toString();
    params.add (new MidiParam (mixId.isNotEmpty() ? mixId : juce::String ("invalid"), mixParam));

    auto& lfoFreq = *lfo.params[freqParam];
    auto* freq = params.add (new MidiParam (lfoFreq.getId().toString(), lfoFreq));
    freq->setRange (0.1f, 10.0f);
    freq->setUnits ("Hz");
    freq->setQProps (beatQuantize, juce::NormalisableRange<float> (0.125f, 2.0f, 0.0f, 0.43067655f), 0, true);
    freq->setBeatQuant (BeatQuantizations::common);
    freq->setParamValue (0.25f);

    auto* delayMs = params.add (new MidiParam ("Delay", juce::NormalisableRange<float> (0.0f, 1.0f)));
    delayMs->setUnits ("ms");
    delayMs->setMaxRange (10.0f, 40.0f);
    delayMs->setRange (10.0f, 40.0f);
    delayMs->updateValue (0.5f, true, 0.0);

    auto& lfoAmp = *lfo.params[ampParam];
    auto* depth = params.add (new MidiParam (lfoAmp.getId().toString(), lfoAmp));
    depth->setName ("Depth", false);
    // Must follow the add above, since it reaches Depth through the parameter list.
    restoreLfoRanges();
    depth->setValue (0.5f);

    auto* stereo = params.add (new MidiParam ("Stereo", juce::NormalisableRange<float> (0.0f, 1.0f)));
    stereo->setUnits ("");
    stereo->setRange (0.0f, 1.0f);
    stereo->setMaxRange (0.0f, 1.0f);
    stereo->setRange (0.0f, 1.0f);
    stereo->getParam()->integerRounding = true;
    stereo->midiMode = MidiParam::toggleMode;

    lfo.waveGenerator->stereo = true;
    initParams();
}

ChorusProcessor::~ChorusProcessor() { saveSettingsAtTeardown(); }

void ChorusProcessor::restoreLfoRanges()
{
    auto& depth = *params[depthIndex];
    depth.setUnits ("%");
    depth.setMaxRange (0.0f, 100.0f);
    depth.setRange (0.0f, 100.0f);
}

void ChorusProcessor::prepareToPlay_internal (double sampleRate, int blockSize)
{
    delay.prepare (sampleRate, blockSize);
    lfo.setBWLimited (true);
    prepareLfo (sampleRate, blockSize);
}

void ChorusProcessor::processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // The trail (delay x depth) stays well inside the one-second line whatever a stored state holds.
    constexpr float maxDelayMs = 500.0f;
    const auto delayMs = juce::jlimit (0.0f, maxDelayMs, params[delayIndex]->getParamValue());
    // Depth is taken normalised, not in percent: 50 on the 0 to 100 range arrives as 0.5.
    const auto depth = juce::jlimit (0.0f, 1.0f, params[depthIndex]->getValue());

    // On false the block goes unmixed and the marker keeps its earlier values.
    if (!runSweptDelay (delay, buffer, midi, delayMs, depth))
        return;

    delay.mixInto (buffer, buffer.getNumSamples());

    const auto length = delay.getLineLength();
    // An empty line would make the remainder divide by zero. Adding the length keeps the distance
    // positive once writing has wrapped: length 44100, write 100, read 43100 gives 1099.
    if (length > 0)
    {
        // The write position already points past the block's last sample; that sample was read `trail` behind.
        const auto trail = (int) (delay.getWritePosition() - 1.0f - delay.getReadPosition() + (float) length) % length;
        // Two separate relaxed stores: a reader may briefly pair a new trail with the old length.
        delayMarker.delaySamples.store ((float) trail, std::memory_order_relaxed);
        delayMarker.lineLength.store (length, std::memory_order_relaxed);
    }
}

// An embedding effect calls this before the first block after switching the stage back on.
void ChorusProcessor::clearHistory() noexcept { delay.reset(); }

void ChorusProcessor::parameterValueChanged (int index, float)
{
    // Any non-zero value counts as stereo.
    if (index == stereoIndex)
        lfo.waveGenerator->stereo = params[stereoIndex]->getParamValue() != 0.0f;
}
