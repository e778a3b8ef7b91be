/*
 * Ties repainting to the display's vertical blank and caps its rate, and fades the edges of a
 * rendered component. One class repaints itself, while a proxy does the same for a component it is
 * given; both check the interval and visibility before asking whether there is a new frame. The
 * filter works after painting: it builds a mask for the current size, lists the pixels that fade,
 * and reuses both until the size or proportion changes. Flags and the fade image come from shared
 * data.
 */
#include "ui/ColorShiftingComponent.h"
#include "ui/SeenOnScreen.h"

SyncRepaintComponent::SyncRepaintComponent()
    : vBlankAttachment (cantrel::makeTimedVBlankAttachment (this, [this] (double t) { vb_update (t); }))
{
}

SyncRepaintComponent::~SyncRepaintComponent()
{
    // The filter is a member: the component must not point at it once it is gone.
    setComponentEffect (nullptr);
}

void SyncRepaintComponent::vb_update (double)
{
    // This runs before the enabled test, so even a disabled component sets the flag. Reading first
    // avoids a write at every blank once it is set.
    if (!sharedData->uiPainted.load())
        sharedData->uiPainted.exchange (true);

    if (!isEnabled())
        return;

    // Cheapest first. The view's question comes last: it may count frames, and only a repaint ends one.
    const auto now = juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks());
    // The interval test repeats the one in repaintIfDue so that hasNewFrame is not asked when the
    // repaint would be refused anyway.
    if (now - lastRepaintTime < (double) (1.0f / maxRepaintRate) || !cantrel::isSeenOnScreen (*this) || !hasNewFrame())
        return;

    repaintIfDue (now);
}

// Keeps a view repainting for a while after its last fresh frame. With settleFrames = 3, one fresh
// call returns true, the next three stale calls also do, and the fourth returns false. Each fresh
// call restarts the count, and each stale call uses one up, so call it once per frame.
bool SyncRepaintComponent::freshOrSettling (bool fresh, int settleFrames)
{
    if (fresh)
    {
        framesToSettle = settleFrames;
        return true;
    }
    if (framesToSettle <= 0)
        return false;
    --framesToSettle;
    return true;
}

// nowSeconds must come from the same clock on every call, as it is compared with the time stored
// at the last repaint.
bool SyncRepaintComponent::repaintIfDue (double nowSeconds)
{
    // However fast the display refreshes, no more than maxRepaintRate repaints a second.
    if (nowSeconds - lastRepaintTime < (double) (1.0f / maxRepaintRate))
        return false;

    lastRepaintTime = nowSeconds;
    repaint();
    return true;
}

void SyncRepaintComponent::setEdgeFadeEnabled (bool enabled)
{
    // Faded pixels let the parent show through, so the component must not claim to be opaque.
    // Disabling the fade does not set it opaque again.
    if (enabled)
        setOpaque (false);

    // The shared fade image itself is drawn once, by the shared data, when it is created.
    setComponentEffect (enabled ? &edgeFadeFilter : nullptr);
}

//==============================================================================
SyncRepaintProxy::SyncRepaintProxy (juce::Component* targetIn, std::function<bool()> hasNewFrameIn)
    : target (targetIn)
    , hasNewFrame (std::move (hasNewFrameIn))
    , vBlankAttachment (cantrel::makeTimedVBlankAttachment (targetIn, [this] (double t) { onBlank (t); }))
{
}

void SyncRepaintProxy::onBlank (double t)
{
    // Cheapest first, as for the views that repaint themselves.
    if (t - lastRepaintTime < (double) (1.0f / maxRepaintRate) || !cantrel::isSeenOnScreen (*target))
        return;
    // Without a callback every blank that passes the tests above counts as a new frame.
    if (hasNewFrame == nullptr || hasNewFrame())
        update (t);
}

// Returns true only if a repaint was requested. A refusal leaves lastRepaintTime alone, so the
// next blank may try again. The interval is tested here as well for calls that do not come through
// onBlank.
bool SyncRepaintProxy::update (double timestampSeconds)
{
    if (sharedData->noGraphPainting || !target->isEnabled())
        return false;

    if (timestampSeconds - lastRepaintTime < (double) (1.0f / maxRepaintRate))
        return false;

    target->repaint();
    lastRepaintTime = timestampSeconds;
    return true;
}

//==============================================================================
int EdgeFadeFilter::cornerSize (int width, int height, float proportion)
{
    // The shorter side decides, with a cap of 40: 400 by 200 at 0.1 gives min(40, 20, 40) = 20.
    return juce::jmin ((int) ((float) width * proportion), (int) ((float) height * proportion), 40);
}

