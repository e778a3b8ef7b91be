/*
 * Sets the compressor up for the audio thread and keeps its reported latency and stored scene in
 * step with its settings. The constructor registers the parameters and creates the queues;
 * prepareToPlay_internal then sizes the rings and work buffers for the sample rate and restarts
 * the running state. Until that has run, preparedRate is 0 and a parameter change leaves the
 * latency alone. The detector's EQ is a held member, so the play head, the preparation and the
 * scene are handed on to it from here.
 */
#include "effects/CompressorProcessor.h"

#include "core/PluginTypes.h"
#include "effects/ReferenceParam.h"

#include <cmath>

namespace
{
constexpr int historyQueueSize = 4096;
constexpr int levelQueueSize = 1024;

// Off is a single arrow pointing down; on adds a second one slanting in towards it from the right,
// from (22, 6) to (14, 10).
juce::Path sideChainIcon (bool on)
{
    juce::Path p;
    p.addArrow ({10.0f, 0.0f, 10.0f, 20.0f}, 1.0f, 5.0f, 4.0f);
    if (on)
    {
        p.startNewSubPath (22.0f, 0.0f);
        p.lineTo (22.0f, 6.0f);
        p.addArrow ({22.0f, 6.0f, 14.0f, 10.0f}, 1.0f, 5.0f, 4.0f);
    }
    return p;
}
} // namespace

