/*
 * Shows a picture given by web address, absolute path or file, and an animated line of dots while
 * a download runs. loadPicture fills image at a size suited to the box, resized derives
 * scaledImage from it, and paint only reads the two, so whoever changes the picture must call
 * resized and then repaint. A web picture not yet on disk is requested from api, whose change
 * message leads to changeListenerCallback and from there to loadPicture.
 */
#include "ui/ImageBox.h"

#include "core/SafeImageLoading.h"
#include "online/DownloadPaths.h"

#include <cmath>

namespace
{
// The extension includes its dot; case does not matter.
bool isImageFile (const juce::File& file)
{
    const auto ext = file.getFileExtension();
    return ext.equalsIgnoreCase (".jpg") || ext.equalsIgnoreCase (".jpeg") || ext.equalsIgnoreCase (".png");
}
} // namespace

ImageBox::ImageBox()
{
    setInterceptsMouseClicks (false, false);
    api.addChangeListener (this);
}

ImageBox::~ImageBox() { api.removeChangeListener (this); }

// Lets the old picture swell and dissolve. The animation works on a snapshot of the box, so this
// must be called before the picture is replaced.
void ImageBox::fadeStep()
{
    if (!fade)
        return;

    const auto b = getBounds();
    // Grows by a tenth on each side about the centre: 200 by 100 at (50, 50) becomes 240 by 120 at
    // (30, 40).
    const auto grown = b.withX (b.getX() - b.getWidth() / 10)
                           .withWidth (b.getWidth() + 2 * (b.getWidth() / 10))
                           .withY (b.getY() - b.getHeight() / 10)
                           .withHeight (b.getHeight() + 2 * (b.getHeight() / 10));
    animator.animateComponent (this, grown, 0.0f, 2000, true, 0.0, 1.0);
}

// Tells how many real pixels a picture needs to look sharp in the component. The highest scale
// among the displays is used, so moving the window to a finer monitor needs no new load: 300 by
// 200 at scale 2 asks for 600 by 400.
juce::Point<int> ImageBox::viewPixels (const juce::Component& component)
{
    float scale = 1.0f;
    juce::Rectangle<int> largest{1920, 1080};
    for (const auto& display : juce::Desktop::getInstance().getDisplays().displays)
    {
        scale = juce::jmax (scale, (float) display.scale);
        // Display areas are compared in physical pixels, and as 64-bit products so that large ones
        // cannot overflow.
        const auto area = (display.totalArea.toDouble() * display.scale).toNearestInt();
        if (area.getWidth() * (juce::int64) area.getHeight() > largest.getWidth() * (juce::int64) largest.getHeight())
            largest = area;
    }

    scale *= juce::jmax (1.0f, juce::Component::getApproximateScaleFactorForComponent (&component));
    // Before layout there is no size to go by, so the largest display is assumed, with 1920 by
    // 1080 as the starting point.
    if (component.getWidth() <= 0 || component.getHeight() <= 0)
        return {largest.getWidth(), largest.getHeight()};
    return {juce::roundToInt (component.getWidth() * scale), juce::roundToInt (component.getHeight() * scale)};
}

void ImageBox::loadPicture (const juce::File& file)
{
    const auto pixels = viewPixels (*this);
    auto loaded = cantrel::loadImageForView (file, pixels.x, pixels.y, cantrel::ImageFit::cover);
    image = loaded.image;
    // The file is remembered only if it could be read, since resized may load it again; a failed
    // load leaves no picture and no file.
    pictureFile = image.isValid() ? file : juce::File();
    pictureReduced = loaded.reduced;
}

void ImageBox::clearPicture()
{
    image = {};
    pictureFile = juce::File();
    pictureReduced = false;
}

void ImageBox::setImageURL (juce::String url)
{
    // The same text again does nothing: no fade, no second request.
    if (url == imageURL)
        return;
    imageURL = url;

    if (url.isEmpty())
    {
        fadeStep();
        clearPicture();
    }
    else if (juce::URL::isProbablyAWebsiteURL (url))
    {
        fadeStep();
        // An earlier download is used straight from disk. Otherwise the box is emptied after the
        // request, and paint can show the dots until the reply comes.
        const auto file = getLocalFileForDownload (juce::URL (url));
        if (file != juce::File() && file.existsAsFile())
        {
            loadPicture (file);
        }
        else
        {
            api.getImageAtUrl (url);
            clearPicture();
        }
    }
    else if (juce::File::isAbsolutePath (url))
    {
        fadeStep();
        loadPicture (juce::File (url));
    }

    resized();
    repaint();
}

void ImageBox::setImageFile (juce::File file)
{
    loadPicture (file);
    resized();
    repaint();
}

void ImageBox::resized()
{
    const auto w = getWidth(), h = getHeight();

    // Grown past what the reduced picture covers: read it again for the new size.
    if (pictureReduced && w > 0 && h > 0)
        if (const auto pixels = viewPixels (*this); pixels.x > image.getWidth() || pixels.y > image.getHeight())
            loadPicture (pictureFile);

    if (image.isValid() && w > 0 && h > 0)
    {
        // Matches the shorter sides: 800 by 400 in a box of 200 by 100 scales by 0.25 to 200 by
        // 100. Cutting to whole pixels could reach 0, hence the minimum of 1.
        const auto scale = (float) juce::jmin (w, h) / (float) juce::jmin (image.getWidth(), image.getHeight());
        scaledImage = image.rescaled (juce::jmax (1, (int) ((float) image.getWidth() * scale)),
                                      juce::jmax (1, (int) ((float) image.getHeight() * scale)),
                                      juce::Graphics::mediumResamplingQuality);
    }
    else if (scaledImage.isValid())
    {
        scaledImage = {};
    }
}

