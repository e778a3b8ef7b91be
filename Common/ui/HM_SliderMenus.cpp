/*
 * Turns a parameter's state into menu items, and a chosen item back into a change of that
 * parameter. showContextMenu fills its menu through getMidiParamMenu and leaves the result to
 * myMenuCallback; showChoiceMenu and enumMenuCallback work as the same kind of pair for named
 * values. Builder and callback are tied together by the integer item ids, so an id changed on one
 * side must change on the other. Time passes between showing and choosing, so both callbacks fetch
 * the parameter from the knob again and test it.
 */
#include "processor/InternalPlugin.h"
#include "ui/DisplayWindow.h"
#include "ui/HM_Slider.h"
#include "ui/ParameterEditor.h"
#include "ui/SettingsWindow.h"

// The knob's two menus: the context menu of a right-click and the choice menu of a click on a parameter
// with named values. Both are shown asynchronously and act through callbacks that a deleted knob never
// receives.

namespace
{
StyleSheet* getStyleSheet() { return dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel()); }

// The menu item takes ownership of its icon, hence a copy and not the style sheet's own drawable.
// When the default look-and-feel is no StyleSheet the result is null and the item appears without
// an icon.
std::unique_ptr<juce::Drawable> iconCopy (juce::DrawablePath StyleSheet::*icon)
{
    if (auto* sheet = getStyleSheet())
        return (sheet->*icon).createCopy();
    return nullptr;
}

const char* const keyNames[12] = {"C ", "C#", "D ", "Eb", "E ", "F ", "F#", "G ", "Ab", "A ", "Bb", "B "};

// These ids share one number space with the MidiLearner ids and the ParameterMenuIds ranges. The
// callback takes the first branch that matches, so a new id must lie outside all of them, and
// above 0, which JUCE reports for a dismissed menu.
enum ContextMenuIds
{
    mixModsId = 11,
    invertId = 12,
    parameterEditorId = 13,
    adminNameId = 1111,
    adminRangeId = 1112,
    adminUnitsId = 1113,
    adminSkewId = 1114,
    adminValueId = 1115,
    adminMasterId = 1117,
    adminDebugId = 1120
};
} // namespace

juce::PopupMenu getMidiParamMenu (MidiParam* param, bool admin)
{
    juce::PopupMenu menu;
    if (param == nullptr || param->getParam() == nullptr)
        return menu;

    auto* value = param->getParam();

    if (admin)
    {
        const auto idText = [] (const MidiParam* p)
        { return p->getId().toString().isNotEmpty() ? p->getId().toString() : juce::String ("invalid"); };
        const auto& current = param->getCurrentRange();
        const auto& max = param->getMaxRange();
        menu.addItem (adminNameId, param->getDisplayName() + "(" + idText (param) + ")");
        menu.addItem (adminRangeId, "range: [" + juce::String (current.start) + " " + juce::String (current.end)
                                        + "] / [" + juce::String (max.start) + " " + juce::String (max.end) + "]");
        menu.addItem (adminUnitsId, "units: " + param->getUnits());
        menu.addItem (adminSkewId, "skew: " + juce::String (max.skew));
        menu.addItem (adminValueId,
                      "val: " + juce::String (param->getParamValue()) + " Prop: " + juce::String (param->getValue()));
        if (auto* master = param->getMasterParameter())
            menu.addItem (adminMasterId, "master: " + idText (master));
        // Unlike the lines above it, this one has an effect: myMenuCallback flips debugFlag, and
        // the tick shows its present state.
        menu.addItem (adminDebugId, "DEBUG Param", true, value->debugFlag);
        menu.addSeparator();
    }

    menu.addSubMenu ("Learn", param->getMidiLearnMenu(), true, iconCopy (&StyleSheet::keyboardIcon));
    menu.addItem (parameterEditorId, "Edit MIDI Map");

    const auto beat = value->getQProps (beatQuantize);
    const auto pitch = value->getQProps (pitchQuantize);
    const bool hasBeat = beat.enabled, hasPitch = pitch.enabled;

    // Two enabled kinds need two titles; a single one goes under the plain title. The title plays
    // no part in the callback, which tells beat from pitch by the id range of the chosen item.
    if (hasBeat && hasPitch)
    {
        menu.addSubMenu ("Beat Quantization", Q_Functions::getMenu (value->getBeatQuant(), false), true,
                         iconCopy (&StyleSheet::gridIcon));
        menu.addSubMenu ("Pitch Quantization", Q_Functions::getMenu (value->getPitchQuant(), true), true,
                         iconCopy (&StyleSheet::gridIcon));
    }
    else if (hasBeat || hasPitch)
    {
        menu.addSubMenu ("Quantization",
                         hasBeat ? Q_Functions::getMenu (value->getBeatQuant(), false)
                                 : Q_Functions::getMenu (value->getPitchQuant(), true),
                         true, iconCopy (&StyleSheet::gridIcon));
    }

    if (hasPitch && pitch.keySelectable)
    {
        juce::PopupMenu keys;
        // The key number travels in the id: rootKey + 7 is "G ", and the callback subtracts
        // rootKey to get 7 back. The same number is compared with getQKey for the tick.
        for (int k = 0; k < 12; ++k)
            keys.addColouredItem (ParameterMenuIds::rootKey + k, keyNames[k],
                                  juce::Colours::lightblue.withRotatedHue (0.02f * (float) k), true,
                                  value->getQKey() == k);
        menu.addSubMenu ("Base Key", keys);
    }

    menu.addItem (mixModsId, "Mix Mods", true, false, iconCopy (&StyleSheet::automationIcon));

    // Both wordings carry invertId, so the callback needs one case for them.
    if (param->getDisplayName().equalsIgnoreCase ("Crossfade"))
        menu.addItem (invertId, "Hamster Style (inverted)", true, param->isOrientationInverted());
    else
        menu.addItem (invertId, "Invert", true, param->isOrientationInverted(), iconCopy (&StyleSheet::swapIcon));

    return menu;
}

