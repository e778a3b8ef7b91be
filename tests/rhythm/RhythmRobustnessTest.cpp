/*
 * Runs the rhythm effects, in mono and in stereo, through extreme settings, changing tempos and
 * uneven block lengths. The output must stay finite and processBlock must not allocate memory. For
 * every combination make builds the effect, the test prepares it, pushToTheEdges sets it up, and
 * one instance then lives through all tempos and block lengths, so state left by one stretch meets
 * the next. Failures are gathered and reported once per effect and channel count.
 */
#include <gtest/gtest.h>

#include "RhythmTestTools.h"
#include "effects/BitCrusherProcessor.h"
#include "effects/GaterProcessor.h"
#include "effects/GrainProcessor.h"
#include "effects/JitterboxProcessor.h"
#include "effects/StutterProcessor.h"
#include "support/AllocationCounter.h"

#include <cmath>
#include <memory>

namespace
{
/** Settings at the edges of what the effects accept: the shortest window, the longest grain two octaves up,
    every chance and step certain. */
void pushToTheEdges (InternalPlugin& effect)
{
    if (auto* stutter = dynamic_cast<StutterProcessor*> (&effect))
    {
        auto& p = stutter->params;
        // Beat mode has to be off before the value is set, so that 0.01 is read as milliseconds.
        // At 44100 Hz that is 0.44 samples, a window shorter than one sample.
        p[StutterProcessor::grainWindowIndex]->getParam()->setBeatQuant (BeatQuantizations::none);
        p[StutterProcessor::grainWindowIndex]->setParamValue (0.01f);
        p[StutterProcessor::grainLengthIndex]->setParamValue (0.5f);
        // 24 semitones are a rate of 4, so a grain of half a measure reads two measures' worth of
        // the recording: 44100 samples become 176400 at 120 bpm.
        p[StutterProcessor::grainFreqIndex]->setParamValue (24.0f);
        p[StutterProcessor::grainFreqIndex]->setValueNotifyingHost (p[StutterProcessor::grainFreqIndex]->getValue());
        p[StutterProcessor::grainMoveIndex]->setParamValue (-4.0f);
        p[StutterProcessor::fadeLengthIndex]->setValueNotifyingHost (1.0f);
        stutter->dynamicsEnabled = true;
        stutter->gateEnabled = true;
        // Moving the position is what starts a grain, so it comes last, when length, rate, window
        // and fade are already set.
        p[StutterProcessor::grainPositionIndex]->setValueNotifyingHost (0.7f);
    }
    else if (auto* grain = dynamic_cast<GrainProcessor*> (&effect))
    {
        auto& p = grain->params;
        p[GrainProcessor::grainWindowIndex]->getParam()->setBeatQuant (BeatQuantizations::none);
        p[GrainProcessor::grainWindowIndex]->setParamValue (0.01f);
        p[GrainProcessor::grainLengthIndex]->setParamValue (0.5f);
        p[GrainProcessor::grainPitchIndex]->setParamValue (24.0f);
        // The value is sent again through the host-notifying setter, as in the grain tests, where
        // the playback rate is expected to follow this pair of calls.
        p[GrainProcessor::grainPitchIndex]->setValueNotifyingHost (p[GrainProcessor::grainPitchIndex]->getValue());
        p[GrainProcessor::fadeLengthIndex]->setValueNotifyingHost (1.0f);
        p[GrainProcessor::grainPositionIndex]->setValueNotifyingHost (0.7f);
    }
    else if (auto* box = dynamic_cast<JitterboxProcessor*> (&effect))
    {
        box->sequencer.setAllSteps (1.0f);
        // Chances of 50 let both outcomes of each draw occur over the run, so shifted and plain,
        // reversed and forward glitches all get their turn.
        box->params[JitterboxProcessor::pitchChanceIndex]->setParamValue (50.0f);
        box->params[JitterboxProcessor::pitchShiftIndex]->setParamValue (12.0f);
        box->params[JitterboxProcessor::reverseChanceIndex]->setParamValue (50.0f);
        box->params[JitterboxProcessor::pitchRampIndex]->setParamValue (100.0f);
        // A glitch of a whole measure repeated 16 times lasts far longer than the gap between
        // steps, so later steps come due while it is still sounding.
        box->params[JitterboxProcessor::lengthIndex]->setParamValue (1.0f);
        box->params[JitterboxProcessor::repeatsIndex]->setParamValue (16.0f);
    }
    else if (auto* gate = dynamic_cast<GaterProcessor*> (&effect))
    {
        gate->sequencer.setAllSteps (0.5f);
    }
    else if (auto* crusher = dynamic_cast<BitCrusherProcessor*> (&effect))
    {
        crusher->params[BitCrusherProcessor::noiseIndex]->setParamValue (0.0f);
        crusher->params[BitCrusherProcessor::bitsIndex]->setParamValue (2.0f);
        crusher->params[BitCrusherProcessor::rateReductionIndex]->setParamValue (200.0f);
        crusher->params[BitCrusherProcessor::spreadIndex]->setParamValue (200.0f);
    }
}

// The numbers must match the loop in the test below. A new effect needs its own case and a higher
// loop bound, since any number without a case gives a GrainProcessor.
std::unique_ptr<InternalPlugin> make (int kind)
{
    switch (kind)
    {
        case 0:
            return std::make_unique<GaterProcessor>();
        case 1:
            return std::make_unique<JitterboxProcessor>();
        case 2:
            return std::make_unique<StutterProcessor>();
        case 3:
            return std::make_unique<BitCrusherProcessor>();
        default:
            return std::make_unique<GrainProcessor>();
    }
}
} // namespace

