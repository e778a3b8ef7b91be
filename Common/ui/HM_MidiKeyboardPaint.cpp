// The keyboard's drawing: white keys tinted by position, the shading along the black-key edge, black keys
// with their highlight, and the octave arrows.

#include "ui/HM_MidiKeyboardComponent.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <cmath>

namespace
{
using KeyboardIds = juce::MidiKeyboardComponent;
} // namespace

// White keys go down first, then the shading and the front line, then the black keys that overlap
// them; drawing the black keys any earlier would bury them under their white neighbours. Whether a
// key looks held comes from the keyboard state on the channels in midiInChannelMask, not from
// midiChannel.
void HM_MidiKeyboardComponent::paint (juce::Graphics& g)
{
    refreshColors();
    // The key-down colour may be translucent, and it then blends with this white instead of with
    // whatever lies behind the keyboard.
    g.fillAll (findColour (KeyboardIds::whiteNoteColourId));

    const auto lineColour = findColour (KeyboardIds::keySeparatorLineColourId);
    const auto textColour = findColour (KeyboardIds::textLabelColourId);
    const auto blackColour = findColour (KeyboardIds::blackNoteColourId);
    // mouseOverNotes has one slot per pointer, so several keys can show as hovered at once.
    const auto isHovered = [this] (int note)
    { return std::find (mouseOverNotes.begin(), mouseOverNotes.end(), note) != mouseOverNotes.end(); };

    // The last octave starts at 120 and would reach note 131; the range test inside drops whatever
    // lies outside rangeStart to rangeEnd.
    for (int octave = 0; octave < 128; octave += 12)
    {
        for (const auto offset : whiteNotes)
        {
            const auto note = octave + offset;

            if (note >= rangeStart && note <= rangeEnd)
                drawWhiteNote (note, g, getWhiteNotePos (note).toFloat(),
                               state.isNoteOnForChannels (midiInChannelMask, note), isHovered (note), lineColour,
                               textColour);
        }
    }

    const auto w = (float) getWidth(), h = (float) getHeight();
    const auto end = (float) keysEnd();
    // Fades from the black-key colour at the edge where the black keys sit to transparent about
    // ten pixels in. It is built once because it is painted twice.
    const auto shading = [&]
    {
        switch (orientation)
        {
            case horizontalKeyboard:
                return juce::ColourGradient (blackColour, 0.0f, 0.0f, blackColour.withAlpha (0.0f), 0.0f, 10.0f, false);
            case verticalKeyboardFacingLeft:
                return juce::ColourGradient (blackColour, w - 1.0f, 0.0f, blackColour.withAlpha (0.0f), w - 10.0f, 0.0f,
                                             false);
            case verticalKeyboardFacingRight:
            default:
                return juce::ColourGradient (blackColour, 0.0f, 0.0f, blackColour.withAlpha (0.0f), 10.0f, 0.0f, false);
        }
    }();

    g.setGradientFill (shading);
    switch (orientation)
    {
        case horizontalKeyboard:
            g.fillRect (0.0f, 0.0f, end, 10.0f);
            break;
        case verticalKeyboardFacingLeft:
            g.fillRect (w - 10.0f, 0.0f, 10.0f, end);
            break;
        case verticalKeyboardFacingRight:
        default:
            g.fillRect (0.0f, 0.0f, 10.0f, end);
            break;
    }

    // The front line lies on the edge opposite the black keys: bottom, left or right by
    // orientation.
    g.setColour (lineColour);
    switch (orientation)
    {
        case horizontalKeyboard:
            g.fillRect (0.0f, h - 1.0f, end, 1.0f);
            break;
        case verticalKeyboardFacingLeft:
            g.fillRect (0.0f, 0.0f, 1.0f, end);
            break;
        case verticalKeyboardFacingRight:
        default:
            g.fillRect (w - 1.0f, 0.0f, 1.0f, end);
            break;
    }

    for (int octave = 0; octave < 128; octave += 12)
    {
        for (const auto offset : blackNotes)
        {
            const auto note = octave + offset;

            if (note < rangeStart || note > rangeEnd)
                continue;

            int x = 0, kw = 0;
            getKeyPos (note, x, kw);
            drawBlackNote (note, g, keyRectangle (x, kw, true).toFloat(),
                           state.isNoteOnForChannels (midiInChannelMask, note), isHovered (note), blackColour);
        }
    }

    // The edge shading once more over everything, so the black keys sink under it too.
    g.setGradientFill (shading);
    // Past its ten pixels the gradient stays at zero alpha, so filling the whole component changes
    // only the edge strip. White keys get the shading twice: with an opaque black-key colour,
    // about half cover at five pixels becomes 1 - 0.5 * 0.5 = 0.75.
    g.fillAll();
}

