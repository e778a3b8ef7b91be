/*
 * Exercises the master processor from the host's side and from inside: its parameter list and
 * defaults, the multiplication of the input by a carrier, the three effect stages after it, tempo,
 * latency, and saved scenes and settings. Tests that call processBlock_internal can rebuild the
 * expected output from carrierBuffer, which then holds one carrier sample for each input sample.
 * Tests in master mode go through processBlock, where the carrier may run at a higher rate than
 * the host. Work that ends on the message thread or a load thread is awaited with pumpUntil, since
 * it is not finished when the call returns.
 */
#include <gtest/gtest.h>

#include "ProductTestTools.h"
#include "core/TreeFile.h"
#include "effects/CantrelProcessor.h"
#include "generators/WaveGenParameters.h"
#include "shared/MySharedData.h"
#include "support/TestHelpers.h"

#include <algorithm>
#include <atomic>
#include <thread>

using namespace cantrel::test;

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;

/** A host transport that plays from 0 at a fixed tempo and time signature. */
class FixedPlayHead : public juce::AudioPlayHead
{
public:
    FixedPlayHead (double bpm, int numerator)
    {
        info.setBpm (bpm);
        info.setTimeSignature (juce::AudioPlayHead::TimeSignature{numerator, 4});
        info.setIsPlaying (true);
        info.setTimeInSamples (0);
        info.setTimeInSeconds (0.0);
        info.setPpqPosition (0.0);
    }

    // Returns the same snapshot on every call: the transport says it is playing, but time and PPQ
    // position stay at 0. A processor under test can take the tempo and signature from it, but no
    // progress from block to block.
    juce::Optional<PositionInfo> getPosition() const override { return info; }

    PositionInfo info;
};

// Master mode has to be chosen before prepareToPlay; the latency test relies on this order to find
// an oversampler. Without it, tests call processBlock_internal and work at the host rate.
std::unique_ptr<CantrelProcessor> makeMaster (double sampleRate = rate, int blockSize = block, bool asMaster = false)
{
    auto master = std::make_unique<CantrelProcessor>();
    master->loadDefaultPresetOnPrepare = false;
    if (asMaster)
        master->setAsMasterProcessor (true);
    master->prepareToPlay (sampleRate, blockSize);
    return master;
}

void switchStage (CantrelProcessor& master, CantrelProcessor::ParamIndex index, bool on)
{
    param (master, index).setParamValue (on ? 1.0f : 0.0f);
}

/** Upward zero crossings of a signal, with linear interpolation between samples. */
std::vector<double> upwardCrossings (const std::vector<float>& signal)
{
    std::vector<double> crossings;
    // A sample of exactly 0 counts as the upper side, so a crossing that lands on a sample is
    // counted once. For -0.2 at index 9 and 0.6 at index 10 the result is 9 + (-0.2 / -0.8) =
    // 9.25. A signal of fewer than two samples gives no crossings.
    for (size_t i = 1; i < signal.size(); ++i)
        if (signal[i - 1] < 0.0f && signal[i] >= 0.0f)
            crossings.push_back ((double) (i - 1) + signal[i - 1] / (double) (signal[i - 1] - signal[i]));
    return crossings;
}
} // namespace

