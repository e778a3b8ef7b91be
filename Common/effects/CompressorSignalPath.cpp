// The compressor's block: input gain, look-ahead ring, detector (side chain, stereo link, mid/side,
// detector EQ), level detection with attack, release and automatic release, the static curve, the gain,
// meters and history queues, make-up or output gain, and the audition switch. Audio thread only.

#include "effects/CompressorProcessor.h"
#include "shared/MySharedData.h"

#include <cmath>

namespace
{
constexpr int detectorChunk = 16;

float decibelsToGain (float dB) { return dB > -100.0f ? std::pow (10.0f, dB / 20.0f) : 0.0f; }
} // namespace

bool CompressorProcessor::transportIsPlaying() const
{
    const auto position = sharedData->playHead.getPosition();
    return position.hasValue() && position->getIsPlaying();
}

int CompressorProcessor::sideChainChannel() const noexcept
{
    if (getBusCount (true) < 2)
        return -1;
    const auto* bus = getBus (true, 1);
    if (bus == nullptr || !bus->isEnabled() || bus->getNumberOfChannels() <= 0)
        return -1;
    return getChannelIndexInProcessBlockBuffer (true, 1, 0);
}

void CompressorProcessor::keepDryInTimeWhileLoading (const juce::AudioBuffer<float>& input)
{
    if (wasEnabled && enabledParam.getValue() != 0.0f)
        dryAlignment.process (input, dryBuffer, lookaheadSamples());
}