void EdgeFadeFilter::cutMask (int w, int h)
{
    maskWidth = w;
    maskHeight = h;
    maskProportion = fadeProportion;
    mask = juce::Image (juce::Image::SingleChannel, w, h, true);

    const auto& fade = sharedData->fadeImage;
    if (!fade.isValid())
        return;

    const int c = cornerSize (w, h, fadeProportion);
    juce::Graphics g (mask);
    g.setImageResamplingQuality (juce::Graphics::mediumResamplingQuality);

    struct Slice
    {
        int sx, sy, sw, sh, dx, dy, dw, dh;
    };
    // Source coordinates cover a 128 by 128 image with 16 pixel corners. Corners scale to c by c,
    // while edges stretch along their length, so the fade keeps its breadth at any size. For w =
    // 300 and c = 20 the top slice lands at (20, 0), 260 by 20.
    const Slice slices[] = {
        {0, 0, 16, 16, 0, 0, c, c},                   // top-left
        {112, 0, 16, 16, w - c, 0, c, c},             // top-right
        {0, 112, 16, 16, 0, h - c, c, c},             // bottom-left
        {112, 112, 16, 16, w - c, h - c, c, c},       // bottom-right
        {16, 0, 96, 16, c, 0, w - 2 * c, c},          // top
        {16, 112, 96, 16, c, h - c, w - 2 * c, c},    // bottom
        {0, 16, 16, 96, 0, c, c, h - 2 * c},          // left
        {112, 16, 16, 96, w - c, c, c, h - 2 * c},    // right
        {16, 16, 96, 96, c, c, w - 2 * c, h - 2 * c}, // centre
    };

    for (const auto& s : slices)
        if (s.dw > 0 && s.dh > 0)
            g.drawImage (fade, s.dx, s.dy, s.dw, s.dh, s.sx, s.sy, s.sw, s.sh);
}

void EdgeFadeFilter::findFadedSpans()
{
    // Most of a mask is fully opaque: each paint visits only the runs of pixels that fade.
    spans.clear();
    if (!mask.isValid())
        return;

    const juce::Image::BitmapData maskData (mask, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < maskHeight; ++y)
    {
        int x = 0;
        while (x < maskWidth)
        {
            while (x < maskWidth && *maskData.getPixelPointer (x, y) == 255)
                ++x;
            const int start = x;
            while (x < maskWidth && *maskData.getPixelPointer (x, y) != 255)
                ++x;
            // Spans are half open: a row of 255, 255, 128, 0, 255 gives start 2 and end 4. A row
            // ending in opaque pixels arrives here with x == start and adds nothing.
            if (x > start)
                spans.push_back ({y, start, x});
        }
    }
}

void EdgeFadeFilter::applyEffect (juce::Image& image, juce::Graphics& g, float scaleFactor, float)
{
    const int w = image.getWidth(), h = image.getHeight();
    if (w != maskWidth || h != maskHeight || fadeProportion != maskProportion || !mask.isValid())
    {
        cutMask (w, h);
        findFadedSpans();
    }

    // Working on a copy leaves the image passed in unfaded. The conversion guarantees the four
    // bytes per pixel that the loop below scales.
    auto copy = image.createCopy();
    if (copy.getFormat() != juce::Image::ARGB)
        copy = copy.convertedToFormat (juce::Image::ARGB);

    {
        // This scope releases the pixel access before the copy is drawn.
        const juce::Image::BitmapData maskData (mask, juce::Image::BitmapData::readOnly);
        juce::Image::BitmapData pixels (copy, juce::Image::BitmapData::readWrite);

        for (const auto& span : spans)
        {
            const auto* m = maskData.getPixelPointer (span.x0, span.y);
            auto* p = pixels.getPixelPointer (span.x0, span.y);
            for (int x = span.x0; x < span.x1; ++x, m += maskData.pixelStride, p += pixels.pixelStride)
            {
                // Adding 1 lets the shift by 8 stand in for a division: m = 128 turns 200 into 200
                // * 129 >> 8 = 100. All four bytes are scaled alike because JUCE stores ARGB
                // premultiplied.
                const auto factor = (juce::uint32) *m + 1; // m = 0 clears the pixel
                for (int k = 0; k < 4; ++k)
                    p[k] = (juce::uint8) ((p[k] * factor) >> 8);
            }
        }
    }

    g.drawImageAt (copy, 0, 0);

    // Drawn after the faded image, so this content keeps its full strength at the edges. The scale
    // lets the callback use the component's own coordinates instead of image pixels.
    if (paintOverFade != nullptr)
    {
        const juce::Graphics::ScopedSaveState state (g);
        g.addTransform (juce::AffineTransform::scale (scaleFactor));
        paintOverFade (g);
    }
}