void ImageBox::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &api)
    {
        if (api.getResponses().size() > 9)
            api.removeOldResponses();

        for (const auto& reply : api.getResponses())
        {
            // Replies that are no file, or whose text is not the absolute path of an image, are
            // passed over and stay in the list.
            if (!reply.isFileReply())
                continue;
            const juce::File file (reply.text);
            if (juce::File::isAbsolutePath (reply.text) && isImageFile (file))
            {
                loadPicture (file);
                api.removeResponse (reply);
            }
        }
    }

    // Done even when no picture arrived, which also brings the dots up to date.
    resized();
    repaint();
}

juce::String ImageBox::loadingDots (int millisecondOfSecond)
{
    // Three steps a second: two dots from 0 ms, three from 334, four from 668.
    const auto n = juce::jlimit (0, 2, millisecondOfSecond / 334);
    return ".." + juce::String::repeatedString (".", n);
}

void ImageBox::paint (juce::Graphics& g)
{
    const auto w = getWidth(), h = getHeight();
    g.fillAll (findColour (StyleColourIds::tone1));

    // scaledImage tells whether there is something to show, but only mode 1 draws it, repeating it
    // from the top left corner. Modes 0 and 3 draw the full image, the first filling the box with
    // the proportions kept, the second stretched. Another mode leaves the background.
    if (scaledImage.isValid())
    {
        if (displayMode == 1)
        {
            g.setFillType (juce::FillType (scaledImage, juce::AffineTransform()));
            g.fillRect (0, 0, w, h);
        }
        else if (displayMode == 0)
        {
            g.drawImageWithin (image, 0, 0, w, h,
                               juce::RectanglePlacement::centred | juce::RectanglePlacement::fillDestination);
        }
        else if (displayMode == 3)
        {
            g.drawImageWithin (image, 0, 0, w, h, juce::RectanglePlacement::stretchToFit);
        }
    }
    else if (api.isThreadRunning() || api.getNumRunningDownloads() > 0)
    {
        const auto ms = juce::Time::getCurrentTime().getMilliseconds();
        const auto n = ms / 334;
        g.setColour (findColour (StyleColourIds::text).withMultipliedBrightness (0.7f + (float) n * 0.2f / 3.0f));
        g.setFont (juce::Font (20.0f));
        g.drawText (loadingDots (ms), 0, 0, w, 2 * h / 3, juce::Justification::centred, true);
    }

    if (showOutline && w >= 8 && h >= 8)
        paintGradientFrame (g, *this);

    if (showVignette)
    {
        // A radial shade, a quarter opaque in the middle and solid from the distance of the point
        // at seven eighths of width and height.
        const auto c = findColour (StyleColourIds::text).withRotatedHue (0.5f).withBrightness (0.1f);
        g.setGradientFill (juce::ColourGradient (c.withAlpha (0.25f), (float) (w / 2), (float) (h / 2), c,
                                                 (float) (7 * w / 8), (float) (7 * h / 8), true));
        g.fillAll();
    }

    // A soft highlight that moves round the box as the box moves across its monitor.
    const auto light = findColour (StyleColourIds::tone2).interpolatedWith (juce::Colours::white, 0.33f);
    const auto centre = getScreenBounds().getCentre();
    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForPoint (centre);
    const auto mx = display != nullptr ? display->totalArea.getCentreX() : centre.x;
    // The angle from the top centre of the monitor to the box. Adding pi turns it round, so the
    // light lies towards that point: straight above for a box in the middle, up and to the left
    // for one on the right.
    const auto a = std::atan2 ((float) (centre.x - mx), (float) -centre.y);
    // For a box of 200 by 100 this is 62.5, which puts a light straight above at y = 50 - 62.5 =
    // -12.5, just outside.
    const auto r = 1.25f * (float) juce::jmin (w / 2, h / 2);
    const auto r2 = 0.9f * (float) juce::jmax (w / 2, h / 2);
    const auto x0 = (float) (w / 2) + std::sin (a + juce::MathConstants<float>::pi) * r;
    const auto y0 = (float) (h / 2) - std::cos (a + juce::MathConstants<float>::pi) * r;
    juce::ColourGradient highlight (light.withAlpha (0.05f), x0, y0,
                                    light.withAlpha (0.05f).withBrightness (0.0f).withRotatedHue (0.2f), x0 + r2,
                                    y0 + r2, true);
    highlight.addColour (0.4, light.withAlpha (0.0f).withRotatedHue (0.1f));
    highlight.addColour (0.6, light.withAlpha (0.0f).withRotatedHue (0.15f));
    g.setGradientFill (highlight);
    g.fillAll();
}

void ImageBox::paintGradientFrame (juce::Graphics& g, juce::Component& c)
{
    const auto w = c.getWidth(), h = c.getHeight();
    auto top = c.findColour (StyleColourIds::tone2).withMultipliedBrightness (0.5f);
    // The hue shifts slightly with the width: 1500 pixels turn it by 0.1.
    auto bottom = c.findColour (StyleColourIds::tone1).withRotatedHue ((float) w / 15000.0f);
    if (c.isMouseOverOrDragging (true))
    {
        top = top.withMultipliedBrightness (1.2f);
        bottom = bottom.withMultipliedBrightness (1.25f);
    }
    // Hover and focus multiply: with both, bottom gets 1.25 * 1.5 = 1.875 times its brightness,
    // capped at full. Both tests include child components.
    if (c.hasKeyboardFocus (true))
    {
        bottom = bottom.withMultipliedBrightness (1.5f);
        top = top.withMultipliedBrightness (1.4f);
    }
    g.setGradientFill (juce::ColourGradient (top, 0.0f, 0.0f, bottom, 0.0f, (float) h, false));
    g.drawRect (0, 0, w, h, 2);
}
