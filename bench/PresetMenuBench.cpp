// The product's editor over a large preset library: N presets in one pack beside two in "Core", with the
// processor's preset list still empty, as at a start before the background listing has run. Timed on the
// message thread: opening the editor (building it, putting it on the screen and the first refresh of its
// preset box, which the processor's next change message runs), and opening the preset menu (listing the
// packs and building the menu, as a press does). The editor's target is well under a second at 10,000
// presets. Run under a display (scripts/with-display.sh); the process works in a fresh HOME (BenchMain).

#include "core/SharedConstants.h"
#include "editor/AP_Editor.h"
#include "effects/CantrelProcessor.h"
#include "ui/PresetsComboBox.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace
{
void writePresetLibrary (int count)
{
    const auto product = presetDir().getChildFile ("Cantrel");
    product.deleteRecursively();

    const auto write = [] (const juce::File& folder, const juce::String& name)
    {
        folder.getChildFile (name + ".fx")
            .replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Preset name=\"" + name
                              + "\" product_name=\"Cantrel\"/>\n");
    };

    const auto big = product.getChildFile ("Big Library");
    big.createDirectory();
    for (int i = 0; i < count; ++i)
        write (big, "Preset " + juce::String (i));

    product.getChildFile ("Core").createDirectory();
    write (product.getChildFile ("Core"), "Warm");
    write (product.getChildFile ("Core"), "Cold");
}
} // namespace

static void editorOpenWithPresets (benchmark::State& state)
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
    {
        state.SkipWithError ("needs a display: run under scripts/with-display.sh");
        return;
    }

    writePresetLibrary ((int) state.range (0));

    {
        CantrelProcessor processor;
        processor.sharedData->uiPainted = true;

        for (auto _ : state)
        {
            {
                const juce::ScopedLock sl (processor.presetLock);
                processor.presetList.clear();
            }

            const auto start = std::chrono::steady_clock::now();

            std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
            editor->addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
            editor->setVisible (true);
            auto* layout = &dynamic_cast<AP_Editor&> (*editor).getLayout();
            layout->presetCombo->refreshUI();

            const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
            state.SetIterationTime (seconds);

            editor.reset();
        }
    }

    presetDir().getChildFile ("Cantrel").deleteRecursively();
}
BENCHMARK (editorOpenWithPresets)
    ->Arg (0)
    ->Arg (1000)
    ->Arg (10000)
    ->Iterations (1)
    ->UseManualTime()
    ->Unit (benchmark::kMillisecond);

static void presetMenuOpenWithPresets (benchmark::State& state)
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
    {
        state.SkipWithError ("needs a display: run under scripts/with-display.sh");
        return;
    }

    writePresetLibrary ((int) state.range (0));

    {
        CantrelProcessor processor;
        processor.sharedData->uiPainted = true;
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        editor->addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
        editor->setVisible (true);
        auto& box = *dynamic_cast<AP_Editor&> (*editor).getLayout().presetCombo;

        for (auto _ : state)
        {
            {
                const juce::ScopedLock sl (processor.presetLock);
                processor.presetList.clear();
            }

            const auto start = std::chrono::steady_clock::now();
            box.refreshUI();
            const auto& menu = box.buildMenu();
            benchmark::DoNotOptimize (menu.getNumItems());
            state.SetIterationTime (std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count());
        }
    }

    presetDir().getChildFile ("Cantrel").deleteRecursively();
}
BENCHMARK (presetMenuOpenWithPresets)
    ->Arg (1000)
    ->Arg (10000)
    ->Iterations (3)
    ->UseManualTime()
    ->Unit (benchmark::kMillisecond);
