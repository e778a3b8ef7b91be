#include "ui/HM_Slider.h"
#include "ui/NameAndValueFormat.h"

// Mouse handling of the knob. Every value goes through MidiParam::updateValue, so quantisation, host
// notification and the caption follow from the parameter; drags are bracketed by a host gesture.

void HM_Slider::mouseDown (const juce::MouseEvent& e)
{
    if (!isLive() || !param->isEnabled() || !isEnabled())
        return;

    sharedData->lastTouchedParam = param.get();
    sharedData->lastClickedParam = param.get();

    // In link mode the modulator slot that started it sees this press and makes the link.
    if (sharedData->modLinkMode)
        return;

    // Control or command opens the parameter's link viewer, which lives in an editor layout; a knob
    // outside one has no viewer to open.
    if (e.mods.isCtrlDown() || e.mods.isCommandDown())
    {
        openLinkViewer();
        return;
    }

    if (e.mods.isAltDown())
    {
        const auto value = param->getDefaultValue();
        param->startGesture();
        param->updateValue (value, true, 0.0);
        param->endGesture();
        return;
    }

    if (e.mods.isRightButtonDown())
    {
        showContextMenu();
        return;
    }

    if (param->isMidiLearnEnabled())
    {
        param->mapNextMidi();
        return;
    }

    if (isButtonMode())
    {
        param->updateValue (param->getValue() > 0.0f ? 0.0f : 1.0f, true, 0.0);
        return;
    }

    pressScreenPosition = e.getScreenPosition();
    param->startGesture();
    dragStartValue = param->getValue();
    updateValue (e); // a press on a bar jumps the value to the pressed point
}

void HM_Slider::mouseDrag (const juce::MouseEvent& e)
{
    if (!isLive() || !param->isEnabled() || !isEnabled() || sharedData->modLinkMode || isButtonMode())
        return;

    updateValue (e);
}

void HM_Slider::updateValue (const juce::MouseEvent& e)
{
    if (!isLive())
        return;

    const auto w = (float) getWidth(), h = (float) juce::jmax (1, getHeight());
    const auto position = e.getEventRelativeTo (this).position;
    float p;

    if (style == juce::Slider::LinearVertical)
        p = (h - position.y) / h;
    else if (w >= 2.0f * h && !drawAsKnob)
        p = position.x / juce::jmax (1.0f, w);
    else if (h >= 2.0f * w && !drawAsKnob)
        p = (h - position.y) / h;
    else // rotary: right and up both turn the knob up
        p = (float) (e.getDistanceFromDragStartX() - e.getDistanceFromDragStartY()) / dragPixels + dragStartValue;

    p = juce::jlimit (0.0f, 1.0f, p);
    if (invertDisplay)
        p = 1.0f - p;

    if (e.mods.isShiftDown() || e.mods.isCtrlDown() || e.mods.isAltDown() || e.mods.isCommandDown())
        p = dragStartValue + (p - dragStartValue) / 10.0f;

    param->updateValue (p, true, 0.0);
    setMouseCursor (juce::MouseCursor::NoCursor);
    repaint();
}

void HM_Slider::mouseUp (const juce::MouseEvent& e)
{
    if (sharedData->modLinkMode)
        return;

    const bool dragged = e.mouseWasDraggedSinceMouseDown();

    if (!dragged && isLive() && !param->valueNames.isEmpty() && !e.mods.isRightButtonDown())
        showChoiceMenu();

    if (isLive())
        param->endGesture();

    // A knob drag leaves the pointer where it started; only a real window has a pointer to move.
    if (dragged && getPeer() != nullptr)
    {
        auto source = e.source;
        source.setScreenPosition (pressScreenPosition.toFloat());
    }

    setMouseCursor (juce::MouseCursor::NormalCursor);
}

void HM_Slider::mouseDoubleClick (const juce::MouseEvent&)
{
    if (!isLive() || !isEnabled() || !label.isVisible())
        return;

    label.setText (juce::String (param->getParamValue()), juce::dontSendNotification);
    label.showEditor();
    repaint();
}

void HM_Slider::editorHidden (juce::Label*, juce::TextEditor& editor)
{
    if (!isLive())
        return;

    const auto& range = param->getMaxRange();
    if (const auto value = parseTypedParameterValue (editor.getText(), getCustomPrefix(), {range.start, range.end}))
        param->setParamValue (*value);
}

void HM_Slider::mouseEnter (const juce::MouseEvent&)
{
    if (isLive())
        label.showValue();
}

void HM_Slider::focusLost (FocusChangeType)
{
    // Closes a gesture the press left open (a drag that ended outside any release).
    if (isLive())
        param->endGesture();
}
