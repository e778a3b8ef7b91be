/*
 * Builds the effect's panel and keeps it in step with the processor. User edits go straight to
 * parameters, preset properties or flags; in the other direction, change messages only set a flag
 * and trigger an async update, and handleAsyncUpdate() then calls refreshUI() or hands the new
 * bank to the curve editor. resized() chooses a layout by size and places the curve editor from
 * the history graph's level scale, and paint() draws its headers from the resulting bounds. The
 * two floating boxes are positioned once in the constructor and afterwards only by dragging.
 */
#include "panels/SablewickUI.h"

#include "effects/SablewickAP.h"
#include "panels/PanelHeader.h"
#include "ui/RefreshGuard.h"
#include "ui/StyleSheet.h"

namespace
{
using S = SablewickAP;

/** A section header of the panel: a radial wash with the title in upper case and a line along its bottom. */
void paintHeader2 (juce::Graphics& g, juce::Component& c, const juce::String& text, juce::Rectangle<float> r)
{
    g.setGradientFill (juce::ColourGradient (c.findColour (StyleColourIds::tone2), r.getCentreX(), r.getY(),
                                             c.findColour (StyleColourIds::tone1), r.getX(), r.getY(), true));
    g.fillRect (r);
    g.setFont (juce::Font (10.0f, juce::Font::italic));
    g.setColour (c.findColour (StyleColourIds::textAccent25));
    g.drawText (text.toUpperCase(), r.toNearestInt(), juce::Justification::centred, true);
    g.setColour (c.findColour (StyleColourIds::text).withAlpha (0.5f));
    g.drawLine (r.getX(), r.getBottom(), r.getRight(), r.getBottom(), 1.0f);
}

/** The icon's path in its own stroke and fill. */
std::unique_ptr<juce::DrawablePath> iconCopy (const juce::DrawablePath& icon, juce::Colour stroke, float width,
                                              juce::Colour fill)
{
    // The style sheet's icon is left untouched and only its path is taken over. Callers may pass
    // the result as a temporary, because DrawableButton::setImages() makes its own copies.
    auto copy = std::make_unique<juce::DrawablePath>();
    copy->setPath (icon.getPath());
    copy->setStrokeFill (stroke);
    copy->setStrokeType (juce::PathStrokeType (width));
    copy->setFill (fill);
    return copy;
}

StyleSheet* styleOf (juce::Component& c) { return dynamic_cast<StyleSheet*> (&c.getLookAndFeel()); }

void startBoxDrag (juce::Component& box, juce::ComponentDragger& dragger, const juce::MouseEvent& e)
{
    // Both boxes are always on top, so raising one matters where the two overlap. The dragger
    // records the mouse position here, and dragComponent() needs it to move the box.
    box.toFront (true);
    dragger.startDraggingComponent (&box, e);
}
} // namespace

//==============================================================================
SablewickUI::ControlContainer::ControlContainer (SablewickAP* p)
{
    // knobs[i] edits parameter driveIndex + i, and refreshUI() finds the release knob by that
    // offset. These are second sliders for parameters that the panel's own knobs array covers too.
    for (int index = S::driveIndex; index <= S::smoothIndex; ++index)
        addAndMakeVisible (knobs.add (new HM_Slider (p->params[index])));
    setAlwaysOnTop (true);
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    setBounds (10, 10, 200, 75);
}

void SablewickUI::ControlContainer::resized()
{
    // At 200 pixels a column is 50 wide: the knobs are 42 wide and start at x = 4, 54, 104 and
    // 154.
    const auto q = getWidth() / 4;
    for (int i = 0; i < knobs.size(); ++i)
        knobs[i]->setBounds (4 + i * q, 20, q - 8, getHeight() - 24);
}

void SablewickUI::ControlContainer::paint (juce::Graphics& g)
{
    paintHeader (g, *this, "Controls", {0, 0, getWidth(), juce::jmin (getHeight(), 17)});
    g.fillAll (findColour (StyleColourIds::background).withAlpha (0.75f));
    HistoryGraph::paintShine (g, this);
}

void SablewickUI::ControlContainer::mouseDown (const juce::MouseEvent& e) { startBoxDrag (*this, dragger, e); }

void SablewickUI::ControlContainer::mouseDrag (const juce::MouseEvent& e) { dragger.dragComponent (this, e, nullptr); }

