/*
 * Splits a stereo input into neighbouring bands, weights each with its own smoothed gain and
 * replaces the input with their sum, which then goes to the analyser. Adjacent bands share an
 * edge: the lower one has a low-pass there, the upper one a high-pass. Filters are designed in
 * prepareToPlay_internal or rebuildAllBands, and the latter passes a copy through
 * coefficientHandOver for the next block to apply. shownCoefficients stays behind for the response
 * curve. Gain changes need no new design, as the block reads those parameters itself. No design is
 * made before prepare has set sampleRate.
 */
#include "effects/GraphicEQProcessor.h"

#include "core/AudioThreadSignal.h"
#include "core/PluginTypes.h"
#include "core/SharedConstants.h"

#include <cmath>

namespace
{
// 20 dB gives 10 and -20 dB gives 0.1. At -100 dB, the bottom of the band range, the result is
// exactly 0, which lets processBlock_internal skip the band.
float decibelsToGain (float dB) { return dB > -100.0f ? std::pow (10.0f, dB / 20.0f) : 0.0f; }

// JUCE stores a second-order section as b0, b1, b2, a1, a2, already divided by a0; runBand relies
// on this order.
BiquadResponse::Coefficients rawOf (const juce::dsp::IIR::Coefficients<float>& c)
{
    BiquadResponse::Coefficients raw{};
    const auto* values = c.coefficients.getRawDataPointer();
    for (size_t i = 0; i < raw.size(); ++i)
        raw[i] = values[i];
    return raw;
}

/** Runs both channels of one band through its sections in a single pass, writing the band's signal to out.
    Each section takes its steps in the order juce::dsp::IIR::Filter takes them; the two channels and two
    sections only share the pass, which lets their independent recursions overlap. Unlike that filter, a
    section's state is not snapped to zero below 1e-8 at the end of each block: the road runs every block with
    denormals flushed, and a snap where the host happens to end a block makes the low bands, whose poles sit
    close to the unit circle, ring on differently for every slicing. */
template <bool low, bool high>
void runBand (GraphicEQProcessor::EQBand& band, const float* const* in, float* const* out, int n) noexcept
{
    const auto& lc = band.lowPass.coefficients;
    const auto& hc = band.highPass.coefficients;
    const float lb0 = lc[0], lb1 = lc[1], lb2 = lc[2], la1 = lc[3], la2 = lc[4];
    const float hb0 = hc[0], hb1 = hc[1], hb2 = hc[2], ha1 = hc[3], ha2 = hc[4];
    auto& ls = band.lowPass.state;
    auto& hs = band.highPass.state;
    // The state is worked on in local copies and written back after the loop, so an early exit in
    // between would lose it.
    float l1[2]{ls[0][0], ls[1][0]}, l2[2]{ls[0][1], ls[1][1]};
    float h1[2]{hs[0][0], hs[1][0]}, h2[2]{hs[0][1], hs[1][1]};

    for (int i = 0; i < n; ++i)
    {
        for (int ch = 0; ch < 2; ++ch)
        {
            // The sections run in series: the low-pass output becomes the high-pass input. A
            // section that is switched off costs nothing per sample and passes x on unchanged.
            auto x = in[ch][i];
            if constexpr (low)
            {
                const auto y = (x * lb0) + l1[ch];
                l1[ch] = (x * lb1) - (y * la1) + l2[ch];
                l2[ch] = (x * lb2) - (y * la2);
                x = y;
            }
            if constexpr (high)
            {
                const auto y = (x * hb0) + h1[ch];
                h1[ch] = (x * hb1) - (y * ha1) + h2[ch];
                h2[ch] = (x * hb2) - (y * ha2);
                x = y;
            }
            out[ch][i] = x;
        }
    }

    // A section that did not run keeps its stored state, since its local copy was not advanced.
    for (int ch = 0; ch < 2; ++ch)
    {
        if constexpr (low)
        {
            ls[ch][0] = l1[ch];
            ls[ch][1] = l2[ch];
        }
        if constexpr (high)
        {
            hs[ch][0] = h1[ch];
            hs[ch][1] = h2[ch];
        }
    }
}
} // namespace

