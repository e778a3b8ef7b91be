/*
 * Plots a compressor's curve with a fading trace of live levels and turns mouse positions into
 * threshold and ratio. hasNewFrame asks for a frame; paint then rebuilds the curve, takes waiting
 * level pairs from the processor's two queues and draws them into one of two trail images. The
 * flip at the end makes that image the source of the next frame, so dots, curve and edge strips
 * reach the screen one paint later, while ring and threshold line are drawn directly. Drawing and
 * mouse share one decibel scale.
 */
#include "panels/TransferCurve.h"

#include "effects/CompressorProcessor.h"
#include "ui/KeptImage.h"

#include <cmath>

namespace
{
// Length of both sample rings. The constructor fills the arrays to this size because paint indexes
// them modulo this number.
constexpr int sampleCapacity = 512;
// Has to equal the length of the histogram arrays in the class, as paint derives their index from
// it.
constexpr int buckets = 60;

juce::Image makeTrail (int w, int h) { return juce::Image (juce::Image::ARGB, w, h, true); }

float levelToDb (float value)
{
    // Zero and negative levels leave before log10 could give minus infinity or NaN; 0.1 gives -20
    // dB.
    if (value <= 0.0f)
        return -100.0f;
    const auto dB = 20.0f * std::log10 (value);
    return dB <= -100.0f ? -100.0f : dB;
}
} // namespace

TransferCurve::TransferCurve (CompressorProcessor* p)
    : processor (p)
{
    for (auto& trail : trails)
        trail = makeTrail (400, 400);
    inputSamples.insertMultiple (0, 0.0f, sampleCapacity);
    outputSamples.insertMultiple (0, 0.0f, sampleCapacity);
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    // Paired with removeMeterView in the destructor, so the processor must outlive this view.
    processor->addMeterView();
    // Each paint fades the trail a step: repaints of what lies under the curve show the last frame again.
    cantrel::keepAsImage (*this);
}

TransferCurve::~TransferCurve() { processor->removeMeterView(); }

//==============================================================================
float TransferCurve::get_prop_for_db (float dB) const
{
    if (dB >= 0.0f)
        return 0.0f;
    if (dB <= floorDb)
        return 1.0f;
    // -6 dB gives 0.1^(2/3) = 0.215. The early returns keep the base between 0 and 1; a negative
    // one would yield NaN.
    return std::pow (dB / floorDb, 1.0f / scaleExponent);
}

float TransferCurve::get_dB_for_prop (float p) const
{
    if (p <= 0.0f)
        return 0.0f;
    if (p >= 1.0f)
        return floorDb;
    // Inverse of get_prop_for_db: 0.5 gives -60 * 0.354 = -21.2 dB. Positions beyond the edges
    // were clamped above.
    return floorDb * std::pow (p, scaleExponent);
}

float TransferCurve::get_X_for_db (float dB) const { return (float) getWidth() * (1.0f - get_prop_for_db (dB)); }

float TransferCurve::get_dB_for_X (float x) const { return get_dB_for_prop (1.0f - x / (float) getWidth()); }

float TransferCurve::get_Y_for_db (float dB) const { return (float) getHeight() * get_prop_for_db (dB); }

float TransferCurve::get_dB_for_Y (float y) const { return get_dB_for_prop (y / (float) getHeight()); }

//==============================================================================
void TransferCurve::refreshCurve()
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    curve.clear();
    // The two lone start points in opposite corners stretch the path's bounds over the whole
    // graph, whatever the curve's shape.
    curve.startNewSubPath (0.0f, 0.0f);
    curve.startNewSubPath (w, h);
    curve.startNewSubPath (0.0f, h);

    for (int x = 0; x < getWidth(); ++x)
    {
        // Goes from pixel column back to level: x = 200 of 400 is -21.2 dB, and 6 dB of reduction
        // puts the point at -27.2 dB, y = 236.
        const auto in = get_dB_for_X ((float) x);
        const auto linear = in <= -100.0f ? 0.0f : std::pow (10.0f, in / 20.0f);
        const auto reduction = processor->getGainTargetFor (linear);
        curve.lineTo ((float) x, get_Y_for_db (in - reduction));
    }
}

