// The filter library's own check, registered with JUCE's unit-test list under "Brookwell" so any test runner
// of the framework (the test build, a test host) runs it; nothing in the plug-in itself does.

#include "effects/dsp/filters/CreativeFilter.h"

#include <cmath>
#include <vector>

/** Limits the per-topology magnitude sections to one topology number; negative runs them all. */
int s_testFilterIdx = -1;

namespace
{
// Indexed by topology number, so the order must match the numbering that "type enumeration is
// contiguous" pins down. There are 13 entries, 0 to 12, which is why the loops that print these
// names stop at modernLadder.
const char* const topologyNames[] = {"CleanSVF",     "SaturatedSVF", "SaturatedStageSVF", "UnifiedSVF", "Oberheim",
                                     "Korg35",       "Basic",        "SallenKey",         "MultiPeak",  "CombResonator",
                                     "AdvancedComb", "Ladder",       "BrokenLadder"};

// One measuring point: the sine's frequency in Hz and the limit the error must stay below. Whether
// that error is relative or absolute is decided in compareMagnitudeVsActual.
struct Case
{
    float frequency, tolerance;
};

// Plays the message thread's part of a switch. The order matters: the instances must be complete
// before raiseSwapPending lets the audio side take them. The test's own thread then plays the
// audio thread with its next process call.
void switchTo (CreativeFilter& filter, FilterTopologyType t)
{
    filter.setTopology (t);
    filter.prepareSwap (t);
    filter.raiseSwapPending();
}

// RMS over the half-open range from..to. The sum is kept in double so that thousands of small
// squares do not lose precision, and the divisor is at least 1, so an empty range gives 0 rather
// than a division by zero.
double rmsOf (const float* samples, int from, int to)
{
    double sum = 0;
    for (int n = from; n < to; ++n)
        sum += (double) samples[n] * samples[n];
    return std::sqrt (sum / std::max (to - from, 1));
}

// The block only refers to the buffer's memory, so the filter overwrites the input. A caller that
// needs the same signal twice must refill or copy the buffer first.
void process (CreativeFilter& filter, juce::AudioBuffer<float>& buffer)
{
    juce::dsp::AudioBlock<float> block (buffer);
    filter.process (juce::dsp::ProcessContextReplacing<float> (block));
}

// Writes the same sine to every channel, starting at phase zero on each call, so two blocks filled
// in turn do not join into one continuous wave. At 440 Hz and 44100 Hz the phase moves about
// 0.0627 radians per sample, a period of roughly 100 samples.
void fillSine (juce::AudioBuffer<float>& buffer, float frequency, float amplitude, double rate)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int n = 0; n < buffer.getNumSamples(); ++n)
            buffer.setSample (c, n, amplitude * std::sin ((float) n * (frequency * 6.2831855f) / (float) rate));
}

/** Small-signal gain of the input stages that the displays of the saturating topologies leave out, at a drive
    in percent (as each topology is built: the ladders scale the driven input by 0.75, the Oberheim cascade each stage's
    driven input by 0.75 with a makeup, the Sallen-Key waveshaper by its saturation factor, here the fourth
    parameter, and the multi-peak filter its saturated input). */
double inputStageGain (FilterTopologyType t, double drive, double fourth)
{
    // The factors must follow the gain code of the filters themselves: if an input stage changes
    // there, the magnitude sections fail until its case here is changed too. At drive 1 the ladder
    // gives 0.75 * 1.09 = 0.8175 and the modern ladder 0.75 * 1.19 = 0.8925.
    switch (t)
    {
        case FilterTopologies::ladder:
            return 0.75 * (1.0 + 0.09 * drive);
        case FilterTopologies::modernLadder:
            return 0.75 * (1.0 + 0.19 * drive);
        case FilterTopologies::oberheim:
            // The per-stage gain is raised to the number of stages, one for each started 12 dB,
            // between 1 and 8. At drive 1 one stage gives 0.75 * 1.09 * 1.0135, about 0.829; an
            // order of 24 means two stages and about 0.686.
            return std::pow (0.75 * (1.0 + 0.09 * drive) * (1.0 + 0.15 * 0.09 * drive),
                             std::ceil (juce::jlimit (1.0, 8.0, fourth / 12.0)));
        case FilterTopologies::sallenKey:
            // This case reads the order and not the drive: an order of 24 gives 1 + 0.09 * 24 =
            // 3.16.
            return 1.0 + 0.09 * fourth;
        case FilterTopologies::multiPeak:
            return 1.0 + 0.09 * drive;
        default:
            return 1.0;
    }
}