// Upper edge of band k among n, evenly spaced on the analyser's frequency scale: band 4 of 10 ends
// at position 0.5. The last band's edge is the top of the scale and gets no filter. The jmax
// avoids a division by zero.
float GraphicEQProcessor::edgeFrequency (int k, int n)
{
    return AudioSpectrumMel.convertFrom0to1 ((float) (k + 1) / (float) juce::jmax (1, n));
}

GraphicEQProcessor::GraphicEQProcessor (int bandCount)
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
    , numBands (juce::jmax (1, bandCount))
{
    pluginType = GRAPHIC_EQ;
    needsChannelPair = true;

    const auto mixId = mixParam.getId().toString();
    auto* mix = params.add (new MidiParam (mixId.isNotEmpty() ? mixId : juce::String ("invalid"), mixParam));
    mix->setDefaultValue (1.0f, true);
    mix->updateValue (1.0f, false, 0.0);

    // "Q" has to stay the second parameter, because it is read as params[1] throughout.
    auto* q = params.add (new MidiParam ("Q", juce::NormalisableRange<float> (0.0f, 1.0f)));
    q->setMaxRange (0.1f, 20.0f);
    q->setRange (0.1f, 20.0f);
    q->setSkewFactorFromMidPoint (0.70710677);
    q->setDefaultValue (0.70710677f, false);
    q->setParamValue (0.70710677f);

    for (int k = 0; k < numBands; ++k)
    {
        // The frequency is cut to whole hertz, so two narrow bands could show the same number; the
        // leading band index keeps their IDs apart.
        const auto hz = juce::String ((int) edgeFrequency (k, numBands));
        auto* gain =
            params.add (new MidiParam (juce::String (k) + "Band " + hz, juce::NormalisableRange<float> (0.0f, 1.0f)));
        gain->setName ("Freq " + hz, false);
        gain->setMaxRange (-100.0f, 20.0f);
        gain->setRange (-100.0f, 20.0f);
        gain->setUnits ("dB");
        // Puts 0 dB in the middle of the control, although the range reaches much further down
        // than up.
        gain->setSkewFactorFromMidPoint (0.0);
        // A reset brings a band back to unity.
        gain->setDefaultValue (0.0f, false);
        gain->setParamValue (0.0f);
        bands.add (new EQBand());
    }

    responseCurve.resize (256);
    initParams();
}

GraphicEQProcessor::~GraphicEQProcessor()
{
    // Settings are saved and the timer and listeners detached while the members still exist, since
    // a callback after that would reach destroyed filters and parameters.
    saveSettingsAtTeardown();
    stopTimer();
    for (auto* p : params)
        p->removeListener (this);
}

void GraphicEQProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    InternalPlugin::setPlayHead (newPlayHead);
    // The analyser is a processor of its own that the host does not know, so the play head has to
    // be passed on.
    analyser.setPlayHead (newPlayHead);
}

// An index outside the bands is ignored. The new level is picked up by the next block and reached
// through the gain ramp.
void GraphicEQProcessor::setGain (int band, float dB)
{
    if (band >= 0 && band < numBands)
        params[firstBandParam + band]->setParamValue (dB);
}

// Entry k describes the edge between bands k and k + 1, so 10 bands give 9 pairs and a single band
// gives none.
GraphicEQProcessor::CoefficientSet GraphicEQProcessor::makeCoefficients (double rate, float qValue) const
{
    const auto q = qValue < 0.01f ? 0.01f : juce::jmin (qValue, 20.0f);

    CoefficientSet set;
    for (int k = 0; k + 1 < numBands; ++k)
    {
        // The filter design needs an edge below half the sample rate; at 44.1 kHz the limit is
        // 21609 Hz.
        const auto edge = juce::jmin (edgeFrequency (k, numBands), (float) (0.49 * rate));
        set.lowPass.push_back (rawOf (*juce::dsp::IIR::Coefficients<float>::makeLowPass (rate, edge, q)));
        set.highPass.push_back (rawOf (*juce::dsp::IIR::Coefficients<float>::makeHighPass (rate, edge, q)));
    }
    return set;
}

