#include "effects/WaveGenProcessor.h"

#include "core/PluginTypes.h"
#include "shared/MySharedData.h"

#include <cmath>
#include <cstring>
#include <type_traits>

namespace
{
constexpr float pi = juce::MathConstants<float>::pi;
constexpr int displayQueueSize = 1024;
constexpr int initialBlock = 1024;

template <typename Value>
bool sameBits (Value a, Value b) noexcept
{
    static_assert (std::is_trivially_copyable_v<Value>);
    return std::memcmp (&a, &b, sizeof (Value)) == 0;
}

/** The parameter's value is `last`, bit for bit; a parameter without a value object never is. */
[[gnu::always_inline]] inline bool sameParamValue (const MidiParam& parameter, float last) noexcept
{
    const auto* values = parameter.getParam();
    return values != nullptr && sameBits (values->getValue(), last);
}

template <typename Value, typename Derive>
Value fromUnits (const MidiParam& parameter, WaveGenUnitsSeen<Value>& seen, Derive&& derive)
{
    const auto* values = parameter.getParam();
    if (values == nullptr)
        return derive (juce::String());

    const auto serial = values->getUnitsSerial();
    if (values != seen.source || serial != seen.serial)
    {
        seen.value = derive (values->getCurrentUnits());
        seen.source = values;
        seen.serial = serial;
    }
    return seen.value;
}
} // namespace

WaveGenProcessor::WaveGenProcessor()
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
    , waveGenerator (std::make_shared<WaveGenerator>())
{
    pluginType = WAVEGEN;
    enabledParam.setParamValue (1.0f);
    wasPlaying = false;
    waveBuffer.setSize (2, initialBlock);
    waveBuffer.clear();

    addWaveGenParameters (*this);
    for (auto* p : params)
        p->addChangeListener (this);

    waveGenerator->waveType = WaveType::sine;
    loadDefaultPresetOnPrepare = false;

    initParams();

    lastTempo = 0.0f;
    displayQueue = new LockFreeQueue();
    displayQueue->setTotalSize (displayQueueSize);
}

WaveGenProcessor::~WaveGenProcessor()
{
    saveSettingsAtTeardown();
    for (auto* p : params)
        p->removeChangeListener (this);
}

void WaveGenProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead) { InternalPlugin::setPlayHead (newPlayHead); }

//==============================================================================
void WaveGenProcessor::prepareToPlay_internal (double sampleRate, int blockSize)
{
    const auto block = juce::jmax (1, blockSize);
    if (waveBuffer.getNumChannels() != 2 || waveBuffer.getNumSamples() != block)
        waveBuffer.setSize (2, block);

    waveGenerator->prepareToPlay ((float) sampleRate);
    preparedRate = getSampleRate();

    renderer.prepare (sampleRate);
    settleRamps();

    displayStep = juce::jmax (1, (int) (sampleRate * 0.001));
    displayOffset = 0;

    meterSeen.valid = false;
    angleDeltaSeen.valid = false;
    readerSeen.valid = false;
    blockSeen.valid = false;

    // A generator has no input to fade in from: what its block buffer held before is no signal, and a
    // crossfade from it would make the first 50 ms depend on how the host cut its blocks.
    fade.setCurrentAndTargetValue (0.0f);
    fadeLevelDb.store (0.0f);
}

void WaveGenProcessor::buildWaveform (int numSamples)
{
    const auto n = juce::jmin (numSamples, waveBuffer.getNumSamples());
    if (n > 0)
        renderBlock (n, waveBuffer.getWritePointer (0), waveBuffer.getWritePointer (1));
}