TEST (CantrelProcessor, TheHostSeesTwentyParametersByNameAndOrder)
{
    CantrelProcessor master;

    // The two names can differ and even overlap: the host's "Tone" is shown as "Tear", while
    // "ToneDepth" is shown as "Tone". The row number is the host's parameter index, so the order
    // here is part of what is checked.
    struct Row
    {
        const char* hostName;
        const char* shownAs;
    };
    const Row rows[] = {{"intPlugEnabled", "Enabled"},
                        {"Mix", "Mix"},
                        {"Freq", "Freq"},
                        {"Warp", "Skew"},
                        {"Phase", "Phase"},
                        {"Tone", "Tear"},
                        {"ToneDepth", "Tone"},
                        {"Flanger Enable", "Flanger Enable"},
                        {"Flanger Mix", "Flanger Mix"},
                        {"Flanger F", "Flanger F"},
                        {"Flanger Feedback", "Flanger Feedback"},
                        {"Chorus Enable", "Chorus Enable"},
                        {"Chorus Mix", "Chorus Mix"},
                        {"Chorus F", "Chorus F"},
                        {"Chorus Depth", "Chorus Depth"},
                        {"Stereo Enable", "Stereo Enable"},
                        {"Stereo Mix", "Stereo Mix"},
                        {"Stereo Width", "Stereo Width"},
                        {"Stereo Min", "Stereo Min"},
                        {"Stereo Max", "Stereo Max"}};

    const auto& hostParams = master.getParameters();
    ASSERT_EQ (hostParams.size(), 20);
    for (int i = 0; i < 20; ++i)
    {
        EXPECT_EQ (hostParams[i]->getName (1024), rows[i].hostName) << i;
        EXPECT_EQ (hostParams[i]->getParameterIndex(), i);
        EXPECT_EQ (param (master, i).getDisplayName(), rows[i].shownAs) << i;
    }

    // Each entry is its source's value.
    const std::pair<int, MidiParam*> sources[] = {{0, &master.enabledParam},
                                                  {1, &master.mixParam},
                                                  {2, master.carrier.params[freqParam]},
                                                  {6, master.carrier.params[toneDepthParam]},
                                                  {7, &master.flanger.enabledParam},
                                                  {9, master.flanger.params[FlangerProcessor::freqIndex]},
                                                  {11, &master.chorus.enabledParam},
                                                  {14, master.chorus.params[ChorusProcessor::depthIndex]},
                                                  {15, &master.widenor.enabledParam},
                                                  {19, master.widenor.params[WidenorProcessor::maxFreqIndex]}};
    for (const auto& [index, source] : sources)
        EXPECT_EQ (param (master, index).getParam(), source->getParam()) << index;
}

TEST (CantrelProcessor, AFreshMasterHasItsConstructionValues)
{
    // Not prepared on purpose: every value below comes from construction, before a sample rate or
    // block size is known.
    CantrelProcessor master;

    EXPECT_EQ (master.getName(), "Cantrel");
    EXPECT_EQ (master.pluginType, 35);
    EXPECT_EQ (master.carrierBuffer.getNumChannels(), 2);
    EXPECT_EQ (master.carrierBuffer.getNumSamples(), 1000);

    EXPECT_EQ (master.carrier.waveGenerator->waveType.load(), 0);
    EXPECT_FALSE (master.carrier.waveGenerator->stereo.load());
    EXPECT_TRUE (master.carrier.waveGenerator->bandLimited.load());

    auto& freq = param (master, CantrelProcessor::freqIndex);
    EXPECT_EQ (freq.getUnits(), "meas");
    // The range is a period in measures, not a frequency. At 120 BPM in 4/4 a measure lasts 2 s,
    // so 1/256 is 7.8 ms or 128 Hz, and 2 measures are 4 s or 0.25 Hz.
    EXPECT_NEAR (freq.getMaxRange().start, 1.0f / 256.0f, 1.0e-7f);
    EXPECT_NEAR (freq.getMaxRange().end, 2.0f, 1.0e-6f);
    EXPECT_EQ (param (master, CantrelProcessor::flangerFreqIndex).getUnits(), "meas");
    EXPECT_NEAR (param (master, CantrelProcessor::flangerFreqIndex).getMaxRange().end, 4.0f, 1.0e-6f);

    // These values are on the 0..1 scale that getValue returns; the checks through getParamValue
    // further down use the parameter's own units.
    struct Normalised
    {
        int index;
        float value;
    };
    for (const auto [index, value] :
         {Normalised{CantrelProcessor::toneDepthIndex, 0.0f}, Normalised{CantrelProcessor::flangerMixIndex, 1.0f},
          Normalised{CantrelProcessor::flangerFeedbackIndex, 0.2f},
          Normalised{CantrelProcessor::chorusDepthIndex, 0.66f}, Normalised{CantrelProcessor::stereoMixIndex, 1.0f}})
        EXPECT_NEAR (param (master, index).getValue(), value, 1.0e-5f) << index;

    EXPECT_FLOAT_EQ (param (master, CantrelProcessor::stereoWidthIndex).getParamValue(), 0.5f);
    for (const auto index : {CantrelProcessor::flangerEnableIndex, CantrelProcessor::chorusEnableIndex,
                             CantrelProcessor::stereoEnableIndex})
        EXPECT_EQ (param (master, index).getParamValue(), 0.0f) << index;

    // Flanger depth and spread and the chorus's stereo setting are not among the twenty host
    // parameters, so they are read from the stages themselves.
    EXPECT_NEAR (master.flanger.params[FlangerProcessor::depthIndex]->getValue(), 0.03f, 1.0e-5f);
    EXPECT_NEAR (master.flanger.params[FlangerProcessor::spreadIndex]->getParamValue(), 1.0f, 1.0e-4f);
    EXPECT_FLOAT_EQ (master.chorus.params[ChorusProcessor::stereoIndex]->getParamValue(), 1.0f);
    EXPECT_TRUE (master.flanger.alwaysProcessMods);
    for (auto* stage :
         {(InternalPlugin*) &master.flanger, (InternalPlugin*) &master.chorus, (InternalPlugin*) &master.widenor})
        EXPECT_FALSE (stage->loadDefaultPresetOnPrepare);
}

