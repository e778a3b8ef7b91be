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
    sequencer.restart();
}

void JitterboxProcessor::record (const juce::AudioBuffer<float>& buffer, int n, bool playing)
{
    const auto length = recordBuffer.getNumSamples();
    if (!playing)
    {
        writePosition = 0;
        return;
    }

    auto w = writePosition.load();
    if (w >= length)
        w %= length;

    const auto channels = juce::jmin (2, buffer.getNumChannels());
    const auto first = juce::jmin (n, length - w);
    for (int c = 0; c < channels; ++c)
    {
        recordBuffer.copyFrom (c, w, buffer, c, 0, first);
        if (first < n)
            recordBuffer.copyFrom (c, 0, buffer, c, first, juce::jmin (n - first, length));
    }
    writePosition = (int) (((juce::int64) w + n) % length);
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

    record (buffer, n, playing);
    renderGlitch (n);

    filter.processBlock (wetBuffer, midi);
    dryNode.processAudio (buffer);
    envelope.syncParams();
    envelope.applyToBlock (wetBuffer);
    wetNode.processAudio (wetBuffer);

    for (int c = 0; c < juce::jmin (2, buffer.getNumChannels()); ++c)
        buffer.addFrom (c, 0, wetBuffer, c, 0, n);
}

void JitterboxProcessor::renderGlitch (int n)
{
    const auto length = recordBuffer.getNumSamples();
    const auto measureF = (float) measure;
    const auto rate = (double) juce::jmax (1.0f, sharedData->getInternalSampleRate());

    const auto span0 = ((glitchEnd.load() - glitchStart.load()) % length + length) % length;
    const auto fadeLimit = juce::jmin ((double) span0 / 10.0, rate / 50.0);

    const auto decayDb = (double) params[decayIndex]->getParamValue();
    const auto ramp = (double) params[pitchRampIndex]->getValue();
    const auto repeats = (int) params[repeatsIndex]->getParamValue();

    auto position = readPosition.load();
    auto carried = speed;

    for (int i = 0; i < n; ++i)
    {
        if (checkBoundaryTrigger())
        {
            position = readPosition.load();
            carried = speed;
        }

        if (sequencer.currentStep.load() < 0)
            continue;

        const auto r = repeatCount.load();
        repeatGain = r == 0 ? 1.0f : decibelsOrSilence ((double) r * -decayDb);

        const auto target = direction < 0.0f ? -1.0 : 1.0;
        const auto v = juce::jlimit (-4.0, 4.0, (double) speed + ((double) i / n) * (target - speed) * ramp * 0.02);
        carried = (float) v;
        position += v;

        const auto start = (double) glitchStart.load();
        const auto end = (double) glitchEnd.load();

        // The gain falls linearly in decibels over the last fadeLimit samples before either end of the window.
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
            carried = speed;

            if (r + 1 >= repeats)
            {
                sequencer.currentStep = -1;
                continue;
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
    }

    readPosition = position;
    speed = carried;
}

bool JitterboxProcessor::checkBoundaryTrigger()
{
    const auto sixteenth = (int) (0.0625f * (float) measure);
    if (sixteenth < 1)
        return false;

    const auto step = (writePosition.load() / sixteenth) % ProbabilitySequencer::numSteps;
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

    // Keep the window off the write head: the same sixteenth of the other measure is complete.
    const auto w = writePosition.load();
    if ((e > s && s < w && w < e) || (e < s && (w > s || w < e)))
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
