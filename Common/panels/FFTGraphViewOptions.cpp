// The spectrum view's options panel: three rows of three buttons ("type", "color", "length"). The display and
// colour choices mean what the owner makes of them through the change callback; the length choice resizes
// the analyser, which hands its new pipes to the audio thread at the next block.

#include "panels/FFTGraphView.h"

#include "effects/FFTProcessor.h"
#include "ui/RefreshGuard.h"

namespace
{
// The index of a name is the mode number handed to the change callback, so the order carries
// meaning: FilterGraph, for one, treats display mode 2, "Diff", as its difference mode.
constexpr const char* displayNames[] = {"Out", "In/Out", "Diff"};
constexpr const char* colourNames[] = {"Spectrum", "Mono", "Highlight"};
constexpr const char* lengthNames[] = {"S", "M", "L"};
// Runs parallel to lengthNames: button i asks the analyser for lengthsMs[i], so "M" at index 1
// requests 100 ms.
constexpr float lengthsMs[] = {50.0f, 100.0f, 250.0f};

// The outline starts at (0, 10) and ends at (13, 10). With y growing downwards both ends lie on
// the baseline, so the path can stay open: the edge that closes it when filled is flat.
juce::Path iconShape()
{
    static constexpr float points[][2] = {{1.0f, 8.0f}, {3.0f, 0.0f}, {5.0f, 8.0f},  {6.0f, 8.0f},
                                          {7.0f, 3.0f}, {8.0f, 8.0f}, {12.0f, 8.0f}, {13.0f, 10.0f}};
    juce::Path p;
    p.startNewSubPath (0.0f, 10.0f);
    for (const auto& point : points)
        p.lineTo (point[0], point[1]);
    return p;
}

// The gradients run from x = 0 to x = 10 in the icon's own coordinates. The icon is 13 units wide,
// so its last 3 units take the end colour.
juce::FillType iconFill (int colourMode, juce::Colour text)
{
    if (colourMode == 0)
    {
        juce::ColourGradient rainbow (juce::Colours::red, 0.0f, 0.0f, juce::Colours::red, 10.0f, 0.0f, false);
        // The hue is turned by the same fraction as the stop's position, 0.4 of the way round at
        // 0.4 of the length, and both ends are red, so the colours make one full circle.
        for (const auto stop : {0.2f, 0.4f, 0.6f, 0.8f})
            rainbow.addColour (stop, juce::Colours::red.withRotatedHue (stop));
        return juce::FillType (rainbow);
    }

    if (colourMode == 1)
        return juce::FillType (text);

    juce::ColourGradient highlight (text, 0.0f, 0.0f, text, 10.0f, 0.0f, false);
    highlight.addColour (0.5, juce::Colours::orange);
    return juce::FillType (highlight);
}

juce::Font italic (float height) { return juce::Font (height, juce::Font::italic); }
} // namespace

FFTGraphView::GraphOptions::GraphOptions (FFTProcessor* p)
    : processor (p)
{
    for (int i = 0; i < 3; ++i)
    {
        auto* button = displayButtons.add (new juce::TextButton (displayNames[i]));
        // The new mode is stored before the call because the callback receives both choices
        // together. The owner installs the callback after construction, hence the test for an
        // empty one.
        button->onClick = [this, i]
        {
            displayMode = i;
            if (changeCallback)
                changeCallback (displayMode, colourMode);
            refreshUI();
        };
        addAndMakeVisible (button);
    }

    const auto text = findColour (StyleColourIds::text);
    for (int i = 0; i < 3; ++i)
    {
        auto* button = colourButtons.add (new juce::DrawableButton (colourNames[i], juce::DrawableButton::ImageFitted));
        juce::DrawablePath icon;
        icon.setPath (iconShape());
        icon.setFill (iconFill (i, text));
        // The button takes its own copies of the drawables, so the local icon may go out of scope
        // at the end of the loop body.
        button->setImages (&icon);
        button->setColour (juce::DrawableButton::backgroundOnColourId,
                           findColour (StyleColourIds::tone3).withMultipliedBrightness (1.4f));
        button->onClick = [this, i]
        {
            colourMode = i;
            if (changeCallback)
                changeCallback (displayMode, colourMode);
            refreshUI();
        };
        addAndMakeVisible (button);
    }

    for (int i = 0; i < 3; ++i)
    {
        auto* button = lengthButtons.add (new juce::TextButton (lengthNames[i]));
        // Length goes straight to the processor and bypasses the change callback. Without a
        // processor the choice is still remembered and shown.
        button->onClick = [this, i]
        {
            lengthMode = i;
            if (processor != nullptr)
                processor->setResMs (lengthsMs[i], true);
            refreshUI();
        };
        addAndMakeVisible (button);
    }

    refreshUI();
}

