#pragma once

#include "PanelTestWorld.h"
#include "editor/ModEditorsTestWorld.h"

namespace panels_test
{
/** An effect's own editor window with its panel found inside, and a 4/4, 120 bpm transport that plays. */
template <typename Processor, typename Panel>
struct EffectEditorWorld
{
    EffectEditorWorld()
    {
        editor.reset (processor.createEditor());
        panel = findIn<Panel> (editor.get());
    }
    ~EffectEditorWorld() { editor.reset(); }

    /** Puts the editor on the test display; false when there is none. */
    bool show()
    {
        shown = std::make_unique<Shown> (*editor, R (40, 40, editor->getWidth(), editor->getHeight()));
        return shown->ok;
    }

    widgets_test::StyleScope style;
    Processor processor;
    TonePlayer player{processor, 48000.0, 512};
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    Panel* panel = nullptr;
    std::unique_ptr<Shown> shown;
};

/** The bounds of a component relative to another one above it. */
inline R boundsIn (juce::Component& c, juce::Component& ancestor)
{
    return ancestor.getLocalArea (c.getParentComponent(), c.getBounds());
}
} // namespace panels_test
