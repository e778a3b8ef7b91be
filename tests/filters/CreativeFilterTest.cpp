/*
 * Exercises a filter that ramps its parameters, swaps topologies with a crossfade and handles bad
 * input, and a chain that runs several such filters in one call. Setters move targets; the ramps
 * advance with the samples processed, and reset puts the current values on the targets, so whether
 * a test calls reset after its setters decides if it hears a ramp. Expected sound often comes from
 * a bare LinearSVF built at the same settings, with the drive passed as its third parameter. Where
 * two routes should do the same work, by slicing or by chaining, the outputs must be exactly
 * equal.
 */
#include <gtest/gtest.h>

#include "effects/dsp/filters/CleanSVF.h"
#include "effects/dsp/filters/CreativeFilter.h"
#include "tests/filters/FilterTestTools.h"

#include <cmath>
#include <functional>
#include <limits>
#include <utility>

using namespace cantrel::test;

namespace
{
constexpr double rate = 44100.0;

// Two channels processed in place: after run the buffer holds the output, so a second run needs a
// new fill or it filters its own result.
struct StereoBlock
{
    explicit StereoBlock (int n, float value = 0.0f)
        : buffer (2, n)
    {
        buffer.clear();
        fill (value);
    }

    void fill (float value)
    {
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (c), value, buffer.getNumSamples());
    }

    void run (CreativeFilter& f)
    {
        juce::dsp::AudioBlock<float> block (buffer);
        f.process (juce::dsp::ProcessContextReplacing<float> (block));
    }

    juce::AudioBuffer<float> buffer;
};

// Cutoff 1000 Hz and resonance 0.707 stay at their defaults, which reference filters in the tests
// repeat. Drive 0 is no spread, so both channels sound alike. The reset comes last, so that no
// ramp from the default order or drive is still running when a test starts.
std::unique_ptr<CreativeFilter> makePrepared (FilterType type = FilterTypes::lowPass, int blockSize = 512)
{
    auto f = std::make_unique<CreativeFilter>();
    f->setFilterType (type);
    f->setOrder (12.0f);
    f->setDrive (0.0f);
    f->prepare ({rate, (juce::uint32) blockSize, 2});
    f->reset();
    return f;
}

/** Runs sample by sample through processMono until the steady state, and fits the sine's amplitude. */
double monoSineGain (CreativeFilter& f, double frequency)
{
    return measureSineGainOf (
        [&f] (float x)
        {
            // processMono writes its result over the sample, so returning x returns the output.
            f.processMono (&x, 1);
            return x;
        },
        frequency, rate);
}
} // namespace

TEST (CreativeFilter, FreshFilterReportsItsDefaults)
{
    CreativeFilter f;
    EXPECT_EQ (f.getReportedTopology(), FilterTopologies::linearSVF);
    EXPECT_EQ (f.getFilterType(), FilterTypes::peak);
    EXPECT_FLOAT_EQ (f.getFadeProgress(), 1.0f);

    const float expected[] = {1000.0f, 0.707f, 1.0f, 1.0f};
    for (int p = 0; p < 4; ++p)
    {
        EXPECT_FLOAT_EQ (f.getCurrentValue ((CreativeFilter::Parameter) p), expected[p]);
        EXPECT_FLOAT_EQ (f.getTarget ((CreativeFilter::Parameter) p), expected[p]);
    }
}

TEST (CreativeFilter, TopologyRequestsAndCutoffLimits)
{
    CreativeFilter f;
    f.setTopology (99);
    EXPECT_EQ (f.getRequestedTopology(), FilterTopologies::linearSVF);
    // Asking for the topology already in use must not start a swap.
    f.setTopology (FilterTopologies::linearSVF);
    EXPECT_EQ (f.getReportedTopology(), FilterTopologies::linearSVF);
    EXPECT_FALSE (f.isSwapPending());

    // The limits act on the target, before any ramp runs towards it.
    f.setCutoff (5.0f);
    EXPECT_FLOAT_EQ (f.getTarget (CreativeFilter::cutoffParameter), 20.0f);
    f.setCutoff (30000.0f);
    EXPECT_FLOAT_EQ (f.getTarget (CreativeFilter::cutoffParameter), 20000.0f);

    for (const auto type : {1, 2, 5})
    {
        f.setFilterType (type);
        EXPECT_EQ (f.getFilterType(), type);
    }
}