// Inline in the block's own call, which is nearly all of the work of a block whose set-up stands.
[[gnu::always_inline]] inline void WaveGenProcessor::renderBlock (int n, float* left, float* right)
{
    // Only the tempo, the meter and the play state matter here, and they seldom change: the play head hands
    // them over again only when they did, instead of a copy of the whole position every block.
    const auto meterMoved = sharedData->playHead.readMeter (meterSeen);

    // A host writes automation without a change message, and other threads write the generator, so every
    // block reads what its set-up depends on. Most blocks find it all as the last one left it: they store the
    // last block's results again (the block's own values win over any other thread's, as they always have)
    // and skip the derivations, the reader and the comparisons made along the way.
    if (!meterMoved && blockSeen.valid && inputsAsLastBlock())
    {
        auto& generator = *waveGenerator;
        angleDeltaTarget = blockSeen.delta;
        generator.setCurrentFreq (blockSeen.delta);
        generator.blepOvertoneDepth = blockSeen.overtoneDepth;
        generator.skew = blockSeen.skew;
        generator.toneMultiplier = blockSeen.toneMultiplier;
        generator.toneOffset = blockSeen.toneOffset;
        lastTempo = blockSeen.tempo;
    }
    else
    {
        setUpBlock();
    }

    // A start is rare: only then is the whole position read, for its time.
    const auto playing = meterSeen.meter.playing;
    if (playing && !wasPlaying)
        startPlaying();
    wasPlaying = playing;

    renderer.render (readerSeen.reader, blockSeen.settings, left, right, n);

    // The display takes every step-th sample of the sample clock, across blocks: taken from each block's start
    // it would run faster the shorter the host's blocks, and cost a write every block of a short one.
    if (displayQueue != nullptr)
    {
        auto i = displayOffset;
        for (; i < n; i += displayStep)
            displayQueue->writeSample (-left[i]);
        displayOffset = i - n;
    }

    waveGenerator->phase = (float) renderer.masterPhase;
}

void WaveGenProcessor::processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    waveGenerator->stereo = false;

    // The road never hands over more than the prepared block; a direct caller with a longer one gets it
    // rendered in slices rather than a buffer grown on the audio thread.
    const auto channels = juce::jmin (buffer.getNumChannels(), 2);
    const auto capacity = waveBuffer.getNumSamples();
    const auto total = buffer.getNumSamples();

    if (total <= capacity)
    {
        if (total <= 0)
            return;

        // A stereo block takes the wave in its own channels, with no copy through the wave buffer: an owner
        // that runs this processor on that buffer (an LFO) finds it there all the same. Channels that share
        // their memory would sum the two correction heights, so they take the copy below.
        if (channels == 2)
        {
            auto* const left = buffer.getWritePointer (0);
            auto* const right = buffer.getWritePointer (1);
            if (left != right)
            {
                renderBlock (total, left, right);
                return;
            }
        }

        buildWaveform (total);
        for (int c = 0; c < channels; ++c)
            if (buffer.getReadPointer (c) != waveBuffer.getReadPointer (c))
                buffer.copyFrom (c, 0, waveBuffer, c, 0, total);
        return;
    }

    for (int start = 0; start < total; start += capacity)
    {
        const auto n = juce::jmin (capacity, total - start);
        buildWaveform (n);

        for (int c = 0; c < channels; ++c)
            if (buffer.getReadPointer (c, start) != waveBuffer.getReadPointer (c))
                buffer.copyFrom (c, start, waveBuffer, c, 0, n);
    }
}

// Out of line, so that a block that takes neither keeps its frame small.
[[gnu::noinline]] void WaveGenProcessor::startPlaying()
{
    if (const auto position = sharedData->playHead.getPosition())
        syncToPlayCurrentPosition (*position);
}

[[gnu::noinline]] void WaveGenProcessor::setUpBlock() { setUpBlock (readBlockInputs(), meterSeen.meter); }

