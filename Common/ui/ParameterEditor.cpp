/*
 * Edits one MidiParam through weak references. Slider drags reach the parameter's range through
 * applyRange, learn passes the monitor's newest message to its mapping, and MidiMapUI draws that
 * mapping and flips fine marks in it. The handlers fetch the pointer afresh and return when it is
 * null, while a 100 ms timer hides the panel once the parameter is gone. The mapped list is read
 * only under the parameter's map lock.
 */
#include "ui/ParameterEditor.h"

#include "parameters/MidiMessageParsed.h"
#include "ui/StyleSheet.h"

// A null p is accepted: the slider keeps its default range, and the first timer tick that finds
// the panel visible hides it.
ParameterEditor::ParameterEditor (MidiParam* p)
    : mapView (p)
    , param (p)
{
    rangeSlider.setSliderStyle (juce::Slider::TwoValueHorizontal);
    rangeSlider.setTextBoxStyle (juce::Slider::NoTextBox, true, 10, 10);
    if (p != nullptr)
    {
        const auto& max = p->getMaxRange();
        const auto& current = p->getCurrentRange();
        rangeSlider.setRange (max.start, max.end, 0.0);
        rangeSlider.setMinValue (current.start, juce::dontSendNotification);
        rangeSlider.setMaxValue (current.end, juce::dontSendNotification);
    }
    addAndMakeVisible (rangeSlider);

    // Only the user's drags move the range: programmatic changes of the slider are not edits.
    rangeSlider.onValueChange = [this]
    {
        // The press lands on the child slider, so the check must include children; without true,
        // drags would be ignored.
        if (!isMouseButtonDown (true))
            return;
        applyRange (rangeSlider.valueToProportionOfLength (rangeSlider.getMinValue()),
                    rangeSlider.valueToProportionOfLength (rangeSlider.getMaxValue()));
    };

    addAndMakeVisible (learnButton);
    addAndMakeVisible (monitor);
    addAndMakeVisible (mapView);
    learnButton.onClick = [this] { learn(); };

    setSize (420, 400);
    startTimer (100);
}

ParameterEditor::~ParameterEditor() { stopTimer(); }

void ParameterEditor::resized()
{
    const int w = getWidth();
    rangeSlider.setBounds (10, 10, 100, 20);
    learnButton.setBounds (10, 100, 60, 20);
    monitor.setBounds (4, 120, w / 2 - 8, 200);
    mapView.setBounds (w / 2, 120, w / 2 - 8, 200);
}

void ParameterEditor::applyRange (double a, double b)
{
    auto* p = param.get();
    if (p == nullptr)
        return;

    // The limits keep the ends apart and hi within 1: 0.5 and 0.5 become 0.5 and 0.51, 0.02 and
    // 0.03 become 0.02 and 0.1, 1 and 1 become 0.99 and 1.
    const double lo = juce::jlimit (0.0, 0.99, a);
    double hi = juce::jlimit (0.1, 1.0, b);
    if (hi <= lo)
        hi = lo + 0.01;

    const auto& max = p->getMaxRange();
    const float start = max.convertFrom0to1 ((float) lo), end = max.convertFrom0to1 ((float) hi);
    // An empty max range converts both ends to one value; the parameter then keeps its old range.
    if (end > start)
        p->setRange (start, end);
    repaint();
}

void ParameterEditor::learn()
{
    auto* p = param.get();
    if (p == nullptr)
        return;

    const auto message = monitor.messageForRow (0);
    // Other kinds, such as pitch bend, leave the mapping untouched.
    if (!(message.isController() || message.isNoteOnOrOff()))
        return;

    MidiMessageParsed parsed (message, juce::String());
    p->mapMidiCommand (parsed);
    mapView.repaint();
}

void ParameterEditor::timerCallback()
{
    // The parameter went with its processor: hiding the panel closes the window (and its overlay).
    if (param.get() == nullptr && isVisible())
    {
        stopTimer();
        setVisible (false);
    }
}

//==============================================================================
ParameterEditor::MidiMapUI::MidiMapUI (MidiParam* p)
    : param (p)
{
}

void ParameterEditor::MidiMapUI::paint (juce::Graphics& g)
{
    g.fillAll (findColour (StyleColourIds::shade));

    auto* p = param.get();
    if (p == nullptr)
        return;

    const juce::ScopedLock sl (p->getMapLock());
    const auto& messages = p->getMappedMessages();
    for (int i = 0; i < messages.size(); ++i)
    {
        g.setColour (messages[i]->fine ? juce::Colours::green : juce::Colours::white);
        g.drawText (messages[i]->message.getDescription(), 4, 2 + rowHeight * i, getWidth() - 8, 20,
                    juce::Justification::centredLeft, true);
    }
}

void ParameterEditor::MidiMapUI::mouseDown (const juce::MouseEvent& e)
{
    auto* p = param.get();
    if (p == nullptr)
        return;

    // A press at y 50 gives 50 / 22 = row 2, the third; one below the last row fails the bounds
    // check.
    const int row = e.getMouseDownY() / rowHeight;
    // Copied out under the lock, so the lock is released and no list entry is still referenced
    // when setAsFineMessage runs.
    juce::MidiMessage message;
    bool fine = false;
    {
        const juce::ScopedLock sl (p->getMapLock());
        const auto& messages = p->getMappedMessages();
        if (!juce::isPositiveAndBelow (row, messages.size()))
            return;
        message = messages[row]->message;
        fine = messages[row]->fine;
    }
    p->setAsFineMessage (message, !fine);
    repaint();
}