// The order of the params.add calls is the numbering in ParamIndex: getParam looks a parameter up
// by position, without a bounds check, so a parameter added out of turn would shift the ones after
// it.
CompressorProcessor::CompressorProcessor()
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true)
                          .withInput ("Sidechain", juce::AudioChannelSet::stereo(), true))
{
    pluginType = COMPRESSOR;
    needsChannelPair = true;
    // Gives the ring a length above zero from the start; prepareToPlay_internal replaces it with
    // half a second at the real rate.
    lookaheadBuffer.setSize (2, 441);
    lookaheadBuffer.clear();

    params.add (makeReferenceTo (enabledParam));
    params.add (makeReferenceTo (mixParam));
    mixParam.updateValue (1.0f, false, 0.0);

    // `initial` is the value a new compressor starts at, set by the loop further down. It is
    // separate from the parameter's default: Attack starts at 1 ms but its default is 5 ms.
    struct Spec
    {
        const char* name;
        float low, high;
        const char* units;
        float initial;
    };

    // One row per parameter from preGainIndex on, in enum order. The 17 rows fill indices 2 to 18,
    // which leaves 19 for the EQ switch added afterwards.
    const Spec specs[]{
        {"PreGain", 0.0f, 20.0f, "dB", 0.0f},
        {"Threshold", -60.0f, 0.0f, "dB", -15.0f},
        {"Ratio", 0.1f, 1.0f, "", 0.5f},
        {"Attack", 0.01f, 400.0f, "ms", 1.0f},
        {"Release", 0.1f, 5000.0f, "ms", 50.0f},
        {"Knee", 0.0f, 1.0f, "", 0.5f},
        {"Lookahead", 0.0f, 10.0f, "ms", 0.0f},
        {"PostGain", -80.0f, 24.0f, "dB", 0.0f},
        {"AutoMakeup", 0.0f, 1.0f, "", 0.0f},
        {"Sidechain", 0.0f, 1.0f, "", 0.0f},
        {"Mid Side Mode", 0.0f, 4.0f, "", 0.0f},
        {"Stereo Link", 0.0f, 100.0f, "%", 0.0f},
        {"AutoRelease", 0.0f, 1.0f, "", 0.0f},
        {"Use Peak", 0.0f, 1.0f, "", 0.0f},
        {"Soft Clip", 0.0f, 100.0f, "%", 0.0f},
        {"Saturation", 0.0f, 100.0f, "%", 0.0f},
        {"TanH Saturation", 0.0f, 100.0f, "%", 0.0f},
    };

    for (const auto& s : specs)
    {
        auto* p = params.add (new MidiParam (s.name, juce::NormalisableRange<float> (0.0f, 1.0f)));
        p->setMaxRange (s.low, s.high);
        p->setRange (s.low, s.high);
        p->setUnits (s.units);
        p->setDefaultValue (0.0f, true);
    }

    auto& threshold = getParam (thresholdIndex);
    threshold.setDefaultValue (-12.0f, false);

    getParam (attackIndex).setSkewFactor (0.1);
    getParam (attackIndex).setDefaultValue (5.0f, false);
    // Puts 500 ms at the middle of the control, which gives short releases more of its travel.
    // PostGain gets the same below with 0 dB, as the plain middle of -80 to 24 would be -28 dB.
    getParam (releaseIndex).setSkewFactorFromMidPoint (500.0);
    getParam (releaseIndex).setDefaultValue (100.0f, false);
    getParam (kneeIndex).setDefaultValue (0.5f, true);
    getParam (postGainIndex).setSkewFactorFromMidPoint (0.0);
    getParam (postGainIndex).setDefaultValue (0.0f, false);
    getParam (usePeakIndex).setDefaultValue (1.0f, true);

    // Two parameters end up being called "Auto", so code has to tell them apart by index, not by
    // name.
    for (const auto& [index, shortName] :
         {std::pair{preGainIndex, "Pre"}, std::pair{postGainIndex, "Post"}, std::pair{autoMakeupIndex, "Auto"},
          std::pair{autoReleaseIndex, "Auto"}, std::pair{usePeakIndex, "Peak"}})
        getParam (index).setName (shortName, false);

    // The signal path reads these four as switches: three count as on at any value but 0,
    // automatic make-up only at exactly 1.
    for (const auto index : {autoMakeupIndex, sidechainIndex, autoReleaseIndex, usePeakIndex})
        getParam (index).midiMode = MidiParam::toggleMode;

    getParam (autoMakeupIndex).getParam()->setColor (juce::Colours::purple, false);
    getParam (autoReleaseIndex).getParam()->setColor (juce::Colours::purple, false);
    getParam (usePeakIndex).getParam()->setColor (juce::Colours::whitesmoke, false);
    getParam (softClipIndex).getParam()->setColor (juce::Colours::yellow, false);
    getParam (sidechainIndex).getParam()->setIconPath (sideChainIcon (false));
    getParam (sidechainIndex).getParam()->setOnIconPath (sideChainIcon (true));

    // Created, saved and shown, but no part of the signal path reads them.
    for (const auto index : {softClipIndex, saturationIndex, tanhSaturationIndex})
        getParam (index).setEnabled (false);

    // Row and index differ by preGainIndex: Lookahead, index 8, takes its value from row 6.
    for (int i = preGainIndex; i < enableEQIndex; ++i)
    {
        const auto& s = specs[i - preGainIndex];
        getParam ((ParamIndex) i).setParamValue (s.initial);
    }

    // Under a name of its own: every processor's enable parameter has one identifier, under which the EQ's switch
    // and the compressor's own would be saved into one key and restored as one value. The reference takes the
    // enable parameter's save class, meant for a switch the processor saves itself; this one is a setting of the
    // compressor's scene.
    auto* eqSwitch = new MidiParam ("Enable EQ", sideChainEQ.enabledParam);
    eqSwitch->saveClass = 0;
    params.add (eqSwitch);
    sideChainEQ.enabledParam.setParamValue (0.0f);
    sideChainEQ.loadDefaultPresetOnPrepare = false;
    sideChainEQ.limitsOutput = false;

    // The audio thread writes to the queues without a null check, so they have to exist before the
    // first block.
    inHistoryQueue = new LockFreeQueue();
    outHistoryQueue = new LockFreeQueue();
    gainReductionQueue = new LockFreeQueue();
    inputLevelQueue = new LockFreeQueue();
    outputLevelQueue = new LockFreeQueue();
    for (auto* q : {inHistoryQueue.get(), outHistoryQueue.get(), gainReductionQueue.get()})
        q->setTotalSize (historyQueueSize);
    for (auto* q : {inputLevelQueue.get(), outputLevelQueue.get()})
        q->setTotalSize (levelQueueSize);

    threshold.setParamValue (-15.0f);
    initParams();
}

