#include "effects/dsp/ReverbEngine.h"

#include <algorithm>

#if JUCE_USE_SSE_INTRINSICS
#include <xmmintrin.h>
#endif

namespace
{
// The framework's tunings at 44.1 kHz, its spread between the channels and its smoothing time.
constexpr short combTunings[] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
constexpr short allPassTunings[] = {556, 441, 341, 225};
constexpr int stereoSpread = 23;
constexpr double smoothTime = 0.01;

// Adding and taking away a tenth flushes what would be denormal, as the framework does on Intel machines (and
// rounds what is left, which is part of its sound there); the packed code runs on those machines only.
constexpr float flush = 0.1f;

bool isFrozen (float freezeMode) noexcept { return freezeMode >= 0.5f; }

/** One comb's step, the framework's operations in its order: its damping memory follows the delayed sample, and
    the input plus the fed-back memory goes into the line. Returns what goes into the line. */
inline float combStep (float delayed, float in, float damp, float feedback, float& memory) noexcept
{
    memory = (delayed * (1.0f - damp)) + (memory * damp);
    JUCE_UNDENORMALISE (memory);
    auto written = in + (memory * feedback);
    JUCE_UNDENORMALISE (written);
    return written;
}

/** What is left of a stretch after the four-sample loops (all of it without them). Where those ran, it is fewer
    than four: said so, the compiler builds no vector loop (and no checks for one) around the few that are left. */
inline int remainderAfter (int done, int count) noexcept
{
#if JUCE_USE_SSE_INTRINSICS
    return (count - done) & 3;
#else
    return count - done;
#endif
}

#if JUCE_USE_SSE_INTRINSICS
/** The same step for four combs at once, one in each lane. */
inline __m128 combStep (__m128 delayed, __m128 in, __m128 damp, __m128 undamped, __m128 feedback,
                        __m128& memory) noexcept
{
    const auto tenth = _mm_set1_ps (flush);
    memory = _mm_add_ps (_mm_mul_ps (delayed, undamped), _mm_mul_ps (memory, damp));
    memory = _mm_sub_ps (_mm_add_ps (memory, tenth), tenth);
    auto written = _mm_add_ps (in, _mm_mul_ps (memory, feedback));
    return _mm_sub_ps (_mm_add_ps (written, tenth), tenth);
}
#endif
} // namespace

void ReverbEngine::Line::setSize (int newSize)
{
    newSize = std::max (1, newSize);
    if (newSize != size)
    {
        buffer.assign ((size_t) newSize, 0.0f);
        data = buffer.data();
        at = data;
        size = newSize;
    }

    clear();
}

void ReverbEngine::Line::clear() noexcept { std::fill (buffer.begin(), buffer.end(), 0.0f); }

int ReverbEngine::untilWrap (const Line* lines, int count) noexcept
{
    auto fewest = lines[0].remaining();
    for (int k = 1; k < count; ++k)
        fewest = std::min (fewest, lines[k].remaining());
    return fewest;
}

int ReverbEngine::advance (Line* lines, int count, int stretch, int left) noexcept
{
    for (int k = 0; k < count; ++k)
        lines[k].at += stretch;
    if (stretch < left)
        return left - stretch;

    for (int k = 0; k < count; ++k)
        if (lines[k].at == lines[k].data + lines[k].size)
            lines[k].at = lines[k].data;
    return untilWrap (lines, count);
}

ReverbEngine::ReverbEngine()
{
    setParameters (Parameters());
    setSampleRate (44100.0);
}

void ReverbEngine::setParameters (const Parameters& newParameters)
{
    const auto wet = newParameters.wetLevel * 3.0f;
    dryGain.setTargetValue (newParameters.dryLevel * 2.0f);
    wetGain1.setTargetValue (0.5f * wet * (1.0f + newParameters.width));
    wetGain2.setTargetValue (0.5f * wet * (1.0f - newParameters.width));

    gain = isFrozen (newParameters.freezeMode) ? 0.0f : 0.015f;
    parameters = newParameters;
    updateDamping();
}

void ReverbEngine::updateDamping() noexcept
{
    if (isFrozen (parameters.freezeMode))
    {
        damping.setTargetValue (0.0f);
        feedback.setTargetValue (1.0f);
    }
    else
    {
        damping.setTargetValue (parameters.damping * 0.4f);
        feedback.setTargetValue (parameters.roomSize * 0.28f + 0.7f);
    }
}