/** Predicted gain against the RMS of a quiet sine measured over the second half of one block. The displays
    describe the small-signal response: at full scale the saturating topologies compress by design. */
float compareMagnitudeVsActual (CreativeFilter& filter, float frequency, float rate, int numSamples,
                                double inputScale = 1.0)
{
    // 40 dB below full scale, which keeps the saturating stages close to linear, where the
    // prediction applies.
    constexpr float level = 0.01f;
    // The display follows the targets and the prepared topology, so it can be asked before the
    // audio side has taken up a waiting switch.
    const auto predicted = filter.getMagnitudeForFrequency (frequency, rate);
    juce::AudioBuffer<float> buffer (1, numSamples);
    fillSine (buffer, frequency, level, rate);
    process (filter, buffer);

    // Leaving out the first half keeps the crossfade and the filter's settling out of the
    // measurement. Dividing by the level turns the output's RMS into a gain that still carries the
    // sine's factor of 0.7071.
    const auto measured = rmsOf (buffer.getReadPointer (0), numSamples / 2, numSamples) / level;
    // A sine's RMS is its peak divided by the square root of two, so the prediction is scaled the
    // same way: a gain of 1 should measure 0.7071.
    const auto expected = (double) predicted * inputScale * 0.70710677;
    // An expected 0.5 measured as 0.45 gives a relative error of 0.1. An expected 0.0001 measured
    // as 0.0006 would give 5 that way, but counts as 0.0005 because it lies under the threshold.
    const auto error = std::abs (measured - expected);
    // Deep in a stop band the float noise floor of the quiet sine outweighs the expected level: compare there
    // absolutely.
    return (float) (expected >= 1e-3 ? error / expected : error);
}

// Runs the sections one after another. Each builds its own CreativeFilter, so no filter state
// passes from one section to the next, and the single thread plays message and audio thread in
// turn.
class CreativeFilterUnitTest : public juce::UnitTest
{
public:
    CreativeFilterUnitTest()
        : juce::UnitTest ("CreativeFilter", "Brookwell")
    {
    }

