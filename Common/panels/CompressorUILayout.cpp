// Where the compressor panel puts its controls in each view, what it paints around them, and the factories by
// which the compressor hands out its panel, its editor and its curve.

#include "panels/CompressorUI.h"

#include "effects/CompressorProcessor.h"

namespace
{
using C = CompressorProcessor;
using RF = juce::Rectangle<float>;

// Position and size are each rounded to whole pixels, so a control can sit up to half a pixel off
// its computed place. The layout code below therefore often reads getX(), getRight() or
// getBottom() back from a control already placed and hangs the next one from that.
void place (juce::Component& c, float x, float y, float w, float h) { c.setBounds (RF (x, y, w, h).toNearestInt()); }

// The side-chain band box's own height: its buttons' row and its knobs' row.
constexpr float bandControlsHeight = 80.0f;
} // namespace

// The component only lends its colours; nothing of its bounds is used, so r must be given in the
// coordinates g draws in.
void paintHeader2 (juce::Graphics& g, juce::Component* component, juce::String text, juce::Rectangle<float> r)
{
    // The last argument makes the gradient radial: tone2 in the middle of the top edge, tone1 from
    // half the strip's width outwards.
    g.setGradientFill (juce::ColourGradient (component->findColour (StyleColourIds::tone2), r.getCentreX(), r.getY(),
                                             component->findColour (StyleColourIds::tone1), r.getX(), r.getY(), true));
    g.fillRect (r);
    g.setColour (component->findColour (StyleColourIds::textAccent25));
    g.setFont (juce::Font (10.0f, juce::Font::italic));
    g.drawText (text.toUpperCase(), r, juce::Justification::centred);
    g.setColour (component->findColour (StyleColourIds::text).withAlpha (0.5f));
    g.drawLine (r.getX(), r.getBottom(), r.getRight(), r.getBottom(), 1.0f);
}

//==============================================================================
void CompressorUI::resized_mini()
{
    // Only the two graphs: the other controls keep their full-layout places, where they would show through the
    // history's faded edges and take clicks meant for it.
    for (auto* c : ownChildren)
        c->setVisible (c == &histGraph || c == transferCurve.get());

    const auto w = getWidth(), h = getHeight();
    // Shifted left by 17 pixels and widened by the same 17, the graph still ends at the panel's
    // right edge while its first 17 pixels fall outside the panel.
    histGraph.setBounds (-17, 0, w + 17, h);
    histGraph.toFront (false);
    // The curve takes what lies under the graph's separator. With h = 200 and a proportion of 0.5,
    // top is 110 and the curve gets the last 90 pixels.
    const auto top = (int) (histGraph.getSeparatorProportion() * (float) h + 10.0f);
    transferCurve->setBounds (0, top, w, h - top);
    transferCurve->setVisible (true);
    // Raised after the history graph, or the graph, which spans the whole height, would cover the
    // curve.
    transferCurve->toFront (false);
}

