/*
 * Turns pointer presses and computer keys into note-ons and note-offs on a shared keyboard state,
 * and lays out a scrollable keyboard in three orientations. Positions are worked out along a
 * single axis and only then turned into component coordinates; hit testing takes the reverse path.
 * Changes of size, key width, range or first key go through resized, which recomputes the scroll
 * offset used by both directions. Notes reported by the state only raise a flag, and a timer on
 * the message thread later compares the state with what is drawn and repaints the keys that
 * differ.
 */
#include "ui/HM_MidiKeyboardComponent.h"

#include <cmath>

HM_MidiKeyboardUpDownButton::HM_MidiKeyboardUpDownButton (HM_MidiKeyboardComponent& k, int d)
    : juce::Button ({})
    , owner (k)
    , delta (d)
{
}

// Moves to an octave boundary. From note 65, down gives (64 / 12) * 12 = 60 and up gives 72; from
// 60, down gives 48, because the 1 is subtracted before dividing. The owner clamps the result to
// its range.
void HM_MidiKeyboardUpDownButton::clicked()
{
    const auto note = (int) owner.getLowestVisibleKey();
    owner.setLowestVisibleKey (delta < 0 ? ((note - 1) / 12) * 12 : (note / 12 + 1) * 12);
}

void HM_MidiKeyboardUpDownButton::paintButton (juce::Graphics& g, bool over, bool down)
{
    owner.drawUpDownButton (g, getWidth(), getHeight(), over, down, delta > 0);
}

//==============================================================================
HM_MidiKeyboardComponent::HM_MidiKeyboardComponent (juce::MidiKeyboardState& s, Orientation o)
    : state (s)
    , orientation (o)
{
    // Each pointer index has a slot in both arrays, and -1 stands for no note.
    mouseOverNotes.fill (-1);
    mouseDownNotes.fill (-1);

    for (auto* button : {&scrollDown, &scrollUp})
    {
        // Added hidden; resized decides whether the buttons are shown.
        addChildComponent (button);
        button->setOpaque (true);
    }

    // The computer keys of one and a half octaves, from C on "a".
    const char* keys = "awsedftgyhujkolp;";
    // The position in the string is the semitone offset: "a" is 0 (C), "w" is 1 (C sharp), "k" is
    // 12 (the next C) and ";" is 16 (E).
    for (int offset = 0; keys[offset] != 0; ++offset)
        setKeyPressForNote (juce::KeyPress (keys[offset], juce::ModifierKeys(), 0), offset);

    setOpaque (true);
    setWantsKeyboardFocus (true);
    state.addListener (this);
    startTimer (50);
}

// The state is held by reference and used here, so it must outlive this component.
HM_MidiKeyboardComponent::~HM_MidiKeyboardComponent() { state.removeListener (this); }

void HM_MidiKeyboardComponent::setKeyWidth (float widthInPixels)
{
    // Every key position scales with this width, so the scroll offset and the buttons have to be
    // worked out again.
    keyWidth = widthInPixels;
    resized();
}

void HM_MidiKeyboardComponent::setOrientation (Orientation newOrientation)
{
    if (orientation != newOrientation)
    {
        orientation = newOrientation;
        resized();
    }
}

void HM_MidiKeyboardComponent::setScrollButtonsVisible (bool shouldScroll)
{
    if (canScroll != shouldScroll)
    {
        canScroll = shouldScroll;
        resized();
    }
}

void HM_MidiKeyboardComponent::setAvailableRange (int lowestNote, int highestNote)
{
    if (rangeStart != lowestNote || rangeEnd != highestNote)
    {
        // The lowest note must not be above the highest, as jlimit requires ordered bounds in the
        // line for the first key.
        rangeStart = juce::jlimit (0, 127, lowestNote);
        rangeEnd = juce::jlimit (0, 127, highestNote);
        // Pulled into the new range before the layout uses it: with a first key of 36, a range of
        // 48 to 72 moves it to 48.
        firstKey = juce::jlimit ((float) rangeStart, (float) rangeEnd, firstKey);
        resized();
    }
}

