// The editor's main menu: account, audio settings (stand-alone only), colours and the modulation strip for
// every user, and a maintainer's submenu of preset jobs and debugging switches. The submenu only decides
// what is offered: the preset jobs it starts are authorised by the server against the signed-in user.

#include "editor/AP_Layout.h"
#include "editor/ColorShifter.h"
#include "editor/Screen.h"
#include "processor/InternalPlugin.h"
#include "ui/HM_ComboBox.h"
#include "ui/SettingsWindow.h"

namespace
{
// Ids start at 1 because a result below 1 means the menu was dismissed. Ids from showDebugId up
// are the maintainer's: myMenuCallback refuses them to other users, so an item meant for everybody
// needs an id below 6. Ids 6 to 11 must stay consecutive, since the submenu's loop and the preset
// job numbers are both computed from them.
enum MenuIds
{
    accountId = 1,
    audioId = 2,
    coloursId = 3,
    modsId = 4,
    showDebugId = 6,
    refreshCurrentId = 7,
    exportAllPacksId = 11,
    noGraphPaintingId = 12,
    noAudioProcessingId = 13
};

// A null icon is replaced by an empty path, so the item still appears with its text.
void addIconItem (juce::PopupMenu& menu, int id, juce::DrawablePath* icon, const juce::String& text,
                  const juce::String& title)
{
    juce::DrawablePath none;
    menu.addCustomItem (id, std::make_unique<CustomMenuItem> (icon != nullptr ? icon : &none, text, 0), nullptr, title);
}
} // namespace

juce::PopupMenu AP_Layout::buildMainMenu()
{
    juce::PopupMenu menu;
    auto* sheet = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel());
    // Picks an icon by pointer to member and gives null when the default look and feel is not a
    // StyleSheet, so the menu can be built under any look and feel.
    auto icon = [sheet] (juce::DrawablePath StyleSheet::*member)
    { return sheet != nullptr ? &(sheet->*member) : nullptr; };

    addIconItem (menu, accountId, icon (&StyleSheet::homeIcon), "My Account", "Account");
    if (isStandaloneWrapper())
        addIconItem (menu, audioId, icon (&StyleSheet::gearIcon), "Audio & Midi", "Audio & Midi");
    addIconItem (menu, coloursId, icon (&StyleSheet::swatchIcon), "Colors", "Colors");
    addIconItem (menu, modsId, icon (&StyleSheet::automationIcon), "Mix Mods", "Mods");

    if (sharedData->isUserAdmin())
    {
        juce::PopupMenu admin;
        const auto base = findColour (StyleColourIds::text);
        // The order must match the ids from showDebugId on, because an entry's id is its index
        // plus 6: "Export All Packs" at index 5 gets 11, which is exportAllPacksId.
        const char* jobs[] = {"Show Debug",          "Refresh Current Preset",
                              "Refresh All Presets", "Download All Pack Presets",
                              "Export Current",      "Export All Packs"};
        for (int i = 0; i < 6; ++i)
            admin.addColouredItem (showDebugId + i, jobs[i], base.withRotatedHue (0.02f * (float) i), true, false);
        // This switch and the next show their current state as a tick, read when the menu is
        // built.
        admin.addColouredItem (noGraphPaintingId, "No Graph Painting", juce::Colours::orange, true,
                               sharedData->noGraphPainting);
        admin.addColouredItem (noAudioProcessingId, "No Audio Processing", juce::Colours::orange, true,
                               sharedData->noAudioProcessing.load());

        // The submenu takes ownership of its icon, so it gets a copy and the style sheet keeps its
        // own.
        std::unique_ptr<juce::Drawable> adminIcon;
        if (auto* mixer = icon (&StyleSheet::mixerIcon))
            adminIcon = mixer->createCopy();
        menu.addSubMenu ("Admin", admin, true, std::move (adminIcon), false, 0);
    }
    return menu;
}

// Acts on the ids that buildMainMenu assigns; an id that matches nothing is ignored.
void myMenuCallback (int result, AP_Layout* layout)
{
    if (result < 1 || layout == nullptr)
        return;

    // A free function has no sharedData member, so it takes its own handle on the one instance
    // shared across the process. The switches flipped below therefore apply to every holder of it,
    // not just this layout.
    juce::SharedResourcePointer<MySharedData> shared;
    auto* processor = layout->getProcessor();

    // A maintainer's choice that reaches here for anybody else (a stale menu after a log-out) does nothing.
    if (result >= showDebugId && !shared->isUserAdmin())
        return;

    switch (result)
    {
        case accountId:
            layout->launchAccountUI();
            break;
        case audioId:
            layout->launchAudioSettings();
            break;
        case coloursId:
        {
            auto* shifter =
                new ColorShifter (juce::LookAndFeel::getDefaultLookAndFeel().findColour (StyleColourIds::seed));
            shifter->setVisible (true);
            layout->addAndMakeVisible (shifter);
            // Centred at the top edge: in a layout 600 wide, the 150-pixel square starts at x =
            // 225.
            shifter->setBounds (layout->getWidth() / 2 - 75, 0, 150, 150);
            shifter->takeFocus();
            break;
        }
        case modsId:
            // Only ever shows the strip; choosing the item again does not hide it.
            layout->setModBarVisible (true);
            break;
        case showDebugId:
        {
            if (processor == nullptr)
                return;
            if (auto* view = processor->getDebugView())
            {
                auto* window = new SettingsWindow ("DEBUG", view, 1.25f);
                window->setOwner (processor);
                new Screen (window);
            }
            // Flips even when there is no debug view, and before the layout calls below, so that
            // they run with the new value.
            shared->showDebug = !shared->showDebug;
            if (auto* panel = layout->getPanel())
                panel->resized();
            layout->resized();
            layout->resized();
            break;
        }
        case noGraphPaintingId:
            shared->noGraphPainting = !shared->noGraphPainting;
            break;
        case noAudioProcessingId:
            shared->noAudioProcessing = !shared->noAudioProcessing.load();
            break;
        default:
            // Turns the id into a zero-based job number: 7 (refresh current) becomes 0 and 11
            // (export all packs) becomes 4.
            if (result >= refreshCurrentId && result <= exportAllPacksId && processor != nullptr)
                processor->launchPresetScanner (result - refreshCurrentId);
            break;
    }
}