// The high-pass goes one band up from its entry. The set may hold at most numBands - 1 entries, or
// bands[k + 1] would run past the end. Filter state is left alone, so a running signal continues
// through the change.
void GraphicEQProcessor::applyCoefficients (const CoefficientSet& set)
{
    for (int k = 0; k < (int) set.lowPass.size(); ++k)
    {
        bands[k]->lowPass.coefficients = set.lowPass[(size_t) k];
        bands[k + 1]->highPass.coefficients = set.highPass[(size_t) k];
    }
}

void GraphicEQProcessor::prepareToPlay_internal (double rate, int blockSize)
{
    sampleRate = (int) rate;

    // The audio thread is not running here: the sections are set directly.
    for (int k = 0; k + 1 < numBands; ++k)
    {
        // The first band is left without a high-pass and the last without a low-pass, so the outer
        // bands stay open towards the ends of the spectrum.
        bands[k]->lowPass.used = true;
        bands[k + 1]->highPass.used = true;
    }

    // Takes out a set still waiting from earlier; the first block would otherwise put it over the
    // coefficients designed below.
    coefficientHandOver.takeOver();
    coefficientHandOver.collect();
    const auto q = params[1]->getParamValue();
    shownCoefficients = makeCoefficients (sampleRate, q);
    designedQ = q;
    applyCoefficients (shownCoefficients);

    for (int k = 0; k < numBands; ++k)
    {
        auto& band = *bands[k];
        for (auto* section : {&band.lowPass, &band.highPass})
            for (auto& channelState : section->state)
                channelState[0] = channelState[1] = 0.0f;
        // The ramp lasts 10 ms, 441 samples at 44.1 kHz. Setting current and target together
        // starts each band at its level instead of gliding there.
        band.gain.reset ((int) std::floor (0.01 * sampleRate));
        band.gain.setCurrentAndTargetValue (decibelsToGain (params[firstBandParam + k]->getParamValue()));
    }

    refreshReponseCurve();
    analyser.prepareToPlay (rate, blockSize);

    const auto block = juce::jmax (1, blockSize);
    sumBuffer.setSize (2, block, false, false, true);
    bandBuffer.setSize (2, block, false, false, true);

    // About three looks per 10 frames of a display: a host's "Q" automation is heard within that.
    if (!isTimerRunning())
        startTimer (30);
}

void GraphicEQProcessor::parameterValueChanged (int parameterIndex, float)
{
    if (parameterIndex != 1)
        return;

    // A change made on the message thread is designed at once, so the coefficients (and the curve) agree with
    // "Q" when the call returns. From any other thread (a host's audio thread among them) nothing is posted:
    // the timer finds the new value.
    if (AudioThreadSignal::isMessageThread())
        rebuildAllBands();
}

void GraphicEQProcessor::timerCallback()
{
    // Comparing with designedQ avoids repeating a design that the message thread has already made.
    if (sampleRate > 0 && params[1]->getParamValue() != designedQ.load())
        rebuildAllBands();
}

void GraphicEQProcessor::rebuildAllBands()
{
    if (sampleRate <= 0)
        return;

    // Q is read once and the same value is designed and remembered. If it changes meanwhile, the
    // timer sees the difference and designs again.
    const auto q = params[1]->getParamValue();
    shownCoefficients = makeCoefficients (sampleRate, q);
    designedQ = q;
    // The audio thread gets its own copy, so shownCoefficients can be replaced and read here
    // without touching what the filters use.
    coefficientHandOver.offer (std::make_unique<CoefficientSet> (shownCoefficients));
    refreshReponseCurve();
}

