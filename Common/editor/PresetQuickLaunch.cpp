/*
 * A row of buttons that store, load and clear favourite presets. The processor holds the slots; a
 * button keeps a slot number instead of a name and asks for the name on each paint and press. A
 * press acts on the processor directly, and a change notice from the processor repaints the
 * button. The row makes its buttons once and, on a resize, shows as many as fit.
 */
#include "editor/PresetQuickLaunch.h"

#include "processor/InternalPlugin.h"
#include "ui/Shine.h"

//==============================================================================
PresetQuickLaunch::PresetButton::PresetButton (InternalPlugin* p, int s)
    : processor (p)
    , slot (s)
{
    // JUCE keeps listeners as plain pointers, so the destructor has to take this one out again.
    if (processor != nullptr)
        processor->addListener (this);
    setRepaintsOnMouseActivity (true);
}

PresetQuickLaunch::PresetButton::~PresetButton()
{
    if (processor != nullptr)
        processor->removeListener (this);
}

juce::String PresetQuickLaunch::PresetButton::getPresetName() const
{
    return processor != nullptr ? processor->getFavorite (slot) : juce::String();
}

void PresetQuickLaunch::PresetButton::mouseDown (const juce::MouseEvent& e)
{
    if (processor == nullptr)
        return;

    // The name read before any change picks the action: an empty slot takes the current preset, a
    // press on the clear glyph empties the slot, and a press elsewhere loads the preset.
    const auto name = getPresetName();
    if (name.isEmpty())
        processor->setFavorite (slot, processor->getCurrentPresetName());
    else if (isOnClearGlyph (e.x))
        processor->setFavorite (slot, {});
    else
        processor->loadPreset (name, false);

    repaint();
}

void PresetQuickLaunch::PresetButton::audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&)
{
    // May come from any thread: only a repaint is posted, and only while the button lives.
    juce::MessageManager::callAsync (
        [safe = juce::WeakReference<PresetButton> (this)]
        {
            if (auto* b = safe.get())
                b->repaint();
        });
}

void PresetQuickLaunch::PresetButton::paint (juce::Graphics& g)
{
    refreshColors();
    const int w = getWidth(), h = getHeight();
    const auto name = getPresetName();
    const bool assigned = name.isNotEmpty();
    const bool over = isMouseOver (true);

    auto base = findColour (StyleColourIds::tone2);
    if (over)
        base = base.withMultipliedBrightness (1.5f);
    if (assigned)
        base = base.withMultipliedBrightness (1.2f);
    g.setColour (base);
    g.fillRoundedRectangle (juce::Rectangle<int> (2, 2, w - 4, h - 4).toFloat(), (float) (h / 4));

    // The test for assigned keeps an empty slot from matching a processor whose preset name is
    // empty too.
    const bool current = assigned && processor != nullptr && name == processor->getCurrentPresetName();
    g.setColour (findColour (current ? StyleColourIds::accent : StyleColourIds::text));
    g.setFont (StyleSheet::getFont (juce::FontOptions (12.0f), 0.075f));
    // The name ends at 10 + w - 39 = w - 29, which is 6 px before the glyph's box at w - 23.
    g.drawText (assigned ? name : juce::String (" - set - "), 10, 4, (int) (w - 35 - 4), (int) (h - 8),
                juce::Justification::centredLeft, true);

    auto glyphColour = juce::Colours::lightgrey;
    if (assigned && over)
    {
        // The same test as in mouseDown(), so the red glyph stands for a press that would clear
        // the slot.
        const auto mouse = getMouseXYRelative();
        if (isOnClearGlyph (mouse.x))
            glyphColour = juce::Colours::darkred;
    }
    g.setColour (glyphColour);
    g.setFont (StyleSheet::getFont (juce::FontOptions (15.0f), 0.075f));
    g.drawText (assigned ? "x" : "+", (int) (w - 15 - 8), (int) (h / 2 - 7.5f), 15, 15, juce::Justification::centred,
                false);

    paintShine (g, this);
}

//==============================================================================
PresetQuickLaunch::PresetQuickLaunch (InternalPlugin* p)
    : processor (p)
{
    // Every slot gets a button here, whatever the width. resized() relies on a button's index
    // being its place in the row.
    for (int slot = 0; slot < InternalPlugin::numFavorites; ++slot)
        addAndMakeVisible (buttons.add (new PresetButton (processor, slot)));
}

// Each click has reached the processor already: nothing is written back here, so an editor closing later
// never restores the slots another editor changed meanwhile.
PresetQuickLaunch::~PresetQuickLaunch() = default;

int PresetQuickLaunch::numVisibleSlots (int width)
{
    // 399 gives 4, and 650 gives 6 if there are that many favourites. The fixed 4 also keeps
    // resized() from dividing by 0 at tiny widths.
    return width < 400 ? 4 : juce::jmin (width / 100, InternalPlugin::numFavorites);
}

void PresetQuickLaunch::resized()
{
    const int n = numVisibleSlots (getWidth());
    // At a width of 650 with 6 slots, sw is 642 / 6 = 107 and button 2 starts at 4 + 214 = 218.
    // Positions come from the unrounded width, so rounding doesn't add up along the row.
    const float sw = (float) (getWidth() - 8) / (float) n;
    for (int i = 0; i < buttons.size(); ++i)
    {
        auto* b = buttons[i];
        b->setVisible (i < n);
        if (i < n)
            b->setBounds ((int) (4.0f + (float) i * sw), 4, (int) sw, getHeight() - 8);
    }
}

void PresetQuickLaunch::paint (juce::Graphics& g)
{
    refreshColors();
    const auto area = getLocalBounds().toFloat();
    g.setColour (findColour (StyleColourIds::tone1));
    g.fillRoundedRectangle (area, 4.0f);
    g.setColour (findColour (StyleColourIds::tone2));
    g.drawRoundedRectangle (area.reduced (0.5f), 4.0f, 1.0f);
}