void TransferCurve::resized()
{
    const auto w = getWidth(), h = getHeight();
    // Below 30 pixels the images keep their former size, and paint scales between image and
    // component.
    if (w >= 30 && h >= 30)
        for (auto& trail : trails)
            trail = trail.rescaled (w, h, juce::Graphics::lowResamplingQuality);

    // Runs from bottom to top, so stop 0 is the lowest level. paint later replaces the colours and
    // keeps the positions.
    inputStrip = juce::ColourGradient (juce::Colours::grey, 0.0f, (float) h, juce::Colours::grey, 0.0f, 0.0f, false);
    for (int i = 1; i < buckets; ++i)
        inputStrip.addColour ((double) i / buckets, juce::Colours::green);
    outputStrip = inputStrip;
}

bool TransferCurve::hasNewFrame()
{
    // The trail fades by 0.9 a frame: after 60 frames the oldest dots have less than one step of alpha left.
    constexpr int trailFrames = 60;
    // Asked on its own line, since inside the || below it would be skipped whenever pairs wait.
    const bool moved = settingsWatch.moved (processor);
    const auto in = processor->inputLevelQueue, out = processor->outputLevelQueue;
    const bool waiting =
        in != nullptr && out != nullptr && juce::jmin (in->fifo->getNumReady(), out->fifo->getNumReady()) > 4;
    return freshOrSettling (waiting || moved, trailFrames);
}

void TransferCurve::paint (juce::Graphics& g)
{
    refreshColors();
    refreshCurve();

    const auto w = (float) getWidth(), h = (float) getHeight();
    const auto accent = findColour (StyleColourIds::accent);
    const auto tone2 = findColour (StyleColourIds::tone2);

    g.fillAll (findColour (StyleColourIds::shade).withAlpha (0.66f));

    // A narrow glow along the unity line, fading into the region where the output lies below the input.
    juce::Path below;
    below.addTriangle (0.0f, h, w, 0.0f, w, h);
    // The direction (h, w) is perpendicular to the unity line at any aspect ratio; at 400 x 400
    // the glow ends 20 pixels right of and below the centre.
    g.setGradientFill (juce::ColourGradient (tone2.withAlpha (0.15f), w * 0.5f, h * 0.5f, tone2.withAlpha (0.0f),
                                             w * 0.5f + 0.05f * h, h * 0.5f + 0.05f * w, false));
    g.fillPath (below);

    auto& previous = trails[flip ? 1 : 0];
    auto& currentImage = trails[flip ? 0 : 1];
    previous.multiplyAllAlphas (0.9f);
    currentImage.multiplyAllAlphas (0.9f);
    currentImage.clear (currentImage.getBounds());
    juce::Graphics trail (currentImage);
    {
        const auto iw = (float) currentImage.getWidth(), ih = (float) currentImage.getHeight();
        // Shrinks the old frame toward a point low in the middle, so traces drift as they fade. It
        // works in image pixels and must precede addTransform.
        trail.drawImageTransformed (previous, juce::AffineTransform::scale (0.995f, 0.995f, iw * 0.5f, ih * 0.9f));
    }
    g.drawImage (previous, getLocalBounds().toFloat());

    // The trail image may be of another size than the component: draw into it in component coordinates.
    trail.addTransform (juce::AffineTransform::scale ((float) currentImage.getWidth() / juce::jmax (1.0f, w),
                                                      (float) currentImage.getHeight() / juce::jmax (1.0f, h)));

    auto inQueue = processor->inputLevelQueue;
    auto outQueue = processor->outputLevelQueue;
    const auto thresholdY = get_Y_for_db (processor->getParam (CompressorProcessor::thresholdIndex).getParamValue());
    // The shorter queue decides, so each input level has its output partner.
    const auto n = inQueue != nullptr && outQueue != nullptr
                       ? juce::jmin (inQueue->fifo->getNumReady(), outQueue->fifo->getNumReady())
                       : 0;
    auto drawn = 0;

    if (n > 4)
    {
        inQueue->readToArray (&inputSamples, readIndex);
        outQueue->readToArray (&outputSamples, readIndex);
        drawn = juce::jmin (n, sampleCapacity);

        for (int i = 0; i < drawn; ++i)
        {
            // Wraps round the ring: with readIndex 500 and 20 pairs, i = 12 reads slot 0, and the
            // next paint starts at 8.
            const auto k = (readIndex + i) % sampleCapacity;
            // Decays per pair, not per paint, so the speed follows the data: a bucket hit once is
            // at about half after 23 pairs.
            for (auto& bucket : inputHistogram)
                bucket *= 0.97f;
            for (auto& bucket : outputHistogram)
                bucket *= 0.97f;

            const auto inDb = levelToDb (inputSamples[k]);
            newestX = 1.0f - get_prop_for_db (inDb);
            // The proportion stays within 0 to 1 even above 0 dB, so the index stays within 0 to
            // 59: -6 dB gives 0.785 * 59, bucket 46.
            inputHistogram[(size_t) (int) (newestX * (buckets - 1))] = 1.0f;

            const auto outDb = levelToDb (outputSamples[k]);
            newestY = 1.0f - get_prop_for_db (outDb);
            outputHistogram[(size_t) (int) (newestY * (buckets - 1))] = 1.0f;

            const auto age = drawn > 1 ? (float) i / (float) (drawn - 1) : 1.0f;
            trail.setColour (accent.withAlpha ((age * 0.1f + 0.9f) * 0.33f)
                                 .withRotatedHue (std::abs (get_Y_for_db (outDb) - thresholdY) / 40.0f * 0.03f));
            trail.fillEllipse (
                juce::Rectangle<float> (4.0f, 4.0f).withCentre ({get_X_for_db (inDb), get_Y_for_db (outDb)}));
        }
    }

    for (auto [strip, histogram, x] :
         {std::tuple{&inputStrip, &inputHistogram, 0.0f}, {&outputStrip, &outputHistogram, w - 4.0f}})
    {
        for (int i = 0; i < strip->getNumColours(); ++i)
        {
            // The gradient has 61 stops for 60 buckets; the topmost stays transparent.
            const auto v = i < buckets ? (*histogram)[(size_t) i] : 0.0f;
            strip->setColour (i, accent.withAlpha (v).withRotatedHue (v * 0.2f));
        }
        trail.setGradientFill (*strip);
        trail.fillRect (x, 0.0f, 4.0f, h);
    }

    trail.setColour (tone2);
    trail.strokePath (curve, juce::PathStrokeType (1.75f));

    readIndex = (readIndex + drawn) % sampleCapacity;

    const juce::Rectangle<float> ring (newestX * w - 3.5f, (1.0f - newestY) * h - 3.5f, 7.0f, 7.0f);
    g.setColour (accent.withAlpha (0.5f).withRotatedHue (newestX * 0.1f));
    g.fillEllipse (ring);
    g.setColour (accent.withRotatedHue (newestX * 0.12f));
    g.drawEllipse (ring, 1.0f);
    // Starts on the unity line, so its length shows the gain change: -6 dB in and -12 dB out run
    // from y = 86 to 137 at 400 pixels.
    g.drawLine (newestX * w, (1.0f - newestX) * h, newestX * w, (1.0f - newestY) * h, 2.0f);

    g.setColour (tone2.withAlpha (0.4f));
    g.drawLine (4.0f, thresholdY, w - 4.0f, thresholdY, 1.75f);

    flip = !flip;
}

