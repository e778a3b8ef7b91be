#include "strip/BlankModUI.h"

#include "processor/InternalPlugin.h"
#include "strip/ModLinking.h"
#include "strip/ModRow.h"

// The base modulator's editor is the type chooser; it is defined here, with the panel, so that the
// modulation layer never includes a panel.
juce::Component* AutoMod::getEditor() { return new BlankModUI (this); }

BlankModUI::ModTypeSelector::ModTypeSelector (const juce::String& text, const juce::DrawablePath* source,
                                              AutoMod::MOD_TYPE t)
    : juce::TextButton (text)
    , type (t)
{
    if (source != nullptr)
        if (auto copy = source->createCopy())
            if (auto* path = dynamic_cast<juce::DrawablePath*> (copy.get()))
            {
                icon.setPath (path->getPath());
                icon.setFill (path->getFill());
                icon.setStrokeFill (path->getStrokeFill());
                icon.setStrokeType (path->getStrokeType());
            }
}

void BlankModUI::ModTypeSelector::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    if (w < 20 || h < 20)
        return;

    // Colours come from the look-and-feel in force, which inside a slot is the slot's own style sheet.
    auto& lf = getLookAndFeel();
    g.setColour (lf.findColour (StyleColourIds::tone1));
    g.fillRect (getLocalBounds().reduced (2));

    // A button wider than tall (the chooser's two-column form) is too short for a third of it to hold the name:
    // the name gets a band as high as the font and room above and below, the icon what is left.
    const bool flat = w > h;
    const int nameHeight = flat ? juce::jmax (h / 3, juce::roundToInt (g.getCurrentFont().getHeight()) + 4) : h / 3;
    g.setColour (lf.findColour (StyleColourIds::text));
    g.drawText (getButtonText().toUpperCase(), 0, 0, w, nameHeight, juce::Justification::centred, true);

    auto iconArea = getLocalBounds();
    iconArea.removeFromTop (juce::jmin (h, nameHeight));
    iconArea = flat ? iconArea.reduced (6, 3) : iconArea.reduced (6);
    if (!iconArea.isEmpty())
    {
        g.setColour (juce::Colours::darkgrey);
        g.fillRect (iconArea);
        icon.drawWithin (g, iconArea.toFloat(),
                         juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize, 1.0f);
    }

    if (isMouseOver (false))
    {
        g.setColour (lf.findColour (StyleColourIds::accent).withAlpha (0.5f));
        g.drawRect (getLocalBounds(), 3);
    }
}

BlankModUI::BlankModUI (juce::ReferenceCountedObjectPtr<AutoMod> m)
    : mod (std::move (m))
{
    auto* sheet = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel());
    auto iconOf = [sheet] (juce::DrawablePath StyleSheet::*member) -> const juce::DrawablePath*
    { return sheet != nullptr ? &(sheet->*member) : nullptr; };

    const std::tuple<const char*, juce::DrawablePath StyleSheet::*, AutoMod::MOD_TYPE> rows[] = {
        {"adsr", &StyleSheet::adsrIcon, AutoMod::ADSR},
        {"lfo", &StyleSheet::sineIcon, AutoMod::LFO},
        {"Audio", &StyleSheet::speakerIcon, AutoMod::AUDIO},
        {"env fol", &StyleSheet::envelopeFollowerIcon, AutoMod::ENV},
        {"Seq", &StyleSheet::stepsIcon, AutoMod::SEQ},
        {"Curve", &StyleSheet::envelopeFollowerIcon, AutoMod::CURVE},
    };

    for (const auto& [text, icon, type] : rows)
    {
        auto* button = buttons.add (new ModTypeSelector (text, iconOf (icon), type));
        addAndMakeVisible (button);
        const auto chosen = type;
        button->onClick = [this, chosen] { choose (chosen); };
    }
}

BlankModUI::~BlankModUI()
{
    for (int i = buttons.size(); --i >= 0;)
        buttons.remove (i);
}

void BlankModUI::choose (AutoMod::MOD_TYPE type)
{
    auto* row = findParentComponentOfClass<ModRow>();
    if (row == nullptr || row->getProcessor() == nullptr)
        return;

    auto* processor = row->getProcessor();
    const juce::ReferenceCountedObjectPtr<AutoMod> keep (mod);
    const int position = findModIn (processor->mods, keep.get());
    if (position >= 0)
        processor->setMod (position, type); // the strip rebinds the slot, which deletes this chooser
}

void BlankModUI::paint (juce::Graphics&) { refreshColors(); }

float BlankModUI::getWidestName() const
{
    // The selectors draw their names in the font a graphics context starts with.
    const juce::Font font;
    float widest = 0.0f;
    for (auto* button : buttons)
        widest = juce::jmax (widest, font.getStringWidthFloat (button->getButtonText().toUpperCase()));
    return widest;
}

void BlankModUI::resized()
{
    if (buttons.isEmpty())
        return;

    const float W = (float) getWidth(), H = (float) getHeight();
    if ((W - 8.0f) / 3.0f < getWidestName())
    {
        // Too narrow for three columns that show the names whole (a wide slot in a narrow editor's strip): two
        // columns of three rows, each button half the chooser wide and a third of it high.
        const float w = (W - 4.0f) * 0.5f, h = (H - 8.0f) / 3.0f;
        for (int i = 0; i < buttons.size(); ++i)
            buttons[i]->setBounds ((int) ((float) (i % 2) * (w + 4.0f)), (int) ((float) (i / 2) * (h + 4.0f)),
                                   juce::jmax (0, (int) w), juce::jmax (0, (int) h));
        return;
    }

    const float s = juce::jmin ((H - 4.0f) * 0.5f, (W - 8.0f) / 3.0f);
    const int side = (int) s;
    const float x0 = (W - (3.0f * s + 8.0f)) * 0.5f, y0 = (H - (2.0f * s + 4.0f)) * 0.5f;

    for (int i = 0; i < buttons.size(); ++i)
        buttons[i]->setBounds ((int) ((float) (i % 3) * (s + 4.0f) + x0), (int) ((float) (i / 3) * (s + 4.0f) + y0),
                               side, side);
}
