/*
 * Builds the bit crusher's panel: a knob for each processor parameter, graphs for the filter and
 * its LFO, a goniometer and a noise switch. Knobs are added in parameter order, so one index
 * addresses both a parameter and its knob. Change messages from the processor and its filter stage
 * lead to an asynchronous update, which copies names, help texts and the switch state from the
 * parameters and then repeats the layout. The destructor still calls the processor, so the
 * processor must outlive the panel.
 */
#include "panels/BitCrusherUI.h"

#include "effects/BitCrusherProcessor.h"
#include "modulation/WaveGenMod.h"
#include "panels/KnobCaption.h"
#include "ui/RefreshGuard.h"
#include "ui/StyleSheet.h"

namespace
{
using B = BitCrusherProcessor;

// The filter stage's parameters sit as a block inside the processor's list, so a stage index
// becomes a processor index by adding filterFirstIndex.
constexpr int driveIndex = (int) B::filterFirstIndex + (int) BrookwellProcessor::driveIndex;
constexpr int resIndex = (int) B::filterFirstIndex + (int) BrookwellProcessor::resIndex;

/** A copy of one of the style's icons, stroked in a colour. */
std::unique_ptr<juce::Drawable> strokedIcon (const juce::DrawablePath& icon, juce::Colour colour)
{
    // The style's icon is shared, so the stroke is changed on a copy and the original keeps its
    // colour.
    auto copy = icon.createCopy();
    if (auto* path = dynamic_cast<juce::DrawablePath*> (copy.get()))
    {
        path->setStrokeFill (colour);
        path->setStrokeThickness (2.0f);
    }
    return copy;
}
} // namespace

BitCrusherUI::BitCrusherUI (BitCrusherProcessor* p)
    : processor (p)
    , goniometer (p->scopeQueueLeft, p->scopeQueueRight)
{
    getProperties().set ("miniview", true);
    auto& params = processor->params;

    for (auto* param : params)
        addAndMakeVisible (knobs.add (new HM_Slider (param)));

    filterGraph.reset (processor->filterStage.createFilterGraph());
    filterGraph->showInfoButton = false;
    filterGraph->linkXY (processor, B::filterFreqIndex, resIndex);
    filterGraph->typeBox.setVisible (true);
    filterGraph->typeBox.toFront (false);
    filterGraph->fadeControls = true;
    filterGraph->refreshUI();
    addAndMakeVisible (*filterGraph);

    // The generator stays null when the filter LFO is not a WaveGenMod, and the graph is then
    // built without one.
    std::shared_ptr<WaveGenerator> generator;
    if (auto* lfo = dynamic_cast<WaveGenMod*> (processor->getFilterLfo().get()))
        generator = lfo->generator;
    lfoGraph = std::make_unique<WaveGeneratorGraph> (generator);
    // A parameter list that ends before the amplitude still gets its frequency on the X axis, with
    // nothing linked to Y.
    if (params.size() > B::lfoAmpIndex)
        lfoGraph->linkXY (params[B::lfoFreqIndex], params[B::lfoAmpIndex]);
    else if (params.size() > B::lfoFreqIndex)
        lfoGraph->linkXY (params[B::lfoFreqIndex], nullptr);
    addAndMakeVisible (*lfoGraph);
    lfoGraph->refreshUI();
    lfoGraph->waveCombo.setVisible (true);

    addAndMakeVisible (goniometer);
    goniometer.linkXY (params[B::bitsIndex], params[B::rateReductionIndex]);

    addAndMakeVisible (noiseButton);
    // Without a StyleSheet as look and feel the button simply gets no images here.
    if (auto* style = dynamic_cast<StyleSheet*> (&getLookAndFeel()))
    {
        const auto off = strokedIcon (style->plusIcon, juce::Colours::orange.withSaturation (0.4f));
        const auto on = strokedIcon (style->smallCrossIcon, juce::Colours::lightgreen);
        noiseButton.setImages (off.get(), nullptr, nullptr, nullptr, on.get());
    }
    noiseButton.addListener (this);
    noiseButton.setWantsKeyboardFocus (false);
    noiseButton.setConnectedEdges (3);
    noiseButton.setClickingTogglesState (true);
    // The update that mirrors "Noise Mode" waits until the panel is on screen: until then the switch would show
    // off whatever the mode is, and the first click would write the value the effect already has.
    if (params.size() > B::noiseModeIndex)
        noiseButton.setToggleState (params[B::noiseModeIndex]->getParamValue() != 0.0f, juce::dontSendNotification);

    // These captions are starting values: handleAsyncUpdate() replaces those of the filter knobs
    // it covers with the stage's current names.
    const std::pair<int, const char*> captions[] = {{B::rateReductionIndex, "Rate Redux"},
                                                    {resIndex, "Res"},
                                                    {B::filterFreqIndex, "Freq"},
                                                    {driveIndex, "Gain"},
                                                    {B::lfoAmpIndex, "%"},
                                                    {B::lfoFreqIndex, "Freq"},
                                                    {B::lfoSkewIndex, "Skew"},
                                                    {B::lfoPhaseIndex, "Phase"}};
    for (const auto& [index, caption] : captions)
        renameKnob (knobs[index], caption);

    processor->addChangeListener (this);
    processor->filterStage.addChangeListener (this);
    triggerAsyncUpdate();
    // Setting the size calls resized(), which dereferences the graphs and knobs, so it has to
    // follow their creation.
    setSize (naturalWidth, naturalHeight);
}