void CompressorProcessor::processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    if (enabledParam.getValue() == 0.0f)
    {
        wasEnabled = false;
        return;
    }
    if (!wasEnabled)
    {
        wasEnabled = true;
        dryAlignment.reset();
    }

    // Before anything changes the block: the dry share of Mix and the fades then hear the input as late as
    // the look-ahead makes the output.
    const auto delay = lookaheadSamples();
    dryAlignment.process (buffer, dryBuffer, delay);

    const auto n = buffer.getNumSamples();
    const auto totalChannels = buffer.getNumChannels();
    const auto mainChannels = juce::jmin (2, totalChannels, juce::jmax (1, getMainBusNumOutputChannels()));
    if (mainChannels <= 0 || n <= 0)
        return;

    detectorBuffer.setSize (2, n, false, false, true);

    // The detector pair: the side chain's channels while its bus is active and "Sidechain" is on, else the
    // main pair (one channel read twice when the layout is mono).
    int source[2]{0, mainChannels > 1 ? 1 : 0};
    const auto side = sideChainChannel();
    if (side >= mainChannels && side < totalChannels && getParam (sidechainIndex).getParamValue() != 0.0f)
    {
        source[0] = side;
        source[1] = side + 1 < totalChannels ? side + 1 : side;
    }

    metering = meterViews.load (std::memory_order_relaxed) > 0;
    const auto silent = buffer.hasBeenCleared();
    const auto autoMakeUp = getParam (autoMakeupIndex).getValue() == 1.0f;
    if (autoMakeUp)
    {
        makeUpInput.setSize (1, n, false, false, true);
        makeUpInput.copyFrom (0, 0, buffer, source[0], 0, n);
    }

    // Input gain: a change glides over the usual block, sample by sample.
    const auto preGainDb = getParam (preGainIndex).getParamValue();
    preGainSmoother.setTargetValue (preGain.get (preGainDb, 0.0, [preGainDb] { return decibelsToGain (preGainDb); }));
    if (silent)
    {
        preGainSmoother.skip (n);
    }
    else if (preGainSmoother.isSmoothing())
    {
        makeUpRamp.setSize (1, n, false, false, true);
        auto* ramp = makeUpRamp.getWritePointer (0);
        for (int i = 0; i < n; ++i)
            ramp[i] = preGainSmoother.getNextValue();
        for (int ch = 0; ch < totalChannels; ++ch)
            juce::FloatVectorOperations::multiply (buffer.getWritePointer (ch), ramp, n);
    }
    else if (const auto gain = preGainSmoother.getTargetValue(); gain != 1.0f)
    {
        for (int ch = 0; ch < totalChannels; ++ch)
            juce::FloatVectorOperations::multiply (buffer.getWritePointer (ch), gain, n);
    }

    // Look-ahead ring write.
    const auto ringLength = lookaheadBuffer.getNumSamples();
    lookaheadWritePos %= ringLength;
    for (int ch = 0; ch < mainChannels; ++ch)
    {
        const auto first = juce::jmin (n, ringLength - lookaheadWritePos);
        lookaheadBuffer.copyFrom (ch, lookaheadWritePos, buffer, ch, 0, first);
        for (int done = first; done < n;)
        {
            const auto chunk = juce::jmin (n - done, ringLength);
            lookaheadBuffer.copyFrom (ch, 0, buffer, ch, done, chunk);
            done += chunk;
        }
    }

    // Detector mix.
    const auto link = getParam (stereoLinkIndex).getParamValueProp();
    const auto midSide = useMidSideMode.load();
    {
        const auto* x0 = buffer.getReadPointer (source[0]);
        const auto* x1 = buffer.getReadPointer (source[1]);
        auto* d0 = detectorBuffer.getWritePointer (0);
        auto* d1 = detectorBuffer.getWritePointer (1);
        const auto spread = 1.0f - link;
        for (int i = 0; i < n; ++i)
        {
            const auto mid = (x1[i] + x0[i]) * 0.5f;
            const auto sideValue = (x1[i] - x0[i]) * 0.5f;
            d0[i] = midSide ? mid : mid - spread * sideValue;
            d1[i] = midSide ? sideValue : mid + spread * sideValue;
        }
    }

    if (getParam (enableEQIndex).getParamValue() != 0.0f)
    {
        eqMidi.clear();
        sideChainEQ.processBlock (detectorBuffer, eqMidi);
    }

    calculateGainArray (detectorBuffer, link);

    // Look-ahead read: the audio leaves D samples after the detector saw it.
    const auto readPos = (lookaheadWritePos + ringLength - delay) % ringLength;
    juce::AudioBuffer<float> main (buffer.getArrayOfWritePointers(), mainChannels, n);
    // Without look-ahead the ring gives back what was just written into it: the block as it stands.
    if (readPos != lookaheadWritePos)
        CopyFromCircularBuffer (&main, &lookaheadBuffer, readPos, 1.0f, 1.0f);

    if (midSide && mainChannels > 1)
    {
        midSideBuffer.setSize (2, n, false, false, true);
        const auto* x0 = main.getReadPointer (0);
        const auto* x1 = main.getReadPointer (1);
        auto* m = midSideBuffer.getWritePointer (0);
        auto* s = midSideBuffer.getWritePointer (1);
        for (int i = 0; i < n; ++i)
        {
            m[i] = (x1[i] + x0[i]) * 0.5f;
            s[i] = (x1[i] - x0[i]) * 0.5f;
        }
    }

    if (metering)
    {
        delayedInput.setSize (2, n, false, false, true);
        CopyFromCircularBuffer (&delayedInput, &lookaheadBuffer, readPos, 1.0f, 1.0f);
        if (mainChannels < 2)
            delayedInput.copyFrom (1, 0, delayedInput, 0, 0, n);
    }
    lookaheadWritePos = (lookaheadWritePos + n) % ringLength;

    // Gain.
    if (!(midSide && mainChannels > 1))
    {
        for (int ch = 0; ch < mainChannels; ++ch)
            juce::FloatVectorOperations::multiply (main.getWritePointer (ch), gainArrays[ch % 2].getRawDataPointer(),
                                                   n);
    }
    else
    {
        const auto midBy = midCompBy.load(), sideBy = sideCompBy.load();
        if (midBy == 0 || midBy == 1)
            juce::FloatVectorOperations::multiply (midSideBuffer.getWritePointer (0),
                                                   gainArrays[midBy].getRawDataPointer(), n);
        if (sideBy == 0 || sideBy == 1)
            juce::FloatVectorOperations::multiply (midSideBuffer.getWritePointer (1),
                                                   gainArrays[sideBy].getRawDataPointer(), n);

        const auto* m = midSideBuffer.getReadPointer (0);
        const auto* s = midSideBuffer.getReadPointer (1);
        auto* out0 = main.getWritePointer (0);
        auto* out1 = main.getWritePointer (1);
        for (int i = 0; i < n; ++i)
        {
            out0[i] = m[i] - s[i];
            out1[i] = m[i] + s[i];
        }
    }

    if (metering)
        runMeters (main, n);

    if (!autoMakeUp)
    {
        const auto postGainDb = getParam (postGainIndex).getParamValue();
        makeUpSmoother.setTargetValue (
            postGain.get (postGainDb, 0.0, [postGainDb] { return decibelsToGain (postGainDb); }));
    }
    applyMakeUp (main, autoMakeUp ? buffer.getReadPointer (source[0]) : nullptr, n);

    if (audition.load())
        for (int ch = 0; ch < mainChannels; ++ch)
            main.copyFrom (ch, 0, detectorBuffer, ch, 0, n);
}

