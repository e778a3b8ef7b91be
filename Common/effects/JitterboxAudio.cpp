// The glitch effect's audio road: recording into the two-measure ring, the step test, the glitch read-out
// pass by pass, and the filter, envelope and gain stages of the wet path. Audio thread, except prepare.

#include "effects/JitterboxProcessor.h"
#include "shared/MySharedData.h"

#include <cmath>

namespace
{
float decibelsOrSilence (double db) { return db <= -100.0 ? 0.0f : (float) std::pow (10.0, db / 20.0); }
} // namespace

int JitterboxProcessor::currentMeasure() const
{
    // A tempo of 0 reads as no tempo in the measure length; the floor keeps a sixteenth at least one sample.
    return juce::jlimit (shortestMeasure, juce::jmax (shortestMeasure, recordCapacity / 2),
                         sharedData->getMeasureLengthSamples());
}

void JitterboxProcessor::prepareToPlay_internal (double sampleRate, int blockSize)
{
    setRateAndBufferSizeDetails (sampleRate, blockSize);
    preparedBlock = juce::jmax (1, blockSize);

    wetBuffer.setSize (2, preparedBlock);
    wetBuffer.clear();

    recordCapacity = 2 * juce::jmax (shortestMeasure, (int) std::ceil (longestMeasureSeconds * sampleRate));
    {
        const juce::ScopedLock sl (recordingView.getLock());
        recordBuffer.setSize (2, recordCapacity);
        recordingView.publish (recordBuffer);
    }
    measure = currentMeasure();
    recordBuffer.setSize (2, 2 * measure, false, false, true);
    recordingView.setLength (2 * measure);
    recordBuffer.clear();
    writePosition = 0;

    filter.loadDefaultPresetOnPrepare = false;
    filter.prepareToPlay (sampleRate, blockSize);
    dryNode.prepare (sampleRate, preparedBlock);
    wetNode.prepare (sampleRate, preparedBlock);
    envelope.setSampleRate ((int) sampleRate);
    envelopeGains.assign ((size_t) preparedBlock, 1.0f);
    sequencer.restart();
    // Like the pattern's, the reverse and pitch chances start from the same seed at every prepare: what a
    // glitch does is a function of the settings, the input and the transport, the same in every instance.
    glitchRandom.setSeed (glitchSeed);
    rampPeriod = juce::jmax (1, juce::roundToInt (rampPeriodSeconds * sampleRate));
    rampPhase = 0;
    carriedSpeed = speed;
}

void JitterboxProcessor::processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const auto n = juce::jmin (buffer.getNumSamples(), preparedBlock);
    if (n < 1 || recordCapacity == 0)
        return;

    const auto position = sharedData->playHead.getPosition();
    const bool playing = position.hasValue() && position->getIsPlaying();

    measure = currentMeasure();
    if (recordBuffer.getNumSamples() != 2 * measure)
    {
        // Storage was made for the longest measure: only the length changes, and the old recording goes.
        recordBuffer.setSize (2, 2 * measure, false, false, true);
        recordingView.setLength (2 * measure);
        recordBuffer.clear();
        writePosition = 0;
        glitchStart = 0;
        glitchEnd = 0;
        readPosition = 0.0;
    }

    wetBuffer.setSize (2, n, false, false, true);
    wetBuffer.clear();

    envelope.syncParams();
    renderGlitch (buffer, n, playing);

    filter.processBlock (wetBuffer, midi);
    dryNode.processAudio (buffer);

    // The envelope's gain of each sample, worked out beside the step test that moves it.
    if (envelope.gainEnabled)
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::multiply (wetBuffer.getWritePointer (c), envelopeGains.data(), n);

    wetNode.processAudio (wetBuffer);

    for (int c = 0; c < juce::jmin (2, buffer.getNumChannels()); ++c)
        buffer.addFrom (c, 0, wetBuffer, c, 0, n);
}

void JitterboxProcessor::renderGlitch (const juce::AudioBuffer<float>& input, int n, bool playing)
{
    const auto length = recordBuffer.getNumSamples();
    const auto measureF = (float) measure;
    const auto rate = (double) juce::jmax (1.0f, sharedData->getInternalSampleRate());

    const auto decayDb = (double) params[decayIndex]->getParamValue();
    const auto ramp = (double) params[pitchRampIndex]->getValue();
    const auto repeats = (int) params[repeatsIndex]->getParamValue();

    const auto channels = juce::jmin (2, input.getNumChannels());
    const auto silentInput = input.hasBeenCleared();
    const auto withGain = envelope.gainEnabled;

    auto position = readPosition.load();
    auto w = playing ? writePosition.load() : 0;
    if (w >= length)
        w %= length;

    // Each sample is taken in the order a block of one sample would take it: recorded, then the step test on
    // the write head it leaves, then the envelope, then the glitch read. The host's block is only how many
    // samples go round at once, so nothing heard depends on where it begins or ends.
    for (int i = 0; i < n; ++i)
    {
        if (playing)
        {
            for (int c = 0; c < channels; ++c)
                recordBuffer.setSample (c, w, silentInput ? 0.0f : input.getSample (c, i));
            w = w + 1 < length ? w + 1 : 0;
        }

        if (checkBoundaryTrigger (w))
        {
            position = readPosition.load();
            carriedSpeed = speed;
            // A glitch's glide starts with the glitch, wherever the host's blocks fall.
            rampPhase = 0;
        }

        envelopeGains[(size_t) i] = withGain ? envelope.getValueAfter (1) : 1.0f;
        position = readGlitchSample (i, position, length, measureF, rate, decayDb, ramp, repeats);

        // The speed glides towards its target in steps of a fixed number of samples: within a step the speed
        // moves a straight line from where the step began, and the step's last speed starts the next one.
        if (++rampPhase >= rampPeriod)
        {
            rampPhase = 0;
            speed = carriedSpeed;
        }
    }

    writePosition = w;
    readPosition = position;
}

