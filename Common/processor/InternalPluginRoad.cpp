// The audio road every processor runs around its own processing: oversampling (master), input stage,
// transport, MIDI, dry copy, modulators, the effect, dry/wet mix, the load fade, modulator render, limiter,
// MIDI out, output stage and down-sampling.
//
// Host blocks longer than prepared (or than the modulation buffers hold) are cut into slices here, once,
// so that neither an effect nor a modulator ever sees a block longer than it was prepared for.

#include "processor/InternalPlugin.h"

#include "parameters/ParameterValueObject.h"
#include "parameters/ValueObjectRelease.h"
#include "shared/MySharedData.h"

#if JUCE_USE_SSE_INTRINSICS
#include <xmmintrin.h>
#endif

namespace
{
// Set while this thread merges the keyboard's notes, whose listener calls are then the road's own.
thread_local bool mergingKeyboard = false;

constexpr float dryLevel = InternalPlugin::fadeFloorDb;
constexpr size_t midiReserveBytes = 32768;

// 0 dB is the processed signal only; the floor and below is the dry signal only.
float fadeGain (float levelDb) { return juce::Decibels::decibelsToGain (levelDb, dryLevel); }

// What MidiBuffer::isEmpty answers, read in place: a road asks it several times a block.
bool noEvents (const juce::MidiBuffer& midi) noexcept { return midi.data.isEmpty(); }

// Most blocks carry no MIDI, and adding the events of an empty buffer still costs a search.
void copyMidi (const juce::MidiBuffer& source, juce::MidiBuffer& target)
{
    target.data.clearQuick();
    if (!noEvents (source))
        target.addEvents (source, 0, -1, 0);
}

/** Marks the thread inside a block: a restore on another thread waits for the block to end, and every later
    block sees its load flag. */
struct InBlock
{
    explicit InBlock (std::atomic<juce::Thread::ThreadID>& t)
        : thread (t)
    {
        thread.store (juce::Thread::getCurrentThreadId());
    }
    ~InBlock() { thread.store (nullptr); }
    std::atomic<juce::Thread::ThreadID>& thread;
    /** The value objects this block reads stay alive until it ends, whatever the message thread links. */
    const ValueObjectBlockScope valueObjectsInUse;

    JUCE_DECLARE_NON_COPYABLE (InBlock)
};

#if JUCE_USE_SSE_INTRINSICS
constexpr unsigned int flushModes = 0x8040; // FTZ | DAZ

/** juce::ScopedNoDenormals, inline: flush-to-zero and denormals-are-zero for the block, and the caller's mode
    back afterwards. An inner road runs inside its owner's block, where both are set already, and then writes
    nothing. */
class NoDenormalsInBlock
{
public:
    NoDenormalsInBlock() noexcept
        : previous (_mm_getcsr())
    {
        if ((previous & flushModes) != flushModes)
            _mm_setcsr (previous | flushModes);
    }

    ~NoDenormalsInBlock()
    {
        if ((previous & flushModes) != flushModes)
            _mm_setcsr (previous);
    }

private:
    const unsigned int previous;