TEST (CreativeFilter, RampsTakeFiveAndFiftyMilliseconds)
{
    struct Case
    {
        CreativeFilter::Parameter parameter;
        float target;
        int length;
    };

    // At 44.1 kHz 5 ms is 220.5 samples, cut to 220, and 50 ms is 2205. Cutoff and resonance take
    // the short ramp, drive and order the long one.
    const Case cases[] = {
        {CreativeFilter::cutoffParameter, 2000.0f, 220},
        {CreativeFilter::resonanceParameter, 3.0f, 220},
        {CreativeFilter::driveParameter, 50.0f, 2205},
        {CreativeFilter::orderParameter, 48.0f, 2205},
    };

    for (const auto& c : cases)
    {
        auto f = makePrepared();
        EXPECT_EQ (f->getRampLength (c.parameter), c.length);

        switch (c.parameter)
        {
            case CreativeFilter::cutoffParameter:
                f->setCutoff (c.target);
                break;
            case CreativeFilter::resonanceParameter:
                f->setResonance (c.target);
                break;
            case CreativeFilter::driveParameter:
                f->setDrive (c.target);
                break;
            case CreativeFilter::orderParameter:
                f->setOrder (c.target);
                break;
        }

        float x = 0.0f;
        // One sample short of its length the ramp is within 1% of the target but not on it; the
        // next sample must land there, not on a value off by summed rounding.
        for (int n = 0; n < c.length - 1; ++n)
            f->processMono (&x, 1);
        EXPECT_LT (std::abs (f->getCurrentValue (c.parameter) - c.target), std::abs (c.target) * 0.01f) << c.length;
        EXPECT_NE (f->getCurrentValue (c.parameter), c.target);

        f->processMono (&x, 1);
        EXPECT_FLOAT_EQ (f->getCurrentValue (c.parameter), c.target);
    }
}

TEST (CreativeFilter, EndOfASlopeRampReachesTheAudio)
{
    // The slope is a slow coefficient: after its ramp the audio must match a filter built at the new slope.
    auto f = makePrepared (FilterTypes::lowPass);
    f->setCutoff (1000.0f);
    f->setOrder (12.0f);
    float x = 0.0f;
    for (int n = 0; n < 4000; ++n)
        f->processMono (&x, 1);

    f->setOrder (30.0f);
    // 3000 samples outlast the 2205 of the order ramp. Slow coefficients are not refreshed on
    // every call, so a ramp ending between two refreshes needs one more, or the audio would stay
    // at a slope just short of 30 dB.
    for (int n = 0; n < 3000; ++n)
        f->processMono (&x, 1);

    // No type is set on this reference, so it counts on starting as a low-pass.
    LinearSVF reference;
    prepareTopology (reference, rate);
    reference.setFilterParams (1000.0f, 0.707f, 0.0f, 30.0f);

    for (const auto freq : {500.0, 1000.0, 3000.0})
        EXPECT_NEAR (monoSineGain (*f, freq) / reference.getMagnitudeForFrequency ((float) freq, (float) rate), 1.0,
                     0.01)
            << freq;
}

TEST (CreativeFilter, TypeChangeActsOnTheNextBlock)
{
    auto f = makePrepared (FilterTypes::lowPass);
    StereoBlock block (4096, 1.0f);
    block.run (*f);
    EXPECT_NEAR (block.buffer.getSample (0, 4095), 1.0f, 0.01f);

    f->setFilterType (FilterTypes::highPass);
    // The first run left the low-pass output in the block, so the constant has to be written again
    // before the high-pass gets it.
    block.fill (1.0f);
    block.run (*f);
    EXPECT_NEAR (block.buffer.getSample (0, 4095), 0.0f, 0.01f);
    EXPECT_NEAR (block.buffer.getSample (1, 4095), 0.0f, 0.01f);
}

