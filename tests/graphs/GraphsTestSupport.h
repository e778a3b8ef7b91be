#pragma once

#include "processor/InternalPlugin.h"
#include "ui/StyleSheet.h"

#include "support/TestHelpers.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace cantrel::test
{
/** A panel under a seeded style sheet that widgets are put in, so they find their style colours. */
struct StyledPanel
{
    StyledPanel()
    {
        sheet.buildColors (juce::Colour::fromHSV (0.55f, 0.5f, 0.3f, 1.0f));
        panel.setLookAndFeel (&sheet);
        panel.setSize (400, 400);
    }
    ~StyledPanel() { panel.setLookAndFeel (nullptr); }

    StyleSheet sheet;
    juce::Component panel;
};

/** A window on the virtual display holding one component, for widgets that only work on a native peer. */
struct TestWindow
{
    explicit TestWindow (juce::Component& content, int w, int h)
    {
        window.setLookAndFeel (&sheet);
        window.setSize (w, h);
        window.addAndMakeVisible (content);
        content.setBounds (0, 0, w, h);
        window.addToDesktop (juce::ComponentPeer::windowIsTemporary);
        window.setVisible (true);
    }
    ~TestWindow()
    {
        window.removeFromDesktop();
        window.setLookAndFeel (nullptr);
    }

    StyleSheet sheet;
    juce::Component window;
};

/** A mouse event on a component at a position, as the framework would deliver it. */
inline juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> position,
                                 juce::ModifierKeys modifiers = juce::ModifierKeys::leftButtonModifier)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, modifiers,
                             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, position,
                             now, 1, false);
}

/** Renders the component alone (and its children) into a fresh transparent image of its size. */
inline juce::Image renderToImage (juce::Component& c)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (1, c.getWidth()), juce::jmax (1, c.getHeight()), true,
                       juce::SoftwareImageType());
    juce::Graphics g (image);
    c.paintEntireComponent (g, true);
    return image;
}

/** A minimal effect for widgets that read a processor: parameters are added by the test. */
class GraphsTestEffect : public InternalPlugin
{
public:
    GraphsTestEffect()
        : InternalPlugin (BusesProperties()
                              .withInput ("In", juce::AudioChannelSet::stereo(), true)
                              .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
    {
        loadDefaultPresetOnPrepare = false;
    }

    const juce::String getName() const override { return "GraphsTest"; }
    void prepareToPlay_internal (double, int) override {}
    void processBlock_internal (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    juce::Component* createNativeUI() override { return nullptr; }

    MidiParam& addTestParam (const juce::String& name, float value)
    {
        auto* p = params.add (new MidiParam (name, juce::NormalisableRange<float> (0.0f, 1.0f)));
        p->setParamValue (value);
        return *p;
    }
};
} // namespace cantrel::test