void CompressorProcessor::applyMakeUp (juce::AudioBuffer<float>& main, const float* reduced, int n)
{
    // A settled output gain is one factor for the block (none at unity).
    if (reduced == nullptr && !makeUpSmoother.isSmoothing())
    {
        const auto gain = makeUpSmoother.getTargetValue();
        if (gain != 1.0f)
            for (int ch = 0; ch < main.getNumChannels(); ++ch)
                juce::FloatVectorOperations::multiply (main.getWritePointer (ch), gain, n);
        return;
    }

    auto* ramp = makeUpRamp.getWritePointer (0);
    if (makeUpRamp.getNumSamples() < n)
    {
        makeUpRamp.setSize (1, n, false, false, true);
        ramp = makeUpRamp.getWritePointer (0);
    }

    // Automatic make-up (a reduced signal given): at the end of each window the target becomes the root of the
    // ratio of the input's RMS to the reduced signal's; a window whose reduced signal is silent keeps the
    // target it had. The ramp moves from the sample after.
    const auto measuring = reduced != nullptr;
    const auto* input = makeUpInput.getReadPointer (0);
    for (int i = 0; i < n;)
    {
        const auto end = measuring ? juce::jmin (n, i + usualBlock - makeUpPhase) : n;
        if (measuring)
        {
            for (int j = i; j < end; ++j)
            {
                makeUpInputSquares += (double) input[j] * input[j];
                makeUpOutputSquares += (double) reduced[j] * reduced[j];
            }
        }

        for (int j = i; j < end; ++j)
            ramp[j] = makeUpSmoother.getNextValue();

        if (measuring && (makeUpPhase += end - i) == usualBlock)
        {
            const auto o = (float) std::sqrt (makeUpOutputSquares / usualBlock);
            if (o != 0.0f)
                makeUpSmoother.setTargetValue (std::sqrt ((float) std::sqrt (makeUpInputSquares / usualBlock) / o));
            makeUpInputSquares = makeUpOutputSquares = 0.0;
            makeUpPhase = 0;
        }
        i = end;
    }

    for (int ch = 0; ch < main.getNumChannels(); ++ch)
        juce::FloatVectorOperations::multiply (main.getWritePointer (ch), ramp, n);
}

namespace
{
/** The envelope over a run of samples at one detector level x, each value stored: the attack coefficient
    while the level moves the way the mode acts on (up for the modes that act above the threshold, down for
    the others), the release otherwise; a mode outside the four takes the level at once. */
[[gnu::always_inline]] inline float followLevel (float e, float x, float attack, float release, int mode, float* out,
                                                 int count) noexcept
{
    if (mode == compressDown || mode == expandUp)
    {
        for (int i = 0; i < count; ++i)
            out[i] = e = (e - x) * (x > e ? attack : release) + x;
    }
    else if (mode == compressUp || mode == expandDown)
    {
        for (int i = 0; i < count; ++i)
            out[i] = e = (e - x) * (e > x ? attack : release) + x;
    }
    else
    {
        for (int i = 0; i < count; ++i)
            out[i] = e = (e - x) * 0.0f + x;
    }
    return e;
}
} // namespace

