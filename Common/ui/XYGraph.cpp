/*
 * Turns display ticks into frames and mouse positions into parameter values.
 * GraphCanvas::hasNewFrame compares frameState and the subclass's own answer with what was last
 * seen; when the canvas is painted, paintFrame lets the subclass render one buffer, draws the
 * other, adds the indicators and flips the two, in that order. Labels follow over the edge fade.
 * Presses and drags run the other way, through the virtual pixel conversions into the weakly held
 * axis parameters, whose changed values frameState then notices.
 */
#include "ui/XYGraph.h"

#include "ui/KeptImage.h"
#include "ui/Shine.h"

#include <limits>

namespace
{
constexpr int initialBufferSize = 500;
constexpr int maxBufferWidth = 1280, maxBufferHeight = 720;

// Software images on this platform keep no GPU copy, so there is no backup to switch off.
juce::Image makeBuffer (int w, int h) { return juce::Image (juce::Image::ARGB, w, h, true, juce::NativeImageType()); }

// Null comes back as null. A parameter that is its own master ends the walk, and the limit of
// sixteen steps ends it in a longer cycle.
MidiParam* rootMaster (MidiParam* p)
{
    // Reference parameters point at their master; the modulation colour lives on the root.
    for (int depth = 0; p != nullptr && depth < 16; ++depth)
    {
        auto* next = p->getMasterParameter();
        if (next == nullptr || next == p)
            break;
        p = next;
    }
    return p;
}

bool hasAudioRateModulation (const ParameterValueObject& vo)
{
    return juce::jmax (std::abs (vo.audioModPeakMax.load()), std::abs (vo.audioModPeakMin.load())) > 0.0f;
}

constexpr float dotDiameter = 10.0f, dotOutline = 1.3f;

/** How far in from each edge the canvas fades what is drawn on it: nothing there is seen whole. */
int canvasFade (const XY_Graph::GraphCanvas* canvas, int width, int height)
{
    // The fade filter takes space only while it is the canvas's installed effect; without a
    // canvas, or with another effect, the inset is 0.
    return canvas != nullptr && canvas->getComponentEffect() == &canvas->edgeFadeFilter
               ? EdgeFadeFilter::cornerSize (width, height, canvas->edgeFadeFilter.fadeProportion)
               : 0;
}

void fillDot (juce::Graphics& g, juce::Point<float> centre, juce::Colour colour)
{
    const auto dot = juce::Rectangle<float> (dotDiameter, dotDiameter).withCentre (centre);
    g.setColour (colour.withMultipliedAlpha (0.6f));
    g.fillEllipse (dot);
    g.setColour (colour);
    g.drawEllipse (dot, dotOutline);
}
} // namespace

//==============================================================================
XY_Graph::GraphCanvas::GraphCanvas (XY_Graph& o)
    : owner (o)
{
    setInterceptsMouseClicks (false, false);
    setEdgeFadeEnabled (true);
    edgeFadeFilter.paintOverFade = [this] (juce::Graphics& g)
    {
        if (getPeer() != nullptr)
            owner.paintFrameLabels (g);
    };
    // The faded picture is kept: a repaint of what lies under the graph shows it again without rendering it.
    cantrel::keepAsImage (*this);
}

XY_Graph::GraphCanvas::~GraphCanvas() = default;

void XY_Graph::GraphCanvas::paint (juce::Graphics& g)
{
    if (getPeer() == nullptr)
        return;

    ++framesPainted;
    owner.paintFrame (g, *this);
}

bool XY_Graph::GraphCanvas::hasNewFrame()
{
    // After 7 requests and 7 paints, a paint caused by a resize makes it 8 against 7, which is an
    // unasked frame. Setting the counts equal afterwards also drops a request that was never
    // painted, which would otherwise hide the next unasked paint.
    const bool unasked = framesPainted > framesAsked;
    framesPainted = framesAsked;
    const bool content = owner.hasNewContent();
    if (!freshOrSettling (content || unasked, 1))
        return false;
    ++framesAsked;
    return true;
}

