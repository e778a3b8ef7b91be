/*
 * Distorts a block by driving it, optionally fattening it, adding the output of several parallel
 * shapers and removing DC, then passes it through an equaliser, a compressor and a final gain. The
 * work is done in mainBuffer, and the result is copied back at the end. The equaliser and
 * compressor are complete member processors whose settings are listed here by reference, so each
 * reads its own parameters while it runs. Shaper levels and fatten move on ramps, and the two
 * gains through StageGain, to avoid jumps. Preparation must come first, because it sizes the
 * buffers and sets the coefficients and ramp lengths.
 */
#include "effects/OverdriveProcessor.h"

#include "core/PluginTypes.h"
#include "effects/ReferenceParam.h"
#include "parameters/ParameterValueObject.h"

#include <cmath>

namespace
{
constexpr float driveLow = -100.0f, driveHigh = 24.0f;

/** One unit of gain per 20 ms at most, as the framework's input and output stages move theirs. */
constexpr double gainSlewSeconds = 0.02;

// 0 dB is exactly unity; -100 dB and below is silence.
float decibelsToGain (float dB) { return dB == 0.0f ? 1.0f : dB > -100.0f ? std::pow (10.0f, 0.05f * dB) : 0.0f; }

/** A gain parameter of this effect's own, under the identifier and name it has always had; audio-rate
    modulators may drive it, as they could when it was a stage's Volume. */
MidiParam* makeGain (const char* identifier, const char* shownName)
{
    auto* gain = new MidiParam (identifier, juce::NormalisableRange<float> (0.0f, 1.0f));
    gain->setName (shownName, true);
    // StageGain::process looks for per-sample values only on parameters that carry this flag.
    gain->getParam()->acceptsAudioRateModulation = true;
    return gain;
}
} // namespace

