#include "ui/Shine.h"

#include "ui/StyleSheet.h"

#include <cmath>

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

    juce::ColourGradient gradient (base.withAlpha (0.05f), highlight,
                                   base.withAlpha (0.05f).withBrightness (0.0f).withRotatedHue (0.2f),
                                   highlight + juce::Point<float> (reach, reach), true);
    gradient.addColour (0.4, base.withAlpha (0.0f).withRotatedHue (0.1f));
    gradient.addColour (0.6, base.withAlpha (0.0f).withRotatedHue (0.15f));
    g.setGradientFill (gradient);
    g.fillAll();
}
