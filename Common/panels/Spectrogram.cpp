/*
 * Keeps a picture of analysed FFT frames between paints and adds only the columns it still lacks.
 * paint() walks nextColumn round the ring up to the history's current frame; for the frames it
 * passes, drawColumn() asks getSpectralDataForY() for one value per pixel row and writes the
 * colours into the image. hasNewFrame() compares the same nextColumn with the current frame, so it
 * asks for repaints until a paint has caught up. The image is then stretched to the component, and
 * cursor, grid, shine and bevels are drawn over it afresh.
 */
#include "panels/Spectrogram.h"

#include "core/SharedConstants.h"
#include "effects/FFT_History.h"
#include "ui/Shine.h"

#include <cmath>

namespace
{
constexpr int tallestImage = 720;

// The last argument clears the pixels, so columns not drawn yet stay transparent and show the
// background gradient.
juce::Image makeImage (int w, int h) { return juce::Image (juce::Image::ARGB, w, h, true); }

/** The value at index, 0 beyond the array. */
float elementAt (const juce::Array<float>& values, int index)
{
    return index >= 0 && index < values.size() ? values.getUnchecked (index) : 0.0f;
}
} // namespace

Spectrogram::Spectrogram (FFT_History* h)
    : history (h)
{
    int bins = 512;
    if (history != nullptr)
    {
        const juce::ScopedLock sl (history->getFrameLock());
        // Half the frame size gives the rows: a frame of 2048 gives 1024, which the cap below cuts
        // to 720. Without frames the 512 stands.
        if (auto* frame = history->getNumFrames() > 0 ? history->getFrame (0) : nullptr)
            bins = juce::jmax (1, frame->getSize() / 2);
    }
    image = makeImage (1000, juce::jmin (bins, tallestImage));

    const char* modes[] = {"FFT Mag", "FFT Phase", "FFT Change", "Mel FFT", "Mel Change", "MFCC", "MFCC Change"};
    // Ids start at 1 because a ComboBox uses 0 for "nothing selected"; getSpectralDataForY()
    // compares these ids, so the order of the names matters.
    for (int i = 0; i < 7; ++i)
        modeBox.addItem (modes[i], i + 1);
    modeBox.setSelectedId (1, juce::dontSendNotification);
    modeBox.onChange = [] {};
    addChildComponent (modeBox);

    setColour (juce::TextButton::buttonColourId, juce::Colours::white);
    setInterceptsMouseClicks (true, true);
    setOpaque (true);
}

Spectrogram::~Spectrogram() = default;

void Spectrogram::resized()
{
    if (getWidth() > 20 && getHeight() > 20 && history != nullptr)
    {
        const auto count = history->getNumFrames();
        const auto height = juce::jmin (getHeight(), tallestImage);
        if (image.getWidth() != count || image.getHeight() != height)
            image = makeImage (juce::jmax (count, 10), height);
    }
    modeBox.setBounds (4, 4, 100, 20);
}

// Takes no lock itself: the caller holds the history's frame lock, as drawColumn() does.
float Spectrogram::getSpectralDataForY (FFT_Frame* frame, float y)
{
    if (frame == nullptr)
        return 0.0f;

    const auto mode = modeBox.getSelectedId();
    if (mode >= 1 && mode <= 3)
    {
        // The bin of the row's frequency: f = k × rate / N, up to the Nyquist bin.
        const auto hz = AudioSpectrumMel.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, y));
        auto rate = sharedData->getInternalSampleRate();
        // Avoids a division by zero below while no sample rate is known.
        if (rate <= 0.0f)
            rate = 44100.0f;
        const auto n = frame->getSize();
        // With n = 2048 and a rate of 44100, 1000 Hz gives 46.4, so bin 46.
        const auto bin = juce::roundToInt (hz * (float) n / rate);
        if (bin < 0 || bin > n / 2 || bin >= frame->bins.size())
            return 0.0f;

        const auto& b = frame->bins.getReference (bin);
        if (mode == 1)
            return b.magnitude;
        // The phase of a nearly silent bin says little, so it shows as 0. Adding 1 keeps
        // deviations down to -1 from turning negative, which drawColumn() would treat as "keep the
        // row above".
        if (mode == 2)
            return b.magnitude > 0.01f ? b.phaseDeviation + 1.0f : 0.0f;
        return b.magnitudeChange;
    }

    const auto& values = mode == 5 ? frame->melChange : mode == 6 ? frame->mfcc : frame->melSpectrum;
    // With 40 values, y = 0.5 reads value 20. The top row has y = 1, whose index equals the size;
    // elementAt() turns that into 0.
    const auto v = elementAt (values, (int) ((float) values.size() * y));
    return mode == 6 ? v * 0.25f : v;
}

