// The contour shaper's block: input gain, the three-band crossover, drive, the detector and the curve gain of
// the middle band, the outer bands added back, the level history, make-up or output gain, and the limiter.
// Audio thread only, apart from prepare.

#include "effects/SablewickAP.h"
#include "shared/MySharedData.h"

#include <cmath>

namespace
{
// 20 dB gives 10 and -80 dB, the lowest PostGain, gives 0.0001; only -100 dB and below becomes
// true silence.
float decibelsToGain (float dB) { return dB > -100.0f ? std::pow (10.0f, dB / 20.0f) : 0.0f; }

float finiteOr (float value, float fallback) { return std::isfinite (value) ? value : fallback; }
} // namespace

// A host that reports no position counts as stopped, so the history views then stand still.
bool SablewickAP::transportIsPlaying() const
{
    const auto position = sharedData->playHead.getPosition();
    return position.hasValue() && position->getIsPlaying();
}

// Must run before the first block. Buffers are reallocated only when their size differs and the
// gain arrays only grow, so preparing again with the same size keeps the storage.
void SablewickAP::prepareToPlay_internal (double rate, int blockSize)
{
    // Has to come before rebuildFilters, which gives up when getSampleRate is not above zero.
    setRateAndBufferSizeDetails (rate, blockSize);
    preparedRate = rate;
    analyser.prepareToPlay (rate, blockSize);

    const auto block = juce::jmax (1, blockSize);
    for (auto* b : {&bandBuffer, &preBuffer, &outerBands})
        if (b->getNumChannels() != 2 || b->getNumSamples() != block)
            b->setSize (2, block, false, true, true);
    for (auto& gains : gainArrays)
        if ((int) gains.size() < block)
            gains.resize ((size_t) block, 0.0f);

    makeUpInputSquares[0] = makeUpInputSquares[1] = makeUpOutputSquares[0] = makeUpOutputSquares[1] = 0.0;
    makeUpPhase = 0;

    // Glides last 20 ms, 960 samples at 48 kHz.
    const auto rampLength = (int) std::floor (0.02 * rate);
    for (auto* ramp : {&preGainSmoother, &driveSmoother, &makeUpSmoother, &freqLo, &freqHi})
    {
        ramp->reset (rampLength);
        // A glide cut short by the new prepare jumps to its destination instead of resuming at
        // another rate.
        ramp->setCurrentAndTargetValue (ramp->getTargetValue());
    }

    const auto lo = getParam (loCrossoverIndex).getParamValue();
    const auto hi = getParam (hiCrossoverIndex).getParamValue();
    freqLo.setCurrentAndTargetValue (lo < 20.0f ? 20.0f : juce::jmin (lo, 20000.0f));
    freqHi.setCurrentAndTargetValue (hi < 30.0f ? 30.0f : juce::jmin (hi, 18000.0f));

    for (auto& section : sections)
    {
        section.sampleRate = rate;
        section.reset();
    }
    // The block loop recomputes coefficients only while a crossover glides, so the resting ones
    // must be set here, after the sections have their rate and the glides their values.
    rebuildFilters();

    // The windows change on the audio thread later; their rings are grown here.
    const auto window = juce::jmax (1, (int) (rate / 10000.0));
    for (auto* meter : {&inputMeter, &outputMeter, &detectorRMS[0], &detectorRMS[1]})
        meter->reserve (juce::jmax (1024, window));

    analyserMidi.ensureSize (1024);
    // setBankB and loadScene both write this property, so reading it back here agrees with the
    // last choice made.
    bankB = (bool) getPresetProperty ("bankB", false);
}

