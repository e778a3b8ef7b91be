/*
 * Checks the audio and MIDI level meters at three depths. The static functions that turn a level
 * into a height, a held peak, a warning alpha or a dot brightness are compared with worked
 * numbers. Whole meters are then built on a node or a plugin, sized, and examined through their
 * fader, their gradient or a rendered image. The last test reads MIDI levels from the test thread
 * while another thread keeps writing them.
 */
#include <gtest/gtest.h>

#include "WidgetTestHelpers.h"
#include "processor/InternalPlugin.h"
#include "ui/LevelMeter.h"

#include <atomic>
#include <thread>

using namespace widgets_test;

TEST (LevelMeter, BarHeightsFollowTheDecibelRange)
{
    struct Case
    {
        float rms, expectedTop;
    };
    // Range -80..0 dB, bar height 100: -20 dB reaches 0.75 of the height from the bottom.
    const Case cases[] = {{0.1f, 25.0f}, {1.0f, 0.0f}, {2.0f, 0.0f}, {0.0f, 100.0f}, {0.0001f, 100.0f}, {0.01f, 50.0f}};
    for (const auto& c : cases)
        EXPECT_NEAR (AudioLevelIndicator::barTop (c.rms, -80.0f, 0.0f, 100.0f), c.expectedTop, 1.0e-3f) << c.rms;

    // Zero and negative levels have no logarithm, and 1.0e-9 would be -180 dB; all three give the
    // floor of -100 dB.
    EXPECT_EQ (AudioLevelIndicator::toDb (0.0f), -100.0f);
    EXPECT_EQ (AudioLevelIndicator::toDb (-1.0f), -100.0f);
    EXPECT_EQ (AudioLevelIndicator::toDb (1.0e-9f), -100.0f);
}

TEST (LevelMeter, PeakHoldJumpsUpAndSinksByFivePercentAndWarnsNearFullScale)
{
    EXPECT_EQ (AudioLevelIndicator::nextHold (0.2f, 0.8f), 0.8f);
    // A lower level pulls the hold down by 5 percent of the distance between them: 0.8 - 0.05 *
    // 0.8 = 0.76 towards silence, but 0.8 - 0.05 * 0.4 = 0.78 towards 0.4.
    EXPECT_NEAR (AudioLevelIndicator::nextHold (0.8f, 0.0f), 0.76f, 1.0e-6f);
    EXPECT_NEAR (AudioLevelIndicator::nextHold (0.8f, 0.4f), 0.78f, 1.0e-6f);

    EXPECT_EQ (AudioLevelIndicator::peakPosition (1.0f, -80.0f, 0.0f), 1.0f);
    // The three values lie on one straight ramp from 0 at 0.975 to 0.33 at full scale; 0.9875 is
    // halfway, hence 0.165.
    EXPECT_NEAR (AudioLevelIndicator::warningAlpha (1.0f), 0.33f, 1.0e-5f);
    EXPECT_EQ (AudioLevelIndicator::warningAlpha (0.975f), 0.0f);
    EXPECT_NEAR (AudioLevelIndicator::warningAlpha (0.9875f), 0.165f, 1.0e-4f);
}

TEST (LevelMeter, AMeterOnANodeSpansItsVolumeRangeAndItsFaderDefaultsToZeroDecibels)
{
    StyleScope style;
    AudioNode node ("out");
    const auto& range = node.volume.getMaxRange();

    AudioLevelIndicator meter (&node, "Output");
    EXPECT_EQ (meter.minDb, range.start);
    EXPECT_EQ (meter.maxDb, range.end);
    ASSERT_NE (meter.getSlider(), nullptr);
    EXPECT_EQ (meter.getSlider()->style, (int) juce::Slider::LinearVertical);
    EXPECT_EQ (meter.getSlider()->getName(), "Output");
    // The volume range is skewed: the default is the position of 0 dB on it, not the linear fraction.
    EXPECT_NEAR (range.convertFrom0to1 (node.volume.getDefaultValue()), 0.0f, 1.0e-3f);

    MidiParam other ("Gain", juce::NormalisableRange<float> (-12.0f, 12.0f));
    meter.addSliderParam (&other, false);
    EXPECT_EQ (meter.minDb, range.start); // the range is kept
    EXPECT_EQ (meter.getSlider()->getName(), "Output");
    // With the flag set the meter takes over the new parameter's range; the same call without it
    // left the range alone.
    meter.addSliderParam (&other, true);
    EXPECT_EQ (meter.minDb, -12.0f);
    EXPECT_EQ (meter.maxDb, 12.0f);
}

TEST (LevelMeter, TheFaderShowsOnlyOnMetersLargeEnough)
{
    StyleScope style;
    AudioNode node ("in");
    AudioLevelIndicator meter (&node, "Input");

    // The first two sizes each fall short in one dimension only: 10 is too narrow although 100 is
    // high enough, and 30 is too low although 20 is wide enough. At 20 by 100 both suffice, so the
    // final hiding comes from the explicit switch and not from the size.
    meter.setSize (10, 100);
    EXPECT_FALSE (meter.getSlider()->isVisible());
    meter.setSize (20, 30);
    EXPECT_FALSE (meter.getSlider()->isVisible());
    meter.setSize (20, 100);
    EXPECT_TRUE (meter.getSlider()->isVisible());
    meter.setSliderVisible (false);
    EXPECT_FALSE (meter.getSlider()->isVisible());
}