TEST (CantrelProcessor, WithEveryStageOffEachChannelIsTwiceInputTimesCarrier)
{
    auto master = makeMaster();
    juce::MidiBuffer midi;

    double carrierEnergy = 0.0;
    for (int b = 0; b < 40; ++b)
    {
        const auto input = makeNoise (2, block, b);
        auto buffer = input;
        master->processBlock_internal (buffer, midi);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < block; ++i)
            {
                // carrierBuffer holds the carrier of the block just processed, so it must be read
                // before the next call. An input of 0.25 with a carrier of 0.5 must give 2 * 0.25
                // * 0.5 = 0.25.
                const auto carrier = master->carrierBuffer.getSample (ch, i);
                ASSERT_FLOAT_EQ (buffer.getSample (ch, i), 2.0f * input.getSample (ch, i) * carrier) << b << " " << i;
                carrierEnergy += carrier * carrier;
            }
    }
    // Guards against a silent carrier, for which every comparison above would pass as 0 == 0. The
    // sum has 40 * 512 * 2 = 40960 terms, so 100 asks for a mean square of only about 0.0024.
    EXPECT_GT (carrierEnergy, 100.0);
}

TEST (CantrelProcessor, TheCarrierRateInMeasuresFollowsTheHostsTempoAndSignature)
{
    struct Case
    {
        float measures;
        double bpm;
        int numerator;
        double hertz;
    };
    // The expected rate is beats per second divided by beats per cycle. 0.25 measures of 4 beats
    // is 1 beat, and 120 BPM is 2 beats per second, so 2 Hz; a whole measure of 3 beats at 90 BPM
    // gives 1.5 / 3 = 0.5 Hz.
    for (const auto c : {Case{0.25f, 120.0, 4, 2.0}, Case{1.0f, 90.0, 3, 0.5}, Case{0.5f, 120.0, 4, 1.0}})
    {
        CantrelProcessor master;
        master.loadDefaultPresetOnPrepare = false;
        master.setAsMasterProcessor (true);
        FixedPlayHead playHead (c.bpm, c.numerator);
        master.setPlayHead (&playHead);
        param (master, CantrelProcessor::freqIndex).setParamValue (c.measures);
        master.prepareToPlay (rate, block);

        // The carrier runs at the master's internal rate; its own buffer shows the wave.
        const auto internalRate = master.carrier.getSampleRate();
        std::vector<float> wave;
        juce::MidiBuffer midi;
        // Just under five cycles, cut to whole blocks: at 2 Hz that is 2.5 s, or 234 blocks. The
        // slower cases render for longer, so each has enough crossings to average over.
        for (int b = 0; b < (int) (5.0 / c.hertz * rate / block); ++b)
        {
            auto buffer = makeConstant (2, block, 0.1f);
            midi.clear();
            master.processBlock (buffer, midi);
            // The length comes from the buffer and not from `block`, because the carrier may
            // produce more than one sample per host sample.
            for (int i = 0; i < master.carrierBuffer.getNumSamples(); ++i)
                wave.push_back (master.carrierBuffer.getSample (0, i));
        }

        const auto crossings = upwardCrossings (wave);
        ASSERT_GE (crossings.size(), 2u) << c.hertz;
        // n crossings enclose n - 1 periods. The result is in carrier samples, so the check below
        // divides the internal rate by it, not the host rate.
        const auto period = (crossings.back() - crossings.front()) / (double) (crossings.size() - 1);
        EXPECT_NEAR (internalRate / period, c.hertz, 1.0e-4 * c.hertz) << c.measures << " measures at " << c.bpm;
    }
}

