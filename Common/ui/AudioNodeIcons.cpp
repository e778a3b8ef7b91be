// The look of a node's parameters comes from the style sheet, so it is set on the UI side.

#include "audio/AudioNode.h"
#include "shared/MySharedData.h"
#include "ui/StyleSheet.h"

void AudioNode::setIcons()
{
    sharedData->refreshStyleSheet();

    auto* styleSheet = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel());
    if (styleSheet == nullptr)
        return;

    loadTriggerIcons();
    mute.getParam()->setColor (styleSheet->findColour (StyleColourIds::yellow), false);
    solo.getParam()->setColor (styleSheet->findColour (StyleColourIds::lightblue), false);
}

void AudioNode::loadTriggerIcons()
{
    if (auto* styleSheet = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel()))
        mute.getParam()->setIconPath (styleSheet->muteIcon.getPath());
}
