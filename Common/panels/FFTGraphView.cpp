/*
 * Turns analyser spectra into a fading picture on a render thread and draws the latest finished
 * picture on the message thread. Each pass adopts a newly posted size, copies a spectrum, updates
 * the held peaks, builds an outline and adds it to a private trail image. The trail is then copied
 * into the back one of two images, and the front index flips under the lock, so painting finds an
 * image and an outline from the same pass. Sizes, fade and mode cross between the threads as
 * atomics, gradients under the lock.
 */
#include "panels/FFTGraphView.h"

#include "core/ThreadNames.h"
#include "effects/FFTProcessor.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int passIntervalMs = 20;
constexpr int smallestImage = 20, largestImage = 1024;
constexpr int fewestBands = 128, mostBands = 512;
constexpr juce::uint32 activeWithinMs = 100;

int imageSideFor (int displaySide)
{
    // Half the display side, kept within 20 to 1024: 30 gives 20, 300 gives 150 and 3000 gives
    // 1024.
    return displaySide < 2 * smallestImage ? smallestImage : juce::jmin (displaySide / 2, largestImage);
}

juce::Image makeImage (int w, int h) { return juce::Image (juce::Image::ARGB, w, h, true); }

/** The gradient with its end points at x = 0 and x = 1 on the axis: the shape that every width scales. */
juce::ColourGradient normalised (juce::ColourGradient gradient)
{
    gradient.point1 = {0.0f, 0.0f};
    gradient.point2 = {1.0f, 0.0f};
    gradient.isRadial = false;
    return gradient;
}
} // namespace

juce::ColourGradient buildSpectrumGradient()
{
    const auto base = juce::Colours::purple.withSaturation (0.7f).withBrightness (0.65f);
    juce::ColourGradient gradient (base.withAlpha (0.0f), 0.0f, 0.0f, base.withRotatedHue (0.95f).withAlpha (0.0f),
                                   500.0f, 0.0f, false);
    // Each stop's hue is rotated by the same fraction as its position, so the colours run evenly
    // across. The 500 units of width above vanish when the view normalises the gradient.
    for (const auto stop : {0.2f, 0.4f, 0.6f, 0.8f})
        gradient.addColour (stop, base.withRotatedHue (stop));
    return gradient;
}

//==============================================================================
FFTGraphView::FFTGraphView (FFTProcessor* p)
    : juce::Thread (ThreadNames::fftRender)
    , options (p)
    , processor (p)
    , gradientShape (normalised (buildSpectrumGradient()))
{
    // Paired with removeViewer in the destructor, so the processor's viewer count stays balanced.
    if (processor != nullptr)
        processor->addViewer();

    // Started from the message loop, not here: an owner still under construction must not be rendered for.
    juce::WeakReference<FFTGraphView> weak (this);
    juce::MessageManager::callAsync (
        [weak]
        {
            // The view may be gone, or on its way out, by the time this message runs.
            if (auto* view = weak.get(); view != nullptr && !view->isThreadRunning() && !view->stopRequested.load())
                view->startThread();
        });
}

FFTGraphView::~FFTGraphView()
{
    // The flag is raised before the wait so that a running pass ends the loop. The thread must
    // have stopped before the members it renders into are destroyed.
    stopRequested.exchange (true);
    stopThread (2000);
    masterReference.clear();

    if (processor != nullptr)
        processor->removeViewer();
}

int FFTGraphView::getBandCount() const noexcept
{
    // Uses the same clamp as adoptPostedSize. The posted size has defaults, so only the version
    // tells whether a real size has been set.
    return sizeVersion.load() == 0 ? 0 : juce::jlimit (fewestBands, mostBands, getImageWidth());
}

void FFTGraphView::setSize (int width, int height)
{
    // The size is stored before the version is raised, so a render thread that sees the new
    // version also finds the new size. Packing all four sides into one value means no reader can
    // combine an old width with a new height. Each side has 16 bits, so it must lie within 0 to
    // 65535.
    postedSize.exchange (pack (width, height, imageSideFor (width), imageSideFor (height)));
    sizeVersion.fetch_add (1, std::memory_order_acq_rel);
}

