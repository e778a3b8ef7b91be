/*
 * Runs stereo audio through a four-band crossover with gliding gains and split frequencies, and
 * either sums the bands in place or hands them out separately. Both ways first call updateTargets
 * to pass the parameter values to the ramps, then ask settledGains whether anything still glides.
 * If nothing does, the crossover takes the block whole; otherwise run goes sample by sample and a
 * sink decides where the bands are written. The two ways share ramps and filter state, so a block
 * should take one of them, not both. The display curve is worked out apart from the audio, from
 * the ramp targets.
 */
#include "effects/MultiBandEQProcessor.h"

#include "core/PluginTypes.h"
#include "core/SharedConstants.h"

#include <cmath>

namespace
{
// 0 dB gives exactly 1, which splitIntoBands relies on to skip its multiplication. The lowest band
// setting, -80 dB, gives 0.0001 rather than silence; the cut to 0 starts at -100 dB.
float decibelsToGain (float dB) { return dB > -100.0f ? std::pow (10.0f, dB / 20.0f) : 0.0f; }

// In the order of lowIndex to hiIndex, since band b is read from params[lowIndex + b].
constexpr const char* bandNames[MultiBandEQProcessor::numBands]{"Low", "Mid", "Mid Hi", "Hi"};
} // namespace

MultiBandEQProcessor::MultiBandEQProcessor()
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    pluginType = MULTIBAND_EQ;
    needsChannelPair = true;

    // The common mix is listed under its own identifier, with a fixed word in place of an empty
    // one.
    const auto mixId = mixParam.getId().toString();
    params.add (new MidiParam (mixId.isNotEmpty() ? mixId : juce::String ("invalid"), mixParam));

    for (const auto* name : bandNames)
    {
        auto* gain = params.add (new MidiParam (name, juce::NormalisableRange<float> (0.0f, 1.0f)));
        gain->setMaxRange (-80.0f, 6.0f);
        gain->setRange (-80.0f, 6.0f);
        gain->setUnits ("dB");
        // Puts 0 dB at the middle of the travel, where an even spread over -80..6 dB would have
        // -37 dB.
        gain->setSkewFactorFromMidPoint (0.0);
        gain->setDefaultValue (0.0f, false);
        gain->setParamValue (0.0f);
    }

    for (const auto& [name, value] : {std::pair{"Freq Lo", 200.0f}, std::pair{"Freq Hi", 8000.0f}})
    {
        auto* frequency = params.add (new MidiParam (name, AudioSpectrumMel));
        frequency->setRange (20.0f, 20000.0f);
        frequency->setUnits ("Hz");
        frequency->setSkewFactor (0.3);
        frequency->setParamValue (value);
    }

    responseCurve.resize (responsePoints);
    loadDefaultPresetOnPrepare = false;
    initParams();
}

MultiBandEQProcessor::~MultiBandEQProcessor()
{
    // Done while the members still exist and virtual calls still reach this class; neither holds
    // in the base destructor.
    saveSettingsAtTeardown();
    for (auto* p : params)
        p->removeListener (this);
}

void MultiBandEQProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    InternalPlugin::setPlayHead (newPlayHead);
    // The analyser is a member that this class runs itself, so the play head has to be handed on.
    analyser.setPlayHead (newPlayHead);
}

void MultiBandEQProcessor::prepareToPlay_internal (double sampleRate, int blockSize)
{
    setRateAndBufferSizeDetails (sampleRate, blockSize);

    const auto rampLength = (int) std::floor (0.02 * sampleRate);
    for (int b = 0; b < numBands; ++b)
    {
        gains[b].reset (rampLength);
        // Current and target are set together, so a prepared effect starts at its settings instead
        // of gliding to them. The ramp is 20 ms long, 960 steps at 48000 Hz.
        gains[b].setCurrentAndTargetValue (decibelsToGain (params[lowIndex + b]->getParamValue()));
    }

    freqLo.reset (rampLength);
    freqHi.reset (rampLength);
    freqLo.setCurrentAndTargetValue (juce::jmax (1.0f, params[freqLoIndex]->getParamValue()));
    freqHi.setCurrentAndTargetValue (juce::jmax (1.0f, params[freqHiIndex]->getParamValue()));

    // The order matters from here: the crossover needs the sample rate before it is given
    // frequencies, and both the filters and the curve read the ramps set above.
    crossover.prepare (sampleRate);
    rebuildFilters();
    refreshReponseCurve();
    analyser.prepareToPlay (sampleRate, blockSize);
}

