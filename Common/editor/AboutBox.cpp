/*
 * Builds, lays out and paints a fixed-size window that manages its own lifetime. The constructor
 * makes the children before it sizes the window, since sizing runs resized(), which places them.
 * paint() works from back to front: background, border, logo, then the three texts, whose strings
 * and rectangles come from static functions and so can be had without opening a window. A click on
 * the close button ends in buttonClicked(), which destroys the object, so it has to be created
 * with new.
 */
#include "editor/AboutBox.h"

#include "BinaryData.h"
#include "ui/StyleSheet.h"

#ifndef CANTREL_VERSION_STRING
#error "the build gives this file the product's version"
#endif

const char* const AboutBox::siteAddress = "https://haldenmoor.software";

AboutBox::AboutBox()
{
    addAndMakeVisible (closeButton);
    closeButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    closeButton.addListener (this);

    link = std::make_unique<juce::HyperlinkButton> ("Haldenmoor Software", juce::URL (siteAddress));
    link->setFont (juce::Font (15.0f, juce::Font::bold), true, juce::Justification::centred);
    addAndMakeVisible (*link);

    // The result is null when the image data can't be decoded; paint() then leaves the logo out.
    logo = juce::Drawable::createFromImageData (CommonBinaryData::Haldenmoor_Logo_png,
                                                (size_t) CommonBinaryData::Haldenmoor_Logo_pngSize);

    addToDesktop (juce::ComponentPeer::windowHasDropShadow);
    setVisible (true);
    // This runs resized(), which dereferences link, so it has to come after the link is made.
    centreWithSize (400, 250);
    setAlwaysOnTop (true);
    setRepaintsOnMouseActivity (true);
    toFront (false);
}

AboutBox::~AboutBox() { closeButton.removeListener (this); }

void AboutBox::buttonClicked (juce::Button* button)
{
    if (button == &closeButton)
        delete this;
}

juce::String AboutBox::getVersionText() { return CANTREL_VERSION_STRING; }

juce::String AboutBox::getNoticeText (int year)
{
    return juce::String (juce::CharPointer_UTF8 ("\xc2\xa9 Haldenmoor Software, ")) + juce::String (year);
}

juce::String AboutBox::getCreditsText()
{
    return "Made with JUCE. Thanks to everyone who tried it early and wrote to us.";
}

juce::Rectangle<int> AboutBox::getVersionArea (int w, int) { return {20, 40, w - 40, 12}; }
// In the 400 x 250 box, 2 * 250 / 3 is 166, so the notice starts at y 131, just under the link's
// end at 130, and the credits start at 171.
juce::Rectangle<int> AboutBox::getNoticeArea (int w, int h) { return {20, 2 * h / 3 - 35, w - 40, 15}; }
juce::Rectangle<int> AboutBox::getCreditsArea (int w, int h) { return {20, 2 * h / 3 + 5, w - 40, 15}; }

void AboutBox::resized()
{
    // The link ends where the notice under it ends, so the maker's name shows whole.
    link->setBounds (getWidth() - 165, 110, 145, 20);
    closeButton.setBounds (getWidth() - 70, getHeight() - 30, 60, 25);
}

void AboutBox::paint (juce::Graphics& g)
{
    refreshColors();

    const int w = getWidth(), h = getHeight();
    const auto hueShift = (float) w / 15000.0f;
    const auto gradient = [&] (juce::Colour top, float brightness)
    {
        return juce::ColourGradient (top, 0.0f, 0.0f,
                                     top.withMultipliedBrightness (brightness).withRotatedHue (hueShift), 0.0f,
                                     (float) h, false);
    };

    g.setGradientFill (gradient (findColour (StyleColourIds::background), 0.75f));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 4.0f);

    g.setGradientFill (gradient (findColour (StyleColourIds::tone3), 1.2f));
    g.drawRoundedRectangle (0.75f, 0.75f, (float) w - 1.5f, (float) h - 1.5f, 4.0f, 1.5f);

    // At h = 250 this is a 300 x 300 square from (-50, -25); what overhangs the window is clipped.
    if (logo != nullptr)
        logo->drawWithin (
            g, juce::Rectangle<float> ((float) -h / 5.0f, (float) -h / 10.0f, 1.2f * (float) h, 1.2f * (float) h),
            juce::RectanglePlacement::stretchToFit, 0.3f);

    g.setColour (findColour (StyleColourIds::text));
    g.setFont (juce::Font (11.0f));
    g.drawText ("v" + getVersionText(), getVersionArea (w, h), juce::Justification::centredRight, true);

    g.setFont (juce::Font (11.0f, juce::Font::bold));
    g.drawText (getNoticeText (juce::Time::getCurrentTime().getYear()), getNoticeArea (w, h),
                juce::Justification::centredRight, true);

    g.setColour (juce::Colours::goldenrod);
    g.drawFittedText (getCreditsText(), getCreditsArea (w, h), juce::Justification::centredRight, 3);
}
