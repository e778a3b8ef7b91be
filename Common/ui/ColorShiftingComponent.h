#pragma once

// Panels take the style colours of their parent and re-publish them on themselves with a small hue
// rotation and a multiplication of saturation and brightness, so nested panels come out as
// progressively shifted tones of one palette. Scopes and graphs repaint from the display's vertical
// blank (at most 40 times a second) and may fade their edges to transparent.

#include "core/JuceCompat.h"
#include "shared/MySharedData.h"
#include "ui/StyleSheet.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

class ColorShiftingComponent : public juce::Component
{
public:
    ColorShiftingComponent() = default;
    ~ColorShiftingComponent() override = default;

    /** Rotates the hue by (hueOffset + hueShift) * amount and multiplies the saturation by
        amount * saturationMultiplier and the brightness by brightnessMultiplier. */
    juce::Colour shiftColor (juce::Colour colour, float hueOffset, float amount) const;

    /** The hue this component adds to its parent's colours (from the next refreshColors on) and its
        saturation factor (at once). */
    void setBaseColorShift (float hue, float saturation);

    /** Re-derives this component's style colours from its parent's; cheap when nothing changed. */
    void refreshColors();

    /** Re-derives the text colours and the framework widget colour ids from the parent's. */
    void refreshCompColors();

    /** Publishes a palette on this component unchanged. */
    void copyPalette (StyleSheet::ColorPalette palette);

    /** Hook for a hue offset that depends on where the component sits; none here. */
    float getPositionalHueShift() const { return 0.0f; }

    void parentHierarchyChanged() override {}
    virtual void addCallbacks() {}

    float hueShift = 0.01f;
    float saturationMultiplier = 1.01f;
    float brightnessMultiplier = 0.95f;
    float baseHueShift = 0.02f;

protected:
    juce::SharedResourcePointer<MySharedData> sharedData;

private:
    juce::Colour derived (int colourId) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ColorShiftingComponent)
};

/** Multiplies a component's rendered image by a nine-slice mask cut from the shared fade image, so
    its edges fade to transparent over a corner of 3 % of its shorter side (at most 40 pixels). */
class EdgeFadeFilter : public juce::ImageEffectFilter
{
public:
    void applyEffect (juce::Image& image, juce::Graphics& g, float scaleFactor, float alpha) override;

    /** The corner size of the fade for an image of that size. */
    static int cornerSize (int width, int height, float proportion);

    /** The mask cut for the last size drawn (for checks). */
    const juce::Image& getMask() const noexcept { return mask; }

    float fadeProportion = 0.03f;

    /** Drawn over the faded picture, in the component's own coordinates: what must read at full contrast
        up to the edges (a scale's labels) is left out of the fade. */
    std::function<void (juce::Graphics&)> paintOverFade;

private:
    struct Span
    {
        int y, x0, x1;
    };

    void cutMask (int width, int height);
    void findFadedSpans();

    juce::Image mask;
    std::vector<Span> spans;
    int maskWidth = 0, maskHeight = 0;
    float maskProportion = 0.0f;
    juce::SharedResourcePointer<MySharedData> sharedData;
};

/** A colour-shifting component repainted from the display's vertical blank, at most 40 times a
    second, only while enabled and seen on screen, and only when it has something new to show. Its blank
    also marks the interface as painted in the shared data, which lets the periodic refreshes elsewhere
    start. */
class SyncRepaintComponent : public ColorShiftingComponent
{
public:
    SyncRepaintComponent();
    ~SyncRepaintComponent() override;

    /** The vertical-blank handler; the time stamp is not used, the clock is read here. */
    void vb_update (double timestampSeconds);

    /** Repaints when at least 1 / maxRepaintRate seconds have passed since the last repaint it asked
        for; returns whether it repainted. */
    bool repaintIfDue (double nowSeconds);

    /** Whether the view has something new to show since its last frame: samples waiting, a value that
        moved, a picture still fading. Asked on a due blank while the view is seen; a repaint follows a
        true answer at once. A view that cannot tell answers true and repaints on every due blank. */
    virtual bool hasNewFrame() { return true; }

    void setEdgeFadeEnabled (bool enabled);

    EdgeFadeFilter edgeFadeFilter;
    double lastRepaintTime = 0.0;
    float maxRepaintRate = 40.0f;

protected:
    /** For pictures that keep moving for a while after their data stop (trails that fade, holds that
        fall): true when `fresh`, and for the next `settleFrames` frames after the last fresh one. Call it
        from hasNewFrame only, as it counts the frames that follow. */
    bool freshOrSettling (bool fresh, int settleFrames);

private:
    juce::VBlankAttachment vBlankAttachment;
    int framesToSettle = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SyncRepaintComponent)
};

/** Repaints another component from its vertical blank, at most 40 times a second. The target is not
    owned and must outlive the proxy. */
class SyncRepaintProxy
{
public:
    /** `hasNewFrame`, when given, is asked before each blank's repaint, as a view's own hasNewFrame is; the
        target is also repainted only while it is seen on screen. */
    explicit SyncRepaintProxy (juce::Component* target, std::function<bool()> hasNewFrame = {});

    /** Repaints the target when due at the blank's time stamp; returns whether it repainted. */
    bool update (double timestampSeconds);

    double lastRepaintTime = 0.0;
    float maxRepaintRate = 40.0f;

private:
    void onBlank (double timestampSeconds);

    juce::Component* target;
    std::function<bool()> hasNewFrame;
    juce::SharedResourcePointer<MySharedData> sharedData;
    juce::VBlankAttachment vBlankAttachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SyncRepaintProxy)
};
