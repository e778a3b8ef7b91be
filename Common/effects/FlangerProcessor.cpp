/*
 * Drives a feedback delay line from an LFO and exposes both through one parameter list, some
 * entries built here and others built on the LFO's own parameters. For each block the parameter
 * values are limited, the LFO is run, and its channel 0 steers the delay, whose output is spread
 * and mixed into the buffer. Scenes carry the LFO's settings, and the ranges this effect relies on
 * are set again after each load.
 */
#include "effects/FlangerProcessor.h"

#include "generators/WaveGenParameters.h"

FlangerProcessor::FlangerProcessor()
    : LfoDrivenEffect ({juce::Colours::red})
{
    pluginType = FLANGER;
    enabledParam.setParamValue (1.0f);
    lfo.waveGenerator->waveType = WaveType::sine;

    // The order of the add calls from here on must match ParamIndex, because processing looks
    // parameters up by position.
    const auto mixId = mixParam.getId().toString();
    params.add (new MidiParam (mixId.isNotEmpty() ? mixId : juce::String ("invalid"), mixParam))
        ->setParamValue (100.0f);

    auto addOwn = [this] (const char* name, const char* units, float start, float end, float value, float fallback,
                          bool fallbackIsNormalised, bool setMaxRangeToo)
    {
        auto* p = params.add (new MidiParam (name, juce::NormalisableRange<float> (0.0f, 1.0f)));
        p->setUnits (units);
        if (setMaxRangeToo)
            p->setMaxRange (start, end);
        // The range goes in before the value: the parameter is created as 0 to 1, while value is
        // in the units of the real range.
        p->setRange (start, end);
        p->setParamValue (value);
        p->setDefaultValue (fallback, fallbackIsNormalised);
        return p;
    };

    addOwn ("Amp", "ms", 0.1f, 20.0f, 5.0f, 5.0f, false, true)->setName ("Depth", false);
    addOwn ("Feedback", "%", 0.0f, 50.0f, 5.0f, 5.0f, false, true);

    auto& lfoFreq = *lfo.params[freqParam];
    auto* freq = params.add (new MidiParam (lfoFreq.getId().toString(), lfoFreq));
    freq->setUnits ("Hz");
    freq->setMaxRange (0.1f, 10.0f);
    freq->setRange (0.1f, 10.0f);
    freq->updateValue (0.1f, true, 0.0);
    freq->setDefaultValue (0.17f, false);
    freq->setQProps (beatQuantize, juce::NormalisableRange<float> (1.0f / 64.0f, 4.0f, 0.0f, 0.24465054f), 0, true);

    // The shown names cross over: toneParam appears as "Tear" and toneDepthParam as "Tone".
    for (const auto& [index, shownAs] : {std::pair{(int) warpParam, "Warp"}, std::pair{(int) toneParam, "Tear"},
                                         std::pair{(int) toneDepthParam, "Tone"}})
    {
        auto& source = *lfo.params[index];
        params.add (new MidiParam (source.getId().toString(), source))->setName (shownAs, false);
    }

    // The default is given normalised: 0.5 of 0 to 200 % is 100 %, which leaves the width
    // unchanged, while the starting value is 150 %.
    addOwn ("Spread", "%", 0.0f, 200.0f, 150.0f, 0.5f, true, false);

    lfo.waveGenerator->stereo = false;
    restoreLfoRanges();

    initParams();
}

// While this body runs, the members and this class's overrides are still in place; in a base
// destructor both would be gone.
FlangerProcessor::~FlangerProcessor() { saveSettingsAtTeardown(); }

void FlangerProcessor::restoreLfoRanges()
{
    // The sweep always runs at full amplitude; the flanger holds the LFO's own level at 1.
    auto& amp = *lfo.params[ampParam];
    amp.setMaxRange (0.0f, 1.0f);
    amp.setRange (0.0f, 1.0f);
    amp.setUnits ("");
}

void FlangerProcessor::prepareToPlay_internal (double sampleRate, int blockSize)
{
    delay.prepare (sampleRate, blockSize);
    prepareLfo (sampleRate, blockSize);
}

void FlangerProcessor::processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // Whatever a stored state or a host makes of the ranges, the loop gain stays below one and the sweep
    // within the line.
    constexpr float maxFeedbackPercent = 95.0f, maxDepthMs = 100.0f;
    const auto n = buffer.getNumSamples();
    const auto feedback =
        juce::jlimit (-maxFeedbackPercent, maxFeedbackPercent, params[feedbackIndex]->getParamValue());
    const auto depthMs = juce::jlimit (0.0f, maxDepthMs, params[depthIndex]->getParamValue());

    if (auto& amp = *lfo.params[ampParam]; amp.getParamValue() != 1.0f)
        amp.setParamValue (1.0f);

    // Returning here leaves the buffer dry, and the delay line does not advance.
    if (!runLfo (n, midi))
        return;

    delay.process (buffer, n, lfo.waveBuffer.getReadPointer (0), depthMs, feedback);
    delay.applySpread (params[spreadIndex]->getValue(), n);
    delay.mixInto (buffer, n);
}

void FlangerProcessor::clearHistory() noexcept { delay.reset(); }

void FlangerProcessor::saveScene (juce::ValueTree state)
{
    lfo.saveScene (state);
    // The second copy goes into this flanger's own child, so another writer of the shared one
    // cannot replace it.
    lfo.saveScene (state.getOrCreateChildWithName (ownLfoChild, nullptr));
}

void FlangerProcessor::loadScene (juce::ValueTree state)
{
    auto own = state.getChildWithName (ownLfoChild);
    // A scene without the own child falls back to the LFO settings in the state itself.
    lfo.loadScene (own.isValid() ? own : state);

    // Must follow the LFO's load, so that the limits set here have the last word over the scene.
    restoreLfoRanges();
    auto& feedback = *params[feedbackIndex];
    feedback.setMaxRange (0.0f, 50.0f);
    feedback.setRange (0.0f, 50.0f);
}