void HM_MidiKeyboardComponent::setLowestVisibleKey (int noteNumber) { setLowestVisibleKeyFloat ((float) noteNumber); }

void HM_MidiKeyboardComponent::setLowestVisibleKeyFloat (float noteNumber)
{
    noteNumber = juce::jlimit ((float) rangeStart, (float) rangeEnd, noteNumber);

    if (noteNumber != firstKey)
    {
        const bool noteChanged = (int) noteNumber != (int) firstKey;
        firstKey = noteNumber;

        if (noteChanged)
        {
            sendChangeMessage();
            resized();
        }
    }
}

void HM_MidiKeyboardComponent::setMidiChannel (int midiChannelNumber)
{
    if (midiChannel != midiChannelNumber)
    {
        // Held notes must be released while the old channel is still set; otherwise their
        // note-offs would go to the new channel and the notes would keep sounding on the old one.
        resetAnyKeysInUse();
        midiChannel = juce::jlimit (1, 16, midiChannelNumber);
    }
}

void HM_MidiKeyboardComponent::setMidiChannelsToDisplay (int midiChannelMask)
{
    // Bit 0 of the mask is channel 1. The drawn keys follow at the next timer tick.
    midiInChannelMask = midiChannelMask;
    shouldCheckState = true;
}

void HM_MidiKeyboardComponent::setVelocity (float v, bool useMousePosition)
{
    velocity = juce::jlimit (0.0f, 1.0f, v);
    useMousePositionForVelocity = useMousePosition;
}

void HM_MidiKeyboardComponent::setOctaveForMiddleC (int octaveNumber)
{
    octaveNumForMiddleC = octaveNumber;
    repaint();
}

void HM_MidiKeyboardComponent::setKeyPressForNote (const juce::KeyPress& key, int midiNoteOffsetFromC)
{
    // An offset has at most one key, so a new mapping replaces the former one. The two arrays are
    // parallel and must be changed together.
    removeKeyPressForNote (midiNoteOffsetFromC);
    keyPressNotes.add (midiNoteOffsetFromC);
    keyPresses.add (key);
}

void HM_MidiKeyboardComponent::removeKeyPressForNote (int midiNoteOffsetFromC)
{
    // Runs backwards so that removing an entry doesn't shift one that is still to be visited.
    for (int i = keyPressNotes.size(); --i >= 0;)
    {
        if (keyPressNotes.getUnchecked (i) == midiNoteOffsetFromC)
        {
            keyPressNotes.remove (i);
            keyPresses.remove (i);
        }
    }
}

void HM_MidiKeyboardComponent::clearKeyMappings()
{
    // Must come before the mappings go: updateComputerKeys walks the mappings, so it would never
    // release a note whose mapping had been removed.
    resetAnyKeysInUse();
    keyPressNotes.clear();
    keyPresses.clear();
}

void HM_MidiKeyboardComponent::setKeyPressBaseOctave (int newOctaveNumber) { keyMappingOctave = newOctaveNumber; }

// Releases notes from both sources, the computer keys recorded in keysPressed and the notes held
// by pointers, then forgets them so that no second note-off follows.
void HM_MidiKeyboardComponent::resetAnyKeysInUse()
{
    if (!keysPressed.isZero())
    {
        for (int note = 128; --note >= 0;)
            if (keysPressed[note])
                state.noteOff (midiChannel, note, 0.0f);

        keysPressed.clear();
    }

    for (int i = maxPointers; --i >= 0;)
    {
        const auto noteDown = mouseDownNotes[(size_t) i];

        if (noteDown >= 0)
        {
            state.noteOff (midiChannel, noteDown, 0.0f);
            mouseDownNotes[(size_t) i] = -1;
        }

        mouseOverNotes[(size_t) i] = -1;
    }
}

