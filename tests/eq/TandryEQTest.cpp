/*
 * Checks the ten-band TandryEQAP at three levels: its bands and knobs, the response curves it
 * computes for display, and its sound in a host. Most tests start from makeSinglePeak, which
 * leaves one 12 dB peak at 1 kHz as the only active band. The band tests drive
 * processBlock_internal directly and look at the samples or the filters' targets after each block.
 * The curve tests call refreshResponseCurves and compare its result with measured gain, or with
 * marks planted in the bands' tables. The host tests save a prepared processor as a state file,
 * which the render loads again.
 */
#include <gtest/gtest.h>

#include "EqTestTools.h"
#include "core/SharedConstants.h"
#include "effects/TandryEQAP.h"

#include <functional>

using namespace cantrel::test::eq;

namespace
{
constexpr double rate = 48000.0;

/** Band 0 alone: a peak at 1 kHz boosted 12 dB; the other bands free. */
void makeSinglePeak (TandryEQAP& eq)
{
    for (int b = 1; b < TandryEQAP::numBands; ++b)
    {
        eq.getBand (b).set = false;
        eq.getBand (b).enabled = false;
    }
    // Knob 0 of a band is its frequency and knob 1 its boost. The type of band 0 is not set here,
    // so the helper relies on a fresh processor having it as an enabled peak.
    eq.getBandParam (0, 0).setParamValue (1000.0f);
    eq.getBandParam (0, 1).setParamValue (12.0f);
}

/** Runs a sine through the processor's own processing and returns its gain in dB after the first blocks. */
double processedGainDb (TandryEQAP& eq, double hz)
{
    // The caller must have prepared the processor for blocks of at least 512 samples. The 40
    // blocks make 20480 samples, and the level is read from the second half.
    const int block = 512, blocks = 40;
    auto input = sine (2, block * blocks, hz, rate, 0.0316f);
    auto output = input;
    juce::MidiBuffer midi;
    for (int b = 0; b < blocks; ++b)
    {
        // The view points into the output buffer instead of copying it, so each call processes its
        // 512 samples in place and the filters carry on from block to block.
        juce::AudioBuffer<float> view (output.getArrayOfWritePointers(), 2, b * block, block);
        eq.processBlock_internal (view, midi);
    }
    const auto from = block * blocks / 2;
    // Input and output are measured over the same range, so a partly covered cycle affects both
    // alike.
    return toDb (rms (output, 0, from, output.getNumSamples()) / rms (input, 0, from, input.getNumSamples()));
}

// Given to stateFile to edit the tree before it is written. It strips six keys for each of the ten
// bands from the direct children of the root, and removing a key that is absent does nothing.
void clearBandKeys (juce::ValueTree& tree)
{
    for (int c = 0; c < tree.getNumChildren(); ++c)
    {
        auto child = tree.getChild (c);
        for (int b = 0; b < TandryEQAP::numBands; ++b)
            for (const auto* word : {"enabled", "set", "filterType", "topology", "use_L", "use_R"})
                child.removeProperty (juce::String (word) + juce::String (b), nullptr);
    }
}
} // namespace

TEST (TandryEQ, BandOperationsIgnoreBandsOutsideTheTen)
{
    TandryEQAP eq;
    const auto before = eq.getBandParam (0, 1).getDisplayName();
    // The values lie just below the valid range, just above it and far beyond it. None may touch
    // another band, so the knob name of band 0 and the type of each band are checked afterwards.
    for (const auto band : {-1, 10, 99})
    {
        eq.setBandTopology (band, 0, true);
        eq.setBandType (band, FilterTypes::lowPass);
        eq.refreshBandParams (band);
    }
    EXPECT_EQ (eq.getBandParam (0, 1).getDisplayName(), before);
    for (auto* band : eq.bands)
        EXPECT_EQ (band->filter.getFilterType(), FilterTypes::peak);
}

