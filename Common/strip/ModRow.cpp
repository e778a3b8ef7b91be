#include "strip/ModRow.h"

#include "modulation/MidiMod.h"
#include "processor/InternalPlugin.h"
#include "strip/MetaModPanel.h"
#include "strip/MidiModPanel.h"
#include "strip/ModContainer.h"
#include "ui/RefreshGuard.h"

ModRow::ModRow (InternalPlugin* p)
    : processor (p)
{
    metaPanel = std::make_unique<MetaModPanel> (processor);
    midiPanel = std::make_unique<MidiModPanel> (processor);
    addAndMakeVisible (*metaPanel);
    addAndMakeVisible (*midiPanel);
    addAndMakeVisible (viewport);
    viewport.setViewedComponent (&slotRow, false);
    viewport.setScrollBarsShown (false, true, false, false);

    slotRow.addAndMakeVisible (addButton);
    addButton.onClick = [this] { addClicked(); };
    addButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    addButton.getProperties().set ("square", true);
    addButton.getProperties().set ("alwaysOn", true);
    addButton.setColour (juce::TextButton::buttonOnColourId, juce::Colours::darkgrey);
    addButton.setColour (juce::TextButton::textColourOnId, juce::Colours::white);

    // A press anywhere inside a slot (its buttons, its editor) reaches mouseDown and focuses the slot.
    addMouseListener (this, true);

    juce::Component::SafePointer<ModRow> safe (this);
    juce::MessageManager::callAsync (
        [safe]
        {
            if (auto* row = safe.getComponent())
                row->rebuildEditors();
        });

    setSize (430, 210);

    if (processor != nullptr)
        processor->modsBroadcaster.addChangeListener (this);
    sharedData->addChangeListener (this);

    startTimer (100);
    refreshUI();
}

ModRow::~ModRow()
{
    stopTimer();
    removeMouseListener (this);
    if (processor != nullptr)
        processor->modsBroadcaster.removeChangeListener (this);
    sharedData->removeChangeListener (this);

    midiPanel.reset();
    metaPanel.reset();

    const juce::ScopedLock sl (slotLock);
    for (int i = slots.size(); --i >= 0;)
    {
        slotRow.removeChildComponent (slots[i]);
        slots.remove (i);
    }
    viewport.setViewedComponent (nullptr, false);
}

int ModRow::getNumSlots() const
{
    const juce::ScopedLock sl (slotLock);
    return slots.size();
}

ModRow::ModContainer* ModRow::getSlot (int index) const
{
    const juce::ScopedLock sl (slotLock);
    return slots[index];
}

void ModRow::addClicked()
{
    if (processor == nullptr)
        return;

    processor->addMod (AutoMod::NONE);
    {
        const juce::ScopedLock sl (processor->mods.getLock());
        newModIndex = processor->mods.size() - 1;
    }
    refreshUI();
}

void ModRow::refreshUI()
{
    if (processor == nullptr || !isReadyForRefresh (*this, *sharedData))
        return;

    const int n = getNumSlots();
    for (int i = 0; i < n; ++i)
        getSlot (i)->setVisible (true);
    addButton.setVisible (true);

    if (auto* slot = getSlot (newModIndex))
        if (auto mod = processor->getMod (newModIndex))
            slot->rebuildColours (mod->colour);

    for (int i = 0; i < n; ++i)
    {
        auto* slot = getSlot (i);
        if (auto mod = processor->getMod (i))
        {
            slot->setColour (juce::TextButton::buttonColourId, mod->colour);
            slot->setColour (StyleColourIds::seed, mod->colour);
            slot->repaint();
        }
    }

    resized();
    repaint();
}