TEST (CantrelProcessor, AQuarterMeasureCarrierAt120BpmHoldsItsPeriodForAMinute)
{
    CantrelProcessor master;
    master.loadDefaultPresetOnPrepare = false;
    master.setAsMasterProcessor (true);
    FixedPlayHead playHead (120.0, 4);
    master.setPlayHead (&playHead);
    param (master, CantrelProcessor::freqIndex).setParamValue (0.25f);
    master.prepareToPlay (rate, block);

    // Periods are counted in host samples, whatever rate the carrier runs at inside.
    const auto toHost = rate / master.carrier.getSampleRate();
    std::vector<float> wave;
    juce::MidiBuffer midi;
    // Sixty seconds are exactly 5625 blocks and 120 cycles of half a second. The checks below ask
    // for 118 crossings, which leaves room for a cycle cut off at either end.
    for (int b = 0; b < (int) (60.0 * rate / block); ++b)
    {
        auto buffer = makeConstant (2, block, 0.1f);
        midi.clear();
        master.processBlock (buffer, midi);
        for (int i = 0; i < master.carrierBuffer.getNumSamples(); ++i)
            wave.push_back (master.carrierBuffer.getSample (0, i));
    }

    // Falling crossings of the wave are rising ones of its negative, so one helper finds both.
    auto negated = wave;
    for (auto& x : negated)
        x = -x;
    const auto ups = upwardCrossings (wave), downs = upwardCrossings (negated);
    ASSERT_GE (ups.size(), 118u);
    ASSERT_GE (downs.size(), 118u);

    constexpr double period = 24000.0, tolerance = 0.5;
    // A quarter of a measure at 120 BPM is 0.5 s, or 24000 host samples. The mean over the whole
    // minute is checked here; the loop after it holds every single cycle to the same half sample,
    // so that errors cannot cancel out.
    EXPECT_NEAR ((ups.back() - ups.front()) * toHost / (double) (ups.size() - 1), period, tolerance);
    for (size_t k = 1; k < ups.size(); ++k)
        ASSERT_NEAR ((ups[k] - ups[k - 1]) * toHost, period, tolerance) << "cycle " << k;

    // Both halves of every cycle: a phase that loses steps in the upper half shortens that half only.
    for (size_t k = 0; k + 1 < ups.size(); ++k)
    {
        // Crossings are listed in time order, as the binary search needs. It finds the first fall
        // after this rise, which must lie 12000 host samples from the rises on both sides.
        const auto down = std::lower_bound (downs.begin(), downs.end(), ups[k]);
        ASSERT_NE (down, downs.end());
        ASSERT_NEAR ((*down - ups[k]) * toHost, period / 2.0, tolerance) << "cycle " << k;
        ASSERT_NEAR ((ups[k + 1] - *down) * toHost, period / 2.0, tolerance) << "cycle " << k;
    }
}