    JUCE_DECLARE_NON_COPYABLE (NoDenormalsInBlock)
};
#else
using NoDenormalsInBlock = juce::ScopedNoDenormals;
#endif

/** `view`, made to refer to the channels of `buffer` (of one or two channels), as they lie. A view that refers
    to them already, for the same length and not marked clear since, is kept as it is. Inline in both roads: as
    a call, its saves and restores cost as much as the test. */
[[gnu::always_inline]] inline juce::AudioBuffer<float>& viewOf (juce::AudioBuffer<float>& buffer,
                                                                juce::AudioBuffer<float>& view)
{
    auto* const* channels = buffer.getArrayOfWritePointers();
    const int numChannels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();
    if (view.getNumSamples() != numSamples || view.getNumChannels() != numChannels || view.hasBeenCleared()
        || (numChannels > 0 && view.getReadPointer (0) != channels[0])
        || (numChannels > 1 && view.getReadPointer (1) != channels[1]))
        view.setDataToReferTo (channels, numChannels, numSamples);

    return view;
}

/** `view`, made to refer to two channels of one length, kept as it is where it refers to them already (the
    master's work buffer at rest refers to the oversampler's channels, which stay put from block to block). */
[[gnu::always_inline]] inline void viewOfPair (float* left, float* right, int numSamples,
                                               juce::AudioBuffer<float>& view)
{
    if (view.getNumSamples() != numSamples || view.getNumChannels() != 2 || view.hasBeenCleared()
        || view.getReadPointer (0) != left || view.getReadPointer (1) != right)
    {
        float* channels[] = {left, right};
        view.setDataToReferTo (channels, 2, numSamples);
    }
}

/** Where Mix (or Enabled, switched off) asks the dry/wet stage to go. Inline: a road at rest asks it every block. */
[[gnu::always_inline]] inline float mixTargetOf (const InternalPlugin& p)
{
    return p.enabledParam.getParamValue() != 0.0f ? p.mixParam.getParamValue() / 100.0f : 0.0f;
}

/** The copy (or the empty copy) keepInputForOwner makes, kept out of line: the block that needs neither then
    pays only the test, without the register saves of the copy. */
[[gnu::noinline]] void storeInputForOwner (InternalPlugin& p, const juce::AudioBuffer<float>& input, bool fullMix)
{
    if (fullMix)
        p.dryBuffer.setSize (p.dryBuffer.getNumChannels(), 0, false, false, true);
    else
        p.dryBuffer.makeCopyOf (input, true);
}

/** What a road keeps of its block's input for the owner that blends the block with it through mixToBuffer
    afterwards. At a full Mix that has settled the blend reads no input, so none is kept, and the empty copy
    tells mixToBuffer that the road saw the Mix full for this block. */
inline void keepInputForOwner (InternalPlugin& p, const juce::AudioBuffer<float>& input)
{
    const bool fullMix =
        mixTargetOf (p) == 1.0f && !p.mixSmoother.isSmoothing() && p.mixSmoother.getCurrentValue() == 1.0f;

    // At a full Mix with the copy empty already (most blocks), there is nothing to resize.
    if (!fullMix || p.dryBuffer.getNumSamples() != 0)
        storeInputForOwner (p, input, fullMix);
}

/** The dry/wet crossfade of mixToBuffer towards `target`, for a caller that has made its load and save test. */
void blendWithDry (InternalPlugin& p, juce::AudioBuffer<float>& buffer, float target)
{
    auto& mixSmoother = p.mixSmoother;
    const auto& dryBuffer = p.dryBuffer;

    // The target is set before the early return, so that the smoother always knows where the mix stands and a
    // later change ramps from the true value.
    mixSmoother.setTargetValue (target);
    if (!mixSmoother.isSmoothing() && mixSmoother.getCurrentValue() == 1.0f)
        return;

    const int n = juce::jmin (buffer.getNumSamples(), dryBuffer.getNumSamples());
    const int dryChannels = dryBuffer.getNumChannels();

    if (!mixSmoother.isSmoothing())
    {
        const float s = mixSmoother.getCurrentValue();
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        {
            buffer.applyGain (ch, 0, n, s);
            buffer.addFrom (ch, 0, dryBuffer, juce::jmin (ch, dryChannels - 1), 0, n, 1.0f - s);
        }
        return;
    }

    // A glide moves sample by sample, so where it stands at any sample does not depend on how the host cut
    // its blocks (a straight line from the block's first value to its last would bend where the glide ends).
    auto* const* wet = buffer.getArrayOfWritePointers();
    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        const float s = mixSmoother.getCurrentValue();
        mixSmoother.getNextValue();
        if (i >= n)
            continue;
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            wet[ch][i] = s * wet[ch][i] + (1.0f - s) * dryBuffer.getSample (juce::jmin (ch, dryChannels - 1), i);
    }
}
} // namespace