TEST (TandryEQ, ChangingTheTypeReshapesTheBandsKnobsAndResetsOnlyRenamedOnesWhenAsked)
{
    TandryEQAP eq;
    // The knob has two names: getDisplayName follows the filter type, from "Boost" to "Res", while
    // getName stays "Res 3", counting bands from one.
    auto& res = eq.getBandParam (2, 1);
    auto& freq = eq.getBandParam (2, 0);
    EXPECT_EQ (res.getDisplayName(), "Boost");
    EXPECT_EQ (res.getName (64), "Res 3");
    const auto freqBefore = freq.getParamValue();

    eq.setBandType (2, FilterTypes::lowPass);
    EXPECT_EQ (res.getDisplayName(), "Res");
    EXPECT_EQ (res.getName (64), "Res 3");
    EXPECT_FLOAT_EQ (freq.getParamValue(), freqBefore);

    // A value is set by hand first, so that a reset by the next call would show. The call asks for
    // a reset, but the knob is called "Res" before and after, so 5 must survive.
    res.setParamValue (5.0f);
    eq.setBandTopology (2, FilterTopologies::linearSVF, true);
    EXPECT_FLOAT_EQ (res.getParamValue(), 5.0f); // same shown name: kept
    EXPECT_FLOAT_EQ (freq.getParamValue(), freqBefore);
}

TEST (TandryEQ, EverySwitchOfABandActsFromTheNextBlock)
{
    // A quiet sine, so that the limiter stays at unity: a channel no band touches comes out bit for bit as it went in.
    TandryEQAP eq;
    makeSinglePeak (eq);
    eq.prepareToPlay (rate, 256);
    const auto input = sine (2, 256, 1000.0, rate, 0.0316f);
    juce::MidiBuffer midi;
    auto& band = eq.getBand (0);

    struct Step
    {
        const char* what;
        std::function<void()> change;
        bool leftFiltered, rightFiltered;
    };
    // The steps build on one another: each changes only what it names and inherits the switches
    // left by the step before, so their order cannot be changed freely.
    const Step steps[] = {
        {"as built", [] {}, true, true},
        {"switched off", [&] { band.enabled = false; }, false, false},
        {"switched on", [&] { band.enabled = true; }, true, true},
        {"taken out of use", [&] { band.set = false; }, false, false},
        {"taken into use", [&] { band.set = true; }, true, true},
        {"right only", [&] { band.useLeft = false; }, false, true},
        {"left only", [&] { band.useLeft = true, band.useRight = false; }, true, false},
        {"both again", [&] { band.useRight = true; }, true, true},
    };

    for (const auto& step : steps)
    {
        step.change();
        // Each step processes a fresh copy of the input in a single block, so a switch that took
        // effect one block late would be caught.
        auto buffer = input;
        eq.processBlock_internal (buffer, midi);

        for (int ch = 0; ch < 2; ++ch)
        {
            auto same = true;
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                same = same && buffer.getSample (ch, i) == input.getSample (ch, i);
            // Works in both directions: a channel that should be filtered must differ somewhere,
            // and one that should not must match in all samples.
            EXPECT_EQ (same, !(ch == 0 ? step.leftFiltered : step.rightFiltered)) << step.what << ", channel " << ch;
        }
    }
}