void CompressorUI::resized()
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    // Below this size the controls keep the bounds they had, so no width or height derived further
    // down comes from a tiny panel.
    if (w < 150.0f || h < 100.0f)
        return;
    if (isCompactSize (getWidth(), getHeight()))
    {
        resized_mini();
        return;
    }

    // One twelfth of the width is the layout's unit, and the outer column on each side is one unit
    // wide. At w = 600, u is 50 and the meters are about 33 wide, the left one starting 8.3 from
    // its edge and the right one ending 8.3 from the other.
    const auto u = w / 12.0f;
    const auto meterWidth = 2.0f * u / 3.0f;
    place (*inMeter, u / 6.0f, 4.0f, meterWidth, h / 2.0f);
    place (*outMeter, w - u + u / 6.0f, 4.0f, meterWidth, h / 2.0f);
    // The button and the mix slider hang from the output meter's bounds, so the meter has to be
    // placed first.
    place (*autoMakeupButton, (float) outMeter->getX(), (float) outMeter->getBottom() + 4.0f, meterWidth, 15.0f);
    place (slider (C::mixIndex), (float) outMeter->getX(), (float) autoMakeupButton->getBottom() + 4.0f, meterWidth,
           50.0f);
    // The two view buttons stack up from the bottom, at h - 44 and h - 24. paint() takes the top
    // of this one as the anchor for the box and header behind them.
    place (responseButton, u / 3.0f + 10.0f, h - 44.0f, 2.0f * u / 3.0f - 15.0f, 20.0f);
    place (inputButton, u / 3.0f + 10.0f, h - 24.0f, 2.0f * u / 3.0f - 15.0f, 20.0f);
    // Empty bounds leave this button nothing to show or click. The history view is what remains
    // when neither of the other two buttons is on.
    historyButton.setBounds ({});

    showControlsOfView();

    // Input wins if both buttons are on; paint() tests them in the same order, so the painted name
    // matches the layout.
    if (inputButton.getToggleState())
        layoutInputView (u);
    else if (responseButton.getToggleState())
        layoutResponseView (u);
    else
        layoutHistoryView (u);
}

void CompressorUI::placeAutoRelease()
{
    // Reads the release knob's bounds, so each view calls this after placing that knob. The button
    // is half as wide and centred: under a 64-pixel knob it is 32 wide, 16 in from the left.
    const auto release = slider (C::releaseIndex).getBounds().toFloat();
    place (*autoReleaseButton, release.getX() + release.getWidth() / 4.0f, release.getBottom() - 3.0f,
           release.getWidth() / 2.0f, 15.0f);
}

void CompressorUI::layoutHistoryView (float u)
{
    const auto w = getWidth(), h = getHeight();
    place (histGraph, u, 0.0f, (float) w - 2.0f * u, (float) h);
    // The knobs lie over the graph, which must stay behind them to leave them visible and
    // clickable.
    histGraph.toBack();

    // Whole-number division: h = 500 gives k = 41 and y = 455, so the tall knobs end at 496, 4
    // pixels above the bottom.
    const auto k = h / 12;
    const auto kf = (float) k;
    const auto y = (float) (h - k - 4);
    const auto cx = (float) w / 2.0f;
    // Each knob is as wide as "Threshold" at its caption's full size, wider than it is high: the caption spans
    // the knob's width, and narrower ones squeezed it and ran the four names together.
    const auto cw = juce::jmax (kf, 64.0f);
    place (slider (C::thresholdIndex), cx - 2.0f * cw, y, cw, kf);
    place (slider (C::ratioIndex), cx - cw, y, cw, kf);
    // Attack and release are 10 pixels shorter to make room for the auto-release button. With k =
    // 41 the release knob ends at 486 and the button runs from 483 to 498, still inside a height
    // of 500.
    place (slider (C::attackIndex), cx, y, cw, kf - 10.0f);
    place (slider (C::releaseIndex), cx + cw, y, cw, kf - 10.0f);
    placeAutoRelease();
}