void InternalPlugin::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    const juce::ScopedLock sl (getCallbackLock());

    // The fade starts again below, and the road's role may have changed since the last block.
    roadAtRest = false;
    settledRoad.valid = false;

    if (isMaster && sampleRate < oversampleBelowRate && oversamplingFactor < 3)
        oversamplingFactor = 2;

    const int factor = isMaster ? juce::jmax (1, oversamplingFactor) : 1;
    const int hostBlock = juce::jmax (1, samplesPerBlock);
    maxHostSlice = juce::jlimit (1, maxInternalBlock / factor, hostBlock);

    const double internalRate = sampleRate * factor;
    const int internalBlock = maxHostSlice * factor;
    internalSampleRate = (int) internalRate;

    const int interval = juce::jmax (1, juce::roundToInt (0.002 * internalRate));
    for (auto* node : {&inNode, &outNode})
    {
        node->prepare (internalRate, internalBlock);
        node->scopeInterval = interval;
    }

    hostSampleRate = (float) sampleRate;

    const int channels = juce::jmax (2, getTotalNumInputChannels(), getTotalNumOutputChannels());
    const bool oversampling = isMaster && factor > 1;

    // An oversampling master's work buffer only ever refers to the oversampler's channels; it owns no memory,
    // so nothing is freed when the audio thread points it there.
    if (oversampling)
        workBuffer = juce::AudioBuffer<float>();
    else if (workBuffer.getNumChannels() != channels || workBuffer.getNumSamples() != 4 * maxHostSlice)
        workBuffer.setSize (channels, 4 * maxHostSlice);

    setRateAndBufferSizeDetails (sampleRate, samplesPerBlock);

    // Modulators are evaluated every 64 samples at 48 kHz (a whole number of host samples at any rate), on a
    // clock that starts here.
    modulationStep = factor * juce::jmax (1, juce::roundToInt (sampleRate * modulationStepSeconds));
    modulationClock = hostBlockClock = transportClock = 0;
    stepFill = 0;
    stepSquares = 0.0;

    fade.reset ((int) std::floor (0.05 * internalRate));
    if (fadeGains.getNumSamples() != internalBlock)
        fadeGains.setSize (1, internalBlock);
    fade.setCurrentAndTargetValue (dryLevel);
    fadeLevelDb.store (dryLevel);

    if (dryBuffer.getNumChannels() != channels || dryBuffer.getNumSamples() != 2 * internalBlock)
        dryBuffer.setSize (channels, 2 * internalBlock);

    if (!oversampling || !needsChannelPair)
        pairBuffer.setSize (0, 0);
    else if (pairBuffer.getNumChannels() != 2 || pairBuffer.getNumSamples() != 2 * internalBlock)
        pairBuffer.setSize (2, 2 * internalBlock);

    // The blend starts where the running road aims it: a processor prepared switched off plays its dry copy
    // from the first sample, rather than gliding down from Mix and letting the effect through meanwhile.
    mixSmoother.reset ((int) std::floor (0.005 * sampleRate));
    mixSmoother.setCurrentAndTargetValue (mixTargetOf (*this));

    for (auto* midiBuffer :
         {&sliceMidi, &localMidi, &midiLearnIn, &midiLearnOut, &midiOutCollected, &pieceMidi, &piecesMidiOut})
        midiBuffer->ensureSize (midiReserveBytes);

    // Audio-rate modulation buffers are made here rather than by the first block that needs them.
    for (auto* p : params)
        if (auto* vo = p->getParam(); vo != nullptr && vo->acceptsAudioRateModulation)
            vo->clearAudioModBuffer (internalBlock);

    if (isMaster)
    {
        if (oversampling)
        {
            prepareOversamplers (juce::jmax (2, getTotalNumInputChannels(), getTotalNumOutputChannels()), maxHostSlice);
            selectOversampler (juce::jmax (1, getTotalNumInputChannels()));
        }
        else
        {
            oversampler = nullptr;
            oversamplers.clear();
        }

        oversamplingDecided = true;

        if (juce::PluginHostType().isBitwigStudio())
            DawSupportsSyncAutomation = false;

        sharedData->setInternalSampleRate ((float) internalRate);
        sharedData->deviceSetup.bufferSize = internalBlock;
    }

    prepareToPlay_internal (internalRate, internalBlock);
    preparedInternalRate = internalRate;
    preparedInternalBlock = internalBlock;
    // Once, after the effect has said its own part: a figure set before and corrected after would reach the
    // host as two changes at every prepare.
    reportLatency();
    keyboardState.reset();

    if (loadDefaultPresetOnPrepare)
    {
        juce::MessageManager::callAsync (
            [weakThis = juce::WeakReference<InternalPlugin> (this)]
            {
                auto* p = weakThis.get();
                if (p != nullptr && p->loadDefaultPresetOnPrepare && !p->presetLoadRequested
                    && p->getCurrentPresetName().isEmpty())
                    p->loadPreset (p->defaultPresetName, false);
            });
    }
}

void InternalPlugin::KeyboardWatcher::handleNoteOn (juce::MidiKeyboardState*, int, int, float)
{
    if (!mergingKeyboard)
        owner.keyboardNotesWaiting.store (true);
}

void InternalPlugin::KeyboardWatcher::handleNoteOff (juce::MidiKeyboardState*, int, int, float)
{
    if (!mergingKeyboard)
        owner.keyboardNotesWaiting.store (true);
}

void InternalPlugin::prepareOversamplers (int maxChannels, int blockSize)
{
    if (oversamplingFactor <= 1)
        oversamplingFactor = 2;

    oversampler = nullptr;
    oversamplerChannels = 0;
    oversamplers.clear();

    for (int channels = 1; channels <= juce::jmax (1, maxChannels); ++channels)
    {
        auto& made = oversamplers.emplace_back (
            std::make_unique<HalfBandOversampler> ((size_t) channels, (size_t) std::log2 (oversamplingFactor)));
        made->initProcessing ((size_t) blockSize);
    }
}

void InternalPlugin::selectOversampler (int numChannels) noexcept
{
    if (oversamplers.empty())
        return;

    const auto index = (size_t) juce::jlimit (1, (int) oversamplers.size(), numChannels) - 1;
    if (oversampler == oversamplers[index].get())
        return;

    // Like a freshly made one, it starts from silence.
    oversampler = oversamplers[index].get();
    oversampler->reset();
    oversamplerChannels = numChannels;
}

void InternalPlugin::setEffectLatency (int samples)
{
    effectLatency = juce::jmax (0, samples);
    reportLatency();
}

