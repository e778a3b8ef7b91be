#include "panels/CircleScope.h"

#include "core/ThreadNames.h"
#include "effects/CantrelProcessor.h"

namespace
{
constexpr int minImageWidth = 41, minImageHeight = 11;
constexpr int maxImageWidth = 1280, maxImageHeight = 720;
constexpr float anglePerSample = 0.05f;
/** Below this a sample lies within a hundredth of a pixel of the centre on any scope up to 720 pixels high. */
constexpr float silence = 1.0e-4f;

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

//==============================================================================
/** Makes the scope's frames on a thread of its own while the scope is on a window: the feedback picture of a
    full-size scope costs milliseconds a frame, which a host's message thread should not pay 40 times a second.
    The message thread asks for a frame on each due vertical blank that has something to show and shows the
    newest finished picture; this thread alone touches the scope's picture state while it runs. */
class CircleScope::Renderer : public juce::Thread
{
public:
    explicit Renderer (CircleScope& s)
        : juce::Thread (ThreadNames::circleScope)
        , scope (s)
    {
    }

    ~Renderer() override { stopThread (2000); }

    struct Request
    {
        juce::Rectangle<int> pixels;
        int width = 0, height = 0;
        juce::Colour shade;
    };

    /** Message thread: asks for one frame of that size and ground (a newer request replaces an older one). */
    void request (const Request& r)
    {
        {
            const juce::ScopedLock sl (requestLock);
            pending = r;
            due = true;
        }
        notify();
    }

    /** Message thread: whether a finished picture waits to be shown; forgets it. */
    bool takePicture() { return pictureWaiting.exchange (false); }

    /** Whether the last picture is still fading out (frames are due without new samples). */
    bool isSettling() const { return settling.load(); }

    /** Message thread: draws the newest finished picture over the scope; false when there is none yet. */
    bool show (juce::Graphics& g, int width, int height)
    {
        const juce::ScopedLock sl (pictureLock);
        if (!front.isValid())
            return false;
        scope.drawOver (g, front, shownPixels, width, height);
        return true;
    }

private:
    void run() override
    {
        while (!threadShouldExit())
        {
            wait (-1);
            Request r;
            {
                const juce::ScopedLock sl (requestLock);
                if (!due)
                    continue;
                r = pending;
                due = false;
            }
            if (!threadShouldExit())
                render (r);
        }
    }

    void render (const Request& r)
    {
        // A resize reaches the images here: they are this thread's while it runs.
        if (r.width != appliedWidth || r.height != appliedHeight)
        {
            appliedWidth = r.width;
            appliedHeight = r.height;
            scope.makeImages (r.width, r.height);
        }

        const bool heard = scope.skipSilence();
        framesToSettle = heard ? fadeOutFrames : juce::jmax (0, framesToSettle - 1);
        settling = framesToSettle > 0;
        if (!heard && framesToSettle == 0 && front.isValid())
            return;

        if (back.getBounds() != r.pixels)
            back = juce::Image (juce::Image::RGB, juce::jmax (1, r.pixels.getWidth()),
                                juce::jmax (1, r.pixels.getHeight()), false);
        {
            juce::Graphics g (back);
            scope.stepFrame (g, r.pixels, r.width, r.height, r.shade);
        }
        {
            const juce::ScopedLock sl (pictureLock);
            std::swap (front, back);
            shownPixels = r.pixels;
        }
        pictureWaiting = true;
    }