OverdriveProcessor::OverdriveProcessor()
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    enabledParam.setParamValue (0.0f);
    pluginType = OVERDRIVE;
    needsChannelPair = true;

    // Parameters are looked up by ParamIndex, so the order in which they are added here has to
    // follow that enum.
    params.add (makeReferenceTo (enabledParam));
    params.add (makeReferenceTo (mixParam));
    mixParam.updateValue (1.0f, false, 0.0);

    params.add (makeGain ("PreGain", "Drive"));
    // Comes after the add above, because it finds the drive parameter by its index.
    setDriveShape();
    getParam (driveIndex).setParamValue (0.0f);

    auto* fattenParam = params.add (new MidiParam ("Fatten", juce::NormalisableRange<float> (0.0f, 1.0f)));
    fattenParam->setRange (0.0f, 100.0f);
    fattenParam->setUnits ("%");
    // Gives the lower quarter of the range half of the knob's travel.
    fattenParam->setSkewFactorFromMidPoint (25.0);
    fattenParam->setParamValue (0.0f);

    // Listed in shaper order: processBlock_internal reads the level of shaper s at distBIndex + s.
    for (const auto* name : {"Dist B", "Dist C", "Dist D", "Dist E"})
    {
        auto* level = params.add (new MidiParam (name, juce::NormalisableRange<float> (0.0f, 1.0f)));
        level->setRange (0.0f, 100.0f);
        level->setUnits ("%");
        level->setParamValue (0.0f);
    }

    const std::pair<MidiParam*, const char*> members[]{
        {multiBandEQ.params[MultiBandEQProcessor::lowIndex], "Lo"},
        {multiBandEQ.params[MultiBandEQProcessor::midIndex], "Mid"},
        {multiBandEQ.params[MultiBandEQProcessor::midHiIndex], "Mid-Hi"},
        {multiBandEQ.params[MultiBandEQProcessor::hiIndex], "Hi"},
        {&compressor.getParam (CompressorProcessor::thresholdIndex), "Threshold"},
        {&compressor.getParam (CompressorProcessor::ratioIndex), "Ratio"},
        {&compressor.getParam (CompressorProcessor::attackIndex), "Attack"},
        {&compressor.getParam (CompressorProcessor::releaseIndex), "Release"},
    };
    for (const auto& [target, shownName] : members)
        params.add (makeReferenceTo (*target, shownName));

    // Post Gain keeps the travel its knob has always had: that of the output stage's Volume (-12 dB at the
    // middle of -80..6 dB), which it kept when its range became 0..24 dB. Host automation keeps its meaning.
    auto* post = params.add (makeGain ("Gain", "Post Gain"));
    post->setMaxRange (-80.0f, 6.0f);
    post->setUnits ("dB");
    post->setSkewFactorFromMidPoint (-12.0);
    post->setParamValue (0.0f);
    post->setDefaultValue (0.0f, false);
    // The skew set above places 68/86 of the span at the middle of the travel. On -80..6 dB that
    // is -12 dB; on 0..24 dB it is about 19 dB.
    post->setRange (0.0f, 24.0f);
    post->setMaxRange (0.0f, 24.0f);
    post->setUnits ("dB");
    post->setDefaultValue (0.0f, false);
    post->setParamValue (0.0f);

    for (int i = 0; i < numShapers; ++i)
        shapers[(size_t) i].setOrder (i + 2);

    multiBandEQ.loadDefaultPresetOnPrepare = false;
    compressor.loadDefaultPresetOnPrepare = false;

    // Auto release, soft clip, look-ahead and knee have no reference among this effect's
    // parameters, so they are set here. Attack and release do have one, and the values below are
    // where they start.
    compressor.getParam (CompressorProcessor::autoReleaseIndex).updateValue (0.0f, false, 0.0);
    compressor.getParam (CompressorProcessor::attackIndex).setParamValue (15.0f);
    compressor.getParam (CompressorProcessor::releaseIndex).setParamValue (350.0f);
    compressor.getParam (CompressorProcessor::softClipIndex).updateValue (0.0f, false, 0.0);
    compressor.getParam (CompressorProcessor::lookaheadIndex).updateValue (0.0f, false, 0.0);
    compressor.getParam (CompressorProcessor::kneeIndex).updateValue (0.5f, false, 0.0);

    initParams();
}

OverdriveProcessor::~OverdriveProcessor()
{
    // The settings are saved while the equaliser and compressor still exist; the base destructor
    // runs after they are gone.
    saveSettingsAtTeardown();
    for (auto* p : params)
        p->removeListener (this);
}

// Gives Drive its units, range and travel. The constructor and loadScene both use it, so the two
// cannot drift apart.
void OverdriveProcessor::setDriveShape()
{
    auto& drive = getParam (driveIndex);
    drive.setUnits ("dB");
    drive.setMaxRange (driveLow, driveHigh);
    drive.setRange (driveLow, driveHigh);
    // 0 dB sits at the middle of the travel; spread evenly, -100..24 dB would have -38 dB there.
    drive.setSkewFactorFromMidPoint (0.0);
    setDefaultInUnits (drive, 0.0f);
}

void OverdriveProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    InternalPlugin::setPlayHead (newPlayHead);
    compressor.setPlayHead (newPlayHead);
    multiBandEQ.setPlayHead (newPlayHead);
}