void CompressorProcessor::calculateGainArray (juce::AudioBuffer<float>& detector)
{
    calculateGainArray (detector, getParam (stereoLinkIndex).getParamValueProp());
}

void CompressorProcessor::calculateGainArray (juce::AudioBuffer<float>& detector, float link)
{
    const auto rate = preparedRate;
    const auto coefficientFor = [rate] (float ms) { return (float) std::exp ((1000.0 / ms) * (-1.0 / rate)); };
    const auto attackMs = getParam (attackIndex).getParamValue();
    const auto releaseMs = getParam (releaseIndex).getParamValue();
    const auto attack = attackCoefficient.get (attackMs, rate, [&] { return coefficientFor (attackMs); });
    const auto release = releaseCoefficient.get (releaseMs, rate, [&] { return coefficientFor (releaseMs); });
    const auto usePeak = getParam (usePeakIndex).getParamValue() != 0.0f;
    const auto autoRelease = getParam (autoReleaseIndex).getParamValue() != 0.0f;
    const auto curve =
        CompressorGainComputer::make (getParam (thresholdIndex).getParamValue(), getParam (ratioIndex).getParamValue(),
                                      getParam (kneeIndex).getParamValue(), mode.load());
    detector.setNotClear();

    const auto channels = detector.getNumChannels();
    if (channels <= 0)
        return;

    const auto n = detector.getNumSamples();
    const auto window = (int) (rate / 1000.0);
    const auto linked = link > 0.0f && channels >= 2 && !useMidSideMode.load();

    for (int ch = 0; ch < juce::jmin (2, channels); ++ch)
    {
        auto& meter = detectorRMS[ch];
        if (meter.getWinSize() != window)
            meter.setWinSize (window);
        meter.keepMean (false);
        meter.keepPeak (usePeak || autoRelease);

        auto& gains = gainArrays[ch];
        if (gains.size() < n)
            gains.resize (n);

        const auto* own = detector.getReadPointer (ch);
        const auto* d0 = detector.getReadPointer (0);
        const auto* d1 = detector.getReadPointer (juce::jmin (1, channels - 1));
        auto* g = gains.getRawDataPointer();
        if (linked)
            for (int i = 0; i < n; ++i)
                g[i] = own[i] * (1.0f - link) + juce::jmax (std::abs (d0[i]), std::abs (d1[i])) * link;
        else
            std::copy (own, own + n, g);

        // Runs end at the sample whose reading is due (or at the block's end). The meter takes a whole run
        // before the envelope overwrites it with its values; the samples before that reading follow the level
        // held from the last one.
        auto e = envelope[ch];
        auto x = heldLevel[ch];
        auto phase = detectorPhase[ch];
        if (!autoRelease)
            crestRelease[ch] = 0.0f;

        for (int start = 0; start < n;)
        {
            const auto reading = start + (detectorChunk - phase) % detectorChunk;
            const auto end = juce::jmin (n, reading + 1);
            meter.addSamples (g + start, end - start);
            auto r = crestRelease[ch] > 0.0f ? crestRelease[ch] : release;

            if (reading < n)
            {
                e = followLevel (e, x, attack, r, curve.mode, g + start, reading - start);

                const auto rms = meter.getCurrentRMS();
                const auto peak = meter.getCurrentPeak();
                if (autoRelease && rms > 0.0f)
                {
                    const auto c = 20.0f * peak / rms;
                    const auto q = c < 0.005f ? 200000.0f : 1000.0f / juce::jmin (c, 5000.0f);
                    r = crestRelease[ch] = std::exp (q * (float) (-1.0 / rate));
                }
                x = usePeak ? peak : rms;
                e = followLevel (e, x, attack, r, curve.mode, g + reading, 1);
            }
            else
            {
                e = followLevel (e, x, attack, r, curve.mode, g + start, end - start);
            }

            phase = (phase + end - start) % detectorChunk;
            start = end;
        }

        envelope[ch] = e;
        heldLevel[ch] = x;
        detectorPhase[ch] = phase;

        curve.gainsFor (g, n);

        if (ch == 0 && metering)
            feedReductionHistory (g, n);
    }
}