TEST (RhythmEffects, HostileTemposBlocksAndSettingsGiveFiniteOutputWithoutAllocating)
{
    constexpr double rate = 44100.0;
    for (int kind = 0; kind < 5; ++kind)
    {
        for (const int channels : {1, 2})
        {
            TransportFeed transport ({120.0, 4, 4, true, 0.0}, rate);
            transport.takeOverSharedTransport();

            auto effect = make (kind);
            // Set before prepareToPlay, so that preparing does not load a preset.
            effect->loadDefaultPresetOnPrepare = false;
            juce::AudioProcessor::BusesLayout layout;
            const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
            layout.inputBuses.add (set);
            layout.outputBuses.add (set);
            // The layout has to be in place before prepareToPlay, which may size its buffers by
            // the channel count.
            effect->setBusesLayout (layout);
            effect->setPlayHead (&transport);
            effect->prepareToPlay (rate, 8192);
            pushToTheEdges (*effect);

            // The seed differs by effect and channel count, such as 22 for the stutter in stereo,
            // but is the same in every run, so a failure can be repeated.
            juce::Random random (kind * 10 + channels);
            juce::MidiBuffer midi;
            juce::AudioBuffer<float> buffer (channels, 8192);
            int allocations = 0;
            bool finite = true;

            // A tempo of 0 gives no finite measure length. At 999 bpm a measure is about 10595
            // samples, little more than the largest block, and at 60 it is 176400, twice the
            // length at the tempo the effect was prepared with. None of these changes may allocate
            // during a block.
            for (const double tempo : {120.0, 0.0, 999.0, 60.0})
            {
                transport.setTempo (tempo);
                // The lengths jump between extremes, up to the 8192 announced in prepareToPlay.
                // Blocks of one sample are repeated 40 times so that they add up to more than a
                // moment.
                for (const int n : {1, 8192, 7, 512, 1, 8192, 3000})
                {
                    for (int b = 0; b < (n == 1 ? 40 : 3); ++b)
                    {
                        // This buffer refers to the memory of the large one, so each length is
                        // processed in place and the output is read back from the same block.
                        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), channels, n);
                        for (int c = 0; c < channels; ++c)
                            for (int i = 0; i < n; ++i)
                                block.setSample (c, i, random.nextFloat() - 0.5f);

                        transport.beforeBlock();
                        {
                            // Counting covers processBlock alone. The transport calls and the
                            // filling of the block stay outside the scope, so their allocations
                            // are not held against the effect.
                            cantrel::test::ScopedAllocationCount count;
                            effect->processBlock (block, midi);
                            allocations += count.count();
                        }
                        transport.afterBlock (n);

                        for (int c = 0; c < channels; ++c)
                            for (int i = 0; i < n; ++i)
                                finite = finite && std::isfinite (block.getSample (c, i));
                    }
                }
            }

            EXPECT_TRUE (finite) << effect->getName() << ", " << channels << " channels";
            EXPECT_EQ (allocations, 0) << effect->getName() << ", " << channels << " channels";
            effect->setPlayHead (nullptr);
        }
    }
}