TEST (CantrelProcessor, StagesRunFlangerThenChorusThenStereo)
{
    ASSERT_TRUE (waitForSineGrid());
    auto master = makeMaster();
    for (const auto index : {CantrelProcessor::flangerEnableIndex, CantrelProcessor::chorusEnableIndex,
                             CantrelProcessor::stereoEnableIndex})
        switchStage (*master, index, true);
    // Width 0 leaves the widener's random phase table out, so a second widener can repeat it.
    param (*master, CantrelProcessor::stereoWidthIndex).setParamValue (0.0f);

    // Fresh stages with the master's settings, run by hand in each order on what the master feeds its stages.
    auto copySettings = [] (InternalPlugin& from, InternalPlugin& to)
    {
        // The values are copied on the 0..1 scale, so they mean the same only if both parameters
        // have the same range. The switch is set separately from the params loop, and
        // prepareToPlay comes last so that the stage starts with its final settings.
        to.loadDefaultPresetOnPrepare = false;
        for (int i = 0; i < from.params.size(); ++i)
            to.params[i]->setValue (from.params[i]->getValue());
        to.enabledParam.setParamValue (1.0f);
        to.prepareToPlay (rate, block);
    };
    // One set for each order, because the stages carry state from block to block; a shared set
    // would mix the histories of the two chains.
    FlangerProcessor flanger[2];
    ChorusProcessor chorus[2];
    WidenorProcessor widenor[2];
    for (int k = 0; k < 2; ++k)
    {
        // The master puts the flanger's rate in measures; the copies must read their values the same way.
        flanger[k].params[FlangerProcessor::freqIndex]->setBeatQuant (BeatQuantizations::straight);
        copySettings (master->flanger, flanger[k]);
        copySettings (master->chorus, chorus[k]);
        copySettings (master->widenor, widenor[k]);
    }

    auto runStage = [] (InternalPlugin& stage, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
    {
        // Two steps for each stage: processBlock first, then mixToBuffer writes the stage's result
        // into the buffer that the next stage reads.
        stage.processBlock (buffer, midi);
        stage.mixToBuffer (buffer);
    };

    juce::MidiBuffer midi;
    float forwardError = 0.0f, reverseDifference = 0.0f;
    for (int b = 0; b < 60; ++b)
    {
        const auto input = makeNoise (2, block, 100 + b);
        auto output = input;
        // The master runs first because the hand-made chains start from the carrier it leaves in
        // carrierBuffer for this same block.
        master->processBlock_internal (output, midi);

        juce::AudioBuffer<float> forward (2, block);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < block; ++i)
                forward.setSample (ch, i, 2.0f * (input.getSample (ch, i) * master->carrierBuffer.getSample (ch, i)));
        auto reverse = forward;

        runStage (flanger[0], forward, midi);
        runStage (chorus[0], forward, midi);
        runStage (widenor[0], forward, midi);

        runStage (widenor[1], reverse, midi);
        runStage (chorus[1], reverse, midi);
        runStage (flanger[1], reverse, midi);

        forwardError = juce::jmax (forwardError, maxAbsDifference (output, forward));
        reverseDifference = juce::jmax (reverseDifference, maxAbsDifference (output, reverse));
    }

    // The second limit gives the first its meaning: if the stages gave the same result in any
    // order, a match with the forward chain would say nothing about the order.
    EXPECT_LT (forwardError, 1.0e-6f);
    EXPECT_GT (reverseDifference, 1.0e-2f);
}

TEST (CantrelProcessor, AStageSwitchedOnAgainStartsEmpty)
{
    for (const auto index : {CantrelProcessor::flangerEnableIndex, CantrelProcessor::chorusEnableIndex,
                             CantrelProcessor::stereoEnableIndex})
    {
        auto master = makeMaster();
        juce::MidiBuffer midi;
        switchStage (*master, index, true);
        // Forty blocks of noise, about 0.43 s, fill the stage's memory before it is switched off.
        for (int b = 0; b < 40; ++b)
        {
            auto loud = makeNoise (2, block, b);
            master->processBlock_internal (loud, midi);
        }

        switchStage (*master, index, false);
        // A single silent block is all the processor sees while the stage is off, so this one pass
        // has to be enough for the stage to come back empty.
        auto silence = makeConstant (2, block, 0.0f);
        master->processBlock_internal (silence, midi);

        switchStage (*master, index, true);
        for (int b = 0; b < 20; ++b)
        {
            silence = makeConstant (2, block, 0.0f);
            master->processBlock_internal (silence, midi);
            // Compared with exactly 0 and no tolerance: the input is silent, so any sound here
            // would be left over from before the switch. The blocks cover 10240 samples, so a late
            // echo within about 213 ms is caught too.
            ASSERT_EQ (silence.getMagnitude (0, block), 0.0f) << "stage " << index << " block " << b;
        }
    }
}

