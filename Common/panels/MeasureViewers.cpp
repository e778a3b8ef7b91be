/*
 * Draws a recording's waveform as it grows and turns mouse positions into grain position and
 * length, for two processors through one template. The timer compares the write position with the
 * last one drawn, renders the columns between them into an image and asks for a repaint; paint
 * mirrors that image and lays the heads, grain and grids over it. The drawing position, in
 * samples, and the last point, in image pixels, carry over from tick to tick so that the stretches
 * join. The mouse methods write parameters only, and a press, its drags and its release form one
 * gesture.
 */
#include "panels/MeasureViewers.h"

#include "effects/GrainProcessor.h"
#include "effects/StutterProcessor.h"
#include "ui/Shine.h"
#include "ui/StyleSheet.h"

#include <cmath>

namespace
{
// The two processors name these positions differently; the overloads let the template ask both in
// the same words.
int writePositionOf (const StutterProcessor& p) { return p.writePosition.load(); }
int writePositionOf (const GrainProcessor& p) { return p.recordPosition.load(); }
float readPositionOf (const StutterProcessor& p) { return p.readPosition.load(); }
float readPositionOf (const GrainProcessor& p) { return p.grainPlayPosition.load(); }

// Null for a list that is too short, which is why the mouse methods test each parameter before
// using it.
MidiParam* paramAt (InternalPlugin& p, int index) { return index < p.params.size() ? p.params[index] : nullptr; }
} // namespace

template <typename Processor>
BasicMeasureViewer<Processor>::BasicMeasureViewer (Processor* p)
    : processor (p)
    , image (juce::Image::RGB, 300, 50, true)
{
    // These places hold for both processors' lists, so a reordering in either one has to be
    // matched here.
    positionParam = paramAt (*processor, 6);
    lengthParam = paramAt (*processor, 2);
    triggerParam = paramAt (*processor, 0);
    juce::Graphics (image).fillAll (findColour (StyleColourIds::shade));
    processor->addChangeListener (this);
    startTimer (50);
}

template <typename Processor>
BasicMeasureViewer<Processor>::~BasicMeasureViewer()
{
    stopTimer();
    // The processor outlives the viewer and would otherwise go on notifying a destroyed listener.
    processor->removeChangeListener (this);
}

template <typename Processor>
int BasicMeasureViewer<Processor>::recordingLength() const
{
    return processor->recordingView.getLength();
}