// Compares each mapped key's real state with keysPressed and sends a note only on a difference, so
// repeated calls while a key is held don't retrigger it. The key test is passed in, which keeps
// this logic independent of the actual keyboard.
bool HM_MidiKeyboardComponent::updateComputerKeys (const std::function<bool (int keyCode)>& isKeyDown)
{
    bool keyPressUsed = false;

    for (int i = keyPresses.size(); --i >= 0;)
    {
        // With base octave 5, offset 4 plays note 64. With octave 10, offset 8 would be 128, which
        // is past the MIDI range and skipped.
        const auto note = 12 * keyMappingOctave + keyPressNotes.getUnchecked (i);

        if (!juce::isPositiveAndBelow (note, 128))
            continue;

        if (isKeyDown (keyPresses.getReference (i).getKeyCode()))
        {
            if (!keysPressed[note])
            {
                keysPressed.setBit (note);
                state.noteOn (midiChannel, note, velocity);
            }

            // Also set for a key that was already down, so the event counts as used as long as a
            // mapped key is held.
            keyPressUsed = true;
        }
        else if (keysPressed[note])
        {
            keysPressed.clearBit (note);
            state.noteOff (midiChannel, note, 0.0f);
            keyPressUsed = true;
        }
    }

    return keyPressUsed;
}

bool HM_MidiKeyboardComponent::keyStateChanged (bool)
{
    // The event doesn't tell which key changed, so all mapped keys are polled.
    return updateComputerKeys ([] (int keyCode) { return juce::KeyPress::isKeyCurrentlyDown (keyCode); });
}

// A key held while the focus moves away would never see its release.
void HM_MidiKeyboardComponent::focusLost (FocusChangeType) { resetAnyKeysInUse(); }

//==============================================================================
void HM_MidiKeyboardComponent::getKeyPosition (int note, float widthOfKey, int& x, int& w) const
{
    // Positions within an octave in units of one white key's width, indexed by semitone from C.
    // White keys fall on whole numbers and black keys are 0.7 wide.
    static constexpr float notePos[] = {0.0f, 0.58f, 1.0f, 1.72f, 2.0f, 3.0f, 3.51f, 4.0f, 4.65f, 5.0f, 5.79f, 6.0f};
    static constexpr float widths[] = {1.0f, 0.7f, 1.0f, 0.7f, 1.0f, 1.0f, 0.7f, 1.0f, 0.7f, 1.0f, 0.7f, 1.0f};

    const auto octave = note / 12;
    const auto index = note % 12;
    // An octave spans seven white keys. Note 61 at a width of 16 starts at 35 * 16 + 0.58 * 16 =
    // 569.28, rounded to 569, and is 11 wide.
    x = (int) std::nearbyint ((float) (octave * 7) * widthOfKey + notePos[index] * widthOfKey);
    w = (int) std::nearbyint (widthOfKey * widths[index]);
}

// Shifts the position so that the range's first key is at 0 when nothing is scrolled. With a range
// from 36 and a width of 16, that key lies at 336, so note 61 moves from 569 to 233, less xOffset.
void HM_MidiKeyboardComponent::getKeyPos (int note, int& x, int& w) const
{
    getKeyPosition (note, keyWidth, x, w);

    int rx = 0, rw = 0;
    getKeyPosition (rangeStart, keyWidth, rx, rw);
    x -= xOffset + rx;
}

int HM_MidiKeyboardComponent::getKeyStartPosition (int note) const
{
    int x = 0, w = 0;
    getKeyPos (note, x, w);
    return x;
}

juce::Rectangle<int> HM_MidiKeyboardComponent::keyRectangle (int x, int w, bool black) const
{
    // Black keys start at the same edge as white ones but are shorter. That edge is the top, the
    // right or the left, depending on the orientation.
    const auto across = black ? blackNoteLength : depth();

    switch (orientation)
    {
        case horizontalKeyboard:
            return {x, 0, w, across};
        case verticalKeyboardFacingLeft:
            return {getWidth() - across, x, across, w};
        case verticalKeyboardFacingRight:
        default:
            // Notes rise from bottom to top here, so the position is mirrored: in a height of 400,
            // a key at 32 with width 16 gets y = 352.
            return {0, getHeight() - x - w, across, w};
    }
}

