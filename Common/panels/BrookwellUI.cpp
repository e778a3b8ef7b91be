/*
 * Builds the filter panel with one slider per processor parameter, in parameter order, so the
 * processor's index constants also address the sliders. A change message from the processor goes
 * through an async update, which copies the filter's help texts into the knobs' tooltips. The size
 * alone decides between the full layout and the graph by itself. The processor's functions that
 * create its panel, graph and editor are defined here too.
 */
#include "panels/BrookwellUI.h"

#include "effects/BrookwellProcessor.h"
#include "panels/FilterGraph.h"
#include "ui/StyleSheet.h"

namespace
{
// The panel's own order of the topology menu (the graph alone lists them another way); id = number + 1.
constexpr std::pair<const char*, int> panelTopologies[] = {{"Clean", 14},      {"Analog", 2},   {"Warm", 3},
                                                           {"Harsh", 8},       {"Morph", 19},   {"Metamorph", 15},
                                                           {"Metallic", 11},   {"Mirror", 17},  {"Vintage Ladder", 12},
                                                           {"Fat Ladder", 13}, {"Harmonic", 9}, {"Formant", 16}};

constexpr int compactWidth = 700, compactHeight = 400;
} // namespace

BrookwellUI::BrookwellUI (BrookwellProcessor* p)
    : processor (p)
{
    setName ("filter control");
    getProperties().set ("miniview", true);

    syncButton.setSize (40, 17);
    syncButton.setClickingTogglesState (true);
    syncButton.onClick = [this] { processor->followHostTransport = syncButton.getToggleState(); };

    setFocusContainerType (juce::Component::FocusContainerType::focusContainer);
    setWantsKeyboardFocus (true);

    for (auto* param : processor->params)
        addAndMakeVisible (sliders.add (new HM_Slider (param)));

    graph = std::make_unique<FilterGraph> (processor);
    addAndMakeVisible (*graph);
    graph->typeBox.setVisible (true);
    graph->typeBox.toFront (false);
    graph->fadeControls = true;
    graph->refreshUI();
    graph->linkXY (processor, BrookwellProcessor::freqIndex, BrookwellProcessor::resIndex);

    graph->topologyBox.clear (juce::sendNotificationAsync);
    for (const auto& [text, id] : panelTopologies)
        graph->topologyBox.addItem (text, id);

    // The knob captions follow the names the topology gives its parameters.
    for (int i = BrookwellProcessor::freqIndex; i <= BrookwellProcessor::slopeIndex && i < sliders.size(); ++i)
        sliders[i]->followParamName = true;

    // Selection goes by id and not by row, so the menu order is free while each id stays the
    // topology number plus one: topology 13 selects id 14, "Clean". In a juce::ComboBox id 0 means
    // that nothing is selected.
    graph->topologyBox.setSelectedId (processor->filter.getReportedTopology() + 1, juce::dontSendNotification);
    processor->addChangeListener (this);
    // Runs resized() at once, so the sliders and the graph must exist by now. 720 x 400 sits
    // exactly on the height limit and still gets the full layout.
    setSize (720, 400);
    handleAsyncUpdate();
}

BrookwellUI::~BrookwellUI()
{
    // Stop listening first: a change arriving after the cancel would queue a new update.
    processor->removeChangeListener (this);
    cancelPendingUpdate();
    sliders.clear();
    graph.reset();
}

void BrookwellUI::changeListenerCallback (juce::ChangeBroadcaster*) { triggerAsyncUpdate(); }

void BrookwellUI::handleAsyncUpdate()
{
    for (int i = 0; i < FilterTopology::numParams; ++i)
    {
        const auto meta = processor->filter.getParamMeta (i);
        // An empty help text leaves the slider's present tooltip in place.
        if (auto* slider = sliders[BrookwellProcessor::freqIndex + i]; slider != nullptr && meta.helpText.isNotEmpty())
            slider->setTooltip (meta.helpText);
    }
}

void BrookwellUI::resized_mini()
{
    graph->setBounds (getLocalBounds());
    graph->toFront (false);
}

void BrookwellUI::resized()
{
    const auto w = getWidth(), h = getHeight();
    const auto compact = w < compactWidth || h < compactHeight;

    // Runs in both layouts, so growing the panel again brings back what the compact one hid.
    for (auto* child : getChildren())
        if (child != graph.get())
            child->setVisible (!compact);

    if (compact)
    {
        resized_mini();
        return;
    }

    // At 720 x 400 k is 90: the knobs start at 4, 102, 200 and 298, the graph spans 96 to 692 and
    // the mix strip 696 to 716.
    const auto k = (float) (h - 40) / 4.0f;
    const auto knob = (int) k;
    for (int i = 0; i < 4; ++i)
        if (auto* slider = sliders[BrookwellProcessor::freqIndex + i])
            slider->setBounds (4, (int) (4.0f + (float) i * (k + 8.0f)), knob, knob);

    const auto graphX = sliders[BrookwellProcessor::freqIndex]->getRight() + 2;
    graph->setBounds (graphX, 0, w - graphX - 28, h);

    if (auto* mix = sliders[BrookwellProcessor::mixIndex])
        mix->setBounds (w - 24, 0, 20, graph->getHeight());
}

//==============================================================================
juce::Component* BrookwellProcessor::createNativeUI() { return new BrookwellUI (this); }

FilterGraph* BrookwellProcessor::createFilterGraph() { return new FilterGraph (this); }

juce::AudioProcessorEditor* BrookwellProcessor::createEditor()
{
    if (auto* style = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel()))
        style->buildColors (juce::Colours::teal.withSaturation (0.05f).withBrightness (0.05f));

    return InternalPlugin::createEditor();
}
