// The EQ and dynamics effects show their parameters as rows of knobs until their own panels exist; the
// processors reach the panel only through these definitions, so no processor includes a panel header.

#include "effects/CompressorProcessor.h"
#include "effects/GraphicEQProcessor.h"
#include "effects/MultiBandEQProcessor.h"
#include "effects/TandryEQAP.h"
#include "ui/ColorShiftingComponent.h"
#include "ui/HM_Slider.h"
#include "ui/StyleSheet.h"

namespace
{
/** One knob per host parameter, in parameter order, five to a row, each with its caption under it. */
class KnobRowsPanel : public ColorShiftingComponent
{
public:
    explicit KnobRowsPanel (InternalPlugin& processor)
    {
        for (auto* parameter : processor.getParameters())
            if (auto* param = dynamic_cast<MidiParam*> (parameter))
                addAndMakeVisible (knobs.add (new HM_Slider (param)));

        const auto rows = juce::jmax (1, (knobs.size() + columns - 1) / columns);
        setSize (columns * cellWidth, rows * cellHeight);
    }

    ~KnobRowsPanel() override
    {
        for (int i = knobs.size(); --i >= 0;)
            knobs.remove (i);
    }

    void resized() override
    {
        const auto width = getWidth() / columns;
        for (int i = 0; i < knobs.size(); ++i)
            knobs[i]->setBounds (
                juce::Rectangle<int> ((i % columns) * width, (i / columns) * cellHeight, width, cellHeight)
                    .withSizeKeepingCentre (knobSize, knobSize + captionHeight));
    }

private:
    static constexpr int knobSize = 64, captionHeight = 14, columns = 5;
    static constexpr int cellWidth = knobSize + 16, cellHeight = knobSize + captionHeight + 12;

    juce::OwnedArray<HM_Slider> knobs;
};
} // namespace

juce::Component* MultiBandEQProcessor::createNativeUI() { return new KnobRowsPanel (*this); }

juce::Component* TandryEQAP::createNativeUI() { return new KnobRowsPanel (*this); }

juce::AudioProcessorEditor* TandryEQAP::createEditor()
{
    if (auto* style = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel()))
        style->buildColors (juce::Colours::aquamarine.withBrightness (0.1f));
    return InternalPlugin::createEditor();
}

juce::Component* CompressorProcessor::createNativeUI() { return new KnobRowsPanel (*this); }

juce::AudioProcessorEditor* CompressorProcessor::createEditor()
{
    if (auto* style = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel()))
        style->buildColors (juce::Colours::steelblue.withBrightness (0.1f));
    return InternalPlugin::createEditor();
}

juce::Component* GraphicEQProcessor::createNativeUI() { return new KnobRowsPanel (*this); }