void InternalPlugin::reportLatency()
{
    // Every change reaches the host, and a VST3 host may hear of it only later, from the plug-in's own message
    // thread, and answer it in the middle of whatever it is doing then (Ardour invalidates its latency while
    // it starts an export). So the figure changes only where the sound's delay truly does: a master that has
    // not been prepared yet already reports the oversampler it will use at the usual rates (below
    // oversampleBelowRate), so that its first prepare there changes nothing.
    auto factor = 1;
    auto oversamplerLatency = 0.0;
    if (isMaster && oversamplingDecided)
    {
        if (oversampler != nullptr && oversamplingFactor > 1)
        {
            factor = oversamplingFactor;
            oversamplerLatency = oversampler->getLatencyInSamples();
        }
    }
    else if (isMaster)
    {
        factor = juce::jmax (2, oversamplingFactor);
        oversamplerLatency = HalfBandOversampler::latencyForStages ((size_t) std::log2 (factor));
    }

    // The effect runs at the internal rate, behind the master's oversampler; the host counts its own samples.
    setLatencySamples (juce::roundToInt (oversamplerLatency + (double) effectLatency / factor));
}

void InternalPlugin::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    if (newPlayHead == nullptr || newPlayHead == getPlayHead())
        return;

    juce::AudioProcessor::setPlayHead (newPlayHead);
}

//==============================================================================
// Inline in both of its callers: as a call, its frame would cost a quarter of it.
[[gnu::always_inline]] inline bool InternalPlugin::settledBlockHolds (const juce::AudioBuffer<float>& buffer) noexcept
{
    // With no parameter written since the last block (which took the short way), every test of that way reads
    // what it read then, save what moves without a write: asked here. Anything the full road, a prepare or a
    // change of role would change has cleared the record.
    return ParameterValueObject::valueWrites.load (std::memory_order_acquire) == settledRoad.valueWrites
           && buffer.getNumSamples() == settledRoad.numSamples && buffer.getNumChannels() == 2
           && !buffer.hasBeenCleared() && !sharedData->noAudioProcessing
           && !keyboardNotesWaiting.load (std::memory_order_relaxed)
           && !presetFadePending.load (std::memory_order_relaxed) && !mixSettlePending.load (std::memory_order_relaxed)
           && !isLoading() && inNode.staysIdle() && outNode.staysIdle();
}

//==============================================================================
// Inline in processBlock, its one caller: as a call it costs as much again as its test.
[[gnu::always_inline]] inline bool
    InternalPlugin::masterBlockAtRest (const juce::AudioBuffer<float>& buffer) const noexcept
{
    // The Mix is read every block (the host may move it at any time); a move sends the block the full way,
    // where the blend starts its ramp. No parameter's shown modulation was written since the last pass.
    return mixTargetOf (*this) == 1.0f
           && (oversampler == nullptr || oversamplingFactor <= 1 || buffer.getNumChannels() == oversamplerChannels)
           && ParameterValueObject::modulationWrites.load (std::memory_order_acquire) == committedModulationWrites;
}