void Spectrogram::drawColumn (int column, int count)
{
    const auto w = image.getWidth(), h = image.getHeight();
    // The pixel range includes its end: in a 200-pixel image with 200 frames, column 5 fills
    // pixels 5 and 6, and column 6 then overwrites pixel 6. This leaves no gaps when the widths
    // don't divide evenly.
    const auto x0 = (int) ((float) w * (float) column / (float) count);
    const auto x1 = (float) w * (float) (column + 1) / (float) count;
    if (x1 < (float) x0)
        return;
    // The last column would end at w, one beyond the image.
    const auto last = juce::jlimit (x0, w - 1, (int) x1);

    juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
    const juce::ScopedLock sl (history->getFrameLock());
    // For a null frame the values are 0, so the column turns black.
    auto* frame = history->getFrame (column);

    // Starts at 0, so a negative value in the top row gives black. A value of 1.25 gives half
    // brightness, 2.5 or more gives full.
    auto level = 0.0f;
    for (int r = 0; r < h; ++r)
    {
        const auto y = 1.0f - (float) r / (float) h;
        // A negative value keeps the brightness of the row above.
        if (const auto v = getSpectralDataForY (frame, y); v >= 0.0f)
            level = juce::jlimit (0.0f, 1.0f, v / 2.5f);

        // The hue makes one full turn over the height and marks the frequency; only the brightness
        // carries the value.
        const auto colour = juce::Colours::purple.withRotatedHue (y).withBrightness (level);
        for (int x = x0; x <= last; ++x)
            pixels.setPixelColour (x, r, colour);
    }
}

bool Spectrogram::hasNewFrame()
{
    const auto screen = getScreenPosition();
    const bool moved = screen != lastScreenPosition;
    // Stored at once, so a move is reported by one call only.
    lastScreenPosition = screen;
    const auto count = history != nullptr ? history->getNumFrames() : 0;
    return moved || (count > 0 && history->getCurrentFrame() != nextColumn % count);
}

void Spectrogram::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    g.setGradientFill (juce::ColourGradient (juce::Colours::transparentBlack, 0.0f, 0.0f,
                                             findColour (StyleColourIds::tone1), 0.0f, bounds.getHeight(), false));
    g.fillAll();

    const auto count = history != nullptr ? history->getNumFrames() : 0;
    const auto current = history != nullptr ? history->getCurrentFrame() : 0;
    if (count > 0)
    {
        // The ring may have become shorter since the last paint.
        if (nextColumn >= count)
            nextColumn = 0;
        // Stops before the current frame, which is still being written. With 200 frames,
        // nextColumn 198 and current 2, it draws 198, 199, 0 and 1. The loop ends only if current
        // lies within 0 to count - 1.
        while (nextColumn != current)
        {
            drawColumn (nextColumn, count);
            nextColumn = (nextColumn + 1) % count;
        }
    }

    g.drawImage (image, bounds);

    if (count > 0)
    {
        const auto x = bounds.getWidth() * (float) current / (float) count;
        g.setColour (juce::Colours::gold.withAlpha (0.5f));
        g.drawLine (x, 4.0f, x, bounds.getHeight() - 4.0f, 2.5f);
    }

    paintInfo (g);
    paintShine (g, this);

    // The bevels are lit from the monitor's centre: the edge facing away from it lighter, the other darker.
    const auto base = findColour (StyleColourIds::tone1);
    // With no known display the strength stays 0 and the four edges keep the base brightness.
    auto angle = 0.0f, strength = 0.0f;
    if (const auto monitor = monitorAreaOf (*this))
    {
        const auto screen = getScreenBounds().toFloat();
        const auto o = (float) monitor->getCentreX(), p = screen.getCentreX();
        const auto yOff = (float) monitor->getCentreY() - screen.getCentreY();
        angle = std::atan2 (p - o, yOff);
        strength = 0.5f * juce::jlimit (0.0f, 1.0f, std::hypot (o - p, yOff) / 200.0f);
    }
    for (const auto edge : {top, right, bottom, left})
    {
        // Edge values count quarter turns, so the enum's order matters. A view 200 pixels or more
        // straight to the right of the centre has angle pi/2 and strength 0.5: right edge 1.5,
        // left 0.5, top and bottom 1.
        const auto light = 1.0f + strength * std::cos (angle - (float) edge * juce::MathConstants<float>::halfPi);
        g.setColour (base.withMultipliedBrightness (light));
        g.fillPath (getBevelPath (this, edge));
    }
}