TEST (CreativeFilter, DisplayFollowsTheTargets)
{
    auto f = makePrepared (FilterTypes::lowPass);
    f->setOrder (12.0f);
    const auto before = f->getMagnitudeForFrequency (4000.0f, (float) rate);

    // Both targets move without a sample being run, so a curve drawn from the ramped values would
    // still show 12 dB.
    f->setOrder (96.0f);
    f->setCutoff (1000.0f);
    LinearSVF reference;
    prepareTopology (reference, rate);
    reference.setFilterParams (1000.0f, 0.707f, 0.0f, 96.0f);

    EXPECT_FLOAT_EQ (f->getMagnitudeForFrequency (4000.0f, (float) rate),
                     reference.getMagnitudeForFrequency (4000.0f, (float) rate));
    EXPECT_LT (f->getMagnitudeForFrequency (4000.0f, (float) rate), before * 1e-3f);

    // Eight blocks are 4096 samples, enough for the 2205 of the order ramp; the curve must not
    // change as the ramp arrives.
    StereoBlock silence (512);
    for (int i = 0; i < 8; ++i)
        silence.run (*f);
    EXPECT_FLOAT_EQ (f->getMagnitudeForFrequency (4000.0f, (float) rate),
                     reference.getMagnitudeForFrequency (4000.0f, (float) rate));
}

TEST (CreativeFilter, CrossfadeLastsTenMillisecondsWithEqualChannelGains)
{
    for (const auto sampleRate : {44100.0, 48000.0, 96000.0})
    {
        CreativeFilter f;
        f.setFilterType (FilterTypes::lowPass);
        f.setOrder (24.0f);
        f.setDrive (0.0f);
        f.prepare ({sampleRate, 512, 2});
        f.reset();
        f.switchTopology (FilterTopologies::cleanSVF);
        EXPECT_TRUE (f.isSwapPending());
        // The new topology is reported as soon as it is asked for, before any audio has run.
        EXPECT_EQ (f.getReportedTopology(), FilterTopologies::cleanSVF);

        const auto expectedLength = (int) std::round (0.01 * sampleRate);
        int processed = 0;
        juce::Random random (3);
        // Blocks of one frame count the fade to the sample: 441 at 44.1 kHz, 480 at 48 kHz, 960 at
        // 96 kHz. The bound of ten lengths turns a fade that never ends into a failed test rather
        // than a hang.
        while (processed < 10 * expectedLength)
        {
            juce::AudioBuffer<float> frame (2, 1);
            const auto x = random.nextFloat() - 0.5f;
            frame.setSample (0, 0, x);
            frame.setSample (1, 0, x);
            juce::dsp::AudioBlock<float> block (frame);
            f.process (juce::dsp::ProcessContextReplacing<float> (block));
            ++processed;
            // Both channels get the same input and no spread, so a difference would point to a
            // fade gain that moved on between the left and the right channel.
            ASSERT_EQ (frame.getSample (0, 0), frame.getSample (1, 0)) << processed;
            if (!f.hasOutgoingInstances())
                break;
        }

        EXPECT_NEAR (processed, expectedLength, 1) << sampleRate;
        EXPECT_FLOAT_EQ (f.getFadeProgress(), 1.0f);
        EXPECT_EQ (f.getPreviousTopology(), FilterTopologies::cleanSVF);
        EXPECT_FALSE (f.isSwapPending());
    }
}

TEST (CreativeFilter, OneBlockAfterASwitchEndsTheFade)
{
    auto f = makePrepared (FilterTypes::lowPass);
    f->switchTopology (FilterTopologies::ladder);
    // 512 samples exceed the 441 of the fade at 44.1 kHz, so this one block completes it.
    StereoBlock block (512, 0.5f);
    block.run (*f);
    EXPECT_FLOAT_EQ (f->getFadeProgress(), 1.0f);
    EXPECT_EQ (f->getCurrentTopology(), FilterTopologies::ladder);
    EXPECT_EQ (f->getPreviousTopology(), FilterTopologies::ladder);
    EXPECT_FALSE (f->hasOutgoingInstances());
}

