/*
 * Shows the device selector on a page in the palette's colours. A colour set on a JUCE component
 * doesn't reach its children, so the selector copies its own to two levels of descendants when
 * colourChanged() runs. resized() sets that off by setting a colour on the selector and then
 * sending a look-and-feel change. Without a device manager there is no selector, and the page is
 * just its background.
 */
#include "editor/AudioSettingsLayout.h"

#include "ui/StyleSheet.h"

namespace
{
// The framework keeps a component's explicit colours as properties named "jcclr_" and the id in hex.
void copyExplicitColours (const juce::Component& from, juce::Component& to)
{
    const auto& props = from.getProperties();
    for (int i = 0; i < props.size(); ++i)
    {
        const auto name = props.getName (i).toString();
        if (!name.startsWith ("jcclr_"))
            continue;
        // The stored value is a signed int, negative for an alpha of 128 or more. Going through
        // int64 to uint32 brings the bits back: -1 gives 0xffffffff, opaque white.
        const int id = name.substring (6).getHexValue32();
        to.setColour (id, juce::Colour ((juce::uint32) (juce::int64) props.getValueAt (i)));
    }
}
} // namespace

HM_AudioDevSelector::HM_AudioDevSelector (juce::AudioDeviceManager& manager)
    : juce::AudioDeviceSelectorComponent (manager, 0, 16, 0, 16, true, true, true, false)
{
}

void HM_AudioDevSelector::colourChanged()
{
    for (int i = 1; i < getNumChildComponents(); ++i)
    {
        auto* child = getChildComponent (i);
        copyExplicitColours (*this, *child);
        // Set after the copy, so that green wins over a thumb colour the copy may have brought.
        child->setColour (juce::Slider::thumbColourId, juce::Colours::green);
        for (auto* grandChild : child->getChildren())
        {
            copyExplicitColours (*this, *grandChild);
            grandChild->setColour (juce::Slider::thumbColourId, juce::Colours::green);
        }
    }
}

AudioSettingsLayout::AudioSettingsLayout (juce::AudioDeviceManager* manager)
    : deviceManager (manager)
{
    if (deviceManager != nullptr)
    {
        // getSelector() dereferences this, so it may be called only on a page built with a
        // manager.
        selector = std::make_unique<HM_AudioDevSelector> (*deviceManager);
        addAndMakeVisible (*selector);
    }
    setRepaintsOnMouseActivity (true);
    setOpaque (false);
    setSize (400, 500);
}

void AudioSettingsLayout::resized()
{
    if (selector == nullptr)
        return;
    selector->setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    selector->sendLookAndFeelChange();
    selector->setBounds (10, 10, getWidth() - 20, getHeight() - 20);
}

// The selector draws its parts only: the page's own background keeps the window in the palette.
void AudioSettingsLayout::paint (juce::Graphics& g) { g.fillAll (findColour (StyleColourIds::background)); }
