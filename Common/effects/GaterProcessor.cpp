#include "effects/GaterProcessor.h"

#include "shared/MySharedData.h"

#include <cmath>

namespace
{
/** The sixteenth of a position in quarter notes, within the bar's sixteen (negative before the start). */
juce::int64 sixteenthOf (double quarterNotes)
{
    // Positions so far out that they no longer fit are treated like no position at all.
    if (!std::isfinite (quarterNotes) || std::abs (quarterNotes) > 1.0e15)
        return 0;
    return ((juce::int64) (4.0 * quarterNotes)) % ProbabilitySequencer::numSteps;
}
} // namespace

GaterProcessor::GaterProcessor()
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    pluginType = GATER;
    mixParam.updateValue (1.0f, true, 0.0);

    params.add (new MidiParam ("Attack", envelope.attack));
    params.add (new MidiParam ("Release", envelope.release));

    // Attack leads straight to the sustain level.
    envelope.hasDecay = false;
    envelope.sendChangeMessage();

    initParams();
}

GaterProcessor::~GaterProcessor() { saveSettingsAtTeardown(); }

void GaterProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead) { InternalPlugin::setPlayHead (newPlayHead); }

void GaterProcessor::prepareToPlay_internal (double sampleRate, int blockSize)
{
    setRateAndBufferSizeDetails (sampleRate, blockSize);
    gateNode.prepare (sampleRate, blockSize);
    envelope.setSampleRate ((int) sampleRate);
    sequencer.restart();
}

void GaterProcessor::processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const auto n = buffer.getNumSamples();

    // The gate always runs fully wet, whatever a host or a preset wrote into Mix. Written without
    // notification: Mix is not one of this effect's host parameters, and the audio thread posts nothing.
    if (mixParam.getValue() != 1.0f)
        mixParam.updateValue (1.0f, false, 0.0);

    const auto position = sharedData->playHead.getPosition();
    const double p = position.hasValue() ? position->getPpqPosition().orFallback (0.0) : 0.0;

    if (const auto step = sixteenthOf (p); step != sixteenthOf (lastPosition))
    {
        if (sequencer.drawStep (step))
            envelope.startPlaying (true);
        else
            envelope.stopPlaying (true);
    }

    lastPosition = p;

    envelope.syncParams();
    const auto g = envelope.getValueAfter (n);
    gateNode.volume.updateValue (juce::jlimit (0.0f, 1.0f, g), false, 0.0);
    gateNode.processAudio (buffer);
}

void GaterProcessor::loadScene (juce::ValueTree tree) { sequencer.loadScene (tree); }

void GaterProcessor::saveScene (juce::ValueTree tree) { sequencer.saveScene (tree); }
