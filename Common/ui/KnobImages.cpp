/*
 * Draws a knob as a stack of cached images: track, body, highlight, turning highlight. refreshSVGs
 * parses the embedded drawings into each layer's source, copies them into drawable and builds the
 * shared body frames, so it has to run before anything can be rendered. On every paint, paintTrack
 * and paintBodyAndHighlights compare the size, colours, frame and light angle with those of the
 * last rendering and render again only on a difference. The track and highlights go through
 * paint_render_layer, while the body is a shared frame that each knob scales and tints for itself.
 */
#include "ui/KnobImages.h"

#include "BinaryData.h"

namespace
{
int nearest (float x) { return juce::roundToInt (x); }

// At least 1 x 1 and fully transparent, so a component without a size still gets a valid image.
juce::Image blankImage (int w, int h)
{
    // JUCE 7 keeps no backup copy of software images, so there is nothing to switch off.
    return juce::Image (juce::Image::ARGB, juce::jmax (1, w), juce::jmax (1, h), true);
}

std::unique_ptr<juce::Drawable> parseResource (const char* data, int size)
{
    // The null result makes refreshSVGs keep whatever source the layer already had.
    if (data == nullptr || size <= 0)
        return {};
    return juce::Drawable::createFromImageData (data, (size_t) size);
}
} // namespace

KnobLayer::KnobLayer()
    : image (blankImage (50, 50))
{
}

void SharedKnobCache::build (const juce::Image& bodyImage, float startAngle, float range)
{
    // Frames are kept untinted, so one set serves knobs of every colour; once built, the image
    // passed in is ignored.
    if (built)
        return;

    const auto centre = (float) frameSize / 2.0f;
    for (int i = 0; i < numFrames; ++i)
    {
        frames[(size_t) i] = blankImage (frameSize, frameSize);
        juce::Graphics g (frames[(size_t) i]);
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        // Dividing by numFrames - 1 puts the last frame exactly at the end of the range: frame 0
        // at 225 degrees, frame 127 at 495, about 2.13 degrees apart.
        const auto angle = startAngle + ((float) i / (float) (numFrames - 1)) * range;
        // Each frame is turned from the upright original, not from the frame before, so resampling
        // blur does not add up.
        g.drawImageTransformed (bodyImage, juce::AffineTransform::rotation (angle, centre, centre));
    }
    built = true;
}

//==============================================================================
int KnobImages::frameIndexFor (float angle)
{
    // The inverse of the angles used in build. Value 0.25 gives 292.5 degrees, a quarter of the
    // range, so 31.75 and frame 32. The clamp keeps the index inside the array for values outside
    // 0..1.
    return juce::jlimit (0, SharedKnobCache::numFrames - 1,
                         nearest ((angle - startAngle) / angleRange * (float) (SharedKnobCache::numFrames - 1)));
}

juce::Rectangle<float> KnobImages::knobSquare (int width, int height)
{
    // A 60 x 80 knob gives d = min(52, 62) = 52 and the square (4, 4, 52, 52). The height keeps 18
    // pixels back, 4 above and at least 14 below. On a tiny component d can be zero or negative,
    // which innerSquare checks for.
    const auto d = juce::jmin (width - 8, height - 18);
    return {(float) (width / 2) - (float) d / 2.0f, 4.0f, (float) d, (float) d};
}

juce::Rectangle<float> KnobImages::innerSquare (int width, int height)
{
    const auto square = knobSquare (width, height);
    if (square.getWidth() <= 0.0f)
        return {};
    // The square of 52 shrinks by 6.5 on each side to (10.5, 10.5, 39, 39).
    return square.reduced (square.getWidth() / 8.0f);
}

float KnobImages::lightAngleFor (const juce::Component& knob)
{
    const auto centre = knob.getScreenBounds().toFloat().getCentre();
    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForPoint (centre.roundToInt());
    if (display == nullptr)
        return 0.0f;

    const auto monitor = display->totalArea.toFloat();
    // With x passed first, 0 means straight up and positive angles turn clockwise, as JUCE's
    // rotation does on screen. A knob 500 left of the monitor's centre and 500 below its top gets
    // 45 degrees, up and to the right.
    return std::atan2 (monitor.getCentreX() - centre.x, centre.y - monitor.getY());
}

void KnobImages::tint (juce::Image& image, juce::Colour colour)
{
    for (int y = 0; y < image.getHeight(); ++y)
    {
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto pixel = image.getPixelAt (x, y);
            if (pixel.getAlpha() == 0)
                continue;
            // Only hue and saturation come from the colour; its own brightness and alpha have no
            // effect.
            image.setPixelAt (x, y, colour.withBrightness (pixel.getBrightness()).withAlpha (pixel.getAlpha()));
        }
    }
}

