#include "editor/AP_Layout.h"

#include "core/InternalPlugin.h"
#include "editor/ModRow.h"

AP_Layout::AP_Layout (juce::Component* p, InternalPlugin* proc)
    : processor (proc)
    , panel (p)
{
    if (panel != nullptr)
        addAndMakeVisible (*panel);
    if (processor != nullptr)
    {
        modRow = std::make_unique<ModRow> (processor);
        addAndMakeVisible (*modRow);
    }

    const int panelWidth = panel != nullptr && panel->getWidth() > 0 ? panel->getWidth() : 600;
    const int panelHeight = panel != nullptr && panel->getHeight() > 0 ? panel->getHeight() : 300;
    setSize (panelWidth, panelHeight + (modRow != nullptr ? stripHeight : 0));
}

AP_Layout::~AP_Layout()
{
    // The strip reads the processor's lists; it goes before the panel and the processor it was made for.
    modRow.reset();
    panel.reset();
}

void AP_Layout::resized()
{
    auto area = getLocalBounds();
    if (modRow != nullptr)
        modRow->setBounds (area.removeFromBottom (stripHeight));
    if (panel != nullptr)
        panel->setBounds (area);
}

void AP_Layout::paint (juce::Graphics& g)
{
    refreshColors();
    g.fillAll (findColour (StyleColourIds::background));
}