TEST (CreativeFilter, SecondSwitchDuringAFadeRestartsIt)
{
    auto f = makePrepared (FilterTypes::lowPass);
    f->switchTopology (FilterTopologies::cleanSVF);
    StereoBlock block (100, 0.5f);
    block.run (*f);
    EXPECT_GT (f->getFadeProgress(), 0.0f);
    EXPECT_LT (f->getFadeProgress(), 1.0f);

    // The first fade stands at 100 / 441, about 0.23. The second switch starts again from zero,
    // one sample giving 1 / 441; cleanSVF, which was fading in, now becomes the outgoing side and
    // the original linearSVF drops out.
    f->switchTopology (FilterTopologies::saturatedSVF);
    StereoBlock one (1, 0.5f);
    one.run (*f);
    EXPECT_NEAR (f->getFadeProgress(), 1.0f / 441.0f, 1e-6f);
    EXPECT_EQ (f->getPreviousTopology(), FilterTopologies::cleanSVF);
    EXPECT_EQ (f->getCurrentTopology(), FilterTopologies::saturatedSVF);
}

TEST (CreativeFilter, BlocksLongerThanPreparedAreFadedInSlices)
{
    for (const auto channels : {1, 2})
    {
        // Prepared for 64 samples but handed 8192, the filter has to divide the block itself: at
        // 64 a slice, the 441 samples of the fade reach into the seventh.
        auto f = makePrepared (FilterTypes::lowPass, 64);
        f->switchTopology (FilterTopologies::cleanSVF);
        juce::AudioBuffer<float> buffer (channels, 8192);
        for (int c = 0; c < channels; ++c)
            for (int n = 0; n < 8192; ++n)
                buffer.setSample (c, n, std::sin (0.05f * (float) n));

        if (channels == 1)
            f->processMono (buffer.getWritePointer (0), 8192);
        else
        {
            juce::dsp::AudioBlock<float> block (buffer);
            f->process (juce::dsp::ProcessContextReplacing<float> (block));
        }

        EXPECT_FALSE (f->hasOutgoingInstances());
        for (int c = 0; c < channels; ++c)
            for (int n = 0; n < 8192; ++n)
                ASSERT_TRUE (std::isfinite (buffer.getSample (c, n)));
        // A sine of 0.05 radians a sample is about 351 Hz, below the 1 kHz cutoff, so long after
        // the fade it should still pass at nearly full level.
        EXPECT_GT (buffer.getMagnitude (0, 7000, 1000), 0.5f);
    }
}

TEST (CreativeFilter, NonFiniteSampleSilencesTheBlockAndTheFilterRecovers)
{
    // First, middle and last sample: wherever the NaN sits, the whole block goes silent, including
    // the samples before it and the channel without it.
    for (const auto where : {0, 200, 511})
    {
        auto f = makePrepared (FilterTypes::lowPass);
        StereoBlock block (512, 0.25f);
        block.buffer.setSample (0, where, std::numeric_limits<float>::quiet_NaN());
        block.run (*f);

        for (int c = 0; c < 2; ++c)
            for (int n = 0; n < 512; ++n)
                ASSERT_EQ (block.buffer.getSample (c, n), 0.0f) << where;

        // A NaN left in the filter state would feed back into every later sample, so settling at
        // 0.25 shows that the state was cleared.
        StereoBlock next (4096, 0.25f);
        next.run (*f);
        EXPECT_NEAR (next.buffer.getSample (0, 4095), 0.25f, 0.01f) << where;
        EXPECT_NEAR (next.buffer.getSample (1, 4095), 0.25f, 0.01f) << where;
    }
}

TEST (CreativeFilter, SilentRightChannelStaysSilent)
{
    auto f = makePrepared (FilterTypes::lowPass);
    juce::AudioBuffer<float> buffer (2, 4410);
    buffer.clear();
    for (int n = 0; n < 4410; ++n)
        buffer.setSample (0, n, std::sin (2.0f * juce::MathConstants<float>::pi * 440.0f * (float) n / (float) rate));
    juce::dsp::AudioBlock<float> block (buffer);
    f->process (juce::dsp::ProcessContextReplacing<float> (block));
    EXPECT_LT (buffer.getRMSLevel (1, 0, 4410), 0.01f);
    EXPECT_GT (buffer.getRMSLevel (0, 0, 4410), 0.3f);
}

