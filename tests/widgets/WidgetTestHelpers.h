#pragma once

#include "parameters/MidiParam.h"
#include "support/StubProcessor.h"
#include "ui/StyleSheet.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace widgets_test
{
/** Installs a style sheet as the default look-and-feel for the test's lifetime. */
struct StyleScope
{
    StyleScope()
    {
        juce::LookAndFeel::setDefaultLookAndFeel (&sheet);
        sheet.buildColors (juce::Colours::teal.withBrightness (0.3f));
    }
    ~StyleScope() { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }
    StyleSheet sheet;
};

/** A mouse event on a component, as the framework would deliver it, from the main mouse source. */
inline juce::MouseEvent
    mouseEvent (juce::Component& c, juce::Point<float> position, juce::Point<float> downPosition,
                juce::ModifierKeys mods = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                bool dragged = false, int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, mods, 1.0f, 0.0f, 0.0f, 0.0f,
                             0.0f, &c, &c, now, downPosition, now, clicks, dragged);
}

inline juce::ModifierKeys withButton (int extraModifiers)
{
    return juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | extraModifiers);
}

/** Presses at one point, drags to another and releases there. */
inline void pressDragRelease (juce::Component& c, juce::Point<float> from, juce::Point<float> to, int modifiers = 0)
{
    const auto mods = withButton (modifiers);
    c.mouseDown (mouseEvent (c, from, from, mods));
    c.mouseDrag (mouseEvent (c, to, from, mods, true));
    c.mouseUp (mouseEvent (c, to, from, juce::ModifierKeys (modifiers), true));
}

inline void click (juce::Component& c, juce::Point<float> at, int modifiers = 0)
{
    c.mouseDown (mouseEvent (c, at, at, withButton (modifiers)));
    c.mouseUp (mouseEvent (c, at, at, juce::ModifierKeys (modifiers)));
}

/** A host-side processor that owns parameters as hosts' processors do and logs gestures. */
struct HostStub : cantrel::test::StubProcessor, juce::AudioProcessorListener
{
    HostStub() { addListener (this); }
    ~HostStub() override { removeListener (this); }

    MidiParam& add (MidiParam* p)
    {
        addParameter (p);
        return *p;
    }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float v) override { values.push_back (v); }
    void audioProcessorChanged (juce::AudioProcessor*, const juce::AudioProcessorListener::ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { events.push_back ('b'); }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { events.push_back ('e'); }

    std::vector<float> values;
    std::vector<char> events;
};

/** Renders a component (with its children) into a fresh transparent image. */
inline juce::Image render (juce::Component& c)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (1, c.getWidth()), juce::jmax (1, c.getHeight()), true);
    juce::Graphics g (image);
    c.paintEntireComponent (g, true);
    return image;
}

inline int countOpaquePixels (const juce::Image& image, juce::Rectangle<int> area)
{
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (image.getPixelAt (x, y).getAlpha() > 32)
                ++n;
    return n;
}
} // namespace widgets_test