//==============================================================================
SablewickUI::MorphContainer::MorphContainer (SablewickAP* p)
    : processor (p)
    , morphKnob (p->params[S::morphIndex])
{
    for (auto* button : {&aButton, &bButton})
    {
        button->setColour (juce::TextButton::textColourOnId, juce::Colours::black);
        button->setColour (juce::TextButton::textColourOffId, juce::Colours::white);
        button->setColour (juce::TextButton::buttonOnColourId, juce::Colours::white);
        addAndMakeVisible (button);
    }
    // The pair works as a radio group by hand: each handler sets both states without notification,
    // so neither sets off the other. The processor has the new bank before the message goes out;
    // the panel, which listens, reads the bank from the buttons.
    aButton.onClick = [this]
    {
        aButton.setToggleState (true, juce::dontSendNotification);
        bButton.setToggleState (false, juce::dontSendNotification);
        processor->setBankB (false);
        sendChangeMessage();
    };
    bButton.onClick = [this]
    {
        bButton.setToggleState (true, juce::dontSendNotification);
        aButton.setToggleState (false, juce::dontSendNotification);
        processor->setBankB (true);
        sendChangeMessage();
    };
    const auto bankB = (bool) processor->getPresetProperty ("bankB", false);
    aButton.setToggleState (!bankB, juce::dontSendNotification);
    bButton.setToggleState (bankB, juce::dontSendNotification);

    if (auto* style = styleOf (*this))
        enabledButton.setImages (
            iconCopy (style->powerOffIcon, juce::Colours::grey, 1.0f, juce::Colours::transparentBlack).get(), nullptr,
            nullptr, nullptr,
            iconCopy (style->powerOnIcon, juce::Colours::gold, 1.0f, juce::Colours::transparentBlack).get());
    enabledButton.setClickingTogglesState (true);
    enabledButton.setToggleState ((bool) processor->getPresetProperty ("morphEnabled", false),
                                  juce::dontSendNotification);
    enabledButton.onClick = [this] { setMorphEnabled (enabledButton.getToggleState()); };

    addAndMakeVisible (morphKnob);
    addAndMakeVisible (enabledButton);
    setAlwaysOnTop (true);
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    setBounds (10, 10, 120, 75);
}

void SablewickUI::MorphContainer::setMorphEnabled (bool enabled)
{
    // No notification, or a call from elsewhere would come back here through the button's click
    // handler. The chosen bank is left alone; refreshUI() returns it to A while morphing is off.
    enabledButton.setToggleState (enabled, juce::dontSendNotification);
    processor->setPresetProperty ("morphEnabled", enabled);
    if (auto* param = processor->params[S::morphIndex])
        param->setEnabled (enabled);
    aButton.setEnabled (enabled);
    bButton.setEnabled (enabled);
    morphKnob.setEnabled (enabled);
}

void SablewickUI::MorphContainer::resized()
{
    // At 120 x 75 the knob spans x = 35 to 85, with A at 6 to 26 on its left and B at 89 to 109 on
    // its right.
    const auto w = getWidth(), h = getHeight();
    enabledButton.setBounds (2, 2, 18, 18);
    morphKnob.setBounds (w / 2 - 25, 20, 50, h - 28);
    aButton.setBounds (morphKnob.getX() - 29, h / 2, 20, 20);
    bButton.setBounds (morphKnob.getRight() + 4, h / 2, 20, 20);
}

void SablewickUI::MorphContainer::paint (juce::Graphics& g)
{
    paintHeader (g, *this, "Morph", {0, 0, getWidth(), juce::jmin (getHeight(), 17)});
    g.fillAll (findColour (StyleColourIds::background).withAlpha (0.75f));
    HistoryGraph::paintShine (g, this);
}

void SablewickUI::MorphContainer::mouseDown (const juce::MouseEvent& e) { startBoxDrag (*this, dragger, e); }

void SablewickUI::MorphContainer::mouseDrag (const juce::MouseEvent& e) { dragger.dragComponent (this, e, nullptr); }