TEST (CreativeFilter, ModulationBufferAppliesToOneBlockOnly)
{
    auto f = makePrepared (FilterTypes::lowPass);
    f->setCutoff (10000.0f);
    StereoBlock warmUp (4096, 1.0f);
    warmUp.run (*f);

    // A 20 Hz cutoff modulated in for one block holds a step at DC low; the next block is back at 10 kHz.
    std::vector<float> lowCutoff (512, 20.0f);
    std::vector<float> alternating (512);
    // A sign change on each sample is a tone at half the sample rate, far above 20 Hz.
    for (size_t n = 0; n < alternating.size(); ++n)
        alternating[n] = (n % 2 == 0) ? 1.0f : -1.0f;

    // The warm-up has finished the cutoff ramp; this reset clears the DC it left in the filter,
    // which would decay slowly at 20 Hz and drown the 0.01 limit below.
    f->reset();
    f->setAudioModBuffers (lowCutoff.data(), nullptr, nullptr, nullptr, 512);
    StereoBlock modulated (512);
    for (int n = 0; n < 512; ++n)
        modulated.buffer.setSample (0, n, alternating[(size_t) n]);
    modulated.run (*f);
    EXPECT_LT (modulated.buffer.getRMSLevel (0, 256, 256), 0.01f);

    StereoBlock next (512);
    for (int n = 0; n < 512; ++n)
        next.buffer.setSample (0, n, 0.1f * alternating[(size_t) n]);
    next.run (*f);
    // The modulation replaced the cutoff for its block without moving the parameter's own value.
    EXPECT_FLOAT_EQ (f->getCurrentValue (CreativeFilter::cutoffParameter), 10000.0f);
    EXPECT_LT (next.buffer.getRMSLevel (0, 256, 256), 0.1f * 0.2f);
}

TEST (CreativeFilter, ParameterDescriptionsFollowTopologyAndType)
{
    CreativeFilter f;
    f.setFilterType (FilterTypes::lowShelf);
    EXPECT_EQ (f.getParamMeta (1).name, "Boost");
    EXPECT_EQ (f.getParamName (2), "Spread");
    f.setFilterType (FilterTypes::lowPass);
    EXPECT_EQ (f.getParamName (1), "Res");
    // Index 7 lies past the four parameters and answers with an empty name.
    EXPECT_EQ (f.getParamMeta (7).name, "");

    EXPECT_EQ (
        CreativeFilter::getParamMetaForType (1, FilterTopologies::cleanSVF, FilterTypes::morphShelfPeakShelf).name,
        "Boost");
    EXPECT_EQ (CreativeFilter::getParamMetaForType (1, FilterTopologies::cleanSVF, FilterTypes::morphLowNotchHigh).name,
               "Res");
    EXPECT_EQ (CreativeFilter::getParamMetaForType (1, FilterTopologies::cleanSVF, 8).name, "Res");
}

TEST (CreativeFilter, AfterResetTheFirstSampleUsesTheNewTargets)
{
    auto f = makePrepared (FilterTypes::lowPass);
    f->setCutoff (200.0f);
    f->setOrder (48.0f);
    // Called after the setters, reset puts cutoff and order on their targets; without it the first
    // sample would still be near 1000 Hz and 12 dB.
    f->reset();
    EXPECT_FLOAT_EQ (f->getCurrentValue (CreativeFilter::cutoffParameter), 200.0f);

    LinearSVF reference;
    prepareTopology (reference, rate);
    reference.setFilterParams (200.0f, 0.707f, 0.0f, 48.0f);

    float x = 1.0f;
    f->processMono (&x, 1);
    EXPECT_FLOAT_EQ (x, reference.processSample (1.0f));
}