juce::Rectangle<int> HM_MidiKeyboardComponent::getWhiteNotePos (int note) const
{
    int x = 0, w = 0;
    getKeyPos (note, x, w);
    return keyRectangle (x, w, false);
}

int HM_MidiKeyboardComponent::keysEnd() const
{
    int x = 0, w = 0;
    getKeyPos (rangeEnd, x, w);
    return x + w;
}

int HM_MidiKeyboardComponent::xyToNote (juce::Point<int> pos, float& mousePositionVelocity)
{
    // False also over a child component, so a point on a scroll button hits no key.
    if (!reallyContains (pos, false))
    {
        mousePositionVelocity = 0.0f;
        return -1;
    }

    // After this, x runs along the keys from the low end and y is the distance from the edge where
    // the black keys start. It must stay the inverse of keyRectangle.
    juce::Point<int> p;
    switch (orientation)
    {
        case horizontalKeyboard:
            p = pos;
            break;
        case verticalKeyboardFacingLeft:
            p = {pos.y, getWidth() - pos.x};
            break;
        case verticalKeyboardFacingRight:
        default:
            p = {getHeight() - pos.y, pos.x};
            break;
    }

    // Adding the scroll offset makes x relative to the start of the range, as remappedXYToNote
    // expects.
    return remappedXYToNote (p + juce::Point<int> (xOffset, 0), mousePositionVelocity);
}

int HM_MidiKeyboardComponent::remappedXYToNote (juce::Point<int> pos, float& mousePositionVelocity) const
{
    const auto find = [&] (const auto& notes, float velocityOf)
    {
        // Starts at the C at or below the range so that ranges beginning elsewhere work: for 41 it
        // starts at 36, and the check below skips 36 to 40.
        for (int octaveStart = 12 * (rangeStart / 12); octaveStart <= rangeEnd; octaveStart += 12)
        {
            for (const auto offset : notes)
            {
                const auto note = octaveStart + offset;

                if (note < rangeStart || note > rangeEnd)
                    continue;

                int kx = 0, kw = 0;
                getKeyPos (note, kx, kw);
                // Cancels the offset that getKeyPos subtracted, so the search doesn't depend on
                // the scroll position.
                kx += xOffset;

                if (pos.x >= kx && pos.x < kx + kw)
                {
                    // The velocity grows with the distance from the black keys' edge: halfway down
                    // a key gives about 0.5.
                    mousePositionVelocity = velocityOf;
                    return note;
                }
            }
        }
        return -1;
    };

    // Black keys are tried first because they overlap the white ones. Between two black keys the
    // search falls through to the white key there.
    if (pos.y < blackNoteLength)
        if (const auto note = find (blackNotes, (float) pos.y / (float) blackNoteLength); note >= 0)
            return note;

    if (const auto note = find (whiteNotes, (float) pos.y / (float) juce::jmax (1, depth())); note >= 0)
        return note;

    mousePositionVelocity = 0.0f;
    return -1;
}

void HM_MidiKeyboardComponent::repaintNote (int note)
{
    // The check also drops the -1 that stands for no note, so callers needn't test for it. A black
    // key gets a strip of full depth, which covers it.
    if (note >= rangeStart && note <= rangeEnd)
        repaint (getWhiteNotePos (note));
}