void Spectrogram::paintInfo (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    g.setFont (juce::Font (juce::FontOptions (11.0f)));

    for (auto hz = 20; hz < 20000;)
    {
        // Stepping before drawing makes 30 the first line and 20000 the last. The steps land
        // exactly on 100, 1000 and 10000, which the label test needs.
        hz += hz < 100 ? 10 : hz < 1000 ? 100 : hz < 10000 ? 1000 : 2000;
        const auto p = juce::jlimit (0.0f, 1.0f, AudioSpectrumMel.convertTo0to1 ((float) hz));
        const auto y = (int) (h * (1.0f - p));
        g.setColour (juce::Colours::white.withAlpha (0.07f));
        g.drawHorizontalLine (y, 30.0f, w - 4.0f);

        if (hz == 100 || hz == 1000 || hz == 10000)
        {
            // The label sits just above its line (below it where there is no room), never across it: a tone of
            // that frequency lights that very row. It keeps two pixels from the top edge, and its own dark
            // ground, so that it reads as well over a bright, loud spectrum as over silence.
            const auto text = juce::String (hz);
            const auto box =
                juce::Rectangle<float> (2.0f, 0.0f, g.getCurrentFont().getStringWidthFloat (text) + 6.0f, 14.0f);
            // A line at y = 100 puts the 14-pixel box at 84 to 98; one at y = 10 would give -6, so
            // the box goes to 13.
            const auto above = (float) y - 16.0f;
            const auto placed = box.withY (above >= 2.0f ? above : (float) y + 3.0f);
            g.setColour (juce::Colours::black.withAlpha (0.55f));
            g.fillRoundedRectangle (placed, 3.0f);
            g.setColour (juce::Colours::white.withAlpha (0.85f));
            g.drawText (text, placed, juce::Justification::centred, false);
        }
    }
}

juce::Path getBevelPath (juce::Component* c, Spectrogram::Edge edge, float)
{
    juce::Path path;
    if (c == nullptr)
        return path;

    const auto screen = c->getScreenBounds().toFloat();
    // Brings the screen size back to local units; the lower bound prevents a division by zero.
    const auto scale = juce::jmax (0.01f, juce::Component::getApproximateScaleFactorForComponent (c));
    const auto w = screen.getWidth() / scale, h = screen.getHeight() / scale;

    // Two mitred shapes serve four edges, each reaching 2 pixels outside and inside the border:
    // bottom is the top one flipped, right the left one turned by half a circle.
    if (edge == Spectrogram::top || edge == Spectrogram::bottom)
        path.addQuadrilateral (-2.0f, -2.0f, w + 2.0f, -2.0f, w - 2.0f, 2.0f, 2.0f, 2.0f);
    else
        path.addQuadrilateral (-2.0f, -2.0f, -2.0f, h + 2.0f, 2.0f, h - 2.0f, 2.0f, 2.0f);

    if (edge == Spectrogram::bottom)
        path.applyTransform (juce::AffineTransform::verticalFlip (h));
    else if (edge == Spectrogram::right)
        path.applyTransform (juce::AffineTransform::rotation (juce::MathConstants<float>::pi, w * 0.5f, h * 0.5f));

    if (const auto monitor = monitorAreaOf (*c); monitor && screen.getWidth() > 0.0f)
    {
        const auto centre = monitor->toFloat().getCentre();
        // Both offsets are divided by the width, hence the check above. A view 200 pixels wide,
        // centred 400 to the right of the monitor's centre, gets an x shift of -2.
        path.applyTransform (
            juce::AffineTransform::translation (-(screen.getCentreX() - centre.x) / screen.getWidth(),
                                                -(screen.getCentreY() - centre.y) / screen.getWidth()));
    }
    return path;
}