void ReverbEngine::setSampleRate (double sampleRate)
{
    const auto rate = (int) sampleRate;

    for (int i = 0; i < numCombs; ++i)
    {
        combs[0][i].setSize ((rate * combTunings[i]) / 44100);
        combs[1][i].setSize ((rate * (combTunings[i] + stereoSpread)) / 44100);
        combMemory[0][i] = combMemory[1][i] = 0.0f;
    }

    for (int i = 0; i < numAllPasses; ++i)
    {
        allPasses[0][i].setSize ((rate * allPassTunings[i]) / 44100);
        allPasses[1][i].setSize ((rate * (allPassTunings[i] + stereoSpread)) / 44100);
    }

    for (int c = 0; c < numChannels; ++c)
    {
        for (int group = 0; group < numCombs / 4; ++group)
            combsUntilWrap[c][group] = untilWrap (combs[c] + 4 * group, 4);
        allPassesUntilWrap[c] = untilWrap (allPasses[c], numAllPasses);
    }

    for (auto* smoothed : {&damping, &feedback, &dryGain, &wetGain1, &wetGain2})
        smoothed->reset (sampleRate, smoothTime);
}

void ReverbEngine::reset()
{
    for (int c = 0; c < numChannels; ++c)
    {
        for (int i = 0; i < numCombs; ++i)
        {
            combs[c][i].clear();
            combMemory[c][i] = 0.0f;
        }

        for (auto& line : allPasses[c])
            line.clear();
    }
}

void ReverbEngine::processStereo (float* left, float* right, int numSamples) noexcept
{
    for (int start = 0; start < numSamples; start += runLength)
        processRun (left + start, right + start, std::min (runLength, numSamples - start));
}

void ReverbEngine::processRun (float* left, float* right, int n) noexcept
{
    int i = 0;
#if JUCE_USE_SSE_INTRINSICS
    const auto inputGain = _mm_set1_ps (gain);
    for (; i + 4 <= n; i += 4)
        _mm_storeu_ps (input.data() + i,
                       _mm_mul_ps (_mm_add_ps (_mm_loadu_ps (left + i), _mm_loadu_ps (right + i)), inputGain));
#endif
    for (const auto end = i + remainderAfter (i, n); i < end; ++i)
        input[(size_t) i] = (left[i] + right[i]) * gain;

    // The smoothed values of each sample, drawn as the framework draws them; at rest they are the targets.
    const auto combsSmoothing = damping.isSmoothing() || feedback.isSmoothing();
    if (combsSmoothing)
        for (i = 0; i < n; ++i)
        {
            dampingValues[(size_t) i] = damping.getNextValue();
            feedbackValues[(size_t) i] = feedback.getNextValue();
        }

    const auto* dampings = combsSmoothing ? dampingValues.data() : nullptr;
    const auto* feedbacks = combsSmoothing ? feedbackValues.data() : nullptr;
    runCombs (input.data(), dampings, feedbacks, n);
    runAllPasses (n);

    const auto* sumLeft = sums[0].data();
    const auto* sumRight = sums[1].data();
    if (!dryGain.isSmoothing() && !wetGain1.isSmoothing() && !wetGain2.isSmoothing())
    {
        const auto dry = dryGain.getTargetValue(), wet1 = wetGain1.getTargetValue(), wet2 = wetGain2.getTargetValue();
        i = 0;
#if JUCE_USE_SSE_INTRINSICS
        const auto dryLanes = _mm_set1_ps (dry), wet1Lanes = _mm_set1_ps (wet1), wet2Lanes = _mm_set1_ps (wet2);
        for (; i + 4 <= n; i += 4)
        {
            const auto outLeft = _mm_loadu_ps (sumLeft + i), outRight = _mm_loadu_ps (sumRight + i);
            const auto wetLeft = _mm_add_ps (_mm_mul_ps (outLeft, wet1Lanes), _mm_mul_ps (outRight, wet2Lanes));
            const auto wetRight = _mm_add_ps (_mm_mul_ps (outRight, wet1Lanes), _mm_mul_ps (outLeft, wet2Lanes));
            _mm_storeu_ps (left + i, _mm_add_ps (wetLeft, _mm_mul_ps (_mm_loadu_ps (left + i), dryLanes)));
            _mm_storeu_ps (right + i, _mm_add_ps (wetRight, _mm_mul_ps (_mm_loadu_ps (right + i), dryLanes)));
        }
#endif
        for (const auto end = i + remainderAfter (i, n); i < end; ++i)
        {
            const auto outLeft = sumLeft[i], outRight = sumRight[i];
            left[i] = outLeft * wet1 + outRight * wet2 + left[i] * dry;
            right[i] = outRight * wet1 + outLeft * wet2 + right[i] * dry;
        }
        return;
    }

    for (i = 0; i < n; ++i)
    {
        const auto dry = dryGain.getNextValue();
        const auto wet1 = wetGain1.getNextValue();
        const auto wet2 = wetGain2.getNextValue();
        const auto outLeft = sumLeft[i], outRight = sumRight[i];
        left[i] = outLeft * wet1 + outRight * wet2 + left[i] * dry;
        right[i] = outRight * wet1 + outLeft * wet2 + right[i] * dry;
    }
}

