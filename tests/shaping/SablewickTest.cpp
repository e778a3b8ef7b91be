/*
 * Checks the Sablewick shaper both through host renders that load saved state files and by calling
 * its blocks directly in this process. The helpers replace a bank's nodes and rebuild what is
 * derived from them, so a test can pick a curve whose output level is known in advance. Node
 * coordinates run from 0 to 1 and stand for -60 to 0 dB, so y = 0.5 means -30 dB. Level tests play
 * a steady sine, let the shaper settle and measure a single frequency; the others compare samples,
 * queue counts or scene contents.
 */
#include <gtest/gtest.h>

#include "ShapingTestTools.h"
#include "effects/SablewickAP.h"
#include "processor/TransportFeed.h"

using namespace cantrel::test::shaping;

namespace
{
// Replaces all nodes of one bank, then brings the derived data up to date. The order matters:
// refreshCurve follows the node edits, and rebuildResponseLUT comes last so that the table is made
// from the new shape and not the previous one.
void setCurve (SablewickAP& shaper, int bank, std::initializer_list<std::pair<float, float>> points)
{
    auto& curve = shaper.curves[bank];
    {
        // Held while the list is empty or half filled, so code that takes the same lock cannot see
        // it in that state. The inner scope releases it before refreshCurve.
        const juce::ScopedLock sl (curve.getLock());
        curve.nodes.clear();
        for (const auto& [x, y] : points)
        {
            auto* node = curve.nodes.add (new Curve::ControlNode());
            node->x = x;
            node->y = y;
            node->curveType = 1;
        }
    }
    curve.refreshCurve (0.0f, 1.0f);
    shaper.rebuildResponseLUT (bank);
}

void setBothCurves (SablewickAP& shaper, std::initializer_list<std::pair<float, float>> points)
{
    setCurve (shaper, 0, points);
    setCurve (shaper, 1, points);
}

// Copies the coordinates under the curve's lock, so the expectations run on a snapshot after the
// lock is released. The pairs keep the order in which the nodes are stored.
std::vector<std::pair<float, float>> nodesOf (SablewickAP& shaper, int bank)
{
    std::vector<std::pair<float, float>> nodes;
    const juce::ScopedLock sl (shaper.curves[bank].getLock());
    for (auto* node : shaper.curves[bank].nodes)
        nodes.emplace_back (node->x, node->y);
    return nodes;
}

// The level goes to the host as command line text, so -10 dB is written as a linear gain with
// seven decimals, about 0.3162278.
const juce::String tenBelow = juce::String (juce::Decibels::decibelsToGain (-10.0), 7);
} // namespace

TEST (SablewickAP, CurvesSetTheMiddleBandsLevelThroughTheHost)
{
    SablewickAP flat;
    setBothCurves (flat, {{0.0f, 0.5f}, {1.0f, 0.5f}});
    const auto flatState = stateFile ("sw-flat", flat);

    SablewickAP identity;
    setBothCurves (identity, {{0.0f, 0.0f}, {1.0f, 1.0f}});
    const auto identityState = stateFile ("sw-identity", identity);

    // The curve changes nothing here, so a drop in level can come only from the band limits. The
    // 100 Hz tone used with this state lies well below the 500 to 2000 Hz band.
    SablewickAP bandOnly;
    setBothCurves (bandOnly, {{0.0f, 0.0f}, {1.0f, 1.0f}});
    bandOnly.bandOnly = true;
    bandOnly.getParam (SablewickAP::loCrossoverIndex).setParamValue (500.0f);
    bandOnly.getParam (SablewickAP::hiCrossoverIndex).setParamValue (2000.0f);
    const auto bandOnlyState = stateFile ("sw-band-only", bandOnly);

    const juce::StringArray tone{"--type", "19", "--signal", "sine", "--level", tenBelow, "--seconds", "2"};
    auto with = [&tone] (juce::StringArray extra)
    {
        auto args = tone;
        args.addArray (extra);
        return args;
    };

    // The results are read by position below: 0 is the flat curve, 1 the identity curve and 2 the
    // band-only setting.
    const auto results = renderAllThroughHost ({{with ({"--freq", "1000", "--load-state", flatState}), "sw-flat"},
                                                {with ({"--freq", "1000", "--load-state", identityState}), "sw-id"},
                                                {with ({"--freq", "100", "--load-state", bandOnlyState}), "sw-band"}});
    // Stops at a failed render, with the host's output as the message, before its audio is
    // measured.
    for (const auto& r : results)
        ASSERT_EQ (r.exitCode, 0) << r.output;

    // Skips the first of the two seconds so that the shaper has settled. 4800 samples hold 100
    // whole periods of 1000 Hz and 10 of 100 Hz, so the single-frequency measurement is not skewed
    // by a cut period.
    const int from = (int) rate, length = 4800;
    for (int ch = 0; ch < 2; ++ch)
    {
        EXPECT_NEAR (toDb (amplitudeAt (results[0].audio, ch, from, length, 1000.0)), -30.0, 1.5);
        EXPECT_NEAR (toDb (amplitudeAt (results[1].audio, ch, from, length, 1000.0)), -10.0, 0.2);
        EXPECT_LT (toDb (amplitudeAt (results[2].audio, ch, from, length, 100.0)), -50.0);
    }
}

