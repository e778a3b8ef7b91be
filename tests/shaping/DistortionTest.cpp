/*
 * Tests two distortion effects in two ways: as whole renders through the host, started from
 * command-line style arguments, and in process, where a processor is set up, wrapped in an
 * InProcess host and run on buffers. The renders are judged by bit identity, by the level of
 * single tones or by a DC mean. The in-process tests reach members directly and check gain, block
 * slicing, allocations, state and the editor's colours. In both, settings go in before audio runs,
 * and measurements mostly start half a second or more into the signal, when it has settled.
 */
#include <gtest/gtest.h>

#include "ShapingTestTools.h"
#include "effects/OverdriveProcessor.h"
#include "effects/ZestrelProcessor.h"
#include "ui/StyleSheet.h"

#include <cmath>
#include <limits>

using namespace cantrel::test::shaping;

namespace
{
/** The magnitude of the second-order Butterworth low-pass (bilinear, prewarped at fc) at f. */
double butterworthLowPassDb (double f, double fc)
{
    // The prewarped k makes the digital response meet the analogue one at fc. For fc = 8 kHz at 48
    // kHz, k = tan(30 degrees) = 0.577; at f = 12 kHz, tan(45 degrees) / k = 1.732, its fourth
    // power is 9, and the gain 1 / sqrt(1 + 9) is -10 dB.
    const auto k = std::tan (juce::MathConstants<double>::pi * fc / rate);
    const auto q = 1.0 / std::sqrt (2.0);
    const auto w = juce::MathConstants<double>::twoPi * f / rate;
    // The angle is negative because z stands for a delay of one sample, so the polynomials below
    // are in powers of the delay.
    const std::complex<double> z = std::polar (1.0, -w);
    const auto norm = 1.0 / (1.0 + k / q + k * k);
    const auto b0 = k * k * norm, b1 = 2.0 * b0, b2 = b0;
    const auto a1 = 2.0 * (k * k - 1.0) * norm, a2 = (1.0 - k / q + k * k) * norm;
    return toDb (std::abs ((b0 + b1 * z + b2 * z * z) / (1.0 + a1 * z + a2 * z * z)));
}
} // namespace

TEST (OverdriveProcessor, ANewOverdrivePassesAudioUnchangedAndDistCAddsTheThirdHarmonic)
{
    const auto input = noiseBuffer ((int) rate, 11, 0.5f);
    const auto in = inputFile ("od-noise", input, rate);
    const auto level = (float) juce::Decibels::decibelsToGain (-6.0);

    // The second render switches the effect on through its normalised value, since a new overdrive
    // is off and Dist C alone would leave the sine unshaped.
    const auto results = renderAllThroughHost (
        {{{"--type", "18", "--in", in}, "od-new"},
         {{"--type", "18", "--signal", "sine", "--freq", "1000", "--level", juce::String (level, 7), "--seconds", "2",
           "--set-norm", "intPlugEnabled=1", "--set", "Dist C=100"},
          "od-dist-c"}});

    ASSERT_EQ (results[0].exitCode, 0) << results[0].output;
    EXPECT_TRUE (bitIdentical (results[0].audio, input));

    const auto& r = results[1];
    ASSERT_EQ (r.exitCode, 0) << r.output;
    // The window starts after one second and holds 4800 samples, exactly 100 cycles of 1 kHz at 48
    // kHz, so the strong fundamental does not leak into the weaker harmonics.
    const int from = (int) rate, length = 4800;
    for (int ch = 0; ch < 2; ++ch)
    {
        const auto fundamental = toDb (amplitudeAt (r.audio, ch, from, length, 1000.0));
        // A curve that treats both signs alike makes odd harmonics. The third must therefore stand
        // within 30 dB of the fundamental, while the second has to stay more than 50 dB below it.
        EXPECT_GT (toDb (amplitudeAt (r.audio, ch, from, length, 3000.0)), fundamental - 30.0);
        EXPECT_LT (toDb (amplitudeAt (r.audio, ch, from, length, 2000.0)), fundamental - 50.0);
    }
}

