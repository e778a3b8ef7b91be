#include "panels/CircleScope.h"

#include "effects/CantrelProcessor.h"

namespace
{
constexpr int minImageWidth = 41, minImageHeight = 11;
constexpr int maxImageWidth = 1280, maxImageHeight = 720;
constexpr float anglePerSample = 0.05f;

// Software images on this platform keep no GPU copy, so there is no backup to switch off.
juce::Image makeImage (int w, int h) { return juce::Image (juce::Image::ARGB, w, h, true, juce::NativeImageType()); }

void nudge (float& value, float step, float low, float high) { value = juce::jlimit (low, high, value + step); }
} // namespace

CircleScope::CircleScope (CantrelProcessor* p)
    : processor (p)
    , queue (p->outNode.getLockFreeQueue (0))
{
    setOpaque (true);
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
}

CircleScope::~CircleScope() = default;

void CircleScope::resized()
{
    if (getWidth() < minImageWidth || getHeight() < minImageHeight)
        return;

    const auto w = juce::jmin (getWidth(), maxImageWidth), h = juce::jmin (getHeight(), maxImageHeight);
    imageA = makeImage (w, h);
    imageB = makeImage (w, h);
}

void CircleScope::driftCentre()
{
    nudge (centre.x, (random.nextFloat() - 0.5f) * 0.02f, 0.45f, 0.55f);
    nudge (centre.y, (random.nextFloat() - 0.5f) * 0.02f, 0.45f, 0.55f);
}

bool CircleScope::driftCharacter()
{
    const auto position = sharedData->playHead.getPosition();
    const bool playing = position.hasValue() && position->getIsPlaying();
    if (playing && sharedData->playHead.getCurrentBeat() != 1)
        return false;

    nudge (fade, (0.5f - random.nextFloat()) * 0.01f, 0.6f, 0.9f);
    nudge (hueDrift, (0.5f - random.nextFloat()) * 0.015f, -0.025f, 0.025f);
    nudge (saturation, (0.625f - random.nextFloat()) * 0.1f, 0.0f, 1.0f);
    nudge (zoom, 0.005f - 0.01f * random.nextFloat(), -0.02f, 0.1f);
    nudge (rotation, 0.005f - 0.01f * random.nextFloat(), -0.04f, 0.04f);
    return true;
}

int CircleScope::readSamples()
{
    if (queue == nullptr || queue->fifo == nullptr)
        return 0;

    // Everything waiting is consumed, also what would not fit, so the trace never lags behind the sound.
    auto waiting = queue->fifo->getNumReady();
    const auto n = juce::jmin (waiting, (int) samples.size());
    queue->readFrom (samples.data(), n);
    waiting -= n;
    if (waiting > 0)
        queue->fifo->finishedRead (waiting);
    return n;
}

juce::Path CircleScope::buildTrace (int n, float height)
{
    juce::Path path;
    if (n < 4)
        return path;

    const auto c = juce::Point<float> (height * 0.5f, height * 0.5f);
    const auto radius = height / 5.0f;

    // The oldest samples start where the feedback has moved the last frame's trace, the newest lie where they
    // belong, so the new stroke joins the moved picture without a seam.
    path.startNewSubPath (lastPoint.transformedBy (feedbackTransform));
    for (int i = 0; i < n; ++i)
    {
        angle += anglePerSample;
        const auto q = c + juce::Point<float> (std::cos (angle), std::sin (angle)) * (samples[(size_t) i] * radius);
        const auto weight = 1.0f - (float) i / (float) n;
        const auto p = q + (q.transformedBy (feedbackTransform) - q) * weight;
        path.lineTo (p);
        lastPoint = p;
    }
    return path;
}

void CircleScope::paint (juce::Graphics& g)
{
    if (!imageA.isValid() || !imageB.isValid())
    {
        // Never sized for a picture yet: the panel behind shows through nothing, so fill it plainly.
        g.fillAll (findColour (StyleColourIds::shade));
        return;
    }

    const auto W = (float) imageA.getWidth(), H = (float) imageA.getHeight();

    driftCentre();
    driftCharacter();

    traceColour = traceColour.withRotatedHue (hueDrift * 0.5f).withSaturation (saturation).withAlpha (1.0f);

    const auto n = readSamples();
    lastSampleCount = n;
    const auto previousLast = lastPoint;
    const auto trace = buildTrace (n, H);

    const auto startColour = traceColour.withMultipliedAlpha (fade);

    auto& source = frontIsA ? imageB : imageA;
    auto& target = frontIsA ? imageA : imageB;
    target.multiplyAllAlphas (fade);

    const auto pivot = juce::Point<float> (centre.x * H, centre.y * H);
    feedbackTransform =
        juce::AffineTransform::rotation (rotation * juce::MathConstants<float>::halfPi, pivot.x, pivot.y)
            .scaled (1.0f + zoom, 1.0f + zoom, pivot.x, pivot.y);

    {
        juce::Graphics ig (target);
        ig.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        ig.drawImageTransformed (source, feedbackTransform);

        const auto bounds = trace.getBounds();
        if (bounds.getWidth() > 0.0f && bounds.getHeight() > 0.0f)
        {
            ig.setGradientFill (juce::ColourGradient (startColour, previousLast, traceColour, lastPoint, true));
            ig.strokePath (trace,
                           juce::PathStrokeType (1.7f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

            ig.setGradientFill (juce::ColourGradient (juce::Colours::transparentBlack, W * 0.5f, H * 0.5f,
                                                      traceColour.withRotatedHue (0.2f), W * 0.25f, H * 0.25f, true));
            ig.strokePath (trace, juce::PathStrokeType (1.2f));
        }
    }

    // The scope is opaque, but the picture fades to transparent: what shows through is its own ground.
    const auto shade = findColour (StyleColourIds::shade);
    g.fillAll (shade.withAlpha (1.0f));
    g.drawImage (target, getLocalBounds().toFloat());

    const auto w = (float) getWidth();
    const auto half = (float) (getHeight() / 2);
    g.setGradientFill (
        juce::ColourGradient (shade.withAlpha (0.0f), half, half, shade.withAlpha (0.33f), w, half, true));
    g.fillAll();

    frontIsA = !frontIsA;
}
