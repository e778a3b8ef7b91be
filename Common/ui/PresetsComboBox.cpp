#include "ui/PresetsComboBox.h"

#include "ui/HM_ComboBox.h"
#include "ui/RefreshGuard.h"

#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace
{
const juce::String placeholderText{" presets "};

juce::Colour itemColour (int index) { return juce::Colours::lightblue.withRotatedHue ((float) index / 500.0f); }

struct NameHash
{
    size_t operator() (const juce::String& name) const noexcept { return (size_t) name.hashCode64(); }
};
} // namespace

PresetsComboBox::PresetsComboBox (juce::AudioPluginInstance* p)
    : plugin (p)
    , selfReference (this)
{
    if (plugin != nullptr)
    {
        plugin->addListener (this);
        if (auto* internal = getInternalPlugin())
            internal->addChangeListener (this);
    }
    refreshUI();
}

PresetsComboBox::~PresetsComboBox()
{
    // Unregistering first: once the instance has let go of us no notification can arrive from any thread.
    if (plugin != nullptr)
    {
        if (auto* internal = getInternalPlugin())
            internal->removeChangeListener (this);
        plugin->removeListener (this);
    }
}

void PresetsComboBox::setPlugin (juce::AudioPluginInstance* p)
{
    if (plugin != nullptr)
        plugin->removeListener (this);

    plugin = p;
    if (plugin != nullptr)
        plugin->addListener (this);
}

void PresetsComboBox::refreshUI()
{
    if (plugin == nullptr || !isReadyForRefresh (*this, *sharedData))
        return;

    rebuild();
}

void PresetsComboBox::rebuild()
{
    if (plugin == nullptr)
        return;

    auto* p = getInternalPlugin();
    if (p == nullptr)
    {
        refreshGeneric();
        return;
    }

    auto name = p->getCurrentPresetName();
    if (!p->state.isEquivalentTo (p->referenceState))
        name = "*" + name + "*";

    displayText = name;
    menu.clear();
    setEnabled (true);

    // The menu itself is built when it opens (buildMenu): listing every pack folder at each change message
    // would cost a large library seconds on the message thread. The preset code holds this lock while it
    // loads, saves or scans; the debug text waits for the next refresh rather than the interface.
    const juce::ScopedTryLock lock (p->presetLock);
    if (!lock.isLocked())
        return;

    if (sharedData->showDebug)
        displayText += " - " + p->getCurrentMetadata().getProperty ("product_version").toString();

    repaint();
}

const juce::PopupMenu& PresetsComboBox::buildMenu()
{
    auto* p = getInternalPlugin();
    if (p == nullptr)
        return menu;

    menu.clear();

    // The preset code holds this lock while it loads, saves or scans; the menu is then left empty rather
    // than the interface blocked.
    const juce::ScopedTryLock lock (p->presetLock);
    if (lock.isLocked())
        addPackMenus (*p);

    return menu;
}

void PresetsComboBox::addPackMenus (InternalPlugin& p)
{
    auto packs = p.getPresetPacks();
    packs.add ({});
    if (packs.size() < 2)
        return;

    std::vector<juce::StringArray> packNames;
    for (const auto& pack : packs)
        packNames.push_back (p.getPresetsInPack (pack));

    // Presets found in a pack that the list does not know yet are listed first, so every item's id is its
    // index in the list as it stands once the menu is built: adding a name shifts the names after it. A
    // library of thousands of presets is matched by hash, and the list sorted once.
    const auto lowerCase = [] (const juce::String& name) { return name.toLowerCase(); };
    {
        const juce::ScopedLock addLock (p.presetLock);
        std::unordered_set<juce::String, NameHash> known;
        for (const auto& name : p.presetList)
            known.insert (lowerCase (name));

        bool added = false;
        for (const auto& names : packNames)
            for (const auto& presetName : names)
                if (known.insert (lowerCase (presetName)).second)
                {
                    p.presetList.add (presetName);
                    added = true;
                }

        if (added)
            p.presetList.sortNatural();
    }

    const auto all = p.getPresetsList();
    std::unordered_map<juce::String, int, NameHash> positions;
    for (int i = all.size(); --i >= 0;)
        positions[lowerCase (all[i])] = i; // of two spellings, the first in the list

    const auto current = all.indexOf (displayText);
    auto* sheet = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel());

    for (int packIndex = 0; packIndex < packs.size(); ++packIndex)
    {
        const auto& names = packNames[(size_t) packIndex];
        if (names.isEmpty())
            continue;

        juce::PopupMenu sub;
        for (const auto& presetName : names)
        {
            const auto found = positions.find (lowerCase (presetName));
            if (found == positions.end())
                continue;
            const auto index = found->second;
            sub.addColouredItem (index + 1, presetName, itemColour (packIndex), true, index == current);
        }

        menu.addSubMenu (packs[packIndex].isEmpty() ? juce::String ("No Pack") : packs[packIndex], sub, true,
                         sheet != nullptr ? sheet->packIcon.createCopy() : nullptr, false, 0);
    }
}