void CompressorUI::layoutResponseView (float u)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    // The bottom 84 pixels are kept free for the row of knobs and mode buttons.
    place (histGraph, u, 0.0f, w - 2.0f * u, h - 84.0f);
    histGraph.toBack();

    const auto graph = histGraph.getBounds().toFloat();
    const auto top = graph.getY() + histGraph.getSeparatorProportion() * graph.getHeight() + 10.0f;
    place (*transferCurve, graph.getX() + 20.0f, top, 0.66f * graph.getWidth(), graph.getBottom() - 4.0f - top);
    const auto curveBottom = (float) transferCurve->getBottom();

    // Knob size follows the graph's width and height together. A 600 by 500 panel has a graph of
    // 500 by 416, and 916 / 15 gives 61.
    const auto k = (float) ((histGraph.getHeight() + histGraph.getWidth()) / 15);
    place (slider (C::lookaheadIndex), u + 16.0f, curveBottom + 16.0f, k, k - 10.0f);
    // A whole knob's width apart: closer, "Knee" read on from "Lookahead".
    place (slider (C::kneeIndex), u + 16.0f + k, curveBottom + 16.0f, k, k - 10.0f);
    const auto thresholdX = (float) slider (C::kneeIndex).getRight() + 8.0f;
    place (slider (C::thresholdIndex), thresholdX, curveBottom + 8.0f, k, k);
    // Starts 0.9 of a knob after the threshold, so the two bounds overlap by a tenth, about 6
    // pixels at k = 61.
    place (slider (C::ratioIndex), thresholdX + 0.9f * k, curveBottom + 8.0f, k, k);
    const auto attackX = (float) slider (C::ratioIndex).getRight() + 8.0f;
    place (slider (C::attackIndex), attackX, curveBottom + 16.0f, k, k - 10.0f);
    // A whole knob's width from the attack, as in the history view: closer, "Attack" ran into "Release".
    place (slider (C::releaseIndex), attackX + k, curveBottom + 16.0f, k, k - 10.0f);
    placeAutoRelease();

    // Two columns of buttons start at three quarters of the width, which is 9u, and end at 11u -
    // 8, short of the output meter's column.
    const auto x = 3.0f * w / 4.0f, y = curveBottom + 20.0f, bw = u - 4.0f;
    place (compressButton, x, y, bw, 15.0f);
    place (expandButton, x + bw, y, bw, 15.0f);
    place (downButton, x, y + 15.0f, bw, 15.0f);
    place (upButton, x + bw, y + 15.0f, bw, 15.0f);
    // The two rows above end at y + 30. The 16 pixels left before this one hold the 12-pixel
    // "Detector" header that paint() draws over it.
    place (peakButton, x, y + 46.0f, bw, 15.0f);
    place (rmsButton, x + bw, y + 46.0f, bw, 15.0f);
}

void CompressorUI::layoutInputView (float u)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    place (histGraph, u, 0.0f, w - 2.0f * u, 2.0f * h / 3.0f);
    histGraph.toBack();

    // The 18 pixels under the history graph leave room for the 12-pixel headers painted above the
    // filter graph and the trigger box.
    const auto eqTop = 2.0f * h / 3.0f + 18.0f;
    // The band controls get the height of their knob row (a 15-px strip would cut the knobs off); the graph
    // gives it up.
    const auto boxTop = h - 4.0f - bandControlsHeight;
    // Takes what is left between eqTop and the band controls. At h = 600, eqTop is 418 and boxTop
    // 516, so the graph is 94 high.
    place (*eqGraph, 3.0f * u + 4.0f, eqTop, 8.0f * u - 8.0f, boxTop - 4.0f - eqTop);
    place (*eqBandControls, 3.0f * u + 4.0f, boxTop, 8.0f * u - 4.0f, bandControlsHeight);
    place (*enableEQButton, 3.0f * u + 4.0f + 5.0f, eqTop + 5.0f, 15.0f, 15.0f);
    // The button sits on the filter graph's corner and has to be in front of it to be seen and
    // clicked.
    enableEQButton->toFront (false);

    const auto x = u + 4.0f, bw = 2.0f * u - 8.0f;
    place (sideChainBox, x, eqTop, bw, 18.0f);
    place (auditionButton, x, eqTop + 20.0f, bw, 18.0f);
    const auto stereoY = (float) auditionButton.getBottom() + 23.0f;
    place (stereoModeButton, x, stereoY, bw, 18.0f);
    const auto rowY = (float) stereoModeButton.getBottom() + 4.0f;
    // The link slider and the first row of mid/side buttons share this place. The buttons leave
    // the left third free for the row labels that paint() writes there.
    place (slider (C::stereoLinkIndex), x, rowY, bw, 15.0f);
    const auto third = bw / 3.0f;
    place (midByMidButton, x + third, rowY, third, 15.0f);
    place (midBySideButton, x + 2.0f * third, rowY, third, 15.0f);
    place (sideByMidButton, x + third, rowY + 15.0f, third, 15.0f);
    place (sideBySideButton, x + 2.0f * third, rowY + 15.0f, third, 15.0f);
}