//==============================================================================
XY_Graph::XY_Graph (InternalPlugin* p, int xIndex, int yIndex)
    : plugin (p)
{
    // paintFrame needs valid images even before resized has run, or on a graph too small for
    // resized to size them.
    for (auto& buffer : backBuffers)
        buffer = makeBuffer (initialBufferSize, initialBufferSize);

    infoButton.setClickingTogglesState (true);
    infoButton.setToggleState (true, juce::dontSendNotification);
    infoButton.setColour (juce::TextButton::buttonOnColourId, juce::Colours::lightgrey);
    infoButton.setColour (juce::TextButton::buttonColourId, juce::Colours::darkgrey);
    infoButton.onClick = [this]
    {
        showInfo = infoButton.getToggleState();
        repaint();
    };
    addChildComponent (infoButton);

    if (p != nullptr && xIndex != -1 && yIndex != -1)
        bindAxes (p, xIndex, yIndex);

    // resized uses the canvas without a null check, so nothing before this point may change the
    // graph's size.
    canvas = std::make_unique<GraphCanvas> (*this);
    addAndMakeVisible (*canvas);
}

// The canvas calls back into the graph, so it goes first. Left to the implicit order,
// lastFrameState and parameterWatch, which are declared after it, would be destroyed before it.
XY_Graph::~XY_Graph() { canvas.reset(); }

void XY_Graph::bindAxes (InternalPlugin* p, int xIndex, int yIndex)
{
    // Only existing parameters: an index outside the array binds nothing rather than growing it.
    xParam = p != nullptr ? p->params[xIndex] : nullptr;
    yParam = p != nullptr ? p->params[yIndex] : nullptr;
}

// Leaves plugin as it was, so isGraphEnabled keeps asking the former plug-in's switch; the
// overload with indices replaces the plug-in as well.
void XY_Graph::linkXY (MidiParam* x, MidiParam* y)
{
    xParam = x;
    yParam = y;
}

void XY_Graph::linkXY (InternalPlugin* p, int xIndex, int yIndex)
{
    plugin = p;
    bindAxes (p, xIndex, yIndex);
}

bool XY_Graph::isGraphEnabled()
{
    if (!isEnabled())
        return false;

    if (auto* p = plugin.get())
        if (p->enabledParam.getValue() == 0.0f)
            return false;

    auto* x = xParam.get();
    auto* y = yParam.get();
    if (x != nullptr && y != nullptr)
        return x->isEnabled() && y->isEnabled();

    return true;
}

// The slots of an unbound axis stay 0. Whatever else paintFrame comes to draw needs a slot here,
// or a change in it alone would not bring a new frame.
std::array<float, 14> XY_Graph::frameState()
{
    std::array<float, 14> state{};
    auto* x = xParam.get();
    auto* y = yParam.get();
    if (x != nullptr)
    {
        state[0] = x->getValue();
        state[1] = x->getVisualModValue();
        if (auto* v = x->getParam())
            state[2] = (float) v->audioModHistoryCounter;
    }
    if (y != nullptr)
    {
        state[3] = y->getValue();
        state[4] = y->getVisualModValue();
        if (auto* v = y->getParam())
            state[5] = (float) v->audioModHistoryCounter;
    }
    state[6] = isGraphEnabled() ? 1.0f : 0.0f;
    state[7] = showIndicators ? 1.0f : 0.0f;
    state[8] = showInfo ? 1.0f : 0.0f;
    state[9] = (float) getWidth();
    state[10] = (float) getHeight();
    if (getPeer() != nullptr)
    {
        const auto screen = getScreenPosition();
        state[11] = (float) screen.x;
        state[12] = (float) screen.y;
    }
    state[13] = sharedData->showDebug ? 1.0f : 0.0f;
    return state;
}

bool XY_Graph::parametersMoved (InternalPlugin* p) { return parameterWatch.moved (p); }

bool XY_Graph::hasNewContent()
{
    // Both questions are asked every time: each remembers what it saw.
    const bool content = graphHasNewContent();
    const auto state = frameState();
    const bool moved = state != lastFrameState;
    lastFrameState = state;
    return content || moved;
}

float XY_Graph::pixelXToParam (float x) { return juce::jlimit (0.0f, 1.0f, x / (float) getWidth()); }