TEST (TandryEQ, EachBlockLeavesTheBandsFiltersAtTheirKnobs)
{
    // Whatever set a filter's targets in between: the knobs themselves, a reshape on the message thread that
    // handed over values the knobs then left again, or the graph bringing in a band at a cutoff of its own.
    TandryEQAP eq;
    eq.prepareToPlay (rate, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    const auto block = [&]
    {
        // The targets come from the knobs and not from the audio, so silence is enough.
        buffer.clear();
        eq.processBlock_internal (buffer, midi);
    };
    const auto expectAtKnobs = [&] (int band, const char* when)
    {
        auto& filter = eq.getBand (band).filter;
        EXPECT_FLOAT_EQ (filter.getTarget (CreativeFilter::cutoffParameter), eq.getBandParam (band, 0).getParamValue())
            << when;
        // Knob j drives filter parameter j, which is what allows the cast from index to parameter.
        for (int j = 1; j < TandryEQAP::paramsPerBand; ++j)
            EXPECT_FLOAT_EQ (filter.getTarget ((CreativeFilter::Parameter) j),
                             eq.getBandParam (band, j).getParamValue())
                << when << ", knob " << j;
    };

    block();
    eq.getBandParam (0, 0).setParamValue (2000.0f);
    eq.getBandParam (0, 1).setParamValue (4.0f);
    block();
    expectAtKnobs (0, "knobs moved");

    // setBandType hands the filter 3000 Hz, then the knob returns to 2000 Hz, its value at the
    // last block. Comparing the knob only with that earlier value would show no change and leave
    // the filter at 3000.
    eq.getBandParam (0, 0).setParamValue (3000.0f);
    eq.setBandType (0, FilterTypes::peak);
    eq.getBandParam (0, 0).setParamValue (2000.0f);
    block();
    expectAtKnobs (0, "knob back after a reshape");

    auto& band = eq.getBand (6);
    eq.getBandParam (6, 0).setParamValue (250.0f);
    band.set = true;
    band.enabled = true;
    block();
    expectAtKnobs (6, "band in use");
    // A block has to run while the band is out of use. The filter is then moved to 1000 Hz behind
    // the knob's back, and on its return the band must be at the knob's 250 Hz again.
    band.set = false;
    block();
    band.filter.setCutoff (1000.0f);
    band.set = true;
    block();
    expectAtKnobs (6, "band brought in again");
}

TEST (TandryEQ, HostileScenesLoadToValidBandsWithFiniteOutput)
{
    TandryEQAP eq;
    eq.prepareToPlay (rate, 512);

    juce::ValueTree scene ("scene");
    // Read the two arrays in pairs, one per band. Band 3, with type 3 and topology 0, is a valid
    // pair and must come through unchanged.
    const int types[]{99, -3, 8, 3, 0, 12};
    const int topologies[]{-1, 40, 18, 0, 13, 19};
    for (int b = 0; b < 6; ++b)
    {
        scene.setProperty ("set" + juce::String (b), true, nullptr);
        scene.setProperty ("enabled" + juce::String (b), true, nullptr);
        scene.setProperty ("filterType" + juce::String (b), types[b], nullptr);
        scene.setProperty ("topology" + juce::String (b), topologies[b], nullptr);
    }
    // Entries for bands that do not exist. They must neither add a band nor disturb the first
    // ones, which the size check below confirms along with the types.
    for (const auto b : {10, 11, 99, -1})
    {
        scene.setProperty ("set" + juce::String (b), true, nullptr);
        scene.setProperty ("topology" + juce::String (b), 40, nullptr);
    }
    eq.loadScene (scene);

    // A type that is not accepted falls back to 7 and a topology to 13, each on its own: band 2
    // asks for type 8 and topology 18 and keeps the 18.
    const int expectedTypes[]{7, 7, 7, 3, 7, 7};
    const int expectedTopologies[]{13, 13, 18, 0, 13, 13};
    for (int b = 0; b < 6; ++b)
    {
        EXPECT_EQ (eq.getBand (b).filter.getFilterType(), expectedTypes[b]) << "band " << b;
        EXPECT_EQ (eq.getBand (b).filter.getReportedTopology(), expectedTopologies[b]) << "band " << b;
    }
    EXPECT_EQ (eq.bands.size(), TandryEQAP::numBands);

    juce::Random random (3);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    // Fifty blocks of noise give an unstable filter time to grow until its output is no longer
    // finite.
    for (int block = 0; block < 50; ++block)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                buffer.setSample (ch, i, random.nextFloat() - 0.5f);
        eq.processBlock (buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i))) << "block " << block;
    }
}

