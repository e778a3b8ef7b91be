/*
 * Builds an advert panel in its constructor from one API reply and stays hidden unless that reply
 * is valid and the drawn number is high enough. The picture, the headline and both links are
 * optional, so layout, painting and destruction each cope with missing ones. The panel follows its
 * parent's size: parentSizeChanged sets the bounds, which leads to resized and a repaint. Link
 * clicks are handled in Link itself, while buttonClicked deals with closing, where the box hides
 * at once and is deleted by a later message.
 */
#include "browser/AdBox.h"

#include "core/SafeImageLoading.h"
#include "online/AccountLinks.h"
#include "online/DownloadPaths.h"
#include "ui/ImageBox.h"

namespace
{
juce::ColourGradient verticalGradient (juce::Colour top, juce::Colour bottom, float height)
{
    return juce::ColourGradient (top, 0.0f, 0.0f, bottom, 0.0f, height, false);
}

// The product is clamped because brightness ends at 1: 0.9 scaled by 1.2 would be 1.08 and becomes
// 1.
juce::Colour withBrightnessScaled (juce::Colour c, float factor)
{
    return c.withBrightness (juce::jlimit (0.0f, 1.0f, c.getBrightness() * factor));
}
} // namespace

AdBox::Link::Link (const juce::String& text, const juce::URL& url)
    : juce::HyperlinkButton (text, url)
{
}

bool AdBox::Link::mayOpen (const juce::URL& url)
{
    return url.getScheme().equalsIgnoreCase ("https") && AccountLinks::mayOpen (url);
}

// Replaces the base class's own launch of the URL, so a click reaches the browser only through
// this check. The address is tested at the click, not when the link is made, since a
// HyperlinkButton's URL can be changed in between.
void AdBox::Link::clicked()
{
    if (mayOpen (getURL()))
        AccountLinks::openInBrowser (getURL());
}

AdBox::AdBox (std::function<double()> draw)
{
    closeButton.addListener (this);
    closeButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    addAndMakeVisible (closeButton);
    setVisible (false);

    const auto reply = api.get_PluginAPI_Ad();
    if (!reply.isValid())
        return;

    const juce::URL imageUrl (reply.getProperty ("image_url").toString());
    // The picture is loaded only if its file is already there; otherwise image stays invalid and
    // paint stops after the background and edge.
    if (reply.hasProperty ("image_url") && API_Adaptor::check_image_downloaded (imageUrl))
    {
        // Not laid out yet: decoded for the largest display, which the box never exceeds.
        const auto pixels = ImageBox::viewPixels (*this);
        image = cantrel::loadImageForView (getLocalFileForDownload (imageUrl), pixels.x, pixels.y,
                                           cantrel::ImageFit::within)
                    .image;
    }

    auto makeLink = [this] (const juce::String& text, const juce::String& address) -> std::unique_ptr<Link>
    {
        // An address that does not look like a website, or is missing from the reply, yields no
        // link at all. The pointer then stays null, which resized and the destructor test for.
        if (!juce::URL::isProbablyAWebsiteURL (address))
            return {};
        auto link = std::make_unique<Link> (text, juce::URL (address));
        link->setFont (juce::Font (15.0f, juce::Font::bold), true, juce::Justification::centred);
        link->addListener (this);
        addAndMakeVisible (*link);
        return link;
    };
    downloadLink = makeLink ("Download", reply.getProperty ("download_link").toString());
    readMoreLink = makeLink ("Read More", reply.getProperty ("view_link").toString());

    if (reply.hasProperty ("headline"))
        headline = reply.getProperty ("headline").toString();

    // The comparison is strict: 0.95 stays hidden and 0.951 shows. Passing draw makes the outcome
    // predictable.
    const auto number = draw ? draw() : juce::Random::getSystemRandom().nextDouble();
    if (number > 0.95)
        setVisible (true);
    setAlwaysOnTop (true);
    setRepaintsOnMouseActivity (true);
    toFront (false);
}

