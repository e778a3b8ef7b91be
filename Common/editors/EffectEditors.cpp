// The editors of the processors whose panels have no source of their own to make them: the base's, which wraps
// the effect's own panel, and those of the LFO-driven effects and the vocoder, which colour (and size) it.

#include "core/InternalPlugin.h"
#include "effects/LfoDrivenEffect.h"
#include "effects/Vocoder.h"
#include "ui/StyleSheet.h"

namespace
{
// Hosts the effect's own panel until the product editor frame exists.
class NativePanelEditor : public juce::AudioProcessorEditor
{
public:
    NativePanelEditor (juce::AudioProcessor& p, juce::Component* panel)
        : juce::AudioProcessorEditor (p)
        , content (panel)
    {
        if (content != nullptr)
        {
            addAndMakeVisible (*content);
            setSize (juce::jmax (200, content->getWidth()), juce::jmax (100, content->getHeight()));
        }
        else
        {
            setSize (200, 100);
        }
    }

    void resized() override
    {
        if (content != nullptr)
            content->setBounds (getLocalBounds());
    }

private:
    std::unique_ptr<juce::Component> content;
};
} // namespace

juce::AudioProcessorEditor* InternalPlugin::createEditor() { return new NativePanelEditor (*this, createNativeUI()); }

juce::AudioProcessorEditor* LfoDrivenEffect::createEditor()
{
    if (auto* style = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel()))
        style->buildColors (editorLook.accent.interpolatedWith (juce::Colours::violet, 0.8f).withBrightness (0.1f));

    // The panel takes the size, not the window: the window is built around the panel's size.
    auto* panel = createNativeUI();
    if (panel != nullptr && editorLook.fixedSize)
        panel->setSize (600, 300);
    return new NativePanelEditor (*this, panel);
}

juce::AudioProcessorEditor* Vocoder::createEditor()
{
    if (auto* style = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel()))
        style->buildColors (
            juce::Colours::aquamarine.interpolatedWith (juce::Colours::goldenrod, 0.8f).withBrightness (0.1f));

    return InternalPlugin::createEditor();
}