TEST (SablewickAP, ADisabledShaperIsBitExactAndFeedsNoQueue)
{
    const auto input = noiseBuffer ((int) rate, 31, 0.5f);
    const auto r = renderThroughHost (
        {"--type", "19", "--in", inputFile ("sw-noise", input, rate), "--set-norm", "intPlugEnabled=0"}, "sw-disabled");
    ASSERT_EQ (r.exitCode, 0) << r.output;
    EXPECT_TRUE (bitIdentical (r.audio, input));

    SablewickAP shaper;
    TransportFeed transport ({120.0, 4, 4, true, 0.0}, rate);
    transport.takeOverSharedTransport();
    shaper.setPlayHead (&transport);
    InProcess host (shaper);

    auto runPlaying = [&] (int seed)
    {
        auto audio = noiseBuffer (4096, seed, 0.5f);
        for (int start = 0; start < audio.getNumSamples(); start += 512)
        {
            // The slice points into the audio's own memory, so processing happens in place without
            // a copy. 4096 is a multiple of 512, so the last slice ends exactly at the end.
            juce::AudioBuffer<float> slice (audio.getArrayOfWritePointers(), 2, start, 512);
            transport.beforeBlock();
            juce::MidiBuffer midi;
            shaper.processBlock (slice, midi);
            transport.afterBlock (512);
        }
    };

    shaper.enabledParam.setParamValue (0.0f);
    runPlaying (1);
    // Eight blocks have run with the transport playing, so an empty queue is due to the disabled
    // parameter and not to a stopped host.
    for (auto* queue : {shaper.inHistoryQueue.get(), shaper.outHistoryQueue.get(), shaper.gainHistoryQueue.get(),
                        shaper.inLevelQueue.get(), shaper.outLevelQueue.get()})
        EXPECT_EQ (queue->fifo->getNumReady(), 0);

    shaper.enabledParam.setParamValue (1.0f);
    // Nothing drains the queues here, so the count starts from the zero checked above. 4096
    // samples are 25.6 steps of 160, and the step that has only begun counts too, which gives 26.
    runPlaying (2);
    // One history step is 2 x rate / zoom = 160 samples at 48 kHz.
    for (auto* queue : {shaper.inHistoryQueue.get(), shaper.outHistoryQueue.get(), shaper.gainHistoryQueue.get(),
                        shaper.inLevelQueue.get(), shaper.outLevelQueue.get()})
        EXPECT_EQ (queue->fifo->getNumReady(), (4096 + 159) / 160);

    // The shaper stays enabled, so this isolates the transport: a stopped one must leave the 26
    // entries as they are.
    transport.setPlaying (false);
    const auto before = shaper.inHistoryQueue->fifo->getNumReady();
    runPlaying (3);
    EXPECT_EQ (shaper.inHistoryQueue->fifo->getNumReady(), before);
    // The transport is declared after the shaper and is destroyed before it, so the shaper must
    // drop its pointer first.
    shaper.setPlayHead (nullptr);
}