TEST (TandryEQResponse, PointCountsAreClampedAndTheCurvesSpanThem)
{
    TandryEQAP eq;
    // The requested count is held between 250 and 1000, and a negative one is treated like any
    // other that is too small.
    for (const auto& [asked, used] :
         {std::pair{100, 250}, std::pair{5000, 1000}, std::pair{-1, 250}, std::pair{400, 400}})
    {
        eq.refreshResponseCurves (asked);
        EXPECT_EQ (eq.getResponseFrequencies().size(), used);
        const auto bounds = eq.getFreqResponse (-1).getBounds();
        EXPECT_FLOAT_EQ (bounds.getX(), 0.0f);
        // The curve is drawn with the point index as x, so 250 points span 0 to 249.
        EXPECT_FLOAT_EQ (bounds.getRight(), (float) (used - 1));
    }
    EXPECT_NEAR (eq.getResponseFrequencies().getLast(), 20000.0, 0.5);
}

TEST (TandryEQResponse, ASecondRefreshWithoutChangesLeavesEveryPathAlone)
{
    // Two bands in use: the peak of band 0 and a cut at 5 kHz on band 1.
    TandryEQAP eq;
    makeSinglePeak (eq);
    eq.getBand (1).set = true;
    eq.getBand (1).enabled = true;
    eq.getBandParam (1, 0).setParamValue (5000.0f);
    eq.getBandParam (1, 1).setParamValue (-6.0f);
    eq.prepareToPlay (rate, 512);
    eq.refreshResponseCurves (300);

    juce::Array<juce::Path> before;
    // Index -1 stands for the whole curve, so the array is shifted by one: before[1] is band 0 and
    // before[2] is band 1.
    for (int b = -1; b < TandryEQAP::numBands; ++b)
        before.add (eq.getFreqResponse (b));
    ASSERT_FALSE (before[1].isEmpty());
    ASSERT_FALSE (before[2].isEmpty());

    // Each band's table gets a mark no filter computes: a refresh that worked a band out again would
    // overwrite its mark, and one that rebuilt the paths would draw the mark.
    constexpr double mark = 2.0;
    const auto marked = [&] (int band)
    {
        for (const auto v : eq.getBand (band).responseTable)
            if (v != mark)
                return false;
        return true;
    };
    // Filling the tables does not mark the bands as changed, so the next refresh has no reason to
    // touch them.
    for (const auto band : {0, 1})
        eq.getBand (band).responseTable.fill (mark);

    eq.refreshResponseCurves (300);
    for (int b = -1; b < TandryEQAP::numBands; ++b)
        EXPECT_TRUE (eq.getFreqResponse (b) == before[b + 1]) << "band " << b;
    EXPECT_TRUE (marked (0));
    EXPECT_TRUE (marked (1));

    // A band marked as changed (as the band controls mark the one they edit) is worked out again alone.
    eq.getBand (1).filter.displayDirty = true;
    eq.refreshResponseCurves (300);
    EXPECT_TRUE (marked (0));
    EXPECT_FALSE (marked (1));
}

TEST (TandryEQResponse, TheWholeCurveAgreesWithTheMeasuredGainAndLeavesOutOneChannelBands)
{
    TandryEQAP eq;
    makeSinglePeak (eq);
    eq.prepareToPlay (rate, 512);
    eq.refreshResponseCurves (500);

    const auto& f = eq.getResponseFrequencies();
    // The curve has points only at fixed frequencies, so the one closest to 1 kHz is taken and the
    // test tone is played at exactly that frequency. Curve and measurement then refer to the same
    // place.
    int nearest = 0;
    for (int k = 0; k < f.size(); ++k)
        if (std::abs (f[k] - 1000.0) < std::abs (f[nearest] - 1000.0))
            nearest = k;

    const auto curveDb = toDb (eq.getSumResponse()[nearest]);
    EXPECT_NEAR (curveDb, processedGainDb (eq, f[nearest]), 0.5);
    EXPECT_NEAR (curveDb, 12.0, 0.5);

    eq.getBand (0).useRight = false;
    // The band is marked by hand after its switch is changed, so that the refresh works it out
    // again.
    eq.getBand (0).filter.displayDirty = true;
    eq.refreshResponseCurves (500);
    // A band that acts on one channel only is left out of the sum, which returns to 0 dB, but its
    // own curve is still drawn.
    EXPECT_NEAR (toDb (eq.getSumResponse()[nearest]), 0.0, 1.0e-6);
    EXPECT_FALSE (eq.getFreqResponse (0).isEmpty());
}

