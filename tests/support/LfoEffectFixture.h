#pragma once

#include "effects/LfoDrivenEffect.h"
#include "product/ProductTestTools.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace cantrel::test
{
/** One row of an effect's parameter table, in the order of its parameter array. */
struct ParameterRow
{
    const char* hostName;
    const char* shownAs;
    const char* units;
    float start, end;
    std::optional<float> value; // none where a test checks the value apart
};

/** Checks the effect's parameters, in order, against the table: names, units, whole range and value. */
inline void expectParameterTable (InternalPlugin& effect, std::initializer_list<ParameterRow> rows)
{
    ASSERT_EQ (effect.getParameters().size(), (int) rows.size());

    int i = 0;
    for (const auto& row : rows)
    {
        auto& p = param (effect, i);
        EXPECT_EQ (p.getName (64), row.hostName) << i;
        EXPECT_EQ (p.getDisplayName(), row.shownAs) << i;
        EXPECT_EQ (p.getUnits(), row.units) << i;
        EXPECT_NEAR (p.getMaxRange().start, row.start, 1.0e-5f) << i;
        EXPECT_NEAR (p.getMaxRange().end, row.end, 1.0e-5f) << i;
        if (row.value.has_value())
        {
            EXPECT_NEAR (p.getParamValue(), *row.value, 1.0e-4f) << i;
        }
        ++i;
    }
}

/** A parameter of an effect's array and the value to give it, in the parameter's own units. */
using Setting = std::pair<int, float>;

/** An LFO-driven effect for a test: no default preset on prepare, the settings given, and prepared at
    sampleRate for blockSize unless blockSize is 0. */
template <typename Effect>
std::unique_ptr<Effect> makeLfoEffect (std::initializer_list<Setting> settings = {}, int blockSize = 512,
                                       double sampleRate = 48000.0)
{
    auto effect = std::make_unique<Effect>();
    effect->loadDefaultPresetOnPrepare = false;

    for (const auto& [index, value] : settings)
        param (*effect, index).setParamValue (value);

    if (blockSize > 0)
        effect->prepareToPlay (sampleRate, blockSize);

    return effect;
}

/** The largest difference, from sample `from` on, between the input run in blocks of 1024 and in blocks of
    the given sizes, each through a fresh effect from make (prepared for 1024). */
template <typename Make>
float blockSlicingDifference (Make&& make, const juce::AudioBuffer<float>& input, const std::vector<int>& sizes,
                              int from)
{
    auto render = [&] (const std::vector<int>& blockSizes)
    {
        auto effect = make();
        auto output = input;
        processInBlocks (*effect, output, blockSizes);
        return output;
    };

    return maxAbsDifference (render ({1024}), render (sizes), from);
}

/** A named way of cutting the blocks: sizes taken in turn. */
struct BlockCuts
{
    const char* name;
    std::vector<int> sizes;
};

/** Blocks of one sample, of seven, and of random sizes from 1 to `largest`. */
inline std::vector<BlockCuts> shortAndRandomCuts (int largest, juce::int64 seed = 73)
{
    juce::Random random (seed);
    std::vector<int> randomSizes;
    for (int i = 0; i < 4096; ++i)
        randomSizes.push_back (1 + random.nextInt (largest));
    return {{"1", {1}}, {"7", {7}}, {"random", randomSizes}};
}

/** After loud input, the effect switched off passes a block untouched, and switched on again it starts from
    an empty history: blocks of silence stay silent. */
inline void expectOffPassesAndOnStartsEmpty (InternalPlugin& effect, int blockSize)
{
    auto loud = makeNoise (2, 24000, 4);
    processInBlocks (effect, loud, {blockSize});

    effect.enabledParam.setParamValue (0.0f);
    const auto input = makeNoise (2, blockSize, 5);
    auto passed = input;
    juce::MidiBuffer midi;
    effect.processBlock_internal (passed, midi);
    EXPECT_EQ (maxAbsDifference (passed, input), 0.0f);

    effect.enabledParam.setParamValue (1.0f);
    for (int b = 0; b < 8; ++b)
    {
        auto silence = makeConstant (2, blockSize, 0.0f);
        effect.processBlock_internal (silence, midi);
        ASSERT_EQ (silence.getMagnitude (0, blockSize), 0.0f) << "block " << b;
    }
}

/** The effect's parameters, given the settings, come back the same through their scenes into a fresh one. */
template <typename Effect>
void expectParametersRoundTrip (std::initializer_list<Setting> settings)
{
    Effect source;
    for (const auto& [index, value] : settings)
        param (source, index).setParamValue (value);

    juce::ValueTree tree ("params");
    for (auto* p : source.params)
        p->saveScene (tree);

    Effect restored;
    for (auto* p : restored.params)
        p->loadScene (tree);

    for (int i = 0; i < Effect::numParams; ++i)
        EXPECT_NEAR (param (restored, i).getParamValue(), param (source, i).getParamValue(), 1.0e-4f) << i;
}

/** A scene saved from an effect whose LFO plays the wave type with the skew. */
template <typename Effect>
juce::ValueTree sceneWithLfoWave (int waveType, float skew)
{
    Effect source;
    source.lfo.waveGenerator->waveType = waveType;
    // The scene stores the skew that Warp gives the wave.
    source.lfo.getWaveParam (warpParam).setParamValue (skew * 100.0f);

    juce::ValueTree state ("state");
    source.saveScene (state);
    return state;
}

/** The frequency (Hz at sampleRate) of the upward crossings of level in x[from, to), from the first crossing
    to the last. */
inline double crossingRate (const float* x, int from, int to, float level, double sampleRate = 48000.0)
{
    double first = -1.0, last = -1.0;
    int count = 0;
    for (int i = from + 1; i < to; ++i)
    {
        if (x[i - 1] < level && x[i] >= level)
        {
            const auto t = (i - 1) + (double) (level - x[i - 1]) / (double) (x[i] - x[i - 1]);
            if (count == 0)
                first = t;
            last = t;
            ++count;
        }
    }
    return count > 1 ? (count - 1) * sampleRate / (last - first) : 0.0;
}

/** A host play head that knows nothing of the transport. */
class BlankPlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override { return PositionInfo(); }
};

/** The play head reaches the effect's LFO, given before prepare through the effect or later through the
    framework's own setter (then at the next block). */
template <typename Effect>
void expectPlayHeadReachesTheLfo()
{
    BlankPlayHead playHead;

    Effect early;
    early.setPlayHead (&playHead);
    EXPECT_EQ (early.lfo.getPlayHead(), &playHead);

    auto late = makeLfoEffect<Effect>();
    EXPECT_EQ (late->lfo.getPlayHead(), nullptr);
    late->juce::AudioProcessor::setPlayHead (&playHead);
    auto buffer = makeConstant (2, 512, 0.0f);
    juce::MidiBuffer midi;
    late->processBlock (buffer, midi);
    EXPECT_EQ (late->lfo.getPlayHead(), &playHead);
}
} // namespace cantrel::test