void GraphicEQProcessor::processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // The size check keeps applyCoefficients within the bands.
    if (coefficientHandOver.takeOver())
        if (const auto* set = coefficientHandOver.get(); set != nullptr && (int) set->lowPass.size() == numBands - 1)
            applyCoefficients (*set);

    const auto n = buffer.getNumSamples();
    const auto channels = juce::jmin (2, buffer.getNumChannels());
    if (channels < 2 || n <= 0)
        return;

    // Reuses the prepared storage as long as the block is no longer than the prepared one.
    sumBuffer.setSize (2, n, false, false, true);
    bandBuffer.setSize (2, n, false, false, true);
    sumBuffer.clear();

    for (int k = 0; k < numBands; ++k)
    {
        auto& band = *bands.getUnchecked (k);
        // The gain is worked out again only when the band's knob moved.
        if (const auto dB = params.getUnchecked (firstBandParam + k)->getParamValue(); dB != band.decibelsSeen)
        {
            band.decibelsSeen = dB;
            band.gainForDecibels = decibelsToGain (dB);
        }
        band.gain.setTargetValue (band.gainForDecibels);
        // g0 and g1 are the gain at the block's two ends. With a 441-sample ramp, a 128-sample
        // block covers 128/441 of the way, and the next one continues from there.
        const auto g0 = band.gain.getCurrentValue();
        band.gain.skip (n);
        const auto g1 = band.gain.getCurrentValue();

        // A band that is silent at both ends is not filtered, and its filter state stands still
        // until the gain rises. One that is just fading out or in still runs.
        if (g0 == 0.0f && g1 == 0.0f)
            continue;

        // Every band reads the untouched input, which is why the sum is collected separately and
        // copied back after the loop.
        const float* in[2]{buffer.getReadPointer (0), buffer.getReadPointer (1)};
        float* out[2]{bandBuffer.getWritePointer (0), bandBuffer.getWritePointer (1)};
        // The choice is made once per block, outside the sample loop. With a single band neither
        // filter is used and the input is copied through.
        if (band.lowPass.used && band.highPass.used)
            runBand<true, true> (band, in, out, n);
        else if (band.lowPass.used)
            runBand<true, false> (band, in, out, n);
        else if (band.highPass.used)
            runBand<false, true> (band, in, out, n);
        else
            runBand<false, false> (band, in, out, n);

        for (int ch = 0; ch < 2; ++ch)
            sumBuffer.addFromWithRamp (ch, 0, bandBuffer.getReadPointer (ch), n, g0, g1);
    }

    for (int ch = 0; ch < 2; ++ch)
        buffer.copyFrom (ch, 0, sumBuffer, ch, 0, n);

    // A view of the host's buffer, which by now holds the summed bands, so the analyser sees the
    // equalised signal.
    juce::AudioBuffer<float> output (buffer.getArrayOfWritePointers(), 2, n);
    analyserMidi.clear();
    analyser.processBlock (output, analyserMidi);
}

// Stores linear magnitudes, not decibels, based on the knob values instead of the ramped gains.
void GraphicEQProcessor::refreshReponseCurve()
{
    responseCurve.resize (256);
    if (sampleRate <= 0)
        return;

    for (int i = 0; i < 256; ++i)
    {
        // Starting at 1/256 leaves out the bottom of the scale and ends exactly at its top. Band
        // edges use the same scale, so point 127, at 0.5, sits on the middle edge of 10 bands.
        const double f = AudioSpectrumMel.convertFrom0to1 ((float) (i + 1) / 256.0f);
        std::complex<double> sum{};
        for (int k = 0; k < numBands; ++k)
        {
            std::complex<double> h (decibelsToGain (params[firstBandParam + k]->getParamValue()), 0.0);
            if (k + 1 < numBands && k < (int) shownCoefficients.lowPass.size())
                h *= BiquadResponse::at (shownCoefficients.lowPass[(size_t) k], f, sampleRate);
            if (k > 0 && k - 1 < (int) shownCoefficients.highPass.size())
                h *= BiquadResponse::at (shownCoefficients.highPass[(size_t) (k - 1)], f, sampleRate);
            // Bands are added as complex numbers because their phases differ where they overlap:
            // two parts of 0.5 in opposite phase cancel to 0, while their magnitudes would add up
            // to 1.
            sum += h;
        }
        responseCurve.set (i, (float) std::abs (sum));
    }
}