CompressorProcessor::~CompressorProcessor()
{
    // Saving has to happen in this destructor, while the members still exist: a virtual call from
    // a base class destructor would no longer reach this class's saveScene.
    saveSettingsAtTeardown();
    for (auto* p : params)
        p->removeListener (this);
}

bool CompressorProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    if (!InternalPlugin::isBusesLayoutSupported (layouts))
        return false;

    // Input bus 1 is the side chain. It may be off, mono or stereo; the signal path reads a mono
    // one for both detector channels.
    if (layouts.inputBuses.size() > 1)
    {
        const auto side = layouts.getChannelSet (true, 1);
        return side.isDisabled() || side == juce::AudioChannelSet::mono() || side == juce::AudioChannelSet::stereo();
    }
    return true;
}

void CompressorProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    InternalPlugin::setPlayHead (newPlayHead);
    sideChainEQ.setPlayHead (newPlayHead);
}

void CompressorProcessor::prepareToPlay_internal (double sampleRate, int blockSize)
{
    preparedRate = sampleRate;
    // Half a second, 24000 samples at 48 kHz, where the longest look-ahead of 10 ms takes 480. The
    // signal path writes a whole block before it reads the delayed one, so block and look-ahead
    // together must fit in the ring.
    const auto ringLength = (int) (0.5 * sampleRate);
    if (ringLength != lookaheadBuffer.getNumSamples())
    {
        // At least one sample, because the signal path takes positions modulo the ring's length.
        lookaheadBuffer.setSize (2, juce::jmax (1, ringLength));
        lookaheadBuffer.clear();
    }
    lookaheadWritePos = 0;
    // The longest delay given here equals the upper limit in lookaheadSamples, so the dry copy can
    // follow whatever look-ahead that returns.
    dryAlignment.prepare (juce::jmax (1, ringLength) - 1, juce::jmax (1, blockSize));
    // Taken from the parameter so that the first block of an enabled compressor does not count as
    // switching on, which would reset the dry line.
    wasEnabled = enabledParam.getParamValue() != 0.0f;

    sideChainEQ.prepareToPlay (sampleRate, blockSize);

    const auto block = juce::jmax (1, blockSize);
    // Sized here so that the setSize calls in the signal path, which avoid reallocating, need no
    // new memory for blocks up to this size.
    for (auto* b : {&detectorBuffer, &delayedInput, &midSideBuffer, &meterLevels})
    {
        b->setSize (2, block);
        b->clear();
    }
    for (auto* b : {&makeUpInput, &makeUpRamp})
    {
        b->setSize (1, block);
        b->clear();
    }
    for (auto& g : gainArrays)
    {
        g.ensureStorageAllocated (block);
        g.resize (block);
    }

    // The meter and detector windows change on the audio thread later; their rings are grown here.
    const auto window = juce::jmax (1, (int) (sampleRate / 1000.0));
    for (auto* meter : {&inputMeter, &outputMeter, &detectorRMS[0], &detectorRMS[1]})
        meter->reserve (juce::jmax (1024, window));
    for (auto& d : detectorRMS)
        d.setWinSize (window);

    // The input gain starts where its parameter stands, not gliding up from silence.
    preGainSmoother.reset (usualBlock);
    const auto preGainDb = getParam (preGainIndex).getParamValue();
    preGainSmoother.setCurrentAndTargetValue (preGainDb > -100.0f ? std::pow (10.0f, preGainDb / 20.0f) : 0.0f);
    makeUpSmoother.reset ((int) std::floor (0.2 * sampleRate));
    // Jumps to the target already held, so a make-up factor reached before a new preparation
    // carries on without a glide.
    makeUpSmoother.setCurrentAndTargetValue (makeUpSmoother.getTargetValue());
    // Sums and phase belong together: sums left over at phase 0 would count older samples into the
    // next window.
    makeUpInputSquares = makeUpOutputSquares = 0.0;
    makeUpPhase = 0;
    for (int ch = 0; ch < 2; ++ch)
    {
        detectorPhase[ch] = 0;
        heldLevel[ch] = 0.0f;
        crestRelease[ch] = 0.0f;
    }

    // Comes last because the look-ahead in samples depends on both preparedRate and the ring's
    // length.
    updateLatency();
}