//==============================================================================
void HM_MidiKeyboardComponent::resized()
{
    const auto w = alongLength(), d = depth();

    if (w <= 0 || d <= 0)
        return;

    blackNoteLength = juce::roundToInt ((float) d * 0.7f);

    // Measured with the previous xOffset, which the scroll button test below uses too; both must
    // come before xOffset is reset.
    const auto end = keysEnd();

    // If the whole range fits, a scrolled keyboard returns to its start. For notes 36 to 84 at a
    // width of 16 the keys span 800 - 336 = 464 pixels, so a length of 500 triggers this.
    if ((int) firstKey != rangeStart)
    {
        int startX = 0, startW = 0, endX = 0, endW = 0;
        getKeyPosition (rangeStart, keyWidth, startX, startW);
        getKeyPosition (rangeEnd, keyWidth, endX, endW);

        if (endX + endW - startX <= w)
        {
            firstKey = (float) rangeStart;
            sendChangeMessage();
            repaint();
        }
    }

    const bool showScrollButtons = canScroll && ((int) firstKey > rangeStart || end > w + 2 * xOffset);
    scrollDown.setVisible (showScrollButtons);
    scrollUp.setVisible (showScrollButtons);
    // Reset so that the positions computed below are measured from the start of the range.
    xOffset = 0;

    if (showScrollButtons)
    {
        // Limited to half the length so that the two buttons can't overlap.
        const auto b = juce::jmin (w / 2, 12);

        switch (orientation)
        {
            case horizontalKeyboard:
                scrollDown.setBounds (0, 0, b, getHeight());
                scrollUp.setBounds (getWidth() - b, 0, b, getHeight());
                break;
            case verticalKeyboardFacingLeft:
                scrollDown.setBounds (0, 0, getWidth(), b);
                scrollUp.setBounds (0, getHeight() - b, getWidth(), b);
                break;
            // Low notes are at the bottom in this orientation, so the button for scrolling down
            // goes there.
            case verticalKeyboardFacingRight:
            default:
                scrollDown.setBounds (0, getHeight() - b, getWidth(), b);
                scrollUp.setBounds (0, 0, getWidth(), b);
                break;
        }

        float unused = 0.0f;
        // Finds the key lying where the last full view would begin and takes the next one. With
        // 464 pixels of keys, a length of 300 and 12-pixel buttons, position 188 hits note 56, so
        // 57 is the highest useful first key. If the position is negative no key is found and the
        // result is 0, which the clamp below raises to the range's start.
        const auto lastStartKey = remappedXYToNote ({keysEnd() - (w - 2 * b), 0}, unused) + 1;

        if (lastStartKey >= 0 && lastStartKey < (int) firstKey)
        {
            firstKey = (float) juce::jlimit (rangeStart, rangeEnd, lastStartKey);
            sendChangeMessage();
        }

        // Places the first visible key directly after the button. In the same example note 57
        // starts at 192, so the offset is 180 and the key appears at 12.
        xOffset = getKeyStartPosition ((int) firstKey) - b;
    }
    else
    {
        firstKey = (float) rangeStart;
    }

    repaint();
}

//==============================================================================
void HM_MidiKeyboardComponent::updateNoteUnderMouse (const juce::MouseEvent& e, bool isDown)
{
    updateNoteUnderMouse (e.position, isDown, e.source.getIndex());
}

// Updates one pointer's hovered and held notes. Moving, releasing and dragging all end here, so a
// note-on is paired with a later note-off through the pointer's slot.
void HM_MidiKeyboardComponent::updateNoteUnderMouse (juce::Point<float> pos, bool isDown, int pointerIndex)
{
    if (!juce::isPositiveAndBelow (pointerIndex, maxPointers))
        return;

    const auto slot = (size_t) pointerIndex;
    float positionVelocity = 0.0f;
    const auto newNote = xyToNote (pos.roundToInt(), positionVelocity);
    const auto oldNote = mouseOverNotes[slot];
    const auto oldNoteDown = mouseDownNotes[slot];
    // Tells whether another pointer still holds the note, in which case releasing this one must
    // not silence it.
    const auto stillPressedElsewhere = [this, slot] (int note)
    {
        for (size_t i = 0; i < mouseDownNotes.size(); ++i)
            if (i != slot && mouseDownNotes[i] == note)
                return true;
        return false;
    };

    if (oldNote != newNote)
    {
        repaintNote (oldNote);
        repaintNote (newNote);
        mouseOverNotes[slot] = newNote;
    }

    if (isDown)
    {
        // Nothing is sent while the pointer stays on the same key. Sliding to another key releases
        // the old note before starting the new one; sliding off the keys only releases.
        if (newNote != oldNoteDown)
        {
            if (oldNoteDown >= 0)
            {
                mouseDownNotes[slot] = -1;

                if (!stillPressedElsewhere (oldNoteDown))
                    state.noteOff (midiChannel, oldNoteDown, 0.0f);
            }

            if (newNote >= 0)
            {
                // With a velocity of 0.8, a press halfway down the key plays at about 0.4 when the
                // position counts, and at 0.8 otherwise.
                state.noteOn (midiChannel, newNote, (useMousePositionForVelocity ? positionVelocity : 1.0f) * velocity);
                mouseDownNotes[slot] = newNote;
            }
        }
    }
    else if (oldNoteDown >= 0)
    {
        mouseDownNotes[slot] = -1;

        if (!stillPressedElsewhere (oldNoteDown))
            state.noteOff (midiChannel, oldNoteDown, 0.0f);
    }
}