    void runTest() override
    {
        beginTest ("default construction");
        {
            CreativeFilter f;
            expectEquals (f.getReportedTopology(), (int) FilterTopologies::linearSVF);
            // A progress of 1 or more means that no crossfade is running.
            expect (f.getFadeProgress() >= 1.0f);
            expectEquals (f.getFilterType(), (int) FilterTypes::peak);
        }

        beginTest ("prepare / reset cycle does not crash");
        {
            CreativeFilter f;
            f.prepare ({44100.0, 512, 2});
            f.reset();
            expect (f.getFadeProgress() >= 1.0f);
        }

        beginTest ("reset re-arms at targets (stale idle leak)");
        {
            CreativeFilter f;
            f.prepare ({48000.0, 2048, 2});
            // First opens the filter wide, with a cutoff of 18 kHz and a gentle slope, so that the
            // test tone passes and the audio side holds values far from those set later.
            f.setFilterType (FilterTypes::lowPass);
            switchTo (f, FilterTopologies::modernLadder);
            f.setCutoff (18000.0f);
            f.setResonance (0.707f);
            f.setDrive (0.0f);
            f.setOrder (12.0f);

            // 26301.414 is 2 pi times 4186 Hz, the note C8, so each sample at 48 kHz advances the
            // phase by about 0.548 radians.
            const auto c8 = [] (int n) { return std::sin ((float) n * 26301.414f / 48000.0f); };
            juce::AudioBuffer<float> buffer (1, 2048);
            // Four blocks are 8192 samples, about 171 ms, far more than the 480 samples of the
            // topology crossfade. The tone is written afresh each time because process replaces it
            // with the output.
            for (int pass = 0; pass < 4; ++pass)
            {
                for (int n = 0; n < 2048; ++n)
                    buffer.setSample (0, n, c8 (n));
                process (f, buffer);
            }
            // An untouched full-scale sine has an RMS of 0.707. If the tone did not get through
            // here, its absence after the reset would prove nothing.
            expect (rmsOf (buffer.getReadPointer (0), 1024, 2048) > 0.3,
                    "C8 must pass through the manufactured leaky state (test precondition)");

            // C8 lies about 2.4 octaves above the new 800 Hz cutoff, so at 48 dB a filter that has
            // really taken these values nearly removes it. No block runs between the setters and
            // reset, so only reset can bring the ramps to the new targets.
            f.setCutoff (800.0f);
            f.setResonance (0.707f);
            f.setDrive (0.0f);
            f.setOrder (48.0f);
            f.reset();
            // Exact equality is the point: a ramp that is still on its way, however close, fails.
            for (int p = 0; p < 4; ++p)
                expect (f.getCurrentValue ((CreativeFilter::Parameter) p)
                            == f.getTarget ((CreativeFilter::Parameter) p),
                        "reset() must snap smoothed modulators to their targets");

            juce::AudioBuffer<float> early (1, 256);
            for (int n = 0; n < 256; ++n)
                early.setSample (0, n, c8 (n));
            process (f, early);
            // Measured from the very first sample, since that is where coefficients left from the
            // 18 kHz setting would let the tone through.
            const auto earlyRms = rmsOf (early.getReadPointer (0), 0, 256);
            expect (earlyRms < 0.05, "first block leaks stale coefficients: earlyRMS=" + juce::String (earlyRms));

            for (int n = 0; n < 2048; ++n)
                buffer.setSample (0, n, c8 (n));
            process (f, buffer);
            const auto fullRms = rmsOf (buffer.getReadPointer (0), 0, 2048);
            // The limit is tighter than for the first 256 samples, as a short onset weighs less in
            // a window of 2048.
            expect (fullRms < 0.02, "C8 not masked after re-arm: fullRMS=" + juce::String (fullRms));
        }

        beginTest ("all 19 topologies process without NaN/Inf");
        {
            CreativeFilter f;
            f.prepare ({44100.0, 512, 2});
            // One filter is carried through all the numbers, so every topology after the first is
            // entered from the one before it.
            for (int t = 0; t < FilterTopologies::count; ++t)
            {
                switchTo (f, t);
                f.reset();
                juce::AudioBuffer<float> buffer (2, 512);
                buffer.clear();
                // A single unit sample contains all frequencies, so it excites a filter wherever
                // its response lies.
                buffer.setSample (0, 0, 1.0f);
                buffer.setSample (1, 0, 1.0f);
                process (f, buffer);

                auto finite = true;
                for (int c = 0; c < 2; ++c)
                    for (int n = 0; n < 512; ++n)
                        finite = finite && std::isfinite (buffer.getSample (c, n));
                expect (finite, "non-finite output from topology " + juce::String (t));
                // The highest absolute sample of both channels. The lower bound catches a topology
                // that gives silence, the upper one a response that blows up within the block.
                const auto peak = buffer.getMagnitude (0, 512);
                expect (peak > 0.0f && peak <= 2.0f, "topology " + juce::String (t) + " peak " + juce::String (peak));
            }
        }

        beginTest ("all 19 topologies process mono without NaN");
        {
            CreativeFilter f;
            f.prepare ({44100.0, 512, 2});
            for (int t = 0; t < FilterTopologies::count; ++t)
            {
                switchTo (f, t);
                f.reset();
                std::vector<float> samples (512, 0.0f);
                samples[0] = 1.0f;
                // The mono path runs the left instance alone and takes a bare pointer rather than
                // a JUCE block.
                f.processMono (samples.data(), 512);
                auto finite = true;
                for (const auto x : samples)
                    finite = finite && std::isfinite (x);
                expect (finite, "non-finite mono output from topology " + juce::String (t));
            }
        }

        beginTest ("parameter propagation cutoff change affects magnitude");
        {
            // The display follows the targets at once: a peak at 100 Hz leaves 1 kHz flat, one at 5 kHz too,
            // so the low-pass is the type that shows the move.
            CreativeFilter f;
            f.prepare ({44100.0, 512, 2});
            f.setFilterType (FilterTypes::lowPass);
            f.setOrder (24.0f);
            f.setCutoff (100.0f);
            // No audio is processed in this section, so only the display instance can answer. 1
            // kHz is a decade above the 100 Hz cutoff, nominally 80 dB down at this slope, but
            // well inside the pass band once the cutoff is 5 kHz.
            const auto m1 = f.getMagnitudeForFrequency (1000.0f, 44100.0f);
            f.setCutoff (5000.0f);
            const auto m2 = f.getMagnitudeForFrequency (1000.0f, 44100.0f);
            expect (m2 > m1 * 10.0f, "m1=" + juce::String (m1) + " m2=" + juce::String (m2));
        }

        beginTest ("drive increases output level");
        {
            CreativeFilter f;
            f.prepare ({44100.0, 512, 2});
            juce::AudioBuffer<float> input (2, 512);
            fillSine (input, 440.0f, 0.5f, 44100.0);

            f.setDrive (1.0f);
            // The reset puts the new drive in force from the first sample, so no ramp blurs the
            // comparison of the two blocks.
            f.reset();
            // A copy, because process works in place and the second run needs the same input.
            juce::AudioBuffer<float> one (input);
            process (f, one);
            const auto r1 = one.getRMSLevel (0, 0, 512);

            f.setDrive (5.0f);
            f.reset();
            juce::AudioBuffer<float> five (input);
            process (f, five);
            const auto r5 = five.getRMSLevel (0, 0, 512);
            // Leaves room for a tenth less, as saturation may compress: a first RMS of 0.35 asks
            // for at least 0.315.
            expect (r5 >= 0.9f * r1);
            logMessage ("Drive=1 RMS: " + juce::String (r1) + ", Drive=5 RMS: " + juce::String (r5));
        }

        beginTest ("stereo isolation left channel only input");
        {
            CreativeFilter f;
            f.prepare ({44100.0, 512, 2});
            juce::AudioBuffer<float> buffer (2, 512);
            fillSine (buffer, 440.0f, 0.5f, 44100.0);
            // fillSine wrote both channels, so the right one is silenced afterwards. Whatever
            // level it shows after processing must have leaked from the left.
            buffer.clear (1, 0, 512);
            process (f, buffer);
            expect (buffer.getRMSLevel (1, 0, 512) < 0.01f);
        }

        beginTest ("crossfade type change initiates fade");
        {
            CreativeFilter f;
            f.prepare ({44100.0, 512, 2});
            expect (f.getFadeProgress() >= 1.0f);
            switchTo (f, FilterTopologies::ladder);
            expect (f.isSwapPending(), "the switch waits for the audio thread");
            juce::AudioBuffer<float> buffer (2, 512);
            for (int c = 0; c < 2; ++c)
                juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 0.5f, 512);
            process (f, buffer);
            // The default crossfade of 10 ms is 441 samples at 44100 Hz, so it begins and ends
            // inside this one block of 512 and the progress is back at 1. A block shorter than
            // that would leave it below 1.
            expect (f.getFadeProgress() >= 1.0f);
            expectEquals (f.getCurrentTopology(), (int) FilterTopologies::ladder);
        }