void FFTGraphView::setGradient (juce::ColourGradient gradient)
{
    const juce::ScopedLock sl (lock);
    gradientShape = normalised (std::move (gradient));
}

void FFTGraphView::setHighlight (juce::Colour colour, float centre, float halfWidth)
{
    if (options.colourMode != 2)
        return;

    const auto base = colour.withMultipliedSaturation (0.33f).withMultipliedBrightness (0.5f);
    // The end points carry the band's position: centre 0.5 and half width 0.1 give 0.4 and 0.6,
    // with the full colour halfway. Passing this through normalised would stretch the band over
    // the whole width.
    juce::ColourGradient highlight (base, centre - halfWidth, 0.0f, base, centre + halfWidth, 0.0f, false);
    highlight.addColour (0.5, colour);

    const juce::ScopedLock sl (lock);
    gradientShape = highlight;
}

void FFTGraphView::setFadeMultiple (float multiple) { fadeMultiple.store (multiple); }

juce::ColourGradient FFTGraphView::spreadGradient (const juce::ColourGradient& shape, float width) const
{
    // Works on a copy and takes no lock itself; callers that pass gradientShape hold the lock.
    auto gradient = shape;
    gradient.point1 = {shape.point1.x * width, 0.0f};
    gradient.point2 = {shape.point2.x * width, 0.0f};
    return gradient;
}

juce::ColourGradient FFTGraphView::getRenderGradient() const
{
    const juce::ScopedLock sl (lock);
    return spreadGradient (gradientShape, (float) getImageWidth());
}

juce::ColourGradient FFTGraphView::getDisplayGradient() const
{
    const juce::ScopedLock sl (lock);
    return spreadGradient (gradientShape, (float) getDisplayWidth());
}

juce::Image FFTGraphView::getFrontImage() const
{
    const juce::ScopedLock sl (lock);
    const auto& image = frontImages[(size_t) frontIndex.load()];
    // A plain juce::Image copy shares its pixels, and the render thread later clears and redraws
    // this buffer. The caller therefore gets pixels of its own.
    return image.isValid() ? image.createCopy() : juce::Image();
}

juce::Path FFTGraphView::getFrontOutline() const
{
    const juce::ScopedLock sl (lock);
    return outlines[(size_t) frontIndex.load()];
}

//==============================================================================
void FFTGraphView::run()
{
    while (!threadShouldExit() && !stopRequested.load())
    {
        // Stopping the thread wakes this wait early, and the second test then prevents one more
        // pass.
        wait (passIntervalMs);
        if (threadShouldExit() || stopRequested.load())
            break;
        renderPass();
    }
}

float FFTGraphView::holdPeak (float current, float held, bool difference) noexcept
{
    // A held 3.0 with a current 2.0 becomes 2.75. A NaN in current fails the comparison, so the
    // band simply decays.
    if (!difference)
        return current > held ? current : juce::jmax (held - 0.25f, 0.0f);

    // In difference mode the larger magnitude wins whatever its sign: -6 replaces a held 4, while
    // 0.5 against a held -1 lets it move to -0.75.
    if (std::abs (current) > std::abs (held))
        return current;
    if (held > 0.0f)
        return juce::jmax (held - 0.25f, 0.0f);
    if (held < 0.0f)
        return juce::jmin (held + 0.25f, 0.0f);
    return 0.0f;
}

void FFTGraphView::adoptPostedSize()
{
    const auto version = sizeVersion.load (std::memory_order_acquire);
    if (version == appliedVersion)
        return;

    appliedVersion = version;
    // Several sizes posted since the last pass collapse into the newest one. A size posted after
    // the version was read is picked up again on the next pass, because the versions then differ.
    const auto size = postedSize.load();
    const auto w = unpack (size, 2), h = unpack (size, 3);
    renderImage = makeImage (w, h);

    const auto bands = (size_t) juce::jlimit (fewestBands, mostBands, w);
    // The bands follow the image width, so the held peaks restart from zero after each new size.
    spectrum.assign (bands, 0.0f);
    peaks.assign (bands, 0.0f);
    current.assign (bands, 0.0f);

    // Only the images and outlines are shared with painting; the trail image and the band arrays
    // belong to this thread and need no lock.
    const juce::ScopedLock sl (lock);
    for (auto& image : frontImages)
        image = makeImage (w, h);
    for (auto& outline : outlines)
        outline.clear();
}

