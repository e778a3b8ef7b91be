#pragma once

#include "editor/AP_Layout.h"
#include "frame/FrameTestEffects.h"
#include "modulation/MetaMod.h"
#include "modulation/MidiMod.h"
#include "parameters/ParameterValueObject.h"
#include "processor/InternalPlugin.h"
#include "strip/ModContainer.h"
#include "strip/ModRow.h"
#include "support/TestHelpers.h"
#include "ui/DisplayWindow.h"
#include "widgets/WidgetTestHelpers.h"

#include <gtest/gtest.h>

namespace editor_test
{
using ModPtr = juce::ReferenceCountedObjectPtr<AutoMod>;

/** An effect with four plain parameters (the third takes audio-rate modulation) and no modulators. */
struct LinkEffect : cantrel::test::FrameTestEffect
{
    LinkEffect()
    {
        for (const auto* name : {"Cutoff", "Depth", "Rate", "Mix Amt"})
            addTestParam (name, 0.0f, 1.0f, 0.5f);
        params[2]->getParam()->acceptsAudioRateModulation = true;
        setNumMods (0);
    }
    MidiParam& param (int i) { return *params[i]; }
};

/** The number of link entries of every list of the processor that point at the value. */
inline int countLinkEntries (InternalPlugin& p, const ParameterValueObject* value)
{
    int n = 0;
    for (auto* list : {&p.mods, &p.metaMods, &p.midiMods})
        for (int i = 0; i < list->size(); ++i)
            for (const auto& link : list->getObjectPointer (i)->getLinks())
                if (auto* param = link.param.get(); param != nullptr && param->getParam() == value)
                    ++n;
    return n;
}

inline bool haveDisplay() { return DisplayWindow::canShowWindows(); }

/** Puts the component on the desktop at the given place and waits for its first vertical blank. */
inline bool showOnDesktop (juce::Component& c, juce::Rectangle<int> bounds)
{
    c.setBounds (bounds);
    c.setVisible (true);
    c.addToDesktop (juce::ComponentPeer::windowHasDropShadow);
    juce::SharedResourcePointer<MySharedData> shared;
    return cantrel::test::pumpUntil ([&] { return c.getPeer() != nullptr && c.isShowing(); }, 3000);
}

/** Shows a vertical-blank component for a moment, so that the interface counts as painted (the refresh
    guard of every view waits for that). The caller holds the shared data while it matters. */
inline bool waitForPaintedInterface()
{
    juce::SharedResourcePointer<MySharedData> shared;
    if (shared->uiPainted.load())
        return true;
    SyncRepaintComponent blank;
    showOnDesktop (blank, {0, 0, 20, 20});
    const bool painted = cantrel::test::pumpUntil ([&] { return shared->uiPainted.load(); }, 5000);
    blank.removeFromDesktop();
    return painted;
}

/** A real press and release through the window's peer, as the windowing system delivers it: the pressed
    component, its parents' listeners and every global mouse listener see it. Each press gets a time one
    second after the last, so two presses never make a double click. */
inline void realClick (juce::Component& target, juce::Point<int> local, juce::ModifierKeys mods = {})
{
    static juce::int64 time = juce::Time::currentTimeMillis();
    time += 1000;
    auto* peer = target.getPeer();
    if (peer == nullptr)
        return;
    const auto at = peer->getComponent().getLocalPoint (&target, local).toFloat();
    const auto type = juce::MouseInputSource::InputSourceType::mouse;
    // The framework takes the keyboard modifiers of a mouse event from the keys it last saw, not from the
    // event: a held shift is a held key.
    const auto keys = juce::ModifierKeys::currentModifiers;
    juce::ModifierKeys::currentModifiers = mods.withoutMouseButtons();
    peer->handleMouseEvent (type, at, mods.withoutMouseButtons(), juce::MouseInputSource::defaultPressure, 0.0f, time);
    peer->handleMouseEvent (type, at, mods.withFlags (juce::ModifierKeys::leftButtonModifier),
                            juce::MouseInputSource::defaultPressure, 0.0f, time + 1);
    peer->handleMouseEvent (type, at, mods.withoutMouseButtons(), juce::MouseInputSource::defaultPressure, 0.0f,
                            time + 2);
    // Leave no modifier behind for the code that reads the current ones.
    peer->handleMouseEvent (type, at, {}, juce::MouseInputSource::defaultPressure, 0.0f, time + 3);
    juce::ModifierKeys::currentModifiers = keys.withoutMouseButtons();
}

/** The shared link mode and focus back to rest, for the next test. */
inline void resetLinkMode()
{
    juce::SharedResourcePointer<MySharedData> shared;
    shared->modLinkMode = false;
    shared->focusedMod = nullptr;
}
} // namespace editor_test