TEST (SablewickAP, ANewShaperHoldsFiveNodesPerBankAndProcessesWithoutAllocating)
{
    SablewickAP shaper;
    for (int bank = 0; bank < 2; ++bank)
    {
        auto nodes = nodesOf (shaper, bank);
        // Sorting by x and then y makes the check independent of the order in which the nodes are
        // stored. The doubled end points are intended: two nodes sit at (0, 0) and two at x = 1.
        std::sort (nodes.begin(), nodes.end());
        const std::vector<std::pair<float, float>> expected{
            {0.0f, 0.0f}, {0.0f, 0.0f}, {0.333f, 0.667f}, {1.0f, 0.95f}, {1.0f, 1.0f}};
        EXPECT_EQ (nodes, expected) << "bank " << bank;
    }

    InProcess host (shaper);
    auto audio = noiseBuffer ((int) rate / 2, 3, 0.8f);
    // The allocation count of this first run is ignored; only the second run, with the crossover
    // moving and make-up on, has to be free of them.
    host.run (audio);
    shaper.getParam (SablewickAP::loCrossoverIndex).setParamValue (300.0f); // a glide, per sample
    shaper.getParam (SablewickAP::autoMakeupIndex).setValueNotifyingHost (1.0f);
    auto more = noiseBuffer ((int) rate / 2, 4, 0.8f);
    // Only allocations inside processBlock are counted, so those made by the parameter changes
    // above or by the noise buffer don't matter. 24000 samples also end in a short block of 448.
    EXPECT_EQ (host.run (more), 0);
    for (int i = 0; i < more.getNumSamples(); ++i)
        ASSERT_TRUE (std::isfinite (more.getSample (0, i)) && std::isfinite (more.getSample (1, i)));
}

TEST (SablewickAP, WithAutomaticMakeUpBlocksOfAnySizeSoundLikeBlocksOf512)
{
    const auto input = noiseBuffer ((int) rate, 61, 0.5f);

    struct Row
    {
        float preGainDb, driveDb, morph;
    };
    for (const auto row : {Row{0.0f, 0.0f, 0.0f}, Row{6.0f, -12.0f, 40.0f}, Row{-9.0f, 18.0f, 100.0f}})
    {
        // Each call builds a new shaper and copies the input, so no filter, gain or glide state
        // passes from one slicing to the next. The parameters are set before prepareStereo, the
        // same way for each render.
        const auto render = [&] (const std::function<int()>& sizes)
        {
            SablewickAP shaper;
            shaper.getParam (SablewickAP::autoMakeupIndex).setValueNotifyingHost (1.0f);
            shaper.getParam (SablewickAP::preGainIndex).setParamValue (row.preGainDb);
            shaper.getParam (SablewickAP::driveIndex).setParamValue (row.driveDb);
            shaper.getParam (SablewickAP::morphIndex).setParamValue (row.morph);
            prepareStereo (shaper, 512);
            auto audio = input;
            processInSlices (shaper, audio, sizes);
            return audio;
        };

        // The yardstick is a render by the same code, so this shows that block size has no
        // influence, not that the level itself is right.
        const auto reference = render ([] { return 512; });
        for (const auto& slicing : slicings())
            EXPECT_LE (largestDifference (render (slicing.sizes), reference), 1.0e-6f)
                << "drive " << row.driveDb << " dB, blocks of " << slicing.name;
    }
}

TEST (SablewickAP, AutomaticMakeUpMeetsTheInputLevelHalfWay)
{
    // An identity curve leaves the band's level as Drive sets it; the make-up gain is the root of the level
    // ratio, so the output settles half way between the driven level and the input's, in decibels.
    for (const auto driveDb : {-12.0f, 8.0f})
    {
        SablewickAP shaper;
        setBothCurves (shaper, {{0.0f, 0.0f}, {1.0f, 1.0f}});
        shaper.getParam (SablewickAP::autoMakeupIndex).setValueNotifyingHost (1.0f);
        shaper.getParam (SablewickAP::driveIndex).setParamValue (driveDb);
        InProcess host (shaper);

        const auto level = juce::Decibels::decibelsToGain (-20.0f);
        juce::AudioBuffer<float> audio (2, (int) rate);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < audio.getNumSamples(); ++i)
                audio.setSample (ch, i,
                                 level * (float) std::sin (juce::MathConstants<double>::twoPi * 1000.0 * i / rate));
        host.run (audio);

        // With -12 dB of drive the band falls from -20 to -32 dB and make-up adds 6, giving -26.
        // With +8 dB it rises to -12 and make-up takes off 4, giving -16. Only the last 0.2 s is
        // measured, after the make-up gain has had 0.8 s to settle.
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_NEAR (toDb (amplitudeAt (audio, ch, (int) rate - 9600, 9600, 1000.0)), -20.0 + 0.5 * driveDb, 0.3)
                << driveDb << " dB, channel " << ch;
    }
}