AdBox::~AdBox()
{
    closeButton.removeListener (this);
    for (auto* link : {downloadLink.get(), readMoreLink.get()})
        if (link != nullptr)
            link->removeListener (this);
}

void AdBox::buttonClicked (juce::Button* button)
{
    // The links report here as well, since makeLink adds the box as their listener, but they have
    // already acted in Link::clicked.
    if (button != &closeButton)
        return;
    // The desktop's animator keeps the snapshot fading after the box has gone.
    juce::Desktop::getInstance().getAnimator().animateComponent (this, getBounds(), 0.0f, 2500, true, 1.0, 1.0);
    // Deleting the box here would destroy closeButton while it is still calling its listeners, so
    // the deletion waits for a later message. If something else deletes the box first, the safe
    // pointer is null and the delete does nothing.
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<AdBox> (this)]
                                     { delete safe.getComponent(); });
    setVisible (false);
}

void AdBox::parentSizeChanged()
{
    if (auto* parent = getParentComponent())
        setSize (parent->getWidth(), parent->getHeight());
}

// Places the buttons from right to left. At a width of 550 "Close" starts at 450, "Download" at
// 350 and "Read More" at 250; without a download link "Read More" moves up to 350.
void AdBox::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    closeButton.setBounds (w - 100, h - 30, 60, 25);
    int right = closeButton.getX();
    if (downloadLink != nullptr)
    {
        downloadLink->setBounds (right - 100, h - 30, 100, 25);
        right = downloadLink->getX();
    }
    if (readMoreLink != nullptr)
        readMoreLink->setBounds (right - 100, h - 30, 100, 25);
    repaint();
}

void AdBox::paint (juce::Graphics& g)
{
    refreshColors();
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    // The hue turn grows with the width: 600 pixels give 0.04 of the colour circle.
    const auto hue = w / 15000.0f;

    const auto background = findColour (StyleColourIds::background);
    g.setGradientFill (verticalGradient (background, withBrightnessScaled (background, 0.75f).withRotatedHue (hue), h));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 4.0f);
    const auto edge = findColour (StyleColourIds::tone3);
    g.setGradientFill (verticalGradient (edge, withBrightnessScaled (edge, 1.2f).withRotatedHue (hue), h));
    // Insetting by half the 1.5 pixel stroke keeps the whole line inside the box.
    g.drawRoundedRectangle (0.75f, 0.75f, w - 1.5f, h - 1.5f, 4.0f, 1.5f);

    if (!image.isValid())
        return;

    g.drawImageWithin (image, 0, 0, getWidth(), getHeight(), juce::RectanglePlacement::centred);
    g.setColour (juce::Colours::black.withAlpha (0.5f));
    g.fillRect (2.0f, h - 32.0f, w - 4.0f, 30.0f);
    if (headline.isNotEmpty())
    {
        g.setColour (findColour (StyleColourIds::accent));
        g.drawFittedText (headline, 8, getHeight() - 29, getWidth() / 2, 25, juce::Justification::centredLeft, 1, 1.0f);
    }

    if (w >= 8.0f && h >= 8.0f)
    {
        auto top = withBrightnessScaled (findColour (StyleColourIds::tone2), 0.5f);
        auto bottom = findColour (StyleColourIds::tone1).withRotatedHue (hue);
        // Counts the children too, so the frame stays lit while the mouse is over a link. The
        // factors multiply: with mouse and focus together the top colour gets 0.5 * 1.2 * 1.4 =
        // 0.84 of its brightness, unless a step is clamped.
        if (isMouseOver (true))
        {
            top = withBrightnessScaled (top, 1.2f);
            bottom = withBrightnessScaled (bottom, 1.25f);
        }
        if (hasKeyboardFocus (true))
        {
            bottom = withBrightnessScaled (bottom, 1.5f);
            top = withBrightnessScaled (top, 1.4f);
        }
        g.setGradientFill (verticalGradient (top, bottom, h));
        g.drawRect (juce::Rectangle<float> (0.0f, 0.0f, w, h), 2.0f);
    }
}