//==============================================================================
void ModRow::rebuildEditors()
{
    if (processor == nullptr)
        return;

    juce::Array<juce::ReferenceCountedObjectPtr<AutoMod>> copy;
    {
        const juce::ScopedLock sl (processor->mods.getLock());
        for (auto* mod : processor->mods)
            copy.add (mod);
    }

    int paired = 0;
    for (auto& mod : copy)
    {
        if (mod == nullptr || mod->getType() == AutoMod::MIDI)
            continue;

        if (auto* slot = getSlot (paired))
        {
            if (slot->getMod() != mod.get())
                slot->setMod (mod);
        }
        else
        {
            auto* fresh = new ModContainer (mod);
            {
                const juce::ScopedLock sl (slotLock);
                slots.add (fresh);
            }
            slotRow.addAndMakeVisible (fresh);
            fresh->setMod (mod);
        }
        ++paired;
    }

    while (getNumSlots() > paired)
    {
        auto* last = getSlot (getNumSlots() - 1);
        slotRow.removeChildComponent (last);
        const juce::ScopedLock sl (slotLock);
        slots.removeObject (last);
    }

    for (int i = 0; i < getNumSlots(); ++i)
    {
        auto* slot = getSlot (i);
        if (auto* mod = slot->getMod())
        {
            slot->setColour (juce::TextButton::buttonColourId, mod->colour);
            slot->setColour (StyleColourIds::seed, mod->colour);
            slot->rebuildColours (mod->colour);
        }
    }

    bool noMetaMods = false;
    {
        const juce::ScopedLock sl (processor->metaMods.getLock());
        noMetaMods = processor->metaMods.isEmpty();
    }
    if (noMetaMods)
    {
        const int count = processor->pluginType == 33 || processor->pluginType == 34 ? 4 : 2;
        for (int i = 0; i < count; ++i)
            processor->addMetaMod();
    }

    // The MIDI panel gives source button i the modulator at list position i: one modulator per source, in
    // their order, made as the meta knobs are, when the strip first finds the list empty.
    bool noMidiMods = false;
    {
        const juce::ScopedLock sl (processor->midiMods.getLock());
        noMidiMods = processor->midiMods.isEmpty();
    }
    if (noMidiMods)
        for (int source = 0; source < MidiMod::numMidiTypes; ++source)
            processor->addMidiMod (source);

    metaPanel->rebuild();
    midiPanel->rebuild();
    resized();
    repaint();
}

void ModRow::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // The processor's lists changed, or the shared data's focus did: both decide what the slots show.
    rebuildEditors();
}

void ModRow::timerCallback()
{
    if (processor == nullptr)
        return;

    int nonMidi = 0;
    bool checked = false;
    {
        const juce::ScopedTryLock tl (processor->mods.getLock());
        if (tl.isLocked())
        {
            checked = true;
            for (auto* mod : processor->mods)
            {
                if (mod == nullptr || mod->getType() == AutoMod::MIDI)
                    continue;
                auto* slot = getSlot (nonMidi++);
                if (slot == nullptr || slot->getMod() != mod || !slot->hasValidEditor())
                {
                    nonMidi = -1;
                    break;
                }
            }
        }
    }

    // MIDI-kind modulators have no slot: the strip is out of step when the other modulators and the slots
    // differ in number, or when a slot shows another modulator than its partner.
    if (checked && (nonMidi < 0 || nonMidi != getNumSlots()))
    {
        rebuildEditors();
        return;
    }

    int numMeta = 0;
    {
        const juce::ScopedLock sl (processor->metaMods.getLock());
        numMeta = processor->metaMods.size();
    }
    if (metaPanel != nullptr && numMeta != metaPanel->getNumKnobs())
        rebuildEditors();
}

void ModRow::mouseDown (const juce::MouseEvent& e)
{
    for (auto* c = e.originalComponent; c != nullptr && c != this; c = c->getParentComponent())
    {
        if (auto* slot = dynamic_cast<ModContainer*> (c))
        {
            sharedData->setFocusedMod (slot->getMod());
            return;
        }
    }
}

//==============================================================================
int ModRow::slotWidthFor (const ModContainer& slot, int chooserSlotWidth) const
{
    if (!slot.isWide())
        return narrowSlot;
    return slot.showsChooser() ? chooserSlotWidth : wideSlot;
}

