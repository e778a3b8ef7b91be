#pragma once

// The rounded search field of the search panel. It never keeps an empty text: emptying it (by its "X" or by
// committing an empty edit) brings back its default text, which is drawn as a placeholder (a magnifying
// glass and "Search"), and its listener hears of it. Only the default text itself (in any letter case) and
// texts of spaces count as the placeholder, so any word, "research" included, can be searched.

#include <juce_gui_basics/juce_gui_basics.h>

class SearchBox : public juce::Label
{
public:
    SearchBox (const juce::String& name, const juce::String& text);

    /** True when the box shows its placeholder: empty, only spaces, or the default text ignoring case. */
    bool isShowingPlaceholder() const;

    /** The side of the "X" square that clears the text: 20 for boxes lower than 29 pixels, height - 8 above. */
    int clearButtonSize() const;

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void textWasChanged() override;
    void editorShown (juce::TextEditor*) override;

    const juce::String defaultText;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SearchBox)
};