// Takes the frequencies from where the glides stand now, not from their targets. Sections 0 to 2
// belong to the low crossover and 3 to 5 to the high one.
void SablewickAP::updateCrossoverGains()
{
    auto lo = freqLo.getCurrentValue();
    lo = lo < 20.0f ? 20.0f : juce::jmin (lo, 18000.0f);
    auto hi = freqHi.getCurrentValue();
    // Keeps the high crossover at least 10 Hz above the low one, even when the controls cross: low
    // 500 and high 400 give 500 and 510. The low one's ceiling of 18000 leaves room for that.
    hi = hi < lo + 10.0f ? lo + 10.0f : juce::jmin (hi, 20000.0f);

    const auto gLo = StereoSVF::gainFor (lo, sections[0].sampleRate);
    const auto gHi = StereoSVF::gainFor (hi, sections[3].sampleRate);
    for (int s = 0; s < 3; ++s)
        sections[s].setGain (gLo);
    for (int s = 3; s < 6; ++s)
        sections[s].setGain (gHi);
}

void SablewickAP::rebuildFilters()
{
    // Written as a negation so that a NaN rate is refused too.
    if (!(getSampleRate() > 0.0))
        return;
    updateCrossoverGains();
}

// May be called every block: setting an unchanged target does not restart the glide, while a new
// target starts one from the gain reached so far.
void SablewickAP::applyRamp (LinearRamp& ramp, float target, juce::AudioBuffer<float>& buffer, int n)
{
    ramp.setTargetValue (target);
    applyGlide (ramp, buffer, 0, n);
}

void SablewickAP::applyGlide (LinearRamp& ramp, juce::AudioBuffer<float>& buffer, int start, int n)
{
    // A glide moves sample by sample, so where it stands at any sample does not depend on how the host cut
    // its blocks: a straight line from the block's first gain to its last would bend at a glide's end.
    if (!ramp.isSmoothing())
    {
        if (!buffer.hasBeenCleared() && ramp.getCurrentValue() != 1.0f)
            buffer.applyGain (start, n, ramp.getCurrentValue());
        return;
    }

    // Must be read before the write pointers are fetched, since that call drops the buffer's
    // cleared flag. A cleared buffer stays silent, but the loop still runs so that the glide
    // advances in time.
    const auto channels = buffer.hasBeenCleared() ? 0 : buffer.getNumChannels();
    auto* const* data = buffer.getArrayOfWritePointers();
    for (int i = start; i < start + n; ++i)
    {
        // Each sample takes the gain the glide has reached when it arrives, then the glide moves on.
        const auto g = ramp.getCurrentValue();
        ramp.getNextValue();
        for (int ch = 0; ch < channels; ++ch)
            data[ch][i] *= g;
    }
}