TEST (LevelMeter, ACaptionWiderThanANarrowMeterIsSqueezedNotCut)
{
    StyleScope style;
    AudioNode node ("stutters");
    AudioLevelIndicator meter (&node, "Stutters");
    meter.setSize (30, 187);
    auto& label = meter.getSlider()->label;
    label.setText ("Stutters", juce::dontSendNotification);
    ASSERT_GT (label.getWidth(), 0);
    // This is a precondition: a caption that already fitted at a font height of 12 would keep
    // clear of the edges without being squeezed, and the checks below would prove nothing.
    ASSERT_GT (label.getFont().withHeight (12.0f).getStringWidthFloat ("Stutters"), (float) label.getWidth());

    // A cut text runs into both edges; a squeezed one keeps clear of them.
    const auto image = render (label);
    const auto inkIn = [&] (int x) { return countOpaquePixels (image, {x, 0, 1, image.getHeight()}); };
    // Some ink must be there at all, since an empty label would pass both edge checks.
    EXPECT_GT (countOpaquePixels (image, image.getBounds()), 0);
    EXPECT_EQ (inkIn (0), 0);
    EXPECT_EQ (inkIn (image.getWidth() - 1), 0);
}

TEST (LevelMeter, ColourGradientRunsFromTransparentGreenAtTheBottomToRedAtTheTop)
{
    StyleScope style;
    AudioNode node ("in");
    AudioLevelIndicator meter (&node, "Input");
    meter.setSize (20, 100);
    const auto& gradient = meter.getGradient();
    EXPECT_EQ (gradient.getColourAtPosition (0.0).getAlpha(), 0);
    EXPECT_EQ (gradient.getColourAtPosition (1.0), juce::Colours::red);
    EXPECT_EQ (gradient.getNumColours(), 5);
    EXPECT_NEAR (gradient.getColourPosition (2), 0.75, 1.0e-9);
}

TEST (MidiLevelMeter, DotCountAndBrightnessFollowSizeAndLevel)
{
    // Each entry is width, height and expected count. The counts fit height divided by width, held
    // between 4 and 12: 60 / 10 gives 6, 30 / 10 is raised from 3 to 4, and 200 / 10 is cut from
    // 20 to 12. A width of 0 gives no dots.
    const std::tuple<int, int, int> sizes[] = {{10, 200, 12}, {10, 30, 4}, {10, 60, 6}, {10, 1000, 12}, {0, 100, 0}};
    for (const auto& [w, h, n] : sizes)
        EXPECT_EQ (MidiLevelIndicator::numDots (w, h), n) << w << "x" << h;

    // Level 0.5 on four dots: the two lower dots full, the others dark.
    const float expected[] = {1.0f, 1.0f, 0.0f, 0.0f};
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ (MidiLevelIndicator::dotBrightness (0.5f, k, 4), expected[k]) << k;
    // A level of 0.6 on four dots fills 2.4 of them, so the dot with index 2 gets the remaining
    // 0.4.
    EXPECT_NEAR (MidiLevelIndicator::dotBrightness (0.6f, 2, 4), 0.4f, 1.0e-5f);

    MidiLevelIndicator meter (nullptr, 0);
    meter.levelOverride = [] { return 0.5f; };
    // A size of 10 by 40 gives four dots of 10 pixels each, so y = 35 and y = 5 fall in the middle
    // of the lowest and the highest one.
    meter.setSize (10, 40);
    const auto image = render (meter);
    EXPECT_GT (image.getPixelAt (5, 35).getBrightness(), 0.5f); // lowest dot lit
    EXPECT_LT (image.getPixelAt (5, 5).getBrightness(), 0.1f);  // top dot dark
}

namespace
{
// A plugin with empty audio callbacks is enough here, because the test calls processMidi and
// processMidiOut itself.
class MidiLightEffect : public InternalPlugin
{
public:
    MidiLightEffect()
        : InternalPlugin (BusesProperties()
                              .withInput ("In", juce::AudioChannelSet::stereo(), true)
                              .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
    {
        loadDefaultPresetOnPrepare = false;
    }

    const juce::String getName() const override { return "MidiLight"; }
    void prepareToPlay_internal (double, int) override {}
    void processBlock_internal (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    juce::Component* createNativeUI() override { return nullptr; }
};
} // namespace

TEST (MidiLevelMeter, ShowsTheLevelsTheAudioThreadPublishes)
{
    MidiLightEffect effect;
    MidiLevelIndicator in (&effect, 0), out (&effect, 1);

    juce::AudioBuffer<float> audio (2, 64);
    juce::MidiBuffer notes, silence, sent;
    notes.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);

    // The audio thread keeps writing both levels while the interface reads them.
    std::atomic<bool> done{false};
    std::thread audioThread (
        [&]
        {
            for (int block = 0; block < 4000; ++block)
            {
                // The buffer is copied for each block, so whatever the calls do to it cannot reach
                // the source buffers. Every third block carries the note and the others are empty,
                // which gives the readers changing input.
                auto midi = block % 3 == 0 ? notes : silence;
                effect.processMidi (audio, midi);
                effect.processMidiOut (sent, midi, 64);
            }
            done = true;
        });

    // Bad readings are counted and checked once after the join, instead of reporting a failure on
    // each pass of a tight loop.
    int outOfRange = 0;
    while (!done.load())
        for (auto* meter : {&in, &out})
            if (const auto level = meter->getLevel(); level < 0.0f || level > 1.0f)
                ++outOfRange;
    audioThread.join();
    EXPECT_EQ (outOfRange, 0);

    // With the writer joined, one more block fixes the final state: a note of velocity 100 must
    // read as 100 / 127, about 0.787, on both sides.
    auto midi = notes;
    effect.processMidi (audio, midi);
    effect.processMidiOut (sent, midi, 64);
    EXPECT_FLOAT_EQ (in.getLevel(), 100.0f / 127.0f);
    EXPECT_FLOAT_EQ (out.getLevel(), 100.0f / 127.0f);
}