bool WaveGenProcessor::inputsAsLastBlock()
{
    // Read and compared one by one, leaving at the first that moved: the same inputs readBlockInputs() takes,
    // without building the record. The units of "Freq" and "Amp" stand while their value object and its
    // units serial do, as the last block's reading of them saw.
    const auto& seen = blockSeen.inputs;
    // Held in a register: every value read is an atomic load, after which a member would be loaded again.
    auto* const* const waveParams = params.begin();
    const auto sameValue = [waveParams](WaveGenParamIndex index, float last) __attribute__ ((always_inline))
    {
        return sameParamValue (*waveParams[index], last);
    };

    const auto& freq = *waveParams[freqParam];
    const auto* freqValues = freq.getParam();
    if (freqValues == nullptr || freqValues != freqUnitsSeen.source
        || freqValues->getUnitsSerial() != freqUnitsSeen.serial || !sameBits (freqValues->getValue(), seen.freq))
        return false;

    if (seen.units == WaveGenMaths::RateUnits::semitones)
    {
        const auto& range = freq.getCurrentRange();
        if (!sameBits (range.start, seen.rangeStart) || !sameBits (range.end, seen.rangeEnd))
            return false;
    }

    const auto& amp = *waveParams[ampParam];
    const auto* ampValues = amp.getParam();
    if (ampValues == nullptr || ampValues != ampUnitsSeen.source || ampValues->getUnitsSerial() != ampUnitsSeen.serial
        || !sameBits (ampValues->getValue(), seen.amp))
        return false;

    if (!seen.ampInDecibels
        && (!sameBits (ampValues->normalisedValue.load(), seen.ampStored) || amp.isInverted() != seen.ampInverted))
        return false;

    if (!sameValue (phaseParam, seen.phase) || !sameValue (toneParam, seen.tone)
        || !sameValue (pitchOffsetParam, seen.pitchOffset) || !sameValue (toneDepthParam, seen.toneDepth)
        || !sameValue (warpParam, seen.warp))
        return false;

    // The rate of the last prepare is not compared: a prepare lets go of the kept set-up itself.
    if (!sameBits (sharedData->deviceSetup.sampleRate, seen.deviceRate) || !sameBits (getSampleRate(), seen.sampleRate))
        return false;

    // A generator still waiting for its shape's own grid fails here and fetches it in the full set-up.
    const auto& generator = *waveGenerator;
    return generator.holdsSettledGrid (seen.grid, seen.waveType) && generator.bandLimited.load() == seen.bandLimited;
}

WaveGenProcessor::BlockInputs WaveGenProcessor::readBlockInputs()
{
    BlockInputs in;
    in.units = freqUnitsNow();
    in.ampInDecibels = ampInDecibelsNow();

    const auto& freq = getWaveParam (freqParam);
    in.freq = freq.getParamValue();
    if (in.units == WaveGenMaths::RateUnits::semitones)
    {
        const auto& range = freq.getCurrentRange();
        in.rangeStart = range.start;
        in.rangeEnd = range.end;
    }

    const auto& amp = getWaveParam (ampParam);
    in.amp = amp.getParamValue();
    if (!in.ampInDecibels)
    {
        // The parameter's host value, taken from one read of what it is made of, so the comparison of those
        // two sees every value this block's set-up could have used.
        if (const auto* ampValues = amp.getParam())
        {
            in.ampStored = ampValues->normalisedValue.load();
            in.ampInverted = amp.isInverted();
            in.ampNormalised = MidiParam::hostSideOf (in.ampStored, in.ampInverted);
        }
    }

    in.phase = getWaveParam (phaseParam).getParamValue();
    in.tone = getWaveParam (toneParam).getParamValue();
    in.pitchOffset = getWaveParam (pitchOffsetParam).getParamValue();
    in.toneDepth = getWaveParam (toneDepthParam).getParamValue();
    in.warp = getWaveParam (warpParam).getParamValue();

    in.deviceRate = sharedData->deviceSetup.sampleRate;
    in.sampleRate = getSampleRate();

    auto& generator = *waveGenerator;
    in.grid = generator.refreshGridForCurrentWaveType().get();
    in.waveType = generator.waveType.load();
    in.bandLimited = generator.bandLimited.load();
    return in;
}

