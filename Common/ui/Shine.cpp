#include "ui/Shine.h"

#include "ui/StyleSheet.h"

#include <cmath>

namespace
{
/** The light drawn last time for one component, kept in the component's properties (so it goes with it). */
struct KeptShine : juce::ReferenceCountedObject
{
    juce::Image image;
    juce::Colour base;
    juce::Point<float> highlight;
    float reach = 0.0f;
};

const juce::Identifier keptShineProperty{"keptShine"};
} // namespace

std::optional<juce::Rectangle<int>> monitorAreaOf (const juce::Component& c)
{
    // The framework's own monitor look-up assumes a display exists.
    if (auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (c.getScreenBounds()))
        return display->userArea;
    return std::nullopt;
}

void paintShine (juce::Graphics& g, juce::Component* c)
{
    if (c == nullptr)
        return;

    const auto w = c->getWidth(), h = c->getHeight();
    const auto base = c->findColour (StyleColourIds::tone2).interpolatedWith (juce::Colours::white, 0.33f);

    const auto screen = c->getScreenBounds().toFloat();
    const auto sx = screen.getX() + screen.getWidth() * 0.5f;
    const auto sy = screen.getY() + screen.getHeight() * 0.5f;
    const auto monitor = monitorAreaOf (*c);
    const auto mx = monitor ? (float) (monitor->getX() + monitor->getWidth() / 2) : sx;

    const auto angle = std::atan2 (sx - mx, -sy) + juce::MathConstants<float>::pi;
    const auto outer = (float) juce::jmin (w / 2, h / 2) * 1.25f;
    const auto reach = (float) juce::jmax (w / 2, h / 2) * 0.9f;
    const auto local = c->getLocalBounds();
    const auto cx = (float) (local.getX() + local.getWidth() / 2), cy = (float) (local.getY() + local.getHeight() / 2);
    const juce::Point<float> highlight (cx + std::sin (angle) * outer, cy - std::cos (angle) * outer);

    // The light is the last layer of views that repaint many times a second, and it changes only with their
    // size, colour and place: it is kept, at the pixels it is drawn to, on the component itself.
    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const auto pixels = (local.toFloat() * scale).getSmallestIntegerContainer().withZeroOrigin();
    if (pixels.isEmpty())
        return;

    auto* kept = dynamic_cast<KeptShine*> (c->getProperties()[keptShineProperty].getObject());
    if (kept == nullptr)
    {
        kept = new KeptShine();
        c->getProperties().set (keptShineProperty, juce::var (kept));
    }

    if (kept->image.getBounds() != pixels || kept->base != base || kept->highlight != highlight || kept->reach != reach)
    {
        kept->image = juce::Image (juce::Image::ARGB, pixels.getWidth(), pixels.getHeight(), true);
        kept->base = base;
        kept->highlight = highlight;
        kept->reach = reach;

        juce::ColourGradient gradient (base.withAlpha (0.05f), highlight,
                                       base.withAlpha (0.05f).withBrightness (0.0f).withRotatedHue (0.2f),
                                       highlight + juce::Point<float> (reach, reach), true);
        gradient.addColour (0.4, base.withAlpha (0.0f).withRotatedHue (0.1f));
        gradient.addColour (0.6, base.withAlpha (0.0f).withRotatedHue (0.15f));
        juce::Graphics ig (kept->image);
        ig.addTransform (juce::AffineTransform::scale ((float) pixels.getWidth() / (float) juce::jmax (1, w),
                                                       (float) pixels.getHeight() / (float) juce::jmax (1, h)));
        ig.setGradientFill (gradient);
        ig.fillAll();
    }

    // At the window's own scale the lowest quality copies the pixels instead of resampling them.
    const juce::Graphics::ScopedSaveState state (g);
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    g.setOpacity (1.0f);
    g.drawImageTransformed (kept->image, juce::AffineTransform::scale ((float) w / (float) pixels.getWidth(),
                                                                       (float) h / (float) pixels.getHeight()));
}