void KnobImages::markForRender (std::initializer_list<int> which)
{
    for (auto layer : which)
    {
        layers[(size_t) layer].needsRender = true;
        // -1 never equals a result of frameIndexFor, so the next paint must make the frame again.
        // The body depends on this, because its check in paintBodyAndHighlights does not look at
        // needsRender.
        if (layer == body || layer == rotatingHighlights)
            layers[(size_t) layer].frameIndex = -1;
    }
}

void KnobImages::refreshSVGs (bool force)
{
    // The track's source stands for all four: without force the drawings are parsed once, and
    // later calls only renew the working copies.
    if (layers[track].source == nullptr || force)
    {
        // The order must match the Layer enum, since the position here is used as the layer index.
        const std::array<std::pair<const char*, int>, 4> resources{{
            {CommonBinaryData::knob_track_svg, CommonBinaryData::knob_track_svgSize},
            {CommonBinaryData::knob_svg, CommonBinaryData::knob_svgSize},
            {CommonBinaryData::knob_highlights_svg, CommonBinaryData::knob_highlights_svgSize},
            {CommonBinaryData::knob_highlights_rot_svg, CommonBinaryData::knob_highlights_rot_svgSize},
        }};

        for (size_t i = 0; i < resources.size(); ++i)
        {
            if (auto parsed = parseResource (resources[i].first, resources[i].second))
            {
                layers[i].source = std::move (parsed);
                layers[i].needsRender = true;
            }
        }
    }

    for (auto& layer : layers)
    {
        if (layer.source != nullptr)
        {
            layer.drawable = layer.source->createCopy();
            layer.needsRender = true;
        }
    }

    auto& bodyLayer = layers[body];
    if (bodyLayer.drawable == nullptr)
        return;

    const auto size = SharedKnobCache::frameSize;
    if (bodyLayer.image.getWidth() != size || bodyLayer.image.getHeight() != size)
        bodyLayer.image = blankImage (size, size);
    // drawWithin paints over what is there, so without clearing, a second refresh would thicken
    // the soft edges.
    bodyLayer.image.clear (bodyLayer.image.getBounds());
    {
        juce::Graphics g (bodyLayer.image);
        bodyLayer.drawable->drawWithin (g, {0.0f, 0.0f, (float) size, (float) size}, juce::RectanglePlacement::centred,
                                        1.0f);
    }
    cache->build (bodyLayer.image, startAngle, angleRange);
    bodyLayer.frameIndex = -1; // the tint must be made again for the new colour
}

void KnobImages::ensureImageSize (KnobLayer& layer)
{
    const auto w = juce::jmin (knobWidth, 120), h = juce::jmin (knobHeight, 120);
    if (layer.image.getWidth() != w || layer.image.getHeight() != h)
        layer.image = blankImage (w, h);
    layer.image.clear (layer.image.getBounds());
}

// The image takes its size from knobWidth and knobHeight, so updateSize has to come first. The
// body has no branch here, as its pixels come from the shared frames.
void KnobImages::paint_render_layer (int index, juce::Rectangle<float> area, float angle, juce::Colour colour)
{
    auto& layer = layers[(size_t) index];
    // needsRender stays set, so a later paint tries again once there is a drawable.
    if (layer.drawable == nullptr)
        return;

    ensureImageSize (layer);
    {
        juce::Graphics g (layer.image);
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);

        if (index == track)
        {
            layer.outline = layer.drawable->getOutlineAsPath();
            // Keeps the proportions, centred across and touching the top of the area; spare height
            // is left at the bottom.
            const auto placement =
                juce::RectanglePlacement (juce::RectanglePlacement::xMid | juce::RectanglePlacement::yTop);
            const auto transform = placement.getTransformToFit (layer.outline.getBounds(), area);
            // The fill lies under the drawing and passes through the tint below, so only the
            // brightness and alpha of the shade survive.
            g.setColour (shadeColour);
            g.fillPath (layer.outline, transform);
            layer.drawable->draw (g, 1.0f, transform);
        }
        else if (index == highlights)
        {
            // Rendered at its own size, turned towards the light, then fitted into the inner square.
            const auto bounds = layer.drawable->getDrawableBounds();
            auto temporary = blankImage ((int) std::ceil (bounds.getWidth()), (int) std::ceil (bounds.getHeight()));
            {
                juce::Graphics tg (temporary);
                const auto c = temporary.getBounds().toFloat().getCentre();
                tg.addTransform (juce::AffineTransform::rotation (angle, c.x, c.y));
                layer.drawable->drawWithin (tg, temporary.getBounds().toFloat(), juce::RectanglePlacement::centred,
                                            1.0f);
            }
            g.drawImage (temporary, area, juce::RectanglePlacement::centred);
        }
        else if (index == rotatingHighlights)
        {
            // Scaled by the body's bounds rather than its own, so the highlight keeps its
            // proportion to the body: with a body 80 wide in an area of 40, a highlight 20 wide
            // becomes 10.
            const auto bodyBounds = layers[body].drawable != nullptr ? layers[body].drawable->getDrawableBounds()
                                                                     : layer.drawable->getDrawableBounds();
            const auto sx = (float) nearest (area.getWidth()) / bodyBounds.getWidth();
            const auto sy = (float) nearest (area.getHeight()) / bodyBounds.getHeight();
            // The order matters: scaled and moved into place first, then turned about the area's
            // centre, the same point the body turns about.
            const auto transform = juce::AffineTransform::scale (sx, sy)
                                       .translated (area.getX(), area.getY())
                                       .rotated (angle, area.getCentreX(), area.getCentreY());
            layer.drawable->draw (g, 1.0f, transform);
        }
    }

    tint (layer.image, colour);
    layer.needsRender = false;
}

