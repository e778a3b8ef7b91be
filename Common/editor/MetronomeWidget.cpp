/*
 * Polls the shared transport on two 50 ms timers, one for the beat cells and one for the tempo
 * label and the tap timeout. Input goes the other way: a typed text or a pair of taps is clamped
 * and written to the transport, and the label picks the change up from there on a later tick. The
 * transport holds the real tempo; shownTempo and watch just spare needless updates.
 */
#include "editor/MetronomeWidget.h"

#include "ui/SeenOnScreen.h"
#include "ui/StyleSheet.h"

namespace
{
juce::Colour styleColour (const juce::Component& c, int id) { return c.findColour (id); }
} // namespace

//==============================================================================
MetronomeDisplay::MetronomeDisplay()
{
    setInterceptsMouseClicks (false, false);
    startTimer (50);
}

int MetronomeDisplay::lastLitCell (double ppq, int beatsPerBar)
{
    // The position is cut to whole beats and reduced to a place in the bar: 5.7 in a bar of 4 is
    // beat 5, remainder 1, so cells 0 and 1 are lit. A position of -1.5 gives -1, so none is. This
    // first test also keeps the modulo from dividing by 0.
    if (beatsPerBar <= 0 || !std::isfinite (ppq))
        return -1;
    // Positions far beyond any session are shown as unknown rather than overflowing the integer beat.
    if (std::abs (ppq) > 1.0e9)
        return -1;
    const auto beat = (long long) ppq;
    const auto r = (int) (beat % beatsPerBar);
    return r < 0 ? -1 : r;
}

void MetronomeDisplay::timerCallback()
{
    if (!cantrel::isShowingCheaply (*this))
        return;
    // -2 stands for no position and -1 for no lit cell. The bar length is watched too, since it
    // changes the cell widths even while the last lit cell stays the same.
    float cells = -2.0f, beats = 0.0f;
    if (const auto position = sharedData->playHead.getPosition(); position.hasValue())
    {
        const auto signature = position->getTimeSignature();
        const int n = signature.hasValue() ? signature->numerator : 4;
        const auto ppq = position->getPpqPosition();
        const auto bpm = position->getBpm();
        cells = bpm.hasValue() && *bpm == 0.0 ? -1.0f : (float) lastLitCell (ppq.hasValue() ? *ppq : 0.0, n);
        beats = (float) n;
    }
    if (watch.changed ({cells, beats}))
        repaint();
}

// Reads the transport anew instead of taking the timer's values, so the rules for a missing
// signature (4 beats), a missing quarter-note position (0) and a tempo of 0 (no cells) stand in
// both methods and have to change together.
void MetronomeDisplay::paint (juce::Graphics& g)
{
    const auto position = sharedData->playHead.getPosition();
    if (!position.hasValue())
        return;

    if (const auto bpm = position->getBpm(); bpm.hasValue() && *bpm == 0.0)
        return;

    const auto signature = position->getTimeSignature();
    const int n = signature.hasValue() ? signature->numerator : 4;
    const auto ppq = position->getPpqPosition();
    const int r = lastLitCell (ppq.hasValue() ? *ppq : 0.0, n);
    if (r < 0)
        return;

    // n can't be 0 here, because lastLitCell() would have returned -1.
    const float cw = (float) getWidth() / (float) n;
    const bool lightPalette = getLookAndFeel().findColour (StyleColourIds::seed).getBrightness() >= 0.5f;
    auto c = findColour (StyleColourIds::accent);

    for (int i = 0; i <= r; ++i)
    {
        // The change builds up from cell to cell: cell 2 is turned by 0.06 and has about 0.95 *
        // 0.95 * 0.95 = 0.86 of the accent's brightness.
        c = c.withRotatedHue (0.02f).withMultipliedBrightness (0.95f);
        const juce::Rectangle<float> cell (cw * (float) i, 0.0f, cw - 1.0f, (float) getHeight());
        g.setColour (c);
        g.fillRect (cell);
        if (lightPalette)
        {
            g.setColour (c.withMultipliedBrightness (0.5f));
            g.drawRect (cell, 1.0f);
        }
    }
}

