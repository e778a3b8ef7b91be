/*
 * Moves the level of the input with a low-frequency wave. The constructor wraps the LFO's own
 * amplitude, rate and warp parameters in ones of its own, so the panel and the LFO work on shared
 * values. Each block runs the LFO, turns its wave buffer into gains in place, then multiplies the
 * audio by them.
 */
#include "effects/TremoloProcessor.h"

#include "generators/WaveGenParameters.h"

TremoloProcessor::TremoloProcessor()
    : LfoDrivenEffect ({juce::Colours::aquamarine})
{
    pluginType = TREMOLO;
    enabledParam.setParamValue (1.0f);
    lfo.waveGenerator->waveType = WaveType::sine;
    lfo.setBWLimited (true);

    const auto mixId = mixParam.getId().toString();
    // The order of these adds fixes the indices: the block reads params[depthIndex], so Mix must
    // stay ahead of Depth.
    params.add (new MidiParam (mixId.isNotEmpty() ? mixId : juce::String ("invalid"), mixParam));

    auto& lfoAmp = *lfo.params[ampParam];
    auto* depth = params.add (new MidiParam (lfoAmp.getId().toString(), lfoAmp));
    depth->setName ("Depth", false);
    depth->setUnits ("%");
    depth->setMaxRange (0.0f, 100.0f);
    depth->setRange (0.0f, 100.0f);
    depth->setParamValue (8.0f);

    auto& lfoFreq = *lfo.params[freqParam];
    auto* freq = params.add (new MidiParam (lfoFreq.getId().toString(), lfoFreq));
    freq->setName ("Freq", false);
    freq->setUnits ("Hz");
    freq->setRange (0.1f, 10.0f);
    freq->updateValue (0.1f, true, 0.0);
    freq->setQProps (beatQuantize, juce::NormalisableRange<float> (1.0f / 256.0f, 0.5f, 0.0f, 0.98872381f), 0, true);
    freq->setBeatQuant (BeatQuantizations::common);

    auto& lfoWarp = *lfo.params[warpParam];
    params.add (new MidiParam (lfoWarp.getId().toString(), lfoWarp))->setName ("Skew", false);

    // The beat grid replaced the hertz value, so both are set again in the units they now have.
    depth->setParamValue (8.0f);
    freq->setParamValue (0.1f);

    lfo.waveGenerator->stereo = false;
    initParams();
}

TremoloProcessor::~TremoloProcessor() { saveSettingsAtTeardown(); }

void TremoloProcessor::prepareToPlay_internal (double sampleRate, int blockSize) { prepareLfo (sampleRate, blockSize); }

void TremoloProcessor::processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const auto n = buffer.getNumSamples();

    // On false the input stays as it came, without the halving below.
    if (!runLfo (n, midi))
        return;

    // The wave already carries Depth as its amplitude; lifting it by 1 − Depth and halving keeps the gain's
    // top at one half whatever the depth.
    const auto depth = params[depthIndex]->getValue();
    auto& gains = lfo.waveBuffer;
    for (int c = 0; c < 2; ++c)
    {
        auto* g = gains.getWritePointer (c);
        // At Depth 0.5 the wave spans −0.5 to 0.5, the lift makes that 0 to 1, and the halving 0
        // to 0.5.
        juce::FloatVectorOperations::add (g, 1.0f - depth, n);
        juce::FloatVectorOperations::multiply (g, 0.5f, n);
    }

    // A mono block uses the first gain channel only; channels past the second pass unchanged.
    for (int c = 0; c < juce::jmin (2, buffer.getNumChannels()); ++c)
        juce::FloatVectorOperations::multiply (buffer.getWritePointer (c), gains.getReadPointer (c), n);
}
