/*
 * Loops a short piece of the most recent measure over the live signal. A block first records its
 * input, then sends a thinned copy of the first channel to the overview queue, applies the through
 * gain, carries out a requested rebuild, and finally renders the grain and mixes it in. Recording
 * precedes the through gain so that a faded input is still captured at full level. startGrain and
 * the parameter callback leave their requests in atomics for the next block. Until
 * prepareToPlay_internal has run, ringCapacity is 0 and blocks pass untouched.
 */
#include "effects/GrainProcessor.h"

#include "effects/FFT_History.h"
#include "effects/GrainParameters.h"
#include "effects/dsp/CircularBuffer.h"
#include "effects/dsp/GrainTiming.h"
#include "shared/MySharedData.h"

#include <cmath>

namespace
{
// The 0 to 1 range is a starting point that the constructor's calls replace with setMaxRange and
// setRange.
MidiParam* makeOwn (const juce::String& name)
{
    return new MidiParam (name, juce::NormalisableRange<float> (0.0f, 1.0f));
}

// The last setSize argument keeps the existing allocation when the new length fits, which lets the
// audio thread call this for lengths within the prepared capacity. The clear matters because old
// samples would otherwise show up at positions that no longer match.
void setLengthCleared (juce::AudioBuffer<float>& buffer, int length)
{
    buffer.setSize (2, length, false, false, true);
    buffer.clear();
}
} // namespace

// The order of the params.add calls has to follow ParamIndex, since the rest of the class finds
// its parameters by those indices.
GrainProcessor::GrainProcessor()
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    pluginType = 53;
    needsChannelPair = true;

    auto* trigger = params.add (new MidiParam (
        enabledParam.getParameterID().isNotEmpty() ? enabledParam.getParameterID() : juce::String ("invalid"),
        enabledParam));
    trigger->getParam()->integerRounding = true;
    trigger->midiMode = MidiParam::toggleMode;
    trigger->updateValue (1.0f, true, 0.0);

    params.add (new MidiParam (
        mixParam.getParameterID().isNotEmpty() ? mixParam.getParameterID() : juce::String ("invalid"), mixParam));

    GrainParameters::setUpGrainLength (*params.add (makeOwn ("Grain Length")), "Size", BeatQuantizations::common);
    GrainParameters::setUpGrainLength (*params.add (makeOwn ("Grain Window")), "Window", BeatQuantizations::straight);
    GrainParameters::setUpGrainPitch (*params.add (makeOwn ("Grain Pitch")), "Pitch");

    auto* tempo = params.add (makeOwn ("Grain Tempo"));
    tempo->setName ("Tempo", false);
    tempo->setUnits ("%");
    tempo->setMaxRange (50.0f, 200.0f);
    tempo->setRange (50.0f, 200.0f);
    tempo->setQProps (pitchQuantize, juce::NormalisableRange<float> (-24.0f, 24.0f), 0, false);
    tempo->setParamValue (100.0f);

    for (const auto& [name, shown] : {std::pair{"Grain Position", "Position"}, std::pair{"Fade Length", "Fade"}})
    {
        auto* p = params.add (makeOwn (name));
        p->setName (shown, false);
        p->setUnits ("%");
        p->setMaxRange (0.0f, 100.0f);
        p->setRange (0.0f, 100.0f);
        p->setParamValue (0.0f);
    }

    // The pitch stands at 0 semitones here, so the rate starts at 2^0 = 1.
    rateTarget = GrainParameters::rateFor (*params[grainPitchIndex]);
    thruTarget = 1.0f;

    overviewQueue = new LockFreeQueue();
    overviewQueue->setTotalSize (overviewPoints);

    initParams();
    jassert (params.size() == numParams);
}

GrainProcessor::~GrainProcessor() { saveSettingsAtTeardown(); }

bool GrainProcessor::isTriggered() const { return params[triggerIndex]->getParamValue() != 0.0f; }

// Grain length in samples at rate 1. getAbsGrainLength multiplies it by the rate to get the source
// it consumes: 12000 samples at rate 2 read 24000.
float GrainProcessor::getRelGrainLength() const
{
    return GrainParameters::lengthInSamples (*params[grainLengthIndex], (float) measureLength.load(), getSampleRate());
}

float GrainProcessor::getWinLength() const
{
    return GrainParameters::lengthInSamples (*params[grainWindowIndex], (float) measureLength.load(), getSampleRate());
}

float GrainProcessor::getAbsGrainLength() const { return getRelGrainLength() * rateTarget.load(); }

void GrainProcessor::setGateEnabled (bool shouldGate)
{
    gateEnabled = shouldGate;
    if (shouldGate)
        thruTarget = 1.0f;
}

// The inner jmax keeps the limits in order while ringCapacity is still 0. After prepare, a longer
// measure is cut to the capacity, which is 1,440,000 samples at 48 kHz.
int GrainProcessor::transportMeasureLength() const
{
    return juce::jlimit (shortestMeasure, juce::jmax (shortestMeasure, ringCapacity),
                         sharedData->getMeasureLengthSamples());
}

void GrainProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    // Storage is sized by prepare; the audio thread follows measure changes by itself.
    juce::AudioProcessor::setPlayHead (newPlayHead);
}

// Buffers are first allocated at full capacity and then shortened to the current measure, so later
// measure changes can reuse the storage. ringCapacity has to be set before transportMeasureLength
// is asked, because it is the upper limit there.
void GrainProcessor::prepareToPlay_internal (double sampleRate, int blockSize)
{
    setRateAndBufferSizeDetails (sampleRate, blockSize);
    currentRate = sampleRate;
    preparedBlock = juce::jmax (1, blockSize);

    grainLoop.prepare (sampleRate, preparedBlock, GrainParameters::highestRate);

    ringCapacity = juce::jmax (shortestMeasure, (int) std::ceil (longestMeasureSeconds * sampleRate));
    {
        // The lock spans both the resize and the publish, so code holding it does not meet storage
        // that is being replaced.
        const juce::ScopedLock sl (recordingView.getLock());
        recordBuffer.setSize (2, ringCapacity);
        recordingView.publish (recordBuffer);
    }
    grainBuffer.setSize (2, ringCapacity + 1);
    grainOutput.setSize (2, preparedBlock);
    grainOutput.clear();

    const auto length = transportMeasureLength();
    measureLength = length;
    setLengthCleared (recordBuffer, length);
    recordingView.setLength (length);
    setLengthCleared (grainBuffer, length / 2);
    recordPosition = 0;
    grainPlayPosition = 0.0f;
    overviewPhase = 0;

    // Both ramps last 10 ms, 480 samples at 48 kHz. Setting current and target together makes
    // playback start at the wanted values without a ramp.
    thruGain.reset ((int) std::floor (0.01 * sampleRate));
    rateSmoother.reset ((int) std::floor (0.01 * sampleRate));
    thruGain.setCurrentAndTargetValue (thruTarget.load());
    rateSmoother.setCurrentAndTargetValue (rateTarget.load());
}

void GrainProcessor::recInput (juce::AudioBuffer<float>& buffer)
{
    const auto n = juce::jmin (buffer.getNumSamples(), preparedBlock);
    const auto position = sharedData->playHead.getPosition();
    const auto phase = position.hasValue() ? FFT_History::measurePhase (*position) : 0.0;

    // A new measure length makes the old recording positions meaningless, so ring and grain are
    // emptied. The grain then stays silent until it is rebuilt from new material.
    if (const auto length = transportMeasureLength(); length != recordBuffer.getNumSamples())
    {
        setLengthCleared (recordBuffer, length);
        recordingView.setLength (length);
        setLengthCleared (grainBuffer, length / 2);
        grainPlayPosition = 0.0f;
        measureLength = length;
    }

    const auto length = recordBuffer.getNumSamples();
    // The phase is a fraction of the measure: 0.25 of 96000 samples starts writing at 24000. A
    // phase of 1 gives the length itself and wraps to 0. Without a transport position, writing
    // starts at 0.
    auto start = (int) (phase * length);
    if (start >= length)
        start %= length;

    if (buffer.getNumChannels() > 0 && n > 0)
    {
        // Wraps the host's channel pointers without copying, limited to two channels and n
        // samples.
        const juce::AudioBuffer<float> input (buffer.getArrayOfWritePointers(), juce::jmin (2, buffer.getNumChannels()),
                                              n);
        CopyToCircularBuffer (recordBuffer, start, input, 1.0f, 1.0f);
    }

    // The index after the last recorded sample: 512 samples from 95900 in a ring of 96000 end at
    // 412. The 64-bit sum rules out overflow before the wrap.
    recordPosition = (int) (((juce::int64) start + n) % length);
}

void GrainProcessor::pushOverview (const juce::AudioBuffer<float>& buffer, int n)
{
    // A measure is never shorter than 16 samples, but the step must stay at least one sample.
    const auto step = juce::jmax (1, recordBuffer.getNumSamples() / overviewPoints);
    const auto c = overviewPhase;
    const auto k = (n - c) / step;
    const auto* x = buffer.getReadPointer (0);
    for (int j = 0; j < k; ++j)
        overviewQueue->writeSample (x[c % step + j * step]);
    overviewPhase = (c + n) % step;
}

void GrainProcessor::processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const auto n = juce::jmin (buffer.getNumSamples(), preparedBlock);
    if (n < 1 || buffer.getNumChannels() < 1 || ringCapacity == 0)
        return;

    recInput (buffer);
    pushOverview (buffer, n);

    thruGain.setTargetValue (thruTarget.load());
    const auto g0 = thruGain.getCurrentValue();
    thruGain.skip (n);
    // Both ends are compared because a ramp may start or finish at 1 within this block; the gain
    // pass is left out when both are 1.
    if (g0 != 1.0f || thruGain.getCurrentValue() != 1.0f)
        GrainTiming::applyGainLine (buffer, n, g0, thruGain.getCurrentValue());

    // Runs after recInput, so the new grain can include this block's input. The exchange consumes
    // the hand-over request, so a later rebuild does not repeat it.
    if (rebuildPending.load())
        rebuildGrain (handOverPending.exchange (false));

    grainOutput.setSize (2, n, false, false, true);
    grainOutput.clear();
    rateSmoother.setTargetValue (rateTarget.load());
    if (isTriggered())
        grainPlayPosition =
            grainLoop.render (grainBuffer, grainOutput, n, grainPlayPosition.load(), rateSmoother, *this);
    // Runs even with the trigger off, so an old grain that is already fading can finish.
    grainLoop.processFades (grainOutput);

    for (int c = 0; c < juce::jmin (2, buffer.getNumChannels()); ++c)
    {
        // With the gate on, the grain replaces the through signal, silence included when nothing
        // is triggered; otherwise it is added on top.
        if (gateEnabled.load())
            buffer.copyFrom (c, 0, grainOutput, c, 0, n);
        else
            buffer.addFrom (c, 0, grainOutput, c, 0, n);
    }
}