TEST (OverdriveProcessor, SwitchedOffItGivesBackItsInputWhateverItsGains)
{
    // A new overdrive is off. Its Drive and Post Gain are its own sound, and go with it.
    const auto input = noiseBuffer ((int) rate, 12, 0.5f);
    const auto in = inputFile ("od-off", input, rate);

    // One render boosts by 24 dB; the other combines -30 dB and +24 dB, which would still leave a
    // change of -6 dB if the gains were applied while the effect is off.
    const auto results = renderAllThroughHost (
        {{{"--type", "18", "--in", in, "--set", "Drive=24"}, "od-off-drive"},
         {{"--type", "18", "--in", in, "--set", "Drive=-30", "--set", "Post Gain=24"}, "od-off-both"}});

    for (const auto& r : results)
    {
        ASSERT_EQ (r.exitCode, 0) << r.output;
        EXPECT_TRUE (bitIdentical (r.audio, input));
    }
}

TEST (OverdriveProcessor, SwitchedOnDriveAndPostGainRaiseAQuietToneByTheirDecibels)
{
    // Far below the compressor's threshold, with no shaping, the chain is flat at 1 kHz: the level rises by
    // Drive plus Post Gain. A gain left alone stays at its reset value, 0 dB.
    struct Case
    {
        float drive;
        float postGain; // NaN: left at its reset value
    };
    // From a tone at -50 dB the three cases expect -32, -38 and -46 dB. The last one cuts by 20 dB
    // and raises by 24 dB, so a gain limited to one direction or applied twice would miss its
    // mark.
    for (const auto& c : {Case{12.0f, 6.0f}, Case{12.0f, std::numeric_limits<float>::quiet_NaN()}, Case{-20.0f, 24.0f}})
    {
        OverdriveProcessor overdrive;
        // The default preset is kept out so that the values set below are the ones that sound.
        // They are all in place before the host is built around the processor.
        overdrive.loadDefaultPresetOnPrepare = false;
        overdrive.enabledParam.setParamValue (1.0f);
        overdrive.getParam (OverdriveProcessor::driveIndex).setParamValue (c.drive);
        if (!std::isnan (c.postGain))
            overdrive.getParam (OverdriveProcessor::postGainIndex).setParamValue (c.postGain);
        InProcess host (overdrive);

        const auto level = (float) juce::Decibels::decibelsToGain (-50.0);
        juce::AudioBuffer<float> audio (2, (int) rate);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < audio.getNumSamples(); ++i)
                audio.setSample (ch, i,
                                 level * (float) std::sin (juce::MathConstants<double>::twoPi * 1000.0 * i / rate));
        host.run (audio);

        // The measurement skips the first half second, which leaves the gains time to settle. The
        // 0.2 dB tolerance covers what the rest of the chain adds at 1 kHz.
        const auto expected = -50.0 + c.drive + (std::isnan (c.postGain) ? 0.0 : c.postGain);
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_NEAR (toDb (amplitudeAt (audio, ch, (int) rate / 2, 4800, 1000.0)), expected, 0.2)
                << "Drive " << c.drive << ", Post Gain " << c.postGain << ", channel " << ch;
    }
}

