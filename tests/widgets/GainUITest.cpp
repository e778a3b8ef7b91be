/*
 * Checks a one-knob panel against the processor it is built for. The fixture creates the plugin
 * through the host's factory and keeps a typed pointer to it, from which each fixture-based panel
 * takes its parameter. The cases cover layout, dragging, and a processor built without the
 * factory.
 */
#include <gtest/gtest.h>

#include "WidgetTestHelpers.h"
#include "core/PluginTypes.h"
#include "panels/GainUI.h"
#include "processor/GainProcessor.h"

#include <memory>

using namespace widgets_test;

namespace
{
struct GainPanel : ::testing::Test
{
    GainPanel()
    {
        gain.reset (InternalPlugin::CreatePluginInstance (GAIN));
        // Non-owning view of the object held by gain; the cast gives null for another plugin type.
        processor = dynamic_cast<GainProcessor*> (gain.get());
    }

    StyleScope style;
    std::unique_ptr<InternalPlugin> gain;
    GainProcessor* processor = nullptr;
};
} // namespace

TEST_F (GainPanel, OneParameterKnobForTheHostParameterCentredOnThePanel)
{
    ASSERT_NE (processor, nullptr);
    ASSERT_EQ (processor->getParameters().size(), 1);

    GainUI panel (processor);
    EXPECT_EQ (panel.getWidth(), 150);
    EXPECT_EQ (panel.getHeight(), 150);
    ASSERT_EQ (panel.sliders.size(), 1);

    auto* knob = panel.sliders.getFirst();
    EXPECT_EQ (knob->getMidiParam(), processor->params[0]);
    EXPECT_EQ (knob->style, (int) juce::Slider::RotaryHorizontalVerticalDrag);
    EXPECT_EQ (knob->getParentComponent(), &panel);
    EXPECT_TRUE (knob->isVisible());
    EXPECT_EQ (knob->getBounds(), juce::Rectangle<int> (45, 45, 60, 60));

    // The knob stays 60 pixels wide and centred: (301 - 60) / 2 rounds down to 120, (200 - 60) / 2
    // is 70.
    panel.setSize (301, 200);
    EXPECT_EQ (knob->getBounds(), juce::Rectangle<int> (120, 70, 60, 60));
}

TEST_F (GainPanel, TheKnobDrivesTheGainInsideAHostGesture)
{
    GainUI panel (processor);
    auto* knob = panel.sliders.getFirst();
    auto& param = *processor->params[0];
    param.updateValue (0.0f, false, 0.0);

    // A rotary knob spans the whole range over 300 pixels: half of that up gives the mid point, 0 dB.
    pressDragRelease (*knob, {30.0f, 30.0f}, {30.0f, -120.0f});
    EXPECT_NEAR (param.getValue(), 0.5f, 1.0e-6f);
    EXPECT_NEAR (param.getParamValue(), 0.0f, 1.0e-3f);
    EXPECT_FALSE (param.isGesturing());
}

TEST_F (GainPanel, OnlyHostRegisteredParametersGetAKnob)
{
    GainProcessor unregistered;
    GainUI panel (&unregistered);
    EXPECT_TRUE (panel.sliders.isEmpty());
    // Resizing must also cope with an empty slider list.
    panel.setSize (100, 100);
}