void FFTGraphView::buildOutline (juce::Path& path, int w, int h, bool difference) const
{
    path.clear();
    // Two empty sub-paths pin the outline's bounds to the top edge, whatever the levels.
    path.startNewSubPath (0.0f, 0.0f);
    path.startNewSubPath (0.0f, 1.0f);

    const auto n = peaks.size();
    const auto low = differenceLow.load();
    const auto range = differenceHigh.load() - low;
    auto opened = false;

    for (size_t j = 0; j < n; ++j)
    {
        const auto peak = peaks[j];
        if (!std::isfinite (peak))
            continue;

        // With h = 100, a normal peak of 4 lands at y = 49 and a peak of 0 at 99. In difference
        // mode with -24 to 24, a peak of 12 lands at 25 and 0 at the middle, 50.
        const auto y = difference ? (1.0f - (peak - low) / range) * (float) h : (0.99f - peak / 8.0f) * (float) h;
        if (!opened)
        {
            // The shape opens at the bottom left and ends at the bottom right, so filling it
            // covers the area under the curve. If the first bands are not finite, the first finite
            // level is carried back to x = 0.
            path.startNewSubPath (0.0f, (float) h);
            path.lineTo (0.0f, y);
            opened = true;
        }
        path.lineTo ((float) j / (float) n * (float) w, y);
    }

    path.lineTo ((float) w, (float) h);
}

void FFTGraphView::stepActivity()
{
    // Signed 64-bit arithmetic matters here: a block stamped just after the clock was read gives a
    // small negative number, which counts as active, instead of wrapping to a huge one.
    const auto sinceLastBlock =
        (juce::int64) juce::Time::getMillisecondCounter() - (juce::int64) processor->lastBlockMs.load();

    if (sinceLastBlock <= (juce::int64) activeWithinMs)
    {
        audioActive.exchange (true);
        // With a maximum of 100, the trail reaches full strength in 10 passes and takes 20 to die
        // away.
        if (activity < activityMaximum)
            activity = juce::jlimit (0.0f, activityMaximum, activity + 10.0f);
    }
    else
    {
        audioActive.exchange (false);
        if (activity > 0.0f)
            activity = juce::jlimit (0.0f, activityMaximum, activity - 5.0f);
    }
}