void SablewickAP::processBlock_internal (juce::AudioBuffer<float>& block, juce::MidiBuffer&)
{
    // While disabled, the block passes unchanged, and the analyser, filters, glides and history
    // all stand still.
    if (enabledParam.getValue() == 0.0f)
        return;

    const auto n = block.getNumSamples();
    if (n <= 0 || block.getNumChannels() < 2)
        return;

    playingThisBlock = transportIsPlaying();

    analyserMidi.clear();
    // Placed ahead of PreGain, so the analyser is fed the signal as it arrived.
    analyser.processBlock (block, analyserMidi);

    // The road never hands over more than was prepared, so these keep the storage they have.
    for (auto* b : {&bandBuffer, &preBuffer, &outerBands})
        if (b->getNumSamples() != n)
            b->setSize (2, n, false, false, true);

    freqLo.setTargetValue (getParam (loCrossoverIndex).getParamValue());
    freqHi.setTargetValue (getParam (hiCrossoverIndex).getParamValue());

    applyRamp (preGainSmoother, decibelsToGain (getParam (preGainIndex).getParamValue()), block, n);

    // This copy, after PreGain but before Drive and the curve, is the input level that both the
    // history and the automatic make-up compare against.
    for (int ch = 0; ch < 2; ++ch)
        preBuffer.copyFrom (ch, 0, block, ch, 0, n);

    // JUCE's copyFrom and addFrom treat a source flagged as cleared as silence without reading it,
    // so the flags are dropped before the bands are filled.
    block.setNotClear();
    bandBuffer.setNotClear();
    outerBands.setNotClear();
    {
        const auto* in0 = block.getReadPointer (0);
        const auto* in1 = block.getReadPointer (1);
        auto* band0 = bandBuffer.getWritePointer (0);
        auto* band1 = bandBuffer.getWritePointer (1);
        auto* outer0 = outerBands.getWritePointer (0);
        auto* outer1 = outerBands.getWritePointer (1);

        for (int j = 0; j < n; ++j)
        {
            // The crossovers follow their glides sample by sample; at rest the coefficients stand still.
            if (freqLo.isSmoothing() || freqHi.isSmoothing())
            {
                freqLo.getNextValue();
                freqHi.getNextValue();
                updateCrossoverGains();
            }

            const float x[2]{in0[j], in1[j]};
            float mid[2], outer[2];
            for (int c = 0; c < 2; ++c)
            {
                // Each band edge passes through two sections in a row to get its steep slope.
                // Section 0 splits at the low crossover, and 1 and 2 repeat its low and high side;
                // section 3 splits the remainder at the high crossover, and 4 and 5 repeat that.
                // Each section keeps state per channel, so it must be ticked exactly once per
                // channel and sample, in this order.
                const auto first = sections[0].tick (c, x[c]);
                const auto low = sections[1].tick (c, first.lp).lp;
                const auto upper = sections[2].tick (c, first.hp).hp;
                const auto split = sections[3].tick (c, upper);
                mid[c] = sections[4].tick (c, split.lp).lp;
                outer[c] = low + sections[5].tick (c, split.hp).hp;
            }
            band0[j] = mid[0];
            band1[j] = mid[1];
            outer0[j] = outer[0];
            outer1[j] = outer[1];
        }
    }

    // Drive reaches only the middle band and comes before the detector, so it moves the level
    // along the curve: at +12 dB a level of 0.1 (-20 dB) is looked up as about 0.4 (-8 dB).
    applyRamp (driveSmoother, decibelsToGain (getParam (driveIndex).getParamValue()), bandBuffer, n);

    calculateGainArray (bandBuffer);
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::multiply (bandBuffer.getWritePointer (ch), gainArrays[ch].data(), n);

    for (int ch = 0; ch < 2; ++ch)
        block.copyFrom (ch, 0, bandBuffer, ch, 0, n);
    // The outer bands come back as the crossover left them, with PreGain but without Drive or the
    // curve's gain.
    if (!bandOnly.load())
        for (int ch = 0; ch < 2; ++ch)
            block.addFrom (ch, 0, outerBands, ch, 0, n);

    // Runs before the make-up and output gain, so the output history shows the shaped signal
    // without them.
    if (playingThisBlock)
        runHistory (block, n);

    // Both branches drive the same glide, so switching between automatic and manual gain moves
    // from the current gain over 20 ms instead of jumping.
    if (getParam (autoMakeupIndex).getValue() == 1.0f)
        applyAutoMakeUp (block, n);
    else
        applyRamp (makeUpSmoother, decibelsToGain (getParam (postGainIndex).getParamValue()), block, n);

    // Comes last so that it also catches peaks raised by the make-up or PostGain.
    shaperLimiter.process (block);
}