TEST (CantrelProcessor, AMonoBlockFeedsItsChannelToBothSidesOfTheStages)
{
    // With every stage on, channel 0 of a mono block must come out as it does for a stereo block carrying
    // the same signal twice (the widener's left side does not depend on its random phase table).
    ASSERT_TRUE (waitForSineGrid());
    auto mono = makeMaster();
    auto stereo = makeMaster();
    for (auto* master : {mono.get(), stereo.get()})
        for (const auto index : {CantrelProcessor::flangerEnableIndex, CantrelProcessor::chorusEnableIndex,
                                 CantrelProcessor::stereoEnableIndex})
            switchStage (*master, index, true);

    juce::MidiBuffer midi;
    for (int b = 0; b < 30; ++b)
    {
        // Neither processor's bus layout is changed; the mono case is told by the channel count of
        // the buffer alone.
        auto one = makeNoise (1, block, b);
        juce::AudioBuffer<float> two (2, block);
        two.copyFrom (0, 0, one, 0, 0, block);
        two.copyFrom (1, 0, one, 0, 0, block);

        mono->processBlock_internal (one, midi);
        stereo->processBlock_internal (two, midi);

        for (int i = 0; i < block; ++i)
            ASSERT_NEAR (one.getSample (0, i), two.getSample (0, i), 1.0e-6f) << b << " " << i;
    }
}

TEST (CantrelProcessor, LoadingASceneGivesBothStageRatesTheirFullRange)
{
    CantrelProcessor master;
    auto& flangerRate = param (master, CantrelProcessor::flangerFreqIndex);
    auto& chorusRate = param (master, CantrelProcessor::chorusFreqIndex);
    // Both ranges are narrowed before saving, so the scene comes from a processor with limited
    // ranges and loading it has something to undo.
    flangerRate.setRange (0.125f, 0.5f);
    chorusRate.setRange (0.25f, 1.0f);

    juce::ValueTree state ("state");
    master.saveScene (state);
    master.loadScene (state);

    for (auto* rateParam : {&flangerRate, &chorusRate})
    {
        EXPECT_EQ (rateParam->getCurrentRange().start, rateParam->getMaxRange().start);
        EXPECT_EQ (rateParam->getCurrentRange().end, rateParam->getMaxRange().end);
    }
    EXPECT_NEAR (chorusRate.getMaxRange().start, 0.125f, 1.0e-6f);
    EXPECT_NEAR (flangerRate.getMaxRange().end, 4.0f, 1.0e-6f);
}

TEST (CantrelProcessor, ASceneKeepsTheCarriersWholeStateInItsOwnChild)
{
    CantrelProcessor master;
    // Differs from the construction value 0, so finding 2 after the restore proves that it came
    // from the scene.
    master.carrier.waveGenerator->waveType = 2;

    juce::ValueTree state ("state");
    master.saveScene (state);
    const auto carrierNode = state.getChildWithName ("LFO");
    ASSERT_TRUE (carrierNode.isValid());
    EXPECT_EQ ((int) carrierNode.getChildWithName ("WaveGenProcessor")["waveType"], 2);

    // The carrier restores on its own load thread; the master reports that load as its own.
    CantrelProcessor restored;
    restored.loadScene (state);
    // The wave type is part of the condition because isLoading() being false does not by itself
    // show that anything was restored.
    ASSERT_TRUE (
        pumpUntil ([&] { return !restored.isLoading() && restored.carrier.waveGenerator->waveType.load() == 2; }));
    EXPECT_FALSE (restored.carrier.waveGenerator->stereo.load());
}

TEST (CantrelProcessor, ASceneKeepsBothLfosWaveSettings)
{
    CantrelProcessor master;
    // Two different values, so that a swap of the LFOs or one overwriting the other would show
    // after the restore.
    master.flanger.lfo.waveGenerator->waveType = 3;
    master.chorus.lfo.waveGenerator->waveType = 1;

    juce::ValueTree state ("state");
    master.saveScene (state);

    // The shared child carries the chorus's settings, as stored states always did.
    EXPECT_EQ ((int) state.getChildWithName ("WaveGenProcessor")["waveType"], 1);

    CantrelProcessor restored;
    restored.loadScene (state);
    // Checked without pumping: both LFOs must be restored by the time loadScene returns, unlike
    // the carrier in the test above.
    EXPECT_EQ (restored.flanger.lfo.waveGenerator->waveType.load(), 3);
    EXPECT_EQ (restored.chorus.lfo.waveGenerator->waveType.load(), 1);
    EXPECT_FALSE (restored.carrier.waveGenerator->stereo.load());
}