void InternalPlugin::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const InBlock inBlock (blockThread);

    // A block like the last, with nothing moved since, gives only the settled effect anything to do.
    if (settledRoad.valid && noEvents (midi) && settledBlockHolds (buffer))
    {
        const NoDenormalsInBlock noDenormals;
        linksBusyThisBlock = false;
        if (processSettledBlock_internal (buffer))
            return;
    }

    if (sharedData->noAudioProcessing)
    {
        midi.clear();
        if (!buffer.hasBeenCleared())
            buffer.clear();
        return;
    }

    if (getSampleRate() <= 0.0)
        return;

    const NoDenormalsInBlock noDenormals;
    const int numSamples = buffer.getNumSamples();

    // Read before anything reads a parameter, for the settled block's test (see processSettledBlock).
    const auto valueWrites = ParameterValueObject::valueWrites.load (std::memory_order_acquire);

    // An inner processor's road, in most blocks, has nothing to do around its effect: no MIDI (nor a MIDI
    // light still decaying), no load or fade, no modulation to drive or undo, its own Mix (where it blends one)
    // full and settled, a block of one or two channels that fits one slice. Such a block takes the steps of the full
    // road that act, and no others; any of those things appearing sends the block the full way again. The part of that
    // answer held in the road's own state is found once and kept until a block takes the full road.
    //
    // The master's road at rest does the same for a stereo block: besides the above, its own Mix full and
    // settled, no modulator value left to show, and no MIDI going out (see processMasterAtRest).
    const int numChannels = buffer.getNumChannels();
    if ((roadAtRest || (roadAtRest = roadStateAtRest())) && noEvents (midi)
        && !keyboardNotesWaiting.load (std::memory_order_relaxed) && numSamples > 0 && numSamples <= maxHostSlice
        && (numChannels == 2 || (numChannels == 1 && !needsChannelPair && !isMaster)) && !buffer.hasBeenCleared()
        && !presetFadePending.load (std::memory_order_relaxed) && !isLoading()
        && (!isMaster || masterBlockAtRest (buffer))
        && (!alwaysMix || (mixTargetOf (*this) == 1.0f && !mixSettlePending.load (std::memory_order_relaxed)))
        && (!drivesMods() ||
            [this]
            {
                // A driver's list of at most one modulator, of no kind, drives nothing (none runs at audio rate).
                // The lists' copies are refreshed only after an edit (asked here first, without the call); the
                // master takes the full road for that block, as what it shows may have changed with them.
                if (modsDirty.load (std::memory_order_acquire) != 0)
                {
                    if (isMaster)
                        return false;
                    refreshModSnapshots();
                }
                return !hasModulationToDrive() && modSnapshot.audioFollowers == 0;
            }()))
    {
        if (isMaster)
        {
            processMasterAtRest (buffer, midi);
            return;
        }

        // The effect and the nodes see the channels through a view of their own, as on the full road, so
        // that a clear they make marks only that view and never the owner's. The view of the last block
        // serves again while it refers to the same channels for the same length and nothing has cleared it.
        auto& work = viewOf (buffer, roadView);
        const bool inIdle = inNode.processAudio (work);

        // A road that blends its own Mix has just seen that Mix full, and its smoother stands settled at full
        // (the road's state is at rest): keepInputForOwner would find the Mix full without asking again, and
        // only empty a copy left from a block that took the full road.
        if (ownerMixesDry && !alwaysMix)
            keepInputForOwner (*this, work);
        else if (ownerMixesDry && dryBuffer.getNumSamples() != 0)
            storeInputForOwner (*this, work, true);

        // The list of moved parameters is empty already (the road's state is at rest).
        linksBusyThisBlock = false;

        // Nothing the effect adds to its MIDI reaches the owner's.
        if (!noEvents (localMidi))
            localMidi.data.clearQuick();
        effectSettled = false;
        processBlock_internal (work, localMidi);
        if (drivesMods())
            passModulationClock (work.getNumSamples());

        // The fade's level needs no store: only the full road moves the fade, its last block left the level
        // where the fade stood, and the road's state at rest says that is 0 dB.
        const bool outIdle = outNode.processAudio (work);

        // The next block, with no parameter written, takes this way again and does only what the settled
        // effect does, unless something that moves without a write moved (processSettledBlock asks that).
        // An owner that blends this road reads no input from it when its copy stands empty at a settled full Mix.
        // Most effects never call a block settled, and pay only the one store.
        if (effectSettled)
            settledRoad = {mayCallBlocksSettled() && inIdle && outIdle && numChannels == 2 && noEvents (localMidi)
                               && (!ownerMixesDry || dryBuffer.getNumSamples() == 0),
                           numSamples, valueWrites};
        else
            settledRoad.valid = false;
        return;
    }

    processBlockFully (buffer, midi);
}

void InternalPlugin::processBlockFully (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const int numSamples = buffer.getNumSamples();

    // The full road may change any of the state the short way depends on.
    roadAtRest = false;
    settledRoad.valid = false;

    // The keyboard state merges under a blocking lock, so it is asked only when it has something to do.
    if (!noEvents (midi)
        || (keyboardNotesWaiting.load (std::memory_order_relaxed) && keyboardNotesWaiting.exchange (false)))
    {
        mergingKeyboard = true;
        keyboardState.processNextMidiBuffer (midi, 0, numSamples, true);
        mergingKeyboard = false;
    }

    if (!noEvents (midi))
        countHeldNotes (midi);

    // Until a master moves it, the shared transport holds the position of this block's start.
    hostBlockClock = transportClock = modulationClock;

    if (numSamples <= maxHostSlice)
    {
        processSlice (buffer, midi);
        return;
    }

    midiOutCollected.clear();

    for (int start = 0; start < numSamples; start += maxHostSlice)
    {
        const int length = juce::jmin (maxHostSlice, numSamples - start);
        juce::AudioBuffer<float> slice (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, length);

        sliceMidi.clear();
        sliceMidi.addEvents (midi, start, length, -start);
        processSlice (slice, sliceMidi);
        midiOutCollected.addEvents (sliceMidi, 0, length, start);
    }

    midi.clear();
    midi.addEvents (midiOutCollected, 0, -1, 0);
}

bool InternalPlugin::processSettledBlock (juce::AudioBuffer<float>& buffer)
{
    if (!settledRoad.valid)
        return false;

#if JUCE_USE_SSE_INTRINSICS
    // Inside the owner's block, whose road has set flush-to-zero and denormals-are-zero already.
    jassert ((_mm_getcsr() & flushModes) == flushModes);
#endif
    const InBlock inBlock (blockThread);
    if (!settledBlockHolds (buffer))
        return false;

    linksBusyThisBlock = false;
    return processSettledBlock_internal (buffer);
}