void FFTGraphView::renderPass()
{
    if (processor == nullptr)
        return;

    adoptPostedSize();

    // Only this thread changes the front index, so it stays valid through the pass without the
    // lock.
    const auto front = frontIndex.load();
    const auto n = (int) spectrum.size();
    // Before the first setSize nothing has been adopted, and the pass ends here with no image and
    // no bands.
    if (!renderImage.isValid() || renderImage.getWidth() < smallestImage || renderImage.getHeight() < smallestImage
        || n == 0)
        return;

    // Waits for a quarter of a window of new samples: with an FFT size of 4096, 1024 must be
    // ready. Otherwise the last picture stays.
    if (processor->getNumReadyInQueue() < processor->getFFTSize() / 4)
        return;

    const auto difference = differenceMode.load();
    {
        // The analyser's result array is shared with its other readers: copy it before letting go.
        const juce::ScopedLock sl (processor->getAnalysisLock());
        const auto* values = difference ? processor->getMelDiffSpec (n) : processor->getMelSpectrum (n, true);
        std::copy (values, values + n, spectrum.begin());
    }
    current = spectrum;

    for (size_t i = 0; i < peaks.size(); ++i)
        peaks[i] = holdPeak (current[i], peaks[i], difference);

    const auto w = renderImage.getWidth(), h = renderImage.getHeight();
    // Built into the back slot without the lock, since painting reads only the front one.
    auto& outline = outlines[(size_t) (1 - front)];
    buildOutline (outline, w, h, difference);

    const auto bounds = outline.getBounds();
    if (bounds.getWidth() == 0.0f || bounds.getHeight() == 0.0f)
        return;

    stepActivity();

    // The trail fades by a slightly random amount each frame and drifts up and to the right.
    const auto r = trailRandom.nextFloat();
    // The cap of 0.98 makes the old picture lose some alpha on each frame, even when the fade
    // multiple is set to 1 or more. With 0.9 the factor varies between 0.9 and 0.98.
    renderImage.multiplyAllAlphas (juce::jmin (fadeMultiple.load() + 0.1f * r, 0.98f));
    // Integer division: images narrower than 200 do not drift, 320 moves by 1 pixel and 1024 by 5.
    if (const auto drift = w / 200; drift > 0)
        renderImage.moveImageSection (drift, -drift, 0, 0, w, h);
    if (!audioActive.load())
        renderImage.desaturate();

    juce::ColourGradient fill;
    {
        // The gradient is copied under the lock so that the slower drawing can run outside it.
        const juce::ScopedLock sl (lock);
        fill = spreadGradient (gradientShape, (float) w);
    }

    if (const auto ratio = activity / activityMaximum; ratio > 0.0f)
    {
        juce::Graphics g (renderImage);
        g.setGradientFill (fill);
        if (difference)
        {
            // The opacity is set after the gradient, because setting a fill replaces the whole
            // brush. It is kept low since successive frames add up in the trail.
            g.setOpacity (0.1f * ratio);
            g.strokePath (outline,
                          juce::PathStrokeType (1.2f, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
        }
        else
        {
            g.setOpacity (0.075f * ratio);
            g.fillPath (outline);
        }
    }

    const juce::ScopedLock sl (lock);
    if (auto& back = frontImages[(size_t) (1 - front)]; back.isValid())
    {
        // The pixels are drawn across rather than the image assigned, which would make both share
        // one buffer and let the next pass alter what is on display.
        back.clear (back.getBounds());
        juce::Graphics g (back);
        g.setOpacity (1.0f);
        g.drawImageAt (renderImage, 0, 0);
    }
    frontIndex.exchange (1 - front);
    // Counted after the flip, so whoever sees the number move finds the new picture in front.
    ++picturesFinished;
}

//==============================================================================
void FFTGraphView::paintOn (juce::Graphics& g)
{
    const auto dw = getDisplayWidth(), dh = getDisplayHeight();
    if (dw < 50 || dh < 50 || getImageWidth() < smallestImage || getImageHeight() < smallestImage)
        return;

    // Held while drawing, so the render thread can neither flip the pair nor replace it for a new
    // size in the meantime.
    const juce::ScopedLock sl (lock);
    const auto front = (size_t) frontIndex.load();
    const auto& image = frontImages[front];
    if (!image.isValid())
        return;

    // The image and its outline were made together: scale by the size they were made at.
    const auto iw = image.getWidth(), ih = image.getHeight();
    g.setOpacity (1.0f);
    // After a resize this may still be a picture of the former size, stretched until the next one
    // is finished.
    g.drawImage (image, 0, 0, dw, dh, 0, 0, iw, ih);

    if (const auto& outline = outlines[front]; !outline.isEmpty())
    {
        // Restores the transform afterwards, so the owner's later drawing is not scaled.
        const juce::Graphics::ScopedSaveState state (g);
        g.addTransform (juce::AffineTransform::scale ((float) dw / (float) iw, (float) dh / (float) ih));
        // Under the scale the display's gradient is laid in image coordinates: it spans the display's width.
        g.setGradientFill (spreadGradient (gradientShape, (float) iw));
        g.setOpacity (0.85f);
        g.strokePath (outline, juce::PathStrokeType (1.2f, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
    }
}