template <typename Processor>
void BasicMeasureViewer<Processor>::timerCallback()
{
    auto p = writePositionOf (*processor);
    if (p == lastDrawn)
        return;

    const RecordingView::Reader recording (processor->recordingView);
    const auto length = recording.length;
    const auto width = image.getWidth(), height = image.getHeight();
    // Samples per image column: 96000 samples over 300 columns give 320.
    const auto s = width > 0 ? (int) ((float) length / (float) width) : 0;
    // A recording shorter than the image is wide has no whole column to draw.
    if (s <= 0 || p > length)
        return;
    // The write head has wrapped round. This tick finishes the old pass and the next one starts at
    // 0: with 90000 drawn, a head at 2000 and a length of 96000, it draws 90000 to 96000 first.
    if (lastDrawn > p)
        p = length;

    // Integer division comes before the cast, so both edges fall on whole columns: sample 90000 at
    // 320 per column is column 281.
    const auto x0 = (float) (lastDrawn / s), x1 = (float) (p / s);
    if (x1 > x0)
    {
        juce::Graphics g (image);
        g.setColour (juce::Colours::black);
        g.fillRect (x0, 0.0f, x1 - x0, (float) height);

        juce::Path path;
        // Starts where the previous tick ended, so that no gap shows between two stretches.
        path.startNewSubPath (lastPoint);
        const auto c = findColour (StyleColourIds::text);
        juce::ColourGradient gradient (c, x0, 0.0f, c, x1, 0.0f, false);
        for (auto x = (int) x0; x <= (int) x1; ++x)
        {
            const auto start = x * s;
            // With two channels the level is the mean of their RMS values: 0.4 and 0.2 give 0.3,
            // which is 15 pixels down in an image 50 high.
            auto level = 0.5f * recording.rms (0, start, s);
            if (recording.right != nullptr)
                level += 0.5f * recording.rms (1, start, s);
            lastPoint = {(float) x, level * (float) height};
            path.lineTo (lastPoint);

            const auto shaded = c.withMultipliedBrightness (level);
            // The gradient already owns its two end stops, so the outer columns recolour those. Of
            // the columns between, the even ones add a stop at their share of the stretch: from 10
            // to 20, column 14 sits at 0.4.
            if (x == (int) x0)
                gradient.setColour (0, shaded);
            else if (x == (int) x1)
                gradient.setColour (gradient.getNumColours() - 1, shaded);
            else if (x % 2 == 0)
                gradient.addColour (((float) x - x0) / (x1 - x0), shaded);
        }
        lastDrawn = p;

        // Copied before the path is closed, so the white line follows the waveform alone and not
        // the sides and top edge of the filled shape.
        const auto outline = path;
        path.lineTo (x1, 0.0f);
        path.lineTo (x0, 0.0f);
        path.closeSubPath();
        g.setGradientFill (gradient);
        g.fillPath (path);
        g.setColour (juce::Colours::white);
        g.strokePath (outline,
                      juce::PathStrokeType (1.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    if (lastDrawn == length || x1 == x0)
    {
        lastDrawn = 0;
        lastPoint.x = 0.0f;
    }
    repaint();
}

template <typename Processor>
juce::Rectangle<float> BasicMeasureViewer<Processor>::grainArea (float w, float h) const
{
    const auto length = (float) recordingLength();
    if (length <= 0.0f)
        return {};
    // Samples to pixels: a grain starting at 48000 of 96000 begins at x = 150 in a viewer 300
    // wide.
    return {(float) processor->grainStart.load() * w / length, 0.0f, processor->getAbsGrainLength() * w / length, h};
}

template <typename Processor>
std::pair<std::vector<float>, float> BasicMeasureViewer<Processor>::gridBlocks (float lengthSamples, float w) const
{
    const auto length = (float) recordingLength();
    std::pair<std::vector<float>, float> blocks{{}, length > 0.0f ? lengthSamples * w / length : 0.0f};
    // The lower limit also guarantees that the loop advances, since a width of 0 would never reach
    // w, and leaves paint a positive width after its 2 pixel inset. For 24000 of 96000 samples
    // over 400 pixels the edges are 0, 100, 200 and 300.
    if (blocks.second > 4.0f && w > 0.0f)
        for (auto x = 0.0f; x < w; x += blocks.second)
            blocks.first.push_back (x);
    return blocks;
}

template <typename Processor>
void BasicMeasureViewer<Processor>::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    // The image holds the level hanging from its top edge: flipped above the centre line and as it is below,
    // the two halves grow outwards from the centre.
    const auto toHalf =
        juce::AffineTransform::scale (w / (float) image.getWidth(), h / 2.0f / (float) image.getHeight());
    // The flip happens in image pixels, before the scaling, and so takes the image's height rather
    // than the viewer's.
    g.drawImageTransformed (image, juce::AffineTransform::verticalFlip ((float) image.getHeight()).followedBy (toHalf));
    g.drawImageTransformed (image, toHalf.translated (0.0f, h / 2.0f));

    if (const auto length = recordingLength(); length > 0)
    {
        g.setColour (juce::Colours::gold);
        // Marks how far the waveform has been drawn, so the line stays at its edge even when the
        // recording is already further on.
        g.drawVerticalLine ((int) ((float) lastDrawn * w / (float) length), 0.0f, h);

        const auto cyan = juce::Colours::lightcyan.withAlpha (processor->isTriggered() ? 0.7f : 0.3f);
        g.setColour (cyan);
        g.fillRect (grainArea (w, h));
        // The read position counts from the grain's start, which has to be added to place it in
        // the recording.
        const auto read = (int) readPositionOf (*processor) + processor->grainStart.load();
        g.drawVerticalLine ((int) ((float) read * w / (float) length), 0.0f, h);

        if (processor->showGrid)
        {
            const auto [windows, e] = gridBlocks (processor->getWinLength(), w);
            g.setColour (juce::Colours::grey);
            for (auto x : windows)
                g.fillRect (x + 1.0f, 2.0f, e - 2.0f, 10.0f);
            const auto [grains, gw] = gridBlocks (processor->getRelGrainLength(), w);
            g.setColour (juce::Colours::skyblue);
            for (auto x : grains)
                g.fillRect (x + 1.0f, 14.0f, gw - 2.0f, 5.0f);
        }
    }

    paintShine (g, this);
}

template <typename Processor>
void BasicMeasureViewer<Processor>::resized()
{
    const auto w = getWidth(), h = getHeight();
    if (!rescaleAlways && (w < 100 || h < 20))
        return;
    // One and a half times the size it is shown at. Each half of the viewer shows the full image,
    // hence the further 0.5 on the height: 200 by 100 gives 300 by 75.
    const auto iw = (int) ((float) w * 1.5f), ih = (int) ((float) h * 1.5f * 0.5f);
    if (iw < 1 || ih < 1)
        return;
    image = image.rescaled (iw, ih, juce::Graphics::lowResamplingQuality);
}

template <typename Processor>
void BasicMeasureViewer<Processor>::mouseDown (const juce::MouseEvent& e)
{
    if (triggerParam != nullptr)
        triggerParam->setValue (1.0f);
    if (processor->liveParam.getParamValue() == 1.0f)
        processor->enabledParam.setValue (1.0f);

    const auto w = (float) juce::jmax (1, getWidth()), h = (float) juce::jmax (1, getHeight());
    if (positionParam != nullptr)
    {
        // Opened before the first value is written and closed in mouseUp, so the drags between
        // belong to the same gesture.
        positionParam->startGesture();
        positionParam->updateValue (juce::jlimit (0.0f, 1.0f, e.position.x / w), true, 0.0);
    }
    if (lengthParam != nullptr)
    {
        lengthParam->startGesture();
        // Measured from the bottom: in a viewer 200 by 100, a press at (50, 25) sets position 0.25
        // and length 0.75.
        lengthParam->updateValue (juce::jlimit (0.0f, 1.0f, 1.0f - e.position.y / h), true, 0.0);
    }
}

template <typename Processor>
void BasicMeasureViewer<Processor>::mouseDrag (const juce::MouseEvent& e)
{
    const auto w = (float) juce::jmax (1, getWidth()), h = (float) juce::jmax (1, getHeight());
    if (positionParam != nullptr)
        positionParam->updateValue (juce::jlimit (0.0f, 1.0f, e.position.x / w), true, 0.0);
    if (lengthParam != nullptr)
        lengthParam->updateValue (juce::jlimit (0.0f, 1.0f, 1.0f - e.position.y / h), true, 0.0);
}

template <typename Processor>
void BasicMeasureViewer<Processor>::released()
{
    if (processor->liveParam.getParamValue() == 1.0f && triggerParam != nullptr)
        triggerParam->setValue (0.0f);
}

template <typename Processor>
void BasicMeasureViewer<Processor>::mouseUp (const juce::MouseEvent&)
{
    // Virtual: the processor's kind decides what a release switches off, while closing the
    // gestures is common to both.
    released();
    if (positionParam != nullptr)
        positionParam->endGesture();
    if (lengthParam != nullptr)
        lengthParam->endGesture();
}

// The header declares these instantiations extern and the method bodies are only here; without
// these two lines, users of the viewers would not link.
template class BasicMeasureViewer<StutterProcessor>;
template class BasicMeasureViewer<GrainProcessor>;

//==============================================================================
MeasureViewer::MeasureViewer (GrainProcessor* p)
    : BasicMeasureViewer<GrainProcessor> (p)
{
    // Early enough for the first layout, as the base constructor sets no size.
    rescaleAlways = true;
}

void MeasureViewer::released()
{
    if (triggerParam != nullptr)
        triggerParam->setValue (0.0f);
    if (processor->liveParam.getParamValue() == 1.0f)
        processor->enabledParam.setValue (0.0f);
}