// In a graph 200 high, y 50 gives 1 - 50 / 200 = 0.75, and paramToPixelY turns 0.75 back into 50.
// The clamp holds a drag beyond the border at the end of the axis.
float XY_Graph::pixelYToParam (float y) { return juce::jlimit (0.0f, 1.0f, 1.0f - y / (float) getHeight()); }

float XY_Graph::paramToPixelX (float p) { return juce::jlimit (0.0f, 1.0f, p) * (float) getWidth(); }

float XY_Graph::paramToPixelY (float p) { return (1.0f - juce::jlimit (0.0f, 1.0f, p)) * (float) getHeight(); }

//==============================================================================
void XY_Graph::paintFrame (juce::Graphics& g, juce::Component& canvasComponent)
{
    const auto enabled = isGraphEnabled();

    // A disabled graph freezes: both buffers hold the last picture, so the alternation shows no change.
    if (!enabled && hasContent)
        backBuffers[1] = backBuffers[0].createCopy();
    else
    {
        refreshGraph();
        hasContent = true;
    }

    g.drawImage (backBuffers[currentBuffer], canvasComponent.getLocalBounds().toFloat());

    if (enabled && showIndicators)
        paint_XY_Indicators (g);

    if (showInfo)
        paintInfo (g);

    // With currentBuffer 0, refreshGraph has filled buffer 1 while buffer 0 was drawn; the flip
    // makes 1 the next one shown. It has to come after the draw, since both the render and the
    // draw choose their buffer by this index.
    if (enabled)
        currentBuffer = (juce::uint8) (1 - currentBuffer);

    paintShine (g, &canvasComponent);
}

void XY_Graph::paintFrameLabels (juce::Graphics& g)
{
    if (showInfo)
        paintLabels (g);
}

// Labels are placed from left to right and compared only with the last one drawn, so xForFrequency
// must rise with the frequency. Say the graph is 300 wide with a fade of 20, so right is 280. A
// line at 270 with a label 20 wide would end at 292, so the label goes to the left, from 248 to
// 268. Had the last label ended at 246, 248 would be below 249 and this one would be dropped.
void XY_Graph::paintFrequencyGrid (juce::Graphics& g, const std::function<float (float)>& xForFrequency,
                                   juce::Colour text, bool labels)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    // A label reaches no further right than where the canvas starts to fade it out.
    const auto right = w - (float) canvasFade (canvas.get(), getWidth(), getHeight());
    g.setFont (juce::Font (juce::FontOptions (12.0f)));

    auto lastLabelEnd = std::numeric_limits<float>::lowest();
    for (const auto hz : {50, 200, 500, 1000, 2000, 5000, 10000, 15000})
    {
        const auto x = xForFrequency ((float) hz);
        if (x <= 0.0f || x >= w)
            continue;

        if (!labels)
        {
            g.setColour (text.withAlpha (0.1f));
            g.drawVerticalLine ((int) x, 0.0f, h);
            continue;
        }

        const auto label = hz >= 1000 ? juce::String (hz / 1000) + "k" : juce::String (hz);
        const auto labelWidth = g.getCurrentFont().getStringWidthFloat (label);
        const auto fitsRight = x + 2.0f + labelWidth <= right;
        // On the left of its line, a label still ends before the fade when the line itself lies in it.
        const auto leftEnd = juce::jmin (x - 2.0f, right);
        const auto labelStart = fitsRight ? x + 2.0f : leftEnd - labelWidth;
        if (labelStart < lastLabelEnd + 3.0f)
            continue;

        // Bright enough to read over the curves' fills as well as over the bare ground.
        g.setColour (text.withAlpha (0.7f));
        if (fitsRight)
            g.drawText (label, (int) (x + 2.0f), (int) h - 14, 40, 12, juce::Justification::centredLeft);
        else
            g.drawText (label, (int) (leftEnd - 40.0f), (int) h - 14, 40, 12, juce::Justification::centredRight);
        lastLabelEnd = labelStart + labelWidth;
    }
}

