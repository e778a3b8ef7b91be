/*
 * Starts and clears the MIDI mapping of whichever parameter is set, and paints its state. The
 * parameter is held by weak reference, so methods that need it resolve the reference and test for
 * null first: it may be deleted while the panel is still open. Clicks only call into the
 * parameter; text and row colour are read back from it at paint time, so no copy of the mapping
 * state can go stale here.
 */
#include "ui/MidiLearnPanel.h"

MidiLearnerUI::MidiLearnerUI (MidiParam* param)
{
    for (auto* b : {&learnButton, &clearButton})
    {
        addAndMakeVisible (*b);
        b->addListener (this);
        b->setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    }
    setParam (param);
    setSize (300, 150);
}

MidiLearnerUI::~MidiLearnerUI()
{
    if (auto* p = shownParam.get())
        p->removeChangeListener (this);
}

void MidiLearnerUI::setParam (MidiParam* param)
{
    // Unregister before shownParam is overwritten, or the old parameter could no longer be reached
    // and would go on calling this panel. Setting the same parameter again still leaves one
    // registration.
    if (auto* old = shownParam.get())
        old->removeChangeListener (this);
    shownParam = param;
    repaint();
    if (param != nullptr)
        param->addChangeListener (this);
}

void MidiLearnerUI::resized()
{
    const int h = getHeight();
    learnButton.setBounds (0, 0, 40, h / 2);
    clearButton.setBounds (0, h / 2, 40, h / 2);
}

void MidiLearnerUI::buttonClicked (juce::Button* b)
{
    auto* p = shownParam.get();
    if (p == nullptr)
        return;

    if (b == &learnButton)
        p->mapNextMidi();
    else if (b == &clearButton)
        p->clearMap();
    repaint();
}

juce::String MidiLearnerUI::getMappingText() const
{
    auto* p = shownParam.get();
    if (p == nullptr)
        return {};
    // Tested before the mapping, so a parameter that is already mapped still reads "Learning"
    // while it waits for another message.
    if (p->isMidiLearnEnabled())
        return "Learning";
    if (p->isMappedToMidi())
    {
        // Learning on the audio thread may add a mapping while we read: hold the map's lock for the copy.
        const juce::ScopedLock sl (p->getMapLock());
        const auto& messages = p->getMappedMessages();
        // Tested again under the lock: the mapping may have been cleared since isMappedToMidi()
        // answered, and then the text falls through to "not mapped".
        if (!messages.isEmpty())
            return messages.getFirst()->message.getDescription();
    }
    return "not mapped";
}

int MidiLearnerUI::getMappingColourId() const
{
    auto* p = shownParam.get();
    return p != nullptr && p->isMidiLearnEnabled() ? (int) StyleColourIds::tone1 : (int) StyleColourIds::tone2;
}

void MidiLearnerUI::paint (juce::Graphics& g)
{
    auto* p = shownParam.get();
    if (p == nullptr)
        return;

    g.setFont (StyleSheet::getFont (juce::FontOptions (12.0f), 0.0f).italicised());
    const int w = getWidth(), h = getHeight();
    // The rows start 4 pixels right of the buttons and end 4 before the edge: at width 300, x0 is
    // 44 and rw is 252.
    const auto x0 = (float) (learnButton.getRight() + 4);
    const auto rw = (float) w - x0 - 4.0f;
    const auto nameRow = juce::Rectangle<float> (x0, 0.0f, rw, (float) (h / 2));
    const auto mapRow = juce::Rectangle<float> (x0, (float) (h / 2 + 2), rw, (float) (h / 2));

    g.setColour (findColour (StyleColourIds::tone2).withRotatedHue (0.15f));
    g.fillRect (nameRow);
    g.setColour (findColour (StyleColourIds::text).withRotatedHue (0.15f));
    g.drawText (p->getDisplayName(), nameRow, juce::Justification::centredLeft, true);

    g.setColour (findColour (getMappingColourId()));
    g.fillRect (mapRow);
    g.setColour (findColour (StyleColourIds::text));
    const auto text = getMappingText();
    if (text == "Learning" || text == "not mapped")
        g.drawText (text, mapRow, juce::Justification::centredLeft, true);
    else
        g.drawFittedText (text, mapRow.toNearestInt(), juce::Justification::centredLeft, 1);
}