//==============================================================================
void CompressorUI::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    if (w < 300.0f || h < 300.0f || isCompactSize (getWidth(), getHeight()))
        return;

    refreshColors();
    const auto u = w / 12.0f;
    const auto y = (float) responseButton.getY();
    g.setColour (findColour (StyleColourIds::tone1));
    // The box starts 24 above the button and is 68 high. With the button at h - 44 it ends exactly
    // at the panel's bottom.
    g.fillRoundedRectangle ({u / 3.0f, y - 24.0f, 2.0f * u / 3.0f, 68.0f}, 4.0f);
    paintHeader2 (g, this, "Views", {u / 3.0f, y - 20.0f, 2.0f * u / 3.0f, 15.0f});

    const auto viewName = inputButton.getToggleState()      ? juce::String ("Input")
                          : responseButton.getToggleState() ? juce::String ("Response")
                                                            : juce::String();
    if (viewName.isNotEmpty())
    {
        // Undoes the rotation at the end of this block; without it the headers below would be
        // drawn turned as well.
        juce::Graphics::ScopedSaveState state (g);
        // A quarter turn anticlockwise about a point near the bottom left corner. The text box
        // ends up between x = 4 and 19 and reads upwards from h - 14 to h - 82.
        g.addTransform (juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi, 11.5f, h - 11.5f));
        g.setColour (findColour (StyleColourIds::text).withAlpha (0.7f));
        g.setFont (juce::Font (15.0f, juce::Font::italic));
        g.drawText (viewName, RF (14.0f, h - 19.0f, 68.0f, 15.0f), juce::Justification::centredLeft);
    }

    const auto header = [&] (juce::Component& c, const char* text, float widthFactor)
    {
        // Hidden controls get no header, so one list serves all views. A width factor of 2 spans a
        // pair of buttons standing side by side.
        if (c.isVisible())
            paintHeader2 (g, this, text,
                          RF ((float) c.getX(), (float) c.getY() - 12.0f, widthFactor * (float) c.getWidth(), 12.0f));
    };
    header (compressButton, "Mode", 2.0f);
    header (sideChainBox, "Trigger", 1.0f);
    header (*eqGraph, "Input Filter", 1.0f);
    header (stereoModeButton, "Stereo", 1.0f);
    header (peakButton, "Detector", 2.0f);

    if (midByMidButton.isVisible())
    {
        g.setColour (findColour (StyleColourIds::text));
        g.setFont (12.0f);
        const auto labelAt = [&] (juce::Component& row, const char* text)
        {
            // The label's box is one button wide and ends where the row's first button begins, in
            // the third left free by layoutInputView().
            g.drawText (text,
                        RF ((float) (row.getX() - row.getWidth()), (float) row.getY(), (float) row.getWidth(), 15.0f),
                        juce::Justification::centred);
        };
        labelAt (midByMidButton, "M -> ");
        labelAt (sideByMidButton, "S  -> ");
    }
}

//==============================================================================
juce::Component* CompressorProcessor::createNativeUI() { return new CompressorUI (this); }

juce::Component* CompressorProcessor::createGraph() { return new TransferCurve (this); }

juce::AudioProcessorEditor* CompressorProcessor::createEditor()
{
    // The colours go into the application's default look and feel, which components without their
    // own share, and are built before the editor is created. A look and feel of another type is
    // left alone.
    if (auto* style = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel()))
        style->buildColors (juce::Colours::steelblue.withBrightness (0.1f));
    return InternalPlugin::createEditor();
}
