#pragma once

#include "EditorTestWorld.h"
#include "modulation/ModTestWorld.h"

namespace modeditors_test
{
using editor_test::haveDisplay;
using editor_test::showOnDesktop;

/** A window's background in the style's background colour, as a slot gives its editor. */
struct Backdrop : ColorShiftingComponent
{
    void paint (juce::Graphics& g) override { g.fillAll (findColour (StyleColourIds::background)); }
};

/** One editor in its own window on the style's background, at the size of a modulator slot's editor area. */
template <typename Editor>
struct ShownEditor
{
    template <typename Mod>
    explicit ShownEditor (Mod& mod, int width = 250, int height = 180)
    {
        editor.reset (dynamic_cast<Editor*> (mod.getEditor()));
        if (editor == nullptr)
            return;
        editor->setSize (width, height);
        backdrop.addAndMakeVisible (*editor);
        shown = haveDisplay() && showOnDesktop (backdrop, {80, 80, width, height});
        cantrel::test::pumpFor (60);
    }
    ~ShownEditor()
    {
        backdrop.removeFromDesktop();
        editor.reset();
    }
    Editor& operator*() { return *editor; }
    Editor* operator->() { return editor.get(); }

    Backdrop backdrop;
    std::unique_ptr<Editor> editor;
    bool shown = false;
};

/** Real mouse input through the window's peer: a move to `from`, a press, moves to each point, a release. */
inline void realDrag (juce::Component& target, juce::Point<int> from, std::initializer_list<juce::Point<int>> path)
{
    static juce::int64 time = juce::Time::currentTimeMillis() + 500000;
    time += 1000;
    auto* peer = target.getPeer();
    if (peer == nullptr)
        return;
    const auto type = juce::MouseInputSource::InputSourceType::mouse;
    auto at = [&] (juce::Point<int> p) { return peer->getComponent().getLocalPoint (&target, p).toFloat(); };
    const auto down = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    const auto pressure = juce::MouseInputSource::defaultPressure;
    peer->handleMouseEvent (type, at (from), {}, pressure, 0.0f, time);
    peer->handleMouseEvent (type, at (from), down, pressure, 0.0f, ++time);
    auto last = from;
    for (auto p : path)
    {
        peer->handleMouseEvent (type, at (p), down, pressure, 0.0f, ++time);
        last = p;
    }
    peer->handleMouseEvent (type, at (last), {}, pressure, 0.0f, ++time);
}

inline void realPress (juce::Component& target, juce::Point<int> at) { realDrag (target, at, {}); }

/** A real wheel turn over a point of the component. */
inline void realWheel (juce::Component& target, juce::Point<int> local, float deltaY)
{
    auto* peer = target.getPeer();
    if (peer == nullptr)
        return;
    juce::MouseWheelDetails wheel{0.0f, deltaY, false, false, false};
    const auto at = peer->getComponent().getLocalPoint (&target, local).toFloat();
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, {},
                            juce::MouseInputSource::defaultPressure, 0.0f, juce::Time::currentTimeMillis());
    peer->handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse, at, juce::Time::currentTimeMillis(), wheel);
}

/** Pixels of the image inside the area whose colour lies within `tolerance` of the colour on every channel. */
inline int countColour (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance = 24)
{
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto p = image.getPixelAt (x, y);
            if (std::abs (p.getRed() - colour.getRed()) <= tolerance
                && std::abs (p.getGreen() - colour.getGreen()) <= tolerance
                && std::abs (p.getBlue() - colour.getBlue()) <= tolerance && p.getAlpha() > 200)
                ++n;
        }
    return n;
}
} // namespace modeditors_test