TEST (CreativeFilter, AtRestEachChannelSoundsLikeItsOwnFilter)
{
    // Nothing ramps: the stereo block must be what a left and a right filter built at the same settings give,
    // sample by sample, the spread setting their cutoffs apart. Every type, at a whole and a partial slope.
    const double at = 48000.0;
    juce::Random random (5);

    for (const auto type : {FilterTypes::lowPass, FilterTypes::highPass, FilterTypes::bandPass, FilterTypes::notch,
                            FilterTypes::lowShelf, FilterTypes::highShelf, FilterTypes::peak})
        for (const auto order : {24.0f, 42.0f})
        {
            CreativeFilter f;
            f.setFilterType (type);
            f.setCutoff (1500.0f);
            f.setResonance (3.0f);
            f.setDrive (40.0f);
            f.setOrder (order);
            f.prepare ({at, 512, 2});
            f.reset();

            LinearSVF references[2];
            for (int side = 0; side < 2; ++side)
            {
                // Side and type go in before the forced update, so that the one setFilterParams
                // call computes the coefficients from the final settings.
                references[side].setStereoSide ((float) side);
                prepareTopology (references[side], at);
                references[side].setFilterType (type);
                references[side].forceFullUpdate();
                references[side].setFilterParams (1500.0f, 3.0f, 40.0f, order);
            }

            StereoBlock block (512);
            for (int c = 0; c < 2; ++c)
                for (int n = 0; n < 512; ++n)
                    block.buffer.setSample (c, n, random.nextFloat() - 0.5f);
            const juce::AudioBuffer<float> input (block.buffer);
            block.run (f);

            for (int c = 0; c < 2; ++c)
                for (int n = 0; n < 512; ++n)
                    ASSERT_EQ (block.buffer.getSample (c, n), references[c].processSample (input.getSample (c, n)))
                        << "type " << type << " slope " << order << " channel " << c << " at " << n;
        }
}

TEST (CreativeFilter, SlicingDoesNotChangeTheSound)
{
    // The same noise and the same moves of the targets at the same samples, in blocks of 512, of 1, of 7 and of
    // random sizes: the ramps and the filter follow the sample clock, so every output is the same.
    constexpr int length = 24000;
    juce::Random random (11);
    juce::AudioBuffer<float> input (2, length);
    for (int c = 0; c < 2; ++c)
        for (int n = 0; n < length; ++n)
            input.setSample (c, n, random.nextFloat() - 0.5f);

    const auto render = [&] (const std::function<int()>& nextLength)
    {
        CreativeFilter f;
        f.setFilterType (FilterTypes::bandPass);
        f.setDrive (20.0f);
        f.prepare ({rate, 512, 2});
        f.reset();

        juce::AudioBuffer<float> output (input);
        for (int start = 0; start < length;)
        {
            // The targets move at fixed samples, where every slicing starts a block.
            const auto n = std::min ({nextLength(), length - start, start < 3000 ? 3000 - start : length,
                                      start < 9000 ? 9000 - start : length});
            // Any slicing reaches this mark exactly because n is cut there: blocks of 512 get to
            // 2560, and the next one is only 440 long.
            if (start == 3000)
            {
                f.setCutoff (4000.0f);
                f.setResonance (5.0f);
            }
            if (start == 9000)
                f.setOrder (36.0f);

            auto* channels = output.getArrayOfWritePointers();
            float* pointers[] = {channels[0] + start, channels[1] + start};
            juce::dsp::AudioBlock<float> block (pointers, 2, (size_t) n);
            f.process (juce::dsp::ProcessContextReplacing<float> (block));
            start += n;
        }
        return output;
    };

    const auto reference = render ([] { return 512; });
    juce::Random sizes (3);
    // The random lengths run from 1 to 512: a length of 0 would never advance start.
    for (const auto& [name, next] : {std::pair<const char*, std::function<int()>>{"1", [] { return 1; }},
                                     {"7", [] { return 7; }},
                                     {"random", [&sizes] { return 1 + sizes.nextInt (512); }}})
    {
        const auto sliced = render (next);
        for (int c = 0; c < 2; ++c)
            for (int n = 0; n < length; ++n)
                ASSERT_EQ (sliced.getSample (c, n), reference.getSample (c, n))
                    << name << " channel " << c << " at " << n;
    }
}