TEST (SablewickAP, BanksRoundTripThroughTheirSceneKeys)
{
    SablewickAP saved;
    setCurve (saved, 0, {{0.0f, 0.25f}, {0.5f, 0.5f}, {1.0f, 1.0f}});
    setCurve (saved, 1, {{0.0f, 0.0f}, {0.75f, 0.25f}});
    // Set straight on the node, without a refresh, because the scene has to carry the node's own
    // fields.
    saved.curves[1].nodes[1]->curve_y = 0.8f;

    juce::ValueTree node ("Sablewick");
    saved.saveScene (node);

    EXPECT_EQ ((int) node["numCntlPoints"], 3);
    EXPECT_EQ ((int) node["numCntlPointsB"], 2);
    // Coordinates are stored in decibels as 60 * (v - 1): 0.5 becomes -30, and 0.25 in the line
    // below becomes -45. Bank B uses the same layout under keys with a B in them.
    EXPECT_DOUBLE_EQ ((double) node.getChildWithName ("cntl1").getChildWithName ("in_dB")["value"], -30.0);
    EXPECT_DOUBLE_EQ ((double) node.getChildWithName ("cntlB1").getChildWithName ("out_dB")["value"], -45.0);
    EXPECT_DOUBLE_EQ ((double) node.getChildWithName ("cntlB1")["curve_x"], 0.5);

    // A ValueTree child is a reference to shared data, so these edits change the scene that is
    // loaded next. Both values lie outside 0 to 1, and loading must clamp them to 1 and 0.
    node.getChildWithName ("cntl0").setProperty ("curve_y", 1.7, nullptr);
    node.getChildWithName ("cntl1").setProperty ("curve_y", -0.2, nullptr);

    SablewickAP restored;
    restored.loadScene (node);
    auto a = nodesOf (restored, 0);
    ASSERT_EQ (a.size(), 3u);
    EXPECT_NEAR (a[1].first, 0.5f, 1.0e-6f);
    EXPECT_NEAR (a[0].second, 0.25f, 1.0e-6f);
    EXPECT_EQ (restored.curves[0].nodes[0]->curve_y, 1.0f);
    EXPECT_EQ (restored.curves[0].nodes[1]->curve_y, 0.0f);
    EXPECT_EQ (restored.curves[0].nodes[0]->curve_x, 0.5f);
    auto b = nodesOf (restored, 1);
    ASSERT_EQ (b.size(), 2u);
    EXPECT_NEAR (b[1].first, 0.75f, 1.0e-6f);
    EXPECT_NEAR (b[1].second, 0.25f, 1.0e-6f);
    EXPECT_NEAR (restored.curves[1].nodes[1]->curve_y, 0.8f, 1.0e-6f);

    // The tables follow the loaded curves: bank B at input 0.75 (-15 dB) gives 0.25 (-45 dB).
    EXPECT_NEAR (restored.getGainTargetFor (std::pow (10.0f, -15.0f / 20.0f), 1.0f), -30.0f, 0.1f);
}

