/*
 * Puts a modulation effect's panel together from layers: the scope lies behind everything, and the
 * transparent pad, the wave view and the knobs lie over it. Switch clicks and wave choices are
 * written to the processor first, then the controls are brought in line. Change messages from the
 * processor, the carrier or the wave chooser end in refreshUI(), which reads the processor's state
 * back without notifying. Knobs are found by parameter index throughout, so their array must keep
 * the parameter order.
 */
#include "panels/CantrelUI.h"

#include "effects/CantrelProcessor.h"
#include "ui/RefreshGuard.h"
#include "ui/StyleSheet.h"

namespace
{
using P = CantrelProcessor;

constexpr int rotaryStyle = juce::Slider::RotaryHorizontalVerticalDrag;

// The stage knobs show short captions: the stage's switch above them already names the stage.
constexpr std::pair<int, const char*> stageCaptions[] = {
    {P::flangerMixIndex, "Mix"}, {P::flangerFreqIndex, "Freq"},  {P::flangerFeedbackIndex, "Feedback"},
    {P::chorusMixIndex, "Mix"},  {P::chorusFreqIndex, "Freq"},   {P::chorusDepthIndex, "Depth"},
    {P::stereoMixIndex, "Mix"},  {P::stereoWidthIndex, "Width"}, {P::stereoMinIndex, "Min"},
    {P::stereoMaxIndex, "Max"}};

// Fractions are cut off, not rounded, so 493.3 becomes 493. A null component is skipped, which
// lets callers pass an array lookup directly.
void place (juce::Component* c, float x, float y, float w, float h)
{
    if (c != nullptr)
        c->setBounds ((int) x, (int) y, (int) w, (int) h);
}

// Both states get the same button colour; only the text colour tells on from off.
void styleToggle (juce::TextButton& b, juce::Colour colour, juce::Colour textOn)
{
    b.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    b.setClickingTogglesState (true);
    b.setColour (juce::TextButton::buttonColourId, colour);
    b.setColour (juce::TextButton::buttonOnColourId, colour);
    b.setColour (juce::TextButton::textColourOnId, textOn.withLightness (0.75f));
}
} // namespace

//==============================================================================
ModGraph::ModGraph (CantrelProcessor* p)
    : XY_Graph (p, P::freqIndex, P::mixIndex)
    , processor (p)
{
    // The scope behind must still be painted, which an opaque pad would prevent.
    setOpaque (false);
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
}

ModGraph::~ModGraph() = default;

void ModGraph::resized()
{
    XY_Graph::resized();

    // The base grounds its images in the background colour; the pad lies over the scope and must let it
    // show through from the first frame, also while a switched-off effect freezes the pad.
    for (auto& image : backBuffers)
        image.clear (image.getBounds(), juce::Colours::transparentBlack);
}

void ModGraph::refreshGraph()
{
    if (!isReadyForRefresh (*this, *sharedData))
        return;

    // Draws into the buffer that is not current: with currentBuffer at 0 this is image 1.
    // currentBuffer itself is not changed here.
    auto& image = backBuffers[(size_t) (1 - currentBuffer)];
    image.clear (getLocalBounds(), juce::Colours::transparentBlack);

    juce::Graphics g (image);
    g.setColour (juce::Colours::white.withAlpha (0.5f));
    // The frame keeps 3 pixels from each side, so a pad 413 wide gets one 407 wide. Below 6 pixels
    // the size stops at 0 instead of turning negative.
    g.drawRect (juce::Rectangle<float> (3.0f, 3.0f, (float) juce::jmax (getWidth() - 6, 0),
                                        (float) juce::jmax (getHeight() - 6, 0)),
                1.5f);
}

