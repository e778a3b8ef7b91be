/*
 * Builds the panel's child views over one processor and keeps the filter knobs in step with its
 * filter. The constructor makes one knob per processor parameter, so a knob's array position is
 * its parameter index, and the index tables below choose which knobs get a place. A filter change
 * goes through an async update that renames and refreshes the filter knobs. Painting takes the
 * header positions from the knob bounds, so it relies on the layout having run.
 */
#include "panels/JitterboxUI.h"

#include "editor/AP_Editor.h"
#include "effects/JitterboxProcessor.h"
#include "panels/KnobCaption.h"
#include "panels/PanelHeader.h"
#include "ui/StyleSheet.h"

namespace
{
using J = JitterboxProcessor;

constexpr int grainKnobs[] = {J::lengthIndex, J::repeatsIndex, J::decayIndex, J::panIndex};
constexpr int pitchKnobs[] = {J::pitchChanceIndex, J::pitchShiftIndex, J::pitchRampIndex, J::reverseChanceIndex};
// Starts at offset 1: entry 0 is the "Mix" knob, and entries 1 to 4 pair with the filter's own
// parameters 0 to 3 in handleAsyncUpdate.
constexpr int filterKnobs[] = {J::filterFirstIndex + 1, J::filterFirstIndex + 2, J::filterFirstIndex + 3,
                               J::filterFirstIndex + 4, J::filterFirstIndex + 5};
} // namespace

JitterboxUI::JitterboxUI (JitterboxProcessor* p)
    : processor (p)
    , timeline (p)
    , stepView (&p->sequencer)
    , dryMeter (&p->dryNode, "Volume")
    , wetMeter (&p->wetNode, "Volume")
    , filterGraph (&p->filter)
    , envelopePanel (&p->envelope)
{
    setFocusContainerType (juce::Component::FocusContainerType::focusContainer);
    setWantsKeyboardFocus (true);
    addAndMakeVisible (timeline);
    addAndMakeVisible (stepView);
    stepView.setMouseCursor (juce::MouseCursor::UpDownResizeCursor);

    auto& params = processor->params;
    params[J::dryIndex]->setName ("Thru", false);
    dryMeter.addSliderParam (params[J::dryIndex], true);
    renameKnob (dryMeter.getSlider(), "Thru");
    addAndMakeVisible (dryMeter);

    params[J::wetIndex]->setName ("Wet", false);
    wetMeter.addSliderParam (params[J::wetIndex], true);
    renameKnob (wetMeter.getSlider(), "Glitches");
    addAndMakeVisible (wetMeter);

    addAndMakeVisible (filterGraph);
    showGraphMenus();
    filterGraph.showInfoButton = false;
    processor->filter.addChangeListener (this);

    // One knob per parameter, in order and without gaps, because every lookup below uses the
    // parameter index. Those that resized does not place stay without a size and so never show.
    for (auto* param : params)
        addAndMakeVisible (knobs.add (new HM_Slider (param)));

    const std::pair<int, const char*> captions[] = {
        {J::dryIndex, "Thru"},          {J::wetIndex, "Wet"},        {J::pitchChanceIndex, "Chance"},
        {J::pitchShiftIndex, "Amount"}, {J::pitchRampIndex, "Ramp"}, {J::reverseChanceIndex, "Reverse"},
        {filterKnobs[0], "Mix"},        {filterKnobs[1], "Freq"},    {filterKnobs[2], "Res"},
        {filterKnobs[3], "Drive"},      {filterKnobs[4], "Slope"}};
    for (const auto& [index, caption] : captions)
        renameKnob (knobs[index], caption);

    // The arrays decay to pointers here and lose their lengths, so the filter group is recognised
    // by its address to get five entries instead of four.
    for (auto group : {std::begin (grainKnobs), std::begin (pitchKnobs), std::begin (filterKnobs)})
        for (int k = 0; k < (group == std::begin (filterKnobs) ? 5 : 4); ++k)
            if (auto* knob = knobs[group[k]])
                knob->drawAsKnob = true;
    for (int k = 1; k < 5; ++k)
        if (auto* knob = knobs[filterKnobs[k]])
            knob->followParamName = true;

    addAndMakeVisible (envelopePanel);
    // The size change runs resized at once, so this comes after all children exist.
    setSize (720, 300);
}

JitterboxUI::~JitterboxUI()
{
    // Unsubscribing comes before the cancel, so no later filter change can queue an update for a
    // panel that is going away.
    processor->filter.removeChangeListener (this);
    cancelPendingUpdate();
    knobs.clear();
}

// Runs at construction and again at the end of each full layout, so the type box is visible and in
// front whatever the graph's own layout did. The false argument keeps toFront from taking keyboard
// focus.
void JitterboxUI::showGraphMenus()
{
    filterGraph.typeBox.setVisible (true);
    filterGraph.typeBox.toFront (false);
    filterGraph.fadeControls = true;
    filterGraph.refreshUI();
}

// Several filter changes in a row collapse into one pending update.
void JitterboxUI::changeListenerCallback (juce::ChangeBroadcaster*) { triggerAsyncUpdate(); }