TEST (OverdriveProcessor, AQuietSignalThroughEveryStageSoundsTheSameForAnyCutOfTheHostsBlocks)
{
    // Driven far down, the harmonics and the DC blocker work on states so small that flushing them at the end of a
    // block moves the output; made up again by Post Gain, that shows. The output must be the same wherever the
    // host ends its blocks.
    const auto input = noiseBuffer ((int) rate, 13, 0.25f);
    // Renders the same noise through a fresh overdrive, so no state carries over from one cut to
    // the next. With random set, largest is the upper limit of the block size; otherwise it is the
    // size itself.
    auto render = [&] (int largest, bool random)
    {
        OverdriveProcessor overdrive;
        overdrive.loadDefaultPresetOnPrepare = false;
        overdrive.enabledParam.setParamValue (1.0f);
        overdrive.getParam (OverdriveProcessor::driveIndex).setParamValue (-64.0f);
        overdrive.getParam (OverdriveProcessor::fattenIndex).setParamValue (90.0f);
        // Needs one amount per shaper, in parameter order. The loop below counts up from
        // distBIndex, so the shapers' parameters must stay next to each other in ParamIndex.
        const float amounts[] = {80.0f, 27.0f, 15.0f, 80.0f};
        for (int s = 0; s < OverdriveProcessor::numShapers; ++s)
            overdrive.getParam ((OverdriveProcessor::ParamIndex) (OverdriveProcessor::distBIndex + s))
                .setParamValue (amounts[s]);
        overdrive.getParam (OverdriveProcessor::postGainIndex).setParamValue (17.0f);
        InProcess host (overdrive);

        auto audio = input;
        // The fixed seed gives the same sequence of block sizes on each run, so a failure can be
        // repeated.
        juce::Random sizes (5);
        for (int start = 0; start < audio.getNumSamples();)
        {
            // nextInt gives 0 to largest - 1, and the 1 added keeps a block from being empty,
            // which would stop the loop from advancing. jmin shortens the last block: 48000
            // samples in blocks of 512 end with one of 384.
            const auto n = juce::jmin (audio.getNumSamples() - start, random ? 1 + sizes.nextInt (largest) : largest);
            // The slice refers to audio's own samples from start on, so processBlock writes its
            // output straight into the buffer that is returned.
            juce::AudioBuffer<float> slice (audio.getArrayOfWritePointers(), audio.getNumChannels(), start, n);
            host.midi.clear();
            overdrive.processBlock (slice, host.midi);
            start += n;
        }
        return audio;
    };

    const auto reference = render (512, false);
    const auto peak = reference.getMagnitude (0, reference.getNumSamples());
    // The bound below scales with the peak. Silent output would make it zero and let silent
    // renders agree, which would prove nothing.
    ASSERT_GT (peak, 0.0f);
    struct Cut
    {
        int largest;
        bool random;
    };
    // Blocks of 1 put a block end after each sample. Blocks of 7 do not divide 48000, so that
    // render closes with a block of a single sample.
    for (const auto cut : {Cut{1, false}, Cut{7, false}, Cut{512, true}})
    {
        const auto out = render (cut.largest, cut.random);
        float largest = 0.0f;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < out.getNumSamples(); ++i)
                largest = juce::jmax (largest, std::abs (out.getSample (ch, i) - reference.getSample (ch, i)));
        EXPECT_LE (largest, 1.0e-6f * peak)
            << (cut.random ? "random blocks up to " : "blocks of ") << cut.largest << ", output peak " << peak;
    }
}

TEST (OverdriveProcessor, FattenRaisesEverythingBetweenZeroAndFullScale)
{
    // The expected values fit x (1 + a) / (1 + a |x|): for x = 0.1 and a = 12 that is 0.1 x 13 =
    // 1.3 over 1 + 1.2 = 2.2, about 0.59. Zero and full scale stay where they are, and a negative
    // input mirrors the positive one.
    EXPECT_NEAR (OverdriveProcessor::fatten (0.1f, 12.0f), 1.3f / 2.2f, 1.0e-6f);
    EXPECT_NEAR (OverdriveProcessor::fatten (-0.1f, 12.0f), -1.3f / 2.2f, 1.0e-6f);
    EXPECT_EQ (OverdriveProcessor::fatten (1.0f, 12.0f), 1.0f);
    EXPECT_EQ (OverdriveProcessor::fatten (0.0f, 12.0f), 0.0f);

    // 25 % sits at the middle of the travel, so the amount there is 12 x 0.5.
    OverdriveProcessor overdrive;
    overdrive.getParam (OverdriveProcessor::fattenIndex).setParamValue (25.0f);
    EXPECT_NEAR (overdrive.getParam (OverdriveProcessor::fattenIndex).getParamValueProp(), 0.5f, 1.0e-4f);
}

TEST (OverdriveProcessor, EveryStageRunsWithoutAllocatingAndTheOutputStaysFinite)
{
    OverdriveProcessor overdrive;
    overdrive.enabledParam.setParamValue (1.0f);
    overdrive.getParam (OverdriveProcessor::fattenIndex).setParamValue (60.0f);
    for (int i = 0; i < OverdriveProcessor::numShapers; ++i)
        overdrive.getParam ((OverdriveProcessor::ParamIndex) (OverdriveProcessor::distBIndex + i))
            .setParamValue (50.0f);

    InProcess host (overdrive);
    auto audio = noiseBuffer ((int) rate / 2, 5, 0.9f);
    host.run (audio); // the first blocks may settle the members' one-off work
    auto more = noiseBuffer ((int) rate / 2, 6, 0.9f);
    // run returns the number of allocations it saw. The second buffer is fresh noise of the same
    // length, so this count covers steady running rather than the start.
    EXPECT_EQ (host.run (more), 0);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < more.getNumSamples(); ++i)
            ASSERT_TRUE (std::isfinite (more.getSample (ch, i)));
}