void OverdriveProcessor::prepareToPlay_internal (double sampleRate, int blockSize)
{
    setRateAndBufferSizeDetails (sampleRate, blockSize);

    for (auto* b : {&shaperBuffer, &harmonicsBuffer, &mainBuffer})
    {
        // Sized for at least one sample, and cleared below because the resize is asked to keep old
        // content.
        b->setSize (2, juce::jmax (1, blockSize), true, true, true);
        b->clear();
    }

    compressor.prepareToPlay (sampleRate, blockSize);
    multiBandEQ.prepareToPlay (sampleRate, blockSize);

    for (auto& blocker : dcBlockers)
    {
        // A 5 Hz high-pass removes the constant offset that shaping can add, while staying below
        // the audible range. The reset drops the filter's history from earlier audio.
        blocker.setCoefficients (juce::IIRCoefficients::makeHighPass (sampleRate, 5.0));
        blocker.reset();
    }

    for (auto& shaper : shapers)
        shaper.prepareToPlay ((int) sampleRate, blockSize);

    const auto rampLength = (int) std::floor (0.005 * sampleRate);
    for (auto& ramp : shaperLevels)
    {
        ramp.reset (rampLength);
        // Ends a glide that was under way, so the next block starts at the level last asked for.
        ramp.setCurrentAndTargetValue (ramp.getTargetValue());
    }
    fattenAmount.reset (rampLength);
    fattenAmount.setCurrentAndTargetValue (fattenAmount.getTargetValue());

    drive.prepare (sampleRate, getParam (driveIndex));
    postGain.prepare (sampleRate, getParam (postGainIndex));
}

void OverdriveProcessor::StageGain::prepare (double sampleRate, const MidiParam& decibels)
{
    // The most the gain may move per sample: at 48000 Hz, 1 / 960 or about 0.001. The limit is on
    // speed, not on duration, so going from unity to 24 dB, a gain of about 15.85, takes some 0.3
    // s.
    step = (float) (1.0 / (juce::jmax (1.0, sampleRate) * gainSlewSeconds));
    // A prepared (or restored) overdrive sounds at its settings at once rather than gliding there.
    gain = decibelsToGain (decibels.getParamValue());
}

void OverdriveProcessor::StageGain::process (juce::AudioBuffer<float>& signal, int n,
                                             const MidiParam& decibels) noexcept
{
    const auto* values = decibels.getParam();
    if (values == nullptr || n <= 0)
        return;

    const auto channels = juce::jmin (2, signal.getNumChannels());
    // Null unless the parameter accepts audio-rate modulation and such values have been written;
    // the block's single value is used then.
    const auto* perSample =
        values->acceptsAudioRateModulation && values->audioModWritten.load() ? values->getRescaledBuffer() : nullptr;
    const auto target = decibelsToGain (values->getValue());

    // Settled on the block's value (most blocks): one multiplication, and none at all at unity.
    if (perSample == nullptr && gain == target)
    {
        if (target != 1.0f)
            for (int ch = 0; ch < channels; ++ch)
                juce::FloatVectorOperations::multiply (signal.getWritePointer (ch), target, n);
        // Leaves gain as it is, which is already the target.
        return;
    }

    auto* left = signal.getWritePointer (0);
    auto* right = channels > 1 ? signal.getWritePointer (1) : nullptr;
    // The modulation buffer has a fixed size; samples beyond it follow the block's value instead
    // of reading past its end.
    const auto available = perSample != nullptr ? juce::jmin (n, ParameterValueObject::modBufferSize) : 0;
    for (int i = 0; i < n; ++i)
    {
        const auto wanted = i < available ? decibelsToGain (perSample[i]) : target;
        // Within one step of the goal the limit returns the goal itself, so gain becomes exactly
        // equal to target and later blocks can take the short path above.
        gain = juce::jlimit (gain - step, gain + step, wanted);
        left[i] *= gain;
        if (right != nullptr)
            right[i] *= gain;
    }
}