//==============================================================================
SablewickUI::SablewickUI (SablewickAP* p)
    : processor (p)
    , curveEditor (p)
    , historyGraph (p)
    , inputMeter (&p->inNode, "In")
    , outputMeter (&p->outNode, "Out")
    , autoReleaseButton (p->params[S::autoReleaseIndex])
    , autoMakeupButton (p->params[S::autoMakeupIndex])
    , limiterStrip (&p->shaperLimiter)
    , controls (p)
    , morph (p)
    , bandSelector (p)
{
    getProperties().set ("miniview", true);

    // One slider per parameter, in parameter order, so the S:: indices also index knobs. resized()
    // gives bounds only to the Mix knob; the others keep an empty size and do not show, though
    // they are set visible.
    for (int i = 0; i < processor->getParameters().size(); ++i)
        addAndMakeVisible (knobs.add (new HM_Slider (processor->params[i])));
    for (const auto index : {S::mixIndex, S::attackIndex, S::releaseIndex})
        if (auto* knob = knobs[index])
            knob->drawAsKnob = true;

    inputMeter.addSliderParam (processor->params[S::preGainIndex], false);
    outputMeter.addSliderParam (processor->params[S::postGainIndex], false);

    const auto bothSides = juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight;
    autoReleaseButton.setConnectedEdges (bothSides);
    autoReleaseButton.setTooltip ("Auto Release Mode\nAutomatically scale release time (avoids pumping)");
    autoMakeupButton.setConnectedEdges (bothSides);
    autoMakeupButton.setTooltip ("Auto Makeup \nAutomatically adjust output gain");

    const std::tuple<juce::TextButton*, const char*, juce::Colour, float> modes[] = {
        {&peakButton, "Peak Mode\nUse Peak as the trigger", juce::Colours::darkred, 1.0f},
        {&rmsButton, "RMS Mode\nUse RMS as the trigger", juce::Colours::lightgreen, 0.0f}};
    for (const auto& [button, tip, onColour, value] : modes)
    {
        button->setConnectedEdges (bothSides);
        button->setTooltip (tip);
        button->setColour (juce::TextButton::buttonColourId, juce::Colours::darkgrey);
        button->setColour (juce::TextButton::buttonOnColourId, onColour);
        button->getProperties().set ("square", true);
        // The value is copied by an init-capture: the table is gone by the time of a click, and
        // C++17 lets no lambda capture a structured binding by name. The buttons do not toggle
        // themselves; refreshUI() sets both from the parameter.
        button->onClick = [this, v = value]
        {
            if (auto* usePeak = processor->params[S::usePeakIndex])
                usePeak->updateValue (v, true, 0.0);
            refreshUI();
        };
    }

    if (auto* style = styleOf (*this))
        speakerButton.setImages (
            iconCopy (style->speakerIcon, juce::Colours::grey, 1.5f, juce::Colours::transparentBlack).get(), nullptr,
            nullptr, nullptr, iconCopy (style->speakerIcon, juce::Colours::gold, 1.5f, juce::Colours::goldenrod).get());
    speakerButton.setClickingTogglesState (true);
    speakerButton.getProperties().set ("square", true);
    speakerButton.setTooltip ("Mute unselected audio");
    speakerButton.setToggleState (processor->bandOnly.load(), juce::dontSendNotification);
    speakerButton.onClick = [this] { processor->bandOnly = speakerButton.getToggleState(); };

    for (auto* c : std::initializer_list<juce::Component*>{
             &curveEditor, &historyGraph, &inputMeter, &outputMeter, &autoReleaseButton, &peakButton, &rmsButton,
             &autoMakeupButton, &speakerButton, &limiterStrip, &controls, &morph, &bandSelector})
        addAndMakeVisible (c);

    processor->addChangeListener (this);
    morph.addChangeListener (this);
    refreshUI();
    // Placed for the 700 x 450 set below: Morph at 346 - 120 = 226 and Controls at 354, both with
    // their top at 446 - 75 = 371, which leaves 8 pixels between them. resized() does not move
    // them, so a dragged box stays where it was put.
    morph.setTopLeftPosition (346 - morph.getWidth(), 446 - morph.getHeight());
    controls.setTopLeftPosition (354, 446 - controls.getHeight());
    setSize (700, 450);
}

SablewickUI::~SablewickUI()
{
    // The listeners go first, so that no message can trigger another update once the pending one
    // is cancelled.
    processor->removeChangeListener (this);
    morph.removeChangeListener (this);
    cancelPendingUpdate();
    for (int i = knobs.size(); --i >= 0;)
        knobs.remove (i);
}

void SablewickUI::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    // Several messages can end in one async callback, so each kind has its own flag.
    if (source == &morph)
        bankChanged = true;
    else
        needsRefresh = true;
    triggerAsyncUpdate();
}

void SablewickUI::handleAsyncUpdate()
{
    // The flag is cleared before the work, so a message arriving meanwhile asks for another round.
    // The refresh goes first because it may switch the box back to A; the comparison below then
    // sees the final bank and skips one the editor already has.
    if (std::exchange (needsRefresh, false))
        refreshUI();
    if (std::exchange (bankChanged, false))
        if (const auto bank = morph.getSelectedBank(); bank != curveEditor.getSelectedBank())
            curveEditor.setSelectedBank (bank);
}