void WaveGenProcessor::setUpBlock (const BlockInputs& in, const CustomPlayHead::Meter& meter)
{
    auto& settings = blockSeen.settings;
    WaveGenMaths::Transport transport;
    transport.tempo = meter.tempo;
    transport.beatsPerMeasure = meter.beatsPerMeasure;
    updateAngleDeltaForBlock (transport, in.units, in.freq, in.rangeStart, in.rangeEnd);

    lastTempo = meter.hasTempo ? (float) meter.tempo : 120.0f;

    // The block's own rate, unless it took the full calculation (unknown units, no rate), which another
    // thread's may still overtake as it always could.
    const auto known = angleDeltaSeen.valid;
    settings.angleDeltaTarget = known ? angleDeltaSeen.delta : angleDeltaTarget.load();
    settings.phaseShiftTarget = in.phase / 180.0f * pi;
    settings.gainTarget = WaveGenMaths::targetGainFor (in.ampInDecibels, in.amp, in.ampNormalised);
    settings.tearRatio = WaveGenMaths::tearRatio (in.tone);
    settings.correctionLevel = WaveGenMaths::correctionLevel (in.toneDepth);
    settings.sampleRate = in.sampleRate;

    // A host writes automation without a change message, so the settings that only the message thread's
    // callback used to pass on are taken here as well: the same block then renders the same shape whether
    // a value arrived by automation, by a restore or from a panel.
    auto& generator = *waveGenerator;
    const auto overtoneDepth = 100.0f - in.toneDepth;
    const auto skew = in.warp / 100.0f;
    // The tear and the pitch offset add in semitones, so repeated offset changes never pile up; no offset
    // (the usual case) is exactly a multiplier of one.
    const auto semitones = in.tone + in.pitchOffset;
    const auto toneMultiplier = semitones == 0.0f ? 1.0f : std::exp2 (semitones / 12.0f);
    generator.blepOvertoneDepth = overtoneDepth;
    generator.skew = skew;
    generator.toneMultiplier = toneMultiplier;
    generator.toneOffset = semitones;

    readerForBlock (generator.grid);

    auto& seen = blockSeen;
    seen.inputs = in;
    seen.delta = angleDeltaSeen.delta;
    seen.overtoneDepth = overtoneDepth;
    seen.skew = skew;
    seen.toneMultiplier = toneMultiplier;
    seen.toneOffset = semitones;
    seen.tempo = lastTempo;
    // The reader took the generator's settings as it found them: another thread's write landing between the
    // stores above and that read (a restore on its own thread) made it from other values, which a block that
    // only stores its own again would keep. Such a set-up, or one over a grid other than the one the inputs
    // name, is not kept: the next block works it out anew, as every block used to.
    const auto& made = readerSeen;
    seen.valid = known && made.grid.get() == in.grid && sameBits (made.skew, skew)
                 && sameBits (made.overtoneDepth, overtoneDepth) && sameBits (made.frequency, seen.delta)
                 && sameBits (made.toneMultiplier, toneMultiplier) && made.waveType == in.waveType
                 && made.bandLimited == in.bandLimited;
}

//==============================================================================
WaveGenMaths::Transport
    WaveGenProcessor::transportOf (const juce::Optional<juce::AudioPlayHead::PositionInfo>& position)
{
    // The play head's own numerator rule: 4 when there is no time signature.
    WaveGenMaths::Transport transport;
    transport.beatsPerMeasure = 4;
    if (position.hasValue())
    {
        if (const auto signature = position->getTimeSignature())
            transport.beatsPerMeasure = signature->numerator;
        if (const auto bpm = position->getBpm())
            transport.tempo = *bpm;
    }
    return transport;
}

// Both values from one read of the transport: a read copies the whole position.
WaveGenMaths::Transport WaveGenProcessor::readTransport() const
{
    return transportOf (sharedData->playHead.getPosition());
}

WaveGenMaths::RateUnits WaveGenProcessor::freqUnitsNow()
{
    return fromUnits (getWaveParam (freqParam), freqUnitsSeen,
                      [] (const juce::String& units) { return WaveGenMaths::rateUnitsOf (units); });
}

bool WaveGenProcessor::ampInDecibelsNow()
{
    return fromUnits (getWaveParam (ampParam), ampUnitsSeen, [] (const juce::String& units) { return units == "dB"; });
}

bool WaveGenProcessor::freqIsInMeasures() const { return getWaveParam (freqParam).getUnits() == "meas"; }

void WaveGenProcessor::calculateAngleDelta()
{
    if (sharedData->deviceSetup.sampleRate > 0.0)
        calculateAngleDelta (readTransport());
}

void WaveGenProcessor::calculateAngleDelta (const WaveGenMaths::Transport& transport)
{
    calculateAngleDelta (transport, WaveGenMaths::rateUnitsOf (getWaveParam (freqParam).getUnits()));
}