TEST (OverdriveProcessor, AStateRestoresTheMembersOwnSettingsAndDriveKeepsItsShape)
{
    OverdriveProcessor saved;
    // Attack is set through the overdrive and read back below from the compressor itself, while
    // the mode and the EQ frequency are set on the members. The state has to carry both kinds.
    saved.getParam (OverdriveProcessor::attackIndex).setParamValue (42.0f);
    saved.getParam (OverdriveProcessor::driveIndex).setParamValue (12.0f);
    saved.compressor.setMode (expandDown);
    saved.multiBandEQ.params[MultiBandEQProcessor::freqLoIndex]->setParamValue (350.0f);

    OverdriveProcessor restored;
    copyState (saved, restored);
    pumpFor (50);

    EXPECT_NEAR (restored.compressor.getParam (CompressorProcessor::attackIndex).getParamValue(), 42.0f, 0.01f);
    EXPECT_EQ (restored.compressor.mode.load(), (int) expandDown);
    EXPECT_NEAR (restored.multiBandEQ.params[MultiBandEQProcessor::freqLoIndex]->getParamValue(), 350.0f, 0.5f);

    auto& drive = restored.getParam (OverdriveProcessor::driveIndex);
    EXPECT_NEAR (drive.getParamValue(), 12.0f, 0.01f);
    EXPECT_EQ (drive.getNormalisableRange().start, -100.0f);
    EXPECT_EQ (drive.getNormalisableRange().end, 24.0f);
    // The range is skewed so that 0 dB sits at the middle of the travel; a linear one from -100 to
    // 24 would have -38 dB there. The default must still be 0 dB although the restored value is
    // 12.
    EXPECT_NEAR (drive.getNormalisableRange().convertFrom0to1 (0.5f), 0.0f, 0.01f);
    EXPECT_NEAR (drive.getNormalisableRange().convertFrom0to1 (drive.getDefaultValue()), 0.0f, 0.01f);
}

TEST (ZestrelProcessor, LimitMapsDcAndFilterCutsHighTones)
{
    const auto results = renderAllThroughHost (
        {{{"--type", "41", "--signal", "dc", "--level", "0.5", "--seconds", "1", "--set", "Limit=1"}, "z-dc"},
         {{"--type", "41", "--signal", "sine", "--freq", "12000", "--level", "0.1", "--seconds", "1"}, "z-filter-on"},
         {{"--type", "41", "--signal", "sine", "--freq", "12000", "--level", "0.1", "--seconds", "1", "--set",
           "Filter=0"},
          "z-filter-off"}});
    for (const auto& r : results)
        ASSERT_EQ (r.exitCode, 0) << r.output;

    // 0.7985 is the limit curve's value for an input of 0.5, the same pair that the curve's own
    // test lists. The mean is taken over the second half of the render.
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_NEAR (mean (results[0].audio, ch, (int) rate / 2, (int) rate), 0.7985, 0.001);

    // The filter is the only difference between the two renders; the formula of its response gives the cut
    // (10.0 dB at 12 kHz for the bilinear design at 48 kHz, where the analogue prototype would give 7.8 dB).
    const int from = (int) rate / 2, length = 4800;
    for (int ch = 0; ch < 2; ++ch)
    {
        // Subtracting in decibels cancels the input level and whatever else both renders share,
        // which leaves the filter's gain alone.
        const auto cut = toDb (amplitudeAt (results[1].audio, ch, from, length, 12000.0))
                         - toDb (amplitudeAt (results[2].audio, ch, from, length, 12000.0));
        EXPECT_NEAR (cut, butterworthLowPassDb (12000.0, 8000.0), 0.05);
        // This bound does not depend on the formula, so an error in butterworthLowPassDb that
        // happened to match the effect would still be caught.
        EXPECT_LT (cut, -7.0);
    }
}

TEST (ZestrelProcessor, TheLimitCurveFoldsBackAboveFullScale)
{
    struct Case
    {
        float in, out;
    };
    // The curve peaks at 1: an input of 2 gives 0.8846 and one of 10 gives 0.8377, so louder input
    // comes out quieter. The pair at -0.5 checks that the sign is kept.
    for (const auto c : {Case{0.1f, 0.1952f}, Case{0.5f, 0.7985f}, Case{1.0f, 1.0f}, Case{2.0f, 0.8846f},
                         Case{10.0f, 0.8377f}, Case{-0.5f, -0.7985f}})
        EXPECT_NEAR (ZestrelProcessor::limit (c.in), c.out, 1.0e-4f) << c.in;
}

