/*
 * Ties the LFO editor's knobs and wave graph to the modulator's own parameters and lays them out.
 * Frequency and amplitude can be set from a knob or from the graph, because both are handed the
 * same parameter objects.
 */
#include "strip/WaveGenModUI.h"

juce::Component* WaveGenMod::getEditor() { return new WaveGenModUI (this); }

WaveGenModUI::WaveGenModUI (WaveGenMod* mod)
    : AutoModUI (mod)
    , lfo (mod)
    , freq (&mod->freq)
    , amp (&mod->amp)
    , skew (&mod->skew)
    , phase (&mod->phase)
    , sync (&mod->syncParam)
    , range (&mod->rangeParam)
    , graph (std::make_unique<WaveGeneratorGraph> (mod->generator))
{
    // One table drives showing the knobs, dropping their names and setting their tooltips, so a
    // new control needs a row here besides its initialiser and its place in resized.
    const std::pair<HM_Slider*, const char*> controls[] = {
        {&freq, "Frequency\nAdjust the speed of the LFO."},
        {&amp, "Amplitude\nAdjust the depth of the modulation."},
        {&skew, "Skew\nAdjust the symmetry of the waveform."},
        {&phase, "Phase\nAdjust the starting point of the waveform."},
        {&sync, "Sync\nLock the LFO to host tempo."},
        {&range, "Range\nAdjust the vertical range of the modulation."},
    };
    for (const auto& [knob, tip] : controls)
        addAndMakeVisible (knob);
    // The captions show the parameters' own names.
    for (const auto& [knob, tip] : controls)
        if (knob->getName().isNotEmpty())
        {
            knob->setName ({});
            knob->refreshLabel();
        }
    addAndMakeVisible (*graph);
    graph->linkXY (&mod->freq, &mod->amp);
    for (const auto& [knob, tip] : controls)
        knob->setTooltip (tip);
}

WaveGenModUI::~WaveGenModUI() { graph.reset(); }

void WaveGenModUI::resized()
{
    const auto W = (float) getWidth(), H = (float) getHeight();
    graph->setBounds (4, 0, (int) (W - 8.0f), (int) (H * 0.6f));
    // Four full columns and a half one: at a width of 450 the knobs are 100 wide, and sync and
    // range share a strip 48 wide at x = 402. Below a width of 45 only the graph is resized.
    const auto k = W / 4.5f;
    if (k < 10.0f)
        return;
    const auto y0 = (float) graph->getBottom() + 4.0f;
    const auto h = H - y0;
    int column = 0;
    for (auto* knob : {&freq, &amp, &skew, &phase})
        knob->setBounds ((int) ((float) column++ * k), (int) y0, (int) k, (int) h);
    sync.setBounds ((int) (4.0f * k + 2.0f), (int) y0, (int) (k * 0.5f - 2.0f), (int) (h * 0.5f));
    range.setBounds ((int) (4.0f * k + 2.0f), (int) (y0 + h * 0.5f), (int) (k * 0.5f - 2.0f), (int) (h * 0.5f));
}
