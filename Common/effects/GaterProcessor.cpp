#include "effects/GaterProcessor.h"

#include "shared/MySharedData.h"

#include <cmath>

namespace
{
/** How near a whole sixteenth (in sixteenths) a position counts as that sixteenth: far below one sample at any
    rate and tempo, far above the rounding of a position worked out from another block's start. */
constexpr double sixteenthTolerance = 1.0e-6;

/** The sixteenth of a position in quarter notes, within the bar's sixteen (negative before the start). */
juce::int64 sixteenthOf (double quarterNotes)
{
    // Positions so far out that they no longer fit are treated like no position at all.
    if (!std::isfinite (quarterNotes) || std::abs (quarterNotes) > 1.0e15)
        return 0;

    // A position a hair off a sixteenth's start is that start: where it falls on the hair's either side
    // depends on which block it was worked out from, and so would the sixteenth the gate sees.
    auto sixteenths = 4.0 * quarterNotes;
    if (const auto whole = std::round (sixteenths); std::abs (sixteenths - whole) < sixteenthTolerance)
        sixteenths = whole;
    return ((juce::int64) sixteenths) % ProbabilitySequencer::numSteps;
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
    untilNextTick = 0;
}

void GaterProcessor::processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const auto n = buffer.getNumSamples();

    // The gate always runs fully wet, whatever a host or a preset wrote into Mix. Written without
    // notification: Mix is not one of this effect's host parameters, and the audio thread posts nothing.
    if (mixParam.getValue() != 1.0f)
        mixParam.updateValue (1.0f, false, 0.0);

    // The block's start on the transport, and how far each of its samples moves it while it plays.
    const auto position = sharedData->playHead.getPosition();
    const double blockStart = position.hasValue() ? position->getPpqPosition().orFallback (0.0) : 0.0;
    double quartersPerSample = 0.0;
    if (position.hasValue() && position->getIsPlaying() && position->getPpqPosition().hasValue())
        if (const auto bpm = position->getBpm(); bpm.hasValue() && *bpm > 0.0 && getSampleRate() > 0.0)
            quartersPerSample = *bpm / (60.0 * getSampleRate());

    // The gate is steered once per tick of `tickLength` samples, counted from prepare: the sixteenth is
    // looked at and the envelope moved on at each tick, wherever the host's blocks begin and end, so the gain
    // follows the same path whether the host sends one sample at a time or thousands.
    const auto channels = buffer.getNumChannels();
    for (int done = 0; done < n;)
    {
        if (untilNextTick <= 0)
        {
            steer (blockStart + (double) done * quartersPerSample);
            untilNextTick = tickLength;
        }

        const auto count = juce::jmin (untilNextTick, n - done);
        juce::AudioBuffer<float> part (buffer.getArrayOfWritePointers(), channels, done, count);
        gateNode.processAudio (part);
        done += count;
        untilNextTick -= count;
    }
}

void GaterProcessor::steer (double p)
{
    if (const auto step = sixteenthOf (p); step != sixteenthOf (lastPosition))
    {
        if (sequencer.drawStep (step))
            envelope.startPlaying (true);
        else
            envelope.stopPlaying (true);
    }

    lastPosition = p;

    // The envelope's value at the tick's end is the gain the node slews to over the tick.
    envelope.syncParams();
    const auto g = envelope.getValueAfter (tickLength);
    gateNode.volume.updateValue (juce::jlimit (0.0f, 1.0f, g), false, 0.0);
}

void GaterProcessor::loadScene (juce::ValueTree tree) { sequencer.loadScene (tree); }

void GaterProcessor::saveScene (juce::ValueTree tree) { sequencer.saveScene (tree); }