// These four pass false, so a note still held by that pointer is released.
void HM_MidiKeyboardComponent::mouseMove (const juce::MouseEvent& e) { updateNoteUnderMouse (e, false); }
void HM_MidiKeyboardComponent::mouseEnter (const juce::MouseEvent& e) { updateNoteUnderMouse (e, false); }
void HM_MidiKeyboardComponent::mouseExit (const juce::MouseEvent& e) { updateNoteUnderMouse (e, false); }
void HM_MidiKeyboardComponent::mouseUp (const juce::MouseEvent& e) { updateNoteUnderMouse (e, false); }

void HM_MidiKeyboardComponent::mouseDown (const juce::MouseEvent& e)
{
    float unused = 0.0f;
    const auto note = xyToNote (e.position.roundToInt(), unused);

    // A false result from mouseDownOnKey keeps this press from starting a note.
    if (note >= 0 && mouseDownOnKey (note, e))
        updateNoteUnderMouse (e, true);
}

void HM_MidiKeyboardComponent::mouseDrag (const juce::MouseEvent& e)
{
    float unused = 0.0f;
    const auto note = xyToNote (e.position.roundToInt(), unused);

    if (note >= 0)
        mouseDraggedToKey (note, e);

    // Called even when the pointer is off the keys, since that is how the held note gets released.
    updateNoteUnderMouse (e, true);
}

bool HM_MidiKeyboardComponent::mouseDownOnKey (int, const juce::MouseEvent&) { return true; }
void HM_MidiKeyboardComponent::mouseDraggedToKey (int, const juce::MouseEvent&) {}

void HM_MidiKeyboardComponent::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    // A sideways wheel movement takes precedence on a horizontal keyboard. Otherwise the vertical
    // one is used, with its sign depending on the orientation.
    const auto amount = (isHorizontal() && wheel.deltaX != 0.0f)
                            ? wheel.deltaX
                            : (orientation == verticalKeyboardFacingLeft ? wheel.deltaY : -wheel.deltaY);
    // At a key width of 16, an amount of 0.1 lowers the first key by 1.6. The fraction is kept for
    // the next movement.
    setLowestVisibleKeyFloat (firstKey - amount * keyWidth);
}

//==============================================================================
void HM_MidiKeyboardComponent::timerCallback()
{
    // Reads and clears the flag in one step before scanning, so a note arriving during the scan
    // raises it again and is picked up at the next tick.
    if (!shouldCheckState.exchange (false))
        return;

    for (int note = rangeStart; note <= rangeEnd; ++note)
    {
        const bool isOn = state.isNoteOnForChannels (midiInChannelMask, note);

        // Remembers what was last drawn, so only keys whose state changed are repainted.
        if (keysCurrentlyDrawnDown[note] != isOn)
        {
            keysCurrentlyDrawnDown.setBit (note, isOn);
            repaintNote (note);
        }
    }
}

// The state may call these from any thread, the audio thread included: only a flag is set here.
void HM_MidiKeyboardComponent::handleNoteOn (juce::MidiKeyboardState*, int, int, float) { shouldCheckState = true; }
void HM_MidiKeyboardComponent::handleNoteOff (juce::MidiKeyboardState*, int, int, float) { shouldCheckState = true; }

void HM_MidiKeyboardComponent::lookAndFeelChanged() { repaint(); }
void HM_MidiKeyboardComponent::colourChanged() { repaint(); }
