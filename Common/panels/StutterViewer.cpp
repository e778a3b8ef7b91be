// The glitch effect's timeline, split from its panel: the recording's level as a mirrored outline, the glitch
// window and the read position.

#include "effects/JitterboxProcessor.h"
#include "panels/JitterboxUI.h"
#include "ui/Shine.h"
#include "ui/StyleSheet.h"

#include <cmath>

StutterViewer::StutterViewer (JitterboxProcessor* p)
    : processor (p)
{
    setOpaque (true);
    setWantsKeyboardFocus (false);
    startTimer (100);
}

StutterViewer::~StutterViewer() { stopTimer(); }

// Runs from the right end to the left along the upper half only; paint() adds the mirrored lower
// half. The gradient, if given, gets one colour per column in the same direction, hence its
// position 1 - t.
juce::Path StutterViewer::levelOutline (int width, int height, juce::ColourGradient* gradient) const
{
    const auto w = (float) width, h = (float) height;
    auto k = findColour (StyleColourIds::shade).withRotatedHue (0.1f).withBrightness (0.7f).withSaturation (0.7f);
    juce::Path path;
    path.startNewSubPath (w, h / 2.0f);
    if (gradient != nullptr)
        *gradient = juce::ColourGradient (k, w, h / 2.0f, k, 0.0f, h / 2.0f, false);

    if (width >= 3)
    {
        const RecordingView::Reader recording (processor->recordingView);
        const auto length = recording.length;
        // Samples per pixel column: 96000 samples over 800 pixels give 120, and column 400 reads
        // from sample 48000. A recording shorter than the width gives 0 and a flat line.
        const auto c = length / width;
        for (int x = width - 2; x >= 1; --x)
        {
            const auto t = (float) x / w;
            auto level = 0.0f;
            if (c > 0 && recording.left != nullptr)
            {
                const auto rms = recording.rms (0, (int) (t * (float) length), c);
                // Ends the outline here; the path then goes straight to the left end of the centre
                // line.
                if (std::isnan (rms))
                    break;
                // The logarithm of 0 is minus infinity, so silence keeps level 0. An rms of 1
                // gives 9 / 15 = 0.6, and 2^-9 or less ends at 0.
                if (rms != 0.0f)
                    level = (std::log2 (rms) + 9.0f) / 15.0f;
                level = juce::jmax (0.0f, level);
            }
            // Fades the colour towards both sides: 1 in the middle, 0.5 at a quarter of the width.
            const auto edge = 1.0f - 2.0f * std::abs ((float) (int) ((float) x - w / 2.0f)) / w;
            if (gradient != nullptr)
                gradient->addColour (1.0 - t, k.withBrightness (0.2f + 0.8f * level)
                                                  .withRotatedHue (0.3f * (1.0f - level))
                                                  .withMultipliedBrightness (edge));
            k = k.withMultipliedBrightness (edge);
            path.lineTo ((float) x, h / 2.0f - level * h / 2.0f);
        }
    }
    path.lineTo (0.0f, h / 2.0f);
    return path;
}

void StutterViewer::paint (juce::Graphics& g)
{
    const auto shade = findColour (StyleColourIds::shade);
    g.fillAll (shade);
    const auto w = getWidth(), h = getHeight();
    if (w < 50 || h < 10)
        return;

    juce::ColourGradient fill;
    auto path = levelOutline (w, h, &fill);
    // The path is copied first because it is being appended to itself.
    path.addPath (juce::Path (path), juce::AffineTransform::verticalFlip ((float) h));
    g.setGradientFill (fill);
    g.fillPath (path);
    // Keeps a line visible where the level is 0 and the outline has no area.
    g.fillRect (0.0f, (float) h / 2.0f, (float) w, 1.0f);

    const auto k = shade.withRotatedHue (0.1f).withBrightness (1.0f).withSaturation (0.5f);
    g.setGradientFill (juce::ColourGradient (k, (float) w / 2.0f, (float) h / 2.0f,
                                             k.withRotatedHue (0.15f).withMultipliedBrightness (0.4f), (float) w / 4.0f,
                                             (float) h, true));
    g.strokePath (path, juce::PathStrokeType (1.5f));

    const auto measure = sharedData->getMeasureLengthSamples();
    // Guards the remainder and the division in the lambda below.
    if (measure > 0)
    {
        // Positions wrap at the measure: with a measure of 96000 and 800 pixels, position 120000
        // becomes 24000 and lands at x = 200.
        const auto at = [&] (int position)
        { return (int) ((float) w * (float) (position % measure) / (float) measure); };
        // A negative position is drawn at the left edge; the remainder of a negative number would
        // be negative too.
        const auto xs = at (juce::jmax (0, processor->glitchStart.load()));
        const auto xe = at (juce::jmax (0, processor->glitchEnd.load()));
        g.setColour (findColour (StyleColourIds::tone2));
        g.drawVerticalLine (xs, 2.0f, (float) h - 2.0f);
        g.drawVerticalLine (xe, 2.0f, (float) h - 2.0f);

        g.setColour (shade.withAlpha (0.75f));
        // Darkens what lies outside the window. When the window runs over the measure's end, its
        // end is left of its start and the outside is the single stretch between them.
        if (xs <= xe)
        {
            g.fillRect (0, 0, xs, h);
            g.fillRect (xe, 0, w - xe, h);
        }
        else
        {
            g.fillRect (xe, 0, xs - xe, h);
        }
    }

    g.setColour (findColour (StyleColourIds::accent));
    // The position is used as a fraction of the width, and drawn after the darkening so that it
    // keeps its full colour.
    g.drawVerticalLine ((int) (processor->getPlayPosPercent() * (float) w), 2.0f, (float) h - 2.0f);

    paintShine (g, this);

    g.setColour (findColour (StyleColourIds::text).withAlpha (0.6f));
    g.setFont (juce::Font (12.0f, juce::Font::italic));
    g.drawText ("Input", getLocalBounds(), juce::Justification::centredTop, true);
}