int ModRow::getSlotWidth (const ModContainer& slot) const { return slotWidthFor (slot, chooserWidth); }

int ModRow::rowWidthFor (int chooserSlotWidth) const
{
    int width = addWidth;
    for (int i = 0; i < getNumSlots(); ++i)
        width += slotWidthFor (*getSlot (i), chooserSlotWidth) + gap;
    return width;
}

int ModRow::getRowWidth() const { return rowWidthFor (chooserWidth); }

void ModRow::resized()
{
    if (processor == nullptr)
        return;

    const int W = getWidth(), H = getHeight();

    int metaCount = 0, midiCount = 0;
    {
        const juce::ScopedLock sl (processor->metaMods.getLock());
        metaCount = processor->metaMods.size();
    }
    {
        const juce::ScopedLock sl (processor->midiMods.getLock());
        midiCount = processor->midiMods.size();
    }

    int metaWidth = 0, midiWidth = 0;
    if (metaCount > 0)
    {
        metaWidth = metaPanel->isCollapsed() ? 20 : 120;
        metaPanel->setBounds (0, 0, metaWidth, H);
        metaPanel->setVisible (true);
    }
    else
        metaPanel->setVisible (false);

    // Every strip has its MIDI modulators, so the panel gives way in an editor too narrow to keep, beside it,
    // room for the slots as they stand (at least one wide slot and the add button): the panel never pushes a
    // slot's words out of sight.
    const int midiWanted = midiPanel->isCollapsed() ? 20 : 180;
    if (midiCount > 0 && W - metaWidth - midiWanted - 8 >= juce::jmax (minimumSlotRoom, rowWidthFor (wideSlot)))
    {
        midiWidth = midiWanted;
        midiPanel->setBounds (W - midiWidth, 0, midiWidth, H);
        midiPanel->setVisible (true);
    }
    else
        midiPanel->setVisible (false);

    viewport.setBounds (metaWidth + 4, 0, W - metaWidth - midiWidth - 8, H);

    const int viewWidth = viewport.getWidth(), viewHeight = viewport.getHeight();
    // In an editor too narrow to show one wide slot whole beside the add button even without the MIDI panel, a
    // wide slot that shows the choice of kinds takes the room there is, as the chooser lays itself out for any
    // width, rather than running past the view's edge. The kinds' own editors are laid out for a wide slot: those
    // keep its width and the row scrolls to them.
    chooserWidth = juce::jlimit (narrowSlot, wideSlot, viewWidth - gap - addWidth);
    const int rowWidth = getRowWidth();
    slotRow.setSize (juce::jmax (viewWidth, rowWidth), viewHeight);
    const int slotHeight = rowWidth > viewWidth ? viewHeight - viewport.getScrollBarThickness() : viewHeight;

    int x = (slotRow.getWidth() - rowWidth) / 2;
    auto& animator = juce::Desktop::getInstance().getAnimator();
    for (int i = 0; i < getNumSlots(); ++i)
    {
        auto* slot = getSlot (i);
        const int width = getSlotWidth (*slot);
        const juce::Rectangle<int> target (x, 0, width, slotHeight);
        if (slot->getBounds() != target)
        {
            if (slot->getWidth() > 0 && slot->getHeight() > 0)
                animator.animateComponent (slot, target, 1.0f, 333, false, 1.0, 0.5);
            else
            {
                slot->setBounds (target);
                slot->resized();
            }
        }
        x += width + gap;
    }

    addButton.setBounds (x, 0, addWidth, slotHeight);
}

void ModRow::paint (juce::Graphics& g)
{
    const auto c = findColour (StyleColourIds::tone1);
    g.setGradientFill (juce::ColourGradient (c.withAlpha (0.0f), 0.0f, 0.0f, c, 0.0f, (float) getHeight(), false));
    g.fillAll();
}