double JitterboxProcessor::readGlitchSample (int i, double position, int length, float measureF, double rate,
                                             double decayDb, double ramp, int repeats)
{
    if (sequencer.currentStep.load() < 0)
        return position;

    const auto r = repeatCount.load();
    repeatGain = r == 0 ? 1.0f : decibelsOrSilence ((double) r * -decayDb);

    const auto target = direction < 0.0f ? -1.0 : 1.0;
    const auto v =
        juce::jlimit (-4.0, 4.0, (double) speed + ((double) rampPhase / rampPeriod) * (target - speed) * ramp * 0.02);
    carriedSpeed = (float) v;
    position += v;

    const auto start = (double) glitchStart.load();
    const auto end = (double) glitchEnd.load();

    // The gain falls linearly in decibels over the last fadeLimit samples before either end of the window, the
    // window that plays now.
    const auto span = ((glitchEnd.load() - glitchStart.load()) % length + length) % length;
    const auto fadeLimit = juce::jmin ((double) span / 10.0, rate / 50.0);
    auto edge = 1.0f;
    const auto d = juce::jmin (std::abs (position - start), std::abs (position - end));
    if (fadeLimit > d)
        edge = decibelsOrSilence (-100.0 * (1.0 - d / fadeLimit));

    const bool passEnded =
        v >= 0.0 ? (end <= position && position <= end + v) : (start + v <= position && position < start);
    if (passEnded)
    {
        repeatCount = r + 1;
        const auto len = std::trunc ((double) params[lengthIndex]->getParamValue() * measureF);
        const auto next = (double) speed + (target - speed) * ramp;
        glitchEnd = (int) (((juce::int64) (std::abs (next) * len) + length + (juce::int64) start) % length);
        position = direction > 0.0f ? start : (double) glitchEnd.load();
        // The next pass runs at its own speed from its first sample on.
        speed = (float) next;
        carriedSpeed = speed;

        if (r + 1 >= repeats)
        {
            sequencer.currentStep = -1;
            return position;
        }
    }

    if (position >= length)
        position -= length;
    else if (position < 0.0)
        position += length;

    const auto p = juce::jlimit (0, length - 1, (int) position);
    const auto phi = (float) (position - std::trunc (position));
    for (int c = 0; c < 2; ++c)
    {
        const auto* src = recordBuffer.getReadPointer (c);
        const auto x0 = src[p];
        const auto x1 = p + 1 < length ? src[p + 1] : x0;
        const auto sample = (x0 < 0.0f) != (x1 < 0.0f) ? phi * x1 + (1.0f - phi) * x0 : x0 + phi * (x1 - x0);
        wetBuffer.setSample (c, i, sample * edge * repeatGain);
    }
    return position;
}

bool JitterboxProcessor::checkBoundaryTrigger (int w)
{
    const auto sixteenth = (int) (0.0625f * (float) measure);
    if (sixteenth < 1)
        return false;

    const auto step = (w / sixteenth) % ProbabilitySequencer::numSteps;
    if (step == lastStep)
        return false;
    lastStep = step;

    if (!sequencer.drawStep (step))
    {
        envelope.stopPlaying (true);
        return false;
    }

    const auto length = recordBuffer.getNumSamples();
    const auto measureF = (float) measure;
    const auto len = params[lengthIndex]->getParamValue();
    envelope.startPlaying (true);
    const auto g = (juce::int64) (len * measureF);

    const auto r1 = glitchRandom.nextFloat();
    direction = speed = params[reverseChanceIndex]->getValue() < r1 ? 1.0f : -1.0f;

    const auto r2 = glitchRandom.nextFloat();
    if (params[pitchChanceIndex]->getValue() > r2)
        direction = speed = (float) std::pow (2.0, (double) params[pitchShiftIndex]->getParamValue() / 12.0);

    auto s = (int) ((float) step * measureF * 0.0625f);
    auto e = (int) (((juce::int64) (std::abs (direction) * (float) g) + s) % length);

    // Keep the window off the recording: the same sixteenth of the other measure is complete. The write head
    // has just entered this sixteenth, a few samples before the window's start where the two truncations part,
    // and sweeps the sixteenth from there: a window it is inside, or one that starts within the sixteenth
    // ahead of it, would be read while it is being written.
    const auto headInWindow = (e > s && s < w && w < e) || (e < s && (w > s || w < e));
    const auto windowAhead = ((s - w) % length + length) % length < sixteenth;
    if (headInWindow || windowAhead)
    {
        const auto two = (int) (2.0f * measureF);
        s = (int) ((juce::int64) (s + measureF) % two);
        e = (int) ((juce::int64) (e + measureF) % two);
    }

    glitchStart = s;
    glitchEnd = e;
    repeatCount = 0;
    readPosition = direction > 0.0f ? (double) s : (double) e;
    return true;
}

float JitterboxProcessor::getPlayPosPercent() const
{
    const auto position = sharedData->playHead.getPosition();
    if (position.hasValue())
        if (const auto bpm = position->getBpm(); bpm.hasValue() && *bpm <= 0.0)
            return 0.0f;
    if (getSampleRate() <= 0.0)
        return 0.0f;

    const auto m = (double) juce::jmax (1, measure);
    const auto fraction = std::fmod (readPosition.load(), m) / m;
    return (float) juce::jlimit (0.0, std::nextafter (1.0, 0.0), fraction);
}