void ReverbEngine::runCombs (const float* in, const float* dampings, const float* feedbacks, int n) noexcept
{
    const auto restingDamp = damping.getTargetValue();
    const auto restingFeedback = feedback.getTargetValue();

#if JUCE_USE_SSE_INTRINSICS
    const auto restingDampLanes = _mm_set1_ps (restingDamp), restingUndampedLanes = _mm_set1_ps (1.0f - restingDamp),
               restingFeedbackLanes = _mm_set1_ps (restingFeedback);

    // Four combs at a time, one in each lane, over stretches in which none of the four lines wraps, the same four
    // of both channels side by side. Each comb's output adds to the sum in the combs' order, as the framework
    // adds them. The first four start the sum rather than add to zeros: nothing a line holds is a negative zero
    // (every write is flushed, which leaves a positive one), so adding it to zero would give it back unchanged.
    for (int group = 0; group < numCombs / 4; ++group)
    {
        Line* const lines[numChannels] = {combs[0] + 4 * group, combs[1] + 4 * group};
        float* const memories[numChannels] = {combMemory[0] + 4 * group, combMemory[1] + 4 * group};
        __m128 memory[numChannels] = {_mm_loadu_ps (memories[0]), _mm_loadu_ps (memories[1])};
        auto& leftUntilWrap = combsUntilWrap[0][group];
        auto& rightUntilWrap = combsUntilWrap[1][group];
        const auto startsSum = group == 0;

        for (int i = 0; i < n;)
        {
            const auto stretch = std::min (n - i, std::min (leftUntilWrap, rightUntilWrap));
            auto damp = restingDampLanes, undamped = restingUndampedLanes, feedback = restingFeedbackLanes;

            for (int channel = 0; channel < numChannels; ++channel)
            {
                const auto* channelLines = lines[channel];
                float* const p[4] = {channelLines[0].at, channelLines[1].at, channelLines[2].at, channelLines[3].at};
                auto* sum = sums[(size_t) channel].data();
                auto channelMemory = memory[channel];
                int s = 0;

                for (; s + 4 <= stretch; s += 4)
                {
                    const auto o0 = _mm_loadu_ps (p[0] + s), o1 = _mm_loadu_ps (p[1] + s);
                    const auto o2 = _mm_loadu_ps (p[2] + s), o3 = _mm_loadu_ps (p[3] + s);

                    // Turned so that each register holds the four combs' delayed samples of one sample time.
                    auto t0 = o0, t1 = o1, t2 = o2, t3 = o3;
                    _MM_TRANSPOSE4_PS (t0, t1, t2, t3);

                    __m128 w[4];
                    const __m128 delayed[4] = {t0, t1, t2, t3};
                    for (int q = 0; q < 4; ++q)
                    {
                        const auto at = i + s + q;
                        if (dampings != nullptr)
                        {
                            damp = _mm_set1_ps (dampings[at]);
                            undamped = _mm_set1_ps (1.0f - dampings[at]);
                            feedback = _mm_set1_ps (feedbacks[at]);
                        }
                        w[q] = combStep (delayed[q], _mm_set1_ps (in[at]), damp, undamped, feedback, channelMemory);
                    }

                    _MM_TRANSPOSE4_PS (w[0], w[1], w[2], w[3]);
                    for (int k = 0; k < 4; ++k)
                        _mm_storeu_ps (p[k] + s, w[k]);

                    auto total = startsSum ? o0 : _mm_add_ps (_mm_loadu_ps (sum + i + s), o0);
                    total = _mm_add_ps (total, o1);
                    total = _mm_add_ps (total, o2);
                    total = _mm_add_ps (total, o3);
                    _mm_storeu_ps (sum + i + s, total);
                }

                for (const auto end = s + remainderAfter (s, stretch); s < end; ++s)
                {
                    const auto at = i + s;
                    if (dampings != nullptr)
                    {
                        damp = _mm_set1_ps (dampings[at]);
                        undamped = _mm_set1_ps (1.0f - dampings[at]);
                        feedback = _mm_set1_ps (feedbacks[at]);
                    }

                    float delayed[4] = {p[0][s], p[1][s], p[2][s], p[3][s]};
                    float written[4];
                    _mm_storeu_ps (written, combStep (_mm_loadu_ps (delayed), _mm_set1_ps (in[at]), damp, undamped,
                                                      feedback, channelMemory));
                    auto total = startsSum ? delayed[0] : sum[at] + delayed[0];
                    for (int k = 0; k < 4; ++k)
                    {
                        p[k][s] = written[k];
                        if (k > 0)
                            total += delayed[k];
                    }
                    sum[at] = total;
                }

                memory[channel] = channelMemory;
            }

            leftUntilWrap = advance (lines[0], 4, stretch, leftUntilWrap);
            rightUntilWrap = advance (lines[1], 4, stretch, rightUntilWrap);
            i += stretch;
        }

        _mm_storeu_ps (memories[0], memory[0]);
        _mm_storeu_ps (memories[1], memory[1]);
    }
#else
    for (int channel = 0; channel < numChannels; ++channel)
    {
        auto* sum = sums[channel].data();
        std::fill (sum, sum + n, 0.0f);

        for (int k = 0; k < numCombs; ++k)
        {
            auto& line = combs[channel][k];
            auto& memory = combMemory[channel][k];
            for (int i = 0; i < n; ++i)
            {
                const auto damp = dampings != nullptr ? dampings[i] : restingDamp;
                const auto feedbackLevel = feedbacks != nullptr ? feedbacks[i] : restingFeedback;
                const auto delayed = *line.at;
                *line.at = combStep (delayed, in[i], damp, feedbackLevel, memory);
                sum[i] += delayed;
                if (++line.at == line.data + line.size)
                    line.at = line.data;
            }
        }
    }
#endif
}