// Draws the trail first, then the dot at the set value, then the link and the dot at the modulated
// value, so the dots lie on top of the trail. Without an x axis nothing is drawn; without a y
// axis, y counts as 0.
void XY_Graph::paint_XY_Indicators (juce::Graphics& g)
{
    auto* x = xParam.get();
    if (x == nullptr)
        return;
    auto* y = yParam.get();

    const auto vx = x->getValue();
    const auto vy = y != nullptr ? y->getValue() : 0.0f;
    const auto bx = juce::jlimit (0.0f, 1.0f, vx + x->getVisualModValue());
    const auto by = juce::jlimit (0.0f, 1.0f, vy + (y != nullptr ? y->getVisualModValue() : 0.0f));

    auto* xv = x->getParam();
    auto* yv = y != nullptr ? y->getParam() : nullptr;
    if (xv != nullptr && yv != nullptr)
    {
        const auto xCount = xv->audioModHistoryCounter, yCount = yv->audioModHistoryCounter;
        const auto n = juce::jmax (xCount, yCount);
        if (n > 0)
        {
            const auto xAudio = hasAudioRateModulation (*xv), yAudio = hasAudioRateModulation (*yv);
            // The two colours are mixed when both axes are modulated at audio rate; x's is used
            // for x alone and y's otherwise, so also when neither is.
            const auto source = xAudio && yAudio ? xv->modulationColour.interpolatedWith (yv->modulationColour, 0.5f)
                                : xAudio         ? xv->modulationColour
                                                 : yv->modulationColour;
            const auto trail =
                juce::Colour::fromHSV (source.getHue(), source.getSaturation(), source.getLightness() * 0.75f, 1.0f);

            const auto size = ParameterValueObject::modHistorySize;
            const auto k = juce::jmin (n, 48);
            const auto* xHistory = xv->getAudioModHistory();
            const auto* yHistory = yv->getAudioModHistory();
            for (int i = 0; i < k; ++i)
            {
                // Walks the last k entries by count: with n = 100 and k = 48 these are the counts
                // 52 to 99, each wrapped into the ring. With n = 10 the entries 0 to 9 are read
                // and nothing beyond the count.
                const auto ring = (n - k + i) % size;
                const auto sx = xCount > 0 ? xHistory[ring] : 0.0f;
                const auto sy = yCount > 0 ? yHistory[ring] : 0.0f;
                if (sx == 0.0f && sy == 0.0f)
                    continue;

                const auto centre = juce::Point<float> (paramToPixelX (juce::jlimit (0.0f, 1.0f, sx + bx)),
                                                        paramToPixelY (juce::jlimit (0.0f, 1.0f, sy + by)));
                // Later entries are stronger and slightly smaller. With k = 48 the first has a =
                // 0.02 and s = 2.9, so its widest circle is 46.4 pixels across at an alpha of
                // 0.006; the last has a of about 0.098 and s of about 2.51. The four circles lie
                // over each other, which makes a soft spot with a bright core.
                const auto t = (float) i / (float) k;
                const auto a = 0.02f + 0.08f * t;
                const auto s = 2.5f + 0.4f * (1.0f - t);
                const std::pair<float, float> rings[] = {{16.0f, 0.3f}, {11.0f, 0.6f}, {7.0f, 0.85f}, {4.0f, 1.0f}};
                for (const auto& [diameter, alpha] : rings)
                {
                    g.setColour (trail.withAlpha (alpha * a));
                    g.fillEllipse (juce::Rectangle<float> (diameter * s, diameter * s).withCentre (centre));
                }
            }
        }
    }

    const auto bigEnough = getWidth() >= 10 && getHeight() >= 10;

    // A value at the end of an axis (a sweep at 18 kHz, say) lies on the graph's edge, where the canvas fades
    // out: its dot is drawn just inside the fade, whole, rather than cut in half.
    const auto fade = canvasFade (canvas.get(), getWidth(), getHeight());
    // With a fade of 20 the inset is 20 + 5 + 1.3 = 26.3, so on a graph 200 wide a dot meant for
    // pixel 200 is drawn at 173.7.
    const auto inside = getLocalBounds().toFloat().reduced ((float) fade + 0.5f * dotDiameter + dotOutline);
    const auto base = inside.getConstrainedPoint ({paramToPixelX (vx), paramToPixelY (vy)});
    if (bigEnough)
        fillDot (g, base, findColour (StyleColourIds::accent));

    const auto modulated = inside.getConstrainedPoint ({paramToPixelX (bx), paramToPixelY (by)});
    const auto d = base.getDistanceFrom (modulated);

    auto* xRoot = rootMaster (x);
    auto* yRoot = rootMaster (y);
    const auto xColour = xRoot->modColour;
    const auto yColour = yRoot != nullptr ? yRoot->modColour : xColour;
    auto link = xColour.interpolatedWith (yColour, 0.5f);
    // Invisible up to 8 pixels apart and at full strength from 16: a distance of 12 gives 0.33 *
    // 0.5 = 0.165 of the colour's alpha.
    link = link.withMultipliedAlpha (0.33f * juce::jlimit (0.0f, 1.0f, (d - 8.0f) / 8.0f));

    // The line starts 7 pixels from each centre, clear of the dots: at a distance of 20 it is 6
    // long. At 14 or less nothing would be left between the two ends, and at 0 the direction would
    // divide by zero.
    if (d > 14.0f)
    {
        const auto direction = (modulated - base) / d;
        g.setColour (link);
        g.drawLine (juce::Line<float> (base + direction * 7.0f, modulated - direction * 7.0f), 1.0f);
    }

    if (d > 8.0f && bigEnough)
        fillDot (g, modulated, link);
}

