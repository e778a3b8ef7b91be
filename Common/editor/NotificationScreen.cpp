/*
 * A 100 ms timer drives the overlay: it shows or hides it, fits it to the parent, advances the
 * dots and asks for a repaint. It keeps running while the overlay is hidden, since that is how the
 * next save or upload is noticed. paint() asks the processor again rather than using what the
 * timer saw, so it may find that there is no message any more and draw nothing. The processor is
 * held weakly and tested in each method that reads it.
 */
#include "editor/NotificationScreen.h"

#include "processor/InternalPlugin.h"

NotificationScreen::NotificationScreen (InternalPlugin* p)
    : processor (p)
{
    startTimer (100);
    toFront (false);
    setAlwaysOnTop (true);
    setInterceptsMouseClicks (false, false);
    setSize (10, 10);
}

NotificationScreen::~NotificationScreen() { stopTimer(); }

juce::String NotificationScreen::messageFor (bool downloading, bool uploading, bool loading, bool saving, int n)
{
    // n = 2 gives three dots a side, "... Saving ...". The clamp keeps a stray n within one to
    // four dots.
    const auto dots = juce::String::repeatedString (".", juce::jlimit (0, 3, n) + 1);
    // The order is the priority: a download or a load suppresses the message of a save, and
    // paint() then draws nothing, not even the dimming, though shouldShow() is true.
    if (downloading)
        return {};
    if (uploading)
        return dots + " Uploading " + dots;
    if (loading)
        return {};
    if (saving)
        return dots + " Saving " + dots;
    return {};
}

bool NotificationScreen::shouldShow() const
{
    auto* p = processor.get();
    return p != nullptr && (p->api.isUploading.load() || p->isSaving());
}

juce::String NotificationScreen::currentMessage() const
{
    auto* p = processor.get();
    if (p == nullptr)
        return {};
    return messageFor (p->api.isDownloading(), p->api.isUploading.load(), p->isLoading(), p->isSaving(), counter);
}

// setSize() comes back here when it changes the size; the second call finds the size equal, and
// JUCE doesn't call again.
void NotificationScreen::resized()
{
    // Without a parent the framework measures against the monitor; inside the layout it covers the layout.
    if (auto* parent = getParentComponent())
        setSize (parent->getWidth(), parent->getHeight());
}

void NotificationScreen::timerCallback()
{
    if (processor.get() == nullptr)
        return;

    const bool show = shouldShow();
    if (show != isVisible())
        setVisible (show);

    if (show)
    {
        // Catches a parent that was resized since the last tick.
        if (auto* parent = getParentComponent(); parent != nullptr && getBounds() != parent->getLocalBounds())
            setBounds (parent->getLocalBounds());
        toFront (false);
        counter = (counter + 1) % 4;
        repaint();
    }
}

void NotificationScreen::paint (juce::Graphics& g)
{
    if (processor.get() == nullptr)
        return;

    refreshColors();
    const auto text = currentMessage();
    if (text.isEmpty())
        return;

    const int W = getWidth(), H = getHeight();
    g.fillAll (findColour (StyleColourIds::background).withAlpha (0.5f));

    // At 800 x 600 the box is 200 x 90 at (300, 255); in a layout of 300 x 100 it shrinks to half,
    // 150 x 50.
    const int bw = juce::jmin (200, W / 2), bh = juce::jmin (90, H / 2);
    const int bx = W / 2 - bw / 2, by = H / 2 - bh / 2;
    const auto box = juce::Rectangle<int> (bx, by, bw, bh).toFloat();

    const auto tone = findColour (StyleColourIds::tone1);
    g.setColour (tone);
    g.fillRoundedRectangle (box.reduced (1.0f), 4.0f);

    const auto c1 = tone.withMultipliedBrightness (1.35f).withRotatedHue ((float) bx / 15000.0f);
    const auto c2 = tone.withMultipliedBrightness (0.75f).withRotatedHue ((float) (bx + bw) / 15000.0f);
    const juce::Point<float> p1 (0.2f * (float) bw, 0.2f * (float) bh), p2 (0.9f * (float) bw, 0.9f * (float) bh);

    g.setGradientFill (juce::ColourGradient (c1, p1, c2, p2, true));
    g.drawRoundedRectangle (box.reduced (1.5f), 4.0f, 1.5f);
    // With the colours swapped and 0.75 px further out, this stroke covers the outer half of the
    // first one and leaves a two-tone edge.
    g.setGradientFill (juce::ColourGradient (c2, p1, c1, p2, true));
    g.drawRoundedRectangle (box.reduced (0.75f), 4.0f, 1.5f);

    g.setColour (findColour (StyleColourIds::text));
    g.setFont (StyleSheet::getFont (juce::FontOptions (12.0f), 0.075f));
    g.drawText (text, W / 2 - bw / 2, H / 2 - 10, bw, 20, juce::Justification::centred, true);
}