void HM_MidiKeyboardComponent::drawWhiteNote (int note, juce::Graphics& g, juce::Rectangle<float> area, bool isDown,
                                              bool isOver, juce::Colour lineColour, juce::Colour textColour)
{
    // A held key takes the key-down colour in place of white, while hovering is laid over either
    // one, so a key that is both held and hovered shows both.
    auto c = isDown ? findColour (KeyboardIds::keyDownOverlayColourId) : findColour (KeyboardIds::whiteNoteColourId);

    if (isOver)
        c = c.overlaidWith (findColour (KeyboardIds::mouseOverKeyOverlayColourId));

    // The hue turns with the key's left edge: at x = 300 it moves by 0.02 of the colour circle,
    // about 7 degrees. A colour without saturation, such as plain white or grey, has no hue to
    // turn and looks the same.
    g.setColour (c.withRotatedHue (area.getX() / 15000.0f));
    g.fillRect (area);

    const auto text = getWhiteNoteText (note);

    if (text.isNotEmpty() && area.getHeight() > 10.0f)
    {
        // The stock getWhiteNoteText gives text only for keys wider than 14 pixels, where 0.9 of
        // the width already exceeds 12, so its captions are always 12 high. The smaller size
        // serves overrides that label narrower keys: a width of 10 gives 9.
        const auto fontHeight = juce::jmin (12.0f, keyWidth * 0.9f);
        g.setColour (textColour);
        g.setFont (juce::Font (fontHeight).withHorizontalScale (0.8f));

        // The caption sits at the end of the key away from the black keys, which would otherwise
        // cover it.
        const auto justification = orientation == horizontalKeyboard           ? juce::Justification::centredBottom
                                   : orientation == verticalKeyboardFacingLeft ? juce::Justification::centredLeft
                                                                               : juce::Justification::centredRight;
        g.drawFittedText (text, area.reduced (2.0f).toNearestInt(), justification, 1);
    }

    const auto x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    g.setColour (lineColour);

    // Each key draws only the line on its lower-pitched side, and the key at rangeEnd adds the
    // closing one just outside its own area. Pitch rises to the right, downwards when facing left
    // and upwards when facing right, which is why the last case starts from the bottom edge.
    switch (orientation)
    {
        case horizontalKeyboard:
            g.fillRect (x, y, 1.0f, h);
            if (note == rangeEnd)
                g.fillRect (x + w, y, 1.0f, h);
            break;
        case verticalKeyboardFacingLeft:
            g.fillRect (x, y, w, 1.0f);
            if (note == rangeEnd)
                g.fillRect (x, y + h, w, 1.0f);
            break;
        case verticalKeyboardFacingRight:
        default:
            g.fillRect (x, y + h - 1.0f, w, 1.0f);
            if (note == rangeEnd)
                g.fillRect (x, y - 1.0f, w, 1.0f);
            break;
    }
}

void HM_MidiKeyboardComponent::drawBlackNote (int, juce::Graphics& g, juce::Rectangle<float> area, bool isDown,
                                              bool isOver, juce::Colour noteFillColour)
{
    auto c = noteFillColour;

    if (isDown)
        c = c.overlaidWith (findColour (KeyboardIds::keyDownOverlayColourId));
    if (isOver)
        c = c.overlaidWith (findColour (KeyboardIds::mouseOverKeyOverlayColourId));

    g.setColour (c);
    g.fillRect (area);

    const auto x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();

    if (h < 10.0f)
        return;

    // A held key keeps its flat overlaid fill and gets an outline in the plain key colour, so it
    // loses the raised highlight drawn below.
    if (isDown)
    {
        g.setColour (noteFillColour);
        g.drawRect (area);
        return;
    }

    // Brightness is multiplied, so a pure black fill stays black and shows no highlight.
    g.setColour (c.withMultipliedBrightness (1.6f));
    // An eighth of the shorter side, but at least one pixel. A horizontal key of 12 by 60 gets
    // 1.5, so its highlight is 9 wide and 52.5 high, and the 7.5 pixels left dark at the tip read
    // as the key's front.
    const auto indent = juce::jmax (1.0f, juce::jmin (w, h) / 8.0f);

    switch (orientation)
    {
        case horizontalKeyboard:
            g.fillRect (x + indent, y, w - indent * 2.0f, 7.0f * h / 8.0f);
            break;
        case verticalKeyboardFacingLeft:
            g.fillRect (x + w / 8.0f, y + indent, w - w / 8.0f, h - indent * 2.0f);
            break;
        case verticalKeyboardFacingRight:
        default:
            g.fillRect (x, y + indent, 7.0f * w / 8.0f, h - indent * 2.0f);
            break;
    }
}

juce::String HM_MidiKeyboardComponent::getWhiteNoteText (int note)
{
    // Only C keys are named, counted from the chosen middle C: with octaveNumForMiddleC at 3, note
    // 60 reads C3 and note 48 reads C2.
    if (note % 12 == 0 && keyWidth > 14.0f)
        return juce::MidiMessage::getMidiNoteName (note, true, true, octaveNumForMiddleC);

    return {};
}

void HM_MidiKeyboardComponent::drawUpDownButton (juce::Graphics& g, int w, int h, bool isMouseOver,
                                                 bool isButtonPressed, bool movesOctavesUp)
{
    g.fillAll (findColour (juce::KeyboardComponentBase::upDownButtonBackgroundColourId));

    // In turns, clockwise from an arrow pointing right. The arrow follows the direction in which
    // pitch rises, so octave up points down when facing left and up when facing right.
    float angle = 0.0f;
    switch (orientation)
    {
        case horizontalKeyboard:
            angle = movesOctavesUp ? 0.0f : 0.5f;
            break;
        case verticalKeyboardFacingLeft:
            angle = movesOctavesUp ? 0.25f : 0.75f;
            break;
        case verticalKeyboardFacingRight:
        default:
            angle = movesOctavesUp ? 0.75f : 0.25f;
            break;
    }

    juce::Path arrow;
    arrow.addTriangle (0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.5f);
    arrow.applyTransform (juce::AffineTransform::rotation (juce::MathConstants<float>::twoPi * angle, 0.5f, 0.5f));

    const auto alpha = isButtonPressed ? 1.0f : (isMouseOver ? 0.6f : 0.4f);
    g.setColour (findColour (juce::KeyboardComponentBase::upDownButtonArrowColourId).withAlpha (alpha));
    // The fit keeps the arrow's proportions and leaves a pixel free on each side of the button.
    g.fillPath (arrow, arrow.getTransformToScaleToFit (1.0f, 1.0f, (float) w - 2.0f, (float) h - 2.0f, true));
}
