// The editor layout's painting: the background, the veil over a switched-off effect, the glow and outline of
// the on/off and Live buttons, and a faint light (the sheen) whose centre follows the window's place on its
// monitor. The sheen is cached at a fraction of the layout's size and rendered again only when the window
// moves or the layout changes width. It lies over every child, so it is drawn with every repaint of a scope
// or a meter: it is kept a second time, stretched to the window's pixels, so that drawing it only copies
// pixels.

#include "editor/AP_Layout.h"
#include "processor/InternalPlugin.h"
#include "ui/HM_Button.h"

void AP_Layout::calculateScaleFactor (juce::Graphics& g)
{
    pixelScale = g.getInternalContext().getPhysicalPixelScaleFactor();
}

void AP_Layout::paint (juce::Graphics& g)
{
    calculateScaleFactor (g);
    refreshColors();
    g.fillAll (findColour (StyleColourIds::background));
}

void AP_Layout::renderSheen (int imageWidth, int imageHeight, float k)
{
    sheen = juce::Image (juce::Image::ARGB, imageWidth, imageHeight, true);

    const auto centre = getBounds().getCentre().toFloat();
    const auto monitor = getParentMonitorArea().getCentre().toFloat();
    const auto screen = getScreenBounds().getCentre().toFloat();
    const auto p1 =
        juce::Point<float> ((monitor.x - screen.x) / 2.0f + centre.x, (monitor.y - screen.y) / 2.0f + centre.y) * k;
    const auto p2 = p1 + centre * k;

    const int width = getWidth();
    const float a = width < 500 ? 0.0f : (width < 800 ? (float) (width - 500) * 0.5f / 300.0f : 0.5f);
    const auto base = findColour (StyleColourIds::background);

    juce::ColourGradient gradient (juce::Colours::white.withAlpha (0.01f), p1,
                                   base.withAlpha (a).withMultipliedBrightness (0.5f).withRotatedHue (0.1f), p2, true);
    gradient.addColour (0.5, base.withAlpha (0.025f));
    gradient.addColour (0.8, base.withAlpha (0.66f * a).withRotatedHue (0.05f));

    juce::Graphics ig (sheen);
    ig.setGradientFill (gradient);
    ig.fillAll();
    sheenDirty = false;
}

void AP_Layout::paintOverChildren (juce::Graphics& g)
{
    const float live = liveButton->getMidiParam()->getValue();
    const float enabled = enabledButton->getMidiParam()->getValue();

    if (enabled == 0.0f)
    {
        g.setColour (findColour (StyleColourIds::shade).withAlpha (0.33f));
        g.fillRect (0, 24, getWidth(), juce::jmax (0, getHeight() - 24));
    }

    auto paramColour = [] (HM_Button& b)
    {
        auto* value = b.getMidiParam()->getParam();
        return value != nullptr ? value->getColor() : juce::Colours::transparentBlack;
    };
    const auto c = live != 0.0f ? paramColour (*liveButton)
                                : (enabled == 0.0f ? paramColour (*enabledButton) : juce::Colours::transparentBlack);

    const float t = (float) liveButton->getBottom() + 1.0f;
    juce::ColourGradient glow (c.withAlpha (0.25f), 0.0f, 0.0f, c.withAlpha (0.0f), 0.0f, t + 10.0f, false);
    glow.addColour (0.5, c);
    glow.addColour (0.7, c);
    g.setGradientFill (glow);
    g.fillRect (0.0f, t, (float) getWidth(), 10.0f);

    juce::Rectangle<int> outline;
    if (live != 0.0f)
        outline = {enabledButton->getX(), enabledButton->getY(),
                   juce::jmax (0, liveButton->getRight() - enabledButton->getX()), enabledButton->getHeight()};
    else if (enabled == 0.0f)
        outline = enabledButton->getBounds();
    if (!outline.isEmpty())
        g.drawRoundedRectangle (outline.expanded (2).toFloat(), 8.0f, 2.25f);

    const float k = pixelScale < 2.0f ? 0.5f : 0.25f;
    auto dimension = [k] (int size)
    {
        const int d = (int) ((float) size * k);
        return d < 2 ? 1 : d;
    };
    const int iw = dimension (getWidth()), ih = dimension (getHeight());
    if (sheenDirty || !sheen.isValid() || sheen.getWidth() != iw)
        renderSheen (iw, ih, k);

    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const auto pixels = (getLocalBounds().toFloat() * scale).getSmallestIntegerContainer();
    if (sheenPixels.getBounds() != pixels || sheenPixelsOf != sheen.getPixelData())
    {
        sheenPixels = juce::Image (juce::Image::ARGB, juce::jmax (1, pixels.getWidth()),
                                   juce::jmax (1, pixels.getHeight()), true);
        juce::Graphics pg (sheenPixels);
        pg.setOpacity (1.0f);
        pg.drawImage (sheen, sheenPixels.getBounds().toFloat(), juce::RectanglePlacement::centred);
        sheenPixelsOf = sheen.getPixelData();
    }

    // At the window's own scale the lowest quality copies the pixels instead of resampling them.
    const juce::Graphics::ScopedSaveState state (g);
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    g.setOpacity (1.0f);
    g.drawImageTransformed (sheenPixels,
                            juce::AffineTransform::scale ((float) getWidth() / (float) sheenPixels.getWidth(),
                                                          (float) getHeight() / (float) sheenPixels.getHeight()));
}