void SablewickUI::refreshUI()
{
    if (!isReadyForRefresh (*this, *sharedData))
        return;

    // True while the parameter is 0: the release knobs are enabled then and locked at other
    // values.
    const auto autoRelease = processor->params[S::autoReleaseIndex]->getParamValue() == 0.0f;
    if (auto* release = knobs[S::releaseIndex])
        release->setEnabled (autoRelease);
    // The release knob users see is the one in the floating box.
    if (auto* release = controls.knobs[S::releaseIndex - S::driveIndex])
        release->setEnabled (autoRelease);
    if (auto* postGain = outputMeter.getSlider())
        postGain->setEnabled (processor->params[S::autoMakeupIndex]->getParamValue() == 0.0f);

    historyGraph.setVisible (true);
    curveEditor.setVisible (true);
    speakerButton.setToggleState (processor->bandOnly.load(), juce::dontSendNotification);
    const auto usePeak = processor->params[S::usePeakIndex]->getValue() != 0.0f;
    rmsButton.setToggleState (!usePeak, juce::dontSendNotification);
    peakButton.setToggleState (usePeak, juce::dontSendNotification);
    peakButton.setVisible (false);
    rmsButton.setVisible (false);
    for (int index = S::driveIndex; index <= S::smoothIndex; ++index)
        if (auto* knob = knobs[index])
            knob->setVisible (true);
    autoReleaseButton.setVisible (true);

    const auto morphing = (bool) processor->getPresetProperty ("morphEnabled", false);
    morph.enabledButton.setToggleState (morphing, juce::dontSendNotification);
    morph.aButton.setEnabled (morphing);
    morph.bButton.setEnabled (morphing);
    // Notifies on purpose: if B was on, A's click handler runs, takes the processor back to bank A
    // and tells the panel. With A already on, the state does not change and the handler does not
    // run.
    if (!morphing)
        morph.aButton.setToggleState (true, juce::sendNotificationSync);

    // Called directly, since JUCE calls it by itself only when the size changes.
    resized();
    repaint();
}

void SablewickUI::resized()
{
    const auto w = getWidth(), h = getHeight();
    // If either side is below 150 x 100, the old bounds stay. If either is below 700 x 400, only
    // the graphs are placed, so 699 x 450 still gets the small layout.
    if (w < 150 || h < 100)
        return;

    if (w < 700 || h < 400)
    {
        historyGraph.setBounds (-17, 0, w + 17, h);
        historyGraph.toFront (false);
        // separator is a fraction of the height: at 0.5 and 300 pixels the curve editor starts at
        // 160 and takes the remaining 140. It is raised second, so it lies over the history graph.
        const auto y0 = (int) (historyGraph.separator * (float) h + 10.0f);
        curveEditor.setBounds (0, y0, w, h - y0);
        curveEditor.setVisible (true);
        curveEditor.toFront (false);
        return;
    }

    const auto c = w - 60;
    bandSelector.setBounds (0, 0, c - 4, 30);
    bandSelector.toFront (false);
    speakerButton.setBounds (c + 20, 5, 20, 20);
    historyGraph.setBounds (0, 38, c, h - 34);
    historyGraph.toBack();
    // The column stacks downwards, each item from the bottom of the one above, so the order
    // counts. At height 450 the meters run from 42 to 247, auto make-up from 251 to 266, Mix from
    // 270 to 320 and the limiter strip from 324 to 450.
    inputMeter.setBounds (c, historyGraph.getY() + 4, 30, h / 2 - 20);
    outputMeter.setBounds (c + 30, historyGraph.getY() + 4, 30, h / 2 - 20);
    autoMakeupButton.setBounds (c + 30, outputMeter.getBottom() + 4, 30, 15);
    if (auto* mix = knobs[S::mixIndex])
    {
        mix->setBounds (c, autoMakeupButton.getBottom() + 4, 60, 50);
        limiterStrip.setBounds (c, mix->getBottom() + 4, 60, h - (mix->getBottom() + 4));
    }

    // Both are offsets inside the history graph, hence the added getY(). The editor spans level 0
    // down to floorDb, and at a graph width of 640 it is 2 * 640 / 3 = 426 wide.
    const auto top = historyGraph.levelY (0.0f), bottom = historyGraph.levelY (historyGraph.floorDb);
    curveEditor.setBounds (historyGraph.getX() + 20, historyGraph.getY() + (int) top, 2 * historyGraph.getWidth() / 3,
                           (int) (bottom - top));
}

void SablewickUI::paint (juce::Graphics& g)
{
    if (getWidth() < 300 || getHeight() < 300)
        return;
    g.setColour (findColour (StyleColourIds::tone1));
    // In the full layout the band selector ends at 30 and the history graph begins at 38, so the
    // line at 34 runs midway between them.
    g.drawHorizontalLine (bandSelector.getBottom() + 4, 0.0f, (float) getWidth());
    if (curveEditor.isVisible())
        paintHeader2 (
            g, *this, "Response",
            juce::Rectangle<int> (curveEditor.getX(), curveEditor.getY() - 12, curveEditor.getWidth(), 12).toFloat());
    if (peakButton.isVisible())
        paintHeader2 (
            g, *this, "Detector",
            juce::Rectangle<int> (peakButton.getX(), peakButton.getY() - 12, 2 * peakButton.getWidth(), 12).toFloat());
}

//==============================================================================
juce::Component* SablewickAP::createNativeUI() { return new SablewickUI (this); }