// Both paint methods call this first; whichever meets the new size marks the layers for the other
// as well.
void KnobImages::updateSize (int width, int height)
{
    // A new size needs every layer again, and a body frame of the new size.
    if (width == knobWidth && height == knobHeight)
        return;

    knobWidth = width;
    knobHeight = height;
    markForRender ({track, body, highlights, rotatingHighlights});
}

void KnobImages::paintTrack (juce::Graphics& g, int width, int height, juce::Colour darkColour, juce::Colour shade)
{
    updateSize (width, height);
    // The shade is baked into the track image but is not part of the layer's colour key, so it
    // needs its own comparison.
    if (shade != shadeColour)
    {
        shadeColour = shade;
        layers[track].needsRender = true;
    }
    if (layers[track].needsRender || layers[track].colour != darkColour.getARGB())
    {
        layers[track].colour = darkColour.getARGB();
        paint_render_layer (track, knobSquare (width, height), 0.0f, darkColour);
    }
    g.drawImageAt (layers[track].image, 0, 0);
}

void KnobImages::paintBodyAndHighlights (juce::Graphics& g, int width, int height, float value, juce::Colour knobColour,
                                         float lightAngle)
{
    updateSize (width, height);
    const auto inner = innerSquare (width, height);
    const auto angle = angleFor (value);
    const auto k = frameIndexFor (angle);

    auto& bodyLayer = layers[body];
    if (cache->built && (k != bodyLayer.frameIndex || bodyLayer.colour != knobColour.getARGB()))
    {
        const auto& frame = cache->frames[(size_t) k];
        const auto size = nearest (inner.getWidth());
        // juce::Image objects share their pixels when assigned, so at exactly 80 pixels a real
        // copy is needed: tinting the frame itself would colour it for every knob in the process.
        bodyLayer.tinted =
            size == SharedKnobCache::frameSize
                ? frame.createCopy()
                : frame.rescaled (juce::jmax (1, size), juce::jmax (1, size), juce::Graphics::highResamplingQuality);
        tint (bodyLayer.tinted, knobColour);
        bodyLayer.frameIndex = k;
        bodyLayer.colour = knobColour.getARGB();
    }
    if (bodyLayer.tinted.isValid())
        g.drawImageAt (bodyLayer.tinted, nearest (inner.getX()), nearest (inner.getY()));

    auto& light = layers[highlights];
    if (light.needsRender || light.colour != knobColour.getARGB() || lightAngle != lastLightAngle)
    {
        light.colour = knobColour.getARGB();
        lastLightAngle = lightAngle;
        paint_render_layer (highlights, inner, lightAngle, knobColour);
    }
    g.drawImageAt (light.image, 0, 0);

    auto& turning = layers[rotatingHighlights];
    // Rendered again only when the frame changes, so the highlight steps together with the body;
    // value changes within one frame cost no rendering.
    if (turning.needsRender || turning.frameIndex != k || turning.colour != knobColour.getARGB())
    {
        turning.frameIndex = k;
        turning.colour = knobColour.getARGB();
        paint_render_layer (rotatingHighlights, inner, angle, knobColour);
    }
    g.drawImageAt (turning.image, 0, 0);
}
