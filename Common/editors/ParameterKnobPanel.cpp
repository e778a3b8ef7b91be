/*
 * Builds a slider, an attachment and a caption for each ranged parameter, then places them on a
 * five-column grid. Sliders and captions are added in pairs, so one index serves both in the
 * layout.
 */
#include "editors/ParameterKnobPanel.h"

#include "core/InternalPlugin.h"

namespace
{
constexpr int knobSize = 64;
constexpr int captionHeight = 18;
constexpr int columns = 5;
} // namespace

ParameterKnobPanel::ParameterKnobPanel (InternalPlugin& processor)
{
    for (auto* parameter : processor.getParameters())
    {
        // The attachment needs a ranged parameter; others get no knob and leave no gap in the
        // grid.
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        if (ranged == nullptr)
            continue;

        auto* slider =
            sliders.add (new juce::Slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox));
        attachments.add (new juce::SliderParameterAttachment (*ranged, *slider));
        addAndMakeVisible (slider);

        const auto* midiParam = dynamic_cast<MidiParam*> (parameter);
        auto* caption = captions.add (
            new juce::Label ({}, midiParam != nullptr ? midiParam->getDisplayName() : parameter->getName (64)));
        caption->setJustificationType (juce::Justification::centred);
        addAndMakeVisible (caption);
    }

    // Rounds up, with one row even for no knobs: 6 sliders give (6 + 4) / 5 = 2 rows. The
    // setSize() below triggers resized(), so it follows the loop.
    const auto rows = juce::jmax (1, (sliders.size() + columns - 1) / columns);
    setSize (columns * (knobSize + 16), rows * (knobSize + captionHeight + 8));
}

ParameterKnobPanel::~ParameterKnobPanel()
{
    // Attachments listen to the sliders, so they go first.
    attachments.clear();
}

void ParameterKnobPanel::resized()
{
    const auto cellWidth = getWidth() / columns;
    const auto cellHeight = knobSize + captionHeight + 8;

    for (int i = 0; i < sliders.size(); ++i)
    {
        const juce::Rectangle<int> cell ((i % columns) * cellWidth, (i / columns) * cellHeight, cellWidth, cellHeight);
        // The knob is centred across its cell but pinned to the top, leaving the lower 26 pixels
        // for the caption.
        sliders[i]->setBounds (cell.withSizeKeepingCentre (knobSize, knobSize).withY (cell.getY()));
        captions[i]->setBounds (cell.withTrimmedTop (knobSize));
    }
}