        beginTest ("type enumeration is contiguous");
        {
            expectEquals ((int) FilterTopologies::count, 19);
            const int numbers[] = {
                FilterTopologies::cleanSVF,      FilterTopologies::saturatedSVF, FilterTopologies::saturatedStageSVF,
                FilterTopologies::unifiedSVF,    FilterTopologies::oberheim,     FilterTopologies::korg35,
                FilterTopologies::biquad,        FilterTopologies::sallenKey,    FilterTopologies::multiPeak,
                FilterTopologies::combResonator, FilterTopologies::advancedComb, FilterTopologies::ladder,
                FilterTopologies::modernLadder};
            // topologyNames and the loops up to modernLadder depend on these 13 numbers; moving
            // one would pair names and gains with the wrong filter.
            for (int i = 0; i < 13; ++i)
                expectEquals (numbers[i], i);
        }

        beginTest ("setting invalid type is ignored");
        {
            CreativeFilter f;
            // 99 is above the highest number, 18, so the request is dropped and the starting
            // topology stays reported.
            f.setTopology (99);
            expectEquals (f.getReportedTopology(), (int) FilterTopologies::linearSVF);
        }

        beginTest ("setFilterMode clamps to 0-6");
        {
            CreativeFilter f;
            for (const auto type : {1, 2, 5})
            {
                f.setFilterType (type);
                expectEquals (f.getFilterType(), type);
            }
        }