bool InternalPlugin::roadStateAtRest() const noexcept
{
    // A processor that drives no modulators never fills its snapshot: an empty one stays empty. One that blends
    // its own Mix has nothing to blend while that Mix stands settled at full (its target is asked every block).
    const bool atRest = (!alwaysMix || (!mixSmoother.isSmoothing() && mixSmoother.getCurrentValue() == 1.0f))
                        && midiInLevel == 0.0f && noEvents (midiLearnIn) && noEvents (midiLearnOut)
                        && touchedParams.isEmpty() && previouslyTouchedParams.isEmpty()
                        && fade.getCurrentValue() == 0.0f && !fade.isSmoothing()
                        && (drivesMods() || modSnapshot.mods.isEmpty());
    if (!isMaster)
        return atRest;

    // The master also blends its own Mix (settled at full), shows its modulators' values (none to show, and
    // its first pass over its parameters made), and sends MIDI out (none, and the light dark).
    return atRest && !mixSmoother.isSmoothing() && mixSmoother.getCurrentValue() == 1.0f
           && metaModSnapshot.mods.isEmpty() && modSnapshot.audioFollowers == 0 && modulationCommitted
           && midiOutLevel == 0.0f && noEvents (localMidi);
}

void InternalPlugin::moveTransport (int hostSamples)
{
    if (auto* hostPlayHead = getPlayHead())
    {
        if (wrapperType == wrapperType_Standalone || !followHostTransport)
        {
            // Moved on past this slice: the position stands where the slice ends.
            sharedData->playHead.moveMarkers (hostSamples, hostSampleRate);
            transportClock = modulationClock + (juce::int64) hostSamples * juce::jmax (1, oversamplingFactor);
        }
        else
        {
            // The host's position is where its block began, whichever slice of it this is.
            sharedData->playHead.updateFromDAW (hostPlayHead);
            transportClock = hostBlockClock;
        }
    }
}

void InternalPlugin::processMasterAtRest (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // The steps of processSlice that act on such a block, in its order: the block taken up to the internal
    // rate (or worked on where it lies), the input stage, the transport, the effect, the limiter, the output
    // stage, and the block taken down again.
    const int hostSamples = buffer.getNumSamples();
    const bool oversampling = oversamplingFactor > 1 && oversampler != nullptr;

    juce::AudioBuffer<float>* work = &workBuffer;
    if (oversampling)
    {
        juce::dsp::AudioBlock<float> hostBlock (buffer);
        upsampledBlock = oversampler->processSamplesUp (hostBlock);
        viewOfPair (upsampledBlock.getChannelPointer (0), upsampledBlock.getChannelPointer (1),
                    (int) upsampledBlock.getNumSamples(), workBuffer);
    }
    else
    {
        work = &viewOf (buffer, roadView);
    }

    const int n = work->getNumSamples();
    inNode.processAudio (*work);
    hostBlockClock = modulationClock;
    moveTransport (hostSamples);

    // The lists of moved parameters are empty already (the road's state is at rest), and so is the MIDI the
    // effect is handed.
    linksBusyThisBlock = false;
    processBlock_internal (*work, localMidi);
    passModulationClock (n);

    fadeLevelDb.store (fade.getCurrentValue(), std::memory_order_relaxed);

    limiter->process (*work);

    // An effect that sends MIDI lights the output meter, and the next blocks take the full road until it is dark.
    if (!noEvents (localMidi))
    {
        processMidiOut (midi, localMidi, n);
        roadAtRest = false;
    }

    outNode.processAudio (*work);

    if (oversampling)
    {
        juce::dsp::AudioBlock<float> hostBlock (buffer);
        oversampler->processSamplesDown (hostBlock);
    }
}