int CompressorProcessor::lookaheadSamples() const
{
    const auto ringLength = lookaheadBuffer.getNumSamples();
    // Fractions are cut off: 5 ms at 44.1 kHz is 220.5 and gives 220. The limit stays one below
    // the ring's length, since a delay of the full length would wrap round to the write position
    // and read as no delay.
    const auto samples = (int) (getParam (lookaheadIndex).getParamValue() * preparedRate * 0.001);
    return juce::jlimit (0, juce::jmax (0, ringLength - 1), samples);
}

void CompressorProcessor::updateLatency()
{
    // Switched off, the input passes as it came, without the look-ahead.
    setEffectLatency (enabledParam.getParamValue() != 0.0f ? lookaheadSamples() : 0);
}

// Does not look at which parameter moved; the latency depends on two of them, the enable switch
// and Lookahead, and is simply worked out again. Before preparation the call returns without
// notifying listeners either.
void CompressorProcessor::parameterValueChanged (int, float)
{
    if (!(preparedRate > 0.0))
        return;

    updateLatency();
    sendChangeMessage();
}

// Builds the curve from the parameters on every call. For many levels, work the terms out once and
// use getGainTargetFast, which takes the level already in dB and reads only the mode itself.
float CompressorProcessor::getGainTargetFor (float level) const
{
    const auto curve =
        CompressorGainComputer::make (getParam (thresholdIndex).getParamValue(), getParam (ratioIndex).getParamValue(),
                                      getParam (kneeIndex).getParamValue(), mode.load());
    return curve.gainChangeDb (CompressorGainComputer::levelToDb (level));
}

float CompressorProcessor::getGainTargetFast (float level, float threshold, float ratio, float kneeWidth,
                                              float kneeStart, float kneeEnd) const
{
    return CompressorGainComputer::gainChangeDb (level, threshold, ratio, kneeWidth, kneeStart, kneeEnd, mode.load());
}

float CompressorProcessor::getSaturationGain() const
{
    // With Threshold at -15 dB in its range of -60 to 0, the normalised value is 0.75, so a Ratio
    // of 0.5 gives 0.25 x 0.5 = 0.125.
    return (1.0f - getParam (thresholdIndex).getParamValueProp()) * getParam (ratioIndex).getParamValue();
}

//==============================================================================
void CompressorProcessor::saveScene (juce::ValueTree tree)
{
    // These four are plain atomics, not parameters, so they are stored by hand. The EQ receives
    // the same tree, so their names must not clash with its own.
    tree.setProperty ("compressorMode", mode.load(), nullptr);
    tree.setProperty ("midCompBy", midCompBy.load(), nullptr);
    tree.setProperty ("sideCompBy", sideCompBy.load(), nullptr);
    tree.setProperty ("useMidSideMode", useMidSideMode.load(), nullptr);
    sideChainEQ.saveScene (tree);
}

void CompressorProcessor::loadScene (juce::ValueTree tree)
{
    // Outside input: a mode the compressor does not know falls back to compressing downwards.
    const auto storedMode = (int) tree.getProperty ("compressorMode", 0);
    // The check relies on compressDown being the lowest mode and expandUp the highest; a mode
    // added outside that span would be loaded as compressDown.
    mode = storedMode >= compressDown && storedMode <= expandUp ? storedMode : compressDown;
    // Needs no range check: the signal path applies a detector channel's gain only for 0 or 1, and
    // any other value leaves the mid, or the side for sideCompBy, at its own level.
    midCompBy = (int) tree.getProperty ("midCompBy", 0);
    sideCompBy = (int) tree.getProperty ("sideCompBy", 0);
    useMidSideMode = (bool) tree.getProperty ("useMidSideMode", false);
    sideChainEQ.loadScene (tree);
}