//==============================================================================
MetronomeWidget::MetronomeWidget()
{
    tempoLabel.setText ("120", juce::dontSendNotification);
    tempoLabel.setEditable (true, true, false);
    tapButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);

    addAndMakeVisible (tapButton);
    addAndMakeVisible (display);
    addAndMakeVisible (tempoLabel);
    tapButton.addListener (this);
    tempoLabel.addListener (this);
    restoreTapColours();
    startTimer (50);
}

MetronomeWidget::~MetronomeWidget()
{
    tapButton.removeListener (this);
    tempoLabel.removeListener (this);
}

void MetronomeWidget::restoreTapColours()
{
    tapButton.setColour (juce::TextButton::buttonOnColourId, styleColour (*this, StyleColourIds::tone1));
    tapButton.setColour (juce::TextButton::textColourOffId, styleColour (*this, StyleColourIds::text));
}

void MetronomeWidget::buttonClicked (juce::Button* b)
{
    if (b != &tapButton)
        return;

    const double now = clock();
    // 0 means that no tap is pending, so a replacement clock must not return 0 for a first tap.
    if (firstTap == 0.0)
    {
        firstTap = now;
        tapButton.setColour (juce::TextButton::buttonOnColourId, juce::Colours::gold);
        tapButton.setColour (juce::TextButton::textColourOffId, juce::Colours::black);
        return;
    }

    // Taps 500 ms apart are 1/120 of a minute, so 120 beats per minute; 100 ms would give 600,
    // clamped to 300. A first tap expires after about 2000 ms, so tapping hardly goes below 30,
    // while typing reaches 20.
    const double minutes = (now - firstTap) / 60000.0;
    // Two taps at the same instant read as the fastest tempo, not as a division by zero.
    const double tempo = minutes > 0.0 ? clampTempo (1.0 / minutes) : 300.0;
    sharedData->playHead.setBpm ((float) tempo);
    firstTap = 0.0;
    restoreTapColours();
}

void MetronomeWidget::labelTextChanged (juce::Label* l)
{
    if (l != &tempoLabel)
        return;
    // Text that is no number reads as 0, which the clamp turns into the slowest tempo.
    sharedData->playHead.setBpm ((float) clampTempo (tempoLabel.getText().getDoubleValue()));
}

void MetronomeWidget::timerCallback()
{
    const auto position = sharedData->playHead.getPosition();
    const auto bpm = position.hasValue() ? position->getBpm() : juce::Optional<double>();

    if (!(bpm.hasValue() && *bpm == shownTempo))
    {
        shownTempo = bpm.hasValue() ? *bpm : 120.0;
        // The label drops the fraction, so a notification here would send 120 back to a transport
        // at 120.7. An open editor is left alone so that the user's typing isn't overwritten.
        if (!tempoLabel.isBeingEdited())
            tempoLabel.setText (juce::String ((int) shownTempo), juce::dontSendNotification);
    }

    if (firstTap != 0.0 && clock() - firstTap > tapTimeoutMs)
    {
        firstTap = 0.0;
        restoreTapColours();
    }
}

void MetronomeWidget::paint (juce::Graphics& g)
{
    g.fillAll (findColour (StyleColourIds::background));
    g.setColour (findColour (StyleColourIds::tone1));
    g.drawRect (getLocalBounds(), 1);
    g.setColour (findColour (StyleColourIds::text));
    g.setFont (StyleSheet::getFont (juce::FontOptions ({}, 11.0f, juce::Font::italic), 0.075f));
    g.drawText ("BPM", 3, 0, 25, getHeight(), juce::Justification::centredLeft, false);
}

void MetronomeWidget::resized()
{
    const int h = getHeight();
    // The first 25 px are left for the "BPM" that paint() draws. The three parts follow edge to
    // edge, so a new width for one moves the x of the next.
    tapButton.setBounds (25, 2, 30, h - 4);
    tempoLabel.setBounds (55, 3, 40, h - 6);
    display.setBounds (95, 4, getWidth() - 95 - 3, h - 8);
}
