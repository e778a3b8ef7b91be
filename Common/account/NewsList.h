#pragma once

// The "NEWS" section of the account window: the maker's current news, asked for once when the list is
// made, one item per entry with a picture, a headline, a body and an optional action. An action opens a
// page of the maker's sites in the browser, or hands a pack archive to the content library, which
// downloads and installs it under its own rules.

#include "online/API_Adaptor.h"
#include "ui/ColorShiftingComponent.h"
#include "ui/ImageBox.h"

#include <juce_gui_basics/juce_gui_basics.h>

class NewsList : public ColorShiftingComponent, public juce::ChangeListener
{
public:
    class NewsItem : public ColorShiftingComponent, public juce::Button::Listener
    {
    public:
        explicit NewsItem (juce::ValueTree news);
        ~NewsItem() override;

        void resized() override;
        void paint (juce::Graphics&) override;
        void buttonClicked (juce::Button*) override;

        juce::ValueTree news;
        ImageBox imageBox;
        juce::TextButton actionButton;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NewsItem)
    };

    NewsList();
    ~NewsList() override;

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void resized() override;
    void paint (juce::Graphics&) override;

    API_Adaptor newsApi;
    juce::OwnedArray<NewsItem> items;

    /** The most news items the list shows; a reply listing more is cut there. */
    static constexpr int maxItems = 50;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NewsList)
};