void SablewickAP::applyAutoMakeUp (juce::AudioBuffer<float>& block, int n)
{
    // The levels are compared over windows of the sample clock, not over the host's blocks, whose lengths
    // would otherwise decide how often the target moves and from how much audio. At the end of each window
    // the target becomes the root of the ratio of the input's RMS (after PreGain) to the output's (before
    // this gain), channel 1's replacing channel 0's; a channel whose output is silent leaves the target as it
    // was. The glide moves towards it from the sample after.
    const auto inputClear = preBuffer.hasBeenCleared();
    for (int i = 0; i < n;)
    {
        // Stops at the end of the window or of the block, whichever is nearer. With 500 samples
        // already counted and a block of 64, the first pass covers 12 and closes the window; the
        // second covers 52 and starts the next.
        const auto end = juce::jmin (n, i + makeUpWindow - makeUpPhase);
        for (int ch = 0; ch < 2; ++ch)
        {
            const auto* in = preBuffer.getReadPointer (ch);
            const auto* out = block.getReadPointer (ch);
            auto inSquares = makeUpInputSquares[ch], outSquares = makeUpOutputSquares[ch];
            for (int j = i; j < end; ++j)
            {
                inSquares += inputClear ? 0.0 : (double) in[j] * in[j];
                outSquares += (double) out[j] * out[j];
            }
            makeUpInputSquares[ch] = inSquares;
            makeUpOutputSquares[ch] = outSquares;
        }

        // Has to follow the measuring loop: it changes the block in place, and the sums need the
        // output without this gain.
        applyGlide (makeUpSmoother, block, i, end - i);

        makeUpPhase += end - i;
        if (makeUpPhase == makeUpWindow)
        {
            auto target = makeUpSmoother.getTargetValue();
            for (int ch = 0; ch < 2; ++ch)
            {
                const auto r = (float) std::sqrt (makeUpOutputSquares[ch] / makeUpWindow);
                // An input RMS of 0.4 against an output of 0.1 gives a ratio of 4 and a gain of 2,
                // half the difference in dB. A NaN in either sum keeps the target, and since the
                // sums are cleared below, it affects no later window.
                if (r != 0.0f)
                    target =
                        finiteOr (std::sqrt ((float) std::sqrt (makeUpInputSquares[ch] / makeUpWindow) / r), target);
                makeUpInputSquares[ch] = makeUpOutputSquares[ch] = 0.0;
            }
            makeUpSmoother.setTargetValue (target);
            makeUpPhase = 0;
        }
        i = end;
    }
}

// Feeds both meters every sample but publishes only every `step` samples. The counter lives across
// blocks, so the spacing of points does not depend on block length, and it stops with the
// transport because the caller skips this method then.
void SablewickAP::runHistory (const juce::AudioBuffer<float>& block, int n)
{
    const auto rate = preparedRate;
    const auto window = juce::jmax (1, (int) (rate / 10000.0));
    inputMeter.setWinSize (window);
    outputMeter.setWinSize (window);
    // At 48 kHz and a zoom of 600 this is one point every 160 samples.
    const auto step = juce::jmax (1, (int) (2.0 * rate / juce::jmax (1.0f, historyZoom.load())));
    const auto usePeak = getParam (usePeakIndex).getParamValue() != 0.0f;

    const auto* pre0 = preBuffer.getReadPointer (0);
    const auto* pre1 = preBuffer.getReadPointer (1);
    const auto* out0 = block.getReadPointer (0);
    const auto* out1 = block.getReadPointer (1);
    const auto& gains = gainArrays[0];

    for (int j = 0; j < n; ++j)
    {
        inputMeter.addSample (0.5f * std::abs (pre0[j]) + 0.5f * std::abs (pre1[j]));
        outputMeter.addSample (0.5f * std::abs (out0[j]) + 0.5f * std::abs (out1[j]));

        if (meterCounter == 0)
        {
            const auto inDb = juce::jlimit (floorDb, 20.0f, ContourResponse::toDb (inputMeter.getCurrentRMS()));
            const auto outDb = juce::jlimit (floorDb, 20.0f, ContourResponse::toDb (outputMeter.getCurrentRMS()));
            inHistoryQueue->writeTo (&inDb, 1);
            outHistoryQueue->writeTo (&outDb, 1);
            // The level queues carry linear values and follow the "Use Peak" switch, unlike the
            // history queues above, which hold RMS in dB.
            inLevelQueue->writeSample (usePeak ? inputMeter.getCurrentPeak() : inputMeter.getCurrentRMS());
            outLevelQueue->writeSample (usePeak ? outputMeter.getCurrentPeak() : outputMeter.getCurrentRMS());
            if (!gains.empty())
            {
                // The history shows channel 0's gain only; the index is held inside the array in
                // case the block is longer.
                const auto g = gains[(size_t) juce::jmin (j, (int) gains.size() - 1)];
                gainHistoryQueue->writeSample (juce::jlimit (floorDb, -floorDb, ContourResponse::toDb (g)));
            }
        }
        meterCounter = (meterCounter + 1) % step;
    }
}

