/*
 * Builds a real tremolo effect, gives it a known set of modulators and links, and draws the
 * modulation editors on top of it. The processor is created first and held to the end of the
 * function, while the row and the link viewers that point to it live in inner scopes and are gone
 * before it.
 */
#include "Gallery.h"

#include "core/PluginTypes.h"
#include "processor/InternalPlugin.h"
#include "strip/MetaModPanel.h"
#include "strip/ModContainer.h"
#include "strip/ModLinkViewer.h"
#include "strip/ModRow.h"

namespace gallery
{
void drawModulation (juce::Graphics& g, juce::Rectangle<int> area, StyleSheet& sheet)
{
    area = section (g, area,
                    "Modulation strip: meta knobs, an empty slot's type chooser, pinned and narrow slots, "
                    "MIDI panel; link viewer",
                    sheet);

    std::unique_ptr<InternalPlugin> processor (InternalPlugin::CreatePluginInstance (TREMOLO));
    if (processor == nullptr)
        return;

    // Starting from none, the modulators added below take the slots in order: NONE 0, LFO 1, ADSR
    // 2 and SEQ 3.
    processor->setNumMods (0);
    processor->addMod (AutoMod::NONE);
    auto lfo = processor->addMod (AutoMod::LFO);
    auto adsr = processor->addMod (AutoMod::ADSR);
    processor->addMod (AutoMod::SEQ);
    processor->addMidiMod();
    if (auto* target = processor->params[0])
    {
        lfo->addLink (target, 0.5f);
        adsr->addLink (target, -0.8f);
    }

    {
        ModRow row (processor.get());
        row.setSize (area.getWidth(), 190);
        row.rebuildEditors();
        // The pins change without a notification, so the row is laid out again by hand below.
        row.getSlot (2)->pin.setToggleState (false, juce::dontSendNotification);
        row.getSlot (3)->pin.setToggleState (false, juce::dontSendNotification);
        row.resized();
        // Passing true moves components to their final positions, so the row is not drawn halfway
        // through an animation.
        juce::Desktop::getInstance().getAnimator().cancelAllAnimations (true);
        renderComponent (g, row, area.removeFromTop (190));
    }

    area.removeFromTop (10);
    if (auto* target = processor->params[0])
    {
        std::unique_ptr<ModLinkViewer> viewer (new ModLinkViewer (processor.get(), target));
        renderComponent (g, *viewer,
                         area.removeFromLeft (viewer->getWidth() + 20)
                             .withSizeKeepingCentre (viewer->getWidth(), viewer->getHeight()));
        std::unique_ptr<ModLinkViewer> byMod (new ModLinkViewer (processor.get(), lfo));
        renderComponent (
            g, *byMod,
            area.removeFromLeft (byMod->getWidth() + 20).withSizeKeepingCentre (byMod->getWidth(), byMod->getHeight()));
    }
}
} // namespace gallery
