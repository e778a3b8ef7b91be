/*
 * Shapes an audio signal into per-sample modulation and adds it to the buffers of the linked
 * parameters. For each block it picks an input, collects the settings from the parameters, lets
 * AudioModShaper fill an output buffer, then scales that by depth and link amount. The follower
 * and hold values carry over from block to block, in the voice when one is passed and otherwise in
 * this object. Each pass also publishes levels, zeros included when nothing could be processed.
 */
#include "modulation/AudioMod.h"

#include "modulation/ModKindSupport.h"

#include "parameters/ParameterValueObject.h"
#include "shared/MySharedData.h"

using cantrel::mod::AudioModShaper;

AudioMod::AudioMod() { setUpParameters(); }

AudioMod::AudioMod (const juce::Array<ModSource>& sourcesToOffer)
    : sources (sourcesToOffer)
{
    setUpParameters();
}

AudioMod::~AudioMod() = default;

void AudioMod::setUpParameters()
{
    type = AUDIO;

    depth.setUnits ("%");
    depth.setMaxRange (0.0f, 100.0f);
    depth.setDefaultValue (50.0f, false);
    depth.setParamValue (50.0f);

    for (auto* p : {&skew, &shape})
    {
        p->setMaxRange (-100.0f, 100.0f);
        p->setDefaultValue (0.0f, false);
        p->setParamValue (0.0f);
    }

    // The speed parameter serves as a time here and reaches the shaper as timeMs. Its skew puts
    // 2.5 ms, not 5, at the middle of the travel.
    speed.setName ("Time", false);
    speed.setUnits ("ms");
    speed.setMaxRange (0.0f, 10.0f);
    speed.setSkewFactorFromMidPoint (2.5);
    speed.setDefaultValue (0.0f, false);
    speed.setParamValue (0.0f);

    // Steps are in measures, from 0 for "Off" to 0.25 for "1/4", and are handed to the shaper as
    // they are.
    step.setQProps (beatQuantize, juce::NormalisableRange<float> (0.0f, 0.25f), 0, false);
    step.setBeatQuant (BeatQuantizations::straight);
    step.setMaxRange (0.0f, 0.25f);
    step.valueNames = {"Off", "1/128", "1/64", "1/32", "1/16", "1/8", "1/4"};
    step.valueNamesAreNumbers = true;
    step.setDefaultValue (0.0f, false);
    step.setParamValue (0.0f);

    logMode.setName ("Log Mode", false);
    logMode.setMaxRange (0.0f, 1.0f);
    logMode.valueNames = {"Lin", "Log"};
    logMode.setDefaultValue (1.0f, true);

    privateState = cantrel::mod::makePrivateState();
    currentState = privateState;
}

