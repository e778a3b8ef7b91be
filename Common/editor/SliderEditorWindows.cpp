// What a knob's menu opens inside the product editor: the parameter editor in a window of the editor's
// processor, and the link viewer. Defined here, beside the editor, so that the knobs include nothing of it.

#include "editor/AP_Layout.h"
#include "editor/Screen.h"
#include "processor/InternalPlugin.h"
#include "strip/ModLinkViewer.h"
#include "ui/HM_Slider.h"
#include "ui/ParameterEditor.h"
#include "ui/SettingsWindow.h"

void openParameterEditor (MidiParam* param, juce::Component* from)
{
    if (param == nullptr)
        return;

    auto* window = new SettingsWindow ("Parameter", new ParameterEditor (param), 1.25f);
    if (from != nullptr)
        if (auto* layout = from->findParentComponentOfClass<AP_Layout>())
            window->setOwner (layout->getProcessor());
    new Screen (window); // owns the window and deletes itself with it
}

void HM_Slider::openLinkViewer()
{
    // The viewer lists the modulators of the processor whose editor holds the knob; a knob outside any
    // editor layout has none to list.
    auto* layout = findParentComponentOfClass<AP_Layout>();
    if (layout == nullptr || layout->getProcessor() == nullptr || !isLive())
        return;

    ModLinkViewer::openBelow (layout->getProcessor(), param.get(), *this);
}