TEST (CantrelProcessor, TheStereoBandStaysOpenWhenAHostMovesItsEnds)
{
    // Through the master's own parameters, as a host automates them.
    CantrelProcessor master;
    auto& minFreq = param (master, CantrelProcessor::stereoMinIndex);
    auto& maxFreq = param (master, CantrelProcessor::stereoMaxIndex);

    // The ends keep at least 0.1 between them on the proportional scale, and the one being moved
    // wins. With the top at 0.6, moving the bottom to 0.55 pushes the top to 0.65; then moving the
    // top to 0.3 pushes the bottom down to 0.2.
    maxFreq.updateValue (0.6f, true, 0.0);
    minFreq.updateValue (0.55f, true, 0.0);
    EXPECT_NEAR (maxFreq.getParamValueProp(), 0.65f, 1.0e-3f);

    maxFreq.updateValue (0.3f, true, 0.0);
    EXPECT_NEAR (minFreq.getParamValueProp(), 0.2f, 1.0e-3f);
}

TEST (CantrelProcessor, TheHostHearsOfAStereoBandEndThatTheOtherEndPushed)
{
    CantrelProcessor master;
    auto& minFreq = param (master, CantrelProcessor::stereoMinIndex);
    auto& maxFreq = param (master, CantrelProcessor::stereoMaxIndex);
    maxFreq.updateValue (0.6f, true, 0.0);

    // Listens for the upper end only, since the lower end is the one the host itself moves. The
    // fields are atomic because a callback could arrive on the automation thread, and
    // onMessageThread stays false once any such call has come from another thread.
    struct Host : public juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float newValue) override
        {
            if (index != CantrelProcessor::stereoMaxIndex)
                return;
            onMessageThread = onMessageThread && juce::MessageManager::existsAndIsCurrentThread();
            heard = newValue;
        }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

        // -1 lies outside the 0..1 range of a host value, so it marks that nothing has been heard
        // yet.
        std::atomic<float> heard{-1.0f};
        std::atomic<bool> onMessageThread{true};
    } host;
    master.addListener (&host);

    // The host automates the low end on its own thread, as a VST3 host does.
    std::thread automation (
        [&]
        {
            minFreq.setValue (0.7f);
            minFreq.sendValueChangedMessageToListeners (0.7f);
        });
    automation.join();
    // The push itself has already happened on the automation thread, from 0.6 to 0.7 + 0.1 = 0.8.
    // Only the notice to the host waits for the message loop, hence the pumping below.
    EXPECT_NEAR (maxFreq.getParamValueProp(), 0.8f, 1.0e-3f);

    EXPECT_TRUE (cantrel::test::pumpUntil ([&] { return host.heard.load() >= 0.0f; }));
    EXPECT_FLOAT_EQ (host.heard.load(), maxFreq.getValue());
    EXPECT_TRUE (host.onMessageThread.load());
    // The listener is a local declared after the master and is destroyed before it, so it must be
    // taken off the list first.
    master.removeListener (&host);
}

TEST (CantrelProcessor, ReportsTheStereoStagesLatencyWhileItIsOn)
{
    auto master = makeMaster (rate, block, true);
    const auto base = master->getLatencySamples();
    ASSERT_NE (master->oversampler, nullptr);
    EXPECT_EQ (base, juce::roundToInt (master->oversampler->getLatencyInSamples()));

    switchStage (*master, CantrelProcessor::stereoEnableIndex, true);
    auto buffer = makeNoise (2, block, 1);
    juce::MidiBuffer midi;
    // The switch shows in the latency only after a block has run and the message thread has had
    // its turn, so switching off below needs a block and pumping as well.
    master->processBlock (buffer, midi);

    // 512 host samples are 1024 internal ones at twice the rate: a 1024-point transform, 1023 internal
    // samples of delay, 511.5 host samples.
    const auto expected = juce::roundToInt (master->oversampler->getLatencyInSamples() + 1023.0 / 2.0);
    EXPECT_TRUE (pumpUntil ([&] { return master->getLatencySamples() == expected; })) << master->getLatencySamples();

    switchStage (*master, CantrelProcessor::stereoEnableIndex, false);
    master->processBlock (buffer, midi);
    EXPECT_TRUE (pumpUntil ([&] { return master->getLatencySamples() == base; }));
}