void GrainProcessor::startGrain (int position)
{
    // Reads measureLength instead of the ring buffer's own size, because the audio thread may be
    // resizing that buffer. The length is 0 before prepare, which is below shortestMeasure, so the
    // grain is refused.
    if (!GrainParameters::startGrainAt (position, recordPosition.load(), measureLength.load(), shortestMeasure,
                                        getRelGrainLength(), rateTarget.load(), getWinLength(), grainStart,
                                        *params[grainPositionIndex]))
        return;

    // Written before rebuildPending: a block that sees the rebuild request then also sees that the
    // old grain is to be faded out.
    handOverPending = true;
    rebuildPending = true;

    if (gateEnabled.load())
        thruTarget = 0.0f;
}

// Source samples to cut, rounded up plus one: 12000 at rate 2 gives 24001. A length that is not
// finite gives 0, on which rebuildGrain leaves the old grain's samples in place.
int GrainProcessor::neededGrainLength() const
{
    const auto length = std::ceil (getRelGrainLength() * rateTarget.load()) + 1.0f;
    if (!std::isfinite (length))
        return 0;
    // A grain spans at most the measure it is cut from.
    return (int) juce::jlimit (0.0f, (float) recordBuffer.getNumSamples(), length);
}

void GrainProcessor::rebuildGrain (bool handOver)
{
    // Cleared before the parameters are read, so a change arriving during the rebuild asks for
    // another one in the next block. With the trigger off the request is dropped, not kept for
    // later.
    rebuildPending = false;
    if (!isTriggered())
        return;

    // Has to come before the refill, while grainBuffer still holds the old grain. Position 0
    // counts as nothing sounding yet.
    if (handOver && grainPlayPosition.load() != 0.0f)
        grainLoop.fadeOut (grainBuffer, grainPlayPosition.load());
    grainPlayPosition = 0.0f;

    const auto length = neededGrainLength();
    if (length <= 0)
        return;

    // At full setting each edge fade covers half the grain, so the two meet in the middle: 24001
    // samples give 12000.
    const auto fade = (int) (params[fadeLengthIndex]->getValue() * (float) length * 0.5f);

    setLengthCleared (grainBuffer, length);
    const auto start = grainStart.load();
    // The measure may have become shorter since the grain was placed. A start outside the ring
    // leaves the grain silent.
    if (start >= 0 && start < recordBuffer.getNumSamples())
        CopyFromCircularBuffer (&grainBuffer, &recordBuffer, start, 1.0f, 1.0f);

    // The fade is at least 1 ms, 48 samples at 48 kHz, so that the loop's ends do not click even
    // at a Fade of 0.
    GrainTiming::applyEdgeFades (grainBuffer, length, juce::jmax (fade, (int) (currentRate / 1000.0)));
}

void GrainProcessor::triggerGrainMove()
{
    auto* tempo = params[grainTempoIndex];
    const auto units = tempo->getUnits();
    if (units == "meas" || units == "%")
    {
        const auto ring = recordBuffer.getNumSamples();
        grainStart =
            wrapIntoRing ((juce::int64) std::floor ((double) tempo->getParamValue() * ring + grainStart.load()), ring);
    }
    grainPlayPosition = 0.0f;
    rebuildGrain (true);
}

void GrainProcessor::parameterValueChanged (int index, float)
{
    switch (index)
    {
        case triggerIndex:
            if (liveParam.getParamValue() == 1.0f)
            {
                if (isTriggered())
                    startGrain (-1);
                else
                    thruTarget = 1.0f;
                grainPlayPosition = 0.0f;
            }
            break;

        case grainPitchIndex:
            rateTarget = GrainParameters::rateFor (*params[grainPitchIndex]);
            break;

        case grainPositionIndex:
            // A position value of 1 lands on the ring's length and wraps to 0, the same point in
            // the measure.
            if (const auto ring = measureLength.load(); ring > 0)
                startGrain ((int) ((float) ring * params[grainPositionIndex]->getValue()) % ring);
            break;

        // The same grain is cut again with new edges and starts from its beginning, with no fade
        // from the old one.
        case fadeLengthIndex:
            handOverPending = false;
            rebuildPending = true;
            break;

        // Length and window changes ask for nothing here; the length is read at the next rebuild
        // and the window at the next grain start.
        default:
            break;
    }
}
