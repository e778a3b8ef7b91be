/*
 * Turns waiting stereo samples into one picture per refresh and lets the mouse drive two
 * parameters. refreshGraph hands over to renderNextFrame once the component may be refreshed; that
 * moves both queues into the sample arrays, fades one back buffer, lays the picture of the other
 * over it and strokes the new line on top. The fill level of the left queue sets the length of a
 * frame for both channels. The mouse handlers work apart from the drawing and map a position to
 * xParam and yParam.
 */
#include "ui/Goniometer.h"

#include "ui/RefreshGuard.h"

namespace
{
constexpr int initialSamples = 200;
constexpr int minSamplesPerFrame = 20;
} // namespace

Goniometer::Goniometer (juce::ReferenceCountedObjectPtr<LockFreeQueue> left,
                        juce::ReferenceCountedObjectPtr<LockFreeQueue> right)
    : XY_Graph (nullptr, -1, -1)
    , leftQueue (std::move (left))
    , rightQueue (std::move (right))
{
    // A complementary hue and stronger saturation than the panel around it.
    setBaseColorShift (0.5f, 1.4f);
    // drain reads at most as many samples as its array holds, so both arrays start with silence at
    // a working size and grow together in renderNextFrame.
    leftSamples.insertMultiple (0, 0.0f, initialSamples);
    rightSamples.insertMultiple (0, 0.0f, initialSamples);
    setOpaque (true);
}

Goniometer::~Goniometer() = default;

void Goniometer::paint (juce::Graphics& g) { g.fillAll (findColour (StyleColourIds::shade)); }

void Goniometer::resized()
{
    // A tiny scope keeps its buffers: rescaling them to a sliver would lose the trail for nothing.
    if (getWidth() >= 100 && getHeight() >= 100)
        XY_Graph::resized();
}

// A sample of 1.0 lands a quarter of the size from the centre, which leaves room up to 2.0: at
// width 400, left 0.5 gives 200 + 50 = 250.
juce::Point<int> Goniometer::samplePosition (float left, float right, int width, int height)
{
    // Positive right samples go down, so a mono signal runs from upper left to lower right.
    return {width / 2 + (int) (left * (float) width / 4.0f), height / 2 + (int) (right * (float) height / 4.0f)};
}

void Goniometer::refreshGraph()
{
    if (!isReadyForRefresh (*this, *sharedData))
        return;

    renderNextFrame();
}

bool Goniometer::graphHasNewContent()
{
    return leftQueue != nullptr && leftQueue->fifo != nullptr && leftQueue->fifo->getNumReady() >= minSamplesPerFrame;
}

// Moves waiting samples to the start of the array and returns their number. When more wait than
// fit, the oldest are skipped so the picture stays current: with 500 waiting and room for 200, 300
// are discarded and 200 read.
int Goniometer::drain (LockFreeQueue& queue, juce::Array<float>& samples)
{
    if (queue.fifo == nullptr)
        return 0;

    auto ready = queue.fifo->getNumReady();
    if (ready > samples.size())
    {
        queue.fifo->finishedRead (ready - samples.size());
        ready = samples.size();
    }
    queue.readFrom (samples.getRawDataPointer(), ready);
    return ready;
}

void Goniometer::driftSwirl()
{
    // Each call moves rotation and zoom by at most 0.01 and decay by at most 0.05, either way. The
    // limits keep the trail from spinning or growing away, and decay below 1 makes the old picture
    // fade.
    auto& random = juce::Random::getSystemRandom();
    rotation = juce::jlimit (-0.05f, 0.05f, rotation + 0.01f - 0.02f * random.nextFloat());
    zoom = juce::jlimit (0.95f, 1.5f, zoom + 0.01f - 0.02f * random.nextFloat());
    decay = juce::jlimit (0.5f, 0.99f, decay + 0.05f - 0.1f * random.nextFloat());
}

