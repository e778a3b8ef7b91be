#pragma once

// The about window: the maker's logo as a watermark, the version, a notice, credits, a link to the maker's
// site and a "Close" button. It is a desktop window of its own, always on top, and deletes itself on "Close"
// (or at shutdown when still open).

#include "ui/ColorShiftingComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class AboutBox : public ColorShiftingComponent, public juce::Button::Listener, public juce::DeletedAtShutdown
{
public:
    /** Builds the box and shows it centred on the screen, 400 x 250. */
    AboutBox();
    ~AboutBox() override;

    void buttonClicked (juce::Button*) override;
    void resized() override;
    void paint (juce::Graphics&) override;

    /** The version this build was made as, e.g. "9.42.0". */
    static juce::String getVersionText();
    /** The notice line, ending in the given year. */
    static juce::String getNoticeText (int year);
    static juce::String getCreditsText();
    static const char* const siteAddress;

    // Where the three texts are drawn in a box of the given size.
    static juce::Rectangle<int> getVersionArea (int w, int h);
    static juce::Rectangle<int> getNoticeArea (int w, int h);
    static juce::Rectangle<int> getCreditsArea (int w, int h);

    juce::TextButton& getCloseButton() noexcept { return closeButton; }
    juce::HyperlinkButton& getLinkButton() noexcept { return *link; }

private:
    juce::TextButton closeButton{"Close"};
    std::unique_ptr<juce::HyperlinkButton> link;
    std::unique_ptr<juce::Drawable> logo;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AboutBox)
};