void OverdriveProcessor::processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // Switched off, the buffer is left just as it came.
    if (enabledParam.getValue() == 0.0f)
        return;

    const auto n = buffer.getNumSamples();
    if (n <= 0)
        return;

    // The road never hands over more than was prepared, so this keeps the storage it has.
    if (n != mainBuffer.getNumSamples())
        for (auto* b : {&shaperBuffer, &harmonicsBuffer, &mainBuffer})
            b->setSize (2, n, false, false, true);

    const auto channels = juce::jmin (2, buffer.getNumChannels());
    for (int ch = 0; ch < channels; ++ch)
        mainBuffer.copyFrom (ch, 0, buffer, ch, 0, n);

    // Drive comes before fatten and the shapers, so it decides how hard they are hit.
    drive.process (mainBuffer, n, getParam (driveIndex));

    fattenAmount.setTargetValue (getParam (fattenIndex).getParamValueProp());
    // Still runs while gliding towards 0, so turning fatten off fades it out instead of cutting
    // it.
    if (fattenAmount.isSmoothing() || fattenAmount.getTargetValue() > 0.0f)
    {
        auto* l = mainBuffer.getWritePointer (0);
        auto* r = mainBuffer.getWritePointer (1);
        for (int i = 0; i < n; ++i)
        {
            // Read once per frame, since each call advances the ramp; both channels get the same
            // k. An amount of 0.5 gives k = 6.
            const auto k = 12.0f * fattenAmount.getNextValue();
            l[i] = fatten (l[i], k);
            r[i] = fatten (r[i], k);
        }
    }

    harmonicsBuffer.clear();
    for (int s = 0; s < numShapers; ++s)
    {
        auto& level = shaperLevels[(size_t) s];
        // Set before the test below, so a level just raised from 0 is already gliding and is not
        // skipped. Percent becomes a factor: 25 gives 0.25.
        level.setTargetValue (getParam ((ParamIndex) (distBIndex + s)).getParamValue() / 100.0f);
        if (!level.isSmoothing() && level.getCurrentValue() <= 0.0f)
            continue;

        // The shaper works in place, so each one gets a fresh copy and mainBuffer stays intact for
        // the next. The shapers therefore run side by side, not in a chain.
        shaperBuffer.makeCopyOf (mainBuffer, true);
        shapers[(size_t) s].processBlock (shaperBuffer);

        const auto* sl = shaperBuffer.getReadPointer (0);
        const auto* sr = shaperBuffer.getReadPointer (1);
        auto* hl = harmonicsBuffer.getWritePointer (0);
        auto* hr = harmonicsBuffer.getWritePointer (1);
        for (int i = 0; i < n; ++i)
        {
            const auto g = level.getNextValue();
            hl[i] += g * sl[i];
            hr[i] += g * sr[i];
        }
    }

    for (int ch = 0; ch < 2; ++ch)
    {
        // The harmonics are added to the driven signal and do not replace it, so with all levels
        // at 0 that signal goes on alone.
        mainBuffer.addFrom (ch, 0, harmonicsBuffer, ch, 0, n);

        // Sample by sample: the block call rounds the blocker's small states to zero at the end of every call,
        // which at low levels moves the output by where the host's blocks end. The road flushes denormals.
        auto& blocker = dcBlockers[ch];
        auto* x = mainBuffer.getWritePointer (ch);
        for (int i = 0; i < n; ++i)
            x[i] = blocker.processSingleSampleRaw (x[i]);
    }

    // Both work in place on mainBuffer, so the compressor reacts to the signal as the equaliser
    // has shaped it.
    multiBandEQ.processBlock (mainBuffer, midi);
    compressor.processBlock (mainBuffer, midi);

    // Comes after the compressor, so raising it does not cause more compression.
    postGain.process (mainBuffer, n, getParam (postGainIndex));

    for (int ch = 0; ch < channels; ++ch)
        buffer.copyFrom (ch, 0, mainBuffer, ch, 0, n);
}

void OverdriveProcessor::saveScene (juce::ValueTree node)
{
    // Both members write into the same node, and loadScene reads them back from it in the same
    // way.
    compressor.saveToTree (node);
    multiBandEQ.saveToTree (node);
}

void OverdriveProcessor::loadScene (juce::ValueTree node)
{
    compressor.loadFromTree (node);
    multiBandEQ.loadFromTree (node);
    // Applied again after the members have loaded, so Drive ends up with the range and travel set
    // in the constructor.
    setDriveShape();
}