// When values is given it replaces the audio input altogether, and buffer then only sets the
// sample count. A null voice means the object's own running values and output are used.
void AudioMod::processAudioModulation (const juce::AudioBuffer<float>& buffer, double sampleRate, double bpm,
                                       const float* values, AudioModVoiceState* voice)
{
    // Samples past maxBlock get no modulation in this call.
    const auto n = juce::jmin (buffer.getNumSamples(), maxBlock);

    if (!enabled || type == NONE || n <= 0)
    {
        // Zeros are published so that a reader does not go on showing the levels of the last
        // active block.
        publishLevels (0.0f, 0.0f, 0.0f);
        return;
    }

    // The source: the chosen entry of the processor's offer, else channel 0 of the block.
    const juce::AudioBuffer<float>* source = &buffer;
    int channel = 0;

    if (!sources.isEmpty())
    {
        // The index is held to the list: with three sources, an index of 7 picks the last one.
        const auto& chosen = sources.getReference (juce::jlimit (0, sources.size() - 1, sourceIndex.load()));
        channel = chosen.channel;

        if (chosen.buffer != nullptr)
            source = chosen.buffer;
    }

    // A mono source asked for channel 1 falls back to channel 0. The inner maximum keeps the
    // result at 0 even for a source without channels, which the check below then turns away.
    channel = juce::jmin (juce::jmax (source->getNumChannels(), 1) - 1, channel);
    const auto clampInput = source == &buffer;

    // A source may be shorter than the block, and reading n samples from it would run past its
    // end. Supplied values bypass the source, so they skip this test.
    if (values == nullptr && (source->getNumChannels() == 0 || source->getNumSamples() < n))
    {
        publishLevels (0.0f, 0.0f, 0.0f);
        return;
    }

    const float* input = values != nullptr ? values : source->getReadPointer (channel);

    AudioModShaper::Settings settings;
    const auto depthFactor = depth.getParamValue() / 100.0f;
    settings.timeMs = speed.getParamValue();
    settings.shape = shape.getParamValue() / 100.0f;
    settings.skewPercent = skew.getParamValue();
    settings.stepMeasures = step.getParamValue();
    settings.rectify = rangeParam.getParamValue() < 0.5f;
    settings.logMode = logMode.getParamValue() > 0.5f;
    settings.sampleRate = sampleRate;
    settings.bpm = bpm;
    settings.beatsPerMeasure = sharedData->playHead.getBeatsPerMeasure();

    // The shaper works on this set of running values, which is written back afterwards. Without
    // the write-back each block would start from the old follower and hold, breaking continuity at
    // block edges.
    AudioModShaper::Running running{follower, holdCounter, heldValue};

    if (voice != nullptr)
        running = {voice->follower, voice->holdCounter, voice->heldValue};

    // Each voice writes to its own output, so voices do not overwrite one another's results.
    float* out = voice != nullptr ? voice->output.data() : output.data();
    const auto range = AudioModShaper::process (settings, running, input, clampInput && values == nullptr, out, n);

    if (voice != nullptr)
    {
        voice->follower = running.follower;
        voice->holdCounter = running.holdCounter;
        voice->heldValue = running.heldValue;
    }
    else
    {
        follower = running.follower;
        holdCounter = running.holdCounter;
        heldValue = running.heldValue;
    }

    const auto low = range.low * depthFactor;
    const auto high = range.high * depthFactor;

    {
        // The braces limit the reader's life to the link loop. If it is not valid, no parameter is
        // modulated in this block, but the levels are still published.
        const LinkReader reader (*this);

        if (reader.isValid())
        {
            for (const auto& link : reader.links())
            {
                // A zero amount would add nothing, and a non-finite one would spoil the whole
                // target buffer, including what others had added.
                if (link.scalar == 0.0f || !std::isfinite (link.scalar))
                    continue;

                auto* param = link.param.get();
                auto* valueObject = param != nullptr ? param->getParam() : nullptr;

                if (valueObject == nullptr || !valueObject->acceptsAudioRateModulation)
                    continue;

                auto* target = valueObject->getAudioModBuffer();

                if (target == nullptr)
                    continue;

                // Depth is applied here because the output itself is unscaled: a depth of 50 % and
                // a link of 0.4 give a gain of 0.2.
                const auto gain = link.scalar * depthFactor;

                // Adds rather than assigns, so several voices or modulators can drive the same
                // parameter.
                for (int i = 0; i < n; ++i)
                    target[i] += out[i] * gain;

                valueObject->audioModWritten = true;
            }
        }
    }

    // When not rectified, the levels are shown centred on zero: a low of 0.2 and a high of 0.8
    // have their middle at 0.5 and are published as -0.3 and 0.3.
    const auto mid = (high + low) * 0.5f;
    publishLevels (range.inputPeak, settings.rectify ? low : low - mid, settings.rectify ? high : high - mid);
    processedThisBlock = true;
}

void AudioMod::publishLevels (float peak, float low, float high) noexcept
{
    inputPeak = peak;
    outputMin = low;
    outputMax = high;
    levels.write ({peak, low, high});
}

void AudioMod::saveScene (juce::ValueTree tree)
{
    for (auto* p : {&depth, &rangeParam, &syncParam})
        p->saveScene (tree);

    tree.setProperty ("sourceIndex", sourceIndex.load(), nullptr);
}

// A scene without a source index keeps the present one. The upper limit is applied at processing
// time, against the sources on offer then.
void AudioMod::loadScene (juce::ValueTree tree)
{
    AutoMod::loadScene (tree);

    for (auto* p : {&depth, &rangeParam, &syncParam})
        p->loadScene (tree);

    // The processor clamps the index into its sources before each block; a negative one is never kept.
    sourceIndex = juce::jmax (0, static_cast<int> (tree.getProperty ("sourceIndex", sourceIndex.load())));
}