//==============================================================================
CantrelUI::CantrelUI (CantrelProcessor* p)
    : processor (p)
    , carrierGraph (p->carrier.waveGenerator)
    , scope (p)
    , pad (p)
{
    knobs.clear();
    getProperties().set ("miniview", true);

    addAndMakeVisible (carrierGraph);
    carrierGraph.displayQueue = processor->carrier.displayQueue;
    carrierGraph.linkXY (processor->params[P::freqIndex], processor->params[P::mixIndex]);

    addAndMakeVisible (scope);
    addAndMakeVisible (pad);
    pad.linkXY (processor->params[P::freqIndex], processor->params[P::mixIndex]);

    styleToggle (flangerButton, juce::Colours::darkred, juce::Colours::red);
    styleToggle (chorusButton, juce::Colours::darkgreen, juce::Colours::green);
    styleToggle (stereoButton, juce::Colours::darkblue, juce::Colours::blue);
    for (auto* b : {&flangerButton, &chorusButton, &stereoButton})
    {
        b->addListener (this);
        addAndMakeVisible (b);
    }

    // Each parameter gets a knob, even one that is never placed; leaving one out would shift the
    // index of all that follow.
    for (int i = 0; i < processor->params.size(); ++i)
    {
        auto* knob = knobs.add (new HM_Slider (processor->params[i]));
        knob->style = rotaryStyle;
        addAndMakeVisible (knob);
        if (i >= P::flangerMixIndex)
            knob->drawAsKnob = true;
    }

    for (const auto& [index, caption] : stageCaptions)
        if (auto* knob = knobs[index]; knob != nullptr && knob->getName() != caption)
        {
            knob->setName (caption);
            knob->refreshLabel();
        }

    // These two stay in the array to keep the indices right but have no place in the layout.
    for (const auto index : {P::stereoMinIndex, P::stereoMaxIndex})
        if (auto* knob = knobs[index])
            knob->setVisible (false);

    processor->carrier.addChangeListener (this);
    carrierGraph.waveCombo.addChangeListener (this);
    processor->addChangeListener (this);

    refreshUI();
    // Calls resized() straight away, which dereferences a knob and so needs the array filled. 620
    // x 420 is the smallest size that gets the full layout.
    setSize (fullWidth, fullHeight);
}

// The listeners go first, while the wave chooser and the knobs that a callback would reach still
// exist. The knobs are then deleted from the last to the first, so the indices still to come do
// not move.
CantrelUI::~CantrelUI()
{
    processor->carrier.removeChangeListener (this);
    carrierGraph.waveCombo.removeChangeListener (this);
    processor->removeChangeListener (this);

    for (int i = knobs.size(); --i >= 0;)
        knobs.remove (i);
}

// An index outside the array yields null from juce::OwnedArray and is passed over.
void CantrelUI::setStageKnobsEnabled (std::initializer_list<int> indices, bool enabled)
{
    for (const auto index : indices)
        if (auto* knob = knobs[index])
            knob->setEnabled (enabled);
}

// Copies state from the processor to the controls only. The switches are set without notification,
// since a notified one would call buttonClicked() and write the value straight back to the
// parameter. Any value other than 0 counts as on.
void CantrelUI::refreshUI()
{
    if (!isReadyForRefresh (*this, *sharedData))
        return;

    carrierGraph.refreshUI();

    const bool flangerOn = processor->flanger.enabledParam.getParamValue() != 0.0f;
    flangerButton.setToggleState (flangerOn, juce::dontSendNotification);
    setStageKnobsEnabled ({P::flangerMixIndex, P::flangerFreqIndex, P::flangerFeedbackIndex}, flangerOn);

    const bool stereoOn = processor->widenor.enabledParam.getParamValue() != 0.0f;
    stereoButton.setToggleState (stereoOn, juce::dontSendNotification);
    setStageKnobsEnabled ({P::stereoMixIndex, P::stereoWidthIndex, P::stereoMinIndex, P::stereoMaxIndex}, stereoOn);

    const bool chorusOn = processor->chorus.enabledParam.getParamValue() != 0.0f;
    chorusButton.setToggleState (chorusOn, juce::dontSendNotification);
    setStageKnobsEnabled ({P::chorusMixIndex, P::chorusFreqIndex, P::chorusDepthIndex}, chorusOn);
}

