/*
 * Builds one slider per delay parameter and one filter graph per tap, lays them out in two
 * columns, and makes the editor window that holds them. The constructor adds the sliders in
 * parameter order, because the layout and the caption refresh both find a slider by its parameter
 * index. When the processor broadcasts a change, the callback only requests an asynchronous
 * update; that update reads each tap's filter again and recaptions its four knobs.
 */
#include "panels/DelayUI.h"

#include "editor/AP_Editor.h"
#include "effects/DelayProcessor.h"
#include "panels/KnobCaption.h"
#include "ui/StyleSheet.h"

namespace
{
/** The caption a delay knob shows: its parameter's name without the tap number and without "LFO ". */
juce::String shortCaption (juce::String name)
{
    // At most one suffix comes off, then the prefix, so "LFO Rate 2" becomes "Rate". A name that
    // is just "LFO " ends up empty, which the constructor checks for before it renames the knob.
    if (name.endsWith (" 1") || name.endsWith (" 2"))
        name = name.dropLastCharacters (2);
    if (name.startsWith ("LFO "))
        name = name.substring (4);
    return name;
}
} // namespace

DelayUI::DelayUI (DelayProcessor* p)
    : processor (p)
{
    for (auto* param : processor->params)
    {
        // Leaving a parameter out here would shift the index of every slider after it.
        auto* slider = sliders.add (new HM_Slider (param));
        if (const auto caption = shortCaption (param->getDisplayName()); caption.isNotEmpty())
            renameKnob (slider, caption);
        addAndMakeVisible (slider);
    }

    for (int tap = 0; tap < DelayProcessor::numTaps; ++tap)
    {
        auto* graph = graphs.add (new FilterGraph (&processor->getTap (tap).filter));
        addAndMakeVisible (graph);
        graph->typeBox.setVisible (true);
        graph->typeBox.toFront (false);
        graph->fadeControls = true;
        graph->refreshUI();
        graph->linkXY (processor, DelayProcessor::indexOf (tap, DelayProcessor::tapSweep),
                       DelayProcessor::indexOf (tap, DelayProcessor::tapRes));
    }

    processor->addChangeListener (this);
    // Setting the size runs resized at once, so the sliders and graphs have to exist by now.
    setSize (880, 400);
    // Called directly, so the filter knobs have their topology's names before the first change
    // message arrives.
    handleAsyncUpdate();
}

DelayUI::~DelayUI()
{
    // Unsubscribe first, then drop an update that is already queued, so none can run once the
    // graphs and sliders are gone.
    processor->removeChangeListener (this);
    cancelPendingUpdate();
    graphs.clear();
    sliders.clear();
}

void DelayUI::changeListenerCallback (juce::ChangeBroadcaster*) { triggerAsyncUpdate(); }

void DelayUI::handleAsyncUpdate()
{
    for (int tap = 0; tap < DelayProcessor::numTaps; ++tap)
    {
        auto& filter = processor->getTap (tap).filter.filter;
        for (int k = 0; k < 4; ++k)
        {
            // Relies on the four filter parameters following tapSweep without a gap and in the
            // filter's own order. OwnedArray returns null for an index past its end.
            auto* slider = sliders[DelayProcessor::indexOf (tap, DelayProcessor::tapSweep) + k];
            if (slider == nullptr)
                continue;
            const auto meta = filter.getParamMeta (k);
            // An empty help text leaves the slider's present tooltip in place.
            if (meta.helpText.isNotEmpty())
                slider->setTooltip (meta.helpText);
            renameKnob (slider, meta.name);
        }
    }
}

void DelayUI::resized()
{
    const auto W = getWidth(), H = getHeight();
    if (W < 100 || H < 200 || sliders.size() < DelayProcessor::indexOf (1, DelayProcessor::paramsPerTap))
        return;

    // At 880 x 400, w is 207 and h is 20. The columns start at 0 and 419, each 414 wide, which
    // leaves the right edge free for the dry and wet strips.
    const auto w = (W - 50) / 4, h = juce::jmin (H / 12, 20);
    const int columns[] = {0, (int) ((double) (W - 50 - 8) * 0.5 + 8.0)};

    for (int tap = 0; tap < DelayProcessor::numTaps; ++tap)
    {
        const auto x = columns[tap];
        auto at = [this, tap] (DelayProcessor::TapParam p) { return sliders[DelayProcessor::indexOf (tap, p)]; };
        at (DelayProcessor::tapGain)->setBounds (x, 0, w, h);
        at (DelayProcessor::tapFeedback)->setBounds (x + w, 0, w, h);
        at (DelayProcessor::tapPan)->setBounds (x, h, w, h);
        at (DelayProcessor::tapTime)->setBounds (x + w, h, w, h);

        // Two knob rows above and two below take 4 * h from the height: at 400 high the graph runs
        // from 40 to 360 and the last row ends at 400.
        const auto b = 2 * h;
        auto* graph = graphs[tap];
        graph->setBounds (x, b, 2 * w, H - 2 * h - b);
        const auto g = graph->getBounds();
        const auto half = g.getWidth() / 2;
        at (DelayProcessor::tapSweep)->setBounds (g.getX(), g.getBottom(), half, h);
        at (DelayProcessor::tapRes)->setBounds (g.getX() + half, g.getBottom(), half, h);
        at (DelayProcessor::tapFilterGain)->setBounds (g.getX(), g.getBottom() + h, half, h);
        at (DelayProcessor::tapFilterShape)->setBounds (g.getX() + half, g.getBottom() + h, half, h);
    }

    const auto g0 = graphs[0]->getBounds();
    sliders[DelayProcessor::dryIndex]->setBounds (W - 42, g0.getY(), 20, g0.getHeight());
    sliders[DelayProcessor::wetIndex]->setBounds (W - 22, g0.getY(), 20, g0.getHeight());
}

//==============================================================================
juce::Component* DelayProcessor::createNativeUI() { return new DelayUI (this); }

juce::AudioProcessorEditor* DelayProcessor::createEditor()
{
    // The colours are rebuilt before the panel and editor are constructed. With any other default
    // look and feel the step is skipped.
    if (auto* style = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel()))
        style->buildColors (juce::Colours::green.interpolatedWith (juce::Colours::brown, 0.33f).withBrightness (0.05f));

    // The taps' filters are swept by LFOs: the editor opens with their strip in view.
    auto* editor = new AP_Editor (createNativeUI(), this);
    editor->getLayout().setModBarVisible (true);
    return editor;
}