// Fills gainArrays with one linear gain per sample and leaves the band itself unscaled; the caller
// multiplies. Each channel has its own detector, envelope and smoothed gain, which carry over
// between blocks, so the two channels can receive different gains.
void SablewickAP::calculateGainArray (juce::AudioBuffer<float>& band)
{
    auto& morphParam = getParam (morphIndex);
    // With Morph disabled, the chosen bank is expressed as an end of the morph range: 0 for bank
    // A, 1 for bank B.
    const auto morph = morphParam.isEnabled() ? morphParam.getParamValueProp() : (bankB.load() ? 1.0f : 0.0f);

    const auto rate = preparedRate;
    const auto k = -1.0 / rate;
    // One-pole coefficient for a time in ms. An attack of 10 ms at 48 kHz gives exp(-1/480), about
    // 0.998, so after 480 samples some 37 % of the distance is left.
    const auto attack = (float) std::exp (1000.0 / getParam (attackIndex).getParamValue() * k);
    auto release = (float) std::exp (1000.0 / getParam (releaseIndex).getParamValue() * k);
    const auto smooth = std::exp (1000.0 / getParam (smoothIndex).getParamValue() * k);
    const auto usePeak = getParam (usePeakIndex).getParamValue() != 0.0f;
    const auto autoRelease = getParam (autoReleaseIndex).getParamValue() != 0.0f;

    band.setNotClear();
    const auto channels = juce::jmin (2, band.getNumChannels());
    const auto n = band.getNumSamples();
    const auto window = (int) (rate / 10000.0);
    const auto historyPeriod = juce::jmax (1, (int) (rate / juce::jmax (1.0f, historyZoom.load())));

    for (int c = 0; c < channels; ++c)
    {
        // Below 10 kHz the window comes out as 0, and the detector then keeps the size it has.
        if (window >= 1 && detectorRMS[c].getWinSize() != window)
            detectorRMS[c].setWinSize (window);
        auto& gains = gainArrays[c];
        if ((int) gains.size() < n)
            gains.resize ((size_t) n, 0.0f); // only when a block outgrows prepare, which the road prevents

        const auto* x = band.getReadPointer (c);
        for (int j = 0; j < n; ++j)
        {
            detectorRMS[c].addSample (x[j]);
            const auto r = detectorRMS[c].getCurrentRMS();
            const auto p = detectorRMS[c].getCurrentPeak();

            if (autoRelease && r > 0.0f)
            {
                // The release lengthens with the ratio of peak to RMS: equal values give 20 ms, a
                // ratio of 4 gives 80 ms. The test for r above zero prevents a division by zero.
                const auto t = juce::jlimit (0.005f, 5000.0f, 20.0f * p / r);
                release = (float) std::exp (1000.0 / t * k);
            }

            const auto level = usePeak ? p : r;
            const auto coefficient = level > envelope[c] ? attack : release;
            // Keeps `coefficient` of the distance to the level: from 0.5 towards 1 at 0.9 gives
            // 0.55. Since the envelope feeds back into itself, one NaN would stay for good, so it
            // falls back to 0.
            envelope[c] = finiteOr ((envelope[c] - level) * coefficient + level, 0.0f);

            const auto g = response.getGainTargetFor (envelope[c], morph);
            const auto gain = g > -100.0f ? std::pow (10.0f, g / 20.0f) : 0.0f;
            // A second one-pole, set by "Smooth", rounds off the gain in both directions. It also
            // feeds back, so a value that is not finite is replaced by unity gain.
            const auto next = (smoothedGain[c] - gain) * smooth + gain;
            smoothedGain[c] = std::isfinite (next) ? next : 1.0;
            gains[(size_t) j] = (float) smoothedGain[c];

            if (c == 0)
            {
                // Counts on while the transport is stopped; only publishing waits for playback.
                // The published level is the envelope times the smoothed gain, that is, the level
                // after shaping.
                historyCounter = (historyCounter + 1) % historyPeriod;
                if (historyCounter == 0 && playingThisBlock)
                    detectorLevel =
                        juce::jlimit (floorDb, 0.0f, ContourResponse::toDb ((float) smoothedGain[0] * envelope[0]));
            }
        }
    }
}