TEST (CantrelProcessor, AClosingMasterWritesItsSettingsUnderItsOwnNameOnly)
{
    // Held here, so that the files seen below are the processor's own writes, not the last release's.
    juce::SharedResourcePointer<MySharedData> shared;
    const auto product = MySharedData::getSettingsFileFor ("Cantrel");
    // Removes an earlier run's file, so that the value read below can only have been written by
    // this test.
    product.deleteFile();

    {
        // The inner scope matters: the settings are written when the master is destroyed, so the
        // file may be read only after this block ends.
        auto master = makeMaster (rate, block, true);
        ASSERT_TRUE (pumpUntil ([&] { return !master->isLoading() && master->settings.hasProperty ("pluginName"); }));
        master->setSetting ("viewHistFull", 5);
    }

    EXPECT_EQ ((int) TreeFile::read (product)["viewHistFull"], 5);
    EXPECT_FALSE (MySharedData::getSettingsFileFor ("Plugin").exists());
}

TEST (CantrelProcessor, AStateSavedBeforeAndAfterProcessingIsTheSame)
{
    for (const auto toneDepth : {0.0f, 0.3f})
    {
        auto master = makeMaster();
        param (*master, CantrelProcessor::toneDepthIndex).updateValue (toneDepth, true, 0.0);

        // Three snapshots, compared byte by byte: before and after 2048 samples of audio, and from
        // a second processor with the same setting. Processing must not leak into the state, nor
        // may anything that differs between two instances.
        juce::MemoryBlock before, after, another;
        master->getStateInformation (before);

        auto input = makeNoise (2, 4 * block, 3);
        processInBlocks (*master, input, {block});
        master->getStateInformation (after);
        EXPECT_TRUE (before == after) << toneDepth;

        auto second = makeMaster();
        param (*second, CantrelProcessor::toneDepthIndex).updateValue (toneDepth, true, 0.0);
        second->getStateInformation (another);
        EXPECT_TRUE (before == another) << toneDepth;
    }
}

TEST (CantrelProcessor, ARestoredStateSoundsRestoredFromTheFirstBlockAfterTheCall)
{
    ASSERT_TRUE (waitForSineGrid());

    juce::MemoryBlock chunk;
    {
        // The source is destroyed before any rendering, so the chunk alone carries its settings.
        // The values are chosen away from the defaults, with all three stages on, so that a
        // restore is clearly audible.
        CantrelProcessor source;
        source.loadDefaultPresetOnPrepare = false;
        for (const auto& [index, value] :
             {std::pair{CantrelProcessor::mixIndex, 0.7f}, std::pair{CantrelProcessor::phaseIndex, 0.8f},
              std::pair{CantrelProcessor::warpIndex, 0.65f}, std::pair{CantrelProcessor::flangerEnableIndex, 1.0f},
              std::pair{CantrelProcessor::chorusEnableIndex, 1.0f},
              std::pair{CantrelProcessor::stereoEnableIndex, 1.0f}, std::pair{CantrelProcessor::chorusDepthIndex, 0.9f},
              std::pair{CantrelProcessor::stereoWidthIndex, 0.8f}})
            param (source, index).updateValue (value, true, 0.0);
        source.getStateInformation (chunk);
    }

    const auto input = makeNoise (2, 24 * block, 11);
    auto render = [&] (bool restore, bool wait)
    {
        CantrelProcessor master;
        master.loadDefaultPresetOnPrepare = false;
        master.setAsMasterProcessor (true);
        master.prepareToPlay (rate, block);
        // The state arrives after prepareToPlay, as when a host loads a preset into a running
        // plugin. Without the wait, the first block follows with no turn of the message loop in
        // between.
        if (restore)
            master.setStateInformation (chunk.getData(), (int) chunk.getSize());
        if (wait)
            pumpFor (500);
        auto output = input;
        processInBlocks (master, output, {block});
        return output;
    };

    const auto atOnce = render (true, false);
    const auto waited = render (true, true);
    const auto defaults = render (false, false);

    EXPECT_LT (maxAbsDifference (atOnce, waited), 1.0e-6f)
        << "from sample " << firstDifference (atOnce, waited, 1.0e-6f);
    // Two renders that both ignored the state would also match each other, so the restored sound
    // must differ plainly from that of an untouched processor.
    EXPECT_GT (maxAbsDifference (atOnce, defaults), 0.05f);
}