void JitterboxUI::handleAsyncUpdate()
{
    // Parameter k of the filter belongs to table entry k + 1, so "Mix" keeps its caption. The
    // constructor's "Freq", "Res", "Drive" and "Slope" stand until the first change arrives.
    for (int k = 0; k < 4; ++k)
        if (auto* param = processor->params[filterKnobs[k + 1]])
        {
            const auto name = processor->filter.filter.getParamMeta (k).name;
            param->setName (name, false);
            renameKnob (knobs[filterKnobs[k + 1]], name);
        }
    // Covers seven knobs from the filter's first index, two more than are laid out, and stops
    // early if the array is shorter.
    for (int i = J::filterFirstIndex; i <= J::filterFirstIndex + 6 && i < knobs.size(); ++i)
        knobs[i]->refreshUI();
    filterGraph.refreshGraph();
}

// Later positions read back the truncated bounds of views placed earlier, so the order of the
// calls matters. At 900 x 380, x0 is 44 and cw about 541; the timeline takes y 0 to 95, the step
// view 99 to 289, and the knobs start at y 305.
void JitterboxUI::resized()
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    if (w < 50.0f || h < 50.0f)
        return;
    auto place = [] (juce::Component* c, float x, float y, float width, float height)
    {
        if (c != nullptr)
            c->setBounds ((int) x, (int) y, (int) width, (int) height);
    };

    place (&dryMeter, 0.0f, 0.0f, 40.0f, 0.67f * h);
    place (&wetMeter, w - 40.0f, 0.0f, 40.0f, 0.67f * h);

    const auto x0 = (float) dryMeter.getWidth() + 4.0f;
    const auto cw = (w - 2.0f * x0) * 2.0f / 3.0f;
    place (&timeline, x0, 0.0f, cw, (float) (int) (0.25f * h));
    place (&stepView, x0, (float) timeline.getBottom() + 4.0f, cw, (float) (int) (0.5f * h));

    // Eight knobs share the middle column with a 4 pixel gap between the two groups: at cw 541,
    // each is about 67 wide.
    const auto kw = (cw - 4.0f) / 8.0f;
    const auto y0 = (float) stepView.getBottom() + 4.0f + 12.0f;
    const auto x1 = x0 + 4.0f * kw + 4.0f;
    for (int k = 0; k < 4; ++k)
    {
        place (knobs[grainKnobs[k]], x0 + (float) k * kw, y0, kw, h - y0);
        place (knobs[pitchKnobs[k]], x1 + (float) k * kw, y0, kw, h - y0);
    }

    // The right column takes what is left before the wet meter and its 4 pixel gap: at 900 wide,
    // xr is 589 and rw 267.
    const auto xr = (float) stepView.getRight() + 4.0f;
    const auto rw = w - xr - 40.0f - 4.0f;
    place (&envelopePanel, xr, 0.0f, rw, (float) timeline.getHeight());
    place (&filterGraph, xr, (float) stepView.getY(), rw, (float) stepView.getHeight());
    showGraphMenus();

    const auto fw = (rw - 16.0f) / 5.0f;
    const auto y2 = (float) filterGraph.getBottom() + 4.0f + 12.0f;
    for (int k = 0; k < 5; ++k)
        place (knobs[filterKnobs[k]], xr + (float) k * (fw + 4.0f), y2, fw, h - y2);
}

void JitterboxUI::paint (juce::Graphics& g)
{
    auto header = [&] (const char* title, int first, int last)
    {
        auto* a = knobs[first];
        auto* b = knobs[last];
        if (a == nullptr || b == nullptr || a->getBounds().isEmpty())
            return;
        // The 10 pixel strip sits in the gap that resized leaves above the knobs: with knobs at y
        // 305 it covers 294 to 304.
        paintHeader (g, *this, title, {a->getX(), a->getY() - 11, b->getRight() - a->getX(), 10});
    };
    header ("Grain", grainKnobs[0], grainKnobs[3]);
    header ("Pitch Shift", pitchKnobs[0], pitchKnobs[3]);
    header ("Filter", filterKnobs[0], filterKnobs[4]);
}

// These titles lie on top of child views, which would cover them if they were drawn in paint.
void JitterboxUI::paintOverChildren (juce::Graphics& g)
{
    g.setColour (findColour (StyleColourIds::text).withAlpha (0.6f));
    g.setFont (juce::Font (12.0f, juce::Font::italic));
    g.drawText ("Chance", stepView.getBounds(), juce::Justification::centredTop, true);
    g.drawText ("ADSR", envelopePanel.getBounds(), juce::Justification::centredTop, true);
}

//==============================================================================
juce::Component* JitterboxProcessor::createNativeUI() { return new JitterboxUI (this); }

juce::AudioProcessorEditor* JitterboxProcessor::createEditor()
{
    if (auto* style = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel()))
        style->buildColors (juce::Colours::yellowgreen.withBrightness (0.2f).withSaturation (0.25f));
    // The panel gets its size before the editor is built around it.
    auto* panel = createNativeUI();
    panel->setSize (900, 380);
    return new AP_Editor (panel, this);
}