TEST (TandryEQHostRender, APeakBandBoostsItsFrequencyAndLeavesTheRestAlone)
{
    TandryEQAP eq;
    makeSinglePeak (eq);
    const auto state = stateFile ("tandry-peak", eq);

    std::vector<std::pair<juce::StringArray, juce::String>> jobs;
    // The tones sit at the peak and a decade to either side, where a 12 dB boost should have faded
    // to within 0.5 dB of unity. The low level leaves room for it: 0.0316 becomes about 0.126 at
    // the peak.
    for (const auto hz : {100.0, 1000.0, 10000.0})
        jobs.push_back ({{"--type", "6", "--load-state", state, "--signal", "sine", "--freq", juce::String (hz),
                          "--level", "0.0316", "--seconds", "1", "--rate", juce::String (rate)},
                         "tandry-peak-" + juce::String ((int) hz)});

    const auto results = renderAllThroughHost (jobs);
    const double expected[]{0.0, 12.0, 0.0};
    const double tolerance[]{0.5, 0.3, 0.5};
    // Results come in the order of the jobs, so index i also selects the expected gain, the
    // tolerance and the name in the message.
    for (size_t i = 0; i < results.size(); ++i)
    {
        ASSERT_EQ (results[i].exitCode, 0) << results[i].output;
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_NEAR (toDb (rms (results[i].audio, ch, (int) (0.3 * rate), (int) rate) / (0.0316 / std::sqrt (2.0))),
                         expected[i], tolerance[i])
                << jobs[i].second << " channel " << ch;
    }
}

TEST (TandryEQHostRender, WithoutBandKeysOnlyThePostGainActs)
{
    TandryEQAP eq;
    eq.params[TandryEQAP::postGainIndex]->setParamValue (-12.0f);
    const auto state = stateFile ("tandry-nokeys", eq, clearBandKeys);

    const auto r = renderThroughHost ({"--type", "6", "--load-state", state, "--signal", "dc", "--level", "0.5",
                                       "--seconds", "0.5", "--rate", juce::String (rate)},
                                      "tandry-nokeys");
    ASSERT_EQ (r.exitCode, 0) << r.output;
    // With no band at work the level follows from the post gain alone: -12 dB is a factor of about
    // 0.2512, and 0.5 times that is 0.1256.
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_NEAR (mean (r.audio, ch, (int) (0.2 * rate), r.audio.getNumSamples()), 0.1256, 1.0e-4);
}

TEST (TandryEQHostRender, ABandOnTheLeftOnlyLeavesTheRightChannelBitIdentical)
{
    TandryEQAP eq;
    makeSinglePeak (eq);
    eq.getBand (0).useRight = false;
    const auto state = stateFile ("tandry-left", eq);

    juce::Random random (7);
    juce::AudioBuffer<float> noise (2, (int) rate);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < noise.getNumSamples(); ++i)
            noise.setSample (ch, i, 0.05f * (random.nextFloat() * 2.0f - 1.0f));
    const auto in = inputFile ("tandry-noise", noise, rate);

    const auto r = renderThroughHost ({"--type", "6", "--load-state", state, "--in", in}, "tandry-left");
    ASSERT_EQ (r.exitCode, 0) << r.output;

    const int from = (int) (0.1 * rate);
    int differing = 0;
    // The right channel is compared sample for sample with the noise that was written to the file.
    // This also requires that the render adds no delay, since a shift by one sample would make
    // nearly all of them differ.
    for (int i = from; i < noise.getNumSamples(); ++i)
        differing += r.audio.getSample (1, i) != noise.getSample (1, i) ? 1 : 0;
    EXPECT_EQ (differing, 0);

    // The left channel must be clearly louder, by more than a fifth in RMS. Otherwise the right
    // channel's match could simply mean that the band was not loaded at all.
    EXPECT_GT (rms (r.audio, 0, from, noise.getNumSamples()), 1.2 * rms (noise, 0, from, noise.getNumSamples()));
}