// The listeners go first, because a change message could otherwise queue a new update after the
// pending one was cancelled.
BitCrusherUI::~BitCrusherUI()
{
    processor->filterStage.removeChangeListener (this);
    processor->removeChangeListener (this);
    cancelPendingUpdate();
    noiseButton.removeListener (this);
    lfoGraph.reset();
    filterGraph.reset();
    knobs.clear();
}

// Several changes arriving before the message loop runs the update are merged into one refresh.
void BitCrusherUI::changeListenerCallback (juce::ChangeBroadcaster*) { triggerAsyncUpdate(); }

// The button has already flipped its state when the click arrives, so the state read here is the
// new one. The mirroring calls elsewhere use dontSendNotification and therefore do not write back
// through this method.
void BitCrusherUI::buttonClicked (juce::Button* button)
{
    if (button == &noiseButton)
        processor->params[B::noiseModeIndex]->setParamValue (noiseButton.getToggleState() ? 1.0f : 0.0f);
}

void BitCrusherUI::handleAsyncUpdate()
{
    if (!isReadyForRefresh (*this, *sharedData))
        return;

    auto& stage = processor->filterStage;
    for (int i = BrookwellProcessor::freqIndex; i <= BrookwellProcessor::slopeIndex; ++i)
    {
        // Here i counts in the filter stage's list and p in the processor's; an index beyond the
        // end of either list is skipped.
        const auto p = i + B::filterFirstIndex;
        if (p >= processor->params.size() || i >= stage.params.size())
            continue;
        const auto name = stage.params[i]->getName();
        processor->params[p]->setName (name, false);
        renameKnob (knobs[p], name);
        // getParamMeta() counts from the frequency parameter as zero, hence the subtraction. An
        // empty help text leaves the previous tooltip in place.
        if (const auto help = stage.filter.getParamMeta (i - BrookwellProcessor::freqIndex).helpText; help.isNotEmpty())
            knobs[p]->setTooltip (help);
    }
    noiseButton.setToggleState (processor->params[B::noiseModeIndex]->getParamValue() != 0.0f,
                                juce::dontSendNotification);
    // Called directly because the drive parameter may have been enabled or disabled without a
    // change of size, and the layout depends on it.
    resized();
}

void BitCrusherUI::resized_mini()
{
    goniometer.setBounds (getLocalBounds());
    goniometer.toFront (false);
}

