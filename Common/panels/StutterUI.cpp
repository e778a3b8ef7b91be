#include "panels/StutterUI.h"

#include "effects/GrainProcessor.h"
#include "effects/StutterProcessor.h"
#include "ui/HM_Slider.h"
#include "ui/StyleSheet.h"

namespace
{
/** The knob style with its caption below. */
constexpr int captionBelowStyle = 7;

/** One knob per parameter, in order; only the grain knobs (parameters 2 to 7) are laid out. */
void addKnobs (juce::Component& panel, InternalPlugin& processor, juce::OwnedArray<HM_Slider>& sliders)
{
    for (auto* param : processor.params)
    {
        auto* slider = sliders.add (new HM_Slider (param));
        slider->style = captionBelowStyle;
        panel.addAndMakeVisible (slider);
    }
}

/** The "Gate" and "Dynamics" switches of a grain effect's panel: they start off and drive its flags. */
template <typename Processor>
void addSwitches (juce::Component& panel, Processor& processor, juce::TextButton& gate, juce::TextButton& dynamics)
{
    for (auto* button : {&gate, &dynamics})
    {
        panel.addAndMakeVisible (button);
        button->setClickingTogglesState (true);
    }
    gate.onClick = [&processor, &gate] { processor.setGateEnabled (gate.getToggleState()); };
    dynamics.onClick = [&processor, &dynamics] { processor.dynamicsEnabled = dynamics.getToggleState(); };
}

void layOutGrainControls (int h, juce::Button& gate, juce::Button& dynamics, juce::OwnedArray<HM_Slider>& sliders,
                          int firstKnobX = 150)
{
    const auto y = (int) ((float) h / 2.0f + 4.0f);
    gate.setBounds (4, y, 100, 25);
    dynamics.setBounds (4, y + 30, 100, 25);
    for (int i = 2; i <= 7 && i < sliders.size(); ++i)
        sliders[i]->setBounds (firstKnobX + 80 * (i - 2), y, 80, 80);
}
} // namespace

StutterUI::StutterUI (StutterProcessor* p)
    : processor (p)
    , thruMeter (&p->thruNode, "Thru")
    , stuttersMeter (&p->stutterNode, "Stutters")
    , viewer (p)
{
    addKnobs (*this, *processor, sliders);
    addAndMakeVisible (thruMeter);
    addAndMakeVisible (stuttersMeter);
    addAndMakeVisible (viewer);
    addSwitches (*this, *processor, gateButton, dynamicsButton);
    setSize (700, 250);
}

StutterUI::~StutterUI() { sliders.clear(); }

void StutterUI::resized()
{
    const auto w = getWidth(), h = getHeight();
    // Each meter is wide enough for "Stutters" at a readable size; the knobs move left to leave them room.
    constexpr int meterWidth = 48;
    viewer.setBounds (4, 4, w - 8 - 2 * meterWidth, h / 2 - 8);
    stuttersMeter.setBounds (w - 2 * meterWidth, 0, meterWidth, 3 * h / 4);
    thruMeter.setBounds (w - meterWidth, 0, meterWidth, 3 * h / 4);
    // The two captions fill meters that stand side by side and must not read as "StuttersThru": the short "Thru"
    // gives up the four pixels next to "Stutters", which keeps its meter's whole width so that it is squeezed
    // less and keeps the height of the other caption.
    if (auto* knob = thruMeter.getSlider(); knob != nullptr && knob->getWidth() > 8)
        knob->label.setBounds (4, 0, knob->getWidth() - 4, knob->label.getHeight());
    layOutGrainControls (h, gateButton, dynamicsButton, sliders, stuttersMeter.getX() - 4 - 6 * 80);
}

//==============================================================================
GrainUI::GrainUI (GrainProcessor* p)
    : processor (p)
    , viewer (p)
{
    addKnobs (*this, *processor, sliders);
    addAndMakeVisible (viewer);
    addSwitches (*this, *processor, gateButton, dynamicsButton);
    setSize (700, 250);
}

GrainUI::~GrainUI() { sliders.clear(); }

void GrainUI::resized()
{
    const auto w = getWidth(), h = getHeight();
    viewer.setBounds (4, 4, w - 8, h / 2 - 8);
    layOutGrainControls (h, gateButton, dynamicsButton, sliders);
}

//==============================================================================
juce::Component* StutterProcessor::createNativeUI() { return new StutterUI (this); }

juce::AudioProcessorEditor* StutterProcessor::createEditor()
{
    if (auto* style = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel()))
        style->buildColors (
            juce::Colours::aquamarine.interpolatedWith (juce::Colours::violet, 0.8f).withBrightness (0.1f));
    return InternalPlugin::createEditor();
}

juce::Component* GrainProcessor::createNativeUI() { return new GrainUI (this); }

juce::AudioProcessorEditor* GrainProcessor::createEditor()
{
    if (auto* style = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel()))
        style->buildColors (juce::Colours::violet.withBrightness (0.1f));
    return InternalPlugin::createEditor();
}