void ReverbEngine::runAllPasses (int n) noexcept
{
    // Each all-pass reads a sample it wrote a whole line ago, so over a stretch in which no line wraps there is
    // no dependence from one sample to the next: the four all-passes in series run four samples at a time, the
    // two channels side by side, each on its own.
    auto* leftLines = allPasses[0];
    auto* rightLines = allPasses[1];
    auto& leftUntilWrap = allPassesUntilWrap[0];
    auto& rightUntilWrap = allPassesUntilWrap[1];

    for (int i = 0; i < n;)
    {
        const auto stretch = std::min (n - i, std::min (leftUntilWrap, rightUntilWrap));
        float* const leftBuffered[numAllPasses] = {leftLines[0].at, leftLines[1].at, leftLines[2].at, leftLines[3].at};
        float* const rightBuffered[numAllPasses] = {rightLines[0].at, rightLines[1].at, rightLines[2].at,
                                                    rightLines[3].at};
        auto* x = sums[0].data() + i;
        auto* y = sums[1].data() + i;
        int s = 0;

#if JUCE_USE_SSE_INTRINSICS
        const auto half = _mm_set1_ps (0.5f), tenth = _mm_set1_ps (flush);
        for (; s + 4 <= stretch; s += 4)
        {
            auto inLeft = _mm_loadu_ps (x + s), inRight = _mm_loadu_ps (y + s);
            for (int k = 0; k < numAllPasses; ++k)
            {
                const auto delayedLeft = _mm_loadu_ps (leftBuffered[k] + s);
                const auto delayedRight = _mm_loadu_ps (rightBuffered[k] + s);
                const auto writtenLeft = _mm_add_ps (inLeft, _mm_mul_ps (delayedLeft, half));
                const auto writtenRight = _mm_add_ps (inRight, _mm_mul_ps (delayedRight, half));
                _mm_storeu_ps (leftBuffered[k] + s, _mm_sub_ps (_mm_add_ps (writtenLeft, tenth), tenth));
                _mm_storeu_ps (rightBuffered[k] + s, _mm_sub_ps (_mm_add_ps (writtenRight, tenth), tenth));
                inLeft = _mm_sub_ps (delayedLeft, inLeft);
                inRight = _mm_sub_ps (delayedRight, inRight);
            }
            _mm_storeu_ps (x + s, inLeft);
            _mm_storeu_ps (y + s, inRight);
        }
#endif
        for (const auto end = s + remainderAfter (s, stretch); s < end; ++s)
        {
            for (auto [samples, buffered] : {std::pair (x, leftBuffered), std::pair (y, rightBuffered)})
            {
                auto in = samples[s];
                for (int k = 0; k < numAllPasses; ++k)
                {
                    const auto delayed = buffered[k][s];
                    auto written = in + (delayed * 0.5f);
                    JUCE_UNDENORMALISE (written);
                    buffered[k][s] = written;
                    in = delayed - in;
                }
                samples[s] = in;
            }
        }

        leftUntilWrap = advance (leftLines, numAllPasses, stretch, leftUntilWrap);
        rightUntilWrap = advance (rightLines, numAllPasses, stretch, rightUntilWrap);
        i += stretch;
    }
}