FFTGraphView::GraphOptions::~GraphOptions() = default;

// Makes a row act as a radio group by comparing the stored mode with the button's index. The
// states are set without notification, since a notified change would run the click handlers, which
// call this method again.
void FFTGraphView::GraphOptions::refreshUI()
{
    if (!isReadyForRefresh (*this, *sharedData))
        return;

    for (int i = 0; i < 3; ++i)
    {
        displayButtons[i]->setToggleState (displayMode == i, juce::dontSendNotification);
        colourButtons[i]->setToggleState (colourMode == i, juce::dontSendNotification);
        lengthButtons[i]->setToggleState (lengthMode == i, juce::dontSendNotification);
    }
}

// Six equal strips are shared by three button rows and the three caption gaps above them, after 20
// pixels for the title and 16 for spacing. At 170 by 200 a strip is 164 / 6 = 27.3 high, and the
// rows start at y = 47, 105 and 163.
void FFTGraphView::GraphOptions::resized()
{
    const auto buttonWidth = (float) (getWidth() - 8) / 3.0f;
    const auto row = (float) (getHeight() - 16 - 20) / 6.0f;
    const auto w = (int) buttonWidth, h = (int) row;

    const auto layRow = [&] (auto& buttons, int y)
    {
        for (int i = 0; i < 3; ++i)
            buttons[i]->setBounds ((int) (4.0f + (float) i * buttonWidth), y, w, h);
    };

    const auto displayY = (int) (20.0f + row);
    layRow (displayButtons, displayY);
    const auto colourY = (int) ((float) displayButtons[0]->getBottom() + row + 4.0f);
    layRow (colourButtons, colourY);
    const auto lengthY = (int) ((float) colourButtons[0]->getBottom() + row + 4.0f);
    layRow (lengthButtons, lengthY);
}

void FFTGraphView::GraphOptions::paint (juce::Graphics& g)
{
    auto background = findColour (StyleColourIds::tone1);
    auto border = findColour (StyleColourIds::tone3);
    // Passing true counts the child buttons as part of the panel, so it stays bright while the
    // mouse is over one of them. On the desktop the two factors multiply to 1.95.
    if (isMouseOverOrDragging (true))
    {
        background = background.withMultipliedBrightness (1.3f);
        border = border.withMultipliedBrightness (1.3f);
    }
    if (isOnDesktop())
    {
        background = background.withMultipliedBrightness (1.5f);
        border = border.withMultipliedBrightness (1.5f);
    }

    const auto w = (float) getWidth(), h = (float) getHeight();
    g.setColour (background);
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 4.0f);
    g.setColour (border);
    g.drawRoundedRectangle (1.0f, 1.0f, w - 2.0f, h - 2.0f, 4.0f, 1.0f);

    const auto text = findColour (StyleColourIds::text);
    g.setColour (text);
    g.setFont (italic (15.0f));
    g.drawText ("Spectrum", 0, 0, getWidth(), 20, juce::Justification::centred);

    g.setColour (text.withAlpha (0.7f));
    g.setFont (italic (13.0f));
    // Captions take their position from the first button of their row, so they follow whatever
    // resized() decides. A row at y = 47 has its caption from 32 to 47.
    const std::pair<const char*, juce::Component*> labels[] = {
        {"type", displayButtons[0]}, {"color", colourButtons[0]}, {"length", lengthButtons[0]}};
    for (const auto& [label, firstButton] : labels)
        g.drawText (label, 0, firstButton->getY() - 15, getWidth(), 15, juce::Justification::centred);
}
