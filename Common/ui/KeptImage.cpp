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
        const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
        const auto bounds = owner.getLocalBounds();
        const auto pixels = (bounds.toFloat() * scale).getSmallestIntegerContainer();

        if (image.isNull() || image.getBounds() != pixels)
        {
            image =
                juce::Image (owner.isOpaque() ? juce::Image::RGB : juce::Image::ARGB, juce::jmax (1, pixels.getWidth()),
                             juce::jmax (1, pixels.getHeight()), !owner.isOpaque());
            validArea.clear();
        }

        if (!validArea.containsRectangle (bounds))
        {
            juce::Graphics ig (image);
            auto& context = ig.getInternalContext();
            context.addTransform (
                juce::AffineTransform::scale ((float) image.getWidth() / (float) bounds.getWidth(),
                                              (float) image.getHeight() / (float) bounds.getHeight()));
            for (const auto& r : validArea)
                context.excludeClipRectangle (r);

            if (!owner.isOpaque())
            {
                context.setFill (juce::Colours::transparentBlack);
                context.fillRect (bounds, true);
                context.setFill (juce::Colours::black);
            }
            owner.paintEntireComponent (ig, true);
        }
        validArea = bounds;

        // Nearly the window's own scale: with the lowest quality the framework copies the pixels instead of
        // resampling them.
        const juce::Graphics::ScopedSaveState state (g);
        g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
        g.setColour (juce::Colours::black.withAlpha (owner.getAlpha()));
        g.drawImageTransformed (image,
                                juce::AffineTransform::scale ((float) bounds.getWidth() / (float) image.getWidth(),
                                                              (float) bounds.getHeight() / (float) image.getHeight()),
                                false);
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

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KeptImage)
};
} // namespace

void keepAsImage (juce::Component& c) { c.setCachedComponentImage (new KeptImage (c)); }
} // namespace cantrel