TEST (SablewickAP, HostileScenesLoadBoundedAndTheOutputStaysFinite)
{
    juce::ValueTree node ("Sablewick");
    // The count promises far more nodes than the three children that follow, so loading must limit
    // it to maxCurveNodes rather than trust it.
    node.setProperty ("numCntlPoints", 1000000000, nullptr);
    for (int i = 0; i < 3; ++i)
    {
        auto child = node.getOrCreateChildWithName ("cntl" + juce::String (i), nullptr);
        child.getOrCreateChildWithName ("in_dB", nullptr)
            .setProperty ("value", i == 2 ? std::nan ("") : -20.0 * i, nullptr);
        child.getOrCreateChildWithName ("out_dB", nullptr).setProperty ("value", 1000.0, nullptr);
        child.setProperty ("curve_y", std::nan (""), nullptr);
    }
    node.setProperty ("numCntlPointsB", 0, nullptr);

    SablewickAP shaper;
    shaper.loadScene (node);

    const auto a = nodesOf (shaper, 0);
    EXPECT_EQ ((int) a.size(), SablewickAP::maxCurveNodes);
    for (const auto& [x, y] : a)
    {
        // A comparison with NaN is false, so these range checks reject NaN as well as values that
        // are out of range.
        EXPECT_TRUE (x >= 0.0f && x <= 1.0f);
        EXPECT_TRUE (y >= 0.0f && y <= 1.0f);
    }
    for (auto* n : shaper.curves[0].nodes)
        EXPECT_TRUE (std::isfinite (n->curve_y));
    EXPECT_EQ (nodesOf (shaper, 1).size(), 5u); // the construction curve

    // A scene without any curve keys must bring back the five construction nodes, not keep those
    // of the scene loaded before.
    juce::ValueTree missing ("Sablewick");
    shaper.loadScene (missing);
    EXPECT_EQ (nodesOf (shaper, 0).size(), 5u);

    shaper.loadScene (node);
    InProcess host (shaper);
    auto audio = noiseBuffer ((int) rate / 4, 9, 1.0f);
    host.run (audio);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            ASSERT_TRUE (std::isfinite (audio.getSample (ch, i)));
}

TEST (SablewickAP, AnOlderDriveRangeIsUpgradedOnLoad)
{
    SablewickAP shaper;
    auto& drive = shaper.getParam (SablewickAP::driveIndex);
    drive.setParamValue (12.0f);
    juce::ValueTree node ("Sablewick");
    shaper.saveScene (node);

    // The range has not changed since the save, so the value must stay as it is.
    shaper.loadScene (node);
    EXPECT_NEAR (drive.getParamValue(), 12.0f, 0.01f);

    // Puts the parameter on the narrower range before the load. Afterwards the range must be -48
    // to 48 and drive must be at 0 dB, not at the 12 dB set here.
    drive.setRange (-24.0f, 24.0f);
    drive.setParamValue (12.0f);
    shaper.loadScene (node);
    EXPECT_EQ (drive.getCurrentRange().start, -48.0f);
    EXPECT_EQ (drive.getCurrentRange().end, 48.0f);
    EXPECT_NEAR (drive.getParamValue(), 0.0f, 0.01f);
}

TEST (SablewickAP, MorphBlendsTheBanksAndBankBStandsInWhileMorphIsOff)
{
    // The cases set the switches against each other. With morph enabled, bankB must have no
    // effect: morph 0 gives bank A although bankB is true. With morph disabled, its value of 100
    // must have no effect and bankB alone chooses.
    struct Case
    {
        bool morphEnabled;
        float morph;
        bool bankB;
        double expectedDb;
    };
    // Bank A leaves the level alone, bank B takes everything to -30 dB; half way the output level is the mean
    // of the two in dB.
    for (const auto c :
         {Case{true, 0.0f, true, -10.0}, Case{true, 100.0f, false, -30.0}, Case{true, 50.0f, false, -20.0},
          Case{false, 100.0f, true, -30.0}, Case{false, 100.0f, false, -10.0}})
    {
        SablewickAP shaper;
        setCurve (shaper, 0, {{0.0f, 0.0f}, {1.0f, 1.0f}});
        setCurve (shaper, 1, {{0.0f, 0.5f}, {1.0f, 0.5f}});
        shaper.getParam (SablewickAP::morphIndex).setParamValue (c.morph);
        shaper.getParam (SablewickAP::morphIndex).setEnabled (c.morphEnabled);
        shaper.setBankB (c.bankB);

        InProcess host (shaper);
        auto audio = sine (2, 2 * (int) rate, 1000.0, rate, (float) juce::Decibels::decibelsToGain (-10.0));
        host.run (audio);
        EXPECT_NEAR (toDb (amplitudeAt (audio, 0, (int) rate, 4800, 1000.0)), c.expectedDb, 1.5)
            << "morph " << c.morph << (c.morphEnabled ? " on" : " off") << ", bank B " << c.bankB;
    }
}