bool Goniometer::renderNextFrame()
{
    if (leftQueue == nullptr || rightQueue == nullptr || leftQueue->fifo == nullptr)
        return false;

    const auto n = leftQueue->fifo->getNumReady();
    if (n < minSamplesPerFrame)
        return false;

    // Both arrays must hold n values, because the drawing loop indexes them together.
    if (leftSamples.size() < n)
    {
        leftSamples.resize (n);
        rightSamples.resize (n);
    }
    drain (*leftQueue, leftSamples);
    drain (*rightQueue, rightSamples);

    // The swirl wanders on the first beat of each bar (every frame without a time signature).
    if (sharedData->playHead.getCurrentBeat() == 1)
        driftSwirl();

    // Source and target have to be different images, since the source is drawn rotated and scaled
    // into the target.
    auto& target = backBuffers[(size_t) (1 - currentBuffer)];
    const auto& source = backBuffers[(size_t) currentBuffer];
    target.multiplyAllAlphas (decay);

    const auto w = target.getWidth(), h = target.getHeight();
    const auto pointColour = findColour (StyleColourIds::text);
    juce::Path path;

    for (int i = 0; i < n; ++i)
    {
        const auto l = leftSamples[i], r = rightSamples[i];
        const auto p = samplePosition (l, r, w, h);
        if (i == 0)
            path.startNewSubPath (p.toFloat());
        else
            path.lineTo (p.toFloat());

        // Maps the mean level from -100..0 dB to 0..1: two samples of 0.1 give -20 dB and so 0.8.
        // Silence is handled apart because its logarithm is not finite.
        const auto level = std::abs (l / 2.0f) + std::abs (r / 2.0f);
        const auto a =
            level == 0.0f
                ? 0.0f
                : juce::jlimit (0.0f, 1.0f, (juce::jmax (20.0f * std::log10 (level), -100.0f) + 100.0f) / 100.0f);
        target.setPixelAt (
            p.x, p.y,
            pointColour.withRotatedHue (0.5f * a).withSaturation (std::sqrt (a) * 0.6f + 0.4f).withAlpha (1.0f));
        // A slow average across frames: after about 250 samples of a steady level it has covered
        // 63 percent of the way, so the line's colour does not flicker.
        smoothedLevel = 0.004f * a + 0.996f * smoothedLevel;
    }

    const auto c = pointColour.withRotatedHue (0.6f * smoothedLevel + 0.05f)
                       .withBrightness (0.75f * smoothedLevel + 0.25f)
                       .withSaturation (smoothedLevel);
    juce::ColourGradient gradient (c.withAlpha (0.5f), (float) w / 2.0f, (float) h / 2.0f,
                                   c.withRotatedHue (0.1f).withAlpha (0.1f), 0.0f, 0.0f, true);
    gradient.addColour (0.2f * smoothedLevel + 0.4f, c.withRotatedHue (0.1f).withAlpha (0.3f));

    juce::Graphics g (target);
    const auto cx = (float) w / 2.0f, cy = (float) h / 2.0f;
    // The previous picture goes in at 70 percent and before the stroke, so the newest line lies on
    // top. The gradient set afterwards brings its own alpha.
    g.setOpacity (0.7f);
    g.drawImageTransformed (source,
                            juce::AffineTransform::rotation (rotation * juce::MathConstants<float>::halfPi, cx, cy)
                                .scaled (zoom, zoom, cx, cy));
    g.setGradientFill (gradient);
    g.strokePath (path, juce::PathStrokeType (2.4f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    return true;
}

void Goniometer::mouseDown (const juce::MouseEvent& e)
{
    auto* x = xParam.get();
    if (x == nullptr)
        return;

    x->startGesture();
    // The gesture is opened first so that this change already belongs to it. Y is flipped because
    // screen coordinates grow downwards: a click at 30 of 120 gives 0.75.
    x->updateValue (e.position.x / (float) getWidth(), true, 0.0);
    if (auto* y = yParam.get())
    {
        y->startGesture();
        y->updateValue (1.0f - e.position.y / (float) getHeight(), true, 0.0);
    }
}

void Goniometer::mouseDrag (const juce::MouseEvent& e)
{
    auto* x = xParam.get();
    if (x == nullptr)
        return;

    // A drag can leave the component, so the position is limited to 0..1 here.
    x->updateValue (juce::jlimit (0.0f, 1.0f, e.position.x / (float) getWidth()), true, 0.0);
    if (auto* y = yParam.get())
        y->updateValue (juce::jlimit (0.0f, 1.0f, 1.0f - e.position.y / (float) getHeight()), true, 0.0);
}

void Goniometer::mouseUp (const juce::MouseEvent&) { endAxisGestures(); }