void WaveGenProcessor::calculateAngleDelta (const WaveGenMaths::Transport& transport, WaveGenMaths::RateUnits units)
{
    if (!(sharedData->deviceSetup.sampleRate > 0.0))
        return;

    auto& freq = getWaveParam (freqParam);
    const auto& range = freq.getCurrentRange();
    auto unitsUnknown = false;
    const auto hertz =
        WaveGenMaths::rateInHertz (units, freq.getParamValue(), range.start, range.end, transport, unitsUnknown);

    // Stored settings may carry units this stage does not know: they become measures at the middle of the
    // range. The repair writes the parameter, so only the message thread makes it; until then the audio
    // thread plays the two cycles per measure the repaired value gives.
    if (unitsUnknown && juce::MessageManager::existsAndIsCurrentThread())
    {
        freq.setUnits ("meas");
        freq.updateValue (0.5f, false, 0.0);
    }

    if (std::isnan (hertz))
        return;

    const auto delta = WaveGenMaths::angleDeltaFor (hertz, preparedRate.load());
    angleDeltaTarget = delta;
    waveGenerator->setCurrentFreq (delta);
}

void WaveGenProcessor::updateAngleDeltaForBlock (const WaveGenMaths::Transport& transport,
                                                 WaveGenMaths::RateUnits units, float value, float rangeStart,
                                                 float rangeEnd)
{
    auto& seen = angleDeltaSeen;
    if (!(sharedData->deviceSetup.sampleRate > 0.0))
    {
        seen.valid = false;
        return;
    }

    const auto rate = preparedRate.load();

    if (!seen.valid || seen.value != value || seen.units != units || seen.rangeStart != rangeStart
        || seen.rangeEnd != rangeEnd || seen.tempo != transport.tempo
        || seen.beatsPerMeasure != transport.beatsPerMeasure || seen.rate != rate)
    {
        auto unitsUnknown = false;
        const auto hertz = WaveGenMaths::rateInHertz (units, value, rangeStart, rangeEnd, transport, unitsUnknown);

        // Unknown units (repaired on the message thread) and a rate that is no number take the full
        // calculation every block, as they always did.
        if (unitsUnknown || std::isnan (hertz))
        {
            seen.valid = false;
            calculateAngleDelta (transport, units);
            return;
        }

        seen.units = units;
        seen.value = value;
        seen.rangeStart = rangeStart;
        seen.rangeEnd = rangeEnd;
        seen.tempo = transport.tempo;
        seen.beatsPerMeasure = transport.beatsPerMeasure;
        seen.rate = rate;
        seen.delta = WaveGenMaths::angleDeltaFor (hertz, rate);
        seen.valid = true;
    }

    // Stored every block all the same: the message thread writes both as well, and the block's own value
    // must win within a block, as it always has.
    angleDeltaTarget = seen.delta;
    waveGenerator->setCurrentFreq (seen.delta);
}

const WaveReader& WaveGenProcessor::readerForBlock (const std::shared_ptr<WavetableGrid>& grid)
{
    const auto& generator = *waveGenerator;
    const auto skew = generator.skew.load();
    const auto overtoneDepth = generator.blepOvertoneDepth.load();
    const auto frequency = generator.currentFreq.load();
    const auto toneMultiplier = generator.toneMultiplier.load();
    const auto type = generator.waveType.load();
    const auto bandLimited = generator.bandLimited.load();
    auto& seen = readerSeen;

    // The settings are read before the reader is made, so a change landing in between makes the next
    // block's comparison fail and the reader is made again.
    if (!seen.valid || seen.grid != grid || seen.skew != skew || seen.overtoneDepth != overtoneDepth
        || seen.frequency != frequency || seen.toneMultiplier != toneMultiplier || seen.waveType != type
        || seen.bandLimited != bandLimited)
    {
        seen.reader = generator.makeReader (grid.get());
        seen.grid = grid;
        seen.skew = skew;
        seen.overtoneDepth = overtoneDepth;
        seen.frequency = frequency;
        seen.toneMultiplier = toneMultiplier;
        seen.waveType = type;
        seen.bandLimited = bandLimited;
        seen.valid = true;
    }

    return seen.reader;
}