//==============================================================================
void XY_Graph::setAxesFromPixel (juce::Point<float> position, bool startGestures)
{
    // The x axis leads: without it y is not set either, and endAxisGestures has the same nesting.
    auto* x = xParam.get();
    if (x == nullptr)
        return;

    const auto px = pixelXToParam (position.x), py = pixelYToParam (position.y);
    if (startGestures)
        x->startGesture();
    x->updateValue (px, true, 0.0);

    if (auto* y = yParam.get())
    {
        if (startGestures)
            y->startGesture();
        y->updateValue (py, true, 0.0);
    }
}

void XY_Graph::endAxisGestures()
{
    if (auto* x = xParam.get())
    {
        x->endGesture();
        if (auto* y = yParam.get())
            y->endGesture();
    }
}

void XY_Graph::mouseDown (const juce::MouseEvent& e) { setAxesFromPixel (e.position, true); }

void XY_Graph::mouseDrag (const juce::MouseEvent& e)
{
    setMouseCursor (juce::MouseCursor::NoCursor);
    setAxesFromPixel (e.position, false);
}

void XY_Graph::mouseUp (const juce::MouseEvent&)
{
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    endAxisGestures();
}

void XY_Graph::paintOverChildren (juce::Graphics& g)
{
    // The flag first: whether the graph is showing costs a round trip to the X server.
    if (!sharedData->showDebug || getWidth() < 50 || getHeight() < 50 || !isShowing())
        return;

    if (!juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown())
    {
        const auto now = juce::Time::getCurrentTime();
        const auto seconds = (now - lastFrameTime).inSeconds();
        if (seconds > 0.0)
            framesPerSecond = (float) (1.0 / seconds);
        lastFrameTime = now;
    }

    // lastFrameTime starts at the epoch, so the first measurement gives a rate near 0, which is
    // not shown.
    if (framesPerSecond > 1.0f)
    {
        g.setColour (juce::Colours::white);
        g.setFont (juce::Font (juce::FontOptions (30.0f)));
        g.drawText ("FPS " + juce::String ((int) framesPerSecond), 10, 35, 100, 30, juce::Justification::centredLeft);
    }
}

void XY_Graph::resized()
{
    const auto w = getWidth(), h = getHeight();
    if (w >= 41 && h >= 11)
    {
        const auto background = findColour (StyleColourIds::background);
        for (auto& buffer : backBuffers)
        {
            buffer = buffer.rescaled (juce::jmin (w, maxBufferWidth), juce::jmin (h, maxBufferHeight),
                                      juce::Graphics::lowResamplingQuality);
            // Only the new size of the rescaled image is wanted; its content is wiped here. An
            // enabled graph then shows bare background for one frame, until the first picture
            // rendered at the new size comes up.
            buffer.clear (buffer.getBounds(), background);
        }
    }

    canvas->setBounds (getLocalBounds());
    // Behind the other children, or the picture would cover the info button.
    canvas->toBack();
    infoButton.setBounds (0, 0, 20, 20);
}
