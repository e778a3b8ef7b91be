#pragma once

// A promotional panel over its parent: the advert's picture, its headline on a dark strip, "Download" and
// "Read More" links and "Close". Its content is the web API's advert, asked for once when the box is built;
// it shows itself only one time in twenty. Links open through the account side's browser launcher, and
// only HTTPS addresses on the service's own hosts are opened.
//
// The box owns itself: a host adds it as a child and never deletes it; "Close" fades it out and deletes it,
// and a box still there at shutdown goes then.

#include "online/API_Adaptor.h"
#include "ui/ColorShiftingComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class AdBox : public ColorShiftingComponent,
              public juce::ChangeListener,
              public juce::Button::Listener,
              private juce::DeletedAtShutdown
{
public:
    /** Fetches the advert (a direct request, up to its 4000 ms time-out) and draws a number in [0, 1) from
        draw (the system's random generator when none is given): the box shows itself when it is above 0.95. */
    explicit AdBox (std::function<double()> draw = {});
    ~AdBox() override;

    /** A link that opens only safe addresses through the browser launcher. */
    class Link : public juce::HyperlinkButton
    {
    public:
        Link (const juce::String& text, const juce::URL& url);
        void clicked() override;
        /** HTTPS addresses that the launcher may open. */
        static bool mayOpen (const juce::URL& url);
    };

    void buttonClicked (juce::Button*) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override {}
    void parentSizeChanged() override;
    void resized() override;
    void paint (juce::Graphics&) override;

    juce::TextButton closeButton{"Close"};
    std::unique_ptr<Link> downloadLink, readMoreLink;
    juce::Image image;
    juce::String headline;
    API_Adaptor api;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AdBox)
};