TEST (CreativeFilterChain, SoundsExactlyLikeItsFiltersOneAfterAnother)
{
    // Two sets of five filters alike: one runs as a chain, the other filter by filter. Cascades of one to four
    // stages, spread, every kind of mix; a biquad in the middle of the second round, a ramp in the third; blocks of
    // several sizes; a NaN at the input of one block, after which each filter of the set run one by one silences
    // and clears only itself.
    struct Setting
    {
        FilterType type;
        float cutoff, second, third, order;
    };
    const Setting settings[] = {{FilterTypes::peak, 300.0f, 6.0f, 0.0f, 12.0f},
                                {FilterTypes::lowShelf, 120.0f, -4.0f, 30.0f, 24.0f},
                                {FilterTypes::bandPass, 2000.0f, 3.0f, 60.0f, 36.0f},
                                {FilterTypes::highPass, 40.0f, 1.0f, 10.0f, 48.0f},
                                {FilterTypes::notch, 5000.0f, 2.0f, 0.0f, 30.0f}};
    constexpr int count = 5;

    std::unique_ptr<CreativeFilter> chained[count], alone[count];
    // Both sets are configured through the same loop, so the only difference between them is how
    // they are run.
    for (auto* set : {&chained, &alone})
        for (int f = 0; f < count; ++f)
        {
            auto& filter = (*set)[f];
            filter = std::make_unique<CreativeFilter>();
            filter->setFilterType (settings[f].type);
            filter->setCutoff (settings[f].cutoff);
            filter->setResonance (settings[f].second);
            filter->setDrive (settings[f].third);
            filter->setOrder (settings[f].order);
            filter->prepare ({rate, 512, 2});
            filter->reset();
        }

    CreativeFilterChain chain (count);
    CreativeFilter* pointers[count];
    for (int f = 0; f < count; ++f)
        pointers[f] = chained[f].get();

    juce::Random random (13);
    for (int round = 0; round < 4; ++round)
    {
        // The other four filters remain linearSVF, so the chain has to deal with one different
        // topology in the middle of filters of a common kind.
        if (round == 1)
            for (auto* set : {&chained, &alone})
                (*set)[2]->switchTopology (FilterTopologies::biquad);
        // Filter 2 comes back as cleanSVF rather than the linearSVF it started with. Its
        // 441-sample fade and the 220-sample cutoff ramp of filter 0 both end inside the 512
        // block, so the shorter blocks after it run at rest.
        if (round == 2)
            for (auto* set : {&chained, &alone})
            {
                (*set)[2]->switchTopology (FilterTopologies::cleanSVF);
                (*set)[0]->setCutoff (900.0f);
            }

        for (const auto length : {512, 7, 300, 1, 64})
        {
            juce::AudioBuffer<float> a (2, length);
            for (int c = 0; c < 2; ++c)
                for (int n = 0; n < length; ++n)
                    a.setSample (c, n, random.nextFloat() - 0.5f);
            // The first filter silences this block, so the four behind it receive zeros and ring
            // out from their own state. The blocks of 1 and 64 that follow show whether the chain
            // kept that state too.
            if (round == 3 && length == 300)
                a.setSample (1, 100, std::numeric_limits<float>::quiet_NaN());
            // Copied after the NaN is placed, so both routes start from the same input.
            juce::AudioBuffer<float> b (a);

            chain.process (pointers, count, a.getWritePointer (0), a.getWritePointer (1), length);
            // Each filter works on what the one before it left in b, which is the order the chain
            // has to keep.
            for (auto& filter : alone)
            {
                juce::dsp::AudioBlock<float> block (b);
                filter->process (juce::dsp::ProcessContextReplacing<float> (block));
            }

            // Equality is exact, and since a NaN does not equal itself, one that slipped through
            // both routes would fail too.
            for (int c = 0; c < 2; ++c)
                for (int n = 0; n < length; ++n)
                    ASSERT_EQ (a.getSample (c, n), b.getSample (c, n))
                        << "round " << round << ", block of " << length << ", channel " << c << " at " << n;
        }
    }
}