void CompressorProcessor::feedReductionHistory (const float* gains, int n)
{
    const auto historyPoints = (float) (preparedRate / juce::jmax (1.0f, historyRate.load()));
    const auto historyPeriod = juce::jmax (1, (int) historyPoints);
    const auto playing = transportIsPlaying();

    for (int i = 0; i < n; ++i)
    {
        const auto gain = gains[i];
        historyCounter = historyCounter + 1 < historyPeriod ? historyCounter + 1 : (historyCounter + 1) % historyPeriod;
        gainReductionHold =
            gainReductionHold > gain ? gain : (gainReductionHold * (historyPoints - 1.0f) + gain) / historyPoints;
        if (historyCounter == 0 && playing)
        {
            const auto v = CompressorGainComputer::levelToDb (gainReductionHold);
            gainReductionQueue->writeSample (v < -60.0f ? -60.0f : juce::jmin (v, 60.0f));
        }
    }
}

void CompressorProcessor::runMeters (const juce::AudioBuffer<float>& output, int n)
{
    const auto rate = preparedRate;
    const auto period = juce::jmax (1, (int) (rate / juce::jmax (1.0f, historyRate.load())));
    const auto playing = transportIsPlaying();
    const auto usePeak = getParam (usePeakIndex).getParamValue() != 0.0f;

    if (playing)
    {
        const auto window = juce::jmax (1, (int) (rate / 1000.0));
        inputMeter.setWinSize (window);
        outputMeter.setWinSize (window);
    }

    const auto* in0 = delayedInput.getReadPointer (0);
    const auto* in1 = delayedInput.getReadPointer (1);
    const auto* out0 = output.getReadPointer (0);
    const auto* out1 = output.getReadPointer (juce::jmin (1, output.getNumChannels() - 1));

    meterLevels.setSize (2, n, false, false, true);
    auto* inLevel = meterLevels.getWritePointer (0);
    auto* outLevel = meterLevels.getWritePointer (1);
    for (int i = 0; i < n; ++i)
    {
        inLevel[i] = (std::abs (in0[i]) + std::abs (in1[i])) * 0.5f;
        outLevel[i] = (std::abs (out0[i]) + std::abs (out1[i])) * 0.5f;
    }

    // The meters take the samples in runs that end where a reading is due (the sample counted 0), so the
    // readings are those after that sample, without a root per sample.
    for (int i = 0; i < n;)
    {
        const auto count = meterCounter > 0 && meterCounter < period ? juce::jmin (n - i, period - meterCounter) : 1;
        inputMeter.addSamples (inLevel + i, count);
        outputMeter.addSamples (outLevel + i, count);

        if (meterCounter == 0)
        {
            if (playing)
            {
                const auto toHistory = [] (float rms)
                { return juce::jlimit (-60.0f, 20.0f, CompressorGainComputer::levelToDb (rms)); };
                inHistoryQueue->writeSample (toHistory (inputMeter.getCurrentRMS()));
                outHistoryQueue->writeSample (toHistory (outputMeter.getCurrentRMS()));
            }

            inputLevelQueue->writeSample (usePeak ? inputMeter.getCurrentPeak() : inputMeter.getCurrentRMS());
            outputLevelQueue->writeSample (usePeak ? outputMeter.getCurrentPeak() : outputMeter.getCurrentRMS());
        }

        meterCounter = (meterCounter + count) % period;
        i += count;
    }
}