void MultiBandEQProcessor::rebuildFilters()
{
    // Coefficients depend on the sample rate, so nothing is computed until there is one.
    if (!(getSampleRate() > 0.0))
        return;

    // Uses the current values, not the targets, so a rebuild in the middle of a glide does not
    // jump to its end.
    crossover.setFrequencies (freqLo.getCurrentValue(), freqHi.getCurrentValue());
}

bool MultiBandEQProcessor::updateTargets()
{
    bool gainChanged = false;
    for (int b = 0; b < numBands; ++b)
    {
        const auto v = decibelsToGain (params[lowIndex + b]->getParamValue());
        // The same parameter value converts to the same gain, so an exact comparison is enough to
        // notice a change.
        if (v != gains[b].getTargetValue())
        {
            gains[b].setTargetValue (v);
            gainChanged = true;
        }
    }

    // A multiplicative glide needs positive ends; the clamps lift anything below 20 Hz anyway.
    freqLo.setTargetValue (juce::jmax (1.0f, params[freqLoIndex]->getParamValue()));
    freqHi.setTargetValue (juce::jmax (1.0f, params[freqHiIndex]->getParamValue()));

    // For gains this is true just in the block where a target moved; the curve is drawn from
    // targets, so later blocks of that glide need no redraw. A gliding frequency keeps it true
    // until it arrives.
    return gainChanged || freqLo.isSmoothing() || freqHi.isSmoothing();
}

// The contents of g count only when this returns true; a false return can leave it partly filled.
// Call it after updateTargets, which may start a glide.
bool MultiBandEQProcessor::settledGains (float (&g)[numBands]) const noexcept
{
    if (freqLo.isSmoothing() || freqHi.isSmoothing())
        return false;
    for (int b = 0; b < numBands; ++b)
    {
        if (gains[b].isSmoothing())
            return false;
        g[b] = gains[b].getTargetValue();
    }
    return true;
}

// Calls sink once per sample with the index, the four band values of each channel and the four
// gains, not yet applied. Both inputs at j are read before sink is called, so sink may overwrite
// the input at j, as processBlock_internal does.
template <typename Sink>
void MultiBandEQProcessor::run (const juce::AudioBuffer<float>& input, int numSamples, Sink&& sink)
{
    const auto* inL = input.getReadPointer (0);
    const auto* inR = input.getReadPointer (1);
    float bandsL[numBands], bandsR[numBands], g[numBands];

    for (int j = 0; j < numSamples; ++j)
    {
        // Outside a glide the coefficients stand still, so the per-sample update is skipped: the crossover
        // then recomputes nothing anyway.
        if (freqLo.isSmoothing() || freqHi.isSmoothing())
        {
            // Both ramps are advanced together, even if just one is moving; the settled one
            // returns its target.
            const auto lo = freqLo.getNextValue();
            const auto hi = freqHi.getNextValue();
            crossover.setFrequencies (lo, hi);
        }

        for (int b = 0; b < numBands; ++b)
            g[b] = gains[b].getNextValue();

        crossover.processSample (0, inL[j], bandsL);
        crossover.processSample (1, inR[j], bandsR);
        sink (j, bandsL, bandsR, g);
    }
}

void MultiBandEQProcessor::processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    if (buffer.getNumChannels() < 2)
        return;

    if (updateTargets())
        refreshReponseCurve();

    const auto n = buffer.getNumSamples();
    auto* outL = buffer.getWritePointer (0);
    auto* outR = buffer.getWritePointer (1);

    float settled[numBands];
    // Input and output are the same memory here, and the gains are applied while summing.
    if (settledGains (settled))
        crossover.processBlockSummed (outL, outR, settled, outL, outR, n);
    else
        run (buffer, n,
             [outL, outR] (int j, const float* l, const float* r, const float* g)
             {
                 // The brackets fix the order of the additions. Floating-point sums depend on it,
                 // so regrouping could change the last bits of the result.
                 outL[j] = ((l[0] * g[0] + l[1] * g[1]) + l[2] * g[2]) + l[3] * g[3];
                 outR[j] = ((r[0] * g[0] + r[1] * g[1]) + r[2] * g[2]) + r[3] * g[3];
             });

    // The analyser sees only the two processed channels.
    juce::AudioBuffer<float> output (buffer.getArrayOfWritePointers(), 2, n);
    // The analyser is given an empty MIDI buffer, not the caller's. Its audio buffer points at the
    // caller's channels without copying them, so anything it wrote there would be heard.
    analyserMidi.clear();
    analyser.processBlock (output, analyserMidi);
    juce::ignoreUnused (midi);
}

