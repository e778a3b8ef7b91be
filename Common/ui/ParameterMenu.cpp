/*
 * Builds pop-up menus whose item ids are a base plus an index, mask or kind, so a handler recovers
 * the choice by subtracting the base. The parameter menu walks linkableParams once, and groups and
 * colours items only when the array is an InternalPlugin; getMenu fills from the scale or the beat
 * table.
 */
#include "ui/ParameterMenu.h"

#include "processor/InternalPlugin.h"
#include "ui/StyleSheet.h"

juce::PopupMenu ParamLinkableComponent::getParamMenu (MidiParam* current)
{
    juce::PopupMenu menu;
    if (linkableParams == nullptr)
        return menu;

    auto* processor = dynamic_cast<InternalPlugin*> (linkableParams);
    const auto accent = juce::LookAndFeel::getDefaultLookAndFeel().findColour (StyleColourIds::text);
    juce::String previousGroup;
    float headerCount = 0.0f;

    for (int i = 0; i < linkableParams->getNumParams(); ++i)
    {
        auto* param = linkableParams->getMidiParam (i);
        if (param == nullptr)
            continue;

        // The null check keeps two parameters without a value object from matching each other.
        const bool ticked =
            current != nullptr && param->getParam() != nullptr && param->getParam() == current->getParam();
        // Skipped parameters still use up their index, so index 12 is 30012 whatever was left out
        // before it.
        const int id = ParameterMenuIds::linkToParam + i;

        if (processor == nullptr)
        {
            const auto text = param->getName (10);
            if (text.isNotEmpty())
                menu.addItem (id, text, true, ticked);
            continue;
        }

        const auto text = param->getDisplayName();
        if (text.isEmpty())
            continue;

        const auto group = linkableParams->getParameterGroup (i);
        if (group.isEmpty())
        {
            // An ungrouped item between two members of one group does not end that group.
            menu.addItem (id, text, true, ticked);
            continue;
        }

        // Only a change from the last named group adds a header, so groups in the order A, B, A
        // give three headers.
        if (group != previousGroup)
        {
            menu.addSectionHeader (group);
            previousGroup = group;
            headerCount += 1.0f;
        }

        // Each header turns the hue by a tenth, so the eleventh repeats the first one's colour.
        menu.addColouredItem (id, text, accent.withSaturation (0.5f).withRotatedHue (headerCount / 10.0f), true,
                              ticked);
    }

    return menu;
}

namespace Q_Functions
{
juce::PopupMenu getMenu (int current, bool pitch)
{
    juce::PopupMenu menu;

    if (pitch)
    {
        for (const auto& scale : MusicalScales::menuScales)
            menu.addItem (ParameterMenuIds::pitchScale + (int) scale.mask, scale.name, true,
                          current == (int) scale.mask);
        return menu;
    }

    for (const auto kind : BeatQuantizations::menuKinds)
    {
        // Zero or a negative current ticks the none entry; the other kinds need an exact match.
        const bool ticked = kind == BeatQuantizations::none ? current <= 0 : current == (int) kind;
        menu.addItem (ParameterMenuIds::beatKind + (int) kind, BeatQuantizations::getName (kind), true, ticked);
    }
    return menu;
}
} // namespace Q_Functions