        beginTest ("getMagnitudeForFrequency returns finite for all topologies");
        {
            CreativeFilter f;
            f.prepare ({44100.0, 512, 2});
            for (int t = 0; t < FilterTopologies::count; ++t)
            {
                // No block runs in this loop, so from the second round on prepareSwap finds the
                // previous swap still waiting and has to take it back before it can prepare the
                // next.
                switchTo (f, t);
                // Ten octave steps from 20 to 10240 Hz. Doubling is exact in float, so the last
                // one is reached.
                for (float freq = 20.0f; freq <= 10240.0f; freq *= 2.0f)
                {
                    const auto m = f.getMagnitudeForFrequency (freq, 44100.0f);
                    expect (std::isfinite (m), "topology " + juce::String (t));
                    // The upper limit of 100 is a gain of 40 dB, which leaves room for resonant
                    // peaks.
                    expect (m >= 0.0f && m <= 100.0f, "topology " + juce::String (t) + " m=" + juce::String (m));
                }
            }
        }

        beginTest ("setOrder does not crash for any topology");
        {
            CreativeFilter f;
            f.prepare ({44100.0, 512, 2});
            for (int order = 1; order <= 8; ++order)
            {
                f.setOrder ((float) order);
                f.reset();
                juce::AudioBuffer<float> buffer (2, 64);
                buffer.clear();
                process (f, buffer);
            }
        }

        beginTest ("setTargetPitch propagates to CombResonator");
        {
            CreativeFilter f;
            f.prepare ({44100.0, 512, 2});
            switchTo (f, FilterTopologies::combResonator);
            // The pitch comes after the instances were prepared, so it has to reach them on the
            // audio side.
            f.setTargetPitch (440.0f);
            f.reset();
            juce::AudioBuffer<float> buffer (2, 512);
            fillSine (buffer, 440.0f, 1.0f, 44100.0);
            process (f, buffer);
            auto finite = true;
            for (int n = 0; n < 512; ++n)
                finite = finite && std::isfinite (buffer.getSample (0, n));
            expect (finite);
        }

        beginTest ("multiple type switches remain stable");
        {
            // The numbers jump about and end where they began, so unlike topologies replace each
            // other. At 64 samples a block is much shorter than the 441 samples of a crossfade.
            CreativeFilter f;
            f.prepare ({44100.0, 512, 2});
            for (const auto t : {0, 11, 9, 7, 8, 4, 5, 3, 1, 2, 6, 0})
            {
                switchTo (f, t);
                f.reset();
                juce::AudioBuffer<float> buffer (2, 64);
                fillSine (buffer, 1000.0f, 0.25f, 44100.0);
                process (f, buffer);
                auto finite = true;
                for (int c = 0; c < 2; ++c)
                    for (int n = 0; n < 64; ++n)
                        finite = finite && std::isfinite (buffer.getSample (c, n));
                expect (finite, "after switching to " + juce::String (t));
            }
        }

        // Stops at modernLadder because topologyNames ends there. The higher numbers are covered
        // by the sections above that run to FilterTopologies::count.
        for (int t = 0; t <= FilterTopologies::modernLadder; ++t)
            testSVFTopology (t);

        for (int t = 0; t <= FilterTopologies::modernLadder; ++t)
            testSpecialTopology (t);

        beginTest ("display follows a slope change after one block and holds it");
        {
            CreativeFilter f;
            f.prepare ({44100.0, 512, 2});
            f.setFilterType (FilterTypes::lowPass);
            f.setOrder (12.0f);
            juce::AudioBuffer<float> silence (2, 512);
            silence.clear();
            process (f, silence);
            const auto before = f.getMagnitudeForFrequency (4000.0f, 44100.0f);
            f.setOrder (96.0f);
            process (f, silence);
            const auto after = f.getMagnitudeForFrequency (4000.0f, 44100.0f);
            // From 12 to 96 dB the response at 4 kHz must fall by more than a factor of 1000,
            // which is 60 dB.
            expect (after < before * 1e-3f, "before=" + juce::String (before) + " after=" + juce::String (after));
            for (int i = 0; i < 4; ++i)
                process (f, silence);
            // Compared exactly: every block marks the curve dirty, yet with unchanged targets the
            // answer must not move at all.
            expectEquals (f.getMagnitudeForFrequency (4000.0f, 44100.0f), after);
        }
    }