void CantrelUI::resized()
{
    const auto w = (float) getWidth(), h = (float) getHeight();

    // Nothing is hidden in the small layout: the scope is raised over the other children, which
    // keep their old bounds.
    if (getWidth() < fullWidth || getHeight() < fullHeight)
    {
        scope.setBounds (getLocalBounds());
        scope.toFront (false);
        return;
    }

    place (knobs[P::mixIndex], 0.0f, 0.0f, 13.0f, h - 13.0f);

    // At 620 x 420 the pad is 413 wide and ends at 426. The wave view then starts at 430, 190 wide
    // and 105 high, and the four carrier knobs fill two rows at 105 and 127 in columns of 93.
    const auto padWidth = std::floor (2.0f * w / 3.0f);
    place (&pad, 13.0f, 0.0f, padWidth, h - 13.0f);
    const auto right = (float) pad.getRight();
    place (knobs[P::freqIndex], 13.0f, h - 13.0f, (float) pad.getWidth(), 13.0f);

    place (&carrierGraph, right + 4.0f, 0.0f, w - right - 4.0f, std::floor (h / 4.0f));
    // Lets the scope behind show through the wave view.
    carrierGraph.setAlpha (0.66f);

    const auto x0 = right + 4.0f;
    const auto column = (w - right - 8.0f) * 0.5f;
    const auto y0 = (float) carrierGraph.getBottom();
    place (knobs[P::warpIndex], x0, y0, column, 20.0f);
    place (knobs[P::phaseIndex], x0 + column, y0, column, 20.0f);
    place (knobs[P::toneIndex], x0, y0 + 22.0f, column, 20.0f);
    place (knobs[P::toneDepthIndex], x0 + column, y0 + 22.0f, column, 20.0f);

    // Everything below hangs on the bottom of the second knob row, so that knob must be placed
    // before this line. At 620 x 420 the switches are at 155, their knobs start at 175, and each
    // of the three rows gets (420 - 175) / 3, about 81 pixels.
    const auto toggleY = (float) (knobs[P::toneDepthIndex]->getBottom() + 8);
    const auto b = (w - x0) / 3.0f;
    place (&flangerButton, x0, toggleY, b, 20.0f);
    place (&chorusButton, x0 + b, toggleY, b, 20.0f);
    place (&stereoButton, x0 + 2.0f * b, toggleY, b, 20.0f);

    const auto knobY = toggleY + 20.0f;
    const auto k = (h - knobY) / 3.0f;
    // Each row here is one stage's column on the panel, in the order of the switches above; -1
    // leaves a cell empty.
    const int columns[3][3] = {{P::flangerMixIndex, P::flangerFreqIndex, P::flangerFeedbackIndex},
                               {P::chorusMixIndex, P::chorusFreqIndex, P::chorusDepthIndex},
                               {P::stereoMixIndex, P::stereoWidthIndex, -1}};
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            if (columns[c][r] >= 0)
                place (knobs[columns[c][r]], x0 + (float) c * b, knobY + (float) r * k, b, k);

    scope.setBounds (getLocalBounds());
    // Undoes the raising done by the small layout; without it the scope would stay over the
    // controls after the panel grows.
    scope.toBack();
}

void CantrelUI::buttonClicked (juce::Button* button)
{
    // The button has already flipped when this is called, so its state is the new value.
    const bool on = button->getToggleState();
    const auto value = on ? 1.0f : 0.0f;

    if (button == &flangerButton)
    {
        processor->flanger.enabledParam.setParamValue (value);
        setStageKnobsEnabled ({P::flangerMixIndex, P::flangerFreqIndex, P::flangerFeedbackIndex}, on);
    }
    else if (button == &chorusButton)
    {
        processor->chorus.enabledParam.setParamValue (value);
        setStageKnobsEnabled ({P::chorusMixIndex, P::chorusFreqIndex, P::chorusDepthIndex}, on);
    }
    else if (button == &stereoButton)
    {
        processor->widenor.enabledParam.setParamValue (value);
        setStageKnobsEnabled ({P::stereoMixIndex, P::stereoWidthIndex}, on);
    }
}

void CantrelUI::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    // The choice must reach the generator before refreshUI() below, which sets the chooser from
    // the processor. A negative type means there is nothing to write.
    if (source == &carrierGraph.waveCombo)
    {
        // The user picked a wave. The generator is shared with the carrier: hold it for the write.
        if (auto generator = processor->carrier.waveGenerator;
            generator != nullptr && carrierGraph.getChooserWaveType() >= 0)
            generator->waveType = carrierGraph.getChooserWaveType();
    }

    refreshUI();
}

//==============================================================================
juce::Component* CantrelProcessor::createNativeUI() { return new CantrelUI (this); }

juce::AudioProcessorEditor* CantrelProcessor::createEditor()
{
    // The colours are rebuilt before the editor is created; a default look and feel of another
    // class is left alone.
    if (auto* style = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel()))
        style->buildColors (juce::Colours::aquamarine.withBrightness (0.1f).withSaturation (0.1f));

    return InternalPlugin::createEditor();
}
