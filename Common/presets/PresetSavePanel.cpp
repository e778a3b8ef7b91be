/*
 * Sets up the save panel; the processor pointer is stored without being dereferenced.
 */
#include "presets/PresetSavePanel.h"

PresetSavePanel::PresetSavePanel (InternalPlugin* p)
    : ClosablePanel ("Save Preset", 400, 300)
    , processor (p)
{
}
