/*
 * Draws one bar per band over a live spectrum and turns mouse positions into band values. The
 * first two sliders in the list get no place in the row: layout and mouse lookup both start at
 * position 2. A click or drag reaches handleMouse, which finds the band from x, sets its parameter
 * from y and repaints. The spectrum is not a child component; paint draws it, and a timer asks for
 * a repaint when it has a new picture.
 */
#include "panels/GraphicEQUI.h"

#include "effects/GraphicEQProcessor.h"
#include "ui/SeenOnScreen.h"
#include "ui/StyleSheet.h"

EQSlider::EQSlider (MidiParam* p)
    : HM_Slider (p)
{
    hideLabels();
}

void EQSlider::paint (juce::Graphics& g)
{
    const auto w = getWidth(), h = getHeight();
    if (w < 10 || h < 10)
        return;
    hideLabels();

    auto* p = getMidiParam();
    const auto v = p != nullptr ? juce::jlimit (0.0f, 1.0f, p->getValue()) : 0.0f;
    // At least 1, because the hue below divides by it.
    const auto parentWidth = getParentComponent() != nullptr ? juce::jmax (1, getParentWidth()) : 1;
    const auto colour = findColour (StyleColourIds::tone3)
                            .withBrightness (0.5f * v + 0.5f)
                            .withRotatedHue (0.1f * v + 0.15f * (float) getX() / (float) parentWidth);

    // For h = 142, a value of 0.25 puts the top at 106.5; a value of 0 is held at 140, which
    // leaves a bar one pixel high.
    const auto top = barTop (v, (float) h);
    const juce::Rectangle<float> bar (1.0f, top, (float) w - 2.0f, (float) h - top - 1.0f);
    g.setColour (colour.withAlpha (0.15f));
    g.fillRect (bar);
    g.setColour (colour.withSaturation (0.5f).withAlpha (0.7f));
    g.drawRect (bar, 1.0f);
}

//==============================================================================
GraphicEQUI::GraphicEQUI (GraphicEQProcessor* p)
    : processor (p)
    , spectrum (&p->analyser)
{
    for (int i = 0; i < processor->getParameters().size(); ++i)
        addAndMakeVisible (bars.add (new EQSlider (processor->params[i])));

    spectrum.setFadeMultiple (0.0f);

    // The bars ignore the mouse; their events come here through this listener.
    removeMouseListener (this);
    addMouseListener (this, true);
    setSize (450, 150);

    // The spectrum behind the bars moves only when the panel repaints.
    startTimer (50);
}

GraphicEQUI::~GraphicEQUI()
{
    stopTimer();
    removeMouseListener (this);
    for (int i = bars.size(); --i >= 0;)
        bars.remove (i);
}

void GraphicEQUI::timerCallback()
{
    // The spectrum behind the bars: a repaint for each new picture of it, while the panel is showing.
    const auto pictures = spectrum.getPicturesFinished();
    // A picture finished while the panel is hidden is not marked as shown, so the first tick after
    // the panel appears again repaints.
    if (pictures != picturesShown && cantrel::isShowingCheaply (*this))
    {
        picturesShown = pictures;
        repaint();
    }
}

int GraphicEQUI::bandPositionAt (float x, int w, int n)
{
    const auto m = n - 2;
    // With w = 450 and n = 12 there are ten bands: x = 100 gives d = 2 and position 4, while x =
    // 449 gives d = 10, which is held at 9 and becomes the last position, 11.
    const auto d = (int) ((float) m * (x - 4.0f) / (float) (w - 8));
    return d < 0 ? 2 : juce::jmin (d, n - 3) + 2;
}

void GraphicEQUI::resized()
{
    const auto w = getWidth(), h = getHeight();
    spectrum.setSize (w - 8, h - 8);

    const auto n = bars.size();
    if (n < 3)
        return;
    const auto m = n - 2;
    // Kept fractional so that rounding does not add up along the row: ten bands in 442 pixels
    // start at 4, 48, 92, 136, 180 and then 225.
    const auto b = (double) (w - 8) / (double) m;
    for (int d = 0; d < m; ++d)
        bars[2 + d]->setBounds ((int) (4.0 + d * b), 4, (int) b, h - 8);
}

// An event from a bar has coordinates relative to that bar, so it is converted to the panel's
// before the lookup.
void GraphicEQUI::mouseDown (const juce::MouseEvent& e) { handleMouse (e.getEventRelativeTo (this).getPosition()); }

void GraphicEQUI::mouseDrag (const juce::MouseEvent& e) { handleMouse (e.getEventRelativeTo (this).getPosition()); }

void GraphicEQUI::handleMouse (juce::Point<int> position)
{
    const auto n = bars.size();
    const auto w = getWidth(), h = getHeight();
    // A width of 8 or less would make bandPositionAt divide by zero or by a negative width.
    if (n < 3 || w <= 8 || h <= 0)
        return;

    // At a height of 150, y = 30 gives 0.8. A drag that leaves the panel above or below is held at
    // 1 or 0.
    if (auto* param = bars[bandPositionAt ((float) position.x, w, n)]->getMidiParam())
        param->updateValue (juce::jlimit (0.0f, 1.0f, 1.0f - (float) position.y / (float) h), true, 0.0);
    repaint();
}

void GraphicEQUI::paint (juce::Graphics& g)
{
    refreshColors();
    const auto w = (float) getWidth(), h = (float) getHeight();
    const auto c = findColour (StyleColourIds::shade);
    g.setColour (c);
    g.fillRoundedRectangle (1.0f, 1.0f, juce::jmax (0.0f, w - 2.0f), juce::jmax (0.0f, h - 2.0f), 4.0f);

    {
        const juce::Graphics::ScopedSaveState state (g);
        g.setOrigin (4, 4);
        spectrum.paintOn (g);
    }

    const auto x = (float) getX();
    const auto light = c.withMultipliedBrightness (1.35f).withRotatedHue (x / 15000.0f);
    const auto dark = c.withMultipliedBrightness (0.75f).withRotatedHue ((x + w) / 15000.0f);

    // Two outlines with the light and dark ends swapped make the bevel.
    g.setGradientFill (juce::ColourGradient (light, 0.2f * w, 0.2f * h, dark, 0.9f * w, 0.9f * h, true));
    g.drawRoundedRectangle (1.5f, 1.5f, w - 3.0f, h - 3.0f, 4.0f, 1.5f);
    g.setGradientFill (juce::ColourGradient (dark, 0.2f * w, 0.2f * h, light, 0.9f * w, 0.9f * h, true));
    g.drawRoundedRectangle (0.75f, 0.75f, w - 1.5f, h - 1.5f, 4.0f, 1.5f);
}

//==============================================================================
juce::Component* GraphicEQProcessor::createNativeUI() { return new GraphicEQUI (this); }