    CircleScope& scope;
    juce::CriticalSection requestLock, pictureLock;
    Request pending;
    bool due = false;
    juce::Image front, back;
    juce::Rectangle<int> shownPixels;
    int appliedWidth = -1, appliedHeight = -1, framesToSettle = 0;
    std::atomic<bool> pictureWaiting{false}, settling{false};
};

//==============================================================================
bool CircleScope::isRendering() const { return renderer != nullptr && renderer->isThreadRunning(); }

bool CircleScope::hasNewFrame()
{
    if (renderer == nullptr)
        renderer = std::make_unique<Renderer> (*this);
    if (!renderer->isThreadRunning())
    {
        // The images were the message thread's until now; from here on they are the renderer's.
        renderer->startThread();
        renderer->request ({currentPixels(), getWidth(), getHeight(), findColour (StyleColourIds::shade)});
        return false;
    }

    if (renderer->takePicture())
        return true;

    const bool waiting = queue != nullptr && queue->fifo != nullptr && queue->fifo->getNumReady() > 0;
    if (waiting || renderer->isSettling())
        renderer->request ({currentPixels(), getWidth(), getHeight(), findColour (StyleColourIds::shade)});
    return false;
}

bool CircleScope::skipSilence()
{
    if (queue == nullptr || queue->fifo == nullptr)
        return false;
    const auto waiting = queue->fifo->getNumReady();
    if (waiting == 0)
        return false;

    // A host that plays nothing still sends blocks: silence would only draw a point at the centre, so it is
    // taken from the queue unseen and the picture keeps still.
    int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
    queue->fifo->prepareToRead (waiting, start1, size1, start2, size2);
    auto audible = [this] (int start, int size)
    {
        for (int i = 0; i < size; ++i)
            if (std::abs (queue->buffer.getUnchecked (start + i)) > silence)
                return true;
        return false;
    };
    const bool heard = audible (start1, size1) || audible (start2, size2);
    if (!heard)
        queue->fifo->finishedRead (size1 + size2);
    return heard;
}

juce::Rectangle<int> CircleScope::currentPixels() const
{
    if (!lastPixels.isEmpty())
        return lastPixels;
    const auto scale = juce::Component::getApproximateScaleFactorForComponent (this);
    return (getLocalBounds().toFloat() * scale).getSmallestIntegerContainer().withZeroOrigin();
}

CircleScope::~CircleScope() { renderer.reset(); }

void CircleScope::resized()
{
    // While the renderer runs, the images are its own: it makes them anew with the next frame's size.
    if (!isRendering())
        makeImages (getWidth(), getHeight());
    lastPixels = {};
}

void CircleScope::makeImages (int width, int height)
{
    if (width < minImageWidth || height < minImageHeight)
        return;

    const auto w = juce::jmin (width, maxImageWidth), h = juce::jmin (height, maxImageHeight);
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

juce::Rectangle<int> CircleScope::pixelArea (juce::Graphics& g) const
{
    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    return (getLocalBounds().toFloat() * scale).getSmallestIntegerContainer().withZeroOrigin();
}

void CircleScope::drawOver (juce::Graphics& g, const juce::Image& image, juce::Rectangle<int> pixels, int width,
                            int height)
{
    const juce::Graphics::ScopedSaveState state (g);
    // An image made at the window's pixels is copied, not resampled; a capped one is stretched smoothly.
    if (image.getBounds() == pixels)
        g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    g.setOpacity (1.0f);
    g.drawImageTransformed (image, juce::AffineTransform::scale ((float) width / (float) image.getWidth(),
                                                                 (float) height / (float) image.getHeight()));
}

void CircleScope::paintVignette (juce::Graphics& g, juce::Colour shade, juce::Rectangle<int> pixels, int width,
                                 int height)
{
    // The darkening towards the edges changes only with the size and the colour: it is drawn once into an
    // image at the window's pixels, and each frame copies it.
    if (vignette.getBounds() != pixels || vignetteShade != shade)
    {
        vignette = juce::Image (juce::Image::ARGB, juce::jmax (1, pixels.getWidth()),
                                juce::jmax (1, pixels.getHeight()), true);
        vignetteShade = shade;
        juce::Graphics vg (vignette);
        vg.addTransform (juce::AffineTransform::scale ((float) vignette.getWidth() / (float) juce::jmax (1, width),
                                                       (float) vignette.getHeight() / (float) juce::jmax (1, height)));
        const auto half = (float) (height / 2);
        vg.setGradientFill (juce::ColourGradient (shade.withAlpha (0.0f), half, half, shade.withAlpha (0.33f),
                                                  (float) width, half, true));
        vg.fillAll();
    }
    drawOver (g, vignette, pixels, width, height);
}

void CircleScope::fitImagesTo (juce::Rectangle<int> pixels)
{
    // On a window scaled by a fraction the picture is made at the window's own pixels, so that showing it
    // copies it instead of resampling it every frame. The picture is relative to the images' size: only its
    // sharpness follows.
    const auto w = juce::jmin (pixels.getWidth(), maxImageWidth), h = juce::jmin (pixels.getHeight(), maxImageHeight);
    if (w < minImageWidth || h < minImageHeight || (imageA.getWidth() == w && imageA.getHeight() == h))
        return;
    // Rescaled rather than made anew: the picture so far stays.
    imageA = imageA.rescaled (w, h);
    imageB = imageB.rescaled (w, h);
}

void CircleScope::paint (juce::Graphics& g)
{
    if (isRendering())
    {
        lastPixels = pixelArea (g);
        if (!renderer->show (g, getWidth(), getHeight()))
            g.fillAll (findColour (StyleColourIds::shade).withAlpha (1.0f));
        return;
    }

    // On a window the renderer makes the frames, from the first blank on; until then there is only the ground.
    if (getPeer() != nullptr)
    {
        g.fillAll (findColour (StyleColourIds::shade).withAlpha (1.0f));
        return;
    }

    // Off a window (a picture made for a check), each paint is a frame.
    stepFrame (g, pixelArea (g), getWidth(), getHeight(), findColour (StyleColourIds::shade));
}

void CircleScope::stepFrame (juce::Graphics& g, juce::Rectangle<int> pixels, int width, int height, juce::Colour shade)
{
    if (!imageA.isValid() || !imageB.isValid())
    {
        // Never sized for a picture yet: the panel behind shows through nothing, so fill it plainly.
        g.fillAll (shade);
        return;
    }

    fitImagesTo (pixels);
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
            ++tracesDrawn;
        }
    }

    // The scope is opaque, but the picture fades to transparent: what shows through is its own ground.
    g.fillAll (shade.withAlpha (1.0f));
    drawOver (g, target, pixels, width, height);
    paintVignette (g, shade, pixels, width, height);

    frontIsA = !frontIsA;
}