void WaveGenProcessor::syncToPlayCurrentPosition (const juce::AudioPlayHead::PositionInfo& position)
{
    if (!position.getIsPlaying() || !freqIsInMeasures())
        return;

    const auto seconds = position.getTimeInSeconds().orFallback (0.0);
    const auto phase =
        WaveGenMaths::transportStartPhase (seconds, renderer.angleDelta.getCurrentValue(), getSampleRate());
    renderer.masterPhase = phase;
    renderer.syncPhase = phase;
}

void WaveGenProcessor::setBWLimited (bool shouldBeBandLimited)
{
    waveGenerator->bandLimited = shouldBeBandLimited;
    waveGenerator->triggerRefresh();
}

void WaveGenProcessor::updateToneRatio()
{
    // The tear and the pitch offset add in semitones, so repeated offset changes never pile up.
    const auto semitones = getWaveParam (toneParam).getParamValue() + getWaveParam (pitchOffsetParam).getParamValue();
    // Every block asks; no offset (the usual case) is exactly a multiplier of one.
    waveGenerator->toneMultiplier = semitones == 0.0f ? 1.0f : std::exp2 (semitones / 12.0f);
    waveGenerator->toneOffset = semitones;
}

void WaveGenProcessor::updateOvertoneDepth()
{
    waveGenerator->blepOvertoneDepth = 100.0f - getWaveParam (toneDepthParam).getParamValue();
}

void WaveGenProcessor::updateShapeFromParams()
{
    updateOvertoneDepth();
    updateToneRatio();
    waveGenerator->skew = getWaveParam (warpParam).getParamValue() / 100.0f;
    waveGenerator->phaseAngleTarget = getWaveParam (phaseParam).getParamValue() / 180.0f * pi;
}

void WaveGenProcessor::settleRamps()
{
    // The ramps start at the values the parameters hold now, so a freshly prepared or restored wave does not
    // glide in from the values before.
    calculateAngleDelta();
    renderer.angleDelta.setCurrentAndTargetValue (angleDeltaTarget.load());
    renderer.phaseShift.setCurrentAndTargetValue (getWaveParam (phaseParam).getParamValue() / 180.0f * pi);
    const auto& amp = getWaveParam (ampParam);
    for (auto& gain : renderer.channelGain)
        gain.setCurrentAndTargetValue (WaveGenMaths::targetGain (amp.getUnits(), amp.getParamValue(), amp.getValue()));
}

//==============================================================================
void WaveGenProcessor::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    InternalPlugin::changeListenerCallback (source);

    const auto index = params.indexOf (dynamic_cast<MidiParam*> (source));
    switch (index)
    {
        case warpParam:
            waveGenerator->skew = getWaveParam (warpParam).getParamValue() / 100.0f;
            waveGenerator->triggerRefresh();
            break;
        case phaseParam:
            waveGenerator->phaseAngleTarget = getWaveParam (phaseParam).getParamValue() / 180.0f * pi;
            break;
        case freqParam:
            calculateAngleDelta();
            break;
        case toneParam:
            waveGenerator->hardSync = true;
            updateToneRatio();
            waveGenerator->triggerRefresh();
            calculateAngleDelta();
            break;
        case pitchOffsetParam:
            updateToneRatio();
            waveGenerator->triggerRefresh();
            break;
        default:
            break;
    }

    sendChangeMessage();
}

void WaveGenProcessor::saveScene (juce::ValueTree tree)
{
    // The generator's copies of Tone Depth, Warp and the tone are otherwise only as fresh as the last rendered
    // block: a state saved before the first block would store the construction values, one saved after it the
    // parameters'.
    updateShapeFromParams();
    waveGenerator->saveScene (tree.getOrCreateChildWithName ("WaveGenProcessor", nullptr));
}

void WaveGenProcessor::loadScene (juce::ValueTree tree)
{
    waveGenerator->loadScene (tree.getOrCreateChildWithName ("WaveGenProcessor", nullptr));
    // The parameter, restored first, decides it; an older stored copy must not sound until a block runs.
    updateOvertoneDepth();
    // A restore sounds restored from the next block (no block runs while it does).
    if (preparedRate > 0.0)
        settleRamps();
    sendChangeMessage();
}