void MultiBandEQProcessor::splitIntoBands (const juce::AudioBuffer<float>& input,
                                           juce::AudioBuffer<float>* const (&bands)[numBands])
{
    if (input.getNumChannels() < 2)
        return;

    float* out[numBands][2];
    for (int b = 0; b < numBands; ++b)
    {
        // Checked in debug builds alone, so the caller has to provide buffers that are long
        // enough.
        jassert (bands[b] != nullptr && bands[b]->getNumChannels() >= 2
                 && bands[b]->getNumSamples() >= input.getNumSamples());
        out[b][0] = bands[b]->getWritePointer (0);
        out[b][1] = bands[b]->getWritePointer (1);
    }

    if (updateTargets())
        refreshReponseCurve();

    float settled[numBands];
    if (settledGains (settled))
    {
        const auto n = input.getNumSamples();
        // The same pointers regrouped by channel, which is how the crossover's block call takes
        // them.
        float* const left[numBands]{out[0][0], out[1][0], out[2][0], out[3][0]};
        float* const right[numBands]{out[0][1], out[1][1], out[2][1], out[3][1]};
        crossover.processBlock (input.getReadPointer (0), input.getReadPointer (1), left, right, n);
        // The block call returns the bands without gain, so it is applied here; at exactly 1 the
        // multiplication is left out.
        for (int b = 0; b < numBands; ++b)
            if (settled[b] != 1.0f)
                for (auto* band : {left[b], right[b]})
                    juce::FloatVectorOperations::multiply (band, settled[b], n);
        return;
    }

    run (input, input.getNumSamples(),
         [&out] (int j, const float* l, const float* r, const float* g)
         {
             for (int b = 0; b < numBands; ++b)
             {
                 out[b][0][j] = l[b] * g[b];
                 out[b][1][j] = r[b] * g[b];
             }
         });
}

void MultiBandEQProcessor::refreshReponseCurve()
{
    responseCurve.resize (responsePoints);

    // Uses the splits as the crossover's own clamping leaves them, so settings too close or out of
    // range are drawn as clamped.
    const auto splits = FourBandCrossover::clampSplits (freqLo.getTargetValue(), freqHi.getTargetValue());
    float g[numBands];
    for (int b = 0; b < numBands; ++b)
        g[b] = gains[b].getTargetValue();

    const auto lowPass = [] (float f, float fc)
    {
        // The magnitude of a fourth-order Linkwitz-Riley low-pass: 0.5 at f = fc, and 1/17, about
        // 0.06, one octave above.
        const auto r = f / fc;
        return 1.0f / (1.0f + r * r * r * r);
    };

    for (int i = 0; i < responsePoints; ++i)
    {
        // Starting at i + 1 leaves out the very bottom of the axis and ends exactly at its top.
        const auto f = AudioSpectrumMel.convertFrom0to1 ((float) (i + 1) / (float) responsePoints);
        const auto lLo = lowPass (f, splits.lo), lFm = lowPass (f, splits.fm), lHi = lowPass (f, splits.hi);
        const auto hLo = 1.0f - lLo, hFm = 1.0f - lFm, hHi = 1.0f - lHi;
        // Each band is weighted by the two splits that bound it in the tree. Far below all splits
        // the low-pass terms are near 1 and their complements near 0, so the point comes out close
        // to g[0].
        responseCurve.set (i, g[0] * std::sqrt (lLo * lFm) + g[1] * std::sqrt (hLo * lFm) + g[2] * std::sqrt (lHi * hFm)
                                  + g[3] * std::sqrt (hHi * hFm));
    }
}