void myMenuCallback (int result, HM_Slider* knob)
{
    // A dismissed menu gives 0, and forComponent passes a null knob when the component was deleted
    // while the menu was open.
    if (result < 1 || knob == nullptr)
        return;

    auto* p = knob->getMidiParam();
    if (p == nullptr || p->getParam() == nullptr)
        return;

    // Half-open test: base itself belongs to the range, base + rangeSize no longer does.
    const auto inRange = [result] (int base) { return result >= base && result < base + ParameterMenuIds::rangeSize; };

    if (result == MidiLearner::clearTriggersId)
        p->clearMap();
    else if (result == MidiLearner::addMidiTriggerId)
        p->mapNextMidi();
    else if (result == MidiLearner::addKeyTriggerId)
    {
        p->enableKeyLearn (true);
        displayMessageWindow ("Press any key to map it to this parameter");
    }
    else if (inRange (ParameterMenuIds::linkToParam))
    {
        if (knob->linkableParams == nullptr)
            return;
        // The range can be wider than the list of parameters, so the index is checked against the
        // list as it is now, not as it was when the menu opened.
        const int index = result - ParameterMenuIds::linkToParam;
        if (index >= knob->linkableParams->getNumParams())
            return;
        auto* target = knob->linkableParams->getMidiParam (index);
        // False for a display name such as "Mod 1"; the comparison is case-sensitive.
        const bool takeName = !p->getDisplayName().startsWith ("Mod");
        p->linkToParam (target, takeName, true);
        knob->refreshUI();
    }
    else if (inRange (ParameterMenuIds::beatKind))
    {
        p->setBeatQuant ((BeatQuantizations::Beat) (result - ParameterMenuIds::beatKind));
        knob->refreshUI();
    }
    else if (inRange (ParameterMenuIds::pitchScale))
    {
        p->setPitchQuant ((MusicalScales::Scale) (result - ParameterMenuIds::pitchScale));
        knob->refreshUI();
    }
    else if (inRange (ParameterMenuIds::rootKey))
        p->setQKey ((result - ParameterMenuIds::rootKey) % 12);
    else if (result == invertId)
        knob->toggleInverted();
    else if (result == mixModsId)
        knob->openLinkViewer();
    else if (result == parameterEditorId)
        openParameterEditor (p, knob);
    else if (result == adminDebugId)
        p->getParam()->debugFlag = !p->getParam()->debugFlag;
    // Information items (the mapped key and messages, the administrator's lines) do nothing.
}

void enumMenuCallback (int result, HM_Slider* knob)
{
    if (result < 1 || knob == nullptr)
        return;

    auto* p = knob->getMidiParam();
    if (p == nullptr || p->getParam() == nullptr || p->valueNames.isEmpty())
        return;

    // Item ids count from 1. With five names, result 3 gives f = 2 / 4 = 0.5 and the name at index
    // 2.
    const int n = p->valueNames.size();
    // A single choice has nowhere else to sit than the start of the range.
    const float f = n > 1 ? (float) (result - 1) / (float) (n - 1) : 0.0f;
    const auto text = p->valueNames[juce::jlimit (0, n - 1, (int) ((float) (n - 1) * f))];

    // Names that are numbers set the parameter's real value, read from the text; other names set a
    // position in the range, at the end of this function.
    if (p->valueNamesAreNumbers)
    {
        if (text.equalsIgnoreCase ("off"))
            p->setParamValue (0.0f);
        else if (text.startsWith ("1/"))
        {
            // "1/8" becomes 0.125. Text without a number after the slash reads as 0 and leaves the
            // parameter alone, which also avoids a division by zero.
            const auto divisor = text.substring (2).getFloatValue();
            if (divisor != 0.0f)
                p->setParamValue (1.0f / divisor);
        }
        else
            p->setParamValue (text.getFloatValue());
        return;
    }

    // Names are spread evenly from 0 to 1: four of them sit at 0, 1/3, 2/3 and 1.
    p->updateValue (juce::jlimit (0.0f, 1.0f, f), true, 0.0);
}

void HM_Slider::showContextMenu()
{
    auto menu = getMidiParamMenu (param.get(), sharedData->isUserAdmin());
    auto links = getParamMenu (param.get());
    // An empty submenu is left out.
    if (links.getNumItems() > 0)
        menu.addSubMenu ("Parameter", links, true, iconCopy (&StyleSheet::gearIcon));

    menu.showMenuAsync (juce::PopupMenu::Options(), juce::ModalCallbackFunction::forComponent (myMenuCallback, this));
}

void HM_Slider::showChoiceMenu()
{
    const auto& names = param->valueNames;
    const int n = names.size();
    juce::PopupMenu menu;
    // Ids start at 1 to keep 0 for dismissal. The index works out as k: with four names, 3 * (k +
    // 1) / 4 gives 0.75, 1.5, 2.25 and 3, cut to 0, 1, 2 and 3.
    for (int k = 0; k < n; ++k)
        menu.addItem (k + 1, names[(int) ((float) (n - 1) * (float) (k + 1) / (float) n)]);

    menu.showMenuAsync (juce::PopupMenu::Options(), juce::ModalCallbackFunction::forComponent (enumMenuCallback, this));
}
