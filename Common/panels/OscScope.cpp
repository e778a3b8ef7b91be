/*
 * Turns queued samples into a trace with a fading trail, using a ring buffer and two images that
 * swap roles. hasNewFrame only looks at the queue; paint empties it into the ring, scales the
 * trace to the image and draws it over the faded previous frame. Painting therefore changes state,
 * and each run that reaches the swap moves the trail on by one step.
 */
#include "panels/OscScope.h"

#include "processor/InternalPlugin.h"
#include "ui/KeptImage.h"
#include "ui/Shine.h"

#include <cmath>

namespace
{
// The first equals sampleCount's initial value, so buffer and count agree before the first resize.
// The second is where w / 2 arrives at w = 2048.
constexpr int initialSamples = 512, mostSamples = 1024;

juce::Image makeTrail (int w, int h) { return juce::Image (juce::Image::ARGB, w, h, true); }
} // namespace

//==============================================================================
OscScope::OscScope (InternalPlugin* p)
    : plugin (p)
{
    for (auto& trail : trails)
        trail = makeTrail (500, 100);

    setOpaque (true);
    samples.insertMultiple (0, 0.0f, initialSamples);
    setEdgeFadeEnabled (true);
    // Each paint fades the trail a step: repaints of what lies over the scope show the last frame again.
    cantrel::keepAsImage (*this);
}

bool OscScope::hasNewFrame()
{
    // The trail fades by 0.9 a frame: after 60 frames the oldest trace has less than one step of alpha left.
    constexpr int trailFrames = 60;
    const auto queue = plugin != nullptr ? plugin->outNode.getLockFreeQueue (0) : nullptr;
    return freshOrSettling (queue != nullptr && queue->fifo->getNumReady() > 0, trailFrames);
}

OscScope::~OscScope() = default;

void OscScope::resized()
{
    const auto w = getWidth(), h = getHeight();
    if (w < 50 || h < 50)
        return;

    // One sample for every two pixels: a scope 300 wide keeps 150.
    sampleCount = w < 2048 ? w / 2 : mostSamples;
    samples.ensureStorageAllocated (2 * sampleCount);
    samples.resize (sampleCount);
    // The buffer may have shrunk; an index of 400 into 150 samples becomes 100 and stays in range.
    writeIndex %= sampleCount;

    for (auto& trail : trails)
        trail = trail.rescaled (w, h, juce::Graphics::lowResamplingQuality);
}

void OscScope::paint (juce::Graphics& g)
{
    g.fillAll (findColour (StyleColourIds::shade));
    if (plugin == nullptr || sampleCount <= 0)
        return;

    if (auto queue = plugin->outNode.getLockFreeQueue (0); queue != nullptr && queue->fifo->getNumReady() > 0)
    {
        const auto read = queue->readToArray (&samples, writeIndex);
        // Lands on the oldest sample, which is where the trace below begins.
        writeIndex = (writeIndex + read) % sampleCount;
    }

    // The floor keeps quiet signals small: a peak of 0.05 reaches a quarter of the available
    // height instead of filling it.
    auto amp = 0.2f;
    for (const auto s : samples)
        amp = juce::jmax (amp, s, -s);

    // Two empty sub-paths at +-amp keep the trace's bounds symmetric about 0, however small the signal.
    juce::Path trace;
    trace.startNewSubPath (0.0f, amp);
    trace.startNewSubPath (0.0f, -amp);
    trace.startNewSubPath (0.0f, samples[writeIndex]);
    for (int i = 1; i < sampleCount; ++i)
        trace.lineTo ((float) i, samples[(writeIndex + i) % sampleCount]);

    if (trace.isEmpty() || trace.getBounds().getWidth() < 0.01f)
        return;

    // The older image is the one shown last time. Building the new frame in the other avoids
    // drawing an image onto itself.
    auto& older = trails[flip ? 1 : 0];
    auto& newer = trails[flip ? 0 : 1];
    const auto tw = (float) newer.getWidth(), th = (float) newer.getHeight();
    // Stretches to 90 % of the height, with zero in the middle: in an image 100 high, +-amp land
    // on 5 and 95.
    trace.applyTransform (
        trace.getTransformToScaleToFit (juce::Rectangle<float> (0.0f, 0.05f * th, tw, 0.9f * th), false));

    // The fade accumulates, since each frame contains the one before: a trace is at 0.9 after one
    // frame and 0.81 after two.
    older.multiplyAllAlphas (0.9f);
    newer.clear (newer.getBounds());

    // Louder signals draw a brighter, more saturated trace.
    const auto level = juce::jlimit (0.2f, 1.0f, amp * 0.5f);
    const auto centreColour = findColour (StyleColourIds::text)
                                  .withRotatedHue (0.2f * level)
                                  .withBrightness (0.5f * level + 0.5f)
                                  .withSaturation (0.6f * level + 0.4f);
    const auto edgeColour =
        findColour (StyleColourIds::background).withAlpha (0.0f).withSaturation (0.9f * level + 0.1f);
    // Radial from the centre out to the left edge, so the trace dissolves towards both sides.
    const juce::ColourGradient glow (centreColour, tw * 0.5f, th * 0.5f, edgeColour, 0.0f, th * 0.5f, true);

    {
        juce::Graphics trail (newer);
        trail.drawImageAt (older, 0, 0);
        trail.setGradientFill (glow);
        trail.strokePath (trace, juce::PathStrokeType (1.1f));
    }
    g.drawImageAt (newer, 0, 0);
    // From here on getNewestTrail returns the image just drawn.
    flip = !flip;

    paintShine (g, this);
}