void BitCrusherUI::resized()
{
    const auto w = getWidth(), h = getHeight();
    // The full layout indexes knobs by constant, so a short knob list also falls back to the
    // goniometer alone.
    if (w < naturalWidth || h < naturalHeight || knobs.size() < B::numParams)
    {
        resized_mini();
        return;
    }
    // Undoes the toFront() of the small layout, which would otherwise leave the goniometer above
    // the other controls.
    goniometer.toBack();

    // With h = 240 the goniometer is a 225 pixel square at x = 15, leaving 15 pixels on its left
    // and below for two slim knobs. The noise knob is then 80 pixels square at y = 20 and the
    // spread knob sits at y = 140.
    goniometer.setBounds (15, 0, h - 15, h - 15);
    const auto G = goniometer.getBounds();
    knobs[B::rateReductionIndex]->setBounds (G.getX() - 15, G.getY(), 15, G.getHeight());
    knobs[B::bitsIndex]->setBounds (G.getX(), G.getBottom(), G.getWidth(), 15);
    knobs[B::noiseIndex]->setBounds (G.getRight() + 10, h / 12, h / 3, h / 3);
    knobs[B::spreadIndex]->setBounds (G.getRight() + 10, h / 12 + h / 2, h / 3, h / 3);
    noiseButton.setBounds (w - 64, 0, 40, 25);

    const auto c = knobs[B::noiseIndex]->getRight() + 25, cw = w - c - 24;
    filterGraph->setBounds (c, noiseButton.getBottom() + 2, cw, h / 2 + 10);
    const auto F = filterGraph->getBounds();
    auto& freq = *knobs[B::filterFreqIndex];
    // An enabled drive takes the strip left of the graph, and frequency and resonance share the
    // row below. Otherwise resonance moves to that strip and frequency gets the whole row.
    if (processor->params[driveIndex]->isEnabled())
    {
        knobs[driveIndex]->setVisible (true);
        knobs[driveIndex]->setBounds (F.getX() - 15, F.getY(), 15, F.getHeight());
        freq.setBounds (F.getX(), F.getBottom(), F.getWidth() / 2, 15);
        knobs[resIndex]->setBounds (F.getX() + F.getWidth() / 2, F.getBottom(), F.getWidth() / 2, 15);
    }
    else
    {
        knobs[resIndex]->setBounds (F.getX() - 15, F.getY(), 15, F.getHeight());
        freq.setBounds (F.getX(), F.getBottom(), F.getWidth(), 15);
        knobs[driveIndex]->setVisible (false);
    }

    // The 19 pixels are the 4 pixel gap above plus the 15 pixel knob row below, so that row ends
    // at the panel's bottom edge.
    lfoGraph->setBounds (c, freq.getBottom() + 4, cw, h - freq.getBottom() - 19);
    const auto L = lfoGraph->getBounds();
    knobs[B::lfoAmpIndex]->setBounds (L.getX() - 15, L.getY(), 15, L.getHeight());
    knobs[B::lfoFreqIndex]->setBounds (L.getX(), L.getBottom(), L.getWidth() / 3, 15);
    knobs[B::lfoSkewIndex]->setBounds (L.getX() + L.getWidth() / 3, L.getBottom(), L.getWidth() / 3, 15);
    // Multiplying before dividing keeps the rounding small: for a width of 200 this knob starts at
    // 133, whereas twice the rounded third would give 132.
    knobs[B::lfoPhaseIndex]->setBounds (L.getX() + 2 * L.getWidth() / 3, L.getBottom(), L.getWidth() / 3, 15);
    knobs[B::mixIndex]->setBounds (w - 20, 0, 20, h - 15);
}

void BitCrusherUI::paint (juce::Graphics& g)
{
    // The graph and the button share their right edge, so a strip of d - 2 ends 2 pixels left of
    // the button. Below d = 62 the label would have less than 60 pixels and is left out.
    const auto d = filterGraph->getWidth() - noiseButton.getWidth();
    if (getWidth() < 100 || getHeight() < 100 || d < 62)
        return;
    const auto strip = juce::Rectangle<int> (filterGraph->getX(), noiseButton.getY(), d - 2, noiseButton.getHeight());
    g.setColour (findColour (StyleColourIds::tone1));
    g.fillRect (strip);
    g.setColour (findColour (StyleColourIds::text));
    g.drawText ("Noise Mode", strip, juce::Justification::centred, false);
}

//==============================================================================
juce::Component* BitCrusherProcessor::createNativeUI() { return new BitCrusherUI (this); }

juce::AudioProcessorEditor* BitCrusherProcessor::createEditor()
{
    // The default look and feel is shared by the whole process, so these colours reach beyond this
    // editor. They are set before the base class creates it.
    if (auto* style = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel()))
        style->buildColors (juce::Colours::teal.interpolatedWith (juce::Colours::violet, 0.8f).withBrightness (0.1f));
    return InternalPlugin::createEditor();
}
