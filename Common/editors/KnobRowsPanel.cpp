/*
 * Fills a five-column grid with one knob per MidiParam, skipping other host parameters, and sizes
 * itself to the rows needed.
 */
#include "editors/KnobRowsPanel.h"

namespace
{
constexpr int knobSize = 64, captionHeight = 14, columns = 5;
constexpr int cellWidth = knobSize + 16, cellHeight = knobSize + captionHeight + 12;
} // namespace

KnobRowsPanel::KnobRowsPanel (InternalPlugin& processor)
{
    for (auto* parameter : processor.getParameters())
        if (auto* param = dynamic_cast<MidiParam*> (parameter))
            addAndMakeVisible (knobs.add (new HM_Slider (param)));

    // Rounds up to whole rows, at least one: 7 knobs give (7 + 4) / 5 = 2 rows, so 400 by 180.
    const auto rows = juce::jmax (1, (knobs.size() + columns - 1) / columns);
    setSize (columns * cellWidth, rows * cellHeight);
}

KnobRowsPanel::~KnobRowsPanel()
{
    for (int i = knobs.size(); --i >= 0;)
        knobs.remove (i);
}

void KnobRowsPanel::resized()
{
    // Columns stretch with the panel while the row height stays 90.
    const auto width = getWidth() / columns;
    for (int i = 0; i < knobs.size(); ++i)
        knobs[i]->setBounds (juce::Rectangle<int> ((i % columns) * width, (i / columns) * cellHeight, width, cellHeight)
                                 .withSizeKeepingCentre (knobSize, knobSize + captionHeight));
}
