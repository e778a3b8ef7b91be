#include "ui/KeptImage.h"

namespace cantrel
{
namespace
{
class KeptImage : public juce::CachedComponentImage
{
public:
    explicit KeptImage (juce::Component& c)
        : owner (c)
    {
    }

    void paint (juce::Graphics& g) override
    {
        const auto scale = juce::jmax (1.0e-3f, g.getInternalContext().getPhysicalPixelScaleFactor());
        const auto bounds = owner.getLocalBounds();
        const auto pixels = (bounds.toFloat() * scale).getSmallestIntegerContainer();

        // Always with an alpha channel: at a fractional scale the component ends inside the image's last column
        // and row, and what it leaves of them must show what lies under it, opaque or not.
        if (image.isNull() || image.getBounds() != pixels || scale != keptScale)
        {
            image = juce::Image (juce::Image::ARGB, juce::jmax (1, pixels.getWidth()),
                                 juce::jmax (1, pixels.getHeight()), true);
            keptScale = scale;
            validArea.clear();
        }

        if (!validArea.containsRectangle (bounds))
        {
            juce::Graphics ig (image);
            auto& context = ig.getInternalContext();
            context.addTransform (juce::AffineTransform::scale (scale));
            for (const auto& r : validArea)
                context.excludeClipRectangle (r);

            context.setFill (juce::Colours::transparentBlack);
            context.fillRect (bounds, true);
            context.setFill (juce::Colours::black);
            owner.paintEntireComponent (ig, true);
        }
        validArea = bounds;

        // Drawn back at the inverse of the scale it was drawn at, the image maps one to one onto the window's
        // pixels, and the framework copies it to the nearest whole pixel. At any other scale (the image's size
        // rounded up over the component's, say 44 pixels for 43.56) it would be resampled, and at the lowest
        // quality a column or row dropped: the stem of a letter, or a knob's rim.
        const juce::Graphics::ScopedSaveState state (g);
        g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
        g.setColour (juce::Colours::black.withAlpha (owner.getAlpha()));
        g.drawImageTransformed (image, juce::AffineTransform::scale (1.0f / scale), false);
    }

    bool invalidateAll() override
    {
        validArea.clear();
        return true;
    }

    bool invalidate (const juce::Rectangle<int>& area) override
    {
        validArea.subtract (area);
        return true;
    }

    void releaseResources() override { image = juce::Image(); }

private:
    juce::Component& owner;
    juce::Image image;
    juce::RectangleList<int> validArea;
    float keptScale = 0.0f; // the window's pixels per unit of the component when the image was drawn

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KeptImage)
};
} // namespace

void keepAsImage (juce::Component& c) { c.setCachedComponentImage (new KeptImage (c)); }
} // namespace cantrel