//==============================================================================
void TransferCurve::setThresholdFromY (float y)
{
    auto& threshold = processor->getParam (CompressorProcessor::thresholdIndex);
    threshold.setParamValue (get_dB_for_Y (y));
}

void TransferCurve::mouseDown (const juce::MouseEvent& e)
{
    auto& threshold = processor->getParam (CompressorProcessor::thresholdIndex);
    auto& ratio = processor->getParam (CompressorProcessor::ratioIndex);
    // Both gestures open before their first value change and close in mouseUp, so a host can take
    // press and drag as one edit.
    threshold.startGesture();
    setThresholdFromY (e.position.y);
    ratio.startGesture();
    ratio.updateValue (juce::jlimit (0.0f, 1.0f, e.position.x / (float) getWidth()), true, 0.0);
}

void TransferCurve::mouseDrag (const juce::MouseEvent& e)
{
    // The drag stays on the graph's curved scale, like the press: on the parameter's linear range the threshold
    // would jump at the first movement (-21.2 dB at mid-height to -30 dB).
    setThresholdFromY (e.position.y);
    processor->getParam (CompressorProcessor::ratioIndex)
        .updateValue (juce::jlimit (0.0f, 1.0f, e.position.x / (float) getWidth()), true, 0.0);
}

void TransferCurve::mouseUp (const juce::MouseEvent&)
{
    processor->getParam (CompressorProcessor::thresholdIndex).endGesture();
    processor->getParam (CompressorProcessor::ratioIndex).endGesture();
}