void InternalPlugin::processSlice (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const int hostSamples = buffer.getNumSamples();
    const bool oversampling = isMaster && oversamplingFactor > 1 && oversampler != nullptr;

    // An effect that reads channels 0 and 1 as a pair gets both from a mono block: the one input channel
    // copied twice, and only channel 0 written back at the end.
    const bool pairMono = needsChannelPair && buffer.getNumChannels() == 1;

    // At the host's rate a block of one or two channels is worked on where it lies: a copy in and out again
    // would carry the same samples through the same steps.
    const bool inPlace =
        !oversampling && !pairMono && juce::isPositiveAndBelow (buffer.getNumChannels(), 3) && !buffer.hasBeenCleared();
    auto& work = inPlace ? viewOf (buffer, roadView) : workBuffer;

    if (!oversampling)
    {
        if (pairMono)
            copyToChannelPair (workBuffer, buffer.getReadPointer (0), hostSamples, buffer.hasBeenCleared());
        else if (!inPlace)
            workBuffer.makeCopyOf (buffer, true);
    }
    else
    {
        if (buffer.getNumChannels() != oversamplerChannels)
            selectOversampler (buffer.getNumChannels());

        juce::dsp::AudioBlock<float> hostBlock (buffer);
        upsampledBlock = oversampler->processSamplesUp (
            hostBlock.getSubsetChannelBlock (0, juce::jmin (hostBlock.getNumChannels(), oversampler->numChannels)));

        const int channels = juce::jmin ((int) upsampledBlock.getNumChannels(), (int) std::size (upsampledChannels));
        const int upsampledSamples = (int) upsampledBlock.getNumSamples();

        if (pairMono && upsampledSamples <= pairBuffer.getNumSamples())
        {
            // The oversampler owns a single channel; the pair lives in a buffer of its own.
            for (int ch = 0; ch < 2; ++ch)
                juce::FloatVectorOperations::copy (pairBuffer.getWritePointer (ch),
                                                   upsampledBlock.getChannelPointer (0), upsampledSamples);

            workBuffer.setDataToReferTo (pairBuffer.getArrayOfWritePointers(), 2, upsampledSamples);
        }
        else
        {
            for (int ch = 0; ch < channels; ++ch)
                upsampledChannels[ch] = upsampledBlock.getChannelPointer ((size_t) ch);

            workBuffer.setDataToReferTo (upsampledChannels, channels, upsampledSamples);
        }
    }

    const int n = work.getNumSamples();
    if (n == 0)
        return;

    inNode.processAudio (work);

    if (isMaster)
        moveTransport (hostSamples);

    copyMidi (midi, localMidi);

    // A block without MIDI after a quiet one changes nothing there (most blocks of most roads).
    if (!noEvents (midi) || midiInLevel != 0.0f || !noEvents (midiLearnIn) || !noEvents (midiLearnOut))
        processMidi (work, midi);

    // Read once, so that the dry copy and the fade target agree even if a load starts mid-block.
    const bool loadingNow = isLoading();

    // A preset load waiting to restore fades the wet signal out first; a running restore cuts it at once.
    fade.setTargetValue (loadingNow || presetFadePending.load (std::memory_order_relaxed) ? dryLevel : 0.0f);
    const bool fading = fade.isSmoothing() || fade.getCurrentValue() != 0.0f;

    // The Mix of a road that blends its own block is read once, so that the dry copy and the blend agree.
    const bool blendsOwnMix = alwaysMix || isMaster;
    if (mixSettlePending.load (std::memory_order_relaxed)
        && mixSettlePending.exchange (false, std::memory_order_acquire))
        mixSmoother.setCurrentAndTargetValue (mixTargetOf (*this));
    const float mixTarget = blendsOwnMix ? mixTargetOf (*this) : 1.0f;
    const bool mixHearsDry =
        blendsOwnMix && (mixTarget != 1.0f || mixSmoother.isSmoothing() || mixSmoother.getCurrentValue() != 1.0f);

    // The block's input is kept for whoever blends with it: this road's own Mix below while it is not fully
    // wet, an owner through mixToBuffer after the stage's block (no owner runs a master's road), and the load
    // fade. A road whose owner never blends it (a generator) and that is not fading needs no copy.
    if (mixHearsDry || fading)
        dryBuffer.makeCopyOf (work, true);
    else if (ownerMixesDry && !isMaster)
        keepInputForOwner (*this, work);

    if (!loadingNow && drivesMods())
    {
        // Modulators move their parameters at steps of the road's own clock (see InternalPluginModSteps.cpp).
        driveModulatedEffect (work, midi, hostSamples);

        if (mixHearsDry && !isSaving() && dryBuffer.getNumChannels() > 0)
            blendWithDry (*this, work, mixTarget);
    }
    else if (!loadingNow)
    {
        // A road that drives no modulators only starts its block's list of moved parameters afresh.
        touchedParams.clearQuick();
        linksBusyThisBlock = false;

        // Only a processor that drives its own modulators fills the snapshot; an empty one leaves the audio
        // followers nothing to do.
        const bool anyMods = !modSnapshot.mods.isEmpty();
        if (anyMods)
            processAudioMods (work);

        copyMidi (midi, localMidi);
        processBlock_internal (work, localMidi);

        if (anyMods || modSnapshot.audioFollowers != 0)
            resetAudioModDisplays (n);

        // The load test was made above, for the whole block. A Mix full and settled at the start of the block
        // (nothing since has moved this road's smoother) leaves the blend nothing to do, the target included.
        if (mixHearsDry && !isSaving() && dryBuffer.getNumChannels() > 0)
            blendWithDry (*this, work, mixTarget);
    }
    else
    {
        keepDryInTimeWhileLoading (work);
        if (drivesMods())
            passModulationClock (n);
    }

    // The fade moves sample by sample, so where it stands at any sample does not depend on how the host
    // cut its blocks; a block at full level (the rule) costs nothing here.
    if (fading && dryBuffer.getNumChannels() > 0 && fadeGains.getNumSamples() > 0)
    {
        auto* gains = fadeGains.getWritePointer (0);
        const int dryChannels = dryBuffer.getNumChannels();

        for (int start = 0; start < n; start += fadeGains.getNumSamples())
        {
            const int length = juce::jmin (fadeGains.getNumSamples(), n - start);
            // Each sample takes the level the fade has reached when it arrives, then the fade moves on.
            for (int i = 0; i < length; ++i)
            {
                gains[i] = fadeGain (fade.getCurrentValue());
                fade.getNextValue();
            }

            for (int ch = 0; ch < work.getNumChannels(); ++ch)
            {
                auto* wet = work.getWritePointer (ch, start);
                const auto* dry = dryBuffer.getReadPointer (juce::jmin (ch, dryChannels - 1), start);
                for (int i = 0; i < length; ++i)
                    wet[i] = dry[i] + gains[i] * (wet[i] - dry[i]);
            }
        }
    }

    // The load-save thread waits on this level; it never reads the smoother itself.
    fadeLevelDb.store (fade.getCurrentValue(), std::memory_order_relaxed);

    // No parameter moved now or in the last block: nothing to write back (most roads, most blocks). A driver
    // writes back at the end of each step of its clock, and while loading gives every parameter back here.
    if ((loadingNow || !drivesMods()) && (!touchedParams.isEmpty() || !previouslyTouchedParams.isEmpty()))
        renderMods();

    if (isMaster)
    {
        // The commit only copies an offset that moved; asking first spares a call per parameter per block, and
        // a pass is needed at all only after some offset or visual value was written since the last one. The
        // count is read before the pass, so a write that lands during it brings the pass back next block.
        const auto modulationWrites = ParameterValueObject::modulationWrites.load (std::memory_order_acquire);
        if (!modulationCommitted || modulationWrites != committedModulationWrites)
        {
            for (auto* p : params)
                if (auto* vo = p->getParam(); vo != nullptr && vo->visualModValue.load() != vo->modulationOffset.load())
                    vo->commitVisualModulation (n);

            committedModulationWrites = modulationWrites;
            modulationCommitted = true;
        }

        for (int i = 0; i < metaModSnapshot.mods.size(); ++i)
            if (auto mod = metaModSnapshot.mods[i])
                commitMetaVisualModulation (*mod, n);

        limiter->process (work);

        // No MIDI in or out and the light already dark: the pass would only clear an empty buffer.
        if (!noEvents (midi) || !noEvents (localMidi) || midiOutLevel != 0.0f)
            processMidiOut (midi, localMidi, n);
    }

    outNode.processAudio (work);

    if (!oversampling)
    {
        // Worked on in place, the block already holds the result.
        const int workChannels = inPlace ? 0 : work.getNumChannels();
        for (int ch = 0; ch < buffer.getNumChannels() && workChannels > 0; ++ch)
            buffer.copyFrom (ch, 0, work, ch % juce::jmin (2, workChannels), 0, n);
    }
    else
    {
        // The oversampler writes every channel it has; only those beyond it are left to clear.
        const int written = juce::jmin (buffer.getNumChannels(), (int) oversampler->numChannels);
        for (int ch = written; ch < buffer.getNumChannels(); ++ch)
            buffer.clear (ch, 0, hostSamples);

        if (work.getNumChannels() > 0 && work.getReadPointer (0) != upsampledBlock.getChannelPointer (0))
            juce::FloatVectorOperations::copy (upsampledBlock.getChannelPointer (0), work.getReadPointer (0),
                                               juce::jmin (n, (int) upsampledBlock.getNumSamples()));

        juce::dsp::AudioBlock<float> hostBlock (buffer);
        auto downBlock = hostBlock.getSubsetChannelBlock (0, (size_t) written);
        oversampler->processSamplesDown (downBlock);
    }
}

void InternalPlugin::copyToChannelPair (juce::AudioBuffer<float>& pair, const float* source, int numSamples,
                                        bool sourceIsClear)
{
    // The pair buffer's memory is allocated at prepare for at least two channels of the longest slice.
    if (pair.getNumChannels() != 2 || pair.getNumSamples() != numSamples)
        pair.setSize (2, numSamples, false, false, true);

    for (int ch = 0; ch < 2; ++ch)
    {
        if (sourceIsClear)
            juce::FloatVectorOperations::clear (pair.getWritePointer (ch), numSamples);
        else
            juce::FloatVectorOperations::copy (pair.getWritePointer (ch), source, numSamples);
    }
}

void InternalPlugin::mixToBuffer (juce::AudioBuffer<float>& buffer)
{
    // The road kept no input: it saw the Mix full and settled when the block began. A move since then is
    // taken up by the next block, whose road keeps the input for it. (Asked first: it needs no virtual call,
    // and it is the answer for most blocks of most stages.)
    if (dryBuffer.getNumChannels() == 0 || dryBuffer.getNumSamples() < buffer.getNumSamples() || isLoading()
        || isSaving())
        return;

    blendWithDry (*this, buffer, mixTargetOf (*this));
}