void PresetsComboBox::refreshGeneric()
{
    if (plugin == nullptr)
    {
        setEnabled (false);
        return;
    }

    const auto current = plugin->getCurrentProgram();
    const auto name = plugin->getProgramName (current);
    if (name == displayText)
        return;

    displayText = name;
    menu.clear();
    setEnabled (true);

    for (int i = 0; i < plugin->getNumPrograms(); ++i)
    {
        auto label = plugin->getProgramName (i);
        if (label.isEmpty())
            label = "program";
        menu.addColouredItem (i + 1, label, itemColour (i), true, i == current);
    }
    repaint();
}

void PresetsComboBox::audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&)
{
    // Any thread: the refresh happens on the message thread, and only if the box is still there.
    juce::MessageManager::callAsync (
        [safe = selfReference]
        {
            if (auto* box = safe.getComponent())
                box->refreshUI();
        });
}

void PresetsComboBox::changeListenerCallback (juce::ChangeBroadcaster*) { refreshUI(); }

void PresetsComboBox::mouseDown (const juce::MouseEvent&)
{
    refreshUI();
    buildMenu();
    menu.showMenuAsync (juce::PopupMenu::Options()
                            .withTargetComponent (this)
                            .withMinimumWidth (getWidth())
                            .withMaximumNumColumns (1)
                            .withStandardItemHeight (menuItemHeight (getHeight())),
                        juce::ModalCallbackFunction::forComponent (myPopupCallback, this));
}

void PresetsComboBox::myPopupCallback (int result, PresetsComboBox* box)
{
    if (box == nullptr || result <= 0)
        return;

    if (auto* instance = box->getPluginInstance())
    {
        if (auto* internal = dynamic_cast<InternalPlugin*> (instance))
            internal->setPreset (result - 1);
        else
            instance->setCurrentProgram (result - 1);
    }
    box->repaint();
}

void PresetsComboBox::paint (juce::Graphics& g)
{
    refreshColors();
    paintComboBackground (g, *this);

    const auto w = getWidth(), h = getHeight();
    g.setFont (StyleSheet::getFont (juce::FontOptions (12.0f), 0.075f));
    const auto textColour = findColour (StyleColourIds::text);

    if (plugin == nullptr)
    {
        g.setColour (textColour);
        g.drawText (placeholderText, 4, 3, w - 8, h - 6, juce::Justification::centred, true);
    }
    else
    {
        if (displayText.isEmpty())
            displayText = placeholderText;
        g.setColour (displayText.startsWith ("*") ? textColour.withRotatedHue (0.1f) : textColour);
        g.drawText (displayText, 4, 3, w - 8, h - 6, juce::Justification::centred, true);
    }

    const auto s = (float) juce::jmin (w, h);
    const auto o = (float) w - s;
    juce::Path arrow;
    arrow.addTriangle (o + 0.5f * s, 0.65f * s, o + 0.7f * s, 0.45f * s, o + 0.3f * s, 0.45f * s);
    g.setColour (textColour.withAlpha (isEnabled() ? 0.15f : 0.15f * 0.3f));
    g.fillPath (arrow);
}

void PresetsComboBox::resized()
{
    if ((float) getHeight() > 0.5f * (float) getWidth())
        setSize (getWidth(), getWidth() / 2);
}