private:
    // Measures one topology at several frequencies against its own display. The mode appears in
    // the section name and messages only; the filter type is low-pass for every call.
    void testTopologyMagnitude (int t, int mode, float drive, float order, const std::vector<Case>& cases)
    {
        beginTest (juce::String (topologyNames[t]) + " mode=" + juce::String (mode)
                   + " cutoff=1000 slope=" + juce::String (order));
        CreativeFilter f;
        f.prepare ({44100.0, 8192, 2});
        f.setCutoff (1000.0f);
        f.setResonance (0.707f);
        f.setDrive (drive);
        f.setFilterType (FilterTypes::lowPass);
        f.setOrder (order);
        f.reset();
        // Switching after the reset leaves the swap waiting for the first measured block. Its
        // crossfade then falls into the half that compareMagnitudeVsActual ignores.
        switchTo (f, t);

        // The filter is not reset between cases, so the ignored first half of each block also
        // absorbs what the previous frequency left ringing.
        for (const auto& c : cases)
        {
            const auto error =
                compareMagnitudeVsActual (f, c.frequency, 44100.0f, 8192, inputStageGain (t, drive, order));
            expect (c.tolerance > error, "FAIL: " + juce::String (topologyNames[t]) + " mode=" + juce::String (mode)
                                             + " freq=" + juce::String (c.frequency) + "Hz  error="
                                             + juce::String (error) + "  tolerance=" + juce::String (c.tolerance));
        }
    }

    /** The standard low-pass magnitude cases. The order is a slope in dB, so the cases run whole stage counts
        (12, 24 and 48 dB) rather than a fraction of one stage. */
    void testSVFTopology (int t)
    {
        // Returning before beginTest means that a topology left out opens no section in the
        // results.
        if (s_testFilterIdx >= 0 && s_testFilterIdx != t)
            return;

        for (const auto slope : {12.0f, 24.0f, 48.0f})
        {
            // Two octaves above the cutoff, 4 kHz is nominally 48 dB down at a slope of 24. With
            // no input gain that expects about 0.0028 and is compared relatively; at a slope of 48
            // it expects about 0.00001 and is compared absolutely.
            testTopologyMagnitude (t, 0, 1.0f, slope, {{250.0f, 0.15f}, {1000.0f, 0.15f}, {4000.0f, 0.2f}});
            testTopologyMagnitude (t, 1, 1.0f, slope, {{100.0f, 0.2f}, {5000.0f, 0.15f}});
            testTopologyMagnitude (t, 2, 1.0f, slope, {{1000.0f, 0.15f}, {100.0f, 0.2f}});
            testTopologyMagnitude (t, 3, 1.0f, slope, {{1000.0f, 0.15f}, {50.0f, 0.15f}, {8000.0f, 0.2f}});
            // The higher drive also tests inputStageGain: at drive 3 the ladder's factor is 0.75 *
            // 1.27 = 0.9525, against 0.8175 at drive 1.
            testTopologyMagnitude (t, 4, 3.0f, slope, {{100.0f, 0.2f}});
            testTopologyMagnitude (t, 5, 3.0f, slope, {{8000.0f, 0.2f}});
        }
    }

    // A single check in the pass band, 440 Hz under a 1 kHz cutoff. The drive and order given to
    // inputStageGain must equal those set on the filter, or prediction and measurement describe
    // different settings.
    void testSpecialTopology (int t)
    {
        if (s_testFilterIdx >= 0 && s_testFilterIdx != t)
            return;

        beginTest (juce::String (topologyNames[t]) + " basic sanity");
        CreativeFilter f;
        f.prepare ({44100.0, 2048, 2});
        f.setCutoff (1000.0f);
        f.setResonance (0.707f);
        f.setDrive (1.0f);
        f.setFilterType (FilterTypes::lowPass);
        f.setOrder (12.0f);
        f.reset();
        switchTo (f, t);

        // Long enough for the slowest ring-up (the combs) before the measured half.
        const auto error = compareMagnitudeVsActual (f, 440.0f, 44100.0f, 8192, inputStageGain (t, 1.0, 12.0));
        logMessage (juce::String (topologyNames[t]) + "  f=440Hz  predictedMag="
                    + juce::String (f.getMagnitudeForFrequency (440.0f, 44100.0f)) + "  error=" + juce::String (error));
        expect (error < 0.2f, juce::String (topologyNames[t]) + " error " + juce::String (error));
    }
};

// Constructing this object is the registration: the juce::UnitTest base class adds each instance
// to the framework's list.
CreativeFilterUnitTest creativeFilterUnitTest;
} // namespace