TEST (ZestrelProcessor, BothStagesRunWithoutAllocatingAndAStateRestoresTheMembers)
{
    ZestrelProcessor zestrel;
    // All three stages are moved off plain settings before the host runs, so that the allocation
    // check and the state check below use the same setup.
    zestrel.getParam (ZestrelProcessor::limitIndex).setValueNotifyingHost (1.0f);
    zestrel.graphicEQ.setGain (3, -12.0f);
    zestrel.compressor.setMode (compressUp);

    InProcess host (zestrel);
    auto audio = noiseBuffer ((int) rate / 2, 8, 0.9f);
    host.run (audio);
    auto more = noiseBuffer ((int) rate / 2, 9, 0.9f);
    EXPECT_EQ (host.run (more), 0);
    for (int i = 0; i < more.getNumSamples(); ++i)
        ASSERT_TRUE (std::isfinite (more.getSample (0, i)));

    ZestrelProcessor restored;
    copyState (zestrel, restored);
    pumpFor (50);
    EXPECT_EQ (restored.getParam (ZestrelProcessor::limitIndex).getValue(), 1.0f);
    // The gain was set by band number through setGain; reading it from the parameter at
    // firstBandParam + 3 shows that the two ways of addressing band 3 agree.
    EXPECT_NEAR (restored.graphicEQ.params[GraphicEQProcessor::firstBandParam + 3]->getParamValue(), -12.0f, 0.01f);
    EXPECT_EQ (restored.compressor.mode.load(), (int) compressUp);
}

TEST (ZestrelProcessor, ItsEditorTakesTheDistortionsOwnStyleColours)
{
    StyleSheet sheet;
    // The sheet has to be the default before the editor is built, because the colours the editor
    // sets are looked up in this same sheet below.
    juce::LookAndFeel::setDefaultLookAndFeel (&sheet);
    {
        ZestrelProcessor zestrel;
        std::unique_ptr<juce::AudioProcessorEditor> editor (zestrel.createEditor());
        ASSERT_NE (editor, nullptr);

        // Red turned back by 0.12 of the hue circle is hue 0.88; orange-red (hue 16.2 degrees) turned back
        // the same way is hue 0.925.
        const auto orangeRedHue = 16.2f / 360.0f - 0.12f + 1.0f;
        // The first three entries share one hue and differ in brightness alone, and the first is
        // plain black at brightness 0. The last is a fixed colour that takes no part in the hue
        // rotation.
        const std::pair<int, juce::Colour> expected[] = {
            {10000, juce::Colour::fromHSV (0.88f, 0.6f, 0.0f, 1.0f)},
            {10001, juce::Colour::fromHSV (0.88f, 0.6f, 0.2f, 1.0f)},
            {10020, juce::Colour::fromHSV (0.88f, 0.6f, 0.4f, 1.0f)},
            {10002, juce::Colour::fromHSV (orangeRedHue, 0.8f, 0.4f, 1.0f)},
            {10005, juce::Colour (0xfff0f8ff)},
        };
        for (const auto& [id, colour] : expected)
        {
            const auto shown = sheet.findColour (id);
            // Two steps of 255 per channel leave room for rounding between HSV and 8-bit values.
            EXPECT_LE (std::abs (shown.getRed() - colour.getRed()), 2) << id << " " << shown.toDisplayString (true);
            EXPECT_LE (std::abs (shown.getGreen() - colour.getGreen()), 2) << id << " " << shown.toDisplayString (true);
            EXPECT_LE (std::abs (shown.getBlue() - colour.getBlue()), 2) << id << " " << shown.toDisplayString (true);
        }

        // The rest of the palette grows from the red seed.
        EXPECT_EQ (sheet.findColour (StyleColourIds::text),
                   StyleSheet::buildPalette (juce::Colours::red.withBrightness (0.1f))[8]);
    }
    // The inner scope has already destroyed the editor and then its processor. The default is set
    // back here, while the sheet still exists, so that it does not go on referring to a local
    // object.
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}
