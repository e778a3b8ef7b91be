#pragma once

// The widget kit's on-screen piano keyboard: it shows the notes held in a juce::MidiKeyboardState, plays
// notes into it from the mouse, touch and the computer keyboard, and scrolls by octaves with two arrow
// buttons. It is drawn in the style sheet's colours, every white key tinted by its position.

#include "ui/ColorShiftingComponent.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <functional>

class HM_MidiKeyboardComponent;

/** One of the two octave arrows at the ends of the keyboard. */
class HM_MidiKeyboardUpDownButton : public juce::Button
{
public:
    HM_MidiKeyboardUpDownButton (HM_MidiKeyboardComponent& owner, int delta);

    using juce::Button::clicked;
    void clicked() override;
    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    HM_MidiKeyboardComponent& owner;
    int delta;
};

class HM_MidiKeyboardComponent : public ColorShiftingComponent,
                                 public juce::MidiKeyboardState::Listener,
                                 public juce::ChangeBroadcaster,
                                 public juce::Timer
{
public:
    enum Orientation
    {
        horizontalKeyboard = 0,
        verticalKeyboardFacingLeft = 1, // black keys along the right edge
        verticalKeyboardFacingRight = 2 // black keys along the left edge
    };

    /** Pointer sources with a higher index (more fingers) are ignored. */
    static constexpr int maxPointers = 10;

    HM_MidiKeyboardComponent (juce::MidiKeyboardState& state, Orientation orientation);
    ~HM_MidiKeyboardComponent() override;

    void setKeyWidth (float widthInPixels);
    float getKeyWidth() const noexcept { return keyWidth; }
    void setOrientation (Orientation newOrientation);
    Orientation getOrientation() const noexcept { return orientation; }
    void setScrollButtonsVisible (bool shouldScroll);

    void setAvailableRange (int lowestNote, int highestNote);
    int getRangeStart() const noexcept { return rangeStart; }
    int getRangeEnd() const noexcept { return rangeEnd; }
    void setLowestVisibleKey (int noteNumber);
    void setLowestVisibleKeyFloat (float noteNumber);
    float getLowestVisibleKey() const noexcept { return firstKey; }
    int getBlackKeyLength() const noexcept { return blackNoteLength; }

    void setMidiChannel (int midiChannelNumber);
    int getMidiChannel() const noexcept { return midiChannel; }
    void setMidiChannelsToDisplay (int midiChannelMask);
    void setVelocity (float newVelocity, bool useMousePosition);
    void setOctaveForMiddleC (int octaveNumber);
    int getOctaveForMiddleC() const noexcept { return octaveNumForMiddleC; }

    void setKeyPressForNote (const juce::KeyPress& key, int midiNoteOffsetFromC);
    void removeKeyPressForNote (int midiNoteOffsetFromC);
    void clearKeyMappings();
    void setKeyPressBaseOctave (int newOctaveNumber);

    /** Releases every note this keyboard holds: computer keys first, then each pointer's. */
    void resetAnyKeysInUse();

    /** Starts and stops the notes of the mapped computer keys by which keys `isKeyDown` reports held. Returns
        whether any mapped key was involved. */
    bool updateComputerKeys (const std::function<bool (int keyCode)>& isKeyDown);

    /** Follows one pointer (mouse or touch source, by index) to the key under it, starting and stopping notes
        as it is pressed, moved and released there. Indices from maxPointers on are ignored. */
    void updateNoteUnderMouse (juce::Point<float> position, bool isDown, int pointerIndex);

    // Geometry, in pixels along the keyboard's axis.
    virtual void getKeyPosition (int midiNoteNumber, float widthOfKey, int& x, int& w) const;
    void getKeyPos (int midiNoteNumber, int& x, int& w) const;
    int getKeyStartPosition (int midiNoteNumber) const;
    juce::Rectangle<int> getWhiteNotePos (int midiNoteNumber) const;
    int xyToNote (juce::Point<int> position, float& mousePositionVelocity);
    int remappedXYToNote (juce::Point<int> position, float& mousePositionVelocity) const;
    void repaintNote (int midiNoteNumber);

    // Component, state and timer callbacks.
    void mouseMove (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void lookAndFeelChanged() override;
    void paint (juce::Graphics&) override;
    bool keyStateChanged (bool isKeyDown) override;
    void focusLost (FocusChangeType) override;
    void resized() override;
    void colourChanged() override;
    void timerCallback() override;
    void handleNoteOn (juce::MidiKeyboardState*, int channel, int midiNoteNumber, float noteVelocity) override;
    void handleNoteOff (juce::MidiKeyboardState*, int channel, int midiNoteNumber, float noteVelocity) override;

    // Drawing and reactions that a subclass may change.
    virtual void drawWhiteNote (int midiNoteNumber, juce::Graphics&, juce::Rectangle<float> area, bool isDown,
                                bool isOver, juce::Colour lineColour, juce::Colour textColour);
    virtual void drawBlackNote (int midiNoteNumber, juce::Graphics&, juce::Rectangle<float> area, bool isDown,
                                bool isOver, juce::Colour noteFillColour);
    virtual juce::String getWhiteNoteText (int midiNoteNumber);
    virtual void drawUpDownButton (juce::Graphics&, int w, int h, bool isMouseOver, bool isButtonPressed,
                                   bool movesOctavesUp);
    virtual bool mouseDownOnKey (int midiNoteNumber, const juce::MouseEvent&);
    virtual void mouseDraggedToKey (int midiNoteNumber, const juce::MouseEvent&);

    static constexpr std::array<int, 7> whiteNotes{0, 2, 4, 5, 7, 9, 11};
    static constexpr std::array<int, 5> blackNotes{1, 3, 6, 8, 10};

private:
    bool isHorizontal() const noexcept { return orientation == horizontalKeyboard; }
    int alongLength() const noexcept { return isHorizontal() ? getWidth() : getHeight(); }
    int depth() const noexcept { return isHorizontal() ? getHeight() : getWidth(); }
    juce::Rectangle<int> keyRectangle (int x, int w, bool black) const;
    int keysEnd() const;
    void updateNoteUnderMouse (const juce::MouseEvent&, bool isDown);

    juce::MidiKeyboardState& state;
    int xOffset = 0;
    int blackNoteLength = 1;
    float keyWidth = 16.0f;
    Orientation orientation;
    int midiChannel = 1;
    int midiInChannelMask = 0xffff;
    float velocity = 1.0f;
    std::array<int, maxPointers> mouseOverNotes, mouseDownNotes;
    juce::BigInteger keysPressed, keysCurrentlyDrawnDown;
    std::atomic<bool> shouldCheckState{false};
    int rangeStart = 0, rangeEnd = 127;
    float firstKey = 48.0f;
    bool canScroll = true, useMousePositionForVelocity = true;
    HM_MidiKeyboardUpDownButton scrollDown{*this, -1}, scrollUp{*this, 1};
    juce::Array<juce::KeyPress> keyPresses;
    juce::Array<int> keyPressNotes;
    int keyMappingOctave = 6, octaveNumForMiddleC = 3;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HM_MidiKeyboardComponent)
};
